/*
 * Lays out and shows modal dialogs over a navigator, from bare content up to message, confirm,
 * text field and progress dialogs. All of them go through showDialog(), which wraps the content in
 * a DialogPanel, gives that to a DialogRoute and waits for the navigator. Buttons inside the
 * content end the wait by calling closeRoute() with a value; the helpers then turn that value, or
 * its absence, into their own return type. The panel reports the size it would like, and the route
 * fits it into the area.
 */
#include "core/widgets/dialogs.h"

#include "core/theme/colors.h"
#include "core/theme/theme.h"
#include "core/widgets/fitted_text.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/labels.h"
#include "core/widgets/overlay_route.h"
#include "core/widgets/progress_ring.h"
#include "core/widgets/scroll_card.h"
#include "core/widgets/text_fit.h"
#include "models/name_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace tendaro::ui {

namespace {

// Holds the content with its padding and tells DialogRoute the size it would like. The limits of
// the window are applied there and not here.
class DialogPanel : public ScrollCard
{
public:
    DialogPanel(QWidget* content, const DialogOptions& options)
        : ScrollCard(content, options.padding, options.radius, options.background)
    {
        setObjectName(QStringLiteral("dialog"));
    }

    // A dialog also keeps room for its content's minimum size hint.
    int heightFor(int width) const override
    {
        // Takes the largest of three heights, so content whose height at this width comes out low
        // is not squeezed below its own minimum.
        return std::max({contentHeightFor(width), content()->minimumHeight(),
                   content()->minimumSizeHint().height()})
            + padding().top() + padding().bottom();
    }
    int wantedWidth() const
    {
        return std::max(content()->sizeHint().width(), content()->minimumWidth()) + padding().left()
            + padding().right();
    }
};

// Places the panel in the middle of the navigator's area and draws its shadow. It keeps its own
// copy of the options, because they are read again at each layout and paint.
class DialogRoute : public OverlayRoute
{
public:
    DialogRoute(DialogPanel* panel, QWidget* content, const DialogOptions& options)
        : OverlayRoute(panel, content,
            Style{color::of(color::kDialogBarrier), options.dismissible, duration::kDialog, duration::kDialog,
                Curve::EaseOut, Curve::EaseOut})
        , m_dialog(panel)
        , m_options(options)
    { }

protected:
    QRect panelRect(const QRect& area) const override
    {
        // Keeps 40 px free at each side. With widths of 320 to 360, an area 1000 wide allows that
        // whole range, while one 300 wide leaves 220 and the dialog becomes 220. Lowering the
        // minimum to the room as well keeps the lower limit of the clamp from passing the upper
        // one in a narrow window.
        const int room = std::max(0, area.width() - 2 * 40);
        const int width = std::clamp(m_dialog->wantedWidth(), std::min(m_options.minWidth, room),
            std::max(std::min(m_options.maxWidth, room), 1));
        // The height depends on the chosen width, since text wraps, so it comes second. An area
        // 600 high allows at most 552.
        const int height = std::min(m_dialog->heightFor(width), std::max(0, area.height() - 2 * 24));
        return QRect(
            area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2, width, height);
    }

    void paintUnderPanel(QPainter& painter, const QRect& target, qreal progress) const override
    {
        painter.setPen(Qt::NoPen);
        // Four faint layers, each 1 px larger, overlap into a soft shadow that is darkest near the
        // panel. The 3 px shift moves it down: the outermost reaches 1 px above the panel and 7 px
        // below. Its strength follows `progress`, so it fades together with the dialog.
        for (int i = 1; i <= 4; ++i) {
            painter.setBrush(QColor(0, 0, 0, qRound(10 * progress)));
            painter.drawRoundedRect(
                QRectF(target).adjusted(-i, -i + 3, i, i + 3), m_options.radius + i, m_options.radius + i);
        }
    }

private:
    DialogPanel* m_dialog;
    DialogOptions m_options;
};

} // namespace

// Takes over `content` in every case: it goes into the panel, or is deleted when there is no
// navigator to show it. The caller then gets an empty result, the same as for a dismissed dialog.
QCoro::Task<RouteResult> showDialog(QWidget* context, QWidget* content, DialogOptions options)
{
    Navigator* navigator = Navigator::forOverlay(context, true);
    if (!navigator || !content) {
        delete content;
        co_return std::nullopt;
    }
    auto* panel = new DialogPanel(content, options);
    auto* route = new DialogRoute(panel, content, options);
    co_return co_await navigator->pushOverlay(route);
}

