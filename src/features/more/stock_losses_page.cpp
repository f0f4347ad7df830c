/*
 * Shows the recorded stock losses with a total for the current month and one for all time, and
 * starts the two actions on them: taking goods out of stock and deleting a record. Change signals
 * from the business and auth states lead to rebuild(), which recomputes the totals and replaces
 * every row. Taking stock out runs from the floating button through the product picker, which
 * hands back only a product id, to the loss sheet. Both actions are coroutines that wait for the
 * user, so they check again afterwards what may have changed meanwhile.
 */
#include "features/more/stock_losses_page.h"

#include "core/documents/text_format.h"
#include "core/reports/report_period.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/buttons.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/double_click_taps.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/labels.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/surfaces.h"
#include "features/common/stock_loss_opener.h"
#include "features/common/storage_refusal.h"
#include "models/value_limits.h"
#include "widgets/top_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tendaro::more {

using namespace tendaro::ui;

namespace {

constexpr int kFabMargin = 16;
constexpr int kFabHeight = 52;
constexpr int kPickerRowHeight = 62;

// A figure of the totals card: the label small above "<amount> TZS".
QWidget* stat(const QString& label, qint64 amount, QRgb ink, const QString& name)
{
    // The cell starts without a parent and is adopted by the layout it is added to. Only the cell
    // is returned, so the value label gets an object name by which the page finds it again.
    auto* cell = new QWidget;
    auto* layout = new QVBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(textLabel(label, 12, QFont::Medium, ink));
    QLabel* value = textLabel(StockLossesPage::fmt(amount) + QStringLiteral(" TZS"), 22, QFont::Bold, ink);
    value->setObjectName(name);
    // A minimum width of 1 replaces the label's own minimum, which would follow its text, so a
    // long amount cannot force the card wider than the page.
    value->setMinimumWidth(1);
    layout->addWidget(value);
    return cell;
}

// The picker's row: the name in bold navy, "Stock: …" under it, a chevron.
class PickerDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {option.rect.width(), kPickerRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        const QRect r = option.rect;
        if (option.state & QStyle::State_MouseOver) {
            painter->fillRect(r, QColor::fromRgba(color::kTileHover));
        }
        QFont name = option.font;
        name.setPixelSize(15);
        name.setBold(true);
        painter->setFont(name);
        painter->setPen(QColor::fromRgba(color::kNavy));
        // Leaves 44 free on the right for the chevron, which is 32 wide and starts 40 from the
        // edge. A row of 62 less 10 above and below gives 42 for text, split into 21 for the name
        // and 21 for the stock line.
        const QRect text = r.adjusted(16, 10, -44, -10);
        painter->drawText(text.adjusted(0, 0, 0, -text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(name).elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        QFont line = option.font;
        line.setPixelSize(13);
        painter->setFont(line);
        painter->setPen(QColor::fromRgba(color::kMutedInk));
        painter->drawText(text.adjusted(0, text.height() / 2, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
            index.data(ProductPickerModel::StockLineRole).toString());
        paintIcon(*painter, QRectF(r.right() - 40, r.top(), 32, r.height()), QStringLiteral("chevron_right"),
            22, QColor::fromRgba(color::kFaintInk));
        painter->setPen(QColor::fromRgba(color::kDivider));
        painter->drawLine(r.left() + 16, r.bottom(), r.right(), r.bottom());
        painter->restore();
    }
};

} // namespace

// ---- the picker -----------------------------------------------------------------

ProductPickerModel::ProductPickerModel(QList<std::shared_ptr<Product>> products, QObject* parent)
    : QAbstractListModel(parent)
    , m_products(std::move(products))
{
    // m_lowerNames runs parallel to m_products and is filled once, so typing in the search does
    // not lower-case each name again. m_shown holds positions in m_products, at first all of them.
    // The products must not be null, since their names are read here.
    m_lowerNames.reserve(m_products.size());
    m_shown.reserve(m_products.size());
    for (int i = 0; i < m_products.size(); ++i) {
        m_lowerNames.append(m_products[i]->name.toLower());
        m_shown.append(i);
    }
}

void ProductPickerModel::setSearch(const QString& text)
{
    // Filters by position and keeps the order of the products. With Maji, Sabuni and Mafuta, "MA"
    // becomes "ma" and m_shown becomes 0 and 2, so row 1 of the view is Mafuta. An empty search
    // shows everything.
    const QString needle = text.toLower();
    // The whole mapping from rows to products changes, so it has to happen between the begin and
    // end of a model reset; otherwise the view would go on using rows that no longer exist.
    beginResetModel();
    m_shown.clear();
    for (int i = 0; i < m_products.size(); ++i) {
        if (needle.isEmpty() || m_lowerNames[i].contains(needle)) {
            m_shown.append(i);
        }
    }
    endResetModel();
}

std::shared_ptr<Product> ProductPickerModel::productAt(int row) const
{
    // Takes a row of the filtered view, not a position in m_products. An invalid index has row -1
    // and ends here as well, which is why data() and the click handler only need to test for null.
    if (row < 0 || row >= m_shown.size()) {
        return nullptr;
    }
    return m_products[m_shown[row]];
}

int ProductPickerModel::rowCount(const QModelIndex& parent) const
{
    // A list has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

QVariant ProductPickerModel::data(const QModelIndex& index, int role) const
{
    const std::shared_ptr<Product> p = productAt(index.row());
    if (!p) {
        return {};
    }
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        return p->name;
    }
    if (role == StockLineRole) {
        return QStringLiteral("Stock: %1 %2").arg(p->stock).arg(p->unit);
    }
    return {};
}

ProductPicker::ProductPicker(
    QList<std::shared_ptr<Product>> products, std::function<void(const Product&)> picked, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("productPicker"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 4, 16, 12);
    layout->setSpacing(10);
    layout->addWidget(textLabel(QStringLiteral("Chagua bidhaa"), 18, QFont::Bold, color::kNavy));
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("pickerSearch"));
    m_search->setPlaceholderText(QStringLiteral("Tafuta bidhaa..."));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumHeight(44);
    layout->addWidget(m_search);

