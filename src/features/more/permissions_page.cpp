/*
 * Lets a seller's permission flags be switched singly or by section, then hands the finished set
 * to the auth state. permissionSections is the table the page is built from: the constructor turns
 * each entry into a card through makeSection, which files the card's widgets in m_views. Input
 * arrives at toggle, toggleSection or setOpen, which change m_perms or m_open and then call
 * refresh to bring the widgets in line. Changes stay on the page until save passes m_perms on;
 * save closes the page unless the device refused the set.
 */
#include "features/more/permissions_page.h"

#include "core/services/notification_service.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/labels.h"
#include "core/widgets/navigator.h"
#include "core/widgets/surfaces.h"
#include "features/more/sellers_parts.h"
#include "widgets/top_bar.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tendaro::more {

using namespace tendaro::ui;

namespace {

constexpr int kPagePadding = 16;
constexpr int kCardSpacing = 12;
constexpr int kBottomRoom = 80;
// Left margin of a permission line, deeper than the header's 16 so that the rows sit inset under
// their section.
constexpr int kRowIndent = 52;

// The header row of a section: a tap outside its switch opens or closes it.
class SectionHeader : public QWidget
{
public:
    // `onTap` must hold a callable: the release handler invokes it without testing for an empty
    // function.
    SectionHeader(std::function<void()> onTap, QWidget* parent)
        : QWidget(parent)
        , m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Qt sends the release to the widget that got the press, even when the pointer has left
        // it. The rect test therefore makes a press that slides off the header count as no tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            m_onTap();
        }
    }

private:
    std::function<void()> m_onTap;
};

// A white rounded card.
class SectionCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        Q_UNUSED(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(color::of(color::kDivider), 1));
        painter.setBrush(color::of(color::kWhite));
        // The half-pixel inset keeps the 1-pixel outline whole and inside the widget. At a width
        // of 100 the path runs from 0.5 to 99.5, so the pen covers 0 to 1 and 99 to 100 instead of
        // being cut at the edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius::kCard, radius::kCard);
    }
};

} // namespace

// Built on the first call and kept for the rest of the program, which lets the checkbox handlers
// hold views of the field names. Each `key` must be unique, as it indexes m_views and m_open and
// names widgets. Each `field` must equal a name in kPermissionFlags; otherwise its box stays
// unchecked and its section's switch can never show on. A flag left out of the table gets no box,
// and its value is saved as it came.
const std::vector<PermissionSection>& permissionSections()
{
    static const std::vector<PermissionSection> sections{
        {QStringLiteral("mauzo"), QStringLiteral("Mauzo"), QStringLiteral("receipt_long"),
            {
                {"canRecordSales", QStringLiteral("Kurekodi mauzo yake")},
                {"canDeleteOwnSales", QStringLiteral("Kufuta mauzo yake")},
                {"canViewOtherSales", QStringLiteral("Kuona mauzo ya wauzaji wengine")},
                {"canDeleteOtherSales", QStringLiteral("Kufuta mauzo ya wauzaji wengine")},
                {"canBackdateSales", QStringLiteral("Kurekodi mauzo ya siku za nyuma")},
                {"canDeleteBackdatedSales", QStringLiteral("Kufuta mauzo ya siku za nyuma")},
                {"canRefund", QStringLiteral("Kufanya refund")},
            }},
        {QStringLiteral("bidhaa"), QStringLiteral("Bidhaa"), QStringLiteral("inventory_2"),
            {
                {"canViewProducts", QStringLiteral("Kuona bidhaa zote")},
                {"canAddProduct", QStringLiteral("Kusajili bidhaa mpya")},
                {"canAddStock", QStringLiteral("Kuongeza stock")},
                {"canViewBuyingPrice", QStringLiteral("Kuona thamani ya kununua na kuuza")},
                {"canDeleteProduct", QStringLiteral("Kufuta bidhaa")},
                {"canEditProductPrice", QStringLiteral("Kuedit idadi na bei ya bidhaa")},
                {"canEditProductInfo", QStringLiteral("Kuedit taarifa za bidhaa")},
                {"canViewProductHistory", QStringLiteral("Kuona mlolongo wa bidhaa")},
            }},
        {QStringLiteral("madeni"), QStringLiteral("Madeni"), QStringLiteral("schedule"),
            {
                {"canPayDebt", QStringLiteral("Kulipia deni")},
                {"canViewAllDebts", QStringLiteral("Kuona madeni yote")},
            }},
        {QStringLiteral("matumizi"), QStringLiteral("Matumizi"), QStringLiteral("money_off"),
            {
                {"canRecordExpenses", QStringLiteral("Kurekodi matumizi yake")},
                {"canDeleteOwnExpenses", QStringLiteral("Kufuta matumizi yake")},
                {"canViewOtherExpenses", QStringLiteral("Kuona matumizi ya wauzaji wengine")},
                {"canDeleteOtherExpenses", QStringLiteral("Kufuta matumizi ya wauzaji wengine")},
                {"canDeleteBackdatedExpenses", QStringLiteral("Kufuta matumizi ya siku za nyuma")},
            }},
        {QStringLiteral("ripoti"), QStringLiteral("Ripoti"), QStringLiteral("bar_chart"),
            {
                {"canViewDailyReport", QStringLiteral("Kuona ripoti hesabu ya siku")},
                {"canViewSalesReport", QStringLiteral("Kuona ripoti za mauzo")},
                {"canViewDebtReport", QStringLiteral("Kuona ripoti za madeni")},
                {"canViewProductReport", QStringLiteral("Kuona ripoti za bidhaa")},
                {"canViewExpenseReport", QStringLiteral("Kuona ripoti za matumizi")},
                {"canViewProfitReport", QStringLiteral("Kuona ripoti za faida")},
                {"canViewCustomerReport", QStringLiteral("Kuona ripoti za wateja")},
                {"canViewTeamActivity", QStringLiteral("Kuona taarifa za wauzaji (kufuta, madeni, refund)")},
            }},
        {QStringLiteral("analytics"), QStringLiteral("Analytics"), QStringLiteral("analytics"),
            {
                {"canViewSalesAnalytics", QStringLiteral("Kuona analytics mauzo")},
                {"canViewProfitAnalytics", QStringLiteral("Kuona analytics faida")},
                {"canViewProductAnalytics", QStringLiteral("Kuona analytics bidhaa")},
                {"canViewExpenseAnalytics", QStringLiteral("Kuona analytics matumizi")},
                {"canViewCustomerAnalytics", QStringLiteral("Kuona analytics wateja")},
            }},
    };
    return sections;
}

