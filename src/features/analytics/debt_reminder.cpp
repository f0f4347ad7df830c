/*
 * Runs the debt reminder from the choice of channel to the opened link. The task builds the sheet,
 * suspends until it closes, and reads the result that the pressed row passed to `closeRoute`. The
 * customer's phone digits are worked out once, before the sheet is built, and decide both which
 * rows appear and which link can be made. After the choice the message text is built and the
 * platform's launcher is tried. If no attempt succeeds, or there is no launcher, the same text
 * goes to the clipboard fallback with a notice naming the channel.
 */
#include "features/analytics/debt_reminder.h"

#include "core/services/whatsapp_service.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/theme.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/labels.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/navigator.h"
#include "features/analytics/debts.h"
#include "features/common/link_fallback.h"
#include "platform/platform_services.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

namespace tendaro::analytics {

using namespace tendaro::ui;

namespace {

// The values a row closes the sheet with. `runDebtReminder` compares only against `kWhatsApp`, so
// any other result takes the SMS path.
const QString kWhatsApp = QStringLiteral("whatsapp");
const QString kSms = QStringLiteral("sms");

// Builds one pressable row. `name` does three jobs: object name, style sheet selector, and the key
// from which the click handler picks the result. Renaming a row therefore means changing the
// comparison in that handler too, or the row would answer with SMS.
QPushButton* choiceRow(const QString& name, const QString& icon, QRgb accent, const QString& title,
    const QString& subtitle, QWidget* parent)
{
    auto* row = new QPushButton(parent);
    row->setObjectName(name);
    row->setCursor(Qt::PointingHandCursor);
    row->setMinimumHeight(64);
    row->setStyleSheet(
        QStringLiteral("QPushButton#%1 { border: 1px solid %2; border-radius: 14px;"
                       " background: %3; }"
                       "QPushButton#%1:hover { background: %4; }")
            .arg(name, color::css(color::kDivider), color::css(color::kWhite), color::css(color::kNavyTint)));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(12);
    auto* tile = new QLabel(row);
    tile->setFixedSize(42, 42);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(iconPixmap(icon, 24, color::of(accent)));
    tile->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 10px;").arg(color::css(color::withAlpha(accent, 30))));
    layout->addWidget(tile);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(textLabel(title, 15, QFont::Bold, color::kInk, row));
    texts->addWidget(textLabel(subtitle, 12.5, QFont::Normal, color::kMutedInk, row));
    layout->addLayout(texts, 1);
    // The labels cover much of the button, so mouse events pass through them and presses reach the
    // row itself. This has to run after the tile and both texts exist, because the search only
    // finds children already there.
    for (QLabel* label : row->findChildren<QLabel*>()) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // `row` is also the context object, so the connection ends with the button and the captured
    // pointer is not used after that.
    QObject::connect(row, &QPushButton::clicked, row, [row, name] {
        closeRoute(row, QVariant(name == QLatin1String("reminderWhatsApp") ? kWhatsApp : kSms));
    });
    return row;
}

// Lays out the sheet for one sale. Empty `digits` removes the WhatsApp row and adds the warning at
// the bottom, while the SMS row stays in both cases.
QWidget* buildSheet(const SaleEntry& sale, const QString& digits)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("reminderSheet"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 8, 20, 20);
    column->setSpacing(10);
    column->addWidget(textLabel(QStringLiteral("Tuma Ukumbusho"), 18, QFont::Bold, color::kNavy, content));
    QString to = QStringLiteral("Kwa: ") + reminderName(sale);
    // Shows the phone as stored, not the derived digits, so a number that yields no digits can
    // still appear here next to the warning.
    if (sale.customerPhone && !sale.customerPhone->isEmpty()) {
        to += QStringLiteral(" (") + *sale.customerPhone + u')';
    }
    auto* toLabel = textLabel(to, 13.5, QFont::Normal, color::kMutedInk, content);
    toLabel->setObjectName(QStringLiteral("reminderTo"));
    // The name and phone are stored data. Without plain text format, QLabel could detect markup in
    // them and render it.
    toLabel->setTextFormat(Qt::PlainText);
    column->addWidget(toLabel);
    column->addSpacing(6);
    if (!digits.isEmpty()) {
        column->addWidget(choiceRow(QStringLiteral("reminderWhatsApp"), QStringLiteral("chat"), color::kGreen,
            QStringLiteral("WhatsApp"), QStringLiteral("Fungua mazungumzo ya WhatsApp"), content));
    }
    column->addWidget(choiceRow(QStringLiteral("reminderSms"), QStringLiteral("sms"), color::kNavy,
        QStringLiteral("SMS"), QStringLiteral("Tuma ujumbe wa SMS"), content));
    if (digits.isEmpty()) {
        auto* warning = new QFrame(content);
        warning->setObjectName(QStringLiteral("reminderWarning"));
        warning->setStyleSheet(QStringLiteral("#reminderWarning { background: %1; border-radius: 12px; }")
                                   .arg(color::css(color::kAmberTint)));
        auto* row = new QHBoxLayout(warning);
        row->setContentsMargins(12, 10, 12, 10);
        auto* symbol = new QLabel(warning);
        symbol->setPixmap(iconPixmap(u"warning_amber", 20, color::of(color::kDarkAmber)));
        row->addWidget(symbol);
        auto* text = textLabel(QStringLiteral("Mteja hana namba ya simu. Ongeza namba kwanza."), 13,
            QFont::Medium, color::kDarkAmber, warning);
        text->setObjectName(QStringLiteral("reminderWarningText"));
        text->setWordWrap(true);
        row->addWidget(text, 1);
        column->addWidget(warning);
    }
    return content;
}

// One attempt; a launcher that throws counts as a failure.
bool tryLaunch(platform::UrlLauncher* launcher, const QUrl& url)
{
    try {
        return launcher->launch(url);
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("Reminder link: ") + QString::fromUtf8(e.what()));
    }
    return false;
}

