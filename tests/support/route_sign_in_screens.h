#pragma once
// A till's sign-in screens driven as a user drives them: a window whose root
// navigator shows one of the app's routes (createRootUi registered them),
// the welcome cards clicked, the phone and user name typed with keys, the
// PIN typed on the keyboard, a temporary PIN replaced in its sheet, and
// "Toka" on the More tab with the question's own "Toka".

#include "app/app_services.h"
#include "core/state/auth_state.h"
#include "core/widgets/navigator.h"
#include "features/auth/new_pin_sheet.h"
#include "features/auth/pin_entry_page.h"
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
#include <string>

namespace tendaro::test {

class RouteSignInScreens
{
public:
    explicit RouteSignInScreens(AppServices& services)
        : m_services(services)
    { }
    ~RouteSignInScreens() { close(); }

    void close()
    {
        window.reset();
        root = nullptr;
        settleUi(5);
    }

    // The window at `size`, its root navigator showing `route` alone.
    void show(const QString& route, QSize size = QSize(800, 700))
    {
        close();
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        root = new ui::Navigator(window.get());
        layout->addWidget(root);
        root->setInitialPage(ui::Navigator::createPage(route), {.name = route});
        window->resize(size);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settleUi(5);
    }

    // A visible widget of the window, also inside the desktop frame's scale
    // box (the sign-in form is shown through it).
    QWidget* named(const char* name) const
    {
        const QString wanted = QString::fromLatin1(name);
        for (QWidget* w : window->findChildren<QWidget*>(wanted)) {
            if (w->isVisible()) {
                return w;
            }
        }
        for (auto* box : window->findChildren<ui::ScaleBox*>()) {
            if (QWidget* hit = box->content() ? box->content()->findChild<QWidget*>(wanted) : nullptr) {
                return hit;
            }
        }
        return nullptr;
    }
    // The widget once the step that holds it is shown.
    QWidget* shown(const char* name) const
    {
        QWidget* found = nullptr;
        const bool there = QTest::qWaitFor(
            [&] {
                found = named(name);
                return found != nullptr;
            },
            5000);
        EXPECT_TRUE(there) << name;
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
    void type(const char* field, const QString& text)
    {
        auto* edit = qobject_cast<QLineEdit*>(shown(field));
        ASSERT_NE(edit, nullptr) << field;
        edit->clear();
        QTest::keyClicks(edit, text);
        settleUi(5);
    }
    bool onlyRoute(const char* route) const
    {
        return root->routeNames() == QStringList{QString::fromLatin1(route)};
    }
    bool atSignIn() const
    {
        return !root->routeNames().isEmpty() && root->routeNames().constLast() == QStringLiteral("/login");
    }
    // From the welcome screen (a till nobody registered on) "Nina Akaunti
    // Tayari" to the sign-in screen; nothing where that is shown already.
    void toSignIn()
    {
        if (!atSignIn()) {
            click(shown("haveAccountButton"));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return atSignIn(); }, 5000))
            << root->routeNames().join(u',').toStdString();
    }
    auth::PinEntryPage* pinPage() const { return qobject_cast<auth::PinEntryPage*>(root->topContent()); }
    QString pinError() const { return pinPage() ? pinPage()->errorMessage() : QString(); }
    // The PIN's digits as key presses on the widget that has the focus.
    void typePin(const QString& pin)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return pinPage() != nullptr; }, 5000));
        settleUi(5);
        for (const QChar d : pin) {
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : pinPage();
            QTest::keyClick(target, d.toLatin1());
        }
    }

    // The shell's side-bar item of the tab `key` ("sales", "more"), on a
    // window wide enough for the side bar.
    void openTab(const char* key) { click(shown((QByteArrayLiteral("sideItem_") + key).constData())); }
    // The More tab's "Toka" and the question's own "Toka".
    void signOutFromTheMoreTab()
    {
        openTab("more");
        click(shown("desktopSignOut"));
        confirmSignOut();
    }
    // The question's own "Toka", on top: the sign-in screen alone after it.
    void confirmSignOut()
    {
        const auto confirm = [&]() -> QPushButton* {
            for (QPushButton* b : root->topContent()->findChildren<QPushButton*>()) {
                if (b->text() == QStringLiteral("Toka") && b->isVisible()) {
                    return b;
                }
            }
            return nullptr;
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return confirm() != nullptr; }, 5000));
        confirm()->click();
        settleUi(5);
        ASSERT_TRUE(QTest::qWaitFor([&] { return onlyRoute("/login"); }, 10000))
            << root->routeNames().join(u',').toStdString() << " "
            << (named("dialogTitle") ? qobject_cast<QLabel*>(named("dialogTitle"))->text().toStdString()
                                     : std::string());
        EXPECT_FALSE(m_services.auth()->currentUser().has_value());
    }

    // The owner's card, phone and PIN: the shell alone after it.
    void ownerSignsIn(const QString& phone, const QString& pin)
    {
        toSignIn();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        click(shown("ownerCard"));
        type("ownerPhone", phone);
        click(shown("ownerContinue"));
        typePin(pin);
        ASSERT_TRUE(QTest::qWaitFor([&] { return onlyRoute("/shell"); }, 10000)) << pinError().toStdString();
        ASSERT_TRUE(m_services.auth()->isAdmin());
    }

    // The seller's card, the owner's phone, her user name and PIN; when the
    // PIN is a temporary one, `newPin` set in its sheet. The shell alone
    // after it.
    void sellerSignsIn(
        const QString& ownerPhone, const QString& username, const QString& pin, const QString& newPin)
    {
        toSignIn();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        click(shown("sellerCard"));
        type("seller_admin_phone", ownerPhone);
        click(shown("sellerContinue"));
        type("seller_username", username);
        click(shown("sellerContinue"));
        typePin(pin);
        const auto sheet = [&] { return qobject_cast<auth::NewPinSheet*>(root->topContent()); };
        ASSERT_TRUE(QTest::qWaitFor([&] { return onlyRoute("/shell") || sheet() != nullptr; }, 10000))
            << pinError().toStdString();
        if (sheet() != nullptr) {
            QTest::keyClicks(sheet()->firstField(), newPin);
            QTest::keyClicks(sheet()->secondField(), newPin);
            qobject_cast<QAbstractButton*>(sheet()->saveButton())->click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return onlyRoute("/shell"); }, 10000));
        }
        ASSERT_TRUE(m_services.auth()->currentUser().has_value());
        EXPECT_FALSE(m_services.auth()->isAdmin());
    }

    std::unique_ptr<QWidget> window;
    ui::Navigator* root = nullptr;

private:
    AppServices& m_services;
};

} // namespace tendaro::test
