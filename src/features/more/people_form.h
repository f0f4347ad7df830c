// Form pieces the customers' and suppliers' sheets share: titles, labelled
// fields with a leading icon, the letter square and the success toast.
#pragma once

#include <QRgb>
#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

namespace tendaro::more {

QLabel* sheetTitle(const QString& text, QWidget* parent);
// A small navy caption over a field.
QLabel* fieldCaption(const QString& text, QWidget* parent);
// Gives `field` the sheets' look: light fill, rounded border, navy when
// focused, and `icon` (a Material name; none when empty) in front.
void styleField(QLineEdit* field, const QString& icon = {});
QLineEdit* formField(const QString& objectName, const QString& hint, const QString& icon, QWidget* parent);
// A rounded square holding `letter` in `ink` on `fill`.
QLabel* letterSquare(const QString& letter, QRgb ink, QRgb fill, int size, QWidget* parent);
// The success toast over `context` (the page once the sheet has gone).
void showSuccessToast(QWidget* context, const QString& text);

} // namespace tendaro::more
