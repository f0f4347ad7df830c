/*
 * Drives the input widgets with simulated clicks, keys, pastes and drags, and checks both what
 * they report and what they let through to other widgets. The tests share the fixture's instant
 * animations and manual clock, so a timed refresh ends when the test advances the clock. Key
 * handlers and the image file chooser are registered outside the widgets, so a test that sets them
 * takes them away again before it ends.
 */
#include "widget_test_support.h"

#include "file_dialog_answer.h"

#include "core/util/timer.h"
#include "core/widgets/key_filter.h"
#include "widgets/image_picker.h"
#include "widgets/phone_field.h"
#include "widgets/pin_pad.h"
#include "widgets/refresh_control.h"
#include "widgets/scale_box.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace std::chrono_literals;
using namespace tendaro::ui;
using namespace tendaro::ui::test;

class InputsTest : public WidgetTest
{
};

TEST_F(InputsTest, ScaleBoxScalesDownOnlyAndKeepsInputWorking)
{
    struct Case
    {
        QSize available;
        qreal scale;
    };
    const QSize design(440, 660);
    const QMargins margins(0, 16, 0, 16);
    // The margins are scaled along with the design, so the scale is the smallest of 1, width / 440
    // and height / (660 + 32). A height of 346 gives 346 / 692 = 0.5; taking the margins off first
    // would give 314 / 660, which is less.
    const Case cases[] = {
        {QSize(1000, 1000), 1.0}, // never up
        {QSize(440, 692), 1.0}, // exactly the box with its margins
        {QSize(220, 2000), 0.5}, // width decides
        {QSize(1000, 346), 0.5}, // height decides (660 + 32)
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(ScaleBox::scaleFor(c.available, design, margins), c.scale)
            << c.available.width() << "x" << c.available.height();
    }

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new QWidget;
    auto* formLayout = new QVBoxLayout(form);
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("field"));
    formLayout->addWidget(field);
    formLayout->addStretch(1);
    auto* box = new ScaleBox(form, QSize(440, 200), QMargins(0, 0, 0, 0));
    layout->addWidget(box);
    // Half the design size of 440 x 200 in both directions, so width and height agree on a scale
    // of 0.5.
    window.resize(220, 100);
    window.show();
    QApplication::setActiveWindow(&window);
    // The click and focus checks below depend on a window that is really exposed and active.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_DOUBLE_EQ(box->scale(), 0.5);
    EXPECT_EQ(form->size(), QSize(440, 200)); // the content keeps its design size

    // A click where the field is drawn (half its position) reaches it.
    const QPoint drawn = box->mapFromScene(field->geometry().center());
    // The click goes to the viewport, not to the field, so it passes through the scaling on its
    // way.
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, drawn);
    EXPECT_TRUE(field->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("712"));
    EXPECT_EQ(field->text(), QStringLiteral("712"));

    // A screen inside the box gets each key once from the key filter.
    int seen = 0;
    // Returning false leaves the key unhandled, so it is counted here and still typed into the
    // field, which goes from "712" to "7124".
    addKeyHandler(form, [&](const QKeyEvent& e) {
        seen += e.key() == Qt::Key_4;
        return false;
    });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_4, {}, -1);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(field->text(), QStringLiteral("7124"));
    // The handler holds a reference to the local counter, so it must not outlive this test.
    KeyFilter::instance().removeAll(form);
}

TEST_F(InputsTest, PhoneFieldKeepsDigitsOnlyBehindItsPrefix)
{
    PhoneField phone;
    EXPECT_EQ(PhoneField::prefix(), QStringLiteral("+255 "));
    phone.show();
    phone.setFocus();
    QTest::keyClicks(&phone, QStringLiteral("7a1-2 3"));
    EXPECT_EQ(phone.digits(), QStringLiteral("7123"));
    QApplication::clipboard()->setText(QStringLiteral("+255 712-345-678"));
    phone.clear();
    phone.paste();
    // Only the non-digits are dropped: a pasted country code stays part of the digits, which makes
    // twelve here, even though the widget shows the same prefix itself.
    EXPECT_EQ(phone.digits(), QStringLiteral("255712345678"));
    EXPECT_EQ(PhoneField::digitsOf(QStringLiteral("(0)712 345 678")), QStringLiteral("0712345678"));
    auto* prefix = phone.findChild<QWidget*>(QStringLiteral("phonePrefix"));
    ASSERT_NE(prefix, nullptr);
    EXPECT_GT(phone.textMargins().left(), 0); // the text starts after the prefix
}

