// The sign-in frame: the width rule, the form box's scale, the photo rotation
// and the keyboard rule of AuthBody.

#include "core/theme/theme.h"
#include "core/theme/widget_tree.h"
#include "core/util/clock.h"
#include "core/widgets/animation.h"
#include "core/widgets/navigator.h"
#include "features/auth/auth_frame.h"
#include "widgets/scale_box.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace tendaro::auth {
namespace {

using namespace std::chrono_literals;

// Puts the sign-in widgets into real windows and checks what they do at given sizes, clock times,
// keys and clicks. The fixture owns both the window and a hand-moved clock, so the photo rotation
// moves on just when a test advances that clock. settle() has to run after a resize, a click or a
// window teardown and before the next expectation, because layout changes and deletions arrive as
// posted events. It sends deferred deletes explicitly, since processEvents() called outside a
// running event loop leaves them queued.
void settle()
{
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

class AuthFrameTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ui::installRootTheme(*qApp); }

    // The clock is in force before a test builds its widgets, so the timers they start follow
    // clock.advance().
    void SetUp() override { Clock::setCurrent(&clock); }
    void TearDown() override
    {
        // The order matters: the widgets and their deferred deletes finish while the clock is
        // still in force, and just then is it withdrawn.
        window.reset();
        settle();
        Clock::setCurrent(nullptr);
    }

    // A window of the given size holding `content`.
    void show(QWidget* content, QSize size)
    {
        window = std::make_unique<QWidget>();
        window->resize(size);
        auto* layout = new QVBoxLayout(window.get());
        // Without margins the content is exactly as wide as the window, which the 899 and 900
        // pixel checks rely on.
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout reparents the content to the window, so window.reset() deletes it too and the
        // test's raw pointer dies with it.
        layout->addWidget(content);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }

    // Declared before the window, so it is destroyed after it.
    ManualClock clock;
    ui::ScopedInstantAnimations instant;
    std::unique_ptr<QWidget> window;
};

TEST_F(AuthFrameTest, TheDesktopFormStartsAtNineHundredPixels)
{
    EXPECT_FALSE(isAuthDesktopWidth(899));
    EXPECT_TRUE(isAuthDesktopWidth(900));

    auto* content = new QLabel(QStringLiteral("form"));
    auto* body = new AuthBody(content, {.title = QStringLiteral("Umesahau PIN?")});
    show(body, QSize(899, 700));
    EXPECT_FALSE(isAuthDesktop(body));
    EXPECT_FALSE(body->isDesktopForm());
    EXPECT_EQ(body->backButton()->isVisible(), false);

    window->resize(900, 700);
    settle();
    EXPECT_TRUE(isAuthDesktop(body));
    ASSERT_TRUE(body->isDesktopForm());
    EXPECT_EQ(body->frame()->designHeight(), kLoginDesignHeight);
    EXPECT_TRUE(body->backButton()->isVisible());
    EXPECT_TRUE(ui::isLogicalAncestor(body->frame(), content));

    // Back across the line: the same content, without frame or title row.
    window->resize(899, 700);
    settle();
    EXPECT_FALSE(body->isDesktopForm());
    // The content has been moved back into this window, not deleted with the frame or left as a
    // window of its own.
    EXPECT_EQ(content->window(), window.get());
    EXPECT_TRUE(content->isVisible());
    EXPECT_FALSE(body->backButton()->isVisible());
}

TEST_F(AuthFrameTest, TheFormBoxShrinksInProportionAndNeverGrows)
{
    struct Case
    {
        // The expected scale is the smallest of 1, panel width / 440 and height / 692. At 1366 x
        // 600 the panel is about 615 wide, so height decides: 600 / 692, about 0.87. At 900 x 900
        // the panel is 405 wide, so width decides: about 0.92.
        QSize window;
        qreal scale;
    };
    // The form panel is 9/20 of the width; the box is 440 x (660 + 32).
    const Case cases[] = {
        {QSize(2000, 1200), 1.0},
        {QSize(1366, 768), 1.0},
        {QSize(1366, 600), 600.0 / 692.0},
        {QSize(900, 900), 405.0 / 440.0},
    };
    for (const Case& c : cases) {
        auto* frame = new AuthDesktopFrame(new QLabel(QStringLiteral("form")), kLoginDesignHeight);
        show(frame, c.window);
        EXPECT_NEAR(frame->formScale(), c.scale, 0.01) << c.window.width() << "x" << c.window.height();
        // The form keeps its full design size at each scale; shrinking it does not lay it out
        // again.
        EXPECT_EQ(frame->child()->size(), QSize(kAuthFormWidth, kLoginDesignHeight));
        // 11 : 9 split.
        EXPECT_NEAR(frame->photoPanel()->width(), c.window.width() * 11.0 / 20.0, 1.0);
        window.reset();
        settle();
    }
}

