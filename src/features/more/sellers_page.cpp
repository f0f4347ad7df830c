/*
 * Lists the owner's sellers as cards and runs each action on them as a coroutine that awaits a
 * sheet or dialog, calls AuthState and shows a message. Actions do not touch the cards:
 * AuthState::changed drops them all and builds new ones. Adding has two stages joined by m_adding.
 * The sheet's save callback stores the seller and fills it; the code waiting for the sheet to
 * close empties it and goes on to the PIN dialog and the phone check. Code resuming after an await
 * tests a LifetimeGuard before using the page.
 */
#include "features/more/sellers_page.h"

#include "cloud/cloud_api.h"
#include "core/services/notification_service.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/buttons.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/labels.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/navigator.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/surfaces.h"
#include "features/common/otp_verify_opener.h"
#include "features/more/people_form.h"
#include "features/more/permissions_page.h"
#include "features/more/sellers_add_sheet.h"
#include "features/more/sellers_parts.h"
#include "widgets/top_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace tendaro::more {

using namespace tendaro::ui;

namespace {

constexpr int kPagePadding = 16;
constexpr int kCardPadding = 16;
constexpr int kCardSpacing = 10;
constexpr int kTileSide = 48;
constexpr int kHeaderTileSide = 52;
constexpr int kFabMargin = 20;
// With the button 20 pixels above the lower edge, 88 leaves 68 for its height and the gap over it.
constexpr int kListBottomRoom = 88; // the floating button must not cover the last card
constexpr int kEmptyIcon = 88;
// The counter in the new-PIN sheet writes its "/4" as text, so a change here must be made there
// too.
constexpr int kPinDigits = 4;

// Passed to the phone check that follows an add. The same check opened from the options sheet gets
// an empty label instead.
const QString kSkipVerification = QStringLiteral("Ruka — nitathibitisha baadaye");

// Option keys of the options sheet.
const QString kVerify = QStringLiteral("verify");
const QString kPermissions = QStringLiteral("permissions");
const QString kNewPin = QStringLiteral("pin");
const QString kSuspend = QStringLiteral("suspend");
const QString kRestore = QStringLiteral("restore");
const QString kRemove = QStringLiteral("remove");

QLabel* wrapped(const QString& text, qreal size, QFont::Weight weight, QRgb ink, QWidget* parent)
{
    QLabel* label = textLabel(text, size, weight, ink, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

SellersPage::SellersPage(const ScreenContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("sellersPage"));
    fillBackground(this, color::kPageBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new TopBar(QStringLiteral("Wauzaji"), true, this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("sellersScroll"));
    // Lets the body take the viewport's width and at least its height, which the wrapped texts and
    // the stretch below rely on.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_body = new QWidget(scroll);
    fillBackground(m_body, color::kPageBackground);
    auto* bodyLayout = new QVBoxLayout(m_body);
    bodyLayout->setContentsMargins(kPagePadding, kPagePadding, kPagePadding, kListBottomRoom);
    bodyLayout->setSpacing(0);
    // The cards have a layout of their own, so rebuild() can empty it without disturbing the
    // empty-state view or the stretch.
    m_list = new QVBoxLayout;
    m_list->setSpacing(kCardSpacing);
    bodyLayout->addLayout(m_list);
    // Takes up the spare height, which keeps a short list at the top.
    bodyLayout->addStretch(1);

    m_empty = new QWidget(m_body);
    m_empty->setObjectName(QStringLiteral("sellersEmpty"));
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(24, 80, 24, 24);
    empty->setSpacing(8);
    empty->addWidget(new IconView(QStringLiteral("badge"), kEmptyIcon, color::of(color::kFaintInk), m_empty),
        0, Qt::AlignHCenter);
    auto* heading = textLabel(QStringLiteral("Hakuna wauzaji bado"), 18, QFont::Bold, color::kInk, m_empty);
    heading->setObjectName(QStringLiteral("emptyHeading"));
    empty->addWidget(heading, 0, Qt::AlignHCenter);
    empty->addWidget(textLabel(QStringLiteral("Ongeza wauzaji wa timu yako"), 14, QFont::Normal,
                         color::kMutedInk, m_empty),
        0, Qt::AlignHCenter);
    empty->addSpacing(12);
    QPushButton* emptyAdd
        = makeButton(QStringLiteral("Ongeza Muuzaji"), ButtonVariant::Filled, QStringLiteral("add"), m_empty);
    emptyAdd->setObjectName(QStringLiteral("emptyAddSeller"));
    connect(emptyAdd, &QPushButton::clicked, this, [this] {
        launchDetached(
            showAddSheet(), [] {}, QStringLiteral("SellersPage::showAddSheet"));
    });
    empty->addWidget(emptyAdd, 0, Qt::AlignHCenter);
    // Index 0 puts the empty-state view above the card list. Both stay in the layout for good;
    // rebuild() shows this one only when there are no sellers.
    bodyLayout->insertWidget(0, m_empty);

    scroll->setWidget(m_body);
    column->addWidget(scroll, 1);

    // A child of the page that is in no layout, so it floats over the scroll area. Its place is
    // set by placeAddButton().
    m_fab = makeButton(
        QStringLiteral("Ongeza Muuzaji"), ButtonVariant::Filled, QStringLiteral("person_add"), this);
    m_fab->setObjectName(QStringLiteral("addSeller"));
    m_fab->setMinimumHeight(size::kButtonHeight);
    connect(m_fab, &QPushButton::clicked, this, [this] {
        launchDetached(
            showAddSheet(), [] {}, QStringLiteral("SellersPage::showAddSheet"));
    });

    // Without an account state the page still works as a view: rebuild() finds no sellers and
    // shows the empty state.
    if (m_context.auth != nullptr) {
        connect(m_context.auth, &AuthState::changed, this, &SellersPage::rebuild);
    }
    rebuild();
}

SellersPage::~SellersPage() = default;

// A widget can be shown many times, for instance on return from a page pushed above it. The button
// is placed each time, while the refresh of the sellers' security data is asked for once in the
// life of the page.
void SellersPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    placeAddButton();
    if (m_refreshed || m_context.auth == nullptr) {
        return;
    }
    // Set before the timer is started, so a second show in the meantime cannot queue another
    // refresh.
    m_refreshed = true;
    // After the first frame; the page shows what it holds until the answer.
    QTimer::singleShot(0, this, [auth = QPointer<AuthState>(m_context.auth)] {
        if (auth) {
            launchDetached(
                auth->refreshSellerSecurity(), [] {}, QStringLiteral("refreshSellerSecurity"));
        }
    });
}

void SellersPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeAddButton();
}

// Works out the lower right corner by hand. On a page of 400 by 700 with a button of 180 by 50, x
// is 400 - 180 - 20 = 200 and y is 700 - 50 - 20 = 630. It has to run again whenever the page
// changes size.
void SellersPage::placeAddButton()
{
    m_fab->adjustSize();
    const QSize hint = m_fab->sizeHint().expandedTo(QSize(0, size::kButtonHeight));
    m_fab->setGeometry(width() - hint.width() - kFabMargin, height() - hint.height() - kFabMargin,
        hint.width(), hint.height());
    // The scroll area is a sibling filling the same space; the button must lie above it to be seen
    // and pressed.
    m_fab->raise();
}

// Returns a fresh list in display order, with the reset card first when there is one. Being a
// copy, it can be walked while the members it came from are cleared.
QList<QWidget*> SellersPage::listItems() const
{
    QList<QWidget*> out;
    if (m_resetCard != nullptr) {
        out << m_resetCard;
    }
    out << m_cards;
    return out;
}

// Throws away all cards and builds them from the present account state. It runs at construction
// and on each AuthState::changed, so it must cope with cards already there and with a list that
// has become empty.
void SellersPage::rebuild()
{
    for (QWidget* old : listItems()) {
        // deleteLater rather than delete, because the change that led here may have started in one
        // of these widgets and its handler may still be running. Hiding keeps the old card from
        // being seen until then.
        old->hide();
        m_list->removeWidget(old);
        old->deleteLater();
    }
    // The switch is a child of the reset card and goes with it, so both pointers are cleared
    // together.
    m_resetCard = nullptr;
    m_resetSwitch = nullptr;
    m_cards.clear();

    const QList<AppUser> sellers = m_context.auth ? m_context.auth->sellers() : QList<AppUser>{};
    m_empty->setVisible(sellers.isEmpty());
    // The reset card concerns sellers, so with none it is left out too. Past this point the
    // account state is known to exist, which both card builders depend on.
    if (sellers.isEmpty()) {
        return;
    }
    m_resetCard = makeResetCard();
    m_list->addWidget(m_resetCard);
    for (const AppUser& seller : sellers) {
        QWidget* card = makeSellerCard(seller);
        m_cards << card;
        m_list->addWidget(card);
    }
}

// Uses m_context.auth without a test, so it may be called only where rebuild() has found sellers.
QWidget* SellersPage::makeResetCard()
{
    auto* card = new TapCard(m_body);
    card->setObjectName(QStringLiteral("resetCard"));
    card->setTappable(false);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    row->setSpacing(12);
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(
        wrapped(QStringLiteral("Muuzaji abadilishe PIN kwa SMS"), 15, QFont::DemiBold, color::kInk, card));
    text->addWidget(wrapped(QStringLiteral("Akisahau PIN, code inaenda kwa namba yake iliyothibitishwa. "
                                           "Utapata arifa kila mara."),
        13, QFont::Normal, color::kMutedInk, card));
    row->addLayout(text, 1);
    m_resetSwitch = new ValueSwitch(card);
    m_resetSwitch->setObjectName(QStringLiteral("resetSwitch"));
    // The page sets the value here alone, from the account state. A new value reaches the switch
    // through a rebuild, which makes a new switch.
    m_resetSwitch->setValue(m_context.auth->sellerResetEnabled());
    connect(m_resetSwitch, &ValueSwitch::flipRequested, this, [this](bool wanted) {
        launchDetached(
            _setResetEnabled(wanted), [] {}, QStringLiteral("SellersPage::setResetEnabled"));
    });
    row->addWidget(m_resetSwitch, 0, Qt::AlignVCenter);
    return card;
}

// Needs an account state, as makeResetCard() does. The mark beside the number depends on the
// seller's id being among the verified phones, not on a field of the seller's record.
QWidget* SellersPage::makeSellerCard(const AppUser& seller)
{
    auto* card = new TapCard(m_body);
    card->setObjectName(QStringLiteral("sellerCard"));
    card->setAccessibleName(seller.ownerName);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(kCardPadding, 12, kCardPadding, 12);
    row->setSpacing(12);
    auto* tile = new LetterTile(seller.ownerName, kTileSide, card);
    tile->setObjectName(QStringLiteral("sellerInitial"));
    row->addWidget(tile);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* name = textLabel(seller.ownerName, 15, QFont::Bold, color::kInk, card);
    name->setObjectName(QStringLiteral("sellerName"));
    text->addWidget(name);
    auto* username
        = textLabel(QStringLiteral("@") + seller.username, 13, QFont::Normal, color::kMutedInk, card);
    username->setObjectName(QStringLiteral("sellerUsername"));
    text->addWidget(username);
    auto* phoneRow = new QHBoxLayout;
    phoneRow->setSpacing(4);
    auto* phone = textLabel(seller.phone, 12, QFont::Normal, color::kFaintInk, card);
    phone->setObjectName(QStringLiteral("sellerPhone"));
    phoneRow->addWidget(phone);
    if (m_context.auth->verifiedPhones().contains(seller.id)) {
        auto* mark = new IconView(QStringLiteral("verified"), 14, color::of(color::kGreen), card);
        mark->setObjectName(QStringLiteral("verifiedMark"));
        phoneRow->addWidget(mark);
    }
    phoneRow->addStretch(1);
    text->addLayout(phoneRow);
    row->addLayout(text, 1);

    const bool admin = seller.isAdmin();
    auto* chip = new RoleChip(admin ? QStringLiteral("Admin") : QStringLiteral("Muuzaji"),
        admin ? color::kNavy : color::kSellerPurple,
        admin ? color::kNavyTint : color::withAlpha(color::kSellerPurple, 28), card);
    chip->setObjectName(QStringLiteral("roleChip"));
    row->addWidget(chip, 0, Qt::AlignVCenter);
    row->addWidget(new IconView(QStringLiteral("chevron_right"), 22, color::of(color::kFaintInk), card), 0,
        Qt::AlignVCenter);

    // The handler keeps its own copy of the seller, because the list in rebuild() is gone by the
    // time of a tap. The copy is as old as the card, and a rebuild replaces both.
    connect(card, &TapCard::clicked, this, [this, seller] {
        launchDetached(
            showSellerOptions(seller), [] {}, QStringLiteral("SellersPage::showSellerOptions"));
    });
    return card;
}

// ---- the reset switch ------------------------------------------------------------------------------------

QCoro::Task<void> SellersPage::_setResetEnabled(bool enabled)
{
    // Reached only from the switch on the reset card, which exists only when there is an account
    // state.
    AuthState* auth = m_context.auth;
    const LifetimeGuard guard(this);
    auto setting = auth->setSellerResetEnabled(enabled);
    const std::optional<QString> error = co_await std::move(setting);
    // An empty optional means success and shows no message. The guard is tested because the page
    // may have closed while the answer was on its way.
    if (error && guard) {
        NotificationService::show(
            this, QStringLiteral("Imeshindikana kubadilisha. Angalia mtandao."), NotificationType::error);
    }
}

// ---- adding ----------------------------------------------------------------------------------------------

QCoro::Task<void> SellersPage::showAddSheet()
{
    if (m_context.auth == nullptr) {
        co_return;
    }
    const LifetimeGuard guard(this);
    // The callback is kept by the sheet, so it holds a QPointer, which turns null when the page is
    // destroyed, where a plain this would dangle.
    QPointer<SellersPage> self(this);
    auto* sheet = new SellerAddSheet(m_context, [self](AppUser record, QString pin) {
        return storeNewSeller(self, std::move(record), std::move(pin));
    });
    SheetOptions options;
    options.showHandle = true;
    options.scrollControlled = true;
    // The sheet scrolls its content when the window is too low.
    auto shown = showBottomSheet(this, sheet, options);
    co_await std::move(shown);
    // m_adding is filled only when the seller was stored. A sheet closed without saving, or after
    // a refused save, leaves it empty and ends the add here.
    if (!guard || !m_adding) {
        co_return;
    }
    // The seller is stored; the rest of the add (the cloud, the PIN) shows
    // over the page now that the sheet is gone.
    PendingAdd pending = std::move(*m_adding);
    // Moving the content out does not empty the optional. Without the reset, a later sheet closed
    // without saving would find the old add and finish it again.
    m_adding.reset();
    auto finishing = _finishAdd(std::move(pending.task), std::move(pending.record), std::move(pending.pin));
    co_await std::move(finishing);
}

namespace {

// Wraps a result already in hand as a task, so that _finishAdd() can await it like one still
// running.
QCoro::Task<AddSellerResult> answered(AddSellerResult result)
{
    co_return result;
}

} // namespace

// Needs no page object of its own, so the sheet can call it after the page has gone; the answer is
// then false. The arguments are taken by value because a coroutine may outlive its caller's
// variables.
QCoro::Task<bool> SellersPage::storeNewSeller(
    QPointer<SellersPage> page, AppUser record, QString temporaryPin)
{
    if (!page) {
        co_return false;
    }
    auto storing = page->_storeSeller(std::move(record), std::move(temporaryPin));
    co_return co_await std::move(storing);
}

// Returns what the sheet needs to know: true lets it close, false keeps it open. On success it
// also leaves the record, the PIN and the result in m_adding for showAddSheet() to pick up once
// the sheet has closed.
QCoro::Task<bool> SellersPage::_storeSeller(AppUser record, QString temporaryPin)
{
    AuthState* auth = m_context.auth;
    const LifetimeGuard guard(this);
    auto adding = auth->addSeller(record, temporaryPin);
    // The seller and his PIN record are kept together or not at all: the
    // sheet waits for the answer and, refused, stays open as typed.
    const AddSellerResult result = co_await std::move(adding);
    if (!guard) {
        co_return false;
    }
    // Success is judged by whether the seller is now in the list, not by result.error, as a seller
    // may be held while the PIN or the cloud failed. Then the sheet closes and _finishAdd() shows
    // the error; with the error "network", for example, the text says the seller was added but the
    // PIN was not set.
    const QList<AppUser>& held = auth->sellers();
    const bool stored
        = std::any_of(held.cbegin(), held.cend(), [&](const AppUser& s) { return s.id == record.id; });
    // The message is shown here because a refused seller never reaches _finishAdd().
    if (!stored) {
        NotificationService::show(
            this, addSellerFailureText(record.ownerName, result), NotificationType::error);
        co_return false;
    }
    // Must follow the search above, since the record is moved away here.
    m_adding.emplace(PendingAdd{answered(result), std::move(record), std::move(temporaryPin)});
    co_return true;
}

// The second half of an add, for a seller this device already holds. Without an error the owner
// first sees the PIN to pass on and is then offered the phone check, one after the other. With an
// error neither opens and a single message explains what is missing.
QCoro::Task<void> SellersPage::_finishAdd(
    QCoro::Task<AddSellerResult> adding, AppUser record, QString temporaryPin)
{
    const LifetimeGuard guard(this);
    const QString name = record.ownerName;
    const AddSellerResult result = co_await std::move(adding);
    if (!guard) {
        co_return;
    }
    if (!result.error) {
        auto dialog = _showPinDialog(name, temporaryPin);
        co_await std::move(dialog);
        // The page may have gone while the dialog was open, and the phone check needs it as its
        // parent.
        if (!guard) {
            co_return;
        }
        auto verifying = verifySellerPhone(record, kSkipVerification);
        co_await std::move(verifying);
        co_return;
    }
    NotificationService::show(this, addSellerFailureText(name, result), NotificationType::error);
}

// Turns the error code into a text that also tells how far the add got, since the owner's next
// step depends on it. _storeSeller() uses it for a seller who was refused, _finishAdd() for one
// who was kept.
QString SellersPage::addSellerFailureText(const QString& name, const AddSellerResult& result)
{
    const QString error = result.error.value_or(QString());
    const QString added = name + QStringLiteral(" ameongezwa, lakini PIN haijawekwa");
    if (error == QLatin1String(kStorageError)) {
        // Not on the device at all, or only its queued cloud write was not
        // stored, or the cloud's disk took the PIN but not the document.
        if (result.document == SellerWrite::failed) {
            return BusinessState::storageErrorText();
        }
        // Reached when the document did not fail outright. With the PIN set, the text must not say
        // that it is missing, only that the seller has not reached the cloud.
        if (result.pinSet) {
            return name
                + QStringLiteral(" ameongezwa na PIN yake, lakini hajafika kwenye wingu: diski imejaa. "
                                 "Hakikisha ina nafasi ya kutosha.");
        }
        return added + QStringLiteral(". ") + BusinessState::storageErrorText();
    }
    if (error == QLatin1String(kSessionLostError)) {
        return added
            + QStringLiteral(": kompyuta hii imetolewa kwenye wingu. Toka na uingie tena kwa PIN, kisha "
                             "tumia \"Weka PIN Mpya\".");
    }
    // The PIN was not set for lack of a network, so the text points to "Weka PIN Mpya", the entry
    // in the options sheet that sets one later.
    if (error == QLatin1String("network")) {
        return added + QStringLiteral(" (hakuna mtandao). Tumia \"Weka PIN Mpya\".");
    }
    // Any other error ends here. The text speaks of the PIN alone and does not say that the seller
    // was added.
    return QStringLiteral("Imeshindikana kuweka PIN ya ") + name
        + QStringLiteral(". Tumia \"Weka PIN Mpya\".");
}

// Shows the temporary PIN in large digits that can be selected with the mouse, and finishes when
// the dialog closes. The PIN has to be passed in, because the seller's record does not carry it.
QCoro::Task<void> SellersPage::_showPinDialog(QString name, QString pin)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("temporaryPinDialog"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* title = wrapped(name + QStringLiteral(" amesajiliwa!"), 20, QFont::Bold, color::kNavy, content);
    title->setObjectName(QStringLiteral("pinDialogTitle"));
    layout->addWidget(title);
    auto* digits = textLabel(QStringLiteral("PIN ya muda: ") + pin, 30, QFont::Bold, color::kInk, content);
    digits->setObjectName(QStringLiteral("temporaryPin"));
    digits->setAlignment(Qt::AlignHCenter);
    digits->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addSpacing(6);
    layout->addWidget(digits);
    layout->addSpacing(6);
    layout->addWidget(wrapped(QStringLiteral("Muuzaji atabadilisha PIN mara ya kwanza"), 14, QFont::Normal,
        color::kMutedInk, content));
    layout->addSpacing(8);
    QPushButton* ok = makeButton(QStringLiteral("Sawa"), ButtonVariant::Filled, QString(), content);
    ok->setObjectName(QStringLiteral("pinDialogOk"));
    ok->setMinimumHeight(size::kButtonHeight);
    connect(ok, &QPushButton::clicked, content, [content] { closeRoute(content, QVariant(true)); });
    layout->addWidget(ok);
    DialogOptions options;
    // Keeps a stray click beside the dialog from taking the PIN away before the owner has noted
    // it; the button closes it.
    options.dismissible = false;
    auto shown = showDialog(this, content, options);
    co_await std::move(shown);
}

// ---- verification
// ------------------------------------------------------------------------------------------

QCoro::Task<void> SellersPage::verifySellerPhone(AppUser seller, QString skipLabel)
{
    AuthState* auth = m_context.auth;
    const LifetimeGuard guard(this);
    OtpVerifyRequest request;
    request.phone = seller.phone;
    request.subtitle = QStringLiteral("Mwombe ") + seller.ownerName
        + QStringLiteral(" akutajie code hiyo. Akisahau PIN, code ya kubadilisha itatumwa kwa namba hii.");
    // The check takes its own copies of the id and the number, so the code is tested against the
    // number shown when the page was opened, even if the seller's record changes meanwhile.
    request.verifier = [auth, id = seller.id, phone = seller.phone](
                           QString code) { return auth->verifySellerPhone(id, phone, std::move(code)); };
    request.skipLabel = skipLabel;
    auto opening = openOtpVerify(this, std::move(request));
    const std::optional<bool> verified = co_await std::move(opening);
    // No answer and a false answer are treated alike: the page stays silent and the number is
    // simply not confirmed. Only true brings the success message.
    if (verified.value_or(false) && guard) {
        NotificationService::show(this,
            QStringLiteral("Namba ya ") + seller.ownerName + QStringLiteral(" imethibitishwa"),
            NotificationType::success);
    }
}

// ---- the options sheet
// ---------------------------------------------------------------------------------------

QCoro::Task<void> SellersPage::showSellerOptions(AppUser seller)
{
    AuthState* auth = m_context.auth;
    if (auth == nullptr) {
        co_return;
    }
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("sellerOptions"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 4, 0, 16);
    layout->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 0, 20, 12);
    header->setSpacing(12);
    header->addWidget(new LetterTile(seller.ownerName, kHeaderTileSide, content));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(textLabel(seller.ownerName, 17, QFont::Bold, color::kInk, content));
    names->addWidget(
        textLabel(QStringLiteral("@") + seller.username, 13, QFont::Normal, color::kMutedInk, content));
    header->addLayout(names, 1);
    layout->addLayout(header);

