/*
 * Builds the form for adding a branch and carries its answers to the server. Tile clicks, ticks
 * and typing change a few member fields, and refresh() then copies those fields onto the widgets,
 * so the tiles hold no choices of their own. The product list reads its ticks straight from the
 * page's m_selected set, so a change to that set must be followed by selectionChanged(). create()
 * is a coroutine that checks the form, asks about a different business type, calls m_creator and
 * then either moves to the new shop or reports the error. It can be left waiting while the page
 * goes away, so it checks that the page still exists after each wait before touching members.
 */
#include "features/shops/create_branch_page.h"

#include "core/insights/business_types.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/double_click_taps.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/labels.h"
#include "core/widgets/navigator.h"
#include "core/widgets/progress_ring.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/surfaces.h"
#include "core/widgets/text_fit.h"
#include "features/shops/shop_switcher.h"
#include "models/name_text.h"
#include "widgets/top_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tendaro::shops {

namespace color = ui::color;

namespace {

constexpr int kTileHeight = 64;
constexpr int kCreateHeight = 52;
constexpr int kListHeight = 360;
constexpr int kFieldHeight = 46;
// Counted after cleanName() has run, so surrounding or surplus characters it removes do not help a
// name reach the minimum.
constexpr int kMinName = 2;

// fromRgba keeps the alpha channel; building a QColor directly from a QRgb would make it opaque.
QColor rgba(QRgb value)
{
    return QColor::fromRgba(value);
}

// A coroutine of its own, so that the default creator can stay a plain lambda that returns a task.
// The "error" code ends up as the general failure message in errorText().
QCoro::Task<BranchResult> noShopService()
{
    co_return BranchResult{QStringLiteral("error"), std::nullopt};
}

QLabel* sectionLabel(const QString& text, QWidget* parent)
{
    return ui::textLabel(text, 14, QFont::Bold, color::kNavy, parent);
}

} // namespace

// ---- ChoiceTile -------------------------------------------------------------------------

ChoiceTile::ChoiceTile(const QString& icon, const QString& title, QWidget* parent)
    : QAbstractButton(parent)
    , m_icon(icon)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kTileHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ChoiceTile::setSubtitle(const QString& subtitle)
{
    m_subtitle = subtitle;
    update();
}

void ChoiceTile::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

// The width is just a preference, because the Expanding policy lets the tile fill the column. The
// height matches the fixed one.
QSize ChoiceTile::sizeHint() const
{
    return QSize(280, kTileHeight);
}

void ChoiceTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half of the thickest outline (1.5), so the stroke lies wholly inside the widget and
    // is not cut off at the edges.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath card;
    card.addRoundedRect(box, 14, 14);
    p.fillPath(card, rgba(m_selected ? color::kNavyTint : color::kWhite));
    p.setPen(QPen(rgba(m_selected ? color::kNavy : color::kDivider), m_selected ? 1.5 : 1.0));
    p.drawPath(card);
    ui::paintIcon(p, QRectF(14, 0, 26, height()), m_icon, 24, rgba(color::kNavy));
    // A 20 px circle, 14 px in from the right edge and centred vertically. On a tile 280 wide it
    // starts at x = 246, which leaves 246 - 10 - 52 = 184 px for the text.
    const QRectF radio(width() - 14 - 20, (height() - 20) / 2.0, 20, 20);
    p.setPen(QPen(rgba(m_selected ? color::kNavy : color::kFaintInk), 2));
    p.setBrush(Qt::NoBrush);
    // The pen is 2 px wide and centred on the path, so pulling the ellipse in by 1 keeps the ring
    // within its 20 px box.
    p.drawEllipse(radio.adjusted(1, 1, -1, -1));
    if (m_selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(rgba(color::kNavy));
        p.drawEllipse(radio.adjusted(5, 5, -5, -5));
    }
    const qreal left = 52;
    // The lower bound keeps the text width positive on a very narrow tile, where the subtraction
    // could go below zero.
    const qreal textWidth = std::max<qreal>(10, radio.left() - 10 - left);
    const QFont title = ui::styleFont(14.5, QFont::Bold);
    const QFont sub = ui::styleFont(12.5, QFont::Normal);
    const QFontMetrics tm(title);
    const QFontMetrics sm(sub);
    // Centres title and subtitle as one block with a 2 px gap between them. The room for the
    // subtitle is kept even when it is empty, so the title does not jump when one is set.
    const qreal top = (height() - tm.height() - sm.height() - 2) / 2.0;
    p.setFont(title);
    p.setPen(rgba(color::kNavy));
    p.drawText(QRectF(left, top, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
        tm.elidedText(text(), Qt::ElideRight, qRound(textWidth)));
    p.setFont(sub);
    p.setPen(rgba(color::kMutedInk));
    p.drawText(QRectF(left, top + tm.height() + 2, textWidth, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
        sm.elidedText(m_subtitle, Qt::ElideRight, qRound(textWidth)));
}

// ---- BranchProductModel -------------------------------------------------------------------

void BranchProductModel::setRows(std::vector<Row> rows)
{
    // Stable, so products whose lower-case names are equal keep the order in which they were
    // passed in.
    std::stable_sort(
        rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.lowerName < b.lowerName; });
    m_rows = std::move(rows);
    // Rebuilds m_shown, whose indices refer to the old rows until this runs, and tells the view
    // about the new data. It also drops the search filter, so a caller with a search in progress
    // must set it again.
    setQuery(QString());
}

void BranchProductModel::setQuery(const QString& query)
{
    beginResetModel();
    m_shown.clear();
    m_shown.reserve(m_rows.size());
    for (int i = 0; i < static_cast<int>(m_rows.size()); ++i) {
        // Both sides must already be lower case: the query "Su" would not find "sukari". The match
        // may be anywhere in the name.
        if (query.isEmpty() || m_rows[static_cast<std::size_t>(i)].lowerName.contains(query)) {
            m_shown.push_back(i);
        }
    }
    endResetModel();
}

// Borrows the set rather than copying it, so it must stay alive while the model is read. Nothing
// is signalled here; call selectionChanged() if rows are already on view.
void BranchProductModel::setSelection(const QSet<QString>* selected)
{
    m_selected = selected;
}

void BranchProductModel::selectionChanged()
{
    // With no rows shown there is no valid first or last index to report. Otherwise the whole
    // shown range is announced, for the tick role alone, which avoids a model reset.
    if (!m_shown.empty()) {
        emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
    }
}

int BranchProductModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children, so a valid parent has a count of zero.
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

QVariant BranchProductModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    // Two steps: the view's row picks an entry of m_shown, and that entry picks the row in m_rows.
    // With m_shown = {2, 5}, view row 1 is m_rows[5].
    const Row& row = m_rows[static_cast<std::size_t>(m_shown[static_cast<std::size_t>(index.row())])];
    switch (role) {
    case Qt::DisplayRole:
        // The line break puts price and unit on a second line of the same item.
        return row.name + u'\n' + row.detail;
    case Qt::CheckStateRole:
        // Looked up on every request, so the tick follows the page's set without a copy in the
        // model. Without a set everything is unticked.
        return m_selected != nullptr && m_selected->contains(row.id) ? Qt::Checked : Qt::Unchecked;
    case IdRole:
        return row.id;
    default:
        return {};
    }
}

// ---- CreateBranchPage ---------------------------------------------------------------------

CreateBranchPage::CreateBranchPage(const ScreenContext& screen, QWidget* parent)
    : CreateBranchPage(screen, {}, parent)
{ }

