// Shared bits of the kit's widget tests: a shown, active window with a root
// navigator, instant animations and a manual clock.
#pragma once

#include "core/theme/theme.h"
#include "core/util/clock.h"
#include "core/widgets/animation.h"
#include "core/widgets/navigator.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tendaro::ui::test {

// Without a parent the page belongs to the caller until it is handed to a navigator, sheet or
// dialog.
inline QWidget* makePage(const QString& name, QWidget* parent = nullptr)
{
    auto* page = new QWidget(parent);
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(name));
    return page;
}

// Lets queued completions (route results) run.
inline void settle()
{
    // One completion may queue the next, so several rounds are run.
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
    }
    // processEvents() alone does not carry out deleteLater() outside a running event loop, so
    // those deletions are sent explicitly.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

class KitTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { installRootTheme(*qApp); }

    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(1300, 800);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Adding it to the layout makes it a child of the window, which deletes it; `root` is a
        // plain pointer and dangles after TearDown().
        root = new Navigator;
        layout->addWidget(root);
        root->setInitialPage(makePage(QStringLiteral("home")));
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        // The window goes first, so settle() can run what its destruction queued while the manual
        // clock and instant animations still exist.
        window.reset();
        settle();
    }

    ScopedInstantAnimations instant{true};
    ManualClock clock;
    // Declared after `clock`, so it is destroyed first and does not outlast the clock it refers
    // to.
    ScopedClock clockScope{clock};
    std::unique_ptr<QWidget> window;
    Navigator* root = nullptr;
};

} // namespace tendaro::ui::test