    // Looked up once, when the sheet opens; it decides both the title and the subtitle of the
    // first entry. A verified number is shown with a hint that a tap changes it.
    const bool verified = auth->verifiedPhones().contains(seller.id);
    // Removal is offered only to the owner of a seller without records, and records are looked up
    // by the seller's name. When there is no business state to ask, the answer is no and the entry
    // is left out.
    const bool mayRemove
        = m_context.business != nullptr && !m_context.business->sellerHasRecords(seller.ownerName);
    struct Option
    {
        QString key;
        QString icon;
        QString title;
        QString subtitle;
        QRgb colour;
    };
    std::vector<Option> options{
        {kVerify, QStringLiteral("verified_user"),
            verified ? QStringLiteral("Namba Imethibitishwa") : QStringLiteral("Thibitisha Namba"),
            verified ? auth->verifiedPhones().value(seller.id) + QStringLiteral(" · gusa kubadilisha")
                     : QStringLiteral("Code kwa SMS — ili aweze kurejesha PIN mwenyewe"),
            color::kGreen},
        {kPermissions, QStringLiteral("tune"), QStringLiteral("Mipaka ya Muuzaji"),
            QStringLiteral("Weka vipengele anavyoweza kufikia"), color::kNavy},
        {kNewPin, QStringLiteral("lock_reset"), QStringLiteral("Weka PIN Mpya"),
            QStringLiteral("Badilisha PIN ya muuzaji huyu"), color::kPinOrange},
        {kSuspend, QStringLiteral("block"), QStringLiteral("Simamisha Muuzaji"),
            QStringLiteral("Hataweza kuingia hadi urejeshe"), color::kSuspendOrange},
        {kRestore, QStringLiteral("check_circle"), QStringLiteral("Rejesha Muuzaji"),
            QStringLiteral("Aliyesimamishwa aweze kuingia tena"), color::kGreen},
    };
    if (mayRemove) {
        options.push_back({kRemove, QStringLiteral("delete"), QStringLiteral("Futa Muuzaji"),
            QStringLiteral("Anaruhusiwa (hana rekodi yoyote)"), color::kRed});
    }
    for (const Option& option : options) {
        auto* row = new OptionRow(option.icon, option.title, option.subtitle, option.colour, content);
        row->setObjectName(QStringLiteral("option_") + option.key);
        // A row does nothing but close the sheet with its key. The action starts after the sheet
        // has gone, in the chain of comparisons below, so its own sheet or dialog opens over the
        // page.
        connect(row, &QAbstractButton::clicked, content,
            [content, key = option.key] { closeRoute(content, QVariant(key)); });
        layout->addWidget(row);
    }
    SheetOptions sheetOptions;
    sheetOptions.showHandle = true;
    sheetOptions.scrollControlled = true;
    const LifetimeGuard guard(this);
    auto shown = showBottomSheet(this, content, sheetOptions);
    const RouteResult chosen = co_await std::move(shown);
    // Closing the sheet without a choice gives no result. The guard comes along because every
    // branch below works on the page.
    if (!chosen || !guard) {
        co_return;
    }
    const QString key = chosen->toString();
    if (key == kVerify) {
        auto next = verifySellerPhone(seller, QString());
        co_await std::move(next);
    } else if (key == kPermissions) {
        auto next = openPermissions(seller);
        co_await std::move(next);
    } else if (key == kNewPin) {
        auto next = showResetPinSheet(seller);
        co_await std::move(next);
    } else if (key == kSuspend) {
        auto next = confirmDeactivate(seller);
        co_await std::move(next);
    } else if (key == kRestore) {
        auto next = confirmReactivate(seller);
        co_await std::move(next);
    } else if (key == kRemove) {
        auto next = confirmDelete(seller);
        co_await std::move(next);
    }
}

