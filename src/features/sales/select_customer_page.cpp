/*
 * Shows a searchable list of customer cards and hands the picked customer back through the
 * navigator. A keystroke in the search field or a change in the business state leads to rebuild(),
 * which takes filtered(), replaces the cards and switches between the list and the empty state. A
 * tapped card and a customer saved in the add sheet both end in choose(), which closes the route.
 * chooseCustomer() pushes the page, waits for that close and unwraps the result.
 */
#include "features/sales/select_customer_page.h"

#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/labels.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/navigator.h"
#include "core/widgets/surfaces.h"
#include "core/widgets/tap_frame.h"
#include "features/sales/add_customer_sheet.h"
#include "widgets/avatar_badge.h"
#include "widgets/top_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tendaro::sales {

namespace {

namespace color = ui::color;

// One icon-and-text line of a card. `name` becomes the label's object name, which tells the phone
// line from the address line.
QWidget* iconText(const QString& icon, const QString& text, const QString& name, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* glyph = new QLabel(row);
    glyph->setPixmap(ui::iconPixmap(icon, 14, color::of(color::kMutedInk)));
    auto* label = new ui::ElidedLabel(text, row);
    label->setObjectName(name);
    label->setFont(ui::styleFont(12, QFont::Normal));
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(color::css(color::kMutedInk)));
    layout->addWidget(glyph);
    // The stretch gives the text all the width the icon leaves over.
    layout->addWidget(label, 1);
    return row;
}

} // namespace

// Builds the widgets once; later updates touch only the cards and the empty state. rebuild() comes
// last because it uses the list layout, the stack and the empty text. The search field is
// connected earlier, but nothing changes its text before then.
SelectCustomerPage::SelectCustomerPage(const ScreenContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("selectCustomerPage"));
    ui::fillBackground(this, color::kPageBackground);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new ui::TopBar(QString(), true, this);
    m_search = new QLineEdit(bar);
    m_search->setObjectName(QStringLiteral("customerSearch"));
    m_search->setPlaceholderText(QStringLiteral("Tafuta mteja..."));
    m_search->setFrame(false);
    m_search->setFont(ui::styleFont(16, QFont::Normal));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    bar->setTitleWidget(m_search);
    auto* add = new ui::IconButton(QStringLiteral("person_add"), color::of(color::kNavy), 24, bar);
    add->setObjectName(QStringLiteral("addCustomerButton"));
    add->setToolTip(QStringLiteral("Ongeza Mteja Mpya"));
    bar->addAction(add);
    column->addWidget(bar);
    // addCustomer() is a coroutine and a slot cannot await it, so it is started detached.
    connect(add, &QAbstractButton::clicked, this, [this] {
        launchDetached(
            addCustomer(), [] {}, QStringLiteral("addCustomer"));
    });
    connect(m_search, &QLineEdit::textChanged, this, [this] { rebuild(); });

    m_stack = new QStackedWidget(this);
    m_scroll = new QScrollArea(m_stack);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent because setWidget() below makes the scroll area its owner.
    m_list = new QWidget;
    m_list->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(16, 12, 16, 16);
    m_listLayout->setSpacing(8);
    // This stretch stays the layout's last item for the life of the page. It pushes the cards to
    // the top, and rebuild() both clears down to it and inserts before it.
    m_listLayout->addStretch(1);
    m_scroll->setWidget(m_list);

    m_empty = new QWidget(m_stack);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setAlignment(Qt::AlignCenter);
    empty->setSpacing(12);
    auto* people = new QLabel(m_empty);
    people->setPixmap(ui::iconPixmap(QStringLiteral("people"), 64, color::of(color::kFaintInk)));
    people->setAlignment(Qt::AlignCenter);
    m_emptyText = new QLabel(m_empty);
    m_emptyText->setTextFormat(Qt::PlainText);
    m_emptyText->setObjectName(QStringLiteral("customersEmptyText"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setFont(ui::styleFont(15, QFont::DemiBold));
    m_emptyText->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(color::css(color::kMutedInk)));
    m_emptyAdd = ui::makeButton(QStringLiteral("Ongeza Mteja Mpya"), ui::ButtonVariant::Filled,
        QStringLiteral("person_add"), m_empty);
    m_emptyAdd->setObjectName(QStringLiteral("emptyAddCustomer"));
    connect(m_emptyAdd, &QPushButton::clicked, this, [this] {
        launchDetached(
            addCustomer(), [] {}, QStringLiteral("addCustomer"));
    });
    empty->addWidget(people);
    empty->addWidget(m_emptyText);
    empty->addWidget(m_emptyAdd, 0, Qt::AlignCenter);

    m_stack->addWidget(m_scroll);
    m_stack->addWidget(m_empty);
    column->addWidget(m_stack, 1);

    // With no business state there is nothing to follow, and the page stays on its empty state
    // because filtered() returns nothing.
    if (m_context.business) {
        connect(m_context.business, &BusinessState::changed, this, [this] { rebuild(); });
    }
    rebuild();
}

void SelectCustomerPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_focusedOnce) {
        m_focusedOnce = true;
        // The zero timer sets the focus once control is back in the event loop, after the show
        // event. The field is also the timer's context object, so the call is dropped if the field
        // is destroyed first.
        QTimer::singleShot(0, m_search, [search = m_search] { search->setFocus(); });
    }
}

QString SelectCustomerPage::badgeText(const QString& name)
{
    return ui::avatarLetter(name, QString());
}

