#include "core/services/notification_service.h"

#include "core/widgets/toast.h"
#include "platform/platform_services.h"

#include <QFile>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

#include <exception>

namespace tendaro {

namespace {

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
    return ui::ToastKind::Info;
}

// Plays the built-in sounds. Short uncompressed sounds start without delay
// and need no codec, so they play wherever Qt Multimedia has an output.
class ResourceAudioPlayer final : public platform::AudioPlayer
{
public:
    bool play(const QString& assetPath) override
    {
        const QString resource = NotificationService::resourceFor(assetPath);
        if (resource.isEmpty() || !QFile::exists(resource)) {
            return false;
        }
        if (!effect_) {
            effect_ = std::make_unique<QSoundEffect>();
        }
        const QUrl source(QStringLiteral("qrc") + resource);
        if (effect_->source() != source) {
            effect_->setSource(source);
        }
        if (effect_->status() == QSoundEffect::Error) {
            return false;
        }
        effect_->play();
        return true;
    }
    void stop() override
    {
        if (effect_) {
            effect_->stop();
        }
    }

private:
    std::unique_ptr<QSoundEffect> effect_;
};

} // namespace

NotificationService::NotificationService()
    : NotificationService(Dependencies{})
{ }

NotificationService::NotificationService(Dependencies deps)
    : deps_(std::move(deps))
{ }

NotificationService::~NotificationService()
{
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
    return QString::fromLatin1(type == NotificationType::error ? kErrorSound : kSuccessSound);
}

QString NotificationService::resourceFor(const QString& asset)
{
    // Only the three known names: an asset name never picks a file.
    for (const char* known : {kSuccessSound, kErrorSound, kScannerSound}) {
        if (asset == QLatin1String(known)) {
            return QStringLiteral(":/sounds/") + QFileInfo(asset).completeBaseName() + QStringLiteral(".wav");
        }
    }
    return {};
}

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
    if (deps_.haptic) {
        deps_.haptic(cue);
    }
}

} // namespace tendaro