    m_model = new ProductPickerModel(std::move(products), this);
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("pickerList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new PickerDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    countDoubleClicksAsTaps(m_list->viewport());
    layout->addWidget(m_list, 1);
    m_empty = textLabel(QStringLiteral("Hakuna bidhaa yenye stock"), 14, QFont::Normal, color::kMutedInk);
    m_empty->setObjectName(QStringLiteral("pickerEmpty"));
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The list and this label have the same stretch and take turns in the same space, because
    // refreshEmpty() shows just one of them.
    layout->addWidget(m_empty, 1);

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_model->setSearch(text);
        refreshEmpty();
    });
    connect(m_list, &QListView::clicked, this, [this, picked = std::move(picked)](const QModelIndex& index) {
        // The shared pointer keeps the product alive while the callback runs, even if the callback
        // closes the picker.
        if (const std::shared_ptr<Product> p = m_model->productAt(index.row())) {
            picked(*p);
        }
    });
    refreshEmpty();
    // The picker is not yet inside its sheet while the constructor runs, so focus is set on the
    // next turn of the event loop. With m_search as the context object, the call is dropped if the
    // field is gone by then.
    QTimer::singleShot(0, m_search, [search = m_search] { search->setFocus(); });
}

void ProductPicker::refreshEmpty()
{
    // Covers both a picker opened with no products and a search without a match.
    const bool none = m_model->rowCount() == 0;
    m_list->setVisible(!none);
    m_empty->setVisible(none);
}

// ---- the page ---------------------------------------------------------------------