CreateBranchPage::CreateBranchPage(const ScreenContext& screen, BranchCreator creator, QWidget* parent)
    : QWidget(parent)
    , m_screen(screen)
    , m_creator(std::move(creator))
{
    // An empty creator, as passed by the shorter constructor, means the real service. The lambda
    // captures the service pointer and not the page, so the call does not depend on the page's
    // members.
    if (!m_creator) {
        ShopService* shops = m_screen.shops;
        m_creator = [shops](QString name, std::optional<QString> from, QStringList ids,
                        std::optional<QString> type) -> QCoro::Task<BranchResult> {
            if (shops == nullptr) {
                return noShopService();
            }
            return shops->createBranch(std::move(name), std::move(from), std::move(ids), std::move(type));
        };
    }
    setObjectName(QStringLiteral("createBranchPage"));
    ui::fillBackground(this, color::kWhite);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new ui::TopBar(QStringLiteral("Ongeza tawi"), true, this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget;
    ui::fillBackground(holder, color::kWhite);
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(20, 12, 20, 20);
    auto* body = new QWidget(holder);
    body->setMaximumWidth(640);
    centre->addStretch(1);
    // The weight of 100 against 1 on either side gives the form nearly all the width until it
    // reaches its 640 px maximum; after that the side stretches take the rest and keep it centred.
    centre->addWidget(body, 100);
    centre->addStretch(1);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    column->addWidget(sectionLabel(QStringLiteral("Jina la tawi"), body));
    m_name = new QLineEdit(body);
    m_name->setObjectName(QStringLiteral("branchName"));
    m_name->setPlaceholderText(QStringLiteral("mf. Duka la Mwanga"));
    ui::limitToName(m_name);
    m_name->setMinimumHeight(kFieldHeight);
    // Capitalises the first letter of each word as the user types: "duka la mwanga" becomes "Duka
    // La Mwanga". textEdited is not emitted by setText(), so the correction below does not call
    // this handler again.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        QString out = text;
        for (int i = 0; i < out.size(); ++i) {
            if ((i == 0 || out.at(i - 1).isSpace()) && out.at(i).isLower()) {
                out[i] = out.at(i).toUpper();
            }
        }
        if (out != text) {
            // setText() moves the cursor to the end, which would disturb typing in the middle of
            // the name. The old position still fits, since letters are replaced one for one.
            const int cursor = m_name->cursorPosition();
            m_name->setText(out);
            m_name->setCursorPosition(cursor);
        }
    });
    column->addWidget(m_name);
    column->addSpacing(10);

    column->addWidget(sectionLabel(QStringLiteral("Rura hili linauza nini?"), body));
    m_sameTile = new ChoiceTile(QStringLiteral("storefront"), QStringLiteral("Biashara ileile"), body);
    m_sameTile->setObjectName(QStringLiteral("sameTypeTile"));
    m_otherTile
        = new ChoiceTile(QStringLiteral("swap_horiz"), QStringLiteral("Biashara ya aina nyingine"), body);
    m_otherTile->setObjectName(QStringLiteral("otherTypeTile"));
    column->addWidget(m_sameTile);
    column->addWidget(m_otherTile);
    m_typeBox = new QComboBox(body);
    m_typeBox->setObjectName(QStringLiteral("typeBox"));
    m_typeBox->setPlaceholderText(QStringLiteral("Chagua aina ya biashara"));
    m_typeBox->setMinimumHeight(kFieldHeight);
    const QString own = mainType();
    for (const TdrTypeOption& option : kTdrTypeOptions()) {
        // The main shop's own type belongs to the "same" tile, so it is left out of the list of
        // other types, whatever its letter case.
        if (option.name.compare(own, Qt::CaseInsensitive) == 0) {
            continue;
        }
        // The label carries the emoji, while the item data holds the bare name. The bare name is
        // what goes into m_otherType and on to the server.
        m_typeBox->addItem(option.emoji + QStringLiteral("  ") + option.name, option.name);
    }
    // Starts with nothing chosen, so the placeholder shows and matches the empty m_otherType that
    // create() refuses.
    m_typeBox->setCurrentIndex(-1);
    column->addWidget(m_typeBox);
    column->addSpacing(10);

    column->addWidget(sectionLabel(QStringLiteral("Bidhaa"), body));
    m_freshTile = new ChoiceTile(QStringLiteral("inventory_2"), QStringLiteral("Anza upya"), body);
    m_freshTile->setObjectName(QStringLiteral("freshTile"));
    m_freshTile->setSubtitle(QStringLiteral("Rura linaanza bila bidhaa"));
    const QString shopName = m_screen.business != nullptr ? m_screen.business->businessName() : QString();
    m_copyTile = new ChoiceTile(QStringLiteral("content_copy"),
        QStringLiteral("Nakili bidhaa kutoka \"") + shopName + QStringLiteral("\""), body);
    m_copyTile->setObjectName(QStringLiteral("copyTile"));
    m_copyTile->setSubtitle(QStringLiteral("Chagua bidhaa — majina na bei. Stock inaanza 0."));
    column->addWidget(m_freshTile);
    column->addWidget(m_copyTile);

    m_copyArea = new QWidget(body);
    auto* copyColumn = new QVBoxLayout(m_copyArea);
    copyColumn->setContentsMargins(0, 4, 0, 0);
    copyColumn->setSpacing(6);
    m_search = new QLineEdit(m_copyArea);
    m_search->setObjectName(QStringLiteral("productSearch"));
    m_search->setPlaceholderText(QStringLiteral("Tafuta bidhaa"));
    m_search->setMinimumHeight(kFieldHeight);
    m_search->addAction(ui::icon(u"search", rgba(color::kMutedInk), 20), QLineEdit::LeadingPosition);
    copyColumn->addWidget(m_search);
    m_selectAll = new QCheckBox(m_copyArea);
    m_selectAll->setObjectName(QStringLiteral("selectAll"));
    m_selectAll->setFont(ui::styleFont(14, QFont::DemiBold));
    copyColumn->addWidget(m_selectAll);
    auto* line = new QFrame(m_copyArea);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:%1;").arg(rgba(color::kDivider).name()));
    copyColumn->addWidget(line);
    m_empty
        = ui::textLabel(QStringLiteral("Hakuna bidhaa"), 13.5, QFont::Normal, color::kMutedInk, m_copyArea);
    m_empty->setObjectName(QStringLiteral("noProducts"));
    copyColumn->addWidget(m_empty, 0, Qt::AlignHCenter);
    m_model = new BranchProductModel;
    m_model->setParent(this);
    // The model reads m_selected in place, so toggleProduct() and setSelectAll() need not hand it
    // over again.
    m_model->setSelection(&m_selected);
    m_list = new QListView(m_copyArea);
    m_list->setObjectName(QStringLiteral("branchProducts"));
    m_list->setModel(m_model);
    // Lets the view measure one row and use that size for the others, which keeps long product
    // lists quick to lay out.
    m_list->setUniformItemSizes(true);
    m_list->setFixedHeight(kListHeight);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view's own selection is switched off because the ticks live in m_selected and are turned
    // over by the clicked handler below.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Each quick tap on a row turns it over again.
    ui::countDoubleClicksAsTaps(m_list->viewport());
    m_list->setFont(ui::styleFont(13.5, QFont::Normal));
    m_list->setSpacing(2);
    copyColumn->addWidget(m_list);
    column->addWidget(m_copyArea);
    column->addStretch(1);
    // The holder was made without a parent; the scroll area takes ownership of it here, after its
    // layout has been filled.
    scroll->setWidget(holder);
    outer->addWidget(scroll, 1);

    // The create button, always in view below the form.
    auto* foot = new QWidget(this);
    ui::fillBackground(foot, color::kWhite);
    auto* footLayout = new QHBoxLayout(foot);
    footLayout->setContentsMargins(20, 10, 20, 16);
    m_create = ui::makeButton(QStringLiteral("Unda tawi"), ui::ButtonVariant::Filled, {}, foot);
    m_create->setObjectName(QStringLiteral("createBranch"));
    m_create->setFixedHeight(kCreateHeight);
    // The ring sits in a layout inside the button itself. refresh() clears the button's text while
    // saving, so the two do not overlap.
    auto* ringLayout = new QHBoxLayout(m_create);
    ringLayout->setContentsMargins(0, 0, 0, 0);
    m_ring = new ui::ProgressRing(20, 2, rgba(color::kWhite), m_create);
    ringLayout->addWidget(m_ring, 0, Qt::AlignCenter);
    m_ring->hide();
    footLayout->addWidget(m_create);
    outer->addWidget(foot);

    connect(m_sameTile, &QAbstractButton::clicked, this, [this] { setSameType(true); });
    connect(m_otherTile, &QAbstractButton::clicked, this, [this] { setSameType(false); });
    connect(m_freshTile, &QAbstractButton::clicked, this, [this] { setCopyProducts(false); });
    connect(m_copyTile, &QAbstractButton::clicked, this, [this] { setCopyProducts(true); });
    // activated is emitted for the user's choice and not when code changes the index, so
    // m_otherType holds nothing but a real pick.
    connect(m_typeBox, &QComboBox::activated, this, [this](int index) {
        m_otherType = m_typeBox->itemData(index).toString();
        refresh();
    });
    // textChanged also covers text set by code. The query is trimmed and lower-cased here because
    // the model compares it as it stands.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_query = text.trimmed().toLower();
        m_model->setQuery(m_query);
        m_empty->setVisible(m_model->rowCount() == 0);
    });
    // Uses clicked and not toggled, because refresh() calls setChecked(). With 5 of 5 products
    // ticked, unticking one makes refresh() clear this box; a toggled handler would then call
    // setSelectAll(false) and lose the other four.
    connect(m_selectAll, &QCheckBox::clicked, this, [this](bool on) { setSelectAll(on); });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        toggleProduct(index.data(BranchProductModel::IdRole).toString());
    });
    connect(m_create, &QPushButton::clicked, this, [this] {
        launchDetached(
            create(), [] {}, QStringLiteral("createBranch"));
    });
    if (m_screen.business != nullptr) {
        // The products must be loaded first, since refresh() shows their count and whether the
        // list is empty.
        connect(m_screen.business, &BusinessState::changed, this, [this] {
            loadProducts();
            refresh();
        });
    }
    loadProducts();
    refresh();
}

