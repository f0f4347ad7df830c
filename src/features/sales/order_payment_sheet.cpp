/*
 * Draws the sheet from the order screen's payment type and passes taps back to that screen. With
 * no type chosen only the title and the two type tiles appear; paid adds the totals and the method
 * tiles, unpaid the customer tile, the totals and the save button. The sheet keeps no choice of
 * its own, so a tap on a type tile changes nothing here until rebuild() runs again. Saving goes
 * through the page, which is handed this sheet as an argument.
 */
#include "features/sales/order_payment_sheet.h"

#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/navigator.h"
#include "features/sales/order_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tendaro::sales {

namespace {

namespace color = ui::color;

QPushButton* tile(const QString& text, const QString& icon, QRgb fill, QRgb ink, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(64);
    button->setFont(ui::styleFont(15, QFont::DemiBold));
    // The icon gets its colour here because the style sheet's `color` reaches the text but not the
    // picture.
    button->setIcon(ui::icon(icon, color::of(ink), 22));
    button->setIconSize(QSize(22, 22));
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background: %1; color: %2; border: none; border-radius: 12px; padding: 8px; }")
                              .arg(color::of(fill).name())
                              .arg(color::of(ink).name()));
    return button;
}

} // namespace

// `page` is kept as a plain pointer, read during construction and again at later clicks, so it
// must not be null and must outlive the sheet. The layout is made in the initializer list because
// rebuild() adds the body to it.
OrderPaymentSheet::OrderPaymentSheet(OrderPage* page, QWidget* parent)
    : QWidget(parent)
    , m_page(page)
    , m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("paymentSheet"));
    m_column->setContentsMargins(24, 8, 24, 24);
    m_column->setSpacing(0);
    rebuild();
}

void OrderPaymentSheet::rebuild()
{
    // Null on the first call, from the constructor. Later the old body must leave the layout and
    // be hidden at once, since deleteLater() acts only when control is back in the event loop;
    // without that both bodies would show. Until then it is still a child, with the same object
    // names inside as the new one.
    if (m_body) {
        m_column->removeWidget(m_body);
        m_body->hide();
        m_body->deleteLater(); // a tile of it may be the one being handled
    }
    m_body = new QWidget(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto* title = new QLabel(QStringLiteral("Hali ya Malipo"), m_body);
    title->setObjectName(QStringLiteral("paymentTitle"));
    title->setFont(ui::styleFont(19, QFont::Bold));
    title->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(color::of(color::kNavy).name()));
    column->addWidget(title);

    const std::optional<PaymentType> type = m_page->paymentType();
    auto* types = new QHBoxLayout;
    types->setSpacing(12);
    // An empty optional equals neither value, so before a choice both tiles are tinted and neither
    // block below is built.
    const bool paid = type == PaymentType::paid;
    const bool unpaid = type == PaymentType::unpaid;
    auto* paidTile = tile(QStringLiteral("Imelipiwa"), QStringLiteral("check_circle"),
        paid ? color::kGreen : color::kNavyTint, paid ? color::kWhite : color::kMutedInk, m_body);
    paidTile->setObjectName(QStringLiteral("typePaid"));
    auto* unpaidTile = tile(QStringLiteral("Haijalipiwa"), QStringLiteral("schedule"),
        unpaid ? color::kAmber : color::kNavyTint, unpaid ? color::kWhite : color::kMutedInk, m_body);
    unpaidTile->setObjectName(QStringLiteral("typeUnpaid"));
    connect(paidTile, &QPushButton::clicked, this, [this] { m_page->setPaymentType(PaymentType::paid); });
    connect(unpaidTile, &QPushButton::clicked, this, [this] { m_page->setPaymentType(PaymentType::unpaid); });
    types->addWidget(paidTile, 1);
    types->addWidget(unpaidTile, 1);
    column->addLayout(types);

    if (paid) {
        column->addWidget(m_page->makeTotalsBox(m_body));
        auto* ask = new QLabel(QStringLiteral("Amelipa kwa njia gani? Gusa kuhifadhi"), m_body);
        ask->setObjectName(QStringLiteral("methodQuestion"));
        ask->setFont(ui::styleFont(14, QFont::Medium));
        ask->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(color::of(color::kMutedInk).name()));
        column->addWidget(ask);
        auto* methods = new QHBoxLayout;
        methods->setSpacing(10);
        // The texts pass through fromLatin1, so a label with characters beyond ASCII would come
        // out garbled from a UTF-8 source.
        const struct
        {
            const char* label;
            const char* icon;
            PaymentMethod method;
        } kinds[] = {
            {"Cash", "payments", PaymentMethod::cash},
            {"Simu", "phone_android", PaymentMethod::mobile},
            {"Benki", "account_balance", PaymentMethod::bank},
        };
        for (const auto& kind : kinds) {
            auto* button = tile(QString::fromLatin1(kind.label), QString::fromLatin1(kind.icon), color::kNavy,
                color::kWhite, m_body);
            button->setObjectName(QStringLiteral("method:") + paymentKey(kind.method));
            // A copy for the lambda, which runs at a click, after `kinds` has gone out of scope.
            const PaymentMethod method = kind.method;
            connect(
                button, &QPushButton::clicked, this, [this, method] { m_page->payAndSave(method, this); });
            methods->addWidget(button, 1);
        }
        column->addLayout(methods);
    } else if (unpaid) {
        auto* label = new QLabel(QStringLiteral("Jina la Mteja (lazima)"), m_body);
        label->setFont(ui::styleFont(14, QFont::DemiBold));
        column->addWidget(label);
        const QString name = m_page->customerName();
        // The empty name alone decides the look: a faint placeholder in a 1 px border, against the
        // name in bolder navy with a 2 px border.
        auto* customer = new QPushButton(name.isEmpty() ? QStringLiteral("Chagua Mteja...") : name, m_body);
        customer->setObjectName(QStringLiteral("customerTile"));
        customer->setCursor(Qt::PointingHandCursor);
        customer->setMinimumHeight(52);
        customer->setFont(ui::styleFont(15, name.isEmpty() ? QFont::Normal : QFont::DemiBold));
        customer->setIcon(ui::icon(QStringLiteral("person"), color::of(color::kNavy), 22));
        customer->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; padding: 10px 14px; background: %1; color: %2;"
                           " border: %3px solid %4; border-radius: %5px; }")
                .arg(color::of(color::kWhite).name())
                .arg(color::of(name.isEmpty() ? color::kFaintInk : color::kNavy).name())
                .arg(name.isEmpty() ? 1 : 2)
                .arg(color::of(name.isEmpty() ? color::kFieldBorder : color::kNavy).name())
                .arg(ui::radius::kField));
        // The type stays with the page, so a sheet opened after this one closes starts again on
        // the unpaid side.
        connect(customer, &QPushButton::clicked, this,
            [this] { ui::closeRoute(this, QVariant(OrderPaymentSheet::customerResult())); });
        column->addWidget(customer);
        column->addWidget(m_page->makeTotalsBox(m_body));
        auto* save = ui::makeButton(
            QStringLiteral("Hifadhi Deni"), ui::ButtonVariant::Filled, QStringLiteral("check"), m_body);
        save->setObjectName(QStringLiteral("saveDebt"));
        save->setMinimumHeight(ui::size::kButtonHeight + 4);
        // The button is not disabled while the customer is missing; the sheet checks nothing
        // itself and leaves that to saveOrder().
        connect(save, &QPushButton::clicked, this, [this] { m_page->saveOrder(this); });
        column->addWidget(save);
    }
    m_column->addWidget(m_body);
}

} // namespace tendaro::sales