StockLossesPage::StockLossesPage(const ScreenContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("stockLossesPage"));
    fillBackground(this, color::kPageBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new TopBar(QStringLiteral("Bidhaa Zilizoharibika"), true, this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    fillBackground(body, color::kPageBackground);
    auto* column = new QVBoxLayout(body);
    // The bottom margin of 52 + 2 * 16 = 84 lets the last row scroll clear of the floating button.
    column->setContentsMargins(16, 16, 16, kFabHeight + 2 * kFabMargin);
    column->setSpacing(12);

    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("lossTotals"));
    card->setStyleSheet(
        QStringLiteral("#lossTotals { background: %1; border-radius: 16px; }").arg(color::css(color::kNavy)));
    auto* cardLayout = new QHBoxLayout(card);
    cardLayout->setContentsMargins(20, 18, 20, 18);
    cardLayout->setSpacing(16);
    QWidget* month
        = stat(QStringLiteral("Hasara mwezi huu"), 0, color::kAmber, QStringLiteral("lossMonthTotal"));
    QWidget* all = stat(QStringLiteral("Jumla yote"), 0, color::kWhite, QStringLiteral("lossAllTotal"));
    // The names must match those passed to stat(), or the pointers are null and rebuild() fails on
    // them.
    m_monthTotal = month->findChild<QLabel*>(QStringLiteral("lossMonthTotal"));
    m_allTotal = all->findChild<QLabel*>(QStringLiteral("lossAllTotal"));
    cardLayout->addWidget(month, 1);
    auto* divider = new QFrame;
    divider->setFixedWidth(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 60);"));
    cardLayout->addWidget(divider);
    cardLayout->addWidget(all, 1);
    column->addWidget(card);

    QLabel* note = textLabel(
        QStringLiteral("Hasara inahesabiwa kwa bei ya kununua na inapunguza faida kwenye ripoti."), 12,
        QFont::Normal, color::kMutedInk);
    note->setWordWrap(true);
    column->addWidget(note);

    // The rows get a layout of their own, so rebuild() can empty it without touching the totals
    // and the note.
    auto* rows = new QWidget;
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(10);
    column->addWidget(rows);
    column->addStretch(1);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    // A direct child of the page and in no layout, so it stays put while the body scrolls;
    // resizeEvent() places it.
    m_add = makeButton(
        QStringLiteral("Ondoa stock"), ButtonVariant::Danger, QStringLiteral("remove_circle_outline"), this);
    m_add->setObjectName(QStringLiteral("removeStockFab"));
    m_add->setMinimumHeight(kFabHeight);
    connect(m_add, &QPushButton::clicked, this, [this] {
        launchDetached(
            pickProduct(), [] {}, QStringLiteral("StockLossesPage pick"));
    });

    // Either state may be null. The page then works with an empty list of losses, or without any
    // rights.
    if (m_context.business != nullptr) {
        connect(m_context.business, &BusinessState::changed, this, &StockLossesPage::rebuild);
    }
    if (m_context.auth != nullptr) {
        connect(m_context.auth, &AuthState::changed, this, &StockLossesPage::rebuild);
    }
    // Has to come last, since it writes to the total labels, the row layout and the button created
    // above.
    rebuild();
}

QString StockLossesPage::fmt(qint64 amount)
{
    return docs::groupThousands(amount);
}

QList<std::shared_ptr<Product>> StockLossesPage::offeredProducts(
    const QList<std::shared_ptr<Product>>& products)
{
    QList<std::shared_ptr<Product>> offered;
    for (const auto& p : products) {
        if (p && !p->isService() && p->trackStock && p->stock > 0) {
            offered.append(p);
        }
    }
    // Pairs each product with its lower-cased name, so that sorting does not convert names at
    // every comparison. Without the conversion "Zana" would come before "maji", as capitals sort
    // first. The stable sort keeps products whose names differ only in case in their incoming
    // order.
    QList<QPair<QString, std::shared_ptr<Product>>> keyed;
    keyed.reserve(offered.size());
    for (const auto& p : offered) {
        keyed.append({p->name.toLower(), p});
    }
    std::stable_sort(
        keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    offered.clear();
    for (const auto& k : keyed) {
        offered.append(k.second);
    }
    return offered;
}

QString StockLossesPage::deleteText(const StockLoss& loss)
{
    // A loss that came from a refund is deleted without touching the stock; for others the prompt
    // promises the quantity back. This is only the wording, so it has to agree with what
    // deleteStockLoss() does.
    if (loss.refundOrderNumber) {
        return QStringLiteral("Rekodi itafutwa (stock haitabadilika \u2014 ilitokana na marejesho).");
    }
    return QStringLiteral("%1 \u00d7 %2 itarudishwa kwenye stock.").arg(loss.productName).arg(loss.quantity);
}

bool StockLossesPage::mayAddStock() const
{
    return m_context.auth != nullptr && m_context.auth->hasPermission(&SellerPermissions::canAddStock);
}

void StockLossesPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // At least 140 by 52, larger if the button asks for more. On a page of 400 by 800 a button of
    // that least size lands at x = 400 - 140 - 16 = 244 and y = 800 - 52 - 16 = 732.
    const QSize hint = m_add->sizeHint().expandedTo(QSize(140, kFabHeight));
    m_add->setGeometry(width() - hint.width() - kFabMargin, height() - hint.height() - kFabMargin,
        hint.width(), hint.height());
    m_add->raise();
}

