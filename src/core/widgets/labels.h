// Plain text labels in the theme's type and colours.
#pragma once

#include <QFont>
#include <QRgb>
#include <QString>

class QLabel;
class QWidget;

namespace tendaro::ui {

// A label in the kit's font at the given size and weight, its text in `ink`.
QLabel* textLabel(
    const QString& text, qreal pixelSize, QFont::Weight weight, QRgb ink, QWidget* parent = nullptr);

} // namespace tendaro::ui