QCoro::Task<void> SellersPage::openPermissions(AppUser seller)
{
    // Looks up the navigator that holds this page; outside of one there is nowhere to push to, and
    // nothing happens.
    Navigator* navigator = Navigator::of(this);
    if (navigator == nullptr) {
        co_return;
    }
    // The callback may run after this page is destroyed. With the page alive, _reportChange()
    // awaits the save and shows the outcome; otherwise the save is still awaited, but its outcome
    // is dropped.
    QPointer<SellersPage> self(this);
    const QString name = seller.ownerName;
    auto* page
        = new PermissionsPage(m_context, seller, [self, name](QCoro::Task<SellerWrite> saving, bool fromBar) {
              // Remembers which of the two save controls was used. The difference shows only in
              // the wording of the success message.
              const SellerChange kind
                  = fromBar ? SellerChange::permissionsFromBar : SellerChange::permissionsFromFooter;
              if (self) {
                  launchDetached(
                      self->_reportChange(std::move(saving), kind, name), [] {},
                      QStringLiteral("PermissionsPage::save"));
              } else {
                  launchDetached(
                      std::move(saving), [](SellerWrite) {}, QStringLiteral("PermissionsPage::save"));
              }
          });
    auto pushing = navigator->push(page);
    co_await std::move(pushing);
}