QString CreateBranchPage::mainType() const
{
    // A type made up of spaces counts as none.
    const QString type = m_screen.business != nullptr ? m_screen.business->tdrType().trimmed() : QString();
    return type.isEmpty() ? QStringLiteral("biashara ya duka kuu") : type;
}

QString CreateBranchPage::errorText(const QString& code)
{
    if (code == QLatin1String("limit")) {
        return QStringLiteral("Umefikia idadi ya juu ya matawi");
    }
    if (code == QLatin1String("name")) {
        return QStringLiteral("Jina la tawi si sahihi");
    }
    if (code == QLatin1String("not_owner")) {
        return QStringLiteral("Mmiliki pekee ndiye anaweza kuongeza tawi");
    }
    if (code == QLatin1String("network")) {
        return QStringLiteral("Hakuna internet — kuunda tawi kunahitaji mtandao");
    }
    // Catches unknown codes as well as the plain "error" used when there is no service or when a
    // reply names neither an error nor a shop.
    return QStringLiteral("Imeshindikana — jaribu tena");
}

// Rebuilds the list from the business. Each product gets a row, but m_allIds takes each id once:
// products with ids a, b, a give three rows and a count of 2 beside the select-all box. Ticks are
// left as they are.
void CreateBranchPage::loadProducts()
{
    std::vector<BranchProductModel::Row> rows;
    QStringList ids;
    QSet<QString> seen;
    if (m_screen.business != nullptr) {
        const auto& products = m_screen.business->products();
        rows.reserve(static_cast<std::size_t>(products.size()));
        for (const auto& product : products) {
            // The lower-case name is worked out once here, because both the sort and each search
            // keystroke compare it.
            rows.push_back({product->id, product->name, product->name.toLower(),
                QStringLiteral("TZS ") + QString::number(product->sellingPrice) + QStringLiteral(" · ")
                    + product->unit});
            if (!seen.contains(product->id)) {
                seen.insert(product->id);
                ids.append(product->id);
            }
        }
    }
    m_allIds = ids;
    m_model->setRows(std::move(rows));
    // setRows() has just cleared the filter while the search field still holds its text, so the
    // filter is put back to match.
    if (!m_query.isEmpty()) {
        m_model->setQuery(m_query);
    }
}

