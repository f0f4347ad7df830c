/*
 * Collects the details for opening a business account, checks them and leads on to the later
 * registration steps. A press on the button runs one coroutine: the typed values are validated,
 * tidied into a copy, and carried past a wait for the cloud and a code screen that confirms the
 * phone number. A number that already has an account ends in a dialog offering sign-in; otherwise
 * the business type screen receives the tidied details. The page can disappear during each wait,
 * so a lifetime guard is consulted before its members are used again.
 */
#include "features/auth/register_page.h"

#include "core/services/firebase_init.h"
#include "core/services/otp_service.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/widgets/buttons.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/navigator.h"
#include "core/widgets/progress_ring.h"
#include "core/widgets/text_fit.h"
#include "features/auth/otp_verify_page.h"
#include "features/auth/registration_parts.h"
#include "models/name_text.h"
#include "widgets/phone_field.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextCursor>
#include <QVBoxLayout>

namespace tendaro::auth {

using namespace ui;

namespace {

// Indexes into m_fields, so the order here must match the list filled in the constructor; a
// mismatch would read values from, and show errors on, the wrong field.
enum Field { kOwnerName, kPhone, kBusinessName, kBusinessAddress, kEmail };

// Whether the letter just typed, the one before `cursor`, starts a word (or
// a sentence) and is to be capitalised, as a phone keyboard does.
bool startsCapital(const QString& text, int cursor, bool sentencesOnly)
{
    // The letter sits at cursor - 1, so these bounds keep the access valid for an empty text or a
    // cursor at the start. Capitals, digits and spaces end here too.
    if (cursor <= 0 || cursor > text.size() || !text.at(cursor - 1).isLower()) {
        return false;
    }
    if (cursor == 1) {
        return true;
    }
    // Word mode looks at the character before the letter: in "juma h" with the cursor at 6, index
    // 5 is "h" and index 4 a space, so "h" qualifies. In "juma" with the cursor at 4 the neighbour
    // is "m", so nothing changes.
    if (!sentencesOnly) {
        return text.at(cursor - 2).isSpace();
    }
    // Trimming lets spaces or line breaks stand between the sentence end and the letter: for
    // "Kariakoo. d" the text before is "Kariakoo." and "d" qualifies, while after "Kariakoo, " it
    // does not.
    const QString before = text.left(cursor - 1).trimmed();
    return before.isEmpty() || before.endsWith(u'.') || before.endsWith(u'!') || before.endsWith(u'?');
}

void autoCapitalize(QLineEdit* edit, bool sentencesOnly)
{
    // textEdited reports the user's edits only, so the setText below does not call this handler
    // again.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, sentencesOnly](const QString& text) {
        const int cursor = edit->cursorPosition();
        if (!startsCapital(text, cursor, sentencesOnly)) {
            return;
        }
        QString changed = text;
        changed[cursor - 1] = text.at(cursor - 1).toUpper();
        edit->setText(changed);
        // setText leaves the cursor at the end, which would throw the user out of place when
        // typing in the middle of a name.
        edit->setCursorPosition(cursor);
    });
}

void autoCapitalize(QPlainTextEdit* edit, bool sentencesOnly)
{
    // Unlike textEdited, textChanged also fires for changes made by code, so the insertion below
    // enters this handler again. For a typed "m" the second run finds "M" before the cursor and
    // returns.
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, sentencesOnly] {
        QTextCursor cursor = edit->textCursor();
        if (!startsCapital(edit->toPlainText(), cursor.position(), sentencesOnly)) {
            return;
        }
        // Selects just the typed letter, so that insertText replaces it instead of adding a second
        // one. This cursor is a copy; moving it does not move the one the user sees.
        cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor);
        cursor.insertText(cursor.selectedText().toUpper());
    });
}

} // namespace

