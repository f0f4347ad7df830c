#include "plugins.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMediaPlayer>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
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
        if (!player_) {
            player_ = std::make_unique<QMediaPlayer>();
            output_ = std::make_unique<QAudioOutput>();
            player_->setAudioOutput(output_.get());
        }
        player_->setSource(QUrl::fromLocalFile(path));
        player_->play();
        return true;
    }
    void stop() override
    {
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

class NoPermissionHandler final : public platform::PermissionHandler
{
};
class NoBluetoothPrinter final : public platform::BluetoothThermalPrinter
{
};

// Prints a PDF by handing it to the system's print command on Linux (CUPS's
// lp takes PDF directly), or to the named printer through Qt elsewhere.
// Documents the app paints itself go to the printer through QPrinter.
class QtPrinting final : public platform::Printing
{
public:
    explicit QtPrinting(QWidget* parent)
        : parent_(parent)
    { }
    QStringList printerNames() override { return QPrinterInfo::availablePrinterNames(); }
    bool printPdf(const QString& printerName, const QByteArray& pdf, const QString& jobName) override
    {
        if (printerName.isEmpty() || !QPrinterInfo::availablePrinterNames().contains(printerName)) {
            return false;
        }
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/tendaro-XXXXXX.pdf"));
        if (!file.open() || file.write(pdf) != pdf.size()) {
            return false;
        }
        file.flush();
        // Fixed program and argument list: the printer name never reaches a shell.
        QProcess lp;
        lp.start(QStringLiteral("/usr/bin/lp"),
            {QStringLiteral("-d"), printerName, QStringLiteral("-t"), jobName, file.fileName()});
        if (!lp.waitForFinished(15000)) {
            lp.kill();
            return false;
        }
        return lp.exitStatus() == QProcess::NormalExit && lp.exitCode() == 0;
    }
    bool showPrintDialog(const QByteArray& pdf, const QString& jobName) override
    {
        QPrinter printer;
        printer.setDocName(jobName);
        QPrintDialog dialog(&printer, parent_);
        if (dialog.exec() != QDialog::Accepted) {
            return false;
        }
        return printPdf(printer.printerName(), pdf, jobName);
    }

    bool printDocument(const QString& printerName, const platform::PaintedDocument& document) override
    {
        // An unknown name must fail here: QPrinter would quietly fall back
        // to the default printer.
        const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
        if (printerName.isEmpty() || info.isNull()) {
            return false;
        }
        QPrinter printer(info, QPrinter::HighResolution);
        return paint(printer, document);
    }

    bool showDocumentPrintDialog(const platform::PaintedDocument& document) override
    {
        QPrinter printer(QPrinter::HighResolution);
        setUp(printer, document);
        QPrintDialog dialog(&printer, parent_);
        if (dialog.exec() != QDialog::Accepted) {
            return false;
        }
        return paint(printer, document);
    }

private:
    // The document's own page size without margins, whatever paper the
    // printer or the dialog proposed.
    static void setUp(QPrinter& printer, const platform::PaintedDocument& document)
    {
        printer.setDocName(document.jobName);
        printer.setFullPage(true);
        printer.setPageOrientation(QPageLayout::Portrait);
        printer.setPageSize(QPageSize(document.pageSize, QPageSize::Point, QString(), QPageSize::ExactMatch));
        printer.setPageMargins(QMarginsF(), QPageLayout::Point);
    }

    static bool paint(QPrinter& printer, const platform::PaintedDocument& document)
    {
        if (!document.paintPage || document.pageCount < 1 || document.pageSize.isEmpty()) {
            return false;
        }
        setUp(printer, document);
        QPainter painter;
        if (!painter.begin(&printer)) {
            return false;
        }
        for (int i = 0; i < document.pageCount; ++i) {
            if (i > 0 && !printer.newPage()) {
                painter.end();
                return false;
            }
            painter.save();
            painter.scale(printer.logicalDpiX() / 72.0, printer.logicalDpiY() / 72.0);
            document.paintPage(painter, i);
            painter.restore();
        }
        return painter.end() && printer.printerState() != QPrinter::Error;
    }

    QWidget* parent_;
};

// Sharing on the desktop: save the file to the user's documents and show it.
class QtShare final : public platform::Share
{
public:
    bool shareFile(const QByteArray& bytes, const QString& fileName, const QString&) override
    {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QDir().mkpath(folder);
        // Only the file name part: a name from outside must not pick the folder.
        const QString safeName = QFileInfo(fileName).fileName();
        if (safeName.isEmpty()) {
            return false;
        }
        QFile out(folder + u'/' + safeName);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
            return false;
        }
        out.close();
        return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    }
    bool shareText(const QString& text) override
    {
        return QDesktopServices::openUrl(
            QUrl(QStringLiteral("mailto:?body=") + QString::fromUtf8(QUrl::toPercentEncoding(text))));
    }
};

class QtUrlLauncher final : public platform::UrlLauncher
{
public:
    bool launch(const QUrl& url) override { return url.isValid() && QDesktopServices::openUrl(url); }
};

} // namespace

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
    QtPrinting printing;
    QtShare share;
    QtUrlLauncher urls;
};

Plugins::Plugins(QWidget* dialogParent)
    : impl_(std::make_unique<Impl>(dialogParent))
{
    registerAllPlugins(registry_, &impl_->audio, &impl_->files, &impl_->permissions, &impl_->bluetooth,
        &impl_->printing, &impl_->share, &impl_->urls);
}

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
    void* services[] = {audio, &registry.cloud, files, &registry.cloud, &registry.cloud, &registry.cloud,
        permissions, bluetooth, printing, share, urls};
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
