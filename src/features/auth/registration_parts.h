// Pieces the registration screens share: the three-step indicator, the
// bordered form field with its label and error line, the screen title block,
// the frame around a screen's content, and the pictures of the welcome and
// onboarding screens (the bundled file when the data folder has it, else our
// own drawing).
#pragma once

#include "features/common/screen_context.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace tendaro::auth {

// Three short bars, one per registration step: reached steps long and navy,
// later ones short and grey.
class StepIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit StepIndicator(int reached, QWidget* parent = nullptr);
    int reached() const { return m_reached; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_reached;
};

// A box of two visible lines for text that is one line but may wrap (an
// address): plain text only and no line breaks. Enter is left to the form as
// in a line edit; line breaks in pasted text become spaces.
class TwoLineEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    static constexpr int kVisibleLines = 2;

    explicit TwoLineEdit(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void changeEvent(QEvent* event) override;
};

// A label over a rounded box holding an icon and an edit (a line edit, or a
// TwoLineEdit); the border is navy while the edit has the focus and red while
// an error shows under it.
class FormField : public QWidget
{
    Q_OBJECT
public:
    FormField(const QString& label, const QString& hint, const QString& icon, QWidget* parent = nullptr,
        QLineEdit* edit = nullptr, const QString& labelSuffix = {});
    FormField(const QString& label, const QString& hint, const QString& icon, TwoLineEdit* lines,
        QWidget* parent = nullptr);
    QWidget* edit() const { return m_edit; }
    // Null for a field of two lines.
    QLineEdit* lineEdit() const { return m_line; }
    QString text() const;
    void setError(const QString& error);
    QString error() const { return m_errorText; }
    QLabel* errorLabel() const { return m_error; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Box;
    void build(const QString& label, const QString& labelSuffix, const QString& icon);

    QWidget* m_edit;
    QLineEdit* m_line = nullptr;
    TwoLineEdit* m_lines = nullptr;
    Box* m_box = nullptr;
    QLabel* m_error = nullptr;
    QString m_errorText;
};

// A round icon badge, a title and a grey line under it, left-aligned.
QWidget* makeTitleBlock(const QString& icon, const QString& title, const QString& line);
// The back arrow and the step indicator in one row.
QWidget* makeStepRow(int reached, std::function<void()> onBack);
// A label in a given size, weight and colour, word-wrapped.
QLabel* makeText(const QString& text, qreal pixelSize, int weight, QRgb rgba, QWidget* parent = nullptr);

// The registration chain's frame: on a narrow window the content as it is;
// from 900 pixels up the sign-in frame around it, with the title row when a
// title is given. onDigit / onDelete take digits and Backspace typed on the
// keyboard (busy answers true while they must be ignored).
struct BodyOptions
{
    QString title;
    std::function<void()> onBack;
    int desktopHeight = 660;
    std::function<void(QChar)> onDigit;
    std::function<void()> onDelete;
};
QWidget* wrapInAuthBody(QWidget* content, BodyOptions options);

// The picture under `asset` ("assets/business1.jpg") from the data folder
// when it is there, else our own drawing of it at `size`. Null only when
// neither exists.
QImage authPicture(const QString& asset, QSize size);

// Wipes the device for the owner who just signed in or was made, keeping
// that owner's cloud session and sending nothing under it. False when the
// context has no state, or the wipe failed or was refused (logged after
// `logPrefix`).
QCoro::Task<bool> wipeKeepingOwnerSession(ScreenContext context, QString logPrefix);
// The same, giving why not in the user's words: the refusal of the check
// that the earlier account can sign in again, else that the wipe failed.
// Nothing when the device was wiped.
QCoro::Task<std::optional<QString>> wipeForNewOwner(ScreenContext context, QString logPrefix);

// What wipes the books an earlier account left on this computer.
enum class EarlierBooksWipe {
    registration, // a new owner's registration
    signIn, // another owner's sign-in with his phone and PIN
    pinReset, // another owner's new PIN from "Umesahau PIN?", which signs him in
};
// Before such a wipe: when the books hold what only this computer keeps
// (customers' e-mails and addresses), a question says what leaves this
// computer with them. True when the user goes on ("Endelea") or nothing
// such is here; false for "Rudi" or the question dismissed.
QCoro::Task<bool> confirmDeviceOnlyLoss(QWidget* page, ScreenContext context, EarlierBooksWipe by);

// Whether the owner of `phone`, signing in here, wipes the books of another
// account: another owner's, or those a seller of another owner holds.
bool replacesAnotherAccount(const AuthState& auth, const QString& phone);

// The warning that queued changes have not reached the cloud: true for
// "Toka hata hivyo", false for the way back.
using UnsentLossQuestion = std::function<QCoro::Task<bool>(QWidget*)>;

// Everything said and done before another owner's arrival wipes the earlier
// account's books, in this order: a refused wipe is said (false, nothing
// sent); that account's queued writes go out under its own session (`busy`
// shows the page busy meanwhile); what would still be lost is asked about
// with `askUnsent` (none given: false); then confirmDeviceOnlyLoss. True to
// go on; false stops there, wiping nothing and sending nothing more.
QCoro::Task<bool> guardEarlierBooksWipe(QWidget* page, ScreenContext context, EarlierBooksWipe by,
    UnsentLossQuestion askUnsent, std::function<void(bool)> busy);

// Opens the shell as the only route of the root navigator holding `page`,
// fading in over `fade`; false when there is no navigator or no "/shell".
bool openShell(QWidget* page, std::chrono::milliseconds fade = std::chrono::milliseconds(600));

// The phone number handed on by the registration screen in its stored form:
// "+255" followed by the national digits.
QString businessPhoneOf(const QString& typed);

} // namespace tendaro::auth
