/*
 * Collects a new seller's details and lets them through in stages. The user name is checked on
 * each change of its text and the outcome kept in m_error, which also holds back saving. A save
 * tests the fields, asks about the owner's other shops, builds the record and awaits the page's
 * callback. Two flags govern repeated presses: m_checking while an answer is awaited, m_done once
 * the seller is stored.
 */
#include "features/more/sellers_add_sheet.h"

#include "features/more/people_form.h"

#include "core/state/auth_state.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/labels.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/navigator.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/text_fit.h"
#include "features/more/sellers_parts.h"
#include "models/name_text.h"
#include "widgets/phone_field.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace tendaro::more {

using namespace tendaro::ui;

namespace {

// The counter under the PIN field has its "/4" written out as text, so both must change together.
constexpr int kPinLength = 4;
constexpr int kMinUsername = 3;
constexpr int kFieldIcon = 20;

const QString kFillAll = QStringLiteral("Jaza sehemu zote");
const QString kTakenElsewhere = QStringLiteral("Username hii inatumika kwenye tawi jingine");

QLabel* fieldLabel(const QString& text, QWidget* parent)
{
    return textLabel(text, 13, QFont::DemiBold, color::kInk, parent);
}

void leadingIcon(QLineEdit* field, const QString& icon)
{
    field->addAction(
        QIcon(iconPixmap(icon, kFieldIcon, color::of(color::kMutedInk))), QLineEdit::LeadingPosition);
}

} // namespace

SellerAddSheet::SellerAddSheet(const ScreenContext& context, OnSave onSave, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_onSave(std::move(onSave))
{
    setObjectName(QStringLiteral("addSellerSheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 8, 24, 24);
    layout->setSpacing(6);
    layout->addWidget(sheetTitle(QStringLiteral("Muuzaji Mpya"), this));
    layout->addSpacing(12);

    layout->addWidget(fieldLabel(QStringLiteral("Jina Kamili *"), this));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("sellerName"));
    decorateField(m_name, QStringLiteral("Mf. Asha Mwinyi"));
    limitToName(m_name);
    // textEdited fires for the user's typing and not for setText, so the correction below does not
    // call this handler again.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString capital = capitalisedWords(text);
        if (capital != text) {
            // setText moves the cursor to the end. Putting it back lets the user correct a letter
            // in the middle of a name; the position still fits because capitalising keeps the
            // length.
            const int cursor = m_name->cursorPosition();
            m_name->setText(capital);
            m_name->setCursorPosition(cursor);
        }
    });
    layout->addWidget(m_name);
    layout->addSpacing(8);

    layout->addWidget(fieldLabel(QStringLiteral("Namba ya Simu *"), this));
    m_phone = new PhoneField(this);
    m_phone->setObjectName(QStringLiteral("sellerPhone"));
    decorateField(m_phone, QStringLiteral("0712 345 678"));
    layout->addWidget(m_phone);
    layout->addSpacing(8);

    layout->addWidget(fieldLabel(QStringLiteral("Username (ya kipekee) *"), this));
    m_username = new QLineEdit(this);
    m_username->setObjectName(QStringLiteral("sellerUsername"));
    decorateField(m_username, QStringLiteral("Mf. asha_duka"));
    leadingIcon(m_username, QStringLiteral("alternate_email"));
    m_usernameOk = m_username->addAction(
        QIcon(iconPixmap(QStringLiteral("check_circle"), kFieldIcon, color::of(color::kGreen))),
        QLineEdit::TrailingPosition);
    m_usernameOk->setVisible(false);
    // textChanged also covers text set by code, so the error and the tick follow those changes
    // too.
    connect(m_username, &QLineEdit::textChanged, this, [this] { _recheckUsername(); });
    layout->addWidget(m_username);
    m_errorLabel = textLabel(QString(), 12, QFont::Normal, color::kErrorInk, this);
    m_errorLabel->setObjectName(QStringLiteral("usernameError"));
    m_errorLabel->setVisible(false);
    layout->addWidget(m_errorLabel);
    layout->addSpacing(8);

    layout->addWidget(fieldLabel(QStringLiteral("PIN ya Muda (nambari 4) *"), this));
    m_pin = pinInput(this);
    m_pin->setObjectName(QStringLiteral("sellerPin"));
    decorateField(m_pin, QStringLiteral("Mf. 4821"));
    leadingIcon(m_pin, QStringLiteral("lock"));
    layout->addWidget(m_pin);
    auto* pinNotes = new QHBoxLayout;
    auto* note = textLabel(
        QStringLiteral("Muuzaji atabadilisha PIN mara ya kwanza"), 12, QFont::Normal, color::kMutedInk, this);
    pinNotes->addWidget(note, 1);
    m_pinCounter = textLabel(QStringLiteral("0/4"), 12, QFont::Normal, color::kMutedInk, this);
    m_pinCounter->setObjectName(QStringLiteral("pinCounter"));
    pinNotes->addWidget(m_pinCounter);
    layout->addLayout(pinNotes);
    connect(m_pin, &QLineEdit::textChanged, this,
        [this](const QString& text) { m_pinCounter->setText(QStringLiteral("%1/4").arg(text.size())); });
    layout->addSpacing(16);

    m_save = makeButton(QStringLiteral("Hifadhi Muuzaji"), ButtonVariant::Filled, QString(), this);
    m_save->setObjectName(QStringLiteral("saveSeller"));
    m_save->setMinimumHeight(size::kButtonHeight);
    connect(m_save, &QPushButton::clicked, this, [this] {
        launchDetached(
            _save(), [] {}, QStringLiteral("SellerAddSheet::save"));
    });
    layout->addWidget(m_save);
}

