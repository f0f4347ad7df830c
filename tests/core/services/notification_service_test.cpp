// Notifications: what each type shows, plays and cues, the shared player,
// the silent fallback, the toast's 3 seconds plus its 400 ms leave, and the
// sounds built into the program.

#include "../widgets/kit_test_support.h"

#include "core/services/notification_service.h"
#include "core/widgets/toast.h"
#include "fake_audio.h"
#include "platform/platform_services.h"

#include <QDir>
#include <QFile>
#include <QVariantAnimation>

#include <optional>

namespace tendaro {
namespace {

using namespace std::chrono_literals;

// Sounds and cues go to a recorder and not to the machine, so a test can compare what was asked
// for. The recorder is made after the kit's own SetUp and dropped before its TearDown, so it lies
// wholly within the window's life.
class NotificationTest : public ui::test::KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        sounds = std::make_unique<test::ScopedRecordedSounds>();
    }
    void TearDown() override
    {
        sounds.reset();
        KitTest::TearDown();
    }

    // Finds toasts by object name anywhere under the window. A toast that is already leaving is
    // still found here until its widget is destroyed, whereas ui::toastTexts stops naming it as
    // soon as it starts to leave.
    QList<QWidget*> toastWidgets() { return window->findChildren<QWidget*>(QStringLiteral("toast")); }

    std::unique_ptr<test::ScopedRecordedSounds> sounds;
    test::SoundRecord& rec() { return sounds->record; }
};

TEST_F(NotificationTest, EachTypeHasItsColourCueAndSoundAndOnlyErrorsSoundDifferent)
{
    const struct
    {
        NotificationType type;
        QRgb colour;
        HapticCue cue;
        const char* sound;
    } cases[] = {
        {NotificationType::success, 0xFF22C55E, HapticCue::medium, "sounds/success.mp3"},
        {NotificationType::error, 0xFFEF4444, HapticCue::heavy, "sounds/error.mp3"},
        {NotificationType::info, 0xFF1B2E6B, HapticCue::light, "sounds/success.mp3"},
        {NotificationType::warning, 0xFFF5A623, HapticCue::light, "sounds/success.mp3"},
    };
    QWidget* home = root->currentPage();
    // Sounds and cues are cleared for each case, but playersMade is left to add up, so its value
    // of 1 after the loop covers the four types together. The clock stands still meanwhile, so
    // earlier toasts have not run out and the newest is taken from the end of the list.
    for (const auto& c : cases) {
        rec().played.clear();
        rec().cues.clear();
        NotificationService::show(home, QStringLiteral("Imehifadhiwa"), c.type);
        EXPECT_EQ(rec().played, QStringList{QString::fromLatin1(c.sound)});
        EXPECT_EQ(rec().cues, QList<HapticCue>{c.cue});
        QWidget* newest = toastWidgets().last();
        // The mask drops the alpha byte on both sides, so 0xFF22C55E is compared as 0x22C55E.
        EXPECT_EQ(newest->grab().toImage().pixelColor(newest->width() / 2, 2).rgb() & 0xFFFFFF,
            c.colour & 0xFFFFFF);
    }
    EXPECT_EQ(rec().playersMade, 1); // one shared player for every sound
    NotificationService::playScanner();
    EXPECT_EQ(rec().played.last(), QStringLiteral("sounds/scanner.mp3"));
    EXPECT_EQ(rec().playersMade, 1);
}

TEST_F(NotificationTest, ASoundThatCannotPlayBecomesAHapticCueAndNothingElse)
{
    rec().playWorks = false;
    NotificationService::show(root->currentPage(), QStringLiteral("Imeshindikana"), NotificationType::error);
    // The order counts: heavy belongs to the error type and comes first, medium stands in for the
    // sound that failed. A scan has no cue from a type, so its failed sound leaves a single light
    // one.
    EXPECT_EQ(rec().cues, (QList<HapticCue>{HapticCue::heavy, HapticCue::medium}));
    EXPECT_EQ(ui::toastTexts(root->currentPage()), QStringList{QStringLiteral("Imeshindikana")});
    rec().cues.clear();
    NotificationService::playScanner();
    EXPECT_EQ(rec().cues, QList<HapticCue>{HapticCue::light});
}