// ---- a new PIN
// -------------------------------------------------------------------------------------------------

QCoro::Task<void> SellersPage::showResetPinSheet(AppUser seller)
{
    if (m_context.auth == nullptr) {
        co_return;
    }
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("newPinSheet"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 8, 24, 24);
    layout->setSpacing(8);
    layout->addWidget(sheetTitle(QStringLiteral("Weka PIN Mpya"), content));
    layout->addWidget(textLabel(
        QStringLiteral("PIN mpya kwa ") + seller.ownerName, 14, QFont::Normal, color::kMutedInk, content));
    layout->addSpacing(8);
    QLineEdit* pin = pinInput(content);
    pin->setObjectName(QStringLiteral("newPin"));
    SellerAddSheet::decorateField(pin, QStringLiteral("Nambari 4 za PIN"));
    pin->addAction(QIcon(iconPixmap(QStringLiteral("lock"), 20, color::of(color::kMutedInk))),
        QLineEdit::LeadingPosition);
    layout->addWidget(pin);
    auto* counter = textLabel(QStringLiteral("0/4"), 12, QFont::Normal, color::kMutedInk, content);
    counter->setObjectName(QStringLiteral("newPinCounter"));
    layout->addWidget(counter, 0, Qt::AlignRight);
    // Counts as the digits are typed: two of them show "2/4". The counter is the receiver, so the
    // connection ends with it.
    connect(pin, &QLineEdit::textChanged, counter,
        [counter](const QString& text) { counter->setText(QStringLiteral("%1/4").arg(text.size())); });
    layout->addSpacing(8);
    QPushButton* save = makeButton(QStringLiteral("Hifadhi PIN"), ButtonVariant::Filled, QString(), content);
    save->setObjectName(QStringLiteral("saveNewPin"));
    save->setMinimumHeight(size::kButtonHeight);
    // The sheet waits for the server: a press while it answers does nothing.
    auto busy = std::make_shared<bool>(false);
    QPointer<SellersPage> self(this);
    // The flag is shared with the completion handler, which may run after the sheet has been
    // destroyed, so it cannot be a local variable or belong to a widget. The second test stops
    // presses on a sheet that is already closing.
    connect(save, &QPushButton::clicked, content, [self, content, pin, seller, busy] {
        if (*busy || isRouteClosed(content)) {
            return;
        }
        // Tested before the flag is set, so a PIN that is too short leaves the button ready for
        // the next press.
        if (pin->text().size() != kPinDigits) {
            showSnackBar(content, QStringLiteral("PIN lazima iwe nambari 4"), SnackBarOptions::error());
            return;
        }
        if (!self) {
            return;
        }
        *busy = true;
        launchDetached(
            self->_saveNewPin(QPointer<QWidget>(content), seller, pin->text()), [busy] { *busy = false; },
            QStringLiteral("SellersPage::saveNewPin"));
    });
    layout->addWidget(save);

    SheetOptions options;
    options.showHandle = true;
    options.scrollControlled = true;
    auto shown = showBottomSheet(this, content, options);
    co_await std::move(shown);
}

