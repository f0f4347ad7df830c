#pragma once
// A till's sign-in screens as a user drives them: the app's routes of that
// till (the last till opened owns the process-wide routes), a window on the
// sign-in screen, the owner's and the seller's steps typed with key events,
// and a count of the shells opened, so that a shell shown for a frame and
// taken back is seen too.

#include "app/app_shell.h"
#include "app/root_ui.h"
#include "core/widgets/navigator.h"
#include "embedded_till.h"
#include "features/auth/new_pin_sheet.h"
#include "features/auth/pin_entry_page.h"
#include "widgets/scale_box.h"

#include <QAbstractButton>
#include <QApplication>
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
    void open(const QString& route = QStringLiteral("/login"))
    {
        close();
        shellsMade = 0;
        std::unique_ptr<QWidget> rootUi(createRootUi(*till_.services, folder_, nullptr));
        const ScreenContext context = till_.services->screenContext(nullptr, folder_);
        int* made = &shellsMade;
        ui::Navigator::registerRoute(QStringLiteral("/shell"), [context, made] {
            ++*made;
            return new AppShell(context);
        });
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        root = new ui::Navigator(window.get());
        layout->addWidget(root);
        root->setInitialPage(ui::Navigator::createPage(route), {.name = route});
        window->resize(800, 700);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        pump();
    }
    void close()
    {
        window.reset();
        root = nullptr;
        pump();
    }

    static void pump()
    {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

    bool onlyRoute(const char* route) const
    {
        return root != nullptr && root->routeNames() == QStringList{QString::fromLatin1(route)};
    }
    bool shellShown() const { return onlyRoute("/shell"); }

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
        pump();
    }
    void click(const char* name) { click(shown(QString::fromLatin1(name))); }
    // Typed into the field with key events, after what it held is cleared.
    void type(const char* field, const QString& text)
    {
        auto* edit = qobject_cast<QLineEdit*>(shown(QString::fromLatin1(field)));
        ASSERT_NE(edit, nullptr) << field;
        edit->clear();
        QTest::keyClicks(edit, text);
        pump();
    }

    auth::PinEntryPage* pinPage() const
    {
        return root != nullptr ? qobject_cast<auth::PinEntryPage*>(root->topContent()) : nullptr;
    }
    // The PIN typed on the keyboard, as a user types it on the PIN screen;
    // then the screen's answer: "" once the shell is shown, else its message.
    QString typePin(const QString& pin)
    {
        const bool ready
            = QTest::qWaitFor([&] { return pinPage() != nullptr && !pinPage()->isBusy(); }, 5000);
        EXPECT_TRUE(ready) << "no PIN screen";
        if (!ready) {
            return QStringLiteral("(no PIN screen)");
        }
        // As typed on this window: at the PIN screen's focus widget, else at
        // the window itself with nothing focused (a field left focused in
        // another window or a page going away would take the keys).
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
        const bool answered = QTest::qWaitFor(
            [&] {
                auth::PinEntryPage* page = pinPage();
                return shellShown() || newPinSheet() != nullptr
                    || (page != nullptr && !page->isBusy() && page->digitCount() == 0 && page->hasError());
            },
            10000);
        EXPECT_TRUE(answered) << "the PIN screen never answered";
        pump();
        return shellShown() || newPinSheet() != nullptr ? QString()
            : pinPage() != nullptr                      ? pinPage()->errorMessage()
                                                        : QStringLiteral("(the PIN screen is gone)");
    }
    auth::NewPinSheet* newPinSheet() const
    {
        return root != nullptr ? qobject_cast<auth::NewPinSheet*>(root->topContent()) : nullptr;
    }

    // The welcome screen's owner card and his number: the PIN screen.
    void ownerPhoneStep(const QString& phone)
    {
        ASSERT_TRUE(onlyRoute("/login")) << root->routeNames().join(u',').toStdString();
        click("ownerCard");
        type("ownerPhone", phone);
        click("ownerContinue");
        ASSERT_TRUE(QTest::qWaitFor([&] { return pinPage() != nullptr; }, 10000)) << "no PIN screen";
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
        const QString answer = typePin(pin);
        setOwnPin(ownPin);
        return answer;
    }
    // The seller card, the owner's number and her user name: the PIN screen.
    void sellerStep(const QString& ownerPhone, const QString& username)
    {
        EXPECT_TRUE(onlyRoute("/login")) << root->routeNames().join(u',').toStdString();
        click("sellerCard");
        type("seller_admin_phone", ownerPhone);
        click("sellerContinue");
        type("seller_username", username);
        click("sellerContinue");
        EXPECT_TRUE(QTest::qWaitFor([&] { return pinPage() != nullptr; }, 10000)) << "no PIN screen";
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

    std::unique_ptr<QWidget> window;
    ui::Navigator* root = nullptr;
    // The shells the "/shell" route made since open().
    int shellsMade = 0;

private:
    Till& till_;
    QString folder_;
};

} // namespace tendaro::test
