#pragma once
// The app's own screens in a window, driven as a user drives them: the
// sign-in pages (phone, user name and PIN typed with key events), the
// sign-out question of the More page and its dialogs, read before they are
// answered. The routes must be registered (createRootUi does it).

#include "core/state/auth_state.h"
#include "core/state/detached.h"
#include "core/widgets/navigator.h"
#include "features/auth/new_pin_sheet.h"
#include "features/auth/pin_entry_page.h"
#include "features/common/screen_context.h"
#include "features/more/desktop_more.h"
#include "features/more/more_page.h"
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

class PageSignInScreens
{
public:
    static void settle(int rounds = 5)
    {
        for (int i = 0; i < rounds; ++i) {
            QApplication::processEvents();
        }
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

    // A window whose root navigator shows `page` (taken) under `route`.
    void show(QWidget* page, const QString& route)
    {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        root = new ui::Navigator(window.get());
        layout->addWidget(root);
        root->setInitialPage(page, {.name = route});
        window->resize(800, 700);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }
    void show(const QString& route) { show(ui::Navigator::createPage(route), route); }
    void close()
    {
        window.reset();
        root = nullptr;
        settle();
    }

    // A visible widget of the window, also inside the desktop frame's scale
    // box (the sign-in forms are shown through it).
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
        settle();
    }
    void type(const char* field, const QString& text)
    {
        auto* edit = qobject_cast<QLineEdit*>(shown(field));
        ASSERT_NE(edit, nullptr) << field;
        edit->setFocus();
        edit->clear();
        QTest::keyClicks(edit, text);
        settle();
    }
    bool onlyRoute(const char* route) const
    {
        return root->routeNames() == QStringList{QString::fromLatin1(route)};
    }

    // ---- dialogs on top ----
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
        for (QPushButton* b : root->topContent()->findChildren<QPushButton*>()) {
            if (b->text() == label && b->isVisible()) {
                click(b);
                return true;
            }
        }
        return false;
    }

    // ---- the PIN page ----
    auth::PinEntryPage* pinPage() const { return qobject_cast<auth::PinEntryPage*>(root->topContent()); }
    // Types the PIN with the keyboard's digit keys.
    void typePin(const QString& pin)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return pinPage() != nullptr; }, 5000));
        for (const QChar d : pin) {
            QWidget* target
                = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window.get();
            QTest::keyClick(target, static_cast<Qt::Key>(Qt::Key_0 + d.digitValue()));
        }
        settle();
    }
    QString pinError() const { return pinPage() != nullptr ? pinPage()->errorMessage() : QString(); }

    // ---- sign-ins from the sign-in screen ----
    void ownerSignsIn(const QString& phone, const QString& pin)
    {
        ASSERT_TRUE(onlyRoute("/login"));
        click(shown("ownerCard"));
        type("ownerPhone", phone);
        click(shown("ownerContinue"));
        typePin(pin);
        ASSERT_TRUE(QTest::qWaitFor([&] { return onlyRoute("/shell"); }, 10000)) << pinError().toStdString();
    }
    // The seller's owner phone, user name and PIN; a temporary PIN is then
    // replaced by `ownPin` on the sheet. Whether the shell opened; when it
    // did not, the PIN page says why (pinError).
    bool sellerSignsIn(const QString& ownerPhone, const QString& username, const QString& pin,
        const QString& ownPin = QString())
    {
        EXPECT_TRUE(onlyRoute("/login"));
        click(shown("sellerCard"));
        type("seller_admin_phone", ownerPhone);
        click(shown("sellerContinue"));
        type("seller_username", username);
        click(shown("sellerContinue"));
        typePin(pin);
        const auto sheet = [&] { return qobject_cast<auth::NewPinSheet*>(root->topContent()); };
        (void)QTest::qWaitFor(
            [&] { return onlyRoute("/shell") || sheet() != nullptr || !pinError().isEmpty(); }, 10000);
        if (sheet() != nullptr && !ownPin.isEmpty()) {
            sheet()->firstField()->setText(ownPin);
            sheet()->secondField()->setText(ownPin);
            qobject_cast<QAbstractButton*>(sheet()->saveButton())->click();
            (void)QTest::qWaitFor([&] { return onlyRoute("/shell"); }, 10000);
        }
        return onlyRoute("/shell");
    }

    // ---- the sign-out question ----
    // Presses "Toka" on a More page over the screen and gives the question's
    // text ("Toka kwenye App?"), answered with "Toka".
    QString askSignOut(const ScreenContext& context)
    {
        auto* more = new more::MorePage(context);
        launchDetached(
            root->push(more), [](const ui::RouteResult&) {}, QStringLiteral("test More"));
        settle();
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
};

} // namespace tendaro::test
