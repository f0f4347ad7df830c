/*
 * Checks the shared widgets one at a time, from tiles and badges to chip rows, the pager, panels
 * and the top bar. Static helpers such as `layoutFor`, `avatarLetter` and `topRightPlacement` are
 * checked directly with numbers; drawn results are checked by grabbing a widget and counting or
 * sampling pixels; behaviour is driven by synthetic mouse and wheel events and by moving `clock`
 * by hand. The cases build their own widgets and share no state through the fixture class declared
 * here. Panels and pages run inside a `Navigator`, whose tasks finish when the page or panel is
 * popped.
 */
#include "text_recorder.h"
#include "widget_test_support.h"

#include "core/theme/colors.h"
#include "core/widgets/buttons.h"
#include "core/widgets/navigator.h"
#include "widgets/avatar_badge.h"
#include "widgets/chips.h"
#include "widgets/cross_fade_picture.h"
#include "widgets/empty_illustration.h"
#include "widgets/initials_tile.h"
#include "widgets/page_view.h"
#include "widgets/panel_overlay.h"
#include "widgets/tendaro_logo.h"
#include "widgets/top_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace std::chrono_literals;
using namespace tendaro::ui;
using namespace tendaro::ui::test;

class ComponentsTest : public WidgetTest
{
};

TEST_F(ComponentsTest, InitialsTileShowsTheSymbolAloneBelow64Pixels)
{
    // Varies the size alone. The 200 x 150 space decides the side only when no size is given.
    const auto layout = [](std::optional<qreal> size) {
        return InitialsTile::layoutFor(
            InitialsTile::Spec{QStringLiteral("Sukari Nyeupe"), false, size, 12, 30}, QSizeF(200, 150));
    };
    // 63 and 64 sit on either side of the limit. Below it the symbol takes half the side: 63 / 2 =
    // 31.5.
    const InitialsTile::Layout small = layout(63);
    EXPECT_TRUE(small.symbolOnly);
    EXPECT_DOUBLE_EQ(small.symbolSize, 31.5);
    const InitialsTile::Layout full = layout(64);
    EXPECT_FALSE(full.symbolOnly);
    EXPECT_GT(full.circleDiameter, 0);
    // The initials scale with the last number of the spec: 0.55 * 30 = 16.5.
    EXPECT_DOUBLE_EQ(full.initialsSize, 0.55 * 30);
    // With no size, the side is the shorter edge of the space, here 150 of 200 x 150, and the tile
    // counts as a full one.
    const InitialsTile::Layout unsized = layout(std::nullopt);
    EXPECT_FALSE(unsized.symbolOnly);
    EXPECT_DOUBLE_EQ(unsized.side, 150); // as large as the space allows

    // Drawn: the full tile has the white circle in its middle; the small one
    // has no white at all.
    for (const qreal size : {63.0, 64.0}) {
        InitialsTile tile(InitialsTile::Spec{QStringLiteral("Sukari Nyeupe"), false, size, 12, 30});
        const QImage image = tile.grab().toImage();
        const int white = pixelsLike(image, image.rect(), 0xFFFFFF, 3);
        if (size < 64) {
            EXPECT_EQ(white, 0) << size;
            EXPECT_GT(pixelsLike(image, image.rect(), color::kNavy, 20), 30) << "the symbol in navy";
        } else {
            EXPECT_GT(white, 100) << size;
        }
        EXPECT_GT(pixelsLike(image, image.rect(), color::kProductTint, 2), 500) << "the product tint";
    }
    // `true` in the spec makes it a service tile, which changes the background tint, just as
    // `symbol()` changes the icon name.
    InitialsTile service(InitialsTile::Spec{QStringLiteral("Kusuka"), true, 120, 12, 30});
    const QImage serviceImage = service.grab().toImage();
    EXPECT_GT(pixelsLike(serviceImage, serviceImage.rect(), color::kServiceTint, 2), 2000);
    EXPECT_EQ(InitialsTile::symbol(true), QStringLiteral("forum"));
    EXPECT_EQ(InitialsTile::symbol(false), QStringLiteral("inventory_2"));
}