// Asks whether the link has a handler; an exception is logged and counts as no, so the caller can
// go on to its next step.
bool tryCanOpen(platform::UrlLauncher* launcher, const QUrl& url)
{
    try {
        return launcher->canOpen(url);
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("Reminder link check: ") + QString::fromUtf8(e.what()));
    }
    return false;
}

} // namespace

// The wording also says that the message was copied, so show it only together with the copy to the
// clipboard.
QString reminderFailedText(const QString& channel)
{
    return QStringLiteral("Imeshindikana kufungua ") + channel + QStringLiteral(". Ujumbe umenakiliwa.");
}

// The coroutine takes the context and the sale by value, so the caller's references need not
// outlive this call.
void sendDebtReminder(QWidget* screen, const ScreenContext& context, const SaleEntry& sale)
{
    launchDetached(
        runDebtReminder(screen, context, sale), [] {}, QStringLiteral("Debt reminder"));
}

QCoro::Task<> runDebtReminder(QWidget* screen, ScreenContext context, SaleEntry sale)
{
    // `screen` is a raw pointer that may be destroyed while the sheet is open. The guard is set up
    // before the first suspension and is asked again after it.
    LifetimeGuard guard(screen);
    if (!guard) {
        co_return;
    }
    const QString digits = WhatsAppService::customerDigits(sale.customerPhone.value_or(QString()));
    SheetOptions options;
    options.showHandle = true;
    auto sheet = showBottomSheet(screen, buildSheet(sale, digits), options);
    const RouteResult choice = co_await std::move(sheet);
    // The sheet is closed by now, whatever follows.
    if (!guard || !choice) {
        co_return;
    }
    const QString message = debtReminderText(sale);
    // A null platform gives a null launcher, which skips both link branches and leads straight to
    // the clipboard.
    platform::UrlLauncher* launcher = context.platform ? context.platform->urlLauncher : nullptr;
    const bool whatsApp = choice->toString() == kWhatsApp && !digits.isEmpty();
    bool opened = false;
    if (launcher) {
        if (whatsApp) {
            // Strict mode rejects a malformed link instead of letting QUrl repair it, so the text
            // is not silently altered.
            const QUrl link(WhatsAppService::reminderAppLink(digits, message), QUrl::StrictMode);
            // WhatsApp is launched only when the check says yes, and only once.
            opened = tryCanOpen(launcher, link) && tryLaunch(launcher, link);
        } else {
            const QUrl link(WhatsAppService::reminderSmsLink(digits, message), QUrl::StrictMode);
            if (tryCanOpen(launcher, link)) {
                opened = tryLaunch(launcher, link);
            }
            // For SMS a negative check is not final. If the check says no, this is the first and
            // only launch; if it says yes but the launch failed, this is a second try.
            if (!opened) {
                opened = tryLaunch(launcher, link);
            }
        }
    }
    if (opened) {
        co_return;
    }
    // Named after the path actually tried, so the log and the notice agree with it.
    const QString channel = whatsApp ? QStringLiteral("WhatsApp") : QStringLiteral("SMS");
    debugLog(QStringLiteral("Reminder: ") + channel + QStringLiteral(" link not opened"));
    copyAfterFailedLink(guard.get(), message, reminderFailedText(channel));
}

} // namespace tendaro::analytics
