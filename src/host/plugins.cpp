/*
 * Supplies the Qt versions of the platform services and publishes them to the app through a
 * registry. Constructing Plugins builds the services inside its Impl, picks the real or the
 * recording link launcher, and passes raw pointers to registerAllPlugins, which fills both the
 * ordered entry list and the typed fields. The registry owns none of the services, so it is usable
 * only while its Plugins lives.
 */
#include "plugins.h"

#include "host/printing.h"
#include "host/url_scheme.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMediaPlayer>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

namespace tendaro::host {

namespace {

QString dataFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/data");
}

class QtAudioPlayer final : public platform::AudioPlayer
{
public:
    bool play(const QString& assetPath) override
    {
        const QString path = dataFolder() + QStringLiteral("/assets/") + assetPath;
        if (!QFile::exists(path)) {
            return false;
        }
        // Created once and then reused, so a new sound takes the place of the one still playing.
        if (!player_) {
            player_ = std::make_unique<QMediaPlayer>();
            output_ = std::make_unique<QAudioOutput>();
            player_->setAudioOutput(output_.get());
        }
        player_->setSource(QUrl::fromLocalFile(path));
        player_->play();
        // Loading goes on in the background: true means the file exists and playback was
        // requested, not that it was heard.
        return true;
    }
    void stop() override
    {
        // Null until a play has found its file; stopping before that does nothing.
        if (player_) {
            player_->stop();
        }
    }

private:
    std::unique_ptr<QMediaPlayer> player_;
    std::unique_ptr<QAudioOutput> output_;
};

class QtFileSelector final : public platform::FileSelector
{
public:
    explicit QtFileSelector(QWidget* parent)
        : parent_(parent)
    { }
    std::optional<QString> openFile(const QString& title, const QStringList& extensions) override
    {
        // {"png", "jpg"} becomes the single filter "*.png *.jpg", so extensions must come without
        // their dot.
        QStringList patterns;
        for (const auto& e : extensions) {
            patterns << QStringLiteral("*.") + e;
        }
        const QString path = QFileDialog::getOpenFileName(parent_, title, QString(), patterns.join(u' '));
        if (path.isEmpty()) {
            return std::nullopt;
        }
        return path;
    }
    std::optional<QString> saveFile(const QString& title, const QString& suggestedName) override
    {
        // Only a path is chosen here; writing the file is left to the caller.
        const QString path = QFileDialog::getSaveFileName(parent_, title,
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + u'/' + suggestedName);
        if (path.isEmpty()) {
            return std::nullopt;
        }
        return path;
    }

private:
    QWidget* parent_;
};

// Overrides nothing, so each call gets the answer of the base class.
class NoPermissionHandler final : public platform::PermissionHandler
{
};
class NoBluetoothPrinter final : public platform::BluetoothThermalPrinter
{
};

// Sharing on the desktop: save the file to the user's documents and show it.
class QtShare final : public platform::Share
{
public:
    bool shareFile(const QByteArray& bytes, const QString& fileName, const QString&) override
    {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // The folder may not exist yet; if it cannot be made, the open below fails and reports it.
        QDir().mkpath(folder);
        // Only the file name part: a name from outside must not pick the folder.
        const QString safeName = QFileInfo(fileName).fileName();
        // A name that ends in a slash, such as "bills/", has no file name part and is refused.
        if (safeName.isEmpty()) {
            return false;
        }
        // A file of that name is replaced whole or kept as it was
        // (unbuffered: the commit misses a failed closing flush).
        QSaveFile out(folder + u'/' + safeName);
        // The order matters: commit is reached only after a complete write, and returning earlier
        // drops the temporary file.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || out.write(bytes) != bytes.size()
            || !out.commit()) {
            return false;
        }
        // The file is already saved at this point, so false here means only that its folder could
        // not be shown.
        return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    }
    bool shareText(const QString& text) override
    {
        // Encoding keeps the text inside the body field: "a&b" is sent as "a%26b", where a bare &
        // would start another field.
        return QDesktopServices::openUrl(
            QUrl(QStringLiteral("mailto:?body=") + QString::fromUtf8(QUrl::toPercentEncoding(text))));
    }
};

class QtUrlLauncher final : public platform::UrlLauncher
{
public:
    // Linux's openUrl only says that xdg-open started, so a scheme without a
    // handler is refused here first.
    bool launch(const QUrl& url) override { return canOpen(url) && QDesktopServices::openUrl(url); }
    bool canOpen(const QUrl& url) override
    {
        if (!url.isValid()) {
            return false;
        }
        // A desktop that cannot be asked (no xdg-utils) is not second-guessed.
        return url.isLocalFile() || schemeHasHandler(url.scheme()).value_or(true);
    }
};