TEST_F(NotificationTest, AToastStaysThreeSecondsThenLeavesOverFourHundredMilliseconds)
{
    // The test inspects the animations themselves, so instant ones are off here. Two times are
    // then moved by hand: clock.advance runs the three-second wait, setCurrentTime runs an
    // animation.
    ui::ScopedInstantAnimations animated(false);
    QWidget* home = root->currentPage();
    NotificationService::show(home, QStringLiteral("Mauzo yamehifadhiwa"), NotificationType::success);
    ASSERT_EQ(toastWidgets().size(), 1);
    QPointer<QWidget> toast = toastWidgets().first();
    const auto runningOf = [&] {
        QList<QVariantAnimation*> running;
        for (QVariantAnimation* a : toast->findChildren<QVariantAnimation*>()) {
            if (a->state() == QAbstractAnimation::Running) {
                running << a;
            }
        }
        return running;
    };
    // Appearing: slides down from above its place over 400 ms.
    QList<QVariantAnimation*> appearing = runningOf();
    ASSERT_EQ(appearing.size(), 1);
    EXPECT_EQ(appearing[0]->duration(), 400);
    EXPECT_LT(toast->geometry().top(), 12);
    appearing[0]->setCurrentTime(400);
    ui::test::settle();
    EXPECT_EQ(toast->geometry().top(), 12);

    // Nothing has moved the clock since the toast was shown, so 2999 ms is one short of the limit
    // and the next 1 ms reaches exactly 3000.
    clock.advance(2999ms);
    EXPECT_EQ(ui::toastTexts(home), QStringList{QStringLiteral("Mauzo yamehifadhiwa")});
    clock.advance(1ms);
    EXPECT_TRUE(ui::toastTexts(home).isEmpty()); // leaving
    ASSERT_FALSE(toast.isNull());
    QList<QVariantAnimation*> running = runningOf();
    ASSERT_EQ(running.size(), 1);
    EXPECT_EQ(running[0]->duration(), 400);
    running[0]->setCurrentTime(399);
    ui::test::settle();
    EXPECT_FALSE(toast.isNull()); // still fading out
    running[0]->setCurrentTime(400);
    ui::test::settle();
    EXPECT_TRUE(toast.isNull());
}

TEST_F(NotificationTest, ATappedToastLeavesOnceAndItsTimerTouchesNothingLater)
{
    QWidget* home = root->currentPage();
    NotificationService::show(home, QStringLiteral("Ya kwanza"), NotificationType::info);
    // The first toast appears at 0 and is tapped at 200 ms; the second is shown at 1200. The step
    // to 3200 passes the first one's limit of 3000 while the second has been up for 2000, and the
    // step to 4200 completes the second one's own three seconds.
    clock.advance(200ms);
    QPointer<QWidget> first = toastWidgets().first();
    QTest::mouseClick(first, Qt::LeftButton);
    ui::test::settle();
    EXPECT_TRUE(first.isNull());
    clock.advance(1s);
    NotificationService::show(home, QStringLiteral("Ya pili"), NotificationType::warning);
    clock.advance(2s); // the first one's 3 seconds are over
    EXPECT_EQ(ui::toastTexts(home), QStringList{QStringLiteral("Ya pili")});
    clock.advance(1s);
    EXPECT_TRUE(ui::toastTexts(home).isEmpty());
}

TEST(NotificationSoundsTest, TheThreeSoundsAreBuiltInAsWaveDataAndNoOtherNameReachesAFile)
{
    for (const char* asset : {NotificationService::kSuccessSound, NotificationService::kErrorSound,
             NotificationService::kScannerSound}) {
        const QString resource = NotificationService::resourceFor(QString::fromLatin1(asset));
        QFile f(resource);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << resource.toStdString();
        // A wave file begins with "RIFF", a four-byte size and "WAVE", hence offset 8. Reading
        // these bytes moves the file position, so the seek to 0 is needed before readWave gets the
        // whole file.
        const QByteArray head = f.read(12);
        EXPECT_TRUE(head.startsWith("RIFF") && head.mid(8, 4) == "WAVE") << resource.toStdString();
        EXPECT_GT(f.size(), 1000);
        f.seek(0);
        const auto sound = NotificationService::readWave(f.readAll());
        ASSERT_TRUE(sound.has_value()) << resource.toStdString();
        EXPECT_EQ(sound->sampleRate, 22050);
        EXPECT_EQ(sound->channels, 1);
        EXPECT_EQ(sound->bytesPerSample, 2);
        EXPECT_GT(sound->samples.size(), 1000);
    }
    EXPECT_TRUE(NotificationService::resourceFor(QStringLiteral("sounds/../../etc/passwd")).isEmpty());
    EXPECT_TRUE(NotificationService::resourceFor(QStringLiteral("sounds/other.mp3")).isEmpty());
}

// Builds one RIFF chunk: four id bytes, the size with its low byte first, the body, and a zero
// byte after an odd body. That padding is not counted in the size: a body of 101 bytes declares
// 101 and takes 8 + 101 + 1 = 110 bytes. Passing declared writes a size that disagrees with the
// body.
QByteArray chunk(const char* id, const QByteArray& body, std::optional<quint32> declared = std::nullopt)
{
    QByteArray out(id, 4);
    const quint32 size = declared.value_or(static_cast<quint32>(body.size()));
    for (int i = 0; i < 4; ++i) {
        out += static_cast<char>((size >> (8 * i)) & 0xFF);
    }
    out += body;
    if (body.size() % 2 == 1) {
        out += '\0';
    }
    return out;
}

