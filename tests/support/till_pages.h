// The sign-in pages, the sign-out question and their dialogs of one till
// of a test, driven as its user drives them: the page shown in a window of
// its own with this till's routes, clicks on the real cards and buttons, the
// phone, user name and PIN typed as key events to the focus widget, every
// dialog read before it is answered. Several tills of one process share the
// routes, so only the till being driven has a window open.
#pragma once

#include "app/app_services.h"
#include "app/app_shell.h"
#include "app/root_ui.h"
#include "core/state/detached.h"
#include "core/widgets/navigator.h"
#include "core/widgets/overlay_route.h"
#include "core/widgets/snack_bar.h"
#include "event_loop.h"
#include "features/auth/forgot_pin_page.h"
#include "features/auth/new_pin_sheet.h"
#include "features/auth/pin_entry_page.h"
#include "features/auth/session_pin_sheet.h"
#include "features/more/desktop_more.h"
#include "features/more/more_page.h"
#include "navigator_window.h"
#include "widgets/scale_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <optional>

namespace tendaro::test {

// A message dialog as its user reads it.
struct ReadDialog
{
    QString title;
    QString text;
    QStringList buttons;
};

// Which button of a dialog its user presses after reading it.
using DialogAnswer = std::function<QString(const ReadDialog&)>;

// What a sign-in through the pages ended with.
struct SignInOutcome
{
    // The shell opened.
    bool inShell = false;
    // The PIN page's message when it refused (or the phone step's error).
    QString message;
    // The dialogs met on the way, as read.
    QList<ReadDialog> dialogs;
    // The forgot-PIN page opened by itself (the cloud holds no PIN).
    bool forgotPinOpened = false;
    // What the new-PIN sheet said when it refused the new PIN (twice), after
    // which the user gave up ("Ghairi"); the cloud may hold the new PIN.
    QString newPinRefused;
};

// What "Toka" ended with.
struct SignOutOutcome
{
    bool signedOut = false;
    QList<ReadDialog> dialogs;
};

class TillPages
{
public:
    TillPages(AppServices& services, QString appFolder)
        : services_(services)
        , folder_(std::move(appFolder))
    { }
    ~TillPages() { close(); }
    TillPages(const TillPages&) = delete;
    TillPages& operator=(const TillPages&) = delete;

    // `route` ("/login", "/shell" …) in a new window, this till's routes registered.
    void open(const QString& route)
    {
        close();
        // The app's routes bound to this till (the first screen made is not kept).
        std::unique_ptr<QWidget> rootUi(createRootUi(services_, folder_, nullptr));
        rootUi.reset();
        // Every shell made is counted: one shown for a frame and taken back too.
        shellsMade_ = std::make_shared<int>(0);
        ui::Navigator::registerRoute(
            QStringLiteral("/shell"), [context = screenContext(), made = shellsMade_] {
                ++*made;
                return new AppShell(context);
            });
        settleUi();
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        root_ = new ui::Navigator(window_.get());
        layout->addWidget(root_);
        root_->setInitialPage(ui::Navigator::createPage(route), {.name = route});
        // A phone-wide window: the sign-in form is shown as it is, not through
        // the desktop frame's scaled picture.
        window_->resize(480, 800);
        window_->show();
        window_->activateWindow();
        Q_UNUSED(QTest::qWaitForWindowActive(window_.get()));
        settleUi();
    }
    void close()
    {
        if (window_) {
            window_.reset();
            settleUi();
        }
        root_ = nullptr;
    }
    QWidget* window() const { return window_.get(); }
    ScreenContext screenContext() const { return services_.screenContext(nullptr, folder_); }
    ui::Navigator* root() const { return root_; }
    bool onlyRoute(const QString& route) const
    {
        return root_ != nullptr && root_->routeNames() == QStringList{route};
    }

