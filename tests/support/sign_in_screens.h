#pragma once
// A till's sign-in screens as a user drives them: the app's routes of that
// till (the last till opened owns the process-wide routes), a window whose
// root navigator shows one of them, the welcome cards clicked, phone and user
// name typed with key events into the focused field, the PIN typed on the
// keyboard, a temporary PIN replaced in its sheet, the session PIN sheet over
// the shell, "Toka" and the questions on top read before they are answered.
// It counts the shells made, so that a shell shown for a frame and taken back
// is seen too.

#include "app/app_shell.h"
#include "app/root_ui.h"
#include "click_on_top.h"
#include "core/state/auth_state.h"
#include "core/state/detached.h"
#include "core/widgets/navigator.h"
#include "embedded_till.h"
#include "features/auth/new_pin_sheet.h"
#include "features/auth/pin_entry_page.h"
#include "features/auth/session_pin_sheet.h"
#include "features/common/screen_context.h"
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

#include <gtest/gtest.h>

#include <memory>

namespace tendaro::test {

class SignInScreens
{
public:
    SignInScreens(Till& till, QString appFolder)
        : till_(till)
        , folder_(std::move(appFolder))
    { }
    ~SignInScreens() { close(); }
    SignInScreens(const SignInScreens&) = delete;
    SignInScreens& operator=(const SignInScreens&) = delete;

    // The till's routes and a window whose root navigator shows `route`.
    void open(const QString& route = QStringLiteral("/login"), QSize size = QSize(800, 700))
    {
        registerRoutes();
        show(ui::Navigator::createPage(route), route, size);
    }
    // The till's routes and a window whose root navigator shows `page`
    // (taken) under the name `route`.
    void open(QWidget* page, const QString& route, QSize size = QSize(800, 700))
    {
        registerRoutes();
        show(page, route, size);
    }
    void close()
    {
        window.reset();
        root = nullptr;
        settleUi(5);
    }
    ScreenContext context() const { return till_.services->screenContext(nullptr, folder_); }

    bool onlyRoute(const char* route) const
    {
        return root != nullptr && root->routeNames() == QStringList{QString::fromLatin1(route)};
    }
    bool shellShown() const { return onlyRoute("/shell"); }
    bool atSignIn() const
    {
        return root != nullptr && !root->routeNames().isEmpty()
            && root->routeNames().constLast() == QStringLiteral("/login");
    }
    // The routes shown, for a failure's message.
    std::string routes() const { return root != nullptr ? root->routeNames().join(u',').toStdString() : ""; }

    // A visible widget of the window, also inside the desktop frame's scale box.
    QWidget* named(const QString& name) const
    {
        for (QWidget* w : window->findChildren<QWidget*>(name)) {
            if (w->isVisible()) {
                return w;
            }
        }
        for (auto* box : window->findChildren<ui::ScaleBox*>()) {
            if (QWidget* hit = box->content() ? box->content()->findChild<QWidget*>(name) : nullptr) {
                return hit;
            }
        }
        return nullptr;
    }
    // The widget once the step that holds it is shown.
    QWidget* shown(const QString& name) const
    {
        QWidget* found = nullptr;
        const bool there = QTest::qWaitFor(
            [&] {
                found = named(name);
                return found != nullptr;
            },
            5000);
        EXPECT_TRUE(there) << name.toStdString();
        return found;
    }
    void click(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            b->click();
        } else {
            QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
        }
        settleUi(5);
    }
    void click(const QString& name) { click(shown(name)); }
    // Typed into the field with key events, the field focused as a click
    // leaves it, after what it held is cleared.
    void type(const QString& field, const QString& text)
    {
        auto* edit = qobject_cast<QLineEdit*>(shown(field));
        ASSERT_NE(edit, nullptr) << field.toStdString();
        edit->setFocus();
        edit->clear();
        QTest::keyClicks(edit, text);
        settleUi(5);
    }
    // Typed on the keyboard of this window: at its focus widget, else at the
    // window itself.
    void typeKeys(const QString& text)
    {
        QApplication::setActiveWindow(window.get());
        for (const QChar c : text) {
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(
                focus != nullptr && window->isAncestorOf(focus) ? focus : window.get(), c.toLatin1());
            settleUi(1);
        }
        settleUi(5);
    }