QByteArray formatBody(quint16 encoding, quint16 channels, quint32 rate, quint16 bits)
{
    QByteArray out;
    const auto put = [&out](quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out += static_cast<char>((v >> (8 * i)) & 0xFF);
        }
    };
    put(encoding, 2);
    put(channels, 2);
    put(rate, 4);
    // Mono 16-bit at 22050 gives 44100 bytes a second and frames of 2 bytes. For the rate of
    // 4,000,000,000 this product wraps in unsigned 32-bit arithmetic, but the rate field before it
    // still holds the full number.
    put(rate * channels * bits / 8, 4);
    put(channels * bits / 8, 2);
    put(bits, 2);
    return out;
}

QByteArray wave(const QByteArray& chunks)
{
    // The "RIFF" id, its size and "WAVE" take 12 bytes. Cutting to that plus the chunks drops the
    // padding that chunk() adds after an odd total.
    return chunk("RIFF", QByteArray("WAVE") + chunks).left(12 + chunks.size());
}

TEST(NotificationSoundsTest, OnlyWholePlainPcmWavesArePlayed)
{
    const QByteArray pcm16 = chunk("fmt ", formatBody(1, 1, 22050, 16));
    const QByteArray samples(101, '\x10'); // an odd length: half a frame at the end
    // A frame is 2 bytes in mono 16-bit and in stereo 8-bit alike, so 101 bytes hold 50 whole
    // frames and 100 bytes come back. A single byte holds no whole frame and is refused. After the
    // "abc" list chunk the format is found only if the reader steps over the padding byte.
    const struct
    {
        const char* name;
        QByteArray file;
        qsizetype samples; // -1: refused
        int channels = 1;
        int bytesPerSample = 2;
    } cases[] = {
        {"mono 16-bit", wave(pcm16 + chunk("data", samples)), 100},
        {"a list chunk of odd length before the format",
            wave(chunk("LIST", "abc") + pcm16 + chunk("data", samples)), 100},
        {"stereo 8-bit", wave(chunk("fmt ", formatBody(1, 2, 8000, 8)) + chunk("data", samples)), 100, 2, 1},
        {"not RIFF", QByteArray("RIFX") + wave(pcm16 + chunk("data", samples)).mid(4), -1},
        {"too short for a header", QByteArray("RIFF\0\0"), -1},
        {"no format before the samples", wave(chunk("data", samples) + pcm16), -1},
        {"no samples", wave(pcm16), -1},
        {"floating point", wave(chunk("fmt ", formatBody(3, 1, 22050, 32)) + chunk("data", samples)), -1},
        {"24-bit", wave(chunk("fmt ", formatBody(1, 1, 22050, 24)) + chunk("data", samples)), -1},
        {"no channels", wave(chunk("fmt ", formatBody(1, 0, 22050, 16)) + chunk("data", samples)), -1},
        {"a rate no output has",
            wave(chunk("fmt ", formatBody(1, 1, 4'000'000'000U, 16)) + chunk("data", samples)), -1},
        {"samples cut short", wave(pcm16 + chunk("data", samples, 4000)), -1},
        {"a chunk larger than the file",
            wave(chunk("LIST", "ab", 0xFFFFFFFFU) + pcm16 + chunk("data", samples)), -1},
        {"one byte of samples", wave(pcm16 + chunk("data", "x")), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sound = NotificationService::readWave(c.file);
        if (c.samples < 0) {
            EXPECT_FALSE(sound.has_value());
            continue;
        }
        ASSERT_TRUE(sound.has_value());
        EXPECT_EQ(sound->samples, samples.left(c.samples));
        EXPECT_EQ(sound->channels, c.channels);
        EXPECT_EQ(sound->bytesPerSample, c.bytesPerSample);
    }
}

} // namespace
} // namespace tendaro

namespace tendaro {
namespace {

// How many threads this process has now (Linux; 0 elsewhere).
int threadCount()
{
    // Linux lists one directory per thread here. Where the path does not exist the list is empty,
    // and the test below compares 0 with 0.
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

class BuiltInPlayerTest : public ui::test::KitTest
{
};

TEST_F(BuiltInPlayerTest, TheBuiltInPlayerPlaysOrFallsBackWithoutTroublingTheCaller)
{
    NotificationService service;
    // The instance points to a local object, so it must be cleared before the function returns.
    // The first sound is played before the threads are counted, so threads that the player's own
    // start brings are in both counts.
    NotificationService::setInstance(&service);
    NotificationService::show(root->currentPage(), QStringLiteral("Imehifadhiwa"), NotificationType::success);
    ui::test::settle();
    // Qt's sample cache loads each new sound on a thread that the program's
    // exit waits for while holding a lock that thread needs: a sound played
    // as the program ended could hang it. Playing starts no thread.
    const int threads = threadCount();
    NotificationService::playScanner();
    NotificationService::show(root->currentPage(), QStringLiteral("Imeshindikana"), NotificationType::error);
    EXPECT_EQ(threadCount(), threads);
    ui::test::settle();
    EXPECT_EQ(ui::toastTexts(root->currentPage()),
        (QStringList{QStringLiteral("Imehifadhiwa"), QStringLiteral("Imeshindikana")}));
    NotificationService::setInstance(nullptr);
}

} // namespace
} // namespace tendaro