// Turns a flag's name into a pointer to member, so one piece of code can read or write whichever
// flag a row names, in any SellerPermissions. An unknown name gives null, which has to be tested
// before use.
bool SellerPermissions::*permissionMember(std::string_view field)
{
    for (const PermissionFlag& flag : kPermissionFlags) {
        if (flag.name == field) {
            return flag.member;
        }
    }
    return nullptr;
}

// m_perms is the working copy that the switches change; m_seller keeps the permissions it came
// with. It is filled from m_seller because the parameter has been moved from by then. Members are
// initialised in the order of their declaration, so m_seller has to be declared before m_perms.
PermissionsPage::PermissionsPage(const ScreenContext& context, AppUser seller, OnSave onSave, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_seller(std::move(seller))
    , m_onSave(std::move(onSave))
    , m_perms(m_seller.permissions)
{
    setObjectName(QStringLiteral("permissionsPage"));
    fillBackground(this, color::kPageBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new TopBar(QStringLiteral("Ruhusa za Muuzaji"), true, this);
    auto* titles = new QWidget(bar);
    auto* titleColumn = new QVBoxLayout(titles);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("Ruhusa za Muuzaji"), titles);
    title->setObjectName(QStringLiteral("permissionsTitle"));
    title->setFont(styleFont(TextStyle::Title));
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, color::of(color::kNavy));
    title->setPalette(palette);
    titleColumn->addWidget(title);
    auto* name = textLabel(m_seller.ownerName, 12, QFont::Normal, color::kMutedInk, titles);
    name->setObjectName(QStringLiteral("permissionsSeller"));
    titleColumn->addWidget(name);
    bar->setTitleWidget(titles);
    m_barSave = makeButton(QStringLiteral("Hifadhi"), ButtonVariant::Text, QString(), bar);
    m_barSave->setObjectName(QStringLiteral("barSave"));
    // Both save buttons run the same save; the flag only tells the onSave callback which one was
    // pressed, true for the bar and false for the footer.
    connect(m_barSave, &QPushButton::clicked, this, [this] { save(true); });
    bar->addAction(m_barSave);
    column->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    fillBackground(body, color::kPageBackground);
    auto* list = new QVBoxLayout(body);
    list->setContentsMargins(kPagePadding, kPagePadding, kPagePadding, kPagePadding);
    list->setSpacing(kCardSpacing);
    for (const PermissionSection& section : permissionSections()) {
        list->addWidget(makeSection(section));
    }
    list->addSpacing(kBottomRoom);
    // Takes up the spare height when the sections are closed, so the cards stay together at the
    // top instead of being spread over the page.
    list->addStretch(1);
    scroll->setWidget(body);
    // Only the scroll area has a stretch, so it absorbs the height changes while the top bar and
    // the footer stay in view.
    column->addWidget(scroll, 1);

    auto* footer = new QWidget(this);
    fillBackground(footer, color::kWhite);
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(kPagePadding, 12, kPagePadding, 12);
    m_footerSave = makeButton(QStringLiteral("Hifadhi Ruhusa"), ButtonVariant::Filled, QString(), footer);
    m_footerSave->setObjectName(QStringLiteral("footerSave"));
    m_footerSave->setMinimumHeight(size::kButtonHeight);
    connect(m_footerSave, &QPushButton::clicked, this, [this] { save(false); });
    footerLayout->addWidget(m_footerSave);
    column->addWidget(footer);
    // makeSection creates switches, boxes and rows without their values; this first pass sets them
    // from m_perms and m_open. It has to come after the loop that fills m_views.
    refresh();
}

