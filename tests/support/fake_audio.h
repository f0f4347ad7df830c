// Sounds for screen tests: a notification service whose audio player only
// records the assets it was asked to play and whose haptic cues are kept,
// installed as the process-wide service for the fixture's lifetime.
#pragma once

#include "core/services/notification_service.h"
#include "platform/platform_services.h"

#include <QList>
#include <QStringList>

#include <memory>

namespace tendaro::test {

struct SoundRecord
{
    QStringList played; // asset names, in order
    QList<HapticCue> cues;
    int playersMade = 0;
    bool playWorks = true; // false: every play fails
};

class RecordingAudioPlayer final : public platform::AudioPlayer
{
public:
    explicit RecordingAudioPlayer(SoundRecord& record)
        : record_(record)
    { }
    bool play(const QString& asset) override
    {
        record_.played << asset;
        return record_.playWorks;
    }
    void stop() override { }

private:
    SoundRecord& record_;
};

// Installs a NotificationService that plays on a RecordingAudioPlayer. When
// it goes, the default service is back unless another one was installed
// meanwhile (a service uninstalls only itself).
class ScopedRecordedSounds
{
public:
    ScopedRecordedSounds()
    {
        NotificationService::Dependencies deps;
        deps.makePlayer = [this] {
            ++record.playersMade;
            return std::make_unique<RecordingAudioPlayer>(record);
        };
        deps.haptic = [this](HapticCue cue) { record.cues << cue; };
        service = std::make_unique<NotificationService>(deps);
        NotificationService::setInstance(service.get());
    }
    ~ScopedRecordedSounds() = default;
    ScopedRecordedSounds(const ScopedRecordedSounds&) = delete;
    ScopedRecordedSounds& operator=(const ScopedRecordedSounds&) = delete;

    SoundRecord record;
    std::unique_ptr<NotificationService> service;
};

} // namespace tendaro::test