    // ---- what is on top ----
    // The visible label's text of the page on top ("" when there is none).
    QString topText(const char* name) const
    {
        QString text;
        for (QLabel* l : root->topContent()->findChildren<QLabel*>(QLatin1String(name))) {
            text = l->isVisible() ? l->text() : text;
        }
        return text;
    }
    // Waits for a dialog titled `title` on top; its text.
    QString dialog(const QString& title)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return topText("dialogTitle") == title; }, 10000))
            << "dialog " << title.toStdString() << "; on top: " << topText("dialogTitle").toStdString();
        return topText("dialogText");
    }
    // Presses the visible button of the page on top with that text.
    bool press(const QString& label)
    {
        if (QPushButton* b = shownButton(root->topContent(), label)) {
            click(b);
            return true;
        }
        return false;
    }

    // ---- the PIN screen ----
    auth::PinEntryPage* pinPage() const
    {
        return root != nullptr ? qobject_cast<auth::PinEntryPage*>(root->topContent()) : nullptr;
    }
    QString pinError() const { return pinPage() != nullptr ? pinPage()->errorMessage() : QString(); }
    // The PIN's digits on the keyboard, as a user types them on the PIN
    // screen: at its focus widget, else at the window itself with nothing
    // focused (a field left focused in another window or a page going away
    // would take the keys).
    void keyPin(const QString& pin)
    {
        const bool ready
            = QTest::qWaitFor([&] { return pinPage() != nullptr && !pinPage()->isBusy(); }, 5000);
        ASSERT_TRUE(ready) << "no PIN screen";
        QApplication::setActiveWindow(window.get());
        QWidget* target = QApplication::focusWidget();
        if (target == nullptr || !pinPage()->isAncestorOf(target)) {
            if (target != nullptr) {
                target->clearFocus();
            }
            target = window.get();
        }
        for (const QChar d : pin) {
            QTest::keyClick(target, static_cast<Qt::Key>(Qt::Key_0 + d.digitValue()));
        }
        settleUi(5);
    }
    // The PIN typed (keyPin), then the screen's answer: "" once the shell or
    // the sheet for her own PIN is shown, else its message.
    QString typePin(const QString& pin)
    {
        keyPin(pin);
        if (::testing::Test::HasFatalFailure()) {
            return QStringLiteral("(no PIN screen)");
        }
        const bool answered = QTest::qWaitFor(
            [&] {
                auth::PinEntryPage* page = pinPage();
                return shellShown() || newPinSheet() != nullptr
                    || (page != nullptr && !page->isBusy() && page->digitCount() == 0 && page->hasError());
            },
            10000);
        EXPECT_TRUE(answered) << "the PIN screen never answered";
        settleUi(5);
        return shellShown() || newPinSheet() != nullptr ? QString()
            : pinPage() != nullptr                      ? pinPage()->errorMessage()
                                                        : QStringLiteral("(the PIN screen is gone)");
    }
    auth::NewPinSheet* newPinSheet() const
    {
        return root != nullptr ? qobject_cast<auth::NewPinSheet*>(root->topContent()) : nullptr;
    }
    // The sheet the shell raises over the screen for a session the cloud
    // refused, while shown.
    auth::SessionPinSheet* sessionPinSheet() const
    {
        auto* found = window != nullptr ? window->findChild<auth::SessionPinSheet*>() : nullptr;
        return found != nullptr && found->isVisible() ? found : nullptr;
    }

    // ---- sign-ins ----
    // From the welcome screen (a till nobody registered on) "Nina Akaunti
    // Tayari" to the sign-in screen; nothing where that is shown already.
    void toSignIn()
    {
        if (!atSignIn()) {
            click("haveAccountButton");
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return atSignIn(); }, 5000)) << routes();
    }
    // The owner card and his number: the PIN screen.
    void ownerPhoneStep(const QString& phone)
    {
        toSignIn();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        click("ownerCard");
        type("ownerPhone", phone);
        click("ownerContinue");
        ASSERT_TRUE(QTest::qWaitFor([&] { return pinPage() != nullptr; }, 20000)) << "no PIN screen";
    }
    // The owner's number and PIN: "" once the shell is shown, else the
    // PIN screen's message.
    QString ownerSignsIn(const QString& phone, const QString& pin)
    {
        ownerPhoneStep(phone);
        return ::testing::Test::HasFatalFailure() ? QStringLiteral("(no PIN screen)") : typePin(pin);
    }
    // The seller card, the owner's number, her user name and PIN; a
    // temporary PIN is replaced by `ownPin`. "" once the shell is shown.
    QString sellerSignsIn(const QString& ownerPhone, const QString& username, const QString& pin,
        const QString& ownPin = QString())
    {
        sellerStep(ownerPhone, username);
        if (::testing::Test::HasFatalFailure()) {
            return QStringLiteral("(no PIN screen)");
        }
        const QString answer = typePin(pin);
        setOwnPin(ownPin);
        return answer;
    }
    // The seller card, the owner's number and her user name: the PIN screen.
    void sellerStep(const QString& ownerPhone, const QString& username)
    {
        toSignIn();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        click("sellerCard");
        type("seller_admin_phone", ownerPhone);
        click("sellerContinue");
        type("seller_username", username);
        click("sellerContinue");
        ASSERT_TRUE(QTest::qWaitFor([&] { return pinPage() != nullptr; }, 10000)) << "no PIN screen";
    }
    // The sheet asking for her own PIN, when shown: `ownPin` twice, saved;
    // false when it was shown and the shell did not follow.
    bool setOwnPin(const QString& ownPin)
    {
        auth::NewPinSheet* sheet = newPinSheet();
        if (sheet == nullptr) {
            return true;
        }
        QTest::keyClicks(sheet->firstField(), ownPin);
        QTest::keyClicks(sheet->secondField(), ownPin);
        qobject_cast<QAbstractButton*>(sheet->saveButton())->click();
        const bool shell = QTest::qWaitFor([&] { return shellShown(); }, 10000);
        EXPECT_TRUE(shell) << "her own PIN was not taken";
        return shell;
    }

    // ---- sign-outs ----
    // The shell's side-bar item of the tab `key` ("sales", "more"), on a
    // window wide enough for the side bar.
    void openTab(const char* key) { click(QStringLiteral("sideItem_") + QLatin1String(key)); }
    // The More tab's "Toka" and the question's own "Toka": the sign-in
    // screen alone after it, nobody signed in.
    void signOutFromTheMoreTab()
    {
        openTab("more");
        click("desktopSignOut");
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return shownButton(root->topContent(), QStringLiteral("Toka")); }, 5000));
        ASSERT_TRUE(press(QStringLiteral("Toka")));
        ASSERT_TRUE(signedOut()) << routes() << " " << topText("dialogTitle").toStdString();
        EXPECT_FALSE(till_.auth()->currentUser().has_value());
    }
    // Presses "Toka" on a More page pushed over the screen and gives the
    // question's text ("Toka kwenye App?"), answered with "Toka".
    QString askSignOut()
    {
        auto* more = new more::MorePage(context());
        launchDetached(
            root->push(more), [](const ui::RouteResult&) {}, QStringLiteral("test More"));
        settleUi(5);
        click(more->findChild<QPushButton*>(QStringLiteral("moreSignOut")));
        const QString text = dialog(QStringLiteral("Toka kwenye App?"));
        EXPECT_TRUE(press(QStringLiteral("Toka")));
        return text;
    }
    // Whether the sign-in screen is all that is left.
    bool signedOut()
    {
        return QTest::qWaitFor([&] { return onlyRoute("/login"); }, 10000);
    }

    std::unique_ptr<QWidget> window;
    ui::Navigator* root = nullptr;
    // The shells the "/shell" route made since the last open().
    int shellsMade = 0;

private:
    // The app's routes, with "/shell" counted.
    void registerRoutes()
    {
        close();
        shellsMade = 0;
        std::unique_ptr<QWidget> rootUi(createRootUi(*till_.services, folder_, nullptr));
        const ScreenContext shellContext = context();
        int* made = &shellsMade;
        ui::Navigator::registerRoute(QStringLiteral("/shell"), [shellContext, made] {
            ++*made;
            return new AppShell(shellContext);
        });
    }
    void show(QWidget* page, const QString& route, QSize size)
    {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        root = new ui::Navigator(window.get());
        layout->addWidget(root);
        root->setInitialPage(page, {.name = route});
        window->resize(size);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settleUi(5);
    }

    Till& till_;
    QString folder_;
};

} // namespace tendaro::test
