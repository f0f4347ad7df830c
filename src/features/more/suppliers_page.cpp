/*
 * Shows the suppliers as cards under the sum of their balances, or an empty state when there are
 * none, with an add button floating above. The constructor builds the lasting frame once;
 * `rebuild` then refills only the card column, sets the total and switches between list and empty
 * state, again on each change of the ledger. A card works on its own copy of the supplier and
 * merely reports a tap, upon which the page opens the account sheet. The add button belongs to no
 * layout, so `resizeEvent` has to place it.
 */
#include "features/more/suppliers_page.h"

#include "core/state/business_state.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/labels.h"
#include "core/widgets/surfaces.h"
#include "features/more/people_form.h"
#include "features/more/suppliers_sheets.h"
#include "models/numbers.h"
#include "models/value_limits.h"
#include "widgets/avatar_badge.h"
#include "widgets/top_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tendaro::more {

namespace color = ui::color;

namespace {

constexpr int kFabMargin = 16;
constexpr int kFabHeight = 52;
constexpr int kAvatar = 46;
constexpr int kEmptyIcon = 72;
constexpr int kMaxBodyWidth = 900;

QLabel* text(const QString& value, qreal size, QFont::Weight weight, QRgb ink, QWidget* parent)
{
    auto* label = new QLabel(value, parent);
    // Names and phone numbers are typed in by users; plain text shows any markup in them as
    // written instead of rendering it.
    label->setTextFormat(Qt::PlainText);
    label->setFont(ui::styleFont(size, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color::of(ink));
    label->setPalette(palette);
    return label;
}

// The contents margins act as the chip's padding, and the style sheet adds only the rounded fill.
QLabel* chip(const QString& value, QRgb ink, QRgb fill, QWidget* parent)
{
    auto* label = text(value, 13, QFont::Bold, ink, parent);
    label->setContentsMargins(10, 4, 10, 4);
    label->setStyleSheet(
        QStringLiteral("QLabel { background: %1; border-radius: 12px; }").arg(color::css(fill)));
    return label;
}

} // namespace

// ---- the card ----------------------------------------------------------------------------

SupplierCard::SupplierCard(const Supplier& supplier, QWidget* parent)
    : QWidget(parent)
    , m_supplier(supplier)
{
    setObjectName(QStringLiteral("supplierCard"));
    setCursor(Qt::PointingHandCursor);
    // Decides the avatar colour and which labels exist. A balance of 0 and one of -500 both count
    // as paid; only one above 0 gives the amber chip and its note.
    const bool owing = owes();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    row->addWidget(letterSquare(ui::avatarLetter(supplier.name, QString()), color::kWhite,
                       owing ? color::kAmber : color::kGreen, kAvatar, this),
        0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = ui::elidedLabel(supplier.name, 15, QFont::Bold, color::kNavy, this);
    name->setObjectName(QStringLiteral("cardName"));
    texts->addWidget(name);
    auto* phone = text(supplier.phone, 13, QFont::Normal, color::kMutedInk, this);
    phone->setObjectName(QStringLiteral("cardPhone"));
    texts->addWidget(phone);
    auto* business = ui::elidedLabel(supplier.businessName, 12, QFont::Normal, color::kFaintInk, this);
    business->setObjectName(QStringLiteral("cardBusiness"));
    texts->addWidget(business);
    // The texts take all the spare width, so the chip column keeps its natural size.
    row->addLayout(texts, 1);

    auto* end = new QVBoxLayout;
    end->setSpacing(4);
    // With its twin below the chips, this stretch centres them vertically on the card.
    end->addStretch(1);
    if (owing) {
        auto* balance = chip(supplierMoney(supplier.balance()) + QStringLiteral(" TZS"), color::kDarkAmber,
            color::kAmberTint, this);
        balance->setObjectName(QStringLiteral("balanceChip"));
        end->addWidget(balance, 0, Qt::AlignRight);
        auto* note = text(QStringLiteral("Ana deni"), 11, QFont::DemiBold, color::kDarkAmber, this);
        note->setObjectName(QStringLiteral("debtNote"));
        end->addWidget(note, 0, Qt::AlignRight);
    } else {
        auto* paid = chip(QStringLiteral("Amelipwa"), color::kMoneyGreen, color::kSuccessTint, this);
        paid->setObjectName(QStringLiteral("paidChip"));
        end->addWidget(paid, 0, Qt::AlignRight);
    }
    end->addStretch(1);
    row->addLayout(end);
}

QStringList SupplierCard::texts() const
{
    QStringList out;
    // Finds the labels by object name, so these names must match those set when the card is built.
    // The order here is the order of the result. Names without a label are skipped: an owing card
    // yields the balance and the note, a paid one only the paid chip.
    for (const char* name :
        {"letterSquare", "cardName", "cardPhone", "cardBusiness", "balanceChip", "debtNote", "paidChip"}) {
        if (auto* label = findChild<QLabel*>(QLatin1String(name))) {
            out << label->text();
        }
    }
    return out;
}

void SupplierCard::mouseReleaseEvent(QMouseEvent* event)
{
    // The button must also be let go inside the card, so a press can be abandoned by dragging off
    // it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit tapped();
    }
    QWidget::mouseReleaseEvent(event);
}

void SupplierCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color::of(color::kWhite));
    painter.setPen(QPen(owes() ? color::of(color::kAmber) : color::of(color::kDivider), owes() ? 1.5 : 1));
    // The 1-pixel inset leaves room for the outer half of the border, 0.75 pixels at its widest,
    // which would otherwise be cut off at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), ui::radius::kCard, ui::radius::kCard);
}