// A name with an emoji, a combining accent or a letter beyond the first
// UTF-16 plane: the tile draws whole characters, never half a pair.
TEST_F(ComponentsTest, InitialsTileDrawsWholeCharacters)
{
    // With several words, the first character of the first two counts, so "Tamu" adds nothing in
    // the first case. The accent in the second stays attached to its upper-cased E. The third is a
    // single word, so its first two letters are taken; each is a surrogate pair and still has to
    // be upper-cased, U+10428 to U+10400.
    const struct
    {
        QString name;
        QString initials;
    } cases[] = {
        {QStringLiteral("Embe \U0001F96D Tamu"), QStringLiteral("E\U0001F96D")},
        {QStringLiteral("e\u0301mbe tamu"), QStringLiteral("E\u0301T")},
        {QStringLiteral("\U00010428\U00010429"), QStringLiteral("\U00010400\U00010401")},
    };
    for (const auto& c : cases) {
        tendaro::test::TextRecorder recorder(QSize(120, 120));
        QPainter painter(&recorder);
        InitialsTile::paint(painter, QRectF(0, 0, 120, 120), InitialsTile::Spec{c.name, false, 120, 12, 30});
        // Painting has to be finished before the recorder is asked for its texts.
        painter.end();
        // Pieces drawn in other fonts (the emoji's) on one baseline joined.
        const QStringList drawn = recorder.textsIn(QRectF(0, 0, 120, 120));
        // Looks for the initials among the drawn texts, so other text in the tile does not matter;
        // on failure the message lists everything that was drawn.
        EXPECT_TRUE(drawn.contains(c.initials)) << drawn.join(u'|').toStdString();
    }
}