void StockLossesPage::rebuild()
{
    // takeAt() hands over the layout item, which must be deleted here, but not its widget. The
    // widget is hidden at once so that it does not linger among the new rows, and deleteLater()
    // keeps it alive in case one of its own signals is still being handled.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const QList<StockLoss> losses
        = m_context.business ? m_context.business->stockLosses() : QList<StockLoss>{};
    const DateTime::Fields now = DateTime::now().toLocal().fields();
    qint64 monthTotal = 0;
    qint64 allTotal = 0;
    for (const StockLoss& loss : losses) {
        allTotal = figureAdd(allTotal, loss.costValue);
        // Months are compared in local time, with the year, so last year's March does not count in
        // this one. A loss at 22:30 UTC on 31 March belongs to April where the clock is three
        // hours ahead.
        const DateTime::Fields f = loss.date.toLocal().fields();
        if (f.year == now.year && f.month == now.month) {
            monthTotal = figureAdd(monthTotal, loss.costValue);
        }
    }
    m_monthTotal->setText(fmt(monthTotal) + QStringLiteral(" TZS"));
    m_allTotal->setText(fmt(allTotal) + QStringLiteral(" TZS"));
    m_add->setVisible(mayAddStock());
    // Deleting needs isAdmin(), while the button above goes by canAddStock, so a user may see one
    // without the other.
    const bool owner = m_context.auth != nullptr && m_context.auth->isAdmin();

    if (losses.isEmpty()) {
        auto* empty = new QFrame;
        empty->setObjectName(QStringLiteral("lossesEmpty"));
        empty->setStyleSheet(QStringLiteral("#lossesEmpty { background: %1; border-radius: 14px; }")
                                 .arg(color::css(color::kWhite)));
        auto* layout = new QVBoxLayout(empty);
        layout->setContentsMargins(20, 28, 20, 28);
        layout->setSpacing(8);
        layout->addWidget(new IconView(QStringLiteral("inventory_2"), 40, QColor::fromRgba(color::kFaintInk)),
            0, Qt::AlignHCenter);
        QLabel* text = textLabel(
            QStringLiteral("Hakuna bidhaa zilizoondolewa bado"), 14, QFont::Normal, color::kMutedInk);
        text->setAlignment(Qt::AlignCenter);
        layout->addWidget(text);
        m_rows->addWidget(empty);
        return;
    }
    for (const StockLoss& loss : losses) {
        auto* row = new QFrame;
        row->setObjectName(QStringLiteral("lossRow"));
        row->setStyleSheet(QStringLiteral("#lossRow { background: %1; border-radius: 14px; }")
                               .arg(color::css(color::kWhite)));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(14, 12, 14, 12);
        layout->setSpacing(12);
        auto* icon = new QFrame;
        icon->setObjectName(QStringLiteral("lossIcon"));
        icon->setFixedSize(42, 42);
        icon->setStyleSheet(QStringLiteral("#lossIcon { background: %1; border-radius: 10px; }")
                                .arg(color::css(color::kErrorTint)));
        auto* iconLayout = new QVBoxLayout(icon);
        iconLayout->setContentsMargins(0, 0, 0, 0);
        iconLayout->addWidget(new IconView(QStringLiteral("broken_image"), 22, QColor::fromRgba(color::kRed)),
            0, Qt::AlignCenter);
        layout->addWidget(icon, 0, Qt::AlignTop);

        auto* text = new QVBoxLayout;
        text->setSpacing(3);
        QLabel* title = textLabel(
            QStringLiteral("%1 \u00d7 %2 %3").arg(loss.productName).arg(loss.quantity).arg(loss.unit), 15,
            QFont::Bold, color::kNavy);
        title->setObjectName(QStringLiteral("lossTitle"));
        title->setWordWrap(true);
        text->addWidget(title);
        QLabel* line
            = textLabel(QStringLiteral("%1 \u00b7 %2 \u00b7 %3")
                            .arg(loss.reason, ReportPeriod::fmtDate(loss.date.toLocal()), loss.recordedBy),
                12, QFont::Normal, color::kMutedInk);
        line->setObjectName(QStringLiteral("lossLine"));
        line->setWordWrap(true);
        text->addWidget(line);
        if (loss.note && !loss.note->isEmpty()) {
            QLabel* noteLabel = textLabel(*loss.note, 12, QFont::Normal, color::kMutedInk);
            noteLabel->setObjectName(QStringLiteral("lossNote"));
            QFont italic = noteLabel->font();
            italic.setItalic(true);
            noteLabel->setFont(italic);
            noteLabel->setWordWrap(true);
            // Caps the note at about two lines: a line spacing of 15 gives 2 * 15 + 2 = 32. This
            // has to follow setFont(), so that the italic font is the one measured.
            noteLabel->setMaximumHeight(noteLabel->fontMetrics().lineSpacing() * 2 + 2);
            text->addWidget(noteLabel);
        }
        layout->addLayout(text, 1);

        auto* right = new QVBoxLayout;
        right->setSpacing(4);
        // The minus is for display only; costValue goes into the totals as it stands.
        QLabel* amount = textLabel(QLatin1Char('-') + fmt(loss.costValue), 15, QFont::Bold, color::kRed);
        amount->setObjectName(QStringLiteral("lossAmount"));
        amount->setAlignment(Qt::AlignRight);
        right->addWidget(amount);
        if (owner) {
            QPushButton* remove = makeButton(QStringLiteral("Futa"), ButtonVariant::Text);
            remove->setObjectName(QStringLiteral("deleteLoss"));
            remove->setStyleSheet(
                QStringLiteral("QPushButton { color: %1; border: none; background: transparent;"
                               " padding: 0; font-size: 12px; }")
                    .arg(color::css(color::kMutedInk)));
            // The loss is captured by value because the list it comes from ends with rebuild().
            // confirmDelete() takes its own copy in turn, as another rebuild() may remove this
            // button and its lambda while the dialog is open.
            connect(remove, &QPushButton::clicked, this, [this, loss] {
                launchDetached(
                    confirmDelete(loss), [] {}, QStringLiteral("StockLossesPage delete"));
            });
            right->addWidget(remove, 0, Qt::AlignRight);
        }
        right->addStretch(1);
        layout->addLayout(right);
        m_rows->addWidget(row);
    }
}

