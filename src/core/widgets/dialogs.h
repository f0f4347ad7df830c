// Modal dialogs. They belong to the window: they go on its root navigator
// and cover everything, shell and tabs included.
#pragma once

#include "core/theme/metrics.h"
#include "core/widgets/buttons.h"
#include "core/widgets/navigator.h"

#include <QColor>
#include <QMargins>
#include <QPointer>

#include <functional>
#include <optional>

#include <vector>

namespace tendaro::ui {

struct DialogOptions
{
    // A tap outside and Escape close it with no result; when false only the
    // content can close it.
    bool dismissible = true;
    int maxWidth = size::kDialogMaxWidth;
    int minWidth = size::kDialogMinWidth;
    int radius = radius::kDialog;
    QColor background = QColor::fromRgba(0xFFFFFFFF);
    QMargins padding{24, 22, 24, 16};
};

// Shows `content` in a dialog; it closes with closeRoute(widgetInside, value).
QCoro::Task<RouteResult> showDialog(QWidget* context, QWidget* content, DialogOptions options = {});

struct DialogButton
{
    QString label;
    QVariant value;
    ButtonVariant variant = ButtonVariant::Text;
};

struct MessageDialogSpec
{
    QString title;
    QString text;
    std::vector<DialogButton> buttons;
    QColor titleColor = QColor::fromRgba(0xFF1B2E6B);
    QString icon; // optional icon above the title
    QColor iconColor = QColor::fromRgba(0xFF1B2E6B);
    bool dismissible = true;
};

// The content of a message dialog: title, text and a row of buttons, each
// closing the dialog with its value.
QWidget* buildMessageDialogContent(const MessageDialogSpec& spec);
QCoro::Task<RouteResult> showMessageDialog(QWidget* context, MessageDialogSpec spec);

// A question with a cancel button ("Ghairi") and a confirm button (red when
// destructive). True only when confirmed; a tap outside answers false.
QCoro::Task<bool> showConfirmDialog(QWidget* context, QString title, QString text, QString confirmLabel,
    QString cancelLabel = QStringLiteral("Ghairi"), bool destructive = true);

// A dialog with one text field: a title, an optional grey line under it, the
// field (with its label above when given, and its hint), and "Ghairi" and a
// filled confirm button. Return in the field confirms.
struct TextFieldDialogSpec
{
    QString title;
    QString subtitle; // grey, under the title; none when empty
    QString fieldLabel; // above the field; none when empty
    QString text; // the field's text at first
    QString hint;
    QString confirmLabel = QStringLiteral("Hifadhi");
    QString cancelLabel = QStringLiteral("Ghairi");
    bool emailKeyboard = false; // an e-mail address is typed
    // A one-line name is typed: the field takes a name's length, and the
    // confirmed text is cleaned as names are saved (`cleanName`).
    bool name = false;
    bool focusField = true; // the field takes the focus at once
    // When set, a confirm with a blank field shows this under the field and
    // keeps the dialog open.
    QString blankMessage;
    // When set, a confirm hands it the text (trimmed, or cleaned for a name)
    // while the dialog is still open: true closes the dialog with that text,
    // false keeps it open as typed for another try (the callee said why).
    std::function<bool(const QString& text)> save;
    // Object names for tests: the content, the field, its error line and the
    // two buttons.
    QString dialogName = QStringLiteral("textFieldDialog");
    QString fieldName = QStringLiteral("textField");
    QString errorName = QStringLiteral("textFieldError");
    QString cancelName = QStringLiteral("textFieldCancel");
    QString confirmName = QStringLiteral("textFieldConfirm");
};

// The field's text trimmed of white space at both ends (cleaned, for a
// name) on confirm; none on cancel or any other dismissal.
QCoro::Task<std::optional<QString>> showTextFieldDialog(QWidget* context, TextFieldDialogSpec spec);

// The dialog shown while something must finish: a progress ring and a text.
// Neither a tap outside nor Escape closes it; close() does, and so does
// popping the top route of the root navigator.
class ProgressDialogHandle
{
public:
    ProgressDialogHandle() = default;
    explicit ProgressDialogHandle(QWidget* content)
        : m_content(content)
    { }
    bool isOpen() const;
    void close();
    QWidget* content() const { return m_content; }

private:
    QPointer<QWidget> m_content;
};

ProgressDialogHandle showProgressDialog(QWidget* context, const QString& text);

} // namespace tendaro::ui