    // The dialog on top, if one is open and not closing.
    std::optional<ReadDialog> dialog() const
    {
        if (!window_) {
            return std::nullopt;
        }
        QWidget* top = nullptr;
        for (QWidget* d : window_->findChildren<QWidget*>(QStringLiteral("messageDialog"))) {
            if (d->isVisible() && !closing(d)) {
                top = d;
            }
        }
        if (top == nullptr) {
            return std::nullopt;
        }
        ReadDialog read;
        if (auto* title = top->findChild<QLabel*>(QStringLiteral("dialogTitle"))) {
            read.title = title->text();
        }
        if (auto* text = top->findChild<QLabel*>(QStringLiteral("dialogText"))) {
            read.text = text->text();
        }
        for (QPushButton* b : top->findChildren<QPushButton*>(QStringLiteral("dialogButton"))) {
            read.buttons << b->text();
        }
        return read;
    }
    // Presses `button` of the dialog on top; false when it has none such.
    bool press(const QString& button)
    {
        for (QWidget* d : window_->findChildren<QWidget*>(QStringLiteral("messageDialog"))) {
            if (!d->isVisible() || closing(d)) {
                continue;
            }
            for (QPushButton* b : d->findChildren<QPushButton*>(QStringLiteral("dialogButton"))) {
                if (b->text() == button && b->isVisible()) {
                    b->click();
                    settleUi();
                    return true;
                }
            }
        }
        return false;
    }

    // A visible widget of the window by name, also inside the desktop
    // frame's scale box.
    QWidget* named(const QString& name) const
    {
        if (!window_) {
            return nullptr;
        }
        for (QWidget* w : window_->findChildren<QWidget*>(name)) {
            if (w->isVisible()) {
                return w;
            }
        }
        for (auto* box : window_->findChildren<ui::ScaleBox*>()) {
            if (QWidget* hit = box->content() ? box->content()->findChild<QWidget*>(name) : nullptr) {
                return hit;
            }
        }
        return nullptr;
    }
    QWidget* shown(const QString& name) const
    {
        QWidget* found = nullptr;
        Q_UNUSED(QTest::qWaitFor(
            [&] {
                found = named(name);
                return found != nullptr;
            },
            10000));
        return found;
    }
    static void click(QWidget* w)
    {
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            b->click();
        } else if (w != nullptr) {
            QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
        }
        settleUi();
    }
    // The field takes the focus as a click gives it; the text is typed as
    // keys to whatever then holds the focus.
    static void typeInto(QWidget* field, const QString& text)
    {
        if (field == nullptr) {
            return;
        }
        if (auto* edit = qobject_cast<QLineEdit*>(field)) {
            edit->selectAll();
        }
        field->setFocus(Qt::MouseFocusReason);
        settleUi();
        QWidget* focus = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : field;
        if (auto* edit = qobject_cast<QLineEdit*>(focus); edit != nullptr && edit->hasSelectedText()) {
            QTest::keyClick(focus, Qt::Key_Backspace);
        }
        for (const QChar c : text) {
            focus = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : field;
            QTest::keyClicks(focus, QString(c));
        }
        settleUi();
    }

    auth::PinEntryPage* pinPage() const
    {
        return root_ != nullptr ? qobject_cast<auth::PinEntryPage*>(root_->topContent()) : nullptr;
    }
    auth::NewPinSheet* newPinSheet() const
    {
        if (!window_) {
            return nullptr;
        }
        for (auto* sheet : window_->findChildren<auth::NewPinSheet*>()) {
            if (sheet->isVisible() && !closing(sheet)) {
                return sheet;
            }
        }
        return nullptr;
    }
    // The sheet the shell raises over the screen for a cloud session the
    // cloud refused, while shown.
    auth::SessionPinSheet* sessionPinSheet() const
    {
        if (!window_) {
            return nullptr;
        }
        for (auto* sheet : window_->findChildren<auth::SessionPinSheet*>()) {
            if (sheet->isVisible() && !closing(sheet)) {
                return sheet;
            }
        }
        return nullptr;
    }
    // Digits typed as keys to whatever holds the focus (the window without).
    void typeKeys(const QString& digits)
    {
        for (const QChar d : digits) {
            QWidget* target
                = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window_.get();
            QTest::keyClick(target, static_cast<Qt::Key>(Qt::Key_0 + d.digitValue()));
        }
        settleUi();
    }
    auth::ForgotPinPage* forgotPinPage() const
    {
        return root_ != nullptr ? qobject_cast<auth::ForgotPinPage*>(root_->topContent()) : nullptr;
    }