QCoro::Task<> StockLossesPage::confirmDelete(StockLoss loss)
{
    // Turns null if the business state is destroyed while the dialog is open, and is null from the
    // start if the page has none; in both cases confirming does nothing.
    QPointer<BusinessState> business(m_context.business);
    const bool confirmed = co_await showConfirmDialog(this, QStringLiteral("Futa rekodi hii?"),
        deleteText(loss), QStringLiteral("Futa"), QStringLiteral("Hapana"));
    if (confirmed && business) {
        business->deleteStockLoss(loss.id);
        refusedByStorage(this, *business);
    }
}

QCoro::Task<> StockLossesPage::pickProduct()
{
    if (m_context.business == nullptr) {
        co_return;
    }
    // A pick closes the sheet with the product's id; the loss sheet opens from
    // the page once the picker is gone.
    auto sheet = std::make_shared<QPointer<QWidget>>();
    // The callback has to know the sheet's content before the picker exists, so it shares a
    // pointer that is filled in just after construction. Being a QPointer, it turns null once the
    // picker is destroyed, and a late pick is then ignored.
    auto* picker
        = new ProductPicker(offeredProducts(m_context.business->products()), [sheet](const Product& p) {
              if (*sheet) {
                  closeRoute(*sheet, p.id);
              }
          });
    *sheet = picker;
    // Watches the page during the wait. It has to be tested before any member is used again, and
    // mayAddStock() below reads m_context.
    LifetimeGuard guard(this);
    SheetOptions options;
    options.scrollControlled = true;
    options.draggable = SheetExtent{0.75, 0.5, 0.75};
    const RouteResult result = co_await showBottomSheet(this, picker, options);
    // There is no result when the sheet is closed without a pick.
    if (!guard || !result) {
        co_return;
    }
    // Rights may have changed while the picker was open.
    if (!mayAddStock()) {
        co_return;
    }
    // Looks the product up afresh, since the list may have changed while the picker was open. If
    // the id is no longer there, the loop runs out and no loss sheet opens.
    const QString id = result->toString();
    for (const auto& p : m_context.business->products()) {
        if (p->id == id) {
            co_await openStockLossSheet(this, m_context, *p);
            co_return;
        }
    }
}

} // namespace tendaro::more
