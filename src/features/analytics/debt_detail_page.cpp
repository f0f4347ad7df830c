/*
 * Shows one debt as a fixed frame (top bar, scroll area, bottom bar) made once by the constructor,
 * around content that rebuild() makes anew from the current sale. A change signal from the
 * business or auth state leads to rebuild(), which reads the sale through shownSale(), settles
 * which actions the user may see and hands the result of buildContent() to the scroll area. The
 * builders also fill m_rows and m_paymentRows, through which displayed values can be read back.
 * Paying goes through DebtPaymentSheet, and deleting through confirmDelete() and then deleteNow(),
 * which checks the right again.
 */
#include "features/analytics/debt_detail_page.h"

#include "core/reports/report_data.h"
#include "core/reports/report_figures.h"
#include "core/reports/report_period.h"
#include "core/services/notification_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/labels.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/navigator.h"
#include "core/widgets/surfaces.h"
#include "features/analytics/debt_payment_sheet.h"
#include "features/common/storage_refusal.h"
#include "models/value_limits.h"
#include "widgets/top_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace tendaro::analytics {

using namespace tendaro::ui;

namespace {

constexpr int kPad = 16;
constexpr int kBarRoom = 120; // empty space under the content, above the bottom bar

QString tzs(qint64 amount)
{
    return fmtTzs(amount) + QStringLiteral(" TZS");
}

// %2 appears twice in the style, and one arg call fills both places, so `indent` is the margin on
// the left and right alike.
QFrame* divider(QWidget* parent, int indent = 0)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; margin-left: %2px; margin-right: %2px;")
                            .arg(color::css(color::kDivider))
                            .arg(indent));
    return line;
}

// A thin bar filled to a share, white on a pale white track.
class ProgressStrip : public QWidget
{
public:
    // The share is limited to 0..1 so that the filled part cannot run past the track; 1.2 is drawn
    // as a full bar.
    ProgressStrip(qreal share, QWidget* parent)
        : QWidget(parent)
        , m_share(std::clamp(share, 0.0, 1.0))
    {
        setFixedHeight(8);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color::of(color::kWhite, 70));
        p.drawRoundedRect(QRectF(rect()), 4, 4);
        // A share of 0 leaves the bare track; 0.25 on a strip 200 px wide fills 50 px. The width
        // is read at each paint, so the fill follows a resize.
        if (m_share > 0) {
            p.setBrush(color::of(color::kWhite));
            p.drawRoundedRect(QRectF(0, 0, width() * m_share, height()), 4, 4);
        }
    }

private:
    qreal m_share;
};

// Builds a caption above a value and hands the value's label back through `out`, which is written
// without a check and so must not be null. `light` makes the value smaller, thinner and slightly
// transparent, for a figure of less weight.
QWidget* figure(const QString& label, const QString& value, bool light, QWidget* parent, QLabel** out)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(textLabel(label, 11.5, QFont::Medium, color::withAlpha(color::kWhite, 200), box));
    auto* shown = textLabel(value, light ? 13 : 14.5, light ? QFont::DemiBold : QFont::Bold,
        light ? color::withAlpha(color::kWhite, 215) : color::kWhite, box);
    column->addWidget(shown);
    *out = shown;
    return box;
}

} // namespace