    // From the sign-in screen to the owner's PIN page: the owner's card, his
    // phone, "Endelea". Empty when the PIN page opened, else the error shown.
    std::optional<QString> toOwnerPin(const QString& phone)
    {
        open(QStringLiteral("/login"));
        click(shown(QStringLiteral("ownerCard")));
        typeInto(shown(QStringLiteral("ownerPhone")), phone);
        click(shown(QStringLiteral("ownerContinue")));
        return waitForPinPage(QStringLiteral("ownerError"));
    }
    // The same for a seller: the seller's card, the owner's phone, her user name.
    std::optional<QString> toSellerPin(const QString& ownerPhone, const QString& username)
    {
        open(QStringLiteral("/login"));
        click(shown(QStringLiteral("sellerCard")));
        typeInto(shown(QStringLiteral("seller_admin_phone")), ownerPhone);
        click(shown(QStringLiteral("sellerContinue")));
        typeInto(shown(QStringLiteral("seller_username")), username);
        click(shown(QStringLiteral("sellerContinue")));
        return waitForPinPage(QStringLiteral("sellerError"));
    }

    // The PIN typed as keys on the PIN page, then whatever follows until the
    // shell opens or the page is ready for another PIN: each dialog read and
    // answered by `answer`, the new-PIN sheet given `newPin()` (a seller's
    // temporary PIN).
    SignInOutcome typePin(
        const QString& pin, const DialogAnswer& answer, const std::function<QString()>& newPin = {})
    {
        SignInOutcome out;
        auth::PinEntryPage* page = pinPage();
        if (page == nullptr) {
            out.message = QStringLiteral("no PIN page");
            return out;
        }
        Q_UNUSED(QTest::qWaitFor([&] { return pinPage() != nullptr && !pinPage()->isBusy(); }, 10000));
        for (const QChar d : pin) {
            QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget()
                                                                     : static_cast<QWidget*>(pinPage());
            QTest::keyClick(target, static_cast<Qt::Key>(Qt::Key_0 + d.digitValue()));
        }
        bool sheetAnswered = false;
        int saves = 0;
        // The sheet said why it kept the PIN: its save ended (the PIN page
        // under it idle).
        const auto sheetRefused = [&] {
            const auto* under = window_->findChild<auth::PinEntryPage*>();
            return sheetAnswered && newPinSheet() != nullptr && under != nullptr && !under->isBusy()
                && !newPinSheet()->errorText().isEmpty();
        };
        for (;;) {
            const auto settled = [&] {
                if (onlyRoute(QStringLiteral("/shell")) || dialog() || forgotPinPage() != nullptr) {
                    return true;
                }
                if ((!sheetAnswered && newPinSheet() != nullptr) || sheetRefused()) {
                    return true;
                }
                auth::PinEntryPage* p = pinPage();
                return p != nullptr && p->digitCount() == 0 && !p->isBusy() && newPinSheet() == nullptr;
            };
            if (!QTest::qWaitFor(settled, 60000)) {
                out.message = QStringLiteral("the PIN page never settled");
                return out;
            }
            if (onlyRoute(QStringLiteral("/shell"))) {
                out.inShell = true;
                return out;
            }
            if (forgotPinPage() != nullptr) {
                out.forgotPinOpened = true;
                return out;
            }
            if (const auto read = dialog()) {
                out.dialogs << *read;
                const QString button = answer ? answer(*read) : QString();
                if (!press(button)) {
                    out.message = QStringLiteral("no button \"%1\" on \"%2\"").arg(button, read->title);
                    return out;
                }
                continue;
            }
            if (auth::NewPinSheet* sheet = newPinSheet(); sheet != nullptr && !sheetAnswered) {
                const QString chosen = newPin ? newPin() : QString();
                if (chosen.isEmpty()) {
                    click(sheet->cancelButton());
                } else {
                    typeInto(sheet->firstField(), chosen);
                    typeInto(sheet->secondField(), chosen);
                    click(sheet->saveButton());
                }
                sheetAnswered = true;
                ++saves;
                continue;
            }
            if (sheetRefused()) {
                // "Hifadhi" once more, as the sheet offers; then she gives up.
                auth::NewPinSheet* sheet = newPinSheet();
                out.newPinRefused = sheet->errorText();
                click(saves < 2 ? sheet->saveButton() : sheet->cancelButton());
                ++saves;
                continue;
            }
            out.message = pinPage() != nullptr ? pinPage()->errorMessage() : QString();
            return out;
        }
    }