// ---- the page ----------------------------------------------------------------------------

SuppliersPage::SuppliersPage(const ScreenContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("suppliersPage"));
    ui::fillBackground(this, color::kPageBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new ui::TopBar(QStringLiteral("Wasambazaji"), true, this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("suppliersScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* centre = new QWidget;
    ui::fillBackground(centre, color::kPageBackground);
    auto* centreRow = new QHBoxLayout(centre);
    // The bottom margin is 52 + 2 * 16 = 84 pixels, so the last card can be scrolled clear of the
    // button. At its least height the button reaches 52 + 16 = 68 pixels up, which leaves 16
    // between them.
    centreRow->setContentsMargins(16, 16, 16, kFabHeight + 2 * kFabMargin);
    auto* body = new QWidget(centre);
    body->setMaximumWidth(kMaxBodyWidth);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_totalCard = new QWidget(body);
    m_totalCard->setObjectName(QStringLiteral("supplierTotal"));
    m_totalCard->setAttribute(Qt::WA_StyledBackground);
    // The selector names this one object, which keeps the navy fill and the radius off the labels
    // inside. It works only as long as it matches the object name set above.
    m_totalCard->setStyleSheet(QStringLiteral("#supplierTotal { background: %1; border-radius: %2px; }")
                                   .arg(color::css(color::kNavy))
                                   .arg(ui::radius::kCard));
    auto* totalRow = new QHBoxLayout(m_totalCard);
    totalRow->setContentsMargins(18, 16, 18, 16);
    totalRow->setSpacing(14);
    auto* truck = new QLabel(m_totalCard);
    truck->setPixmap(ui::iconPixmap(u"local_shipping", 32, color::of(color::kAmber), devicePixelRatioF()));
    totalRow->addWidget(truck);
    auto* totalTexts = new QVBoxLayout;
    totalTexts->setSpacing(2);
    totalTexts->addWidget(text(QStringLiteral("Jumla ya Madeni ya Wasambazaji"), 13, QFont::Normal,
        color::withAlpha(color::kWhite, 200), m_totalCard));
    // Starts empty; the `rebuild` at the end of the constructor fills it.
    m_totalValue = text(QString(), 22, QFont::Bold, color::kWhite, m_totalCard);
    m_totalValue->setObjectName(QStringLiteral("totalValue"));
    totalTexts->addWidget(m_totalValue);
    totalRow->addLayout(totalTexts, 1);
    column->addWidget(m_totalCard);

    m_list = new QWidget(body);
    m_listColumn = new QVBoxLayout(m_list);
    m_listColumn->setContentsMargins(0, 0, 0, 0);
    m_listColumn->setSpacing(10);
    column->addWidget(m_list);

    m_empty = new QWidget(body);
    m_empty->setObjectName(QStringLiteral("suppliersEmpty"));
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setContentsMargins(24, 80, 24, 24);
    emptyColumn->setSpacing(10);
    auto* icon = new QLabel(m_empty);
    icon->setPixmap(
        ui::iconPixmap(u"local_shipping", kEmptyIcon, color::of(color::kFaintInk), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(icon);
    auto* emptyTitle
        = text(QStringLiteral("Hakuna wasambazaji bado"), 18, QFont::Bold, color::kMutedInk, m_empty);
    emptyTitle->setObjectName(QStringLiteral("emptyTitle"));
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyTitle);
    auto* emptyText = text(QStringLiteral("Ongeza wasambazaji wanaokupa mzigo kwa mkopo"), 14, QFont::Normal,
        color::kFaintInk, m_empty);
    emptyText->setObjectName(QStringLiteral("emptyText"));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setWordWrap(true);
    emptyColumn->addWidget(emptyText);
    column->addWidget(m_empty);
    column->addStretch(1);

    centreRow->addStretch(1);
    // The large stretch gives the body nearly all the width until it reaches its maximum of 900;
    // from there the two side stretches share the rest. A viewport of 1432 pixels leaves 1400
    // inside the margins, so 250 on each side.
    centreRow->addWidget(body, 1000);
    centreRow->addStretch(1);
    scroll->setWidget(centre);
    layout->addWidget(scroll, 1);

    // A child of the page and not of the scrolled content, so it stays put while the cards move.
    m_fab = ui::makeButton(
        QStringLiteral("Ongeza Msambazaji"), ui::ButtonVariant::Filled, QStringLiteral("add"), this);
    m_fab->setObjectName(QStringLiteral("addSupplierFab"));
    m_fab->setMinimumHeight(kFabHeight);
    connect(m_fab, &QPushButton::clicked, this, [this] { SupplierAddSheet::open(this, m_context); });

    // Without a ledger no signal is connected, and the page stays in its empty state.
    if (m_context.business) {
        connect(m_context.business, &BusinessState::changed, this, &SuppliersPage::rebuild);
    }
    rebuild();
}

void SuppliersPage::rebuild()
{
    // Stands in when there is no ledger, so the code below needs no second path: it finds no
    // suppliers and ends in the empty state.
    const QList<std::shared_ptr<Supplier>> none;
    const auto& suppliers = m_context.business ? m_context.business->suppliers() : none;
    // `takeAt` hands over the layout item but does not delete the card in it, so each needs its
    // own removal.
    while (QLayoutItem* item = m_listColumn->takeAt(0)) {
        if (item->widget()) {
            // Deferred, because the ledger may change while a card is still inside its mouse
            // handler, which goes on to call the base class after `tapped`. An immediate delete
            // would pull the card away under it.
            item->widget()->deleteLater();
        }
        delete item;
    }
    // The total can be lower than the sum of the chips shown: balances of 5,000 and -1,200 give
    // 3,800, though the cards read 5,000 and "Amelipwa".
    qint64 total = 0;
    for (const auto& supplier : suppliers) {
        if (!supplier) {
            continue;
        }
        // Negative balances lower the total.
        total = figureAdd(total, supplier->balance());
        auto* card = new SupplierCard(*supplier, m_list);
        // Captures a copy, so a tap does not depend on the ledger's object still being there. The
        // sheet is opened with the supplier as of the last rebuild.
        connect(card, &SupplierCard::tapped, this, [this, s = *supplier] { openSupplier(s); });
        m_listColumn->addWidget(card);
    }
    // Tested after the loop, so null entries do not count: a list holding only those still shows
    // the empty state.
    const bool empty = m_listColumn->count() == 0;
    m_totalValue->setText(supplierMoney(total) + QStringLiteral(" TZS"));
    m_totalCard->setVisible(!empty);
    m_list->setVisible(!empty);
    m_empty->setVisible(empty);
}

QList<SupplierCard*> SuppliersPage::cards() const
{
    QList<SupplierCard*> out;
    // Walks the layout instead of the children of `m_list`, since cards replaced by a rebuild stay
    // children until their deferred deletion. The layout order is the ledger's order.
    for (int i = 0; i < m_listColumn->count(); ++i) {
        if (auto* card = qobject_cast<SupplierCard*>(m_listColumn->itemAt(i)->widget())) {
            out << card;
        }
    }
    return out;
}

void SuppliersPage::openSupplier(const Supplier& supplier)
{
    SupplierDetailSheet::open(this, m_context, supplier);
}

void SuppliersPage::resizeEvent(QResizeEvent* event)
{
    // The button's position is worked out from the page's size, so it must be set again after each
    // resize.
    QWidget::resizeEvent(event);
    placeFab();
}

void SuppliersPage::placeFab()
{
    // At least 180 by 52, more if the label needs it. On a page of 400 by 800 the least size puts
    // the corner at x = 400 - 180 - 16 = 204 and y = 800 - 52 - 16 = 732.
    const QSize hint = m_fab->sizeHint().expandedTo(QSize(180, kFabHeight));
    m_fab->setGeometry(width() - hint.width() - kFabMargin, height() - hint.height() - kFabMargin,
        hint.width(), hint.height());
    // Keeps the button above the scroll area, a sibling that covers the same spot.
    m_fab->raise();
}

} // namespace tendaro::more