// Makes the parts that stay for the page's whole life and connects them before the first
// rebuild(), which uses m_delete, m_bottomBar, m_bottomRest and m_scroll and would follow null
// pointers if it ran sooner.
DebtDetailPage::DebtDetailPage(const ScreenContext& context, SaleEntry sale, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_given(std::move(sale))
{
    setObjectName(QStringLiteral("debtDetailPage"));
    fillBackground(this, color::kRootPageBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_topBar = new TopBar(m_given.orderNumber, true, this);
    m_delete = addTopBarDelete(m_topBar, QStringLiteral("deleteDebt"));
    connect(m_delete, &QAbstractButton::clicked, this, [this] {
        launchDetached(
            confirmDelete(), [] {}, QStringLiteral("DebtDetailPage delete"));
    });
    layout->addWidget(m_topBar);

    m_scroll = saleDetailScroll(this);
    layout->addWidget(m_scroll, 1);

    // The bottom bar: what remains and the payment button.
    m_bottomBar = new QFrame(this);
    m_bottomBar->setObjectName(QStringLiteral("debtBottomBar"));
    // The #name selector keeps the background and border on the bar itself; a bare rule would also
    // reach the widgets inside it.
    m_bottomBar->setStyleSheet(QStringLiteral("#debtBottomBar { background: %1; border-top: 1px solid %2; }")
                                   .arg(color::css(color::kWhite), color::css(color::kDivider)));
    auto* barColumn = new QVBoxLayout(m_bottomBar);
    barColumn->setContentsMargins(kPad, 12, kPad, 14);
    barColumn->setSpacing(10);
    auto* restBox = new QFrame(m_bottomBar);
    restBox->setObjectName(QStringLiteral("restBox"));
    restBox->setStyleSheet(QStringLiteral("#restBox { background: %1; border-radius: 12px; }")
                               .arg(color::css(color::kErrorFill)));
    auto* restRow = new QHBoxLayout(restBox);
    restRow->setContentsMargins(14, 10, 14, 10);
    restRow->addWidget(
        textLabel(QStringLiteral("Deni Lililobaki:"), 14, QFont::Medium, color::kInk, restBox));
    restRow->addStretch(1);
    m_bottomRest = textLabel(QString(), 16, QFont::Bold, color::kRed, restBox);
    m_bottomRest->setObjectName(QStringLiteral("bottomRest"));
    restRow->addWidget(m_bottomRest);
    barColumn->addWidget(restBox);
    m_payButton = makeButton(
        QStringLiteral("Lipia Deni"), ButtonVariant::Filled, QStringLiteral("payments"), m_bottomBar);
    m_payButton->setObjectName(QStringLiteral("payDebt"));
    m_payButton->setFixedHeight(52);
    connect(m_payButton, &QPushButton::clicked, this, &DebtDetailPage::showPaymentSheet);
    barColumn->addWidget(m_payButton);
    layout->addWidget(m_bottomBar);

    // Either state may be null, and then the page does without its signals. With the page as the
    // receiver, Qt drops the connections when it is destroyed, so rebuild() is not called on a
    // dead page.
    if (m_context.business) {
        connect(m_context.business, &BusinessState::changed, this, &DebtDetailPage::rebuild);
    }
    if (m_context.auth) {
        connect(m_context.auth, &AuthState::changed, this, &DebtDetailPage::rebuild);
    }
    rebuild();
}

// Returns a copy, so a caller that works on, or waits for a dialog, keeps the same figures even if
// the ledger changes meanwhile.
SaleEntry DebtDetailPage::shownSale() const
{
    return currentSale(m_context.business, m_given);
}

// Two tests are joined: the paid flag settles a sale whatever its figures say, and a remainder
// under 1 settles it even without the flag. A remainder of 0 or below counts as settled, one of 1
// does not.
bool DebtDetailPage::isSettled(const SaleEntry& sale)
{
    return sale.paid || sale.remainingAmount() < 1;
}

// Adding 0.5 before floor rounds halves upward: a progress of 0.125 gives 12.5 + 0.5 = 13, shown
// as 13%, and 0.124 gives 12.9, shown as 12%.
int DebtDetailPage::percentPaid(const SaleEntry& sale)
{
    return static_cast<int>(std::floor(sale.paymentProgress() * 100.0 + 0.5));
}

QFrame* DebtDetailPage::card(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("debtCard"));
    frame->setStyleSheet(
        QStringLiteral("#debtCard { background: %1; border: 1px solid %2; border-radius: %3px; }")
            .arg(color::css(color::kWhite), color::css(color::kDivider))
            .arg(radius::kCard));
    return frame;
}

// Adds one line to `column`, which must already sit on a widget because the labels take that
// widget as parent. The value label is also stored in m_rows under its caption, so captions double
// as keys and must differ across the page.
void DebtDetailPage::infoRow(QVBoxLayout* column, const QString& icon, const QString& label,
    const QString& value, QRgb ink, bool wraps)
{
    QWidget* parent = column->parentWidget();
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(10);
    auto* symbol = new QLabel(parent);
    symbol->setPixmap(iconPixmap(icon, 18, color::of(color::kFaintInk)));
    row->addWidget(symbol);
    row->addWidget(textLabel(label, 13.5, QFont::Normal, color::kMutedInk, parent));
    row->addStretch(1);
    // An ink of 0 stands for the default colour, so fully transparent black cannot be requested.
    const QRgb shownInk = ink ? ink : color::kInk;
    QLabel* shown = wraps ? textLabel(value, 14, QFont::DemiBold, shownInk, parent)
                          : elidedLabel(value, 14, QFont::DemiBold, shownInk, parent);
    shown->setObjectName(QStringLiteral("row_") + label);
    // The value can be free text such as a name or a note. Plain format shows it literally, where
    // QLabel's automatic format would render anything that looks like markup.
    shown->setTextFormat(Qt::PlainText);
    shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    shown->setWordWrap(wraps);
    row->addWidget(shown, 1);
    column->addLayout(row);
    m_rows.insert(label, shown);
}

void DebtDetailPage::totalRow(
    QVBoxLayout* column, const QString& label, const QString& value, QRgb ink, bool big)
{
    QWidget* parent = column->parentWidget();
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 6, 16, 6);
    row->addWidget(textLabel(label, big ? 15 : 13.5, big ? QFont::Bold : QFont::Normal,
        big ? color::kNavy : color::kMutedInk, parent));
    row->addStretch(1);
    auto* shown = textLabel(value, big ? 16 : 14, big ? QFont::Bold : QFont::DemiBold, ink, parent);
    shown->setObjectName(QStringLiteral("row_") + label);
    row->addWidget(shown);
    column->addLayout(row);
    m_rows.insert(label, shown);
}

