// Pieces both More layouts draw: the section heading, the business-type chip
// and an entry's icon in a tinted square.
#pragma once

#include <QRgb>
#include <QString>

class QLabel;
class QWidget;

namespace tendaro::more {

// Upper-cased, small, grey, bold, widely spaced.
QLabel* sectionLabel(const QString& text);
// The type's emoji and the type on one line; nullptr for a blank type.
QWidget* makeTdrTypeChip(const QString& businessType);
// A rounded square tinted with `tint`, the icon in it.
QWidget* tintedIcon(const QString& icon, QRgb tint, int side = 40);

} // namespace tendaro::more