// Sets the PIN and answers for both sheet and page, which can vanish separately. The page is
// watched by the guard; the sheet comes as a QPointer because the owner may close it while the
// server answers. On an error the sheet stays open with the digits still in it, ready for another
// try.
QCoro::Task<void> SellersPage::_saveNewPin(QPointer<QWidget> sheet, AppUser seller, QString pin)
{
    const LifetimeGuard guard(this);
    auto setting = m_context.auth->setSellerPin(seller.id, pin);
    const std::optional<QString> error = co_await std::move(setting);
    if (!guard) {
        co_return;
    }
    if (!error) {
        // The server holds the PIN: only now may what was typed go.
        if (sheet && !isRouteClosed(sheet)) {
            closeRoute(sheet);
        }
        NotificationService::show(this,
            QStringLiteral("PIN ya ") + seller.ownerName
                + QStringLiteral(" imebadilishwa. Ataweka yake akiingia."),
            NotificationType::success);
    } else if (*error == QLatin1String("network")) {
        NotificationService::show(
            this, QStringLiteral("Hakuna mtandao. PIN haijabadilishwa."), NotificationType::error);
    } else {
        NotificationService::show(
            this, QStringLiteral("Imeshindikana kubadilisha PIN. Jaribu tena."), NotificationType::error);
    }
}

