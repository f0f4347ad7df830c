// The host window: one close request quits the program, also when it reaches
// a widget drawn inside the window through a graphics view.
#include "host/host_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

constexpr int kGaveUp = 2;

// Content like the wide sign-in screens: a form drawn through a graphics view.
struct Content
{
    QWidget* root = nullptr;
    QWidget* embedded = nullptr;
};

Content makeContent()
{
    Content c;
    c.root = new QWidget;
    auto* layout = new QVBoxLayout(c.root);
    auto* view = new QGraphicsView;
    auto* scene = new QGraphicsScene(view);
    view->setScene(scene);
    c.embedded = new QLabel(QStringLiteral("Ingiza PIN Yako"));
    scene->addWidget(c.embedded);
    layout->addWidget(view);
    return c;
}

// Runs the loop until it quits; kGaveUp when nothing quit it in time.
int runUntilQuit()
{
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(kGaveUp); });
    guard.start(5000);
    return QApplication::exec();
}

} // namespace

TEST(HostWindow, OneCloseRequestQuitsWhateverWidgetItReaches)
{
    struct Case
    {
        const char* name;
        bool toEmbedded; // sent to the window Qt keeps behind the embedded form
    };
    for (const Case c : {Case{"the host window", false}, Case{"a form inside a graphics view", true}}) {
        SCOPED_TRACE(c.name);
        tendaro::host::HostWindow window;
        const Content content = makeContent();
        window.setContent(content.root);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_NE(content.embedded->graphicsProxyWidget(), nullptr);
        QWindow* target = c.toEmbedded ? content.embedded->windowHandle() : window.windowHandle();
        ASSERT_NE(target, nullptr);
        QTimer::singleShot(0, target, [target] {
            QCloseEvent close;
            QCoreApplication::sendEvent(target, &close);
        });
        EXPECT_EQ(runUntilQuit(), 0);
        EXPECT_FALSE(window.isVisible());
    }
}