// An empty search lets all customers through. Otherwise "MAMA" finds "Mama Lishe", since both
// sides are lowered, while the phone is compared with the raw text: "0712" finds "0712 345", but
// "0712345" does not. Spaces typed around the text count too.
QList<std::shared_ptr<Customer>> SelectCustomerPage::filtered() const
{
    QList<std::shared_ptr<Customer>> out;
    if (!m_context.business) {
        return out;
    }
    const QString search = m_search->text();
    const QString lower = search.toLower();
    for (const auto& c : m_context.business->customers()) {
        if (search.isEmpty() || c->name.toLower().contains(lower) || c->phone.contains(search)) {
            out.append(c);
        }
    }
    return out;
}

// Walks the layout rather than the child widgets, so old cards waiting for deletion are left out.
// The closing stretch has no widget and is skipped.
QList<QWidget*> SelectCustomerPage::cards() const
{
    QList<QWidget*> out;
    for (int i = 0; i < m_listLayout->count(); ++i) {
        if (QWidget* w = m_listLayout->itemAt(i)->widget()) {
            out.append(w);
        }
    }
    return out;
}

bool SelectCustomerPage::showsEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

// The tap handler captures the customer by value, so a tap returns the record as it was when the
// card was built.
QWidget* SelectCustomerPage::card(const Customer& customer)
{
    auto* card = new ui::TapFrame([this, customer] { choose(customer); }, m_list);
    card->setObjectName(QStringLiteral("customerCard"));
    card->setProperty("customerId", customer.id);
    // The object name in the selector keeps the border on the card itself. A QLabel is a QFrame
    // too, so a bare QFrame rule would also frame the labels inside.
    card->setStyleSheet(QStringLiteral("QFrame#customerCard { background: %1; border: 1px solid %2;"
                                       " border-radius: 14px; }")
                            .arg(color::css(color::kWhite), color::css(color::kDivider)));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 12, 12);
    row->setSpacing(12);

    auto* badge = new QLabel(badgeText(customer.name), card);
    badge->setTextFormat(Qt::PlainText);
    badge->setObjectName(QStringLiteral("customerBadge"));
    badge->setFixedSize(44, 44);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFont(ui::styleFont(17, QFont::Bold));
    // A radius of 22, half of the 44-pixel side, makes the badge a circle.
    badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 22px; }")
                             .arg(color::css(color::kNavyTint), color::css(color::kNavy)));
    row->addWidget(badge);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* name = new ui::ElidedLabel(customer.name, card);
    name->setObjectName(QStringLiteral("customerCardName"));
    name->setFont(ui::styleFont(15, QFont::DemiBold));
    name->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(color::css(color::kInk)));
    texts->addWidget(name);
    texts->addWidget(
        iconText(QStringLiteral("phone"), customer.phone, QStringLiteral("customerCardPhone"), card));
    // An unset address and an empty one both leave the line out; the phone line is added in either
    // case.
    if (customer.address && !customer.address->isEmpty()) {
        texts->addWidget(iconText(
            QStringLiteral("place"), *customer.address, QStringLiteral("customerCardAddress"), card));
    }
    row->addLayout(texts, 1);
    auto* chevron = new QLabel(card);
    chevron->setPixmap(ui::iconPixmap(QStringLiteral("chevron_right"), 22, color::of(color::kFaintInk)));
    row->addWidget(chevron);
    return card;
}

void SelectCustomerPage::rebuild()
{
    while (m_listLayout->count() > 1) {
        QLayoutItem* item = m_listLayout->takeAt(0);
        if (QWidget* w = item->widget()) {
            // takeAt() removes a card from the layout but leaves it a child of m_list, so it is
            // hidden at once. Deferred deletion keeps the card valid should its own event still be
            // running.
            w->hide();
            w->deleteLater();
        }
        // takeAt() passes the layout item to the caller; deleting it does not delete the widget.
        delete item;
    }
    const QList<std::shared_ptr<Customer>> shown = filtered();
    for (const auto& c : shown) {
        // Inserting just before the stretch keeps the ledger's order: with two cards in place the
        // count is 3, so the next card goes to index 2.
        m_listLayout->insertWidget(m_listLayout->count() - 1, card(*c));
    }
    m_emptyText->setText(m_search->text().isEmpty() ? QStringLiteral("Hakuna wateja bado")
                                                    : QStringLiteral("Hakuna mteja anayelingana"));
    m_stack->setCurrentWidget(shown.isEmpty() ? m_empty : static_cast<QWidget*>(m_scroll));
}

// The variant has to hold a Customer, the type chooseCustomer() asks for.
void SelectCustomerPage::choose(const Customer& customer)
{
    ui::closeRoute(this, QVariant::fromValue(customer));
}

QCoro::Task<> SelectCustomerPage::addCustomer()
{
    // The page may be destroyed while the sheet is open, so the guard is made before the wait and
    // tested before `this` is used again.
    ui::LifetimeGuard guard(this);
    auto sheet = AddCustomerSheet::show(this, m_context);
    const std::optional<Customer> added = co_await std::move(sheet);
    // A sheet closed without a saved customer leaves the page open.
    if (!guard || !added) {
        co_return;
    }
    choose(*added);
}

// `from` is used only to find the navigator, before the wait, so it need not outlive the opened
// page.
QCoro::Task<std::optional<Customer>> chooseCustomer(QWidget* from, ScreenContext context)
{
    ui::Navigator* navigator = ui::Navigator::of(from);
    if (!navigator) {
        co_return std::nullopt;
    }
    auto push = navigator->push(new SelectCustomerPage(context));
    const ui::RouteResult result = co_await std::move(push);
    // The type check matters because value<Customer>() on an unsuitable variant returns a
    // default-built Customer, which would pass for a real choice.
    if (!result || !result->canConvert<Customer>()) {
        co_return std::nullopt;
    }
    co_return result->value<Customer>();
}

} // namespace tendaro::sales