// ---- confirmations
// ------------------------------------------------------------------------------------------

QCoro::Task<bool> SellersPage::_confirm(QString title, QString text, QString confirmLabel, QRgb colour)
{
    // Asks a yes-or-no question and hands back the answer. The colour tells the questions apart:
    // red for removal, orange for suspension, green for restoring. No member is used after the
    // await, so no guard is needed.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("sellerConfirm"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* heading = wrapped(title, 19, QFont::Bold, color::kInk, content);
    heading->setObjectName(QStringLiteral("confirmTitle"));
    layout->addWidget(heading);
    auto* line = wrapped(text, 14, QFont::Normal, color::kMutedInk, content);
    line->setObjectName(QStringLiteral("confirmText"));
    layout->addWidget(line);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* cancel = makeButton(QStringLiteral("Ghairi"), ButtonVariant::Text, QString(), content);
    cancel->setObjectName(QStringLiteral("confirmCancel"));
    connect(cancel, &QPushButton::clicked, content, [content] { closeRoute(content, QVariant(false)); });
    buttons->addWidget(cancel);
    QPushButton* confirm = makeButton(confirmLabel, ButtonVariant::Filled, QString(), content);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    confirm->setProperty("tdrFill", color::of(colour));
    connect(confirm, &QPushButton::clicked, content, [content] { closeRoute(content, QVariant(true)); });
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    auto shown = showDialog(this, content);
    const RouteResult answer = co_await std::move(shown);
    // A dialog closed without either button has no result, which counts as no.
    co_return answer && answer->toBool();
}