TEST_F(AuthFrameTest, ThePhotoChangesEveryFiveSecondsAndComesBackAfterTwenty)
{
    auto* frame = new AuthDesktopFrame(new QLabel(QStringLiteral("form")), kPinEntryDesignHeight);
    show(frame, QSize(1366, 768));
    EXPECT_TRUE(frame->photosLoaded());
    EXPECT_EQ(AuthDesktopFrame::photos().size(), 4);
    std::vector<int> seen{frame->photoIndex()};
    for (int i = 0; i < 4; ++i) {
        // Checks both sides of the edge: the photo still stands at 4999 ms and changes at 5000 ms.
        // Four rounds make 20 seconds, so the fifth entry shows the wrap from 3 to 0.
        clock.advance(4999ms);
        EXPECT_EQ(frame->photoIndex(), seen.back());
        clock.advance(1ms);
        seen.push_back(frame->photoIndex());
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 0}));
    // The bar of the photo shown is the long one.
    EXPECT_GT(frame->barWidth(0), frame->barWidth(1));
    clock.advance(5s);
    EXPECT_GT(frame->barWidth(1), frame->barWidth(0));

    // Removed: a late tick changes nothing.
    window.reset();
    settle();
    clock.advance(20s);
}

TEST_F(AuthFrameTest, DigitsAndBackspaceReachTheScreenInBothForms)
{
    for (const QSize size : {QSize(600, 700), QSize(1366, 768)}) {
        QString typed;
        int deletes = 0;
        auto* body = new AuthBody(new QLabel(QStringLiteral("pin")),
            {.desktopHeight = 820,
                .onDigit = [&](QChar d) { typed.append(d); },
                .onDelete = [&] { ++deletes; }});
        show(body, size);
        // QApplication::focusWidget() is null unless one of the application's windows is active.
        QApplication::setActiveWindow(window.get());
        settle();
        // The body takes the keyboard focus when shown.
        QWidget* target = QApplication::focusWidget();
        ASSERT_EQ(target, body);
        QTest::keyClick(target, Qt::Key_7, Qt::NoModifier);
        // A letter must reach neither callback, so the typed text stays "7".
        QTest::keyClick(target, Qt::Key_A, Qt::NoModifier);
        QTest::keyClick(target, Qt::Key_Backspace, Qt::NoModifier);
        EXPECT_EQ(typed, QStringLiteral("7")) << size.width();
        EXPECT_EQ(deletes, 1) << size.width();
        EXPECT_EQ(body->isDesktopForm(), size.width() >= 900);
        // The callbacks hold references to this round's typed and deletes, so the body goes before
        // they leave scope.
        window.reset();
        settle();
    }
}

TEST_F(AuthFrameTest, TheBackButtonRunsTheScreensOwnActionOrClosesTheScreen)
{
    window = std::make_unique<QWidget>();
    window->resize(1366, 768);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* nav = new ui::Navigator;
    layout->addWidget(nav);
    nav->setInitialPage(new QLabel(QStringLiteral("home")));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    int ownBack = 0;
    auto* forgot = new AuthBody(new QLabel(QStringLiteral("forgot")),
        {.title = QStringLiteral("Umesahau PIN?"), .onBack = [&] { ++ownBack; }});
    auto pushed = nav->push(forgot, {QString(), ui::RouteTransition::None});
    settle();
    ASSERT_TRUE(forgot->isDesktopForm());
    QTest::mouseClick(forgot->backButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(ownBack, 1);
    // Still home and forgot: a screen with its own onBack is not popped as well.
    EXPECT_EQ(nav->depth(), 2);

    auto* code
        = new AuthBody(new QLabel(QStringLiteral("code")), {.title = QStringLiteral("Thibitisha Namba")});
    auto pushed2 = nav->push(code, {QString(), ui::RouteTransition::None});
    settle();
    QTest::mouseClick(code->backButton(), Qt::LeftButton);
    settle();
    // Pushing code made the depth 3; with no onBack given, the click pops it back to 2.
    EXPECT_EQ(nav->depth(), 2);
}

} // namespace
} // namespace tendaro::auth
