/*
 * Builds the content of a sheet that takes a PIN twice, and the coroutine that shows it and hands
 * the PIN back. A press on the save button runs check(). A PIN that passes either closes the route
 * at once or goes to saveWith(), which keeps the sheet open until the save step answers. The PIN
 * travels as the route's QVariant result, so a route closed without one reads as nothing in
 * showNewPinBottomSheet().
 */
#include "features/auth/new_pin_sheet.h"

#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/theme/theme.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/buttons.h"
#include "core/widgets/navigator.h"
#include "features/auth/auth_frame_parts.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpressionValidator>

namespace tendaro::auth {

using namespace ui;

namespace {

// The digit count also stands in pinField()'s pattern and in the texts shown to the user, so they
// have to change together.
constexpr int kPinLength = 4;

// The validator accepts zero to four digits so that half-typed input can stand; whether the PIN is
// complete is left to check(). The field has no parent until the caller adds it to a layout.
QLineEdit* pinField(const QString& label, const char* name)
{
    auto* field = new QLineEdit;
    field->setObjectName(QString::fromLatin1(name));
    field->setPlaceholderText(label);
    field->setEchoMode(QLineEdit::Password);
    field->setMaxLength(kPinLength);
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), field));
    field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhHiddenText | Qt::ImhNoPredictiveText);
    field->setMinimumHeight(48);
    field->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    return field;
}

} // namespace

NewPinSheet::NewPinSheet(SaveStep saveStep, QWidget* parent)
    : QWidget(parent)
    , m_saveStep(std::move(saveStep))
{
    setObjectName(QStringLiteral("newPinSheet"));
    const QColor purple = color::of(color::kSellerPurple);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(12);
    QFont titleFont = styleFont(TextStyle::Title);
    titleFont.setWeight(QFont::Bold);
    column->addWidget(makeLabel(QStringLiteral("Weka PIN Yako"), titleFont, purple));
    column->addWidget(makeLabel(QStringLiteral("Mmiliki alikuwekea PIN ya muda. Weka PIN yako mwenyewe ya "
                                               "tarakimu 4 (usimwambie mtu)."),
        styleFont(TextStyle::Body), color::of(color::kMutedInk), true));
    column->addWidget(makeLabel(QStringLiteral("PIN Mpya"), styleFont(TextStyle::BodyStrong), purple));
    m_first = pinField(QStringLiteral("PIN Mpya"), "newPin");
    column->addWidget(m_first);
    column->addWidget(makeLabel(QStringLiteral("Rudia PIN"), styleFont(TextStyle::BodyStrong), purple));
    m_second = pinField(QStringLiteral("Rudia PIN"), "repeatPin");
    column->addWidget(m_second);
    m_error = makeLabel(QString(), styleFont(TextStyle::Small), color::of(color::kRed), true);
    m_error->setObjectName(QStringLiteral("newPinError"));
    m_error->hide();
    column->addWidget(m_error);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* cancel = makeButton(QStringLiteral("Ghairi"), ButtonVariant::Outlined);
    cancel->setObjectName(QStringLiteral("newPinCancel"));
    auto* save = new RoleButton(QStringLiteral("Hifadhi"), purple);
    save->setObjectName(QStringLiteral("newPinSave"));
    row->addWidget(cancel, 1);
    row->addWidget(save, 2);
    column->addLayout(row);
    m_save = save;
    m_cancel = cancel;

    connect(cancel, &QAbstractButton::clicked, this, [this]() { closeRoute(this); });
    connect(save, &QAbstractButton::clicked, this, [this]() {
        if (m_saving) {
            return;
        }
        if (const std::optional<QString> pin = check()) {
            // Without a save step the caller gets the PIN unsaved and stores it itself.
            if (m_saveStep) {
                launchDetached(
                    saveWith(*pin), [] {}, QStringLiteral("NewPinSheet.save"));
            } else {
                closeRoute(this, QVariant(*pin));
            }
        }
    });
}

QCoro::Task<> NewPinSheet::saveWith(QString pin)
{
    // The cancel button stays enabled during the save, so the sheet may be gone when the wait
    // ends. After the co_await no member may be touched before this pointer is tested; the PIN is
    // a by-value parameter and lives in the coroutine itself.
    QPointer self(this);
    m_saving = true;
    m_save->setEnabled(false);
    auto saving = m_saveStep(pin);
    const std::optional<QString> refusal = co_await std::move(saving);
    if (!self) {
        co_return;
    }
    m_saving = false;
    m_save->setEnabled(true);
    if (refusal) {
        // Kept as typed: the next press tries again.
        m_error->setText(*refusal);
        // An empty reason still counts as a refusal: the sheet stays open, only without an error
        // line.
        m_error->setVisible(!refusal->isEmpty());
        co_return;
    }
    closeRoute(this, QVariant(pin));
}

QString NewPinSheet::errorText() const
{
    // isHidden() reads the label's own hidden flag, so the text is also returned while the sheet
    // itself is not on screen.
    return m_error->isHidden() ? QString() : m_error->text();
}

// Length is tested before equality: "123" typed twice gives the length message, "1234" with "123"
// the mismatch message. A pass clears the error of an earlier try.
std::optional<QString> NewPinSheet::check()
{
    const QString first = m_first->text();
    QString error;
    std::optional<QString> pin;
    if (first.size() != kPinLength) {
        error = QStringLiteral("PIN lazima iwe tarakimu 4.");
    } else if (m_second->text() != first) {
        error = QStringLiteral("PIN hazifanani. Jaribu tena.");
    } else {
        pin = first;
    }
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
    return pin;
}

QCoro::Task<std::optional<QString>> showNewPinBottomSheet(QWidget* context, NewPinSheet::SaveStep saveStep)
{
    auto* sheet = new NewPinSheet(std::move(saveStep));
    SheetOptions options;
    options.showHandle = true;
    options.scrollControlled = true;
    auto showing = showBottomSheet(context, sheet, options);
    const RouteResult result = co_await std::move(showing);
    // Covers both a route that closed without a result and one whose result is not text.
    if (!result || !result->canConvert<QString>()) {
        co_return std::nullopt;
    }
    co_return result->toString();
}

} // namespace tendaro::auth
