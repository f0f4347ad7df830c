/*
 * Builds the customers page, a search field and two filter chips above a list, with a floating add
 * button, and keeps it in step with the business data. A change in the business runs rebuild(),
 * which derives debts and order anew and ends in refilter(). Typing and the chips change only
 * m_searchText or m_debtorsOnly and go straight to refilter(). That one method fills the model and
 * sets the count, the chips, the empty texts and the visible stack page, so they all describe the
 * same rows.
 */
#include "features/more/customers_page.h"

#include "core/state/business_state.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/double_click_taps.h"
#include "core/widgets/surfaces.h"
#include "features/more/customers_rows.h"
#include "features/more/customers_sheets.h"
#include "widgets/chips.h"
#include "widgets/top_bar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tendaro::more {

namespace color = ui::color;

namespace {

constexpr int kFabMargin = 16;
constexpr int kFabHeight = 52;
constexpr int kEmptyIcon = 72;

// The two chips differ only in their selected fill. The border has the colour of the unselected
// background, so an unselected chip shows no outline.
ui::ChoiceChip::Colors filterColors(QRgb selected)
{
    ui::ChoiceChip::Colors colors;
    colors.selectedBackground = color::of(selected);
    colors.selectedInk = color::of(color::kWhite);
    colors.background = color::of(color::kSubtleFill);
    colors.ink = color::of(color::kMutedInk);
    colors.border = color::of(color::kSubtleFill);
    return colors;
}

QLabel* label(const QString& text, qreal size, QFont::Weight weight, QRgb ink, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    // Plain text keeps QLabel from reading markup in the string, so such characters appear as
    // typed.
    l->setTextFormat(Qt::PlainText);
    l->setFont(ui::styleFont(size, weight));
    // Works on a copy of the label's palette, so the roles other than the text colour stay as they
    // were.
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color::of(ink));
    l->setPalette(palette);
    return l;
}

// Keeps room under the last row for the floating button.
class PaddedListView : public QListView
{
public:
    using QListView::QListView;
    using QListView::setViewportMargins;
};

} // namespace