TEST_F(InputsTest, PhoneFieldCanKeepTheNumberAsTyped)
{
    PhoneField phone;
    // With the filter off, the space and the dash stay in the text, while the prefix still takes
    // its room on the left.
    phone.setDigitsOnly(false);
    EXPECT_FALSE(phone.isDigitsOnly());
    phone.show();
    phone.setFocus();
    QTest::keyClicks(&phone, QStringLiteral("0712 345-678"));
    EXPECT_EQ(phone.text(), QStringLiteral("0712 345-678"));
    EXPECT_GT(phone.textMargins().left(), 0); // still after the prefix
}

TEST_F(InputsTest, PinKeypadAndPhysicalKeys)
{
    PinKeypad keypad;
    QString typed;
    int deletes = 0;
    QObject::connect(&keypad, &PinKeypad::digitPressed, [&](QChar d) { typed += d; });
    QObject::connect(&keypad, &PinKeypad::deletePressed, [&]() { ++deletes; });
    // Each digit is appended as its signal arrives, so the final string proves both that every
    // clicked key reports its own digit and that the order is kept.
    for (QChar d : QStringLiteral("1907")) {
        QTest::mouseClick(keypad.digitKey(d), Qt::LeftButton);
    }
    QTest::mouseClick(keypad.deleteKey(), Qt::LeftButton);
    EXPECT_EQ(typed, QStringLiteral("1907"));
    EXPECT_EQ(deletes, 1);

    struct Case
    {
        int key;
        QString text;
        PinKey kind;
    };
    // A digit needs the key and its text to agree, which is why Key_5 with "%" is refused.
    // Backspace goes by the key alone, since its text may be empty or "\b".
    const Case cases[] = {
        {Qt::Key_7, QStringLiteral("7"), PinKey::Digit}, {Qt::Key_0, QStringLiteral("0"), PinKey::Digit},
        {Qt::Key_A, QStringLiteral("a"), PinKey::None}, {Qt::Key_Backspace, QString(), PinKey::Delete},
        {Qt::Key_Backspace, QStringLiteral("\b"), PinKey::Delete}, {Qt::Key_F2, QString(), PinKey::None},
        {Qt::Key_5, QStringLiteral("%"), PinKey::None}, // shifted: not a digit
    };
    for (const Case& c : cases) {
        QKeyEvent event(QEvent::KeyPress, c.key, Qt::NoModifier, c.text);
        QChar digit;
        EXPECT_EQ(pinKeyOf(event, &digit), c.kind) << c.text.toStdString();
        // The digit is compared only for this kind; for the others nothing is expected of it.
        if (c.kind == PinKey::Digit) {
            EXPECT_EQ(digit, c.text[0]);
        }
    }

    // Registered with the key filter: digits and Backspace reach the screen
    // and nothing else, unless busy.
    QWidget screen;
    auto* field = new QLineEdit(&screen);
    screen.show();
    QApplication::setActiveWindow(&screen);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    field->setFocus();
    QString pin;
    bool busy = false;
    // The callbacks are, in order: a digit arrived, delete was pressed, and whether the screen is
    // busy.
    registerPinKeys(
        &screen, [&](QChar d) { pin += d; }, [&]() { pin.chop(1); }, [&]() { return busy; });
    // The pin goes from "12" to "1" with the Backspace. The field keeps its "x", which shows that
    // the Backspace was consumed before it got there.
    QTest::keyClicks(field, QStringLiteral("12x"));
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(pin, QStringLiteral("1"));
    EXPECT_EQ(field->text(), QStringLiteral("x")); // only the letter reached the field
    // While busy the keys are not swallowed but passed on, so the 9 lands in the field and the pin
    // stays as it was.
    busy = true;
    QTest::keyClicks(field, QStringLiteral("9"));
    EXPECT_EQ(pin, QStringLiteral("1"));
    EXPECT_EQ(field->text(), QStringLiteral("x9"));
    // The callbacks refer to locals of this test, so they are removed before those go.
    KeyFilter::instance().removeAll(&screen);
}