// Stacks the parts that are set and skips the empty ones. The returned widget has no parent;
// whoever shows it, normally showDialog(), takes it over.
QWidget* buildMessageDialogContent(const MessageDialogSpec& spec)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("messageDialog"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    if (!spec.icon.isEmpty()) {
        auto* icon = new IconView(spec.icon, 36, spec.iconColor);
        layout->addWidget(icon, 0, Qt::AlignLeft);
    }
    if (!spec.title.isEmpty()) {
        auto* title = new WrapLabel(spec.title);
        title->setObjectName(QStringLiteral("dialogTitle"));
        title->setFont(styleFont(TextStyle::Title));
        QPalette palette = title->palette();
        palette.setColor(QPalette::WindowText, spec.titleColor);
        title->setPalette(palette);
        layout->addWidget(title);
    }
    if (!spec.text.isEmpty()) {
        auto* text = new WrapLabel(spec.text);
        text->setObjectName(QStringLiteral("dialogText"));
        text->setFont(styleFont(TextStyle::Body));
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, color::of(color::kMutedInk));
        text->setPalette(palette);
        layout->addWidget(text);
    }
    if (!spec.buttons.empty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addStretch(1);
        for (const DialogButton& b : spec.buttons) {
            QPushButton* button = makeButton(b.label, b.variant);
            button->setObjectName(QStringLiteral("dialogButton"));
            // The value is copied into the handler because `spec` is only a reference and may be
            // gone by the time of the click.
            QObject::connect(button, &QPushButton::clicked, button,
                [button, value = b.value]() { closeRoute(button, value); });
            row->addWidget(button);
        }
        layout->addSpacing(4);
        layout->addLayout(row);
    }
    return content;
}

QCoro::Task<RouteResult> showMessageDialog(QWidget* context, MessageDialogSpec spec)
{
    DialogOptions options;
    options.dismissible = spec.dismissible;
    co_return co_await showDialog(context, buildMessageDialogContent(spec), options);
}

QCoro::Task<bool> showConfirmDialog(QWidget* context, QString title, QString text, QString confirmLabel,
    QString cancelLabel, bool destructive)
{
    MessageDialogSpec spec;
    spec.title = std::move(title);
    spec.text = std::move(text);
    spec.buttons.push_back(DialogButton{std::move(cancelLabel), false, ButtonVariant::Text});
    spec.buttons.push_back(DialogButton{
        std::move(confirmLabel), true, destructive ? ButtonVariant::Danger : ButtonVariant::Filled});
    const RouteResult answer = co_await showMessageDialog(context, std::move(spec));
    // True only for the confirm button. The cancel button gives false, and a dismissed dialog
    // gives no answer, which counts as false too.
    co_return answer.has_value() && answer->toBool();
}