// Makes a new card on every call and repoints m_statusCard, m_statusWord and m_percent to it, so a
// pointer taken from their accessors before a rebuild refers to the former card.
QWidget* DebtDetailPage::statusCardFor(const SaleEntry& sale, QWidget* parent)
{
    const bool settled = isSettled(sale);
    const QRgb from = settled ? color::kGreen : color::kRed;
    const QRgb to = settled ? color::kMoneyGreen : color::kErrorInk;
    m_statusCard = new QFrame(parent);
    m_statusCard->setObjectName(QStringLiteral("statusCard"));
    m_statusCard->setProperty("settled", settled);
    m_statusCard->setStyleSheet(QStringLiteral(
        "#statusCard { border-radius: 18px; background: qlineargradient(x1:0, y1:0, x2:1, y2:1,"
        " stop:0 %1, stop:1 %2); }")
                                    .arg(color::css(from), color::css(to)));
    auto* column = new QVBoxLayout(m_statusCard);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(14);
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    auto* symbol = new QLabel(m_statusCard);
    symbol->setPixmap(iconPixmap(settled ? u"check_circle" : u"schedule", 26, color::of(color::kWhite)));
    top->addWidget(symbol);
    m_statusWord = textLabel(settled ? QStringLiteral("Deni Limeisha") : QStringLiteral("Inadaiwa"), 19,
        QFont::Bold, color::kWhite, m_statusCard);
    m_statusWord->setObjectName(QStringLiteral("statusWord"));
    top->addWidget(m_statusWord, 1);
    m_percent
        = textLabel(QString::number(percentPaid(sale)) + u'%', 13, QFont::Bold, color::kWhite, m_statusCard);
    m_percent->setObjectName(QStringLiteral("percentPill"));
    m_percent->setContentsMargins(12, 4, 12, 4);
    m_percent->setStyleSheet(QStringLiteral("#percentPill { background: %1; border-radius: 12px; }")
                                 .arg(color::css(color::withAlpha(color::kWhite, 60))));
    top->addWidget(m_percent);
    column->addLayout(top);
    column->addWidget(new ProgressStrip(sale.paymentProgress(), m_statusCard));
    auto* figures = new QHBoxLayout;
    figures->setSpacing(16);
    // One variable receives each value label in turn, so every insert into m_rows has to come
    // before the next figure() call replaces it.
    QLabel* shown = nullptr;
    figures->addWidget(
        figure(QStringLiteral("Kimelipwa"), tzs(sale.paidAmount), false, m_statusCard, &shown));
    m_rows.insert(QStringLiteral("Kimelipwa"), shown);
    auto* line = new QFrame(m_statusCard);
    line->setFixedSize(1, 34);
    line->setStyleSheet(
        QStringLiteral("background: %1;").arg(color::css(color::withAlpha(color::kWhite, 110))));
    figures->addWidget(line);
    figures->addWidget(
        figure(QStringLiteral("Kinachobaki"), tzs(sale.remainingAmount()), false, m_statusCard, &shown));
    m_rows.insert(QStringLiteral("Kinachobaki"), shown);
    figures->addStretch(1);
    QWidget* total = figure(QStringLiteral("Jumla"), tzs(sale.amount), true, m_statusCard, &shown);
    for (QLabel* l : total->findChildren<QLabel*>()) {
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    figures->addWidget(total);
    m_rows.insert(QStringLiteral("Jumla"), shown);
    column->addLayout(figures);
    return m_statusCard;
}

// Builds the whole scrolled column from one copy of the sale: status card, facts, payments, goods
// and totals. The widget returned has no parent yet; rebuild() passes it to replaceScrolled().
QWidget* DebtDetailPage::buildContent(const SaleEntry& sale)
{
    // Both lists describe the former content, and m_rows holds pointers to its labels, so they are
    // emptied before statusCardFor() adds the first new entries.
    m_rows.clear();
    m_paymentRows.clear();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("debtContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kPad, kPad, kPad, kPad);
    column->setSpacing(12);
    column->addWidget(statusCardFor(sale, content));

    auto section = [&](const QString& title) {
        auto* label = textLabel(title, 16, QFont::Bold, color::kInk, content);
        label->setContentsMargins(2, 8, 0, 0);
        column->addWidget(label);
    };

    // Facts of the sale.
    section(QStringLiteral("Taarifa za Deni"));
    QFrame* info = card(content);
    auto* infoColumn = new QVBoxLayout(info);
    infoColumn->setContentsMargins(0, 4, 0, 4);
    infoColumn->setSpacing(0);
    auto addInfo = [&](const QString& icon, const QString& label, const QString& value, QRgb ink = 0,
                       bool wraps = false) {
        if (!m_rows.isEmpty()) {
            infoColumn->addWidget(divider(info));
        }
        infoRow(infoColumn, icon, label, value, ink, wraps);
    };
    addInfo(QStringLiteral("tag"), QStringLiteral("Namba ya Order"), sale.orderNumber, color::kNavy);
    addInfo(QStringLiteral("person_outline"), QStringLiteral("Muuzaji"), sale.sellerName);
    // A missing name still gets a row with a fallback text, while a missing phone number, or a
    // missing or empty note, leaves its row out.
    addInfo(QStringLiteral("person"), QStringLiteral("Mteja"),
        sale.customerName ? *sale.customerName : QStringLiteral("Asiyejulikana"), color::kNavy);
    if (sale.customerPhone) {
        addInfo(QStringLiteral("phone"), QStringLiteral("Simu ya Mteja"), *sale.customerPhone);
    }
    addInfo(QStringLiteral("calendar_today"), QStringLiteral("Tarehe ya Agizo"),
        ReportPeriod::fmtDate(sale.date.toLocal()));
    addInfo(QStringLiteral("schedule"), QStringLiteral("Muda"), clockText(sale.date));
    if (sale.note && !sale.note->isEmpty()) {
        addInfo(QStringLiteral("notes"), QStringLiteral("Maelezo"), *sale.note, 0, true);
    }
    column->addWidget(info);

    // Later payments, as recorded.
    section(QStringLiteral("Historia ya Malipo"));
    QFrame* payments = card(content);
    payments->setObjectName(QStringLiteral("debtCard"));
    auto* payColumn = new QVBoxLayout(payments);
    payColumn->setContentsMargins(0, 6, 0, 6);
    payColumn->setSpacing(0);
    if (sale.payments.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(16, 14, 16, 14);
        row->setSpacing(10);
        auto* symbol = new QLabel(payments);
        symbol->setPixmap(iconPixmap(u"payments", 20, color::of(color::kFaintInk)));
        row->addWidget(symbol);
        auto* none = textLabel(QStringLiteral("Hakuna malipo yaliyofanywa bado"), 13.5, QFont::Normal,
            color::kMutedInk, payments);
        none->setObjectName(QStringLiteral("noPayments"));
        row->addWidget(none, 1);
        payColumn->addLayout(row);
    }
    for (qsizetype i = 0; i < sale.payments.size(); ++i) {
        const DebtPayment& payment = sale.payments[i];
        if (i > 0) {
            payColumn->addWidget(divider(payments, 16));
        }
        auto* row = new QHBoxLayout;
        row->setContentsMargins(16, 10, 16, 10);
        row->setSpacing(12);
        auto* tile = new QLabel(payments);
        tile->setFixedSize(38, 38);
        tile->setAlignment(Qt::AlignCenter);
        tile->setPixmap(iconPixmap(u"check_circle", 20, color::of(color::kMoneyGreen)));
        tile->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 10px;").arg(color::css(color::kSuccessTint)));
        row->addWidget(tile);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        const QString title = QStringLiteral("Malipo ") + QString::number(i + 1);
        const QString line = ReportPeriod::fmtDate(payment.date.toLocal()) + QStringLiteral(" • ")
            + ReportData::methodLabel(payment.paymentMethod);
        texts->addWidget(textLabel(title, 14, QFont::DemiBold, color::kInk, payments));
        texts->addWidget(textLabel(line, 12, QFont::Normal, color::kMutedInk, payments));
        row->addLayout(texts, 1);
        const QString amount = QStringLiteral("+") + tzs(payment.amount);
        row->addWidget(textLabel(amount, 14, QFont::Bold, color::kMoneyGreen, payments));
        payColumn->addLayout(row);
        // Keeps the row as text in the form "title | date • method | +amount", matching what the
        // labels show.
        m_paymentRows << title + QStringLiteral(" | ") + line + QStringLiteral(" | ") + amount;
    }
    column->addWidget(payments);

    // Goods.
    section(QStringLiteral("Bidhaa Zilizoagizwa"));
    QFrame* goods = card(content);
    auto* goodsColumn = new QVBoxLayout(goods);
    // No bottom margin, so the totals band reaches the lower edge of the card; its two lower
    // corners take the card's radius to follow the outline.
    goodsColumn->setContentsMargins(0, 6, 0, 0);
    goodsColumn->setSpacing(0);
    for (qsizetype i = 0; i < sale.items.size(); ++i) {
        const SaleItemEntry& item = sale.items[i];
        if (i > 0) {
            goodsColumn->addWidget(divider(goods, 16));
        }
        auto* row = new QHBoxLayout;
        row->setContentsMargins(16, 10, 16, 10);
        row->setSpacing(12);
        // The right-hand figure comes from the quantity and the selling price of this line alone;
        // a discount on the sale appears only in the band below.
        fillSaleLine(row, item.productName,
            QString::number(item.quantity) + u' ' + item.unit + QStringLiteral(" × ")
                + tzs(item.sellingPrice),
            tzs(figureMul(item.quantity, item.sellingPrice)), SaleLineLook{}, goods);
        goodsColumn->addLayout(row);
    }
    auto* band = new QFrame(goods);
    band->setObjectName(QStringLiteral("totalsBand"));
    band->setStyleSheet(QStringLiteral("#totalsBand { background: %1; border-bottom-left-radius: %2px;"
                                       " border-bottom-right-radius: %2px; }")
                            .arg(color::css(color::kRootPageBackground))
                            .arg(radius::kCard));
    auto* bandColumn = new QVBoxLayout(band);
    bandColumn->setContentsMargins(0, 8, 0, 8);
    bandColumn->setSpacing(0);
    // sale.amount is treated as the total after discount, so the subtotal is found by adding the
    // discount back: 9000 with a discount of 1000 reads 10000, then -1000, then 9000. Without a
    // discount only the last row is shown.
    if (sale.discount > 0) {
        totalRow(
            bandColumn, QStringLiteral("Jumla ndogo"), tzs(sale.amount + sale.discount), color::kInk, false);
        totalRow(bandColumn, QStringLiteral("Punguzo"), QStringLiteral("-") + tzs(sale.discount),
            color::kMoneyGreen, false);
        bandColumn->addWidget(divider(band, 16));
    }
    totalRow(bandColumn, QStringLiteral("JUMLA KUBWA"), tzs(sale.amount), color::kNavy, true);
    goodsColumn->addWidget(band);
    column->addWidget(goods);

    column->addStretch(1);
    return content;
}

// Refreshes the delete button, the bottom bar and the content from a single copy of the sale, so
// that they agree with each other. The scrolled content is replaced whole instead of being
// patched.
void DebtDetailPage::rebuild()
{
    const SaleEntry sale = shownSale();
    const AuthState* auth = m_context.auth;
    m_delete->setVisible(auth && auth->canDeleteSale(sale.date, sale.sellerName));
    const bool mayPay = auth && (auth->isAdmin() || auth->hasPermission(&SellerPermissions::canPayDebt));
    // An admin, or a seller with canPayDebt, sees the bar, but only while something is owed; a
    // settled debt hides it from both.
    const bool showBar = !isSettled(sale) && mayPay;
    m_bottomBar->setVisible(showBar);
    m_bottomRest->setText(tzs(sale.remainingAmount()));

    QWidget* content = buildContent(sale);
    // The spacer measures 120 - 16 = 104 px, as the column's own bottom margin supplies the other
    // 16.
    if (showBar) {
        // Room so the last card is not hidden under the bar when scrolled.
        content->layout()->addItem(
            new QSpacerItem(0, kBarRoom - kPad, QSizePolicy::Minimum, QSizePolicy::Fixed));
    }
    replaceScrolled(m_scroll, content);
}

std::optional<QString> DebtDetailPage::rowValue(const QString& label) const
{
    return m_rows.value(label);
}

// Asks first and deletes only on an explicit yes; a dialog that closes with no answer counts as
// no. The sale is copied before the wait, so the order deleted is the one named in the dialog.
QCoro::Task<> DebtDetailPage::confirmDelete()
{
    // While one dialog is open a second call returns at once, so quick clicks do not stack
    // dialogs.
    if (m_deleting) {
        co_return;
    }
    m_deleting = true;
    const SaleEntry sale = shownSale();
    LifetimeGuard guard(this);
    MessageDialogSpec spec;
    spec.title = QStringLiteral("Futa Deni?");
    spec.text = QStringLiteral("Order ") + sale.orderNumber
        + QStringLiteral(" itafutwa kabisa. Hii haiwezi kutenduliwa.");
    spec.buttons.push_back(DialogButton{QStringLiteral("Ghairi"), QVariant(false), ButtonVariant::Text});
    spec.buttons.push_back(DialogButton{QStringLiteral("Futa"), QVariant(true), ButtonVariant::Danger});
    auto ask = showMessageDialog(this, spec);
    const RouteResult answer = co_await std::move(ask);
    // The page may have been destroyed during the wait. The guard is a local of the coroutine and
    // can still be read, whereas touching m_deleting would then use freed memory.
    if (!guard) {
        co_return;
    }
    m_deleting = false;
    if (answer && answer->toBool()) {
        deleteNow(sale);
    }
}

void DebtDetailPage::deleteNow(const SaleEntry& sale)
{
    // The right may have been withdrawn while the dialog was open.
    const AuthState* auth = m_context.auth;
    if (!(auth && auth->canDeleteSale(sale.date, sale.sellerName))) {
        NotificationService::show(
            this, QStringLiteral("Huna ruhusa ya kufanya hivi."), NotificationType::error);
        return;
    }
    // Taken before closeRoute(), after which the page may no longer exist; the message is
    // therefore shown on the window, and skipped if that has gone too.
    QPointer<QWidget> window = this->window();
    if (m_context.business) {
        m_context.business->cancelOrder(sale.orderNumber);
        // On a storage refusal the page stays open and the closing message is skipped.
        if (refusedByStorage(this, *m_context.business)) {
            return;
        }
    }
    closeRoute(this);
    if (window) {
        NotificationService::show(window, QStringLiteral("Order imefutwa"), NotificationType::error);
    }
}

// Hands the sheet the sale as it stands at the click. Nothing is done here when the sheet closes:
// new figures reach the page through the change signals connected in the constructor.
void DebtDetailPage::showPaymentSheet()
{
    const SaleEntry sale = shownSale();
    launchDetached(
        DebtPaymentSheet::open(this, m_context, sale), [] {}, QStringLiteral("DebtDetailPage payment sheet"));
}

} // namespace tendaro::analytics