    // "Toka kwenye App" on the More page, then each dialog read and
    // answered by `answer` until the sign-in screen shows or the user stays.
    SignOutOutcome signOut(const DialogAnswer& answer)
    {
        SignOutOutcome out;
        open(QStringLiteral("/login"));
        auto* more = new more::MorePage(screenContext());
        push(more);
        click(more->findChild<QPushButton*>(QStringLiteral("moreSignOut")));
        for (;;) {
            const auto next = [&] { return dialog().has_value() || onlyRoute(QStringLiteral("/login")); };
            if (!QTest::qWaitFor(next, 60000)) {
                return out;
            }
            if (onlyRoute(QStringLiteral("/login"))) {
                out.signedOut = true;
                return out;
            }
            const ReadDialog read = *dialog();
            out.dialogs << read;
            const QString button = answer ? answer(read) : QString();
            if (!press(button)) {
                return out;
            }
            // A "stay" answer ends the flow: nothing more opens once the
            // dialog has closed and the queued work has run.
            Q_UNUSED(QTest::qWaitFor([&] { return !anyOverlay(); }, 10000));
            settle(50);
            if (!dialog() && !onlyRoute(QStringLiteral("/login")) && !progressShown()) {
                return out;
            }
        }
    }

    // `page` pushed over the window's first page (opened on "/login" when
    // no window is open).
    void push(QWidget* page)
    {
        if (!window_) {
            open(QStringLiteral("/login"));
        }
        launchDetached(
            root_->push(page), [](const ui::RouteResult&) {}, QStringLiteral("test page"));
        settleUi();
    }
    // The snack bar now shown in the window (the first of its queue).
    QStringList snackBars() const
    {
        QStringList out;
        if (root_ != nullptr && !ui::currentSnackBarText(root_).isEmpty()) {
            out << ui::currentSnackBarText(root_);
        }
        return out;
    }
    // Waits for a dialog, reads it and presses what `answer` says; the
    // dialog as read, or nothing when none opened.
    std::optional<ReadDialog> answerDialog(const DialogAnswer& answer)
    {
        if (!QTest::qWaitFor([&] { return dialog().has_value(); }, 10000)) {
            return std::nullopt;
        }
        const ReadDialog read = *dialog();
        press(answer ? answer(read) : QString());
        settleUi();
        return read;
    }

    // The shells the "/shell" route made since the last open().
    int shellsMade() const { return *shellsMade_; }

private:
    static bool closing(QWidget* w)
    {
        for (QWidget* p = w; p != nullptr; p = p->parentWidget()) {
            if (auto* route = qobject_cast<ui::OverlayRoute*>(p)) {
                return route->isClosing();
            }
        }
        return false;
    }
    bool anyOverlay() const
    {
        for (const ui::OverlayRoute* route : window_->findChildren<ui::OverlayRoute*>()) {
            if (route->isVisible()) {
                return true;
            }
        }
        return false;
    }
    bool progressShown() const
    {
        for (QLabel* l : window_->findChildren<QLabel*>()) {
            if (l->isVisible() && l->text() == QStringLiteral("Inamaliza kuhifadhi...")) {
                return true;
            }
        }
        return false;
    }
    std::optional<QString> waitForPinPage(const QString& errorName)
    {
        const auto there = [&] {
            if (pinPage() != nullptr) {
                return true;
            }
            auto* error = named(errorName);
            return error != nullptr && !error->isHidden();
        };
        if (!QTest::qWaitFor(there, 30000)) {
            return QStringLiteral("the PIN page never opened (routes %1)")
                .arg(root_->routeNames().join(u','));
        }
        if (pinPage() != nullptr) {
            return std::nullopt;
        }
        QStringList texts;
        for (QLabel* l : named(errorName)->findChildren<QLabel*>()) {
            texts << l->text();
        }
        return texts.join(u' ');
    }

    AppServices& services_;
    QString folder_;
    std::unique_ptr<QWidget> window_;
    ui::Navigator* root_ = nullptr;
    std::shared_ptr<int> shellsMade_ = std::make_shared<int>(0);
};

} // namespace tendaro::test
