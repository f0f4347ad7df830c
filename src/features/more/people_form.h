// Form pieces the customers' and suppliers' sheets share: titles, labelled
// fields with a leading icon, the letter square, the header's buttons, the
// save button, opening a sheet, asking before a delete and the success toast.
#pragma once

#include "core/widgets/bottom_sheet.h"

#include <QCoroTask>
#include <QRgb>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace tendaro::ui {
class IconButton;
class PhoneField;
} // namespace tendaro::ui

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
// Where a toast shows once a sheet is gone: the page, else the sheet's window.
QWidget* toastContext(QWidget* page, QWidget* sheet);

// The trimmed text, none when empty.
std::optional<QString> optionalText(const QLineEdit* field);

// A form sheet's column on `sheet`: the margins, the title and the room under it.
QVBoxLayout* formColumn(QWidget* sheet, const QString& title);
// Adds a caption and a field holding `text` (`icon` in front; none when empty).
QLineEdit* addFilledField(QVBoxLayout* column, const QString& caption, const QString& objectName,
    const QString& icon, const QString& text, QWidget* parent);

// The two required fields a new person starts with: the name (focused once
// the sheet shows) and the phone after its fixed prefix, kept as typed.
struct NameAndPhone
{
    QLineEdit* name = nullptr;
    ui::PhoneField* phone = nullptr;
};
// `who` names the fields: "<who>Name" and "<who>Phone".
NameAndPhone addNameAndPhone(
    QVBoxLayout* column, const QString& nameCaption, const QString& who, QWidget* parent);
// True when both are filled; otherwise the red snack bar with `incomplete`.
bool namePhoneFilled(const NameAndPhone& fields, const QString& incomplete, QWidget* sheet);

// The filled button with a check at a sheet's foot.
QPushButton* makeSaveButton(const QString& text, const QString& objectName, QWidget* parent);
// An icon button of a detail sheet's header (edit, delete).
ui::IconButton* headerButton(
    const QString& icon, QRgb ink, const QString& objectName, const QString& tip, QWidget* parent);

// Opens `sheet` as a bottom sheet over `over` with a handle; `what` names it in the log.
void openFormSheet(QWidget* over, QWidget* sheet, const QString& what,
    std::optional<ui::SheetExtent> draggable = std::nullopt);
// The confirm dialog before a delete, labelled "Futa": true only when it was
// confirmed and `sheet` is still there.
QCoro::Task<bool> askToDelete(QWidget* sheet, QString title, QString question);

} // namespace tendaro::more