CustomersPage::CustomersPage(const ScreenContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("customersPage"));
    ui::fillBackground(this, color::kPageBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new ui::TopBar(QStringLiteral("Wateja"), true, this);
    m_addAction
        = new ui::IconButton(QStringLiteral("person_add"), color::of(color::kNavy), ui::size::kIcon, bar);
    m_addAction->setObjectName(QStringLiteral("addCustomerButton"));
    m_addAction->setToolTip(QStringLiteral("Ongeza Mteja"));
    connect(
        m_addAction, &QAbstractButton::clicked, this, [this] { CustomerAddSheet::open(this, m_context); });
    bar->addAction(m_addAction);
    layout->addWidget(bar);

    // The white header: the search and the filter row.
    auto* header = new QWidget(this);
    ui::fillBackground(header, color::kWhite);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(16, 8, 16, 12);
    headerColumn->setSpacing(10);
    m_search = new QLineEdit(header);
    m_search->setObjectName(QStringLiteral("customerSearch"));
    m_search->setPlaceholderText(QStringLiteral("Tafuta mteja..."));
    m_search->setMinimumHeight(44);
    m_search->setFont(ui::styleFont(14, QFont::Normal));
    // Each arg() call fills the lowest numbers still open, wherever they stand in the text: the
    // first takes the three colours %1 to %3, the second the radius as %4, the last the ink as %5.
    // The calls must keep this order.
    m_search->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: %4px;"
                       " padding: 0 8px; color: %5; } QLineEdit:focus { border-color: %3; }")
            .arg(
                color::css(color::kPageBackground), color::css(color::kFieldBorder), color::css(color::kNavy))
            .arg(ui::radius::kField)
            .arg(color::css(color::kInk)));
    m_search->addAction(
        ui::icon(QStringLiteral("search"), color::of(color::kMutedInk), 20), QLineEdit::LeadingPosition);
    m_clear = m_search->addAction(
        ui::icon(QStringLiteral("close"), color::of(color::kMutedInk), 20), QLineEdit::TrailingPosition);
    m_clear->setObjectName(QStringLiteral("clearSearch"));
    m_clear->setVisible(false);
    // Clearing the field emits textChanged, so the handler below also hides this button and brings
    // the full list back.
    connect(m_clear, &QAction::triggered, this, [this] { m_search->clear(); });
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_searchText = text;
        m_clear->setVisible(!text.isEmpty());
        refilter();
    });
    headerColumn->addWidget(m_search);

    auto* filters = new QHBoxLayout;
    filters->setSpacing(8);
    m_all = new ui::ChoiceChip(QStringLiteral("Wote"), QString(), header);
    m_all->setObjectName(QStringLiteral("allChip"));
    m_all->setColors(filterColors(color::kNavy));
    m_debtors = new ui::ChoiceChip(QStringLiteral("Wanaodaiwa"), QString(), header);
    m_debtors->setObjectName(QStringLiteral("debtorsChip"));
    m_debtors->setColors(filterColors(color::kRed));
    // Both clicks end in refilter(), which sets the two chips from m_debtorsOnly, so a second tap
    // on the chosen chip leaves it chosen.
    connect(m_all, &QAbstractButton::clicked, this, [this] { setDebtorsOnly(false); });
    connect(m_debtors, &QAbstractButton::clicked, this, [this] { setDebtorsOnly(true); });
    filters->addWidget(m_all);
    filters->addWidget(m_debtors);
    filters->addStretch(1);
    m_count = label(QString(), 13, QFont::Normal, color::kMutedInk, header);
    m_count->setObjectName(QStringLiteral("customerCount"));
    filters->addWidget(m_count);
    headerColumn->addLayout(filters);
    layout->addWidget(header);

    // The list, or the empty state.
    m_stack = new QStackedWidget(this);
    m_model = new CustomerListModel(this);
    auto* list = new PaddedListView(m_stack);
    // The bottom margin is the button's height plus a gap above and below it: 52 + 2 × 16 = 84
    // pixels. The call needs the PaddedListView type, because QListView keeps setViewportMargins()
    // protected.
    list->setViewportMargins(0, 8, 0, kFabHeight + 2 * kFabMargin);
    m_list = list;
    m_list->setObjectName(QStringLiteral("customerList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setMouseTracking(true);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // Together with the transparent style this lets the page background show between and below the
    // rows.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setItemDelegate(new CustomerRowDelegate(m_list));
    m_list->setModel(m_model);
    ui::countDoubleClicksAsTaps(m_list->viewport());
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { openRow(index.row()); });
    m_stack->addWidget(m_list);

    // The second page of the stack. Its two labels start out empty, and refilter() writes their
    // texts to suit the filter.
    m_empty = new QWidget(m_stack);
    m_empty->setObjectName(QStringLiteral("customersEmpty"));
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setContentsMargins(32, 32, 32, 32);
    emptyColumn->setSpacing(10);
    // One part of stretch above and two below place the icon and texts a little higher than the
    // middle.
    emptyColumn->addStretch(1);
    auto* icon = new QLabel(m_empty);
    icon->setPixmap(ui::iconPixmap(u"people", kEmptyIcon, color::of(color::kFaintInk)));
    icon->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(icon);
    m_emptyTitle = label(QString(), 18, QFont::Bold, color::kMutedInk, m_empty);
    m_emptyTitle->setObjectName(QStringLiteral("emptyTitle"));
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(m_emptyTitle);
    m_emptyText = label(QString(), 14, QFont::Normal, color::kFaintInk, m_empty);
    m_emptyText->setObjectName(QStringLiteral("emptyText"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    emptyColumn->addWidget(m_emptyText);
    emptyColumn->addStretch(2);
    m_stack->addWidget(m_empty);
    layout->addWidget(m_stack, 1);

    // The button belongs to no layout, so that it can float over the list; placeFab() gives it its
    // size and place.
    m_fab = ui::makeButton(
        QStringLiteral("Ongeza Mteja"), ui::ButtonVariant::Filled, QStringLiteral("person_add"), this);
    m_fab->setObjectName(QStringLiteral("addCustomerFab"));
    m_fab->setMinimumHeight(kFabHeight);
    connect(m_fab, &QPushButton::clicked, this, [this] { CustomerAddSheet::open(this, m_context); });

    // Without a business the page still works, as an empty list. With the page as receiver, Qt
    // drops the connection when the page is destroyed.
    if (m_context.business) {
        connect(m_context.business, &BusinessState::changed, this, &CustomersPage::rebuild);
    }
    // Must come after all the widgets exist, since refilter() writes to the model, the chips, the
    // labels and the stack.
    rebuild();
}

void CustomersPage::rebuild()
{
    if (m_context.business) {
        m_directory.rebuild(m_context.business->customers(), m_context.business->countedSales());
    } else {
        // Empty lists clear the directory as well, so the page falls to its empty state.
        m_directory.rebuild({}, {});
    }
    refilter();
}

void CustomersPage::refilter()
{
    std::vector<CustomerRow> rows = m_directory.visible(m_searchText, m_debtorsOnly);
    // Read before the move, because the contents of rows are not to be relied on afterwards.
    const auto count = static_cast<qsizetype>(rows.size());
    m_model->reset(std::move(rows));
    // Counts the rows now shown and not all customers: with 40 customers and a search that matches
    // 3, it reads "3 wateja".
    m_count->setText(QStringLiteral("%1 wateja").arg(count));
    m_all->setChecked(!m_debtorsOnly);
    m_debtors->setChecked(m_debtorsOnly);
    // Chosen by the filter alone: a search that finds nobody reads as no customers.
    m_emptyTitle->setText(
        m_debtorsOnly ? QStringLiteral("Hakuna wanaodaiwa 🎉") : QStringLiteral("Hakuna wateja bado"));
    m_emptyText->setText(m_debtorsOnly ? QStringLiteral("Wateja wote wameshalipa")
                                       : QStringLiteral("Bonyeza + kuongeza mteja wa kwanza"));
    m_stack->setCurrentWidget(count == 0 ? m_empty : static_cast<QWidget*>(m_list));
}

// Only the filter changes, so the directory keeps its debts and order and nothing is summed or
// sorted again.
void CustomersPage::setDebtorsOnly(bool on)
{
    m_debtorsOnly = on;
    refilter();
}

void CustomersPage::openRow(int row)
{
    // An invalid index has row -1, so it is dropped here along with rows past the end, before
    // rowAt() is asked.
    if (row < 0 || row >= m_model->rowCount()) {
        return;
    }
    const CustomerRow& shown = m_model->rowAt(row);
    // The debt comes from the row, as worked out in the last rebuild(), so the sheet is given the
    // figure that belongs to the tapped row.
    CustomerDetailSheet::open(this, m_context, *shown.customer, shown.debt);
}

// The button has to be placed again on each resize, as its position is counted from the right and
// bottom edges.
void CustomersPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeFab();
}

void CustomersPage::placeFab()
{
    // The size hint is raised to at least 160 × 52, and a longer text makes the button wider. On a
    // page of 400 × 800 the smallest button lands at x = 400 - 160 - 16 = 224 and y = 800 - 52 -
    // 16 = 732.
    const QSize hint = m_fab->sizeHint().expandedTo(QSize(160, kFabHeight));
    m_fab->setGeometry(width() - hint.width() - kFabMargin, height() - hint.height() - kFabMargin,
        hint.width(), hint.height());
    // Keeps the button above its sibling widgets; below the stack it would be covered and get no
    // clicks.
    m_fab->raise();
}

} // namespace tendaro::more