// Builds one card, a header over a block of rows, and records the parts that refresh and the
// lookup methods need. The handlers capture the key or the field name, not the `view` local, which
// is gone once this returns.
QWidget* PermissionsPage::makeSection(const PermissionSection& section)
{
    SectionView view;
    auto* card = new SectionCard(this);
    card->setObjectName(QStringLiteral("section_") + section.key);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    const QString key = section.key;
    auto* header = new SectionHeader([this, key] { setOpen(key, !isOpen(key)); }, card);
    header->setObjectName(QStringLiteral("header_") + key);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(new IconView(section.icon, size::kIcon, color::of(color::kNavy), header));
    row->addWidget(textLabel(section.title, 15, QFont::DemiBold, color::kInk, header), 1);
    view.toggle = new ValueSwitch(header);
    view.toggle->setObjectName(QStringLiteral("switch_") + key);
    // The switch passes on the value asked for. toggleSection changes the flags, and refresh then
    // sets what the switch shows from them.
    connect(view.toggle, &ValueSwitch::flipRequested, this,
        [this, key](bool wanted) { toggleSection(key, wanted); });
    row->addWidget(view.toggle);
    auto* arrow = new IconView(
        QStringLiteral("keyboard_arrow_down"), size::kIcon, color::of(color::kMutedInk), header);
    row->addWidget(arrow);
    view.arrow = arrow;
    view.header = header;
    layout->addWidget(header);

    view.rows = new QWidget(card);
    auto* rows = new QVBoxLayout(view.rows);
    rows->setContentsMargins(0, 0, 12, 8);
    rows->setSpacing(0);
    auto* divider = new QFrame(view.rows);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, color::of(color::kDivider));
    divider->setPalette(dividerPalette);
    rows->addWidget(divider);
    for (const PermissionRow& flag : section.rows) {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(kRowIndent, 6, 0, 6);
        auto* label = textLabel(flag.label, 14, QFont::Normal, color::kInk, view.rows);
        label->setWordWrap(true);
        line->addWidget(label, 1);
        auto* box = new QCheckBox(view.rows);
        // A string_view need not end in a zero byte, so the length is passed along. The box
        // carries the bare field name, without a prefix like those of the header and the switch.
        box->setObjectName(QString::fromLatin1(flag.field.data(), static_cast<qsizetype>(flag.field.size())));
        box->setAccessibleName(flag.label);
        box->setCursor(Qt::PointingHandCursor);
        // Capturing a view is enough here, because the name it points to lives in the static table
        // and outlasts the page.
        const std::string_view field = flag.field;
        connect(box, &QCheckBox::toggled, this, [this, field](bool on) { toggle(field, on); });
        line->addWidget(box);
        rows->addLayout(line);
        view.boxes.emplace_back(flag.field, box);
    }
    layout->addWidget(view.rows);
    // The map stores a copy, so this must follow the loop above: boxes added to `view` afterwards
    // would be missing from refresh and flagBox.
    m_views.insert(key, view);
    return card;
}

// A section counts as on only when all its flags are on: with canPayDebt set and canViewAllDebts
// clear, "madeni" is off. A name that permissionMember doesn't know also makes it off, as does an
// unknown key.
bool PermissionsPage::sectionValue(const QString& key) const
{
    for (const PermissionSection& section : permissionSections()) {
        if (section.key != key) {
            continue;
        }
        return std::all_of(section.rows.cbegin(), section.rows.cend(), [this](const PermissionRow& row) {
            bool SellerPermissions::*member = permissionMember(row.field);
            return member != nullptr && m_perms.*member;
        });
    }
    return false;
}

// Gives all flags of one section the same value. If "madeni" has one flag on and one off, its
// switch shows off, and flipping it sets both. An earlier mix isn't remembered, so flipping back
// clears both. Flags of other sections keep their values, and an unknown key changes nothing.
void PermissionsPage::toggleSection(const QString& key, bool value)
{
    for (const PermissionSection& section : permissionSections()) {
        if (section.key != key) {
            continue;
        }
        SellerPermissions next = m_perms;
        for (const PermissionRow& row : section.rows) {
            if (bool SellerPermissions::*member = permissionMember(row.field)) {
                next.*member = value;
            }
        }
        m_perms = next;
    }
    refresh();
}