// A type picked earlier is kept when the user goes back to the same business, and returns if they
// change their mind. create() does not send it while m_sameType is set.
void CreateBranchPage::setSameType(bool same)
{
    m_sameType = same;
    refresh();
}

// Ticked products survive a switch to starting empty; create() sends no ids in that case.
void CreateBranchPage::setCopyProducts(bool copy)
{
    m_copyProducts = copy;
    refresh();
}

// m_selected gives the model a quick lookup and m_selectedIds keeps the order of ticking, so both
// must change together. An id ticked again goes to the end: from a, b, c, turning a off and on
// gives b, c, a.
void CreateBranchPage::toggleProduct(const QString& id)
{
    if (id.isEmpty()) {
        return;
    }
    if (m_selected.contains(id)) {
        m_selected.remove(id);
        m_selectedIds.removeOne(id);
    } else {
        m_selected.insert(id);
        m_selectedIds.append(id);
    }
    m_model->selectionChanged();
    refresh();
}

void CreateBranchPage::setSelectAll(bool on)
{
    m_selected.clear();
    m_selectedIds.clear();
    if (on) {
        // Takes all of the business's products, not just those that pass the search. With 40
        // products and 3 on view, 40 are ticked.
        m_selectedIds = m_allIds;
        m_selected = QSet<QString>(m_allIds.cbegin(), m_allIds.cend());
    }
    m_model->selectionChanged();
    refresh();
}