// Builds the form, waits for it and returns the cleaned text, or none when it was closed without a
// value. An empty string is a possible answer when no blankMessage is set, so callers must tell it
// apart from none.
QCoro::Task<std::optional<QString>> showTextFieldDialog(QWidget* context, TextFieldDialogSpec spec)
{
    auto* content = new QWidget;
    content->setObjectName(spec.dialogName);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    auto* title = new WrapLabel(spec.title);
    title->setFont(styleFont(TextStyle::Title));
    QPalette navy = title->palette();
    navy.setColor(QPalette::WindowText, color::of(color::kNavy));
    title->setPalette(navy);
    layout->addWidget(title);
    if (!spec.subtitle.isEmpty()) {
        auto* subtitle = new WrapLabel(spec.subtitle);
        subtitle->setFont(styleFont(TextStyle::Small));
        QPalette grey = subtitle->palette();
        grey.setColor(QPalette::WindowText, color::of(color::kMutedInk));
        subtitle->setPalette(grey);
        layout->addSpacing(-8);
        layout->addWidget(subtitle);
    }
    auto* fieldColumn = new QVBoxLayout;
    fieldColumn->setSpacing(6);
    if (!spec.fieldLabel.isEmpty()) {
        auto* fieldLabel = new QLabel(spec.fieldLabel);
        fieldLabel->setTextFormat(Qt::PlainText);
        fieldLabel->setFont(styleFont(TextStyle::Small));
        fieldColumn->addWidget(fieldLabel);
    }
    auto* field = new QLineEdit(spec.text);
    field->setObjectName(spec.fieldName);
    field->setPlaceholderText(spec.hint);
    if (spec.emailKeyboard) {
        field->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    }
    if (spec.name) {
        limitToName(field);
    }
    fieldColumn->addWidget(field);
    // Stays null without a blankMessage. The confirm handler uses it both as the message to show
    // and as the sign that empty text is refused.
    QLabel* error = nullptr;
    if (!spec.blankMessage.isEmpty()) {
        error = textLabel(spec.blankMessage, 12, QFont::Normal, color::kRed);
        error->setObjectName(spec.errorName);
        error->hide();
        fieldColumn->addWidget(error);
        // The message goes away as soon as the user edits the text.
        QObject::connect(field, &QLineEdit::textChanged, error, &QLabel::hide);
    }
    layout->addLayout(fieldColumn);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* cancel = makeButton(spec.cancelLabel, ButtonVariant::Text);
    cancel->setObjectName(spec.cancelName);
    QPushButton* confirm = makeButton(spec.confirmLabel, ButtonVariant::Filled);
    confirm->setObjectName(spec.confirmName);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, cancel, [cancel] { closeRoute(cancel); });
    const bool name = spec.name;
    QObject::connect(
        confirm, &QPushButton::clicked, confirm, [confirm, field, error, name, save = spec.save] {
            // Enter and the button both lead here, so without this check `save` could run twice
            // for one dialog.
            if (isRouteClosed(confirm)) {
                return; // a second press while the dialog closes
            }
            // The blank check and `save` see the cleaned text, so a field holding only spaces
            // counts as empty.
            const QString text = name ? cleanName(field->text()) : field->text().trimmed();
            if (error && text.isEmpty()) {
                error->show();
                field->setFocus(Qt::OtherFocusReason);
                return;
            }
            // Stored before the dialog closes: a refusal keeps what was typed.
            if (save && !save(text)) {
                field->setFocus(Qt::OtherFocusReason);
                return;
            }
            // Passes on the raw text; the waiting code below cleans it by the same rule, so the
            // caller receives what `save` was given.
            closeRoute(confirm, field->text());
        });
    // Enter goes through the button, so it meets the same checks as a click and does nothing while
    // the button is disabled.
    QObject::connect(field, &QLineEdit::returnPressed, confirm, &QPushButton::click);
    if (spec.focusField) {
        // Put off until the event loop runs again, because the field is placed in the dialog only
        // by the showDialog() call below. With `field` as the context, the call is dropped if the
        // field is deleted first.
        QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
    }
    const RouteResult result = co_await showDialog(context, content);
    if (!result) {
        co_return std::nullopt;
    }
    co_return spec.name ? cleanName(result->toString()) : result->toString().trimmed();
}

bool ProgressDialogHandle::isOpen() const
{
    return m_content && !isRouteClosed(m_content);
}

// May be called repeatedly: once the route is closed, further calls do nothing.
void ProgressDialogHandle::close()
{
    if (isOpen()) {
        closeRoute(m_content, std::nullopt);
    }
}

ProgressDialogHandle showProgressDialog(QWidget* context, const QString& text)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("progressDialog"));
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(16);
    layout->addWidget(new ProgressRing(24, 3, color::of(color::kNavy)));
    auto* label = new WrapLabel(text);
    label->setObjectName(QStringLiteral("progressText"));
    label->setFont(styleFont(TextStyle::Body));
    layout->addWidget(label, 1);
    DialogOptions options;
    // Neither a tap outside nor Escape may end it, since the work it reports goes on until its
    // owner closes it.
    options.dismissible = false;
    options.padding = QMargins(24, 20, 24, 20);
    // Shown without waiting; the handle (or the root navigator) closes it.
    auto task = showDialog(context, content, options);
    // A QCoro task starts at once and keeps running when its task object is destroyed, so the
    // dialog stays up after this function returns.
    Q_UNUSED(task);
    return ProgressDialogHandle(content);
}

} // namespace tendaro::ui