// Builds the form inside a scroll area, below a step row that stays in place while the fields
// scroll. The button and its spinner are kept as members because setBusy switches between them.
RegisterPage::RegisterPage(const ScreenContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("RegisterPage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeStepRow(1, [this] { closeRoute(this); }));

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* form = new QWidget;
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(24, 4, 24, 24);
    formLayout->setSpacing(14);
    formLayout->addWidget(makeTitleBlock(QStringLiteral("person_outline"),
        QStringLiteral("Sajili Biashara Yako"), QStringLiteral("Hatua 1 ya 3 — Taarifa za Msingi")));
    formLayout->addSpacing(6);

    auto* name = new FormField(QStringLiteral("Jina Lako Kamili"), QStringLiteral("Mf. Juma Hassan Mwinyi"),
        QStringLiteral("person_outline"));
    autoCapitalize(name->lineEdit(), false);
    limitToName(name->lineEdit());
    auto* phone = new FormField(QStringLiteral("Namba ya Simu"), QStringLiteral("712 345 678"),
        QStringLiteral("phone"), nullptr, new PhoneField);
    auto* business = new FormField(
        QStringLiteral("Jina la Biashara"), QStringLiteral("Mf. DUKA LA JUMA"), QStringLiteral("storefront"));
    autoCapitalize(business->lineEdit(), false);
    limitToName(business->lineEdit());
    auto* addressLines = new TwoLineEdit;
    addressLines->setObjectName(QStringLiteral("addressEdit"));
    auto* address = new FormField(QStringLiteral("Anuani ya Biashara"),
        QStringLiteral("Mf. Mtaa wa Uhuru, Kariakoo, Dar es Salaam"), QStringLiteral("location_on"),
        addressLines);
    autoCapitalize(addressLines, true);
    auto* email = new FormField(QStringLiteral("Email"), QStringLiteral("Mf. juma@gmail.com"),
        QStringLiteral("mail_outline"), nullptr, nullptr, QStringLiteral("(hiari)"));
    // Hints steer an on-screen keyboard and do not check the text; emailError does that.
    email->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
    // Same order as the Field enum.
    m_fields = {name, phone, business, address, email};

    formLayout->addWidget(name);
    formLayout->addWidget(phone);
    auto* note = new QWidget;
    auto* noteRow = new QHBoxLayout(note);
    noteRow->setContentsMargins(2, 0, 0, 0);
    noteRow->setSpacing(6);
    noteRow->addWidget(new IconView(QStringLiteral("info_outline"), 14, color::of(color::kMutedInk)));
    noteRow->addWidget(makeText(QStringLiteral("Namba hii itatumika kuingia kwenye app"), 12, QFont::Normal,
                           color::kMutedInk),
        1);
    formLayout->addWidget(note);
    formLayout->addWidget(business);
    formLayout->addWidget(address);
    formLayout->addWidget(makeText(QStringLiteral("Unaweza kubadilisha anuani baadaye kwenye mipangilio"), 12,
        QFont::Normal, color::kFaintInk));
    formLayout->addWidget(email);
    formLayout->addSpacing(8);

    m_next = makeButton(QStringLiteral("Endelea"), ButtonVariant::Filled, QStringLiteral("arrow_forward"));
    m_next->setObjectName(QStringLiteral("nextButton"));
    // Right-to-left layout places the arrow after the label.
    m_next->setLayoutDirection(Qt::RightToLeft);
    m_next->setMinimumHeight(52);
    // Kept because setBusy clears the button's icon while waiting and needs this one to restore
    // it.
    m_arrow = m_next->icon();
    auto* spinnerLayout = new QHBoxLayout(m_next);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    m_spinner = new ProgressRing(20, 2, Qt::white);
    m_spinner->hide();
    spinnerLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    connect(m_next, &QPushButton::clicked, this, [this] {
        launchDetached(
            _onNext(), [] {}, QStringLiteral("RegisterPage._onNext"));
    });
    formLayout->addWidget(m_next);
    formLayout->addStretch(1);
    scroll->setWidget(form);
    column->addWidget(scroll, 1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(wrapInAuthBody(content, BodyOptions{}));
}

FormField* RegisterPage::field(int index) const
{
    // value() gives null for an index outside the list, so callers can get no field back.
    return m_fields.value(index);
}

// Returns the message to show, or an empty string when the address is acceptable. The field is
// optional, so blank input passes.
QString RegisterPage::emailError(const QString& typed)
{
    const QString email = typed.trimmed();
    if (email.isEmpty()) {
        return {};
    }
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return pattern.match(email).hasMatch() ? QString() : QStringLiteral("Email si sahihi");
}

// Judges the values after the same trimming and cleanName that cleaned() applies, so input that
// tidying would empty is refused here. An empty message means the field is fine.
RegisterErrors RegisterPage::validate(const RegistrationDetails& typed)
{
    RegisterErrors errors;
    if (cleanName(typed.ownerName).isEmpty()) {
        errors.ownerName = QStringLiteral("Jina linahitajika");
    }
    const QString phone = typed.phone.trimmed();
    if (phone.isEmpty()) {
        errors.phone = QStringLiteral("Simu inahitajika");
    } else if (phone.size() <= 8) {
        errors.phone = QStringLiteral("Namba si sahihi");
    }
    if (cleanName(typed.businessName).isEmpty()) {
        errors.businessName = QStringLiteral("Jina la biashara linahitajika");
    }
    if (typed.businessAddress.trimmed().isEmpty()) {
        errors.businessAddress = QStringLiteral("Anuani inahitajika");
    }
    errors.email = emailError(typed.email);
    return errors;
}

RegistrationDetails RegisterPage::cleaned(const RegistrationDetails& typed)
{
    return RegistrationDetails{cleanName(typed.ownerName), typed.phone.trimmed(),
        cleanName(typed.businessName), typed.businessAddress.trimmed(), typed.email.trimmed().toLower()};
}

RegistrationDetails RegisterPage::typed() const
{
    return RegistrationDetails{m_fields[kOwnerName]->text(), m_fields[kPhone]->text(),
        m_fields[kBusinessName]->text(), m_fields[kBusinessAddress]->text(), m_fields[kEmail]->text()};
}

void RegisterPage::setBusy(bool busy)
{
    m_busy = busy;
    m_next->setEnabled(!busy);
    m_next->setText(busy ? QString() : QStringLiteral("Endelea"));
    m_next->setIcon(busy ? QIcon() : m_arrow);
    m_spinner->setVisible(busy);
}

// Runs from validation to the business type screen, suspending for the cloud, the code screen and
// possibly the dialog. Each early return leaves the form as typed for another try.
QCoro::Task<void> RegisterPage::_onNext()
{
    if (m_busy) {
        co_return;
    }
    const RegisterErrors errors = validate(typed());
    // All five results are passed on, empty ones too, so a message from an earlier press does not
    // outlive its cause.
    m_fields[kOwnerName]->setError(errors.ownerName);
    m_fields[kPhone]->setError(errors.phone);
    m_fields[kBusinessName]->setError(errors.businessName);
    m_fields[kBusinessAddress]->setError(errors.businessAddress);
    m_fields[kEmail]->setError(errors.email);
    if (!errors.ok()) {
        co_return;
    }
    setBusy(true);
    // Copied before the first wait, so the number verified and the details handed on stay the same
    // whatever happens to the fields meanwhile.
    const RegistrationDetails details = cleaned(typed());

    LifetimeGuard guard(this);
    launchDetached(
        FirebaseInit::start(), [] {}, QStringLiteral("FirebaseInit.start"));
    // The answer does not matter: the code screen waits for the cloud again.
    auto ready = FirebaseInit::ensureReady(kCloudWait);
    co_await std::move(ready);
    if (!guard) {
        co_return;
    }
    // Ends the busy state before any further return, so the button works again when the user comes
    // back from the code screen.
    setBusy(false);

    Navigator* navigator = Navigator::of(this);
    if (!navigator) {
        co_return;
    }
    auto* codePage = new OtpVerifyPage(
        m_context, details.phone, QStringLiteral("Namba inathibitishwa kabla ya kufungua akaunti."));
    auto verifying = navigator->push(codePage);
    const RouteResult verified = co_await std::move(verifying);
    // Leaving the code screen without a true result counts as not verified.
    if (!verified || !verified->toBool()) {
        co_return;
    }
    if (!guard) {
        co_return;
    }
    OtpService* otp = m_context.otp;
    // Without an OtpService, or without an answer from it, the number is treated as not registered
    // and the sign-up goes on.
    if (otp && otp->registered().value_or(false)) {
        auto dialog = _showAlreadyRegisteredDialog();
        co_await std::move(dialog);
        co_return;
    }
    // Looked up afresh, since the page may have left its navigator during the wait.
    navigator = Navigator::of(this);
    if (!navigator) {
        co_return;
    }
    auto choosing = navigator->push(new BusinessTypePage(m_context, details));
    // The result is not awaited: this coroutine ends while the next screen stays open.
    Q_UNUSED(choosing);
}

QCoro::Task<void> RegisterPage::_showAlreadyRegisteredDialog()
{
    LifetimeGuard guard(this);
    MessageDialogSpec spec;
    spec.title = QStringLiteral("Namba Imesajiliwa");
    spec.text = QStringLiteral("Namba hii tayari ina akaunti. Tafadhali tumia \"Ingia\" badala ya usajili.");
    spec.buttons = {DialogButton{QStringLiteral("Sawa"), 0, ButtonVariant::Text},
        DialogButton{QStringLiteral("Ingia Sasa"), 1, ButtonVariant::Filled}};
    auto showing = showMessageDialog(this, spec);
    const RouteResult choice = co_await std::move(showing);
    // Only "Ingia Sasa" carries 1; "Sawa" carries 0, and a dialog closed without a choice has no
    // value, so both leave the user on the form.
    if (!guard || !choice || choice->toInt() != 1) {
        co_return;
    }
    Navigator* navigator = Navigator::of(this);
    if (!navigator) {
        co_return;
    }
    if (navigator->canPop()) {
        navigator->close(this);
        co_return;
    }
    // Opened in place of the welcome screen: nothing lies below, so the
    // sign-in screen takes this one's place.
    auto signIn = navigator->pushNamed(QStringLiteral("/login"));
    Q_UNUSED(signIn);
    // The sign-in screen is pushed first so that closing this page never empties the stack; with a
    // depth of 1 this page stays.
    if (navigator->depth() > 1) {
        navigator->close(this);
    }
}

} // namespace tendaro::auth