// Handles a single box. The refresh is needed for the section's switch as well: clearing one flag
// of a full section turns it off, and setting the last missing one turns it on.
void PermissionsPage::toggle(std::string_view field, bool value)
{
    bool SellerPermissions::*member = permissionMember(field);
    if (member == nullptr) {
        return;
    }
    SellerPermissions next = m_perms;
    next.*member = value;
    m_perms = next;
    refresh();
}

// Opening is a matter of display only: it is held in m_open, apart from m_perms, and isn't part of
// what save sends.
void PermissionsPage::setOpen(const QString& key, bool open)
{
    m_open.insert(key, open);
    refresh();
}

QWidget* PermissionsPage::sectionHeader(const QString& key) const
{
    // value() hands back a default-made view for an unknown key and, unlike operator[], adds no
    // entry that refresh would then walk over.
    return m_views.value(key).header;
}

ValueSwitch* PermissionsPage::sectionSwitch(const QString& key) const
{
    return m_views.value(key).toggle;
}

// Searches the boxes that were built, not the flag list, so a flag without a row in the table
// gives null.
QCheckBox* PermissionsPage::flagBox(std::string_view field) const
{
    for (const SectionView& view : m_views) {
        for (const auto& [name, box] : view.boxes) {
            if (name == field) {
                return box;
            }
        }
    }
    return nullptr;
}

// Redraws the whole page from m_perms and m_open. Section switches are worked out anew each time
// instead of being stored, so they can't drift from their boxes.
void PermissionsPage::refresh()
{
    for (auto it = m_views.cbegin(); it != m_views.cend(); ++it) {
        const SectionView& view = it.value();
        const bool open = isOpen(it.key());
        view.toggle->setValue(sectionValue(it.key()));
        // The cast is unchecked and relies on makeSection having put an IconView in `arrow`;
        // another widget type there would be undefined behaviour.
        static_cast<IconView*>(view.arrow)
            ->setName(open ? QStringLiteral("keyboard_arrow_up") : QStringLiteral("keyboard_arrow_down"));
        view.rows->setVisible(open);
        for (const auto& [field, box] : view.boxes) {
            // setChecked emits toggled when the state changes, which would lead to toggle and so
            // back into refresh in the middle of this loop. With the box's signals blocked, only
            // changes from outside refresh reach toggle. The blocker lasts for one box.
            const QSignalBlocker quiet(box);
            bool SellerPermissions::*member = permissionMember(field);
            box->setChecked(member != nullptr && m_perms.*member);
        }
    }
}

// Starts the write, looks at what the device now holds, and either stays open with an error or
// closes and passes the running task on. m_saved makes a second press, on either button, do
// nothing once a set has been taken.
void PermissionsPage::save(bool fromBar)
{
    if (m_saved || m_context.auth == nullptr) {
        return;
    }
    auto saving = m_context.auth->updateSellerPermissions(m_seller.id, m_perms);
    // The device keeps the new set, or refuses it, before the cloud is
    // asked. A refused set leaves the page open as switched for another press.
    const QList<AppUser>& held = m_context.auth->sellers();
    // Refusal is read from the seller list: the seller is there but with permissions other than
    // those just sent. A seller who is no longer in the list counts as not refused, so the page
    // closes.
    const bool refused = std::any_of(held.cbegin(), held.cend(),
        [this](const AppUser& s) { return s.id == m_seller.id && s.permissions != m_perms; });
    if (refused) {
        // The task is still run to its end, with its result dropped, since the error is shown here
        // at once. m_saved stays false, so the buttons keep working.
        launchDetached(
            std::move(saving), [](SellerWrite) {}, QStringLiteral("PermissionsPage::save"));
        NotificationService::show(this, BusinessState::storageErrorText(), NotificationType::error);
        return;
    }
    m_saved = true;
    // Copied to a local before the route closes, because the page may be on its way out after
    // that. From closeRoute on, only locals and the parameter are used; keep it so when adding
    // steps.
    const OnSave onSave = m_onSave;
    closeRoute(this);
    if (onSave) {
        // The callback takes over the task by move, and with it the duty to wait for the outcome.
        // Without a callback the task is launched detached and its result ignored.
        onSave(std::move(saving), fromBar);
    } else {
        launchDetached(
            std::move(saving), [](SellerWrite) {}, QStringLiteral("PermissionsPage::save"));
    }
}

} // namespace tendaro::more