TEST_F(InputsTest, PinDotsFillTurnRedAndStandStillAfterAShake)
{
    PinDots dots;
    dots.setFilled(3);
    EXPECT_EQ(dots.filled(), 3);
    // There are four dots, and a larger count is cut to 4 rather than refused.
    dots.setFilled(9);
    EXPECT_EQ(dots.filled(), 4);
    dots.setError(true);
    dots.shake();
    EXPECT_DOUBLE_EQ(dots.shakeOffset(), 0.0); // over (instant) and back in place
    // The widget is never shown, so no layout sizes it; it gets its preferred size before it is
    // grabbed.
    dots.resize(dots.sizeHint());
    const QImage image = dots.grab().toImage();
    EXPECT_GT(pixelsLike(image, image.rect(), 0xEF4444, 30), 50); // red dots
    {
        // Overrides the fixture's instant animations for this block only. The shake then takes
        // real time, so the test first waits for the offset to leave 0 and then for it to return.
        ScopedInstantAnimations animated(false);
        dots.shake();
        EXPECT_TRUE(QTest::qWaitFor([&]() { return dots.shakeOffset() != 0.0; }, 1000));
        EXPECT_TRUE(QTest::qWaitFor([&]() { return dots.shakeOffset() == 0.0; }, 2000));
    }
}

namespace {

// The path is taken by value, so the coroutine owns its copy. It never suspends, so the answer is
// ready as soon as it is called.
QCoro::Task<std::optional<QString>> choose(std::optional<QString> path)
{
    co_return path;
}

// Keeps what a pick answers once it ends.
QCoro::Task<> keepAnswer(QCoro::Task<ImagePickResult> picking, std::optional<ImagePickResult>* answer)
{
    *answer = co_await std::move(picking);
}

// The call is counted before the first suspension, and a QCoro task starts running when it is
// called, so the count is already up when the pull is released. The sleep then holds the refresh
// open until the test's clock has moved 800 ms.
QCoro::Task<> slowRefresh(int* calls)
{
    ++*calls;
    co_await tendaro::sleepFor(800ms);
}

} // namespace

TEST_F(InputsTest, RefreshControlRunsOnAFullPullAndShowsTheRingUntilDone)
{
    int calls = 0;
    auto* list = new QListWidget;
    list->addItem(QStringLiteral("TDR4K2M9QZ"));
    RefreshControl control(list, [&calls]() { return slowRefresh(&calls); });
    control.resize(300, 400);
    control.show();
    auto* ring = control.findChild<QWidget*>(QStringLiteral("refreshIndicator"));
    ASSERT_NE(ring, nullptr);

    // A pull of 40 shows the ring but starts nothing when released, while the 100 further down
    // does. The exact threshold is not pinned here.
    control.pullBy(40); // not far enough
    EXPECT_TRUE(ring->isVisible());
    control.release();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(ring->isVisible());

    control.pullBy(100);
    control.release();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(control.isRefreshing());
    EXPECT_TRUE(ring->isVisible());
    EXPECT_EQ(ring->y(), 20); // 20 below the top while refreshing
    auto second = control.refresh(); // a second one is not started
    EXPECT_EQ(calls, 1);
    // Exactly the length of the sleep in slowRefresh. The checks follow at once, without a round
    // of events, so the control has to end its refresh while the clock is being advanced.
    clock.advance(800ms);
    EXPECT_FALSE(control.isRefreshing());
    EXPECT_FALSE(ring->isVisible());
    QCoro::waitFor(second);

    // The mouse: a drag down from the top.
    QTest::mousePress(&control, Qt::LeftButton, {}, QPoint(150, 5));
    // The drag covers 295 pixels, well over the 100 that was enough above.
    QTest::mouseMove(&control, QPoint(150, 300));
    QTest::mouseRelease(&control, Qt::LeftButton, {}, QPoint(150, 300));
    EXPECT_EQ(calls, 2);
    clock.advance(800ms);
    EXPECT_FALSE(control.isRefreshing());
}