TEST_F(ComponentsTest, AvatarLetterIsOneWholeUpperCasedCharacter)
{
    struct Case
    {
        QString name;
        QString fallback;
        QString letter;
    };
    // Leading blanks are skipped before the first character is taken. A name that is empty or only
    // blanks gives the fallback, and an empty fallback gives an empty letter. The emoji takes two
    // UTF-16 units and must come back whole.
    const Case cases[] = {
        {QStringLiteral("  asha   Juma"), QStringLiteral("B"), QStringLiteral("A")},
        {QStringLiteral("   "), QStringLiteral("B"), QStringLiteral("B")},
        {QString(), QStringLiteral("?"), QStringLiteral("?")},
        {QString(), QString(), QString()},
        {QStringLiteral("\u00e9lia"), QStringLiteral("?"), QStringLiteral("\u00c9")},
        {QString::fromUtf8("\xf0\x9f\x98\x80 Duka"), QStringLiteral("?"),
            QString::fromUtf8("\xf0\x9f\x98\x80")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(avatarLetter(c.name, c.fallback), c.letter) << c.name.toStdString();
    }

    AvatarBadge badge(QStringLiteral("A"), 44);
    EXPECT_EQ(badge.size(), QSize(44, 44));
    // For a 44 pixel badge 16 % is 7.04, so the sample at x = 9, halfway down, lies about two
    // pixels inside the disc's left edge, past its smoothed rim.
    const QImage picture = badge.grab().toImage();
    // The disc reaches from 16 % of the size inwards; the corner stays clear.
    EXPECT_EQ(picture.pixelColor(9, 22).rgb(), QColor::fromRgba(color::kNavy).rgb());
    EXPECT_NE(picture.pixelColor(1, 1).rgb(), QColor::fromRgba(color::kNavy).rgb());
}

TEST_F(ComponentsTest, EmptyIllustrationOffersItsButtonOnlyWithLabelAndAction)
{
    int pressed = 0;
    EmptyIllustrationSpec spec;
    spec.icon = QStringLiteral("inventory_2");
    spec.title = QStringLiteral("Hakuna bidhaa");
    spec.message = QStringLiteral("Ongeza bidhaa yako ya kwanza.");
    spec.actionLabel = QStringLiteral("Ongeza Bidhaa");
    // The temporary widget is gone at the end of the statement, so its button pointer may only be
    // compared with null here.
    EXPECT_EQ(EmptyIllustration(spec).actionButton(), nullptr); // label, no action
    spec.actionLabel.clear();
    spec.onAction = [&]() { ++pressed; };
    EXPECT_EQ(EmptyIllustration(spec).actionButton(), nullptr); // action, no label
    spec.actionLabel = QStringLiteral("Ongeza Bidhaa");
    // A named widget this time, because its button is read and clicked over several statements.
    EmptyIllustration both(spec);
    ASSERT_NE(both.actionButton(), nullptr);
    EXPECT_EQ(both.actionButton()->text(), QStringLiteral("Ongeza Bidhaa"));
    QTest::mouseClick(both.actionButton(), Qt::LeftButton);
    EXPECT_EQ(pressed, 1);
    // The picture is 130 high and 1.35 times as wide: 175.5, rounded up to 176.
    EXPECT_EQ(both.picture()->size(), QSize(qCeil(130 * 1.35), 130));
}

TEST_F(ComponentsTest, TendaroLogoTakesOnlyTheWidthItNeeds)
{
    TendaroLogo light(TendaroLogo::Spec{18, 32, 10, false});
    TendaroLogo dark(TendaroLogo::Spec{14, 30, 8, true});
    EXPECT_EQ(light.sizeHint().height(), 32);
    // The hint must exceed the height plus the gap of 10, which leaves room for the word beside
    // the mark.
    EXPECT_GT(light.sizeHint().width(), 32 + 10);
    // The second spec has a smaller number in each position, so its logo must come out narrower.
    EXPECT_LT(dark.sizeHint().width(), light.sizeHint().width());
    // No layout sizes this widget, so it gets its hint as its size before being grabbed; otherwise
    // the picture would have some other size.
    light.resize(light.sizeHint());
    const QImage image = light.grab().toImage();
    EXPECT_GT(pixelsLike(image, image.rect(), color::kAmber, 30), 20); // the amber half of the word mark
}

TEST_F(ComponentsTest, AChipRowScrollsByWheelAndDragWithoutABar)
{
    // At 200 pixels wide, twelve chips cannot fit, which gives the row something to scroll.
    ChipScroller scroller;
    scroller.resize(200, 44);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    scroller.setRow(row);
    QList<ChoiceChip*> chips;
    for (int i = 0; i < 12; ++i) {
        // Added after the row is set, as the screens fill it.
        chips << new ChoiceChip(QStringLiteral("Kundi %1").arg(i), QString(), row);
        layout->addWidget(chips.last());
    }
    scroller.show();
    // The scroll range is known only once the window is shown and laid out; the wheel and drag
    // checks below depend on it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scroller));
    QScrollBar* bar = scroller.horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_FALSE(bar->isVisible()) << "no native bar under the chips";
    EXPECT_FALSE(scroller.verticalScrollBar()->isVisible());

    // An ordinary wheel turn (up and down) moves the row sideways.
    const QPoint inside(100, 22);
    // The turn is purely vertical (0, -120), so any sideways movement comes from the scroller's
    // own conversion.
    QWheelEvent down(inside, scroller.viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -120),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(scroller.viewport(), &down);
    EXPECT_GT(bar->value(), 0);

    // A drag that starts on a chip moves the row and does not tap the chip.
    bar->setValue(0);
    ChoiceChip* first = chips.first();
    QSignalSpy clicked(first, &QAbstractButton::clicked);
    const QPoint start = first->rect().center();
    // The chip moves with the row: global positions are fixed at the press.
    const QPoint globalStart = first->mapToGlobal(start);
    QTest::mousePress(first, Qt::LeftButton, Qt::NoModifier, start);
    for (int dx = 10; dx <= 80; dx += 10) {
        // A move event names no changed button but reports the left one as held; without that
        // state it would be a plain hover and not a drag.
        QMouseEvent move(QEvent::MouseMove, start - QPoint(dx, 0), globalStart - QPoint(dx, 0), Qt::NoButton,
            Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(first, &move);
    }
    QTest::mouseRelease(first, Qt::LeftButton, Qt::NoModifier, start - QPoint(80, 0));
    // The row follows the pointer one for one: from 0, a drag of 80 to the left ends at 80, so the
    // distance covered before the drag was recognised is not lost.
    EXPECT_EQ(bar->value(), 80);
    EXPECT_EQ(clicked.count(), 0);
    // A plain tap still taps.
    QSignalSpy tapped(chips[1], &QAbstractButton::clicked);
    // Another chip, tapped right after the drag, shows that the release ended the drag and taps
    // count again.
    QTest::mouseClick(chips[1], Qt::LeftButton);
    EXPECT_EQ(tapped.count(), 1);
}

TEST_F(ComponentsTest, PageViewTurnsSwipesAndAdvancesByItself)
{
    QWidget window;
    window.resize(400, 200);
    auto* layout = new QVBoxLayout(&window);
    auto* pager = new PageView;
    layout->addWidget(pager);
    int built = 0;
    // Pages are made on demand by index. The count of 3 makes 0 to 2 the valid pages.
    pager->setBuilder(
        [&](int index) {
            ++built;
            return new QLabel(QString::number(index));
        },
        3);
    window.show();
    QSignalSpy changed(pager, &PageView::pageChanged);
    EXPECT_EQ(pager->currentPage(), 0);
    EXPECT_EQ(qobject_cast<QLabel*>(pager->currentWidget())->text(), QStringLiteral("0"));
    // The new page is current as soon as the turn is requested, without waiting for the 420 ms,
    // and passing page 1 on the way is not reported: one signal for 0 to 2.
    pager->animateToPage(2, 420ms, Curve::EaseInOutCubic);
    EXPECT_EQ(pager->currentPage(), 2);
    EXPECT_EQ(changed.count(), 1);
    pager->nextPage(300ms); // no page after the last
    EXPECT_EQ(pager->currentPage(), 2);

    // A swipe to the right goes back one page.
    QTest::mousePress(pager, Qt::LeftButton, {}, QPoint(100, 50));
    QTest::mouseMove(pager, QPoint(250, 50));
    QTest::mouseRelease(pager, Qt::LeftButton, {}, QPoint(250, 50));
    EXPECT_EQ(pager->currentPage(), 1);
    // A tiny drag changes nothing.
    QTest::mousePress(pager, Qt::LeftButton, {}, QPoint(100, 50));
    QTest::mouseMove(pager, QPoint(104, 50));
    QTest::mouseRelease(pager, Qt::LeftButton, {}, QPoint(104, 50));
    EXPECT_EQ(pager->currentPage(), 1);

    // Turning by itself every 5 seconds, starting over after the last page,
    // and not while hidden.
    pager->setAutoAdvance(5s);
    // The swipe left the pager on page 1, so the first 5 seconds lead to page 2 and the next 5
    // wrap around to page 0.
    clock.advance(5s);
    EXPECT_EQ(pager->currentPage(), 2);
    clock.advance(5s);
    EXPECT_EQ(pager->currentPage(), 0);
    window.hide();
    clock.advance(15s);
    EXPECT_EQ(pager->currentPage(), 0);
    // Switches the automatic turning off, so that below only the explicit calls move the pager.
    pager->setAutoAdvance(std::nullopt);

    // Without a last page, starting far in.
    pager->setBuilder([](int index) { return new QLabel(QString::number(index)); }, std::nullopt);
    pager->jumpToPage(5000);
    pager->nextPage(500ms);
    EXPECT_EQ(pager->currentPage(), 5001);
    EXPECT_EQ(qobject_cast<QLabel*>(pager->currentWidget())->text(), QStringLiteral("5001"));
    // A widget handed to `deleteLater` stays a child until its deferred delete is delivered.
    // Delivering it here keeps such pages out of the count below.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_LE(pager->findChildren<QLabel*>().size(), 3); // only the pages in reach are kept
}

TEST_F(ComponentsTest, PageDotsWidenTheCurrentDot)
{
    PageDots dots;
    dots.setCount(3);
    dots.setCurrent(2);
    // The weight is 1 for the wide dot and 0 for a plain one. It is already settled here, with no
    // time having passed since `setCurrent`.
    EXPECT_DOUBLE_EQ(dots.weight(2), 1.0);
    EXPECT_DOUBLE_EQ(dots.weight(0), 0.0);
    // 18 + 6 + 6 wide plus two gaps of 6.
    EXPECT_EQ(dots.sizeHint(), QSize(42, 6));
    dots.setCount(5);
    EXPECT_EQ(dots.count(), 5);
}

TEST_F(ComponentsTest, CrossFadePictureEndsOnTheNewPicture)
{
    CrossFadePicture picture;
    picture.resize(200, 100);
    QImage red(10, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    picture.setPicture(red);
    // The first picture has nothing to fade from, so its progress is complete at once.
    EXPECT_DOUBLE_EQ(picture.fadeProgress(), 1.0);
    const QImage shown = picture.grab().toImage();
    EXPECT_EQ(shown.pixelColor(100, 50), QColor(Qt::red));
    bool fallback = false;
    picture.setFallback([&](QPainter&, const QRectF&) { fallback = true; });
    picture.setPicture(QImage());
    // The fallback runs only while painting, so the grab is made for its side effect and the image
    // is dropped.
    picture.grab();
    EXPECT_TRUE(fallback);
}

TEST_F(ComponentsTest, ChipsReportEveryTapAndSegmentsSwitch)
{
    ChipGroup chips;
    chips.addChip(QStringLiteral("today"), QStringLiteral("Leo"));
    chips.addChip(QStringLiteral("week"), QStringLiteral("Wiki hii"));
    chips.setSelectedKey(QStringLiteral("today"));
    chips.resize(400, 40);
    chips.show();
    QSignalSpy tapped(&chips, &ChipGroup::chipTapped);
    QTest::mouseClick(
        chips.chip(QStringLiteral("today")), Qt::LeftButton); // already selected: still reported
    QTest::mouseClick(chips.chip(QStringLiteral("week")), Qt::LeftButton);
    // Stops the test on a wrong count, since the next line indexes into the recorded signals.
    ASSERT_EQ(tapped.count(), 2);
    EXPECT_EQ(tapped[0][0].toString(), QStringLiteral("today"));
    EXPECT_EQ(chips.selectedKey(), QStringLiteral("week"));
    EXPECT_TRUE(chips.chip(QStringLiteral("week"))->isChecked());
    EXPECT_FALSE(chips.chip(QStringLiteral("today"))->isChecked());
    // Narrow: the row wraps.
    EXPECT_GT(chips.heightForWidth(60), chips.heightForWidth(400));

    SegmentedControl pay({{QStringLiteral("Imelipwa"), {}}, {QStringLiteral("Deni"), {}}});
    pay.resize(240, 38);
    pay.show();
    QSignalSpy switched(&pay, &SegmentedControl::currentIndexChanged);
    // The segments are areas of one widget and not widgets of their own, so the click has to be
    // aimed at the rectangle of the second.
    QTest::mouseClick(&pay, Qt::LeftButton, {}, pay.segmentRect(1).center());
    EXPECT_EQ(pay.currentIndex(), 1);
    EXPECT_EQ(switched.count(), 1);
}

TEST_F(ComponentsTest, PanelOverlayHangsAtTheTopRightAndCloses)
{
    QWidget window;
    window.resize(1000, 700);
    auto* layout = new QVBoxLayout(&window);
    // Without margins the navigator fills the full 1000 x 700, which the exact card positions
    // below rely on.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* root = new Navigator;
    layout->addWidget(root);
    auto* home = new QWidget;
    root->setInitialPage(home);
    window.show();
    auto* content = new QLabel(QStringLiteral("Juma Hassani"));
    PanelOverlayOptions options;
    options.placement = topRightPlacement(400, 64, 8, 12, 16, 700);
    auto task = showPanelOverlay(home, content, options);
    QWidget* card = root->findChild<QWidget*>(QStringLiteral("panelOverlay"));
    ASSERT_NE(card, nullptr);
    // `QRect::right()` is the last pixel inside the rectangle, hence the extra 1: with a margin of
    // 12 the card covers x = 588 to 987.
    EXPECT_EQ(card->geometry().right(), 1000 - 12 - 1);
    EXPECT_EQ(card->geometry().top(), 64);
    EXPECT_EQ(card->width(), 400);
    root->pop();
    // Popping the panel finishes the task, so the wait returns; closing it this way yields no
    // value.
    EXPECT_FALSE(QCoro::waitFor(task).has_value());

    const auto narrow = topRightPlacement(400, 64, 8, 12, 16, 700);
    // Too narrow for the hanging card: it takes the width less 12 on both sides (576) and starts
    // at 8. The height is capped at 500 - 8 - 16 = 476, although the callback answers 2000.
    const QRect r = narrow(QRect(0, 0, 600, 500), [](int) { return 2000; });
    EXPECT_EQ(r, QRect(12, 8, 600 - 24, 500 - 8 - 16));
}

TEST_F(ComponentsTest, TopBarBackArrowIsABackAction)
{
    QWidget window;
    window.resize(800, 600);
    auto* layout = new QVBoxLayout(&window);
    auto* root = new Navigator;
    layout->addWidget(root);
    root->setInitialPage(new QWidget);
    window.show();
    auto* page = new QWidget;
    auto* pageLayout = new QVBoxLayout(page);
    auto* bar = new TopBar(QStringLiteral("Hariri Bidhaa"));
    pageLayout->addWidget(bar);
    auto task = root->push(page);
    EXPECT_EQ(bar->height(), 56);
    bool saving = true;
    // The guard is asked at each attempt to go back and reads `saving` by reference, so changing
    // the variable is enough to let the second click through.
    root->setPopGuard(page, [&]() { return !saving; });
    QTest::mouseClick(bar->backButton(), Qt::LeftButton);
    EXPECT_EQ(root->depth(), 2); // refused while saving
    saving = false;
    QTest::mouseClick(bar->backButton(), Qt::LeftButton);
    EXPECT_EQ(root->depth(), 1);
    EXPECT_FALSE(QCoro::waitFor(task).has_value());

    int custom = 0;
    TopBar own(QStringLiteral("Umesahau PIN?"));
    // A handler of its own takes the place of the navigation, so this bar works without any
    // navigator around it.
    own.setOnBack([&]() { ++custom; });
    QTest::mouseClick(own.backButton(), Qt::LeftButton);
    EXPECT_EQ(custom, 1);
    // With `false` as the second argument the bar has no back arrow, and callers get null.
    EXPECT_EQ(TopBar(QStringLiteral("x"), false).backButton(), nullptr);
}