// The three confirm methods share one shape: ask, stop unless the answer is yes and the page still
// exists, then pass the change to _reportChange(). The seller is held by value, since the card it
// came from may be rebuilt while the question is open.
QCoro::Task<void> SellersPage::confirmDelete(AppUser seller)
{
    const LifetimeGuard guard(this);
    auto asking = _confirm(QStringLiteral("Futa Muuzaji?"),
        QStringLiteral("Futa ") + seller.ownerName
            + QStringLiteral(" kabisa? (Hana rekodi yoyote, kwa hiyo ni salama.)"),
        QStringLiteral("Futa"), color::kRed);
    // The await comes first, so the guard is read after the dialog has closed and not before.
    if (!co_await std::move(asking) || !guard) {
        co_return;
    }
    auto reporting
        = _reportChange(m_context.auth->deleteSeller(seller.id), SellerChange::remove, seller.ownerName);
    co_await std::move(reporting);
}

QCoro::Task<void> SellersPage::confirmDeactivate(AppUser seller)
{
    const LifetimeGuard guard(this);
    auto asking = _confirm(QStringLiteral("Simamisha Muuzaji?"),
        seller.ownerName + QStringLiteral(" hataweza kuingia hadi umrejeshe. Mauzo yake yatabaki salama."),
        QStringLiteral("Simamisha"), color::kSuspendOrange);
    if (!co_await std::move(asking) || !guard) {
        co_return;
    }
    auto reporting
        = _reportChange(m_context.auth->deactivateSeller(seller.id), SellerChange::suspend, seller.ownerName);
    // The suspension was handed over as a task; what is awaited here is its outcome together with
    // the message about it.
    co_await std::move(reporting);
}

