// Screen tests' window: a 1366×768 window holding a root navigator, the
// loop settling after a click, and a fixture base that opens the window over
// an empty "home" page with the app's theme and instant animations.
#pragma once

#include "core/theme/theme.h"
#include "core/widgets/animation.h"
#include "core/widgets/navigator.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/toast.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace tendaro::test {

// A few rounds of queued events, then the deferred deletes and one more round.
inline void settleUi(int rounds = 6)
{
    for (int i = 0; i < rounds; ++i) {
        QApplication::processEvents();
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

struct NavigatorWindow
{
    // Builds the window around an empty root navigator; not shown yet.
    void buildWindow()
    {
        window = std::make_unique<QWidget>();
        window->resize(1366, 768);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        root = new ui::Navigator;
        layout->addWidget(root);
    }

    // Shows the window with `first` as the root page and waits until it is
    // on screen (a fatal failure otherwise).
    void showWindow(QWidget* first)
    {
        root->setInitialPage(first);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Both, over an empty page named "home".
    void openWindow()
    {
        buildWindow();
        auto* home = new QWidget;
        home->setObjectName(QStringLiteral("home"));
        showWindow(home);
    }

    // Pushes `page` on the root navigator without a transition and settles.
    template <typename Page> Page* pushPage(Page* page)
    {
        auto task = root->push(page, ui::RouteSettings{QString(), ui::RouteTransition::None});
        Q_UNUSED(task);
        settleUi();
        return page;
    }

    QStringList toasts() const { return ui::toastTexts(window.get()); }
    QString lastToast() const { return toasts().isEmpty() ? QString() : toasts().last(); }
    QString snackBar() const { return ui::currentSnackBarText(window.get()); }

    std::unique_ptr<QWidget> window;
    ui::Navigator* root = nullptr;
};

// A screen test's base: the theme once per suite, animations finished at
// once, and the window (opened by the fixture's SetUp with openWindow()).
class NavigatorWindowTest : public ::testing::Test, protected NavigatorWindow
{
protected:
    static void SetUpTestSuite() { ui::installRootTheme(*qApp); }

    ui::ScopedInstantAnimations instant{true};
};

} // namespace tendaro::test
