#pragma once
// NotificationService: reports the outcome of a user's action with a toast
// at the top of the window (the kit's toast), a sound and a haptic cue, and
// plays the beep of a scanned barcode. A sound that cannot be played is
// replaced by a haptic cue and never reported; on a desktop the haptic cues
// do nothing unless a test or a platform hooks them.
//
// One audio player serves every sound; it is created on first use and kept
// until the process ends. The sounds are the app's own short recordings,
// built into the program as resources (PCM WAVE), played straight to the
// audio output.
//
// UI thread only.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace tendaro::platform {
class AudioPlayer;
}

namespace tendaro {

enum class NotificationType { success, error, info, warning };
enum class HapticCue { light, medium, heavy };

// The samples of a PCM WAVE file and what the output needs to play them.
struct PcmSound
{
    int sampleRate = 0;
    int channels = 0;
    int bytesPerSample = 0; // 1 (unsigned) or 2 (signed, little-endian)
    QByteArray samples; // whole frames only
};

class NotificationService
{
public:
    // Asset names of the sounds.
    static constexpr const char* kSuccessSound = "sounds/success.mp3";
    static constexpr const char* kErrorSound = "sounds/error.mp3";
    static constexpr const char* kScannerSound = "sounds/scanner.mp3";

    struct Dependencies
    {
        // Makes the shared player at first use; empty: the built-in player of
        // the resource sounds (Qt Multimedia).
        std::function<std::unique_ptr<platform::AudioPlayer>()> makePlayer;
        // Gives a haptic cue; empty: nothing (no vibration motor here).
        std::function<void(HapticCue)> haptic;
    };

    NotificationService();
    explicit NotificationService(Dependencies deps);
    ~NotificationService();
    NotificationService(const NotificationService&) = delete;
    NotificationService& operator=(const NotificationService&) = delete;

    // The service the static calls use: the one installed by the app, else a
    // default one made on first use.
    static NotificationService& instance();
    // Installs `service` (not owned); nullptr goes back to the default.
    static void setInstance(NotificationService* service);

    // The haptic cue, the sound without waiting (a failure gives a medium
    // cue instead) and a new toast in the nearest overlay above `context`.
    // Returns at once.
    static void show(QWidget* context, const QString& message, NotificationType type);
    // The scanner beep; a failure gives a light cue instead. Returns at once.
    static void playScanner();

    void showMessage(QWidget* context, const QString& message, NotificationType type);
    void scannerBeep();

    // What each type uses.
    static HapticCue hapticFor(NotificationType type);
    static QString soundFor(NotificationType type);
    // The resource that holds an asset's sound (":/sounds/<name>.wav").
    static QString resourceFor(const QString& asset);
    // The PCM samples of a WAVE file, or none when it is not one this player
    // can play (compressed, damaged, cut short).
    static std::optional<PcmSound> readWave(const QByteArray& file);

private:
    bool play(const QString& asset);
    void haptic(HapticCue cue);

    Dependencies deps_;
    std::unique_ptr<platform::AudioPlayer> player_;
};

} // namespace tendaro
