/*
 * Gives feedback for an event as a vibration cue, a sound and, for messages, a toast. The static
 * calls go to the installed service or to a shared fallback, which picks cue and sound by message
 * type. A sound name is mapped to a built-in wave resource, parsed into plain samples once, kept,
 * and played through an audio sink. When a sound cannot be played, a further vibration cue takes
 * its place.
 */
#include "core/services/notification_service.h"

#include "core/widgets/toast.h"
#include "platform/platform_services.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QtEndian>

#include <exception>
#include <map>

namespace tendaro {

namespace {

// Not owned. The destructor clears it, so instance() does not return a destroyed service.
NotificationService* g_installed = nullptr;

ui::ToastKind toastKindOf(NotificationType type)
{
    switch (type) {
    case NotificationType::success:
        return ui::ToastKind::Success;
    case NotificationType::error:
        return ui::ToastKind::Error;
    case NotificationType::info:
        return ui::ToastKind::Info;
    case NotificationType::warning:
        return ui::ToastKind::Warning;
    }
    // Reached only by a value outside the enumerators.
    return ui::ToastKind::Info;
}

// Plays the built-in sounds through an audio sink of its own. Not
// QSoundEffect: Qt's sample cache behind it can deadlock the program's exit
// when a sound is still loading as the program ends.
class ResourceAudioPlayer final : public platform::AudioPlayer
{
public:
    // Starts the sound and returns without waiting for its end; a sound still playing is cut off.
    // True means only that the sink started without an error.
    bool play(const QString& assetPath) override
    {
        const PcmSound* sound = soundOf(NotificationService::resourceFor(assetPath));
        if (sound == nullptr) {
            return false;
        }
        QAudioFormat format;
        format.setSampleRate(sound->sampleRate);
        format.setChannelCount(sound->channels);
        format.setSampleFormat(sound->bytesPerSample == 1 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
        // No output, or one that cannot take the format: the sink's start
        // fails and says so.
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {
            return false;
        }
        // The sink reads the buffer: the old one goes before it is refilled.
        sink_.reset();
        // QBuffer ignores setData() while it is open, so without the close the former sound would
        // stay in it.
        buffer_.close();
        buffer_.setData(sound->samples);
        buffer_.open(QIODevice::ReadOnly);
        sink_ = std::make_unique<QAudioSink>(device, format);
        QAudioSink* sink = sink_.get();
        // The sink is also the connection's context, so the handler goes away with it.
        QObject::connect(sink, &QAudioSink::stateChanged, sink, [sink](QAudio::State state) {
            if (state == QAudio::IdleState) {
                sink->stop(); // played out: free the output
            }
        });
        sink->start(&buffer_);
        return sink->error() == QAudio::NoError;
    }
    void stop() override
    {
        if (sink_) {
            sink_->stop();
        }
    }

private:
    // Each resource is read once; one that cannot be played stays none.
    const PcmSound* soundOf(const QString& resource)
    {
        if (resource.isEmpty()) {
            return nullptr;
        }
        auto it = sounds_.find(resource);
        if (it == sounds_.end()) {
            QFile file(resource);
            std::optional<PcmSound> sound;
            if (file.open(QIODevice::ReadOnly)) {
                sound = NotificationService::readWave(file.readAll());
            }
            it = sounds_.emplace(resource, std::move(sound)).first;
        }
        return it->second ? &*it->second : nullptr;
    }

    // Map nodes do not move, so a pointer from soundOf() stays valid when other sounds are added.
    std::map<QString, std::optional<PcmSound>> sounds_;
    QBuffer buffer_;
    std::unique_ptr<QAudioSink> sink_; // after the buffer it reads: goes first
};

quint32 littleEndian32(const char* p)
{
    return qFromLittleEndian<quint32>(p);
}

quint16 littleEndian16(const char* p)
{
    return qFromLittleEndian<quint16>(p);
}

} // namespace

NotificationService::NotificationService()
    : NotificationService(Dependencies{})
{ }

NotificationService::NotificationService(Dependencies deps)
    : deps_(std::move(deps))
{ }

NotificationService::~NotificationService()
{
    // Only the installed service clears the pointer; the end of one already replaced leaves its
    // successor in place.
    if (g_installed == this) {
        g_installed = nullptr;
    }
}

NotificationService& NotificationService::instance()
{
    if (g_installed != nullptr) {
        return *g_installed;
    }
    // Never destroyed: its player must not outlive the application object
    // in a static destructor.
    static NotificationService* fallback = new NotificationService;
    return *fallback;
}

// The caller keeps ownership; nullptr brings back the shared fallback.
void NotificationService::setInstance(NotificationService* service)
{
    g_installed = service;
}

void NotificationService::show(QWidget* context, const QString& message, NotificationType type)
{
    instance().showMessage(context, message, type);
}

void NotificationService::playScanner()
{
    instance().scannerBeep();
}

HapticCue NotificationService::hapticFor(NotificationType type)
{
    switch (type) {
    case NotificationType::success:
        return HapticCue::medium;
    case NotificationType::error:
        return HapticCue::heavy;
    case NotificationType::info:
    case NotificationType::warning:
        return HapticCue::light;
    }
    return HapticCue::light;
}

QString NotificationService::soundFor(NotificationType type)
{
    // Info and warning share the success sound.
    return QString::fromLatin1(type == NotificationType::error ? kErrorSound : kSuccessSound);
}

QString NotificationService::resourceFor(const QString& asset)
{
    // Only the three known names: an asset name never picks a file.
    for (const char* known : {kSuccessSound, kErrorSound, kScannerSound}) {
        if (asset == QLatin1String(known)) {
            // Folder and last suffix are dropped: "a/b.mp3" would become ":/sounds/b.wav".
            return QStringLiteral(":/sounds/") + QFileInfo(asset).completeBaseName() + QStringLiteral(".wav");
        }
    }
    return {};
}

// Walks the chunks of a RIFF/WAVE file and returns the first "data" chunk's samples with the
// format read before it. Accepts PCM with one or two channels, 8 or 16 bits and 8000 to 192000
// samples a second; anything else gives none.
std::optional<PcmSound> NotificationService::readWave(const QByteArray& file)
{
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE") {
        return std::nullopt;
    }
    std::optional<PcmSound> format;
    qsizetype at = 12;
    // The difference is signed: the padding step below can put at one past the end, which gives -1
    // and ends the loop.
    while (file.size() - at >= 8) {
        const char* head = file.constData() + at;
        const QByteArray id(head, 4);
        const quint32 size = littleEndian32(head + 4);
        at += 8;
        // Checked before the body is touched, so no later read or step relies on a size larger
        // than the file.
        if (size > static_cast<quint64>(file.size() - at)) {
            return std::nullopt; // cut short
        }
        const char* body = file.constData() + at;
        if (id == "fmt ") {
            // The fields read below reach up to byte 15 of the body, hence at least 16 bytes.
            if (size < 16 || littleEndian16(body) != 1) {
                return std::nullopt; // not plain PCM
            }
            const quint16 channels = littleEndian16(body + 2);
            const quint32 rate = littleEndian32(body + 4);
            const quint16 bits = littleEndian16(body + 14);
            if (channels < 1 || channels > 2 || rate < 8000 || rate > 192000 || (bits != 8 && bits != 16)) {
                return std::nullopt;
            }
            format = PcmSound{static_cast<int>(rate), channels, bits / 8, {}};
        } else if (id == "data") {
            if (!format) {
                return std::nullopt; // the samples' format comes first
            }
            const qsizetype frame = static_cast<qsizetype>(format->channels) * format->bytesPerSample;
            // Cuts off an incomplete last frame: 16-bit stereo has 4 bytes a frame, so 4410 bytes
            // become 1102 frames, or 4408 bytes.
            const qsizetype whole = static_cast<qsizetype>(size) / frame * frame;
            if (whole == 0) {
                return std::nullopt;
            }
            format->samples = file.mid(at, whole);
            return format;
        }
        at += static_cast<qsizetype>(size) + (size & 1U); // chunks are padded to an even length
    }
    return std::nullopt;
}

// The vibration comes first, then the sound, then the toast. An error whose sound fails gives
// heavy and then medium. Without a context there is no toast, but cue and sound still happen.
void NotificationService::showMessage(QWidget* context, const QString& message, NotificationType type)
{
    haptic(hapticFor(type));
    if (!play(soundFor(type))) {
        haptic(HapticCue::medium);
    }
    if (context != nullptr) {
        ui::showToast(context, message, toastKindOf(type));
    }
}

void NotificationService::scannerBeep()
{
    if (!play(QString::fromLatin1(kScannerSound))) {
        haptic(HapticCue::light);
    }
}

// The player is made at the first sound and then kept; a factory that gives none is asked again
// next time. A standard exception from making or playing counts as not played, so callers can fall
// back to vibration.
bool NotificationService::play(const QString& asset)
{
    try {
        if (!player_) {
            player_ = deps_.makePlayer ? deps_.makePlayer() : std::make_unique<ResourceAudioPlayer>();
        }
        return player_ && player_->play(asset);
    } catch (const std::exception&) {
        return false;
    }
}

void NotificationService::haptic(HapticCue cue)
{
    // Without a haptic function the cue is dropped silently.
    if (deps_.haptic) {
        deps_.haptic(cue);
    }
}

} // namespace tendaro
