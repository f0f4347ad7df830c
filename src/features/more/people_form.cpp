/*
 * Builds the widgets and small helpers that form sheets are put together from. formColumn lays a
 * column on a sheet, addFilledField and addNameAndPhone append captioned fields to it, and
 * openFormSheet shows the finished sheet. namePhoneFilled tests the required pair of fields, and
 * askToDelete waits for a dialog's answer. No state is kept between calls: what a caller needs
 * later comes back as a return value, and the new widgets are given the parent that was passed in.
 */
#include "features/more/people_form.h"

#include "core/services/notification_service.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/text_fit.h"
#include "models/name_text.h"
#include "widgets/phone_field.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tendaro::more {

namespace color = ui::color;

namespace {
constexpr int kFieldHeight = 46;
constexpr int kFieldIcon = 20;
} // namespace

QLabel* sheetTitle(const QString& text, QWidget* parent)
{
    auto* title = new QLabel(text, parent);
    // QLabel's default is to guess at rich text, so a title such as "<b>Ali</b>" would lose its
    // tags; plain text shows it as typed.
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(QStringLiteral("sheetTitle"));
    title->setFont(ui::styleFont(ui::TextStyle::Title));
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, color::of(color::kNavy));
    title->setPalette(palette);
    return title;
}

QLabel* fieldCaption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(ui::styleFont(13, QFont::DemiBold));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color::of(color::kNavy));
    label->setPalette(palette);
    return label;
}

// Each chained arg call fills the lowest-numbered marker still left, not the next in reading
// order. After %1 to %3 come the radius for %4, the ink for %5 and last the left padding for %6,
// so reordering the calls would put values into the wrong rules.
void styleField(QLineEdit* field, const QString& icon)
{
    field->setMinimumHeight(kFieldHeight);
    field->setFont(ui::styleFont(14, QFont::Normal));
    // A leading icon brings its own room; the text then needs little more.
    field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2;"
                                        " border-radius: %4px; padding: 0 10px 0 %6px; color: %5; }"
                                        "QLineEdit:focus { border: 2px solid %3; }")
                             .arg(color::css(color::kPageBackground), color::css(color::kFieldBorder),
                                 color::css(color::kNavy))
                             .arg(ui::radius::kField)
                             .arg(color::css(color::kInk))
                             .arg(icon.isEmpty() ? 10 : 2));
    // addAction appends, so styling the same field twice with an icon would show two of them.
    if (!icon.isEmpty()) {
        field->addAction(ui::icon(icon, color::of(color::kMutedInk), kFieldIcon), QLineEdit::LeadingPosition);
    }
}

QLineEdit* formField(const QString& objectName, const QString& hint, const QString& icon, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setPlaceholderText(hint);
    styleField(field, icon);
    return field;
}

// Font and corner radius both follow `size`: at 40 the letter is set at 16.8 and the radius is 10.
// The radius is a whole-number division, so 42 gives 10 as well.
QLabel* letterSquare(const QString& letter, QRgb ink, QRgb fill, int size, QWidget* parent)
{
    auto* square = new QLabel(letter, parent);
    square->setTextFormat(Qt::PlainText);
    square->setObjectName(QStringLiteral("letterSquare"));
    square->setAlignment(Qt::AlignCenter);
    square->setFixedSize(size, size);
    square->setFont(ui::styleFont(size * 0.42, QFont::Bold));
    square->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: %3px; }")
                              .arg(color::css(fill), color::css(ink))
                              .arg(size / 4));
    return square;
}

void showSuccessToast(QWidget* context, const QString& text)
{
    if (context) {
        NotificationService::show(context, text, NotificationType::success);
    }
}

// `sheet` is read only when `page` is null, and then it must still be alive, so this has to be
// called before the sheet is destroyed.
QWidget* toastContext(QWidget* page, QWidget* sheet)
{
    return page ? page : sheet->window();
}