// Brings the widgets in line with the member fields. It changes none of those fields, so it can be
// called after a change of any kind.
void CreateBranchPage::refresh()
{
    m_sameTile->setSelected(m_sameType);
    m_sameTile->setSubtitle(mainType());
    m_otherTile->setSelected(!m_sameType);
    m_otherTile->setSubtitle(m_otherType.value_or(QStringLiteral("Chagua aina yake")));
    m_typeBox->setVisible(!m_sameType);
    m_freshTile->setSelected(!m_copyProducts);
    m_copyTile->setSelected(m_copyProducts);
    m_copyArea->setVisible(m_copyProducts);
    const int n = distinctProductCount();
    m_selectAll->setText(QStringLiteral("Chagua zote (%1)").arg(n));
    // Without the n > 0 test a business with no products would show a ticked box, since 0 selected
    // equals 0 available.
    m_selectAll->setChecked(n > 0 && m_selectedIds.size() == n);
    m_empty->setVisible(m_model->rowCount() == 0);
    m_create->setEnabled(!m_saving);
    m_ring->setVisible(m_saving);
    if (m_saving) {
        m_create->setText(QString());
    } else if (m_copyProducts && !m_selectedIds.isEmpty()) {
        m_create->setText(QStringLiteral("Unda tawi · bidhaa %1").arg(m_selectedIds.size()));
    } else {
        m_create->setText(QStringLiteral("Unda tawi"));
    }
}

