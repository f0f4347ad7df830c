/*
 * Replays scripted keystrokes against the scan detector and checks which runs of keys count as a
 * barcode scan and which as a person typing. The table tests build a list of steps, move a
 * hand-driven clock by each step's delay and pass the key straight to the detector, so no window
 * or real waiting is involved. The later tests attach the detector to real widgets and look at
 * what the focused field still receives, and at how many key filters stay registered. The clock
 * has to be installed before keys are handled, because the key events carry no time of their own.
 */
#include "core/pos/usb_scanner.h"

#include "core/util/clock.h"
#include "core/widgets/key_filter.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <optional>

using namespace tendaro;

namespace {

// One step of a scenario: after `afterMs` milliseconds, this key event.
struct Step
{
    double afterMs;
    int key;
    QString text;
    ScanKey::Kind kind = ScanKey::Kind::Down;
    bool autoRepeat = false;
};

Step typed(double afterMs, QChar c)
{
    // Qt's key codes for A to Z equal the upper-case letters' code points, while the text keeps
    // the case typed: 'a' becomes Key_A with the text "a".
    return {afterMs, c.isDigit() ? Qt::Key_0 + c.digitValue() : static_cast<int>(c.toUpper().unicode()),
        QString(c)};
}

// Only the first character waits firstAfterMs, the others gapMs. That sets the pause before a
// burst apart from its inner speed: burst("4711", 5, 200) waits 200 ms before the 4 and 5 ms
// before each of 7, 1 and 1.
std::vector<Step> burst(const QString& chars, double gapMs, double firstAfterMs = 0)
{
    std::vector<Step> steps;
    for (qsizetype i = 0; i < chars.size(); ++i) {
        steps.push_back(typed(i == 0 ? firstAfterMs : gapMs, chars[i]));
    }
    return steps;
}

Step enter(double afterMs, int key = Qt::Key_Return)
{
    return {afterMs, key, "\r"};
}

// Takes the left side by value and returns it, so a scenario reads from left to right as a sum and
// each delay counts from the step before it.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Step> operator+(std::vector<Step> a, const Step& b)
{
    a.push_back(b);
    return a;
}

struct ScanCase
{
    const char* name;
    std::vector<Step> steps;
    // What the scanActive callback answers whenever the detector asks.
    bool active;
    QStringList scans;
    // The result for the final step, which is an Enter in each case of the table.
    bool lastConsumed;
};

class ScannerTable : public ::testing::TestWithParam<ScanCase>
{
};

TEST_P(ScannerTable, TellsScansFromTyping)
{
    const ScanCase& c = GetParam();
    ManualClock clock;
    ScopedClock useClock(clock);
    QStringList scans;
    int asked = 0;
    UsbScanDetector detector([&](const QString& code) { scans << code; },
        [&] {
            ++asked;
            return c.active;
        });

    bool consumed = false;
    for (const Step& s : c.steps) {
        // The clock moves before the key is handled, so afterMs is the gap the detector sees.
        // Micros keeps fractions of a millisecond: 5 ms becomes 5,000.
        clock.setNow(clock.now() + Micros(static_cast<std::int64_t>(s.afterMs * 1000)));
        consumed = detector.handle(ScanKey{s.kind, s.autoRepeat, s.key, s.text});
        if (s.key == Qt::Key_Return || s.key == Qt::Key_Enter) {
            EXPECT_TRUE(detector.buffer().isEmpty()) << "an Enter empties the buffer, scan or not";
        } else {
            EXPECT_FALSE(consumed) << "only an Enter is ever consumed";
        }
    }
    EXPECT_EQ(scans, c.scans);
    EXPECT_EQ(consumed, c.lastConsumed);
    // Left out for the inactive case, where a burst can qualify and still give no scan, so the two
    // counts need not match.
    if (c.active) {
        EXPECT_EQ(asked, c.scans.size()) << "scanActive is asked once per qualifying burst, and only then";
    }
}

const QString kEan = "5901234123457";

// The limits sit between three and four characters and at 50 ms, which still counts as fast. At
// 200 ms a key, each key restarts the burst and only the last one is left at the Enter. A late
// key-up must not refresh the timing: 30 ms to the key-up and 30 more to the Enter make 60 ms
// since the last key-down, so there is no scan. The emoji is one key event whose text is two
// UTF-16 units.
INSTANTIATE_TEST_SUITE_P(Bursts, ScannerTable,
    ::testing::Values(ScanCase{"ThirteenFastDigitsAndEnter", burst(kEan, 5) + enter(5), true, {kEan}, true},
        ScanCase{"NumpadEnterEndsAScanToo", burst(kEan, 5) + enter(5, Qt::Key_Enter), true, {kEan}, true},
        ScanCase{"NotActiveLetsTheEnterThrough", burst(kEan, 5) + enter(5), false, {}, false},
        ScanCase{"ThreeCharactersAreNoScan", burst("123", 5) + enter(5), true, {}, false},
        ScanCase{"FourCharactersAre", burst("1234", 5) + enter(5), true, {"1234"}, true},
        ScanCase{"ExactlyFiftyMsApartIsStillFast", burst("12345", 50) + enter(50), true, {"12345"}, true},
        ScanCase{"PersonTypingSlowly", burst("1234", 200) + enter(5), true, {}, false},
        ScanCase{"EnterEightyMsLateIsTyping", burst(kEan, 5) + enter(80), true, {}, false},
        ScanCase{"ASlowKeyRestartsTheBurst", burst("9", 0) + burst("4711", 5, 200) + enter(5), true, {"4711"},
            true},
        ScanCase{"ShiftInsideABurstDoesNotBreakIt",
            burst("ab", 5) + Step{5, Qt::Key_Shift, ""} + burst("C12", 5, 5) + enter(5), true, {"abC12"},
            true},
        ScanCase{"TabInsideABurstEmptiesIt",
            burst("123", 5) + Step{5, Qt::Key_Tab, "\t"} + burst("4567", 5, 5) + enter(5), true, {"4567"},
            true},
        ScanCase{"TabThenShortRestIsNoScan",
            burst("12345", 5) + Step{5, Qt::Key_Tab, "\t"} + burst("67", 5, 5) + enter(5), true, {}, false},
        ScanCase{"KeyUpsAndRepeatsChangeNothing",
            burst("12", 5) + Step{1, Qt::Key_2, "2", ScanKey::Kind::Up}
                + Step{1, Qt::Key_2, "2", ScanKey::Kind::Down, true} + burst("34", 5, 3) + enter(5),
            true, {"1234"}, true},
        ScanCase{"AKeyUpLateDoesNotRestartTheClock",
            burst("1234", 5) + Step{30, Qt::Key_4, "4", ScanKey::Kind::Up} + enter(30), true, {}, false},
        ScanCase{"MultiUnitTextEmptiesTheBuffer",
            burst("1234", 5) + Step{5, Qt::Key_unknown, QString::fromUtf8("😀")} + enter(5), true, {}, false},
        ScanCase{"TwoScansInARow", burst("11111", 5) + enter(5) + burst("22222", 5, 300) + enter(5), true,
            {"11111", "22222"}, true}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace

TEST(UsbScanDetector, AttachedItSeesKeysBeforeTheFocusedFieldAndDetachedNothing)
{
    ManualClock clock; // standing still: every key comes at scanner speed
    ScopedClock useClock(clock);
    QStringList scans;
    UsbScanDetector detector([&](const QString& code) { scans << code; }, [] { return true; });

    QWidget screen;
    auto* layout = new QVBoxLayout(&screen);
    auto* field = new QLineEdit;
    layout->addWidget(field);
    // Tells whether an Enter got through to the field, which the field's text alone would not
    // show.
    QSignalSpy returns(field, &QLineEdit::returnPressed);
    screen.show();
    QApplication::setActiveWindow(&screen);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), field);
    const auto type = [&](const char* code) {
        for (const char* c = code; *c; ++c) {
            QTest::keyClick(field, *c);
        }
        QTest::keyClick(field, Qt::Key_Return);
    };

    // Attached to the window although the keys are sent to its child field, so the detector has to
    // see them ahead of the field.
    detector.attach(&screen);
    EXPECT_TRUE(detector.attached());
    type("4006381333931");
    EXPECT_EQ(scans, QStringList{"4006381333931"});
    EXPECT_EQ(returns.count(), 0) << "the Enter ending the scan is consumed";
    EXPECT_EQ(field->text(), "4006381333931") << "the code's characters still reach the field";

    detector.detach();
    EXPECT_FALSE(detector.attached());
    field->clear();
    // Eight characters at the same standing clock would qualify as a scan, so the unchanged scan
    // count comes from the detaching alone.
    type("12345678");
    EXPECT_EQ(scans.size(), 1);
    EXPECT_EQ(returns.count(), 1);
    EXPECT_EQ(field->text(), "12345678");
}

TEST(UsbScanDetector, DestroyingItEndsItsRegistration)
{
    QWidget screen;
    // The filter registry is shared by the whole process, so the counts are compared with this
    // starting value and not with 0.
    const int before = ui::KeyFilter::instance().count();
    {
        UsbScanDetector detector([](const QString&) {}, [] { return true; });
        detector.attach(&screen);
        detector.attach(&screen);
        EXPECT_EQ(ui::KeyFilter::instance().count(), before + 1) << "attaching twice registers once";
    }
    // No detach() is called: leaving the scope has to remove the registration by itself.
    EXPECT_EQ(ui::KeyFilter::instance().count(), before);
}