// Blank counts as missing: "  " gives no value and " Ali " gives "Ali", so the result never holds
// an empty string.
std::optional<QString> optionalText(const QLineEdit* field)
{
    const QString text = field->text().trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The layout is installed on `sheet` itself, so call this once per sheet; Qt refuses a second
// layout on the same widget.
QVBoxLayout* formColumn(QWidget* sheet, const QString& title)
{
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(8);
    column->addWidget(sheetTitle(title, sheet));
    column->addSpacing(6);
    return column;
}

QLineEdit* addFilledField(QVBoxLayout* column, const QString& caption, const QString& objectName,
    const QString& icon, const QString& text, QWidget* parent)
{
    column->addWidget(fieldCaption(caption, parent));
    QLineEdit* field = formField(objectName, QString(), icon, parent);
    field->setText(text);
    column->addWidget(field);
    return field;
}

NameAndPhone addNameAndPhone(
    QVBoxLayout* column, const QString& nameCaption, const QString& who, QWidget* parent)
{
    NameAndPhone fields;
    column->addWidget(fieldCaption(nameCaption, parent));
    fields.name = formField(who + QStringLiteral("Name"), QString(), QStringLiteral("person"), parent);
    ui::limitToName(fields.name);
    column->addWidget(fields.name);
    column->addWidget(fieldCaption(QStringLiteral("Namba ya Simu *"), parent));
    fields.phone = new ui::PhoneField(parent);
    fields.phone->setObjectName(who + QStringLiteral("Phone"));
    fields.phone->setDigitsOnly(false);
    styleField(fields.phone);
    column->addWidget(fields.phone);
    // Focus waits for the next turn of the event loop, since the form is still being built here.
    // The field is also the timer's context object: if it is deleted first, the call is dropped
    // instead of reaching a dead pointer.
    QTimer::singleShot(0, fields.name, [name = fields.name] { name->setFocus(); });
    return fields;
}

bool namePhoneFilled(const NameAndPhone& fields, const QString& incomplete, QWidget* sheet)
{
    // Spaces alone count as empty in both fields. Only presence is tested, not the form of the
    // phone number, and one message serves for either gap.
    if (cleanName(fields.name->text()).isEmpty() || fields.phone->text().trimmed().isEmpty()) {
        ui::showSnackBar(sheet, incomplete, ui::SnackBarOptions::error());
        return false;
    }
    return true;
}

QPushButton* makeSaveButton(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* button = ui::makeButton(text, ui::ButtonVariant::Filled, QStringLiteral("check"), parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(ui::size::kButtonHeight);
    return button;
}

ui::IconButton* headerButton(
    const QString& icon, QRgb ink, const QString& objectName, const QString& tip, QWidget* parent)
{
    auto* button = new ui::IconButton(icon, color::of(ink), ui::size::kIcon, parent);
    button->setObjectName(objectName);
    button->setToolTip(tip);
    return button;
}

// The route's result is dropped, so a sheet whose outcome matters has to report it by other means.
void openFormSheet(
    QWidget* over, QWidget* sheet, const QString& what, std::optional<ui::SheetExtent> draggable)
{
    ui::SheetOptions options;
    options.scrollControlled = true;
    options.showHandle = true;
    options.draggable = draggable;
    launchDetached(
        ui::showBottomSheet(over, sheet, options), [](ui::RouteResult) {}, what);
}

// The sheet may be destroyed while the dialog is open, so the weak pointer and the guard are set
// up before the wait and tested after it. The texts are taken by value to live in the coroutine's
// frame throughout. A "yes" for a sheet that has gone comes back as false.
QCoro::Task<bool> askToDelete(QWidget* sheet, QString title, QString question)
{
    QPointer<QWidget> self(sheet);
    ui::LifetimeGuard guard(sheet);
    auto asked = ui::showConfirmDialog(sheet, title, question, QStringLiteral("Futa"));
    const bool confirmed = co_await std::move(asked);
    co_return self&& guard&& confirmed;
}

} // namespace tendaro::more
