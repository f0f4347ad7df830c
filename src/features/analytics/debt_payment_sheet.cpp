/*
 * Runs a debt payment in two steps held in a stacked widget: first the date and amount, then the
 * method and the save button. Input handlers change one piece of state (the date choice, the
 * amount field or m_method) and lead to update(), which derives texts, colours and enabled buttons
 * from it. The remainder is read once when the sheet is made, and amountValid() checks against
 * that figure. save() passes the payment to the business state, whose answer decides the closing
 * message. open() is the entry point that shows the sheet over a screen.
 */
#include "features/analytics/debt_payment_sheet.h"

#include "core/reports/report_data.h"
#include "core/reports/report_figures.h"
#include "core/services/notification_service.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/theme.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/buttons.h"
#include "core/widgets/labels.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/navigator.h"
#include "features/common/day_format.h"
#include "features/common/sale_date_choice.h"
#include "features/common/storage_refusal.h"
#include "widgets/money_field.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tendaro::analytics {

using namespace tendaro::ui;

namespace {

constexpr int kButtonHeight = 52;

QString tzs(qint64 amount)
{
    return fmtTzs(amount) + QStringLiteral(" TZS");
}

struct MethodChoice
{
    const char* key;
    const char16_t* icon;
};
// The key does several jobs: it is part of the row's object name, the input to
// ReportData::methodLabel() and the value handed to makePartialPayment(), so changing one affects
// more than the display.
constexpr MethodChoice kMethods[]
    = {{"cash", u"payments"}, {"mobile", u"phone_android"}, {"bank", u"account_balance"}};

QString filledButtonStyle(QRgb fill)
{
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 14px;"
                          " font-weight: 700; font-size: 15px; }"
                          "QPushButton:disabled { background: %3; color: %2; }")
        .arg(color::css(fill), color::css(color::kWhite), color::css(color::kDisabledFill));
}

QPushButton* quickChip(const QString& name, QWidget* parent)
{
    auto* chip = new QPushButton(parent);
    chip->setObjectName(name);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setMinimumHeight(40);
    chip->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                       " border-radius: 20px; padding: 0 12px; font-weight: 600; }")
            .arg(color::css(color::kNavyTint), color::css(color::kNavy), color::css(color::kFieldBorder)));
    return chip;
}

} // namespace

QString paymentRefusedText()
{
    return QStringLiteral("Malipo hayajahifadhiwa — deni limebadilika. Angalia tena.");
}

// Halves in integers and rounds up without adding to the full amount first, which could overflow
// near the top of the range: 5001 gives 2500 + 1 = 2501, 5000 gives 2500, and 1 gives 1, still a
// valid payment.
qint64 halfUp(qint64 remainder)
{
    return remainder / 2 + remainder % 2;
}