QCoro::Task<void> SellersPage::confirmReactivate(AppUser seller)
{
    const LifetimeGuard guard(this);
    auto asking = _confirm(QStringLiteral("Rejesha Muuzaji?"),
        seller.ownerName + QStringLiteral(" ataweza kuingia tena."), QStringLiteral("Rejesha"),
        color::kGreen);
    if (!co_await std::move(asking) || !guard) {
        co_return;
    }
    // The account call is made only after a yes, as an argument of the reporting call, so a
    // cancelled question leaves the seller as he was.
    auto reporting
        = _reportChange(m_context.auth->activateSeller(seller.id), SellerChange::restore, seller.ownerName);
    co_await std::move(reporting);
}

namespace {

// A change kept here while the cloud no longer knows this computer's
// sign-in: it goes once the PIN is typed again.
QString sessionLostChangeText(SellersPage::SellerChange change, const QString& name)
{
    // All the texts open with the same reason and differ in what will happen after the next login
    // with the PIN.
    const QString lost = QStringLiteral("Kompyuta hii imetolewa kwenye wingu: ");
    switch (change) {
    case SellersPage::SellerChange::suspend:
        return lost + name + QStringLiteral(" atasimamishwa ukiingia tena kwa PIN.");
    case SellersPage::SellerChange::restore:
        return lost + name + QStringLiteral(" atarejeshwa ukiingia tena kwa PIN.");
    case SellersPage::SellerChange::remove:
        return lost + name + QStringLiteral(" amefutwa hapa; itakamilika ukiingia tena kwa PIN.");
    // Both kinds of permission change leave the switch and share the text after it.
    case SellersPage::SellerChange::permissionsFromBar:
    case SellersPage::SellerChange::permissionsFromFooter:
        break;
    }
    return lost + QStringLiteral("ruhusa za ") + name + QStringLiteral(" zitatumika ukiingia tena kwa PIN.");
}

} // namespace

// Awaits a change of a seller and tells how it ended. The change has its own task, so when the
// page closes in the meantime only the message is lost.
QCoro::Task<void> SellersPage::_reportChange(QCoro::Task<SellerWrite> change, SellerChange kind, QString name)
{
    const LifetimeGuard guard(this);
    const SellerWrite outcome = co_await std::move(change);
    if (!guard) {
        co_return;
    }
    // Read after the change has ended, since the attempt itself may be what shows that the session
    // is lost. Without a cloud object it counts as not lost.
    const bool sessionLost = m_context.cloud != nullptr && m_context.cloud->sessionLost();
    const Toast toast = changeToast(kind, outcome, name, sessionLost);
    NotificationService::show(this, toast.text, toast.type);
}

// Picks text and type from the arguments alone. A suspension that was sent gives an info message;
// one that is kept but unsent gives a warning that it will take effect when the network returns,
// or, with the session lost, after the next login with the PIN.
SellersPage::Toast SellersPage::changeToast(
    SellerChange change, SellerWrite outcome, const QString& name, bool sessionLost)
{
    // These two outcomes come first because nothing is pending after them, so the later texts that
    // promise completion would be false.
    if (outcome == SellerWrite::failed || outcome == SellerWrite::skipped) {
        return {QStringLiteral("Imeshindikana. Jaribu tena."), NotificationType::error};
    }
    const bool sent = outcome == SellerWrite::sent;
    // A lost session goes before the offline texts, as waiting for the network would not help. It
    // is ignored when the change was sent.
    if (!sent && sessionLost) {
        return {sessionLostChangeText(change, name), NotificationType::warning};
    }
    switch (change) {
    case SellerChange::suspend:
        return sent ? Toast{name + QStringLiteral(" amesimamishwa"), NotificationType::info}
                    : Toast{QStringLiteral("Hakuna mtandao: ") + name
                            + QStringLiteral(" atasimamishwa mtandao ukirudi."),
                        NotificationType::warning};
    case SellerChange::restore:
        return sent ? Toast{name + QStringLiteral(" amerejeshwa"), NotificationType::success}
                    : Toast{QStringLiteral("Hakuna mtandao: ") + name
                            + QStringLiteral(" atarejeshwa mtandao ukirudi."),
                        NotificationType::warning};
    case SellerChange::remove:
        return sent ? Toast{name + QStringLiteral(" amefutwa"), NotificationType::info}
                    : Toast{QStringLiteral("Hakuna mtandao: ") + name
                            + QStringLiteral(" amefutwa hapa; itakamilika mtandao ukirudi."),
                        NotificationType::warning};
    case SellerChange::permissionsFromBar:
    case SellerChange::permissionsFromFooter:
        // Unsent, both kinds share one warning. Once sent, a save from the bar gets a short text
        // and one from the footer names the seller.
        if (!sent) {
            return {QStringLiteral("Hakuna mtandao: ruhusa za ") + name
                    + QStringLiteral(" zitatumika mtandao ukirudi."),
                NotificationType::warning};
        }
        return change == SellerChange::permissionsFromBar
            ? Toast{QStringLiteral("Ruhusa zimehifadhiwa"), NotificationType::success}
            : Toast{QStringLiteral("Ruhusa za ") + name + QStringLiteral(" zimehifadhiwa"),
                NotificationType::success};
    }
    // Gives the function a result for a value that matches no case above.
    return {QStringLiteral("Imeshindikana. Jaribu tena."), NotificationType::error};
}

} // namespace tendaro::more