// Keeps each link in a file instead of opening it: for walks through the
// program that check what it hands to the system. Only when the environment
// names the file; never the default.
class RecordingUrlLauncher final : public platform::UrlLauncher
{
public:
    explicit RecordingUrlLauncher(QString file)
        : file_(std::move(file))
    { }
    bool launch(const QUrl& url) override
    {
        if (!url.isValid()) {
            return false;
        }
        // Opened and closed for each link, so earlier lines stay and the file can be read between
        // launches.
        QFile out(file_);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Append)) {
            return false;
        }
        const QByteArray line = url.toEncoded() + '\n';
        return out.write(line) == line.size();
    }
    bool canOpen(const QUrl& url) override { return url.isValid(); }

private:
    QString file_;
};

} // namespace

std::optional<bool> schemeHasHandler(const QString& scheme)
{
    const std::string plain = scheme.toStdString();
    // Answers false, not nullopt, so that canOpen refuses the link instead of giving it the
    // benefit of the doubt.
    if (!isPlainScheme(plain)) {
        return false;
    }
    // Tests whether there is an answer, not what it is: a false from Windows is final too.
    if (const std::optional<bool> windows = windowsSchemeHasHandler(plain)) {
        return *windows;
    }
    // The desktop's default application for the scheme; an argument list,
    // never a shell, and a bound on the wait.
    QProcess query;
    // For "mailto" this asks about x-scheme-handler/mailto. The caller's thread is blocked
    // meanwhile, and each wait has its own bound: at worst three of 1500 ms, 4.5 s in all.
    query.start(QStringLiteral("xdg-mime"),
        {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme});
    if (!query.waitForStarted(kSchemeQueryBound)) {
        return std::nullopt;
    }
    if (!query.waitForFinished(kSchemeQueryBound)) {
        query.kill();
        // Collects the killed child, so that the QProcess is not destroyed while it still runs.
        query.waitForFinished(kSchemeQueryBound);
        return std::nullopt;
    }
    // Exit code 0 with nothing but white space printed still means no handler.
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0
        && !query.readAllStandardOutput().trimmed().isEmpty();
}

// Lives on the heap and is never replaced, so the addresses given to the registry stay good.
struct Plugins::Impl
{
    explicit Impl(QWidget* parent)
        : files(parent)
        , printing(parent)
    { }
    QtAudioPlayer audio;
    QtFileSelector files;
    NoPermissionHandler permissions;
    NoBluetoothPrinter bluetooth;
    SystemPrinting printing;
    QtShare share;
    QtUrlLauncher urls;
    // Null unless the environment names a file; it then stands in for urls in the registry.
    std::unique_ptr<RecordingUrlLauncher> recorder;
};

Plugins::Plugins(QWidget* dialogParent)
    : impl_(std::make_unique<Impl>(dialogParent))
{
    platform::UrlLauncher* urls = &impl_->urls;
    const QString record = qEnvironmentVariable(kRecordLinksVariable);
    if (!record.isEmpty()) {
        impl_->recorder = std::make_unique<RecordingUrlLauncher>(record);
        urls = impl_->recorder.get();
    }
    registerAllPlugins(registry_, &impl_->audio, &impl_->files, &impl_->permissions, &impl_->bluetooth,
        &impl_->printing, &impl_->share, urls);
}

// Defined here because deleting Impl needs its full type. The registry, declared after impl_, is
// destroyed before the services.
Plugins::~Plugins() = default;

QStringList pluginNames()
{
    return {QStringLiteral("audio_playback"), QStringLiteral("cloud_database"),
        QStringLiteral("file_selector"), QStringLiteral("cloud_auth"), QStringLiteral("cloud_core"),
        QStringLiteral("cloud_storage"), QStringLiteral("permission_handler"),
        QStringLiteral("bluetooth_thermal_printer"), QStringLiteral("printing"), QStringLiteral("share"),
        QStringLiteral("url_launcher")};
}

void registerAllPlugins(platform::PluginRegistry& registry, platform::AudioPlayer* audio,
    platform::FileSelector* files, platform::PermissionHandler* permissions,
    platform::BluetoothThermalPrinter* bluetooth, platform::Printing* printing, platform::Share* share,
    platform::UrlLauncher* urls)
{
    const QStringList names = pluginNames();
    // Paired with pluginNames by index, so both lists must change together: index 2 joins
    // "file_selector" with files. Each pointer is stored as its interface type and must be cast
    // back to that same type. The cloud entries point into the registry itself, so a copied
    // registry would still refer to the first one.
    void* services[] = {audio, &registry.cloud, files, &registry.cloud, &registry.cloud, &registry.cloud,
        permissions, bluetooth, printing, share, urls};
    // Makes a second call replace the entries instead of adding to them.
    registry.entries.clear();
    for (int i = 0; i < names.size(); ++i) {
        registry.entries.push_back({names[i], services[i]});
    }
    registry.audio = audio;
    registry.fileSelector = files;
    registry.permissionHandler = permissions;
    registry.bluetoothPrinter = bluetooth;
    registry.printing = printing;
    registry.share = share;
    registry.urlLauncher = urls;
}

} // namespace tendaro::host