// Keeps the order number and remainder, not the sale. The date choice and both steps have to exist
// before the closing update(), which reads or writes widgets from each of them.
DebtPaymentSheet::DebtPaymentSheet(const ScreenContext& context, const SaleEntry& sale, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_orderNumber(sale.orderNumber)
    , m_remainder(sale.remainingAmount())
{
    setObjectName(QStringLiteral("debtPaymentSheet"));
    m_date = new SaleDateChoice(this, context.auth, false);
    connect(m_date, &SaleDateChoice::changed, this, &DebtPaymentSheet::update);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(14);
    column->addWidget(header(this));
    m_steps = new QStackedWidget(this);
    // The order of adding sets the indexes: amount is 0 and method is 1, which onMethodStep() and
    // the two show functions rely on.
    m_steps->addWidget(buildAmountStep());
    m_steps->addWidget(buildMethodStep());
    column->addWidget(m_steps);
    update();
}

QWidget* DebtPaymentSheet::header(QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(textLabel(QStringLiteral("Lipia Deni"), 19, QFont::Bold, color::kNavy, box));
    row->addStretch(1);
    auto* pill
        = textLabel(QStringLiteral("Kinachobaki: ") + tzs(m_remainder), 12.5, QFont::Bold, color::kRed, box);
    pill->setObjectName(QStringLiteral("remainderPill"));
    pill->setContentsMargins(12, 5, 12, 5);
    pill->setStyleSheet(QStringLiteral("#remainderPill { background: %1; border-radius: 13px; }")
                            .arg(color::css(color::kErrorTint)));
    row->addWidget(pill);
    return box;
}

QWidget* DebtPaymentSheet::buildAmountStep()
{
    auto* step = new QWidget;
    auto* column = new QVBoxLayout(step);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    m_dateButton = new QPushButton(step);
    m_dateButton->setObjectName(QStringLiteral("paymentDate"));
    m_dateButton->setCursor(Qt::PointingHandCursor);
    m_dateButton->setMinimumHeight(46);
    m_dateButton->setStyleSheet(
        QStringLiteral("QPushButton#paymentDate { background: %1; border: 1px solid %2;"
                       " border-radius: 12px; }")
            .arg(color::css(color::kRootPageBackground), color::css(color::kDivider)));
    auto* dateRow = new QHBoxLayout(m_dateButton);
    dateRow->setContentsMargins(14, 0, 12, 0);
    auto* calendar = new QLabel(m_dateButton);
    calendar->setPixmap(iconPixmap(u"calendar_today", 18, color::of(color::kNavy)));
    dateRow->addWidget(calendar);
    m_dateText = textLabel(QString(), 14, QFont::DemiBold, color::kInk, m_dateButton);
    m_dateText->setObjectName(QStringLiteral("paymentDateText"));
    dateRow->addWidget(m_dateText, 1);
    auto* arrow = new QLabel(m_dateButton);
    arrow->setPixmap(iconPixmap(u"keyboard_arrow_down", 20, color::of(color::kMutedInk)));
    dateRow->addWidget(arrow);
    // Runs after the labels have been added, since findChildren sees only existing children. With
    // mouse events passed through, a press anywhere on the row lands on the button.
    for (QLabel* l : m_dateButton->findChildren<QLabel*>()) {
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    connect(m_dateButton, &QPushButton::clicked, this, [this] {
        launchDetached(
            m_date->pick(), [] {}, QStringLiteral("Debt payment date"));
    });
    column->addWidget(m_dateButton);

    column->addWidget(
        textLabel(QStringLiteral("Kiasi Kinacholipwa"), 13.5, QFont::DemiBold, color::kMutedInk, step));
    auto* fieldBox = new QFrame(step);
    fieldBox->setObjectName(QStringLiteral("amountBox"));
    fieldBox->setStyleSheet(
        QStringLiteral("#amountBox { background: %1; border: 1.5px solid %2; border-radius: 12px; }")
            .arg(color::css(color::kWhite), color::css(color::kFieldBorder)));
    auto* fieldRow = new QHBoxLayout(fieldBox);
    fieldRow->setContentsMargins(14, 4, 14, 4);
    m_field = new QLineEdit(fieldBox);
    m_field->setObjectName(QStringLiteral("paymentAmount"));
    m_field->setPlaceholderText(QStringLiteral("0"));
    m_field->setFrame(false);
    m_field->setMinimumHeight(44);
    m_field->setFont(styleFont(20, QFont::Bold));
    m_field->setInputMethodHints(Qt::ImhDigitsOnly);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    makeDigitsOnly(m_field);
    // Both typing and the quick chips change the text, so each path ends in update() through this
    // one connection.
    connect(m_field, &QLineEdit::textChanged, this, &DebtPaymentSheet::update);
    fieldRow->addWidget(m_field, 1);
    fieldRow->addWidget(textLabel(QStringLiteral("TZS"), 14, QFont::Bold, color::kMutedInk, fieldBox));
    column->addWidget(fieldBox);
    m_error = textLabel(QString(), 12.5, QFont::Medium, color::kRed, step);
    m_error->setObjectName(QStringLiteral("amountError"));
    m_error->setWordWrap(true);
    column->addWidget(m_error);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(10);
    m_full = quickChip(QStringLiteral("payAll"), step);
    m_half = quickChip(QStringLiteral("payHalf"), step);
    m_full->setText(QStringLiteral("Lipa Yote (") + tzs(m_remainder) + u')');
    m_half->setText(QStringLiteral("½ ya Deni (") + tzs(halfUp(m_remainder)) + u')');
    connect(m_full, &QPushButton::clicked, this, [this] { m_field->setText(QString::number(m_remainder)); });
    connect(m_half, &QPushButton::clicked, this,
        [this] { m_field->setText(QString::number(halfUp(m_remainder))); });
    chips->addWidget(m_full, 1);
    chips->addWidget(m_half, 1);
    column->addLayout(chips);
    column->addSpacing(6);

    m_continue = new QPushButton(QStringLiteral("Endelea → Chagua Njia ya Malipo"), step);
    m_continue->setObjectName(QStringLiteral("continuePayment"));
    m_continue->setFixedHeight(kButtonHeight);
    m_continue->setCursor(Qt::PointingHandCursor);
    m_continue->setStyleSheet(filledButtonStyle(color::kNavy));
    connect(m_continue, &QPushButton::clicked, this, &DebtPaymentSheet::showMethodStep);
    // Enter in the amount acts as the continue button (nothing while it is disabled).
    connect(m_field, &QLineEdit::returnPressed, this, &DebtPaymentSheet::showMethodStep);
    column->addWidget(m_continue);
    // The method step is taller; the room it leaves goes below.
    column->addStretch(1);
    return step;
}

// Rows are made from kMethods and kept in m_methods, and their look is left to update(): the icon
// label has no pixmap here, and its icon name is stored in the methodIcon property so that
// update() can redraw it in the right colour.
QWidget* DebtPaymentSheet::buildMethodStep()
{
    auto* step = new QWidget;
    auto* column = new QVBoxLayout(step);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_back = new QPushButton(step);
    m_back->setObjectName(QStringLiteral("backToAmount"));
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setIcon(icon(u"arrow_back", color::of(color::kNavy), 16));
    m_back->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1;"
                                         " text-align: left; font-weight: 600; padding: 4px 0; }")
                              .arg(color::css(color::kNavy)));
    connect(m_back, &QPushButton::clicked, this, &DebtPaymentSheet::showAmountStep);
    column->addWidget(m_back, 0, Qt::AlignLeft);
    column->addWidget(
        textLabel(QStringLiteral("Njia ya Malipo"), 13.5, QFont::DemiBold, color::kMutedInk, step));
    for (const MethodChoice& m : kMethods) {
        const QString key = QString::fromLatin1(m.key);
        auto* row = new QPushButton(step);
        row->setObjectName(QStringLiteral("method_") + key);
        row->setProperty("methodIcon", QString::fromUtf16(m.icon));
        row->setCursor(Qt::PointingHandCursor);
        row->setMinimumHeight(54);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(14, 0, 14, 0);
        layout->setSpacing(12);
        auto* symbol = new QLabel(row);
        symbol->setObjectName(QStringLiteral("methodIcon"));
        layout->addWidget(symbol);
        auto* label = textLabel(ReportData::methodLabel(key), 14.5, QFont::DemiBold, color::kInk, row);
        label->setObjectName(QStringLiteral("methodLabel"));
        layout->addWidget(label, 1);
        auto* check = new QLabel(row);
        check->setObjectName(QStringLiteral("methodCheck"));
        check->setPixmap(iconPixmap(u"check_circle", 20, color::of(color::kNavy)));
        layout->addWidget(check);
        for (QLabel* l : row->findChildren<QLabel*>()) {
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        connect(row, &QPushButton::clicked, this, [this, key] { chooseMethod(key); });
        column->addWidget(row);
        m_methods << row;
    }
    column->addSpacing(6);
    m_save = new QPushButton(step);
    m_save->setObjectName(QStringLiteral("savePayment"));
    m_save->setFixedHeight(kButtonHeight);
    m_save->setCursor(Qt::PointingHandCursor);
    m_save->setIcon(icon(u"check", color::of(color::kWhite), 20));
    m_save->setStyleSheet(filledButtonStyle(color::kGreen));
    connect(m_save, &QPushButton::clicked, this, &DebtPaymentSheet::save);
    column->addWidget(m_save);
    column->addStretch(1);
    return step;
}

// Text that parseMoney() cannot read becomes 0, which amountValid() turns down, so callers need no
// separate case.
qint64 DebtPaymentSheet::amount() const
{
    return parseMoney(m_field->text()).value_or(0);
}

// The range is 1 up to the whole remainder: with 5000 owed, 1 and 5000 pass, 0 and 5001 fail. If
// nothing is owed, no amount passes.
bool DebtPaymentSheet::amountValid() const
{
    const qint64 a = amount();
    return a >= 1 && a <= m_remainder;
}

bool DebtPaymentSheet::onMethodStep() const
{
    return m_steps->currentIndex() == 1;
}

DateTime DebtPaymentSheet::paymentDate() const
{
    return m_date->dateAtSave();
}

QPushButton* DebtPaymentSheet::methodRow(const QString& key) const
{
    for (QPushButton* row : m_methods) {
        if (row->objectName() == QStringLiteral("method_") + key) {
            return row;
        }
    }
    return nullptr;
}

void DebtPaymentSheet::chooseMethod(const QString& key)
{
    m_method = key;
    update();
}

// Only the step and the focus change; the typed amount and the chosen method stay as they were.
void DebtPaymentSheet::showAmountStep()
{
    m_steps->setCurrentIndex(0);
    m_field->setFocus();
    update();
}

// The continue button and Enter both arrive here. Enter is not bound to the button's enabled
// state, so this check is what keeps an invalid amount on the first step.
void DebtPaymentSheet::showMethodStep()
{
    if (!amountValid()) {
        return;
    }
    m_steps->setCurrentIndex(1);
    update();
}

// Recomputes both steps from the current state, whichever is visible, so a handler can call it
// after changing a single value. Inside this class the name hides QWidget::update(); a call here
// refreshes texts and styles, not just the painting.
void DebtPaymentSheet::update()
{
    const QDate today = SaleDateChoice::today();
    const QDate day = m_date->shownDay();
    const DateTime shown = DateTime::local(day.year(), day.month(), day.day()).value_or(DateTime::now());
    m_dateText->setText(day == today ? QStringLiteral("Leo — ") + fmtDay(shown) : fmtDay(shown));

    const qint64 a = amount();
    // A number too large to read is above any debt.
    const bool tooLarge = !moneyValue(m_field->text());
    // With 5000 owed, 5000 leaves the message empty and 5001 fills it. A readable 0 gives no
    // message, only a disabled continue button.
    m_error->setText(tooLarge || (a > 0 && a > m_remainder)
            ? QStringLiteral("Kiasi ni kikubwa zaidi ya deni (") + tzs(m_remainder) + QStringLiteral(")")
            : QString());
    m_error->setVisible(!m_error->text().isEmpty());
    m_continue->setEnabled(amountValid());

    m_back->setText(QStringLiteral("Rudi — Kiasi: ") + tzs(a));
    for (QPushButton* row : m_methods) {
        const bool chosen = row->objectName() == QStringLiteral("method_") + m_method;
        // The chained arg calls fill the lowest free markers in turn: %1 and %2 together, then %3,
        // then %4. Their order has to follow the numbering.
        row->setStyleSheet(
            QStringLiteral("QPushButton#%1 { background: %2; border: %3px solid %4; border-radius: 12px; }")
                .arg(row->objectName(), color::css(chosen ? color::kNavyTint : color::kWhite))
                .arg(chosen ? 2 : 1)
                .arg(color::css(chosen ? color::kNavy : color::kDivider)));
        const QRgb ink = chosen ? color::kNavy : color::kMutedInk;
        row->findChild<QLabel*>(QStringLiteral("methodIcon"))
            ->setPixmap(iconPixmap(row->property("methodIcon").toString(), 22, color::of(ink)));
        row->findChild<QLabel*>(QStringLiteral("methodLabel"))
            ->setStyleSheet(
                QStringLiteral("color: %1;").arg(color::css(chosen ? color::kNavy : color::kInk)));
        row->findChild<QLabel*>(QStringLiteral("methodCheck"))->setVisible(chosen);
    }
    m_save->setText(QStringLiteral("Hifadhi Malipo ya ") + tzs(a));
    // Saving needs a chosen method, an amount in range and no save under way; m_saved keeps an
    // update() arriving during save() from enabling the button again.
    m_save->setEnabled(!m_method.isEmpty() && amountValid() && !m_saved);
}

// Records the payment at most once, then closes the sheet with the outcome. A payment that is
// turned down closes it too, with the refusal text, because the remainder it was checked against
// may be out of date.
void DebtPaymentSheet::save()
{
    if (m_saved || m_method.isEmpty() || !amountValid()) {
        return;
    }
    // Set before the call into the business state, so a second click or a signal that arrives
    // during it cannot record the same payment twice.
    m_saved = true;
    m_save->setEnabled(false);
    const qint64 a = amount();
    const bool recorded = m_context.business
        && m_context.business->makePartialPayment(a, m_date->dateAtSave(), m_orderNumber, m_method);
    // A storage refusal is the one outcome of the attempt that leaves the sheet open: the flag and
    // button are reset so the user can try again with the same entries.
    if (m_context.business && refusedByStorage(this, *m_context.business)) {
        m_saved = false;
        m_save->setEnabled(true);
        return;
    }
    // From here on only locals are used, because closeRoute() may destroy the sheet; the window
    // pointer turns null if the window goes as well.
    QPointer<QWidget> window = this->window();
    closeRoute(this, QVariant(recorded));
    if (!window) {
        return;
    }
    if (recorded) {
        NotificationService::show(window,
            QStringLiteral("Malipo ya ") + tzs(a) + QStringLiteral(" yamehifadhiwa!"),
            NotificationType::success);
    } else {
        NotificationService::show(window, paymentRefusedText(), NotificationType::error);
    }
}

// Focus is set by a zero timer, so it happens after the current show handling has returned to the
// event loop. The timer is tied to the sheet and dropped with it. On the method step the focus is
// left alone.
void DebtPaymentSheet::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!onMethodStep()) {
        QPointer<QLineEdit> field = m_field;
        QTimer::singleShot(0, this, [field] {
            if (field) {
                field->setFocus();
            }
        });
    }
}

// The context and sale are taken by value, so the coroutine frame holds its own copies;
// showPaymentSheet() passes a local that ends before the sheet does. The task finishes when the
// sheet closes, and the route's result is not used, since save() shows the message itself.
QCoro::Task<> DebtPaymentSheet::open(QWidget* screen, ScreenContext context, SaleEntry sale)
{
    LifetimeGuard guard(screen);
    if (!guard) {
        co_return;
    }
    SheetOptions options;
    options.scrollControlled = true;
    options.showHandle = true;
    auto sheet = showBottomSheet(screen, new DebtPaymentSheet(context, sale), options);
    co_await std::move(sheet);
}

} // namespace tendaro::analytics