// The arg calls fill the lowest place markers left: two colours go to %1 and %2, the radius to %3,
// the last two colours to %4 and %5. Moving a call or renumbering a marker shifts the values.
void SellerAddSheet::decorateField(QLineEdit* field, const QString& hint)
{
    field->setPlaceholderText(hint);
    field->setMinimumHeight(size::kButtonHeight);
    field->setFont(styleFont(TextStyle::Body));
    field->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: %3px;"
                       " padding: 0 10px; color: %4; }"
                       "QLineEdit:focus { border: 2px solid %5; }")
            .arg(color::css(color::kNeutralTint), color::css(color::kFieldBorder))
            .arg(radius::kField)
            .arg(color::css(color::kInk), color::css(color::kNavy)));
}

// Raises a lower-case letter only where a word starts and leaves the rest as typed: "asha mwinyi"
// becomes "Asha Mwinyi", "aSHA" becomes "ASHA", and "1asha" stays, since the digit already began
// the word.
QString SellerAddSheet::capitalisedWords(const QString& text)
{
    QString out = text;
    bool start = true;
    for (QChar& c : out) {
        if (c.isSpace()) {
            start = true;
            continue;
        }
        if (start && c.isLower()) {
            c = c.toUpper();
        }
        start = false;
    }
    return out;
}

// The tests run from cheap to costly and the first that fails gives the text. An empty name is no
// error here, so an untouched field shows nothing; _save() reports it as a missing field. Without
// an account state the availability test is left out.
QString SellerAddSheet::usernameError(const QString& trimmed, const AuthState* auth)
{
    if (trimmed.isEmpty()) {
        return {};
    }
    if (trimmed.size() < kMinUsername) {
        return QStringLiteral("Angalau herufi 3");
    }
    static const QRegularExpression allowed(QStringLiteral("^[a-z0-9_]+$"));
    // Capitals pass because the lower-case form is matched, and that is the form _save() stores:
    // "Asha_1" is accepted and kept as "asha_1".
    if (!allowed.match(trimmed.toLower()).hasMatch()) {
        return QStringLiteral("Herufi ndogo, nambari, na underscore tu");
    }
    if (auth != nullptr && !auth->isUsernameAvailable(trimmed)) {
        return QStringLiteral("Username hii tayari inatumika");
    }
    return {};
}

bool SellerAddSheet::usernameAccepted() const
{
    return m_usernameOk->isVisible();
}

// Keeps the stored error, its label and the green tick in step. The tick needs both no error and
// some text, so an empty field shows neither tick nor error.
void SellerAddSheet::_showError(const QString& error)
{
    m_error = error;
    m_errorLabel->setText(error);
    m_errorLabel->setVisible(!error.isEmpty());
    m_usernameOk->setVisible(error.isEmpty() && !m_username->text().trimmed().isEmpty());
}

void SellerAddSheet::_recheckUsername()
{
    _showError(usernameError(m_username->text().trimmed(), m_context.auth));
}

QCoro::Task<void> SellerAddSheet::_save()
{
    // One save at a time: a second press while the other shops are asked
    // does nothing.
    if (m_checking || m_done || m_context.auth == nullptr) {
        co_return;
    }
    const QString name = cleanName(m_name->text());
    const QString phone = m_phone->digits().trimmed();
    const QString username = m_username->text().trimmed();
    const QString pin = m_pin->text();
    if (name.isEmpty() || phone.isEmpty() || username.isEmpty() || pin.size() != kPinLength) {
        showSnackBar(this, kFillAll, SnackBarOptions::error());
        co_return;
    }
    // Silent because the label under the user name already shows the reason.
    if (!m_error.isEmpty()) {
        co_return;
    }
    AuthState* auth = m_context.auth;
    // The sheet can be destroyed during an await. The guard is taken before the first one and
    // tested after each, ahead of any use of a member.
    const LifetimeGuard guard(this);
    m_checking = true;
    auto asking = auth->isUsernameTakenInOtherShops(username.toLower());
    const bool taken = co_await std::move(asking);
    if (!guard) {
        co_return;
    }
    m_checking = false;
    if (taken) {
        // This error stays, and blocks saving, until the user name's text changes and is checked
        // afresh.
        _showError(kTakenElsewhere);
        co_return;
    }
    // The seller starts with no permissions and must change the PIN at the first login. The typed
    // PIN travels beside the record, whose own pin field stays empty.
    AppUser record = AppUser::withRole({
        .id = auth->generateSellerId(),
        .ownerName = name,
        .phone = phone,
        .username = username.toLower(),
        .pin = QString(),
        .role = UserRole::seller,
        .createdAt = DateTime::now(),
        .permissions = SellerPermissions::none(),
        .mustChangePinOnFirstLogin = true,
    });
    if (!m_onSave) {
        co_return;
    }
    // Busy until the page has the answer: a second press waits for it.
    m_checking = true;
    auto storing = m_onSave(std::move(record), pin);
    const bool stored = co_await std::move(storing);
    if (!guard) {
        co_return;
    }
    m_checking = false;
    if (!stored) {
        // Nothing was kept: what was typed stays for another press.
        co_return;
    }
    // Set before closing so that another press on the sheet while it goes away cannot store a
    // second seller.
    m_done = true;
    closeRoute(this);
}

} // namespace tendaro::more