TEST_F(InputsTest, PickedPicturesAreScaledEncodedAndChecked)
{
    QTemporaryDir dir;
    const QString wide = dir.filePath(QStringLiteral("wide.png"));
    // Scaled by 0.4 to 400 x 200. The decoded pixel (300, 150) comes from (750, 375), which is
    // transparent, and (10, 10) from (25, 25), inside the blue square.
    QImage source(1000, 500, QImage::Format_ARGB32);
    source.fill(Qt::transparent); // a logo with a transparent background
    {
        QPainter p(&source);
        p.fillRect(QRect(0, 0, 100, 100), Qt::blue);
    }
    ASSERT_TRUE(source.save(wide));

    ImagePickResult result = encodePickedImage(wide, ImagePickOptions{});
    ASSERT_EQ(result.status, ImagePickStatus::Picked);
    QBuffer encoded(&result.bytes);
    encoded.open(QIODevice::ReadOnly);
    // The format is read from the bytes themselves, so a PNG source must really have been encoded
    // again as JPEG. That format has no transparency and is lossy, hence the bounds instead of
    // exact colours below.
    EXPECT_EQ(QImageReader(&encoded).format(), QByteArray("jpeg"));
    const QImage decoded = QImage::fromData(result.bytes);
    EXPECT_EQ(decoded.size(), QSize(400, 200));
    EXPECT_GT(decoded.pixelColor(300, 150).lightness(), 240); // transparent became white, not black
    EXPECT_GT(decoded.pixelColor(10, 10).blue(), 150);

    const QString small = dir.filePath(QStringLiteral("small.png"));
    QImage(120, 80, QImage::Format_RGB32).save(small);
    EXPECT_EQ(QImage::fromData(encodePickedImage(small, {}).bytes).size(), QSize(120, 80)); // never enlarged

    ImagePickOptions limited;
    limited.maxBytes = 100;
    const ImagePickResult tooLarge = encodePickedImage(wide, limited);
    EXPECT_EQ(tooLarge.status, ImagePickStatus::TooLarge);
    // A refused result still carries its encoded bytes, so their size can serve as the limit. This
    // relies on the same file encoding to the same size each time.
    limited.maxBytes = tooLarge.bytes.size(); // exactly the limit is accepted
    EXPECT_EQ(encodePickedImage(wide, limited).status, ImagePickStatus::Picked);

    const QString junk = dir.filePath(QStringLiteral("junk.jpg"));
    QFile f(junk);
    // The name ends in .jpg but the content is text, so the failure must come from decoding, not
    // from the file ending.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("definitely not a jpeg");
    f.close();
    EXPECT_EQ(encodePickedImage(junk, {}).status, ImagePickStatus::Failed);
    EXPECT_EQ(
        encodePickedImage(dir.filePath(QStringLiteral("none.png")), {}).status, ImagePickStatus::Failed);

    // Through the chooser.
    setImageFileChooser([](QWidget*, QString) { return choose(std::nullopt); });
    EXPECT_EQ(QCoro::waitFor(pickImage(nullptr)).status, ImagePickStatus::Cancelled);
    // The path is captured by value, so the stored chooser does not depend on this test's locals.
    setImageFileChooser([wide](QWidget*, QString) { return choose(wide); });
    EXPECT_EQ(QCoro::waitFor(pickImage(nullptr)).status, ImagePickStatus::Picked);
    // The chooser stays set after the test, so it is cleared; the next test calls pickImage too
    // and needs the real dialog.
    setImageFileChooser({});
}

TEST_F(InputsTest, TheFileDialogAnswersAPictureAFileThatIsNoneAndACancel)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("logo.png"));
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    ASSERT_TRUE(image.save(picture));
    // The ending is that of a picture, so the dialog can offer the file and only reading it shows
    // that it is none.
    const QString notPicture = dir.filePath(QStringLiteral("notes.png"));
    {
        QFile text(notPicture);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("a list of prices, not a picture");
    }
    struct Case
    {
        std::optional<QString> typed; // none: Escape
        ImagePickStatus status;
    };
    const Case cases[] = {
        {picture, ImagePickStatus::Picked}, {notPicture, ImagePickStatus::Failed},
        {std::nullopt, ImagePickStatus::Cancelled},
        {picture, ImagePickStatus::Picked}, // the dialog opens again after all of them
    };
    QWidget window;
    window.resize(900, 700);
    window.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.value_or(QStringLiteral("Escape")).toStdString());
        std::optional<ImagePickResult> answer;
        // The pick runs until it waits for the dialog, then control comes back here. The task is
        // held in a variable while the dialog is answered, and the answer is written when the pick
        // resumes.
        auto picking = keepAnswer(pickImage(&window), &answer);
        ASSERT_TRUE(tendaro::test::answerFileDialog(c.typed));
        // The pick ends through the event loop, so it gets some rounds before its answer is looked
        // at.
        settle(20);
        ASSERT_TRUE(answer.has_value()) << "the pick never ended";
        EXPECT_EQ(answer->status, c.status);
        if (c.status == ImagePickStatus::Picked) {
            EXPECT_EQ(QImage::fromData(answer->bytes).size(), QSize(64, 48));
        }
        // A dialog left open would receive the next case's answer.
        EXPECT_EQ(tendaro::test::shownFileDialog(), nullptr);
    }
}