QCoro::Task<bool> CreateBranchPage::confirmOtherType()
{
    ui::MessageDialogSpec spec;
    spec.title = QStringLiteral("Uamuzi wa kudumu");
    spec.text = QStringLiteral("Rura \"") + m_name->text().trimmed() + QStringLiteral("\" litakuwa ")
        + m_otherType.value_or(QString())
        + QStringLiteral(".\n\nAina ya biashara ya tawi haiwezi kubadilishwa baada ya kuliunda.");
    spec.buttons = {{QStringLiteral("Rudi"), false, ui::ButtonVariant::Text},
        {QStringLiteral("Ndiyo, unda tawi"), true, ui::ButtonVariant::Filled}};
    auto asking = ui::showMessageDialog(this, spec);
    const ui::RouteResult answer = co_await std::move(asking);
    // A dialog that ends without an answer counts as a refusal.
    co_return answer && answer->toBool();
}

// The checks run from cheapest to final: name, type, products, then the question to the user.
// Nothing is sent until all have passed, and a failed check leaves the form as it was.
QCoro::Task<void> CreateBranchPage::create()
{
    if (m_saving) {
        co_return;
    }
    const QString name = cleanName(m_name->text());
    if (name.size() < kMinName) {
        ui::showSnackBar(this, QStringLiteral("Weka jina la tawi"));
        co_return;
    }
    if (!m_sameType && !m_otherType) {
        ui::showSnackBar(this, QStringLiteral("Chagua aina ya biashara ya tawi hili"));
        co_return;
    }
    if (m_copyProducts && m_selectedIds.isEmpty()) {
        ui::showSnackBar(this, QStringLiteral("Chagua bidhaa za kunakili, au chagua \"Anza upya\""));
        co_return;
    }
    // The page may be destroyed while this coroutine waits, and the raw this pointer would not
    // show it. The guard turns null instead.
    QPointer<CreateBranchPage> self(this);
    if (!m_sameType) {
        auto asking = confirmOtherType();
        const bool confirmed = co_await std::move(asking);
        if (!self || !confirmed) {
            co_return;
        }
    }
    // The page object can outlive its closed route, so being alive is not enough reason to go on
    // and create a shop.
    if (ui::isRouteClosed(this)) {
        co_return;
    }
    // Set before the request starts, so the button is disabled and another call to create()
    // returns at once while this one waits.
    m_saving = true;
    refresh();
    // Stays unset when there is no business or its active shop id is missing or empty, so an empty
    // id is never passed on.
    std::optional<QString> from;
    if (m_screen.business != nullptr && m_screen.business->activeShopId()
        && !m_screen.business->activeShopId()->isEmpty()) {
        from = m_screen.business->activeShopId();
    }
    // Copies taken before the wait, so later ticks do not alter what was asked for. A list left
    // over from an earlier "copy" choice is dropped here.
    const QStringList ids = m_copyProducts ? m_selectedIds : QStringList();
    // No type means that the branch sells the same as the main shop.
    const std::optional<QString> type = m_sameType ? std::nullopt : m_otherType;
    auto creating = m_creator(name, from, ids, type);
    const BranchResult result = co_await std::move(creating);
    // The null test comes first because the page must not be touched once it is gone. A page
    // closed in the meantime shows no message and does not switch shops, even if the branch was
    // made.
    if (!self || ui::isRouteClosed(self)) {
        co_return;
    }
    // Reset for success and failure alike, so after an error the user can try again with the form
    // still filled in.
    m_saving = false;
    refresh();
    // Only a reply that names the new shop is a success.
    if (!result.error && result.shopId && !result.shopId->isEmpty()) {
        // Closing the route may take the page with it, so the root widget and the context are
        // copied into locals first. The switch below uses those and no members.
        QPointer<QWidget> root(ui::Navigator::rootOf(this));
        const ScreenContext screen = m_screen;
        ui::closeRoute(this);
        if (root) {
            auto switching = switchToShop(root, screen, result.shopId);
            co_await std::move(switching);
        }
        co_return;
    }
    // A reply without an error but also without a shop id lands here too, and gets the general
    // message.
    ui::showSnackBar(this, errorText(result.error.value_or(QStringLiteral("error"))));
}

} // namespace tendaro::shops
