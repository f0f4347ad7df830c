#pragma once
// What the program hands the app library: the window to fill, the registered
// platform services ("plug-ins") and the command line. The app reaches every
// platform service only through these interfaces, so tests can replace them.

#include <QByteArray>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

class QPainter;
class QWidget;

namespace tendaro::platform {

class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;
    // Plays a sound file from the assets folder; false when it cannot start.
    virtual bool play(const QString& assetPath) = 0;
    virtual void stop() = 0;
};

class FileSelector {
public:
    virtual ~FileSelector() = default;
    // A file to open with one of the extensions ("csv"), or none when cancelled.
    virtual std::optional<QString> openFile(const QString& title, const QStringList& extensions) = 0;
    virtual std::optional<QString> saveFile(const QString& title, const QString& suggestedName) = 0;
};

// Registered for completeness; the app never calls them.
class PermissionHandler {
public:
    virtual ~PermissionHandler() = default;
};
class BluetoothThermalPrinter {
public:
    virtual ~BluetoothThermalPrinter() = default;
};

// A document the app paints itself (receipts, price tags, reports): the same
// drawing that makes its PDF goes to the printer, so nothing is rasterised.
struct PaintedDocument {
    QString jobName;
    QSizeF pageSize;   // points (1/72 inch); every page, printed without margins
    int pageCount = 0;
    // Paints page `index` (from 0). The painter's unit is one point and its
    // origin the page's top-left corner (scale it by the device's dots per
    // inch / 72 before the call).
    std::function<void(QPainter& painter, int index)> paintPage;
};

class Printing {
public:
    virtual ~Printing() = default;
    virtual QStringList printerNames() = 0;
    // Sends a PDF straight to the named printer; false on any failure.
    virtual bool printPdf(const QString& printerName, const QByteArray& pdf, const QString& jobName) = 0;
    // The system print dialog for the PDF; false when cancelled or failed.
    virtual bool showPrintDialog(const QByteArray& pdf, const QString& jobName) = 0;
    // Prints the painted document on the printer of that system name, at its
    // page size, with the job name as the print job's title. False when there
    // is no such printer or the job fails. Not every service can: the
    // default refuses.
    virtual bool printDocument(const QString& printerName, const PaintedDocument& document)
    {
        (void)printerName;
        (void)document;
        return false;
    }
    // The system print dialog for the painted document, kept at its own page
    // size whatever paper the dialog proposes; false when cancelled or failed.
    virtual bool showDocumentPrintDialog(const PaintedDocument& document)
    {
        (void)document;
        return false;
    }
};

class Share {
public:
    virtual ~Share() = default;
    // Saves the bytes under the name in a place the user can reach and shows it.
    virtual bool shareFile(const QByteArray& bytes, const QString& fileName, const QString& text) = 0;
    virtual bool shareText(const QString& text) = 0;
};

class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    virtual bool launch(const QUrl& url) = 0;
};

// Which cloud backend the app library creates: the embedded one by default,
// the hosted one when its options are configured.
struct CloudSelection {
    QString backend = QStringLiteral("embedded");
    QVariantMap options;
};

// The registered plug-ins, in registration order.
struct PluginRegistry {
    struct Entry {
        QString name;
        void* service = nullptr; // one of the interfaces above, by name
    };
    std::vector<Entry> entries;

    AudioPlayer* audio = nullptr;
    FileSelector* fileSelector = nullptr;
    PermissionHandler* permissionHandler = nullptr;
    BluetoothThermalPrinter* bluetoothPrinter = nullptr;
    Printing* printing = nullptr;
    Share* share = nullptr;
    UrlLauncher* urlLauncher = nullptr;
    CloudSelection cloud;

    QStringList names() const
    {
        QStringList out;
        for (const auto& e : entries) {
            out << e.name;
        }
        return out;
    }
};

struct HostContext {
    QWidget* window = nullptr;      // the main window; the app fills it with setContent
    PluginRegistry* plugins = nullptr;
    QStringList arguments;          // after the program name, UTF-8 decoded
    QString dataFolder;             // the program's "data" folder
    std::function<void(QWidget* root)> setContent;
    // A start-up step failed: the program shows the text and ends with code 1.
    std::function<void(const QString& message)> fail;
};

// The app library's one exported entry point.
using AppEntryPoint = void (*)(HostContext* context);

} // namespace tendaro::platform
