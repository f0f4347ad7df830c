#pragma once
// What the program hands the app library: the window to fill, the registered
// platform services ("plug-ins") and the command line. The app reaches every
// platform service only through these interfaces, so tests can replace them.

#include <QByteArray>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QPainter;
class QWidget;

namespace tendaro::platform {

class AudioPlayer
{
public:
    virtual ~AudioPlayer() = default;
    // Plays a sound file from the assets folder; false when it cannot start.
    virtual bool play(const QString& assetPath) = 0;
    virtual void stop() = 0;
};

class FileSelector
{
public:
    virtual ~FileSelector() = default;
    // A file to open with one of the extensions ("csv"), or none when cancelled.
    virtual std::optional<QString> openFile(const QString& title, const QStringList& extensions) = 0;
    virtual std::optional<QString> saveFile(const QString& title, const QString& suggestedName) = 0;
};

// Registered for completeness; the app never calls them.
class PermissionHandler
{
public:
    virtual ~PermissionHandler() = default;
};
class BluetoothThermalPrinter
{
public:
    virtual ~BluetoothThermalPrinter() = default;
};

// A document the app paints itself (receipts, price tags, reports): the same
// drawing that makes its PDF goes to the printer, so nothing is rasterised.
struct PaintedDocument
{
    // Safe for a file name: the print dialog offers it as the PDF's name.
    QString jobName;
    QSizeF pageSize; // points (1/72 inch); every page, printed without margins
    int pageCount = 0;
    // Paints page `index` (from 0). The painter's unit is one point and its
    // origin the page's top-left corner (scale it by the device's dots per
    // inch / 72 before the call).
    std::function<void(QPainter& painter, int index)> paintPage;
};

// Why a print call gave no result. Printing never throws across a task.
struct PrintFailure
{
    enum class Kind {
        NoAnswer, // the print system did not answer within its bound
        Refused, // no such printer, a refused job, nothing to print, no print system
        Cancelled, // the user closed the print dialog
    };
    Kind kind = Kind::Refused;
    QString reason; // for the log; for NoAnswer it is kPrinterNoAnswer
};

// The message of a print system that stays silent past its bound.
inline constexpr auto kPrinterNoAnswer = "Printer haijibu";

template <class T> using PrintResult = tl::expected<T, PrintFailure>;

// One of the system's printers, and whether the system marks it as its default.
struct PrinterInfo
{
    QString name;
    bool isDefault = false;
};

// How long the UI waits for the print system before the task fails with
// kPrinterNoAnswer. The work itself then ends or fails on its own thread.
struct PrintBounds
{
    std::chrono::milliseconds listing{3000}; // printer list, default printer
    std::chrono::milliseconds jobAccepted{10000}; // a job taken by the spooler
};

// Every call that can wait on the print system is a task that runs its
// waiting off the UI thread and answers within its bound. Jobs reach the
// spooler in the order their calls were made. The service must outlive the
// tasks it started.
class Printing
{
public:
    virtual ~Printing() = default;

    PrintBounds bounds() const { return bounds_; }
    void setBounds(PrintBounds bounds) { bounds_ = bounds; }

    // The system's printer names.
    virtual QCoro::Task<PrintResult<QStringList>> printerNames() = 0;
    // The system's default printer; "" when there is none.
    virtual QCoro::Task<PrintResult<QString>> defaultPrinter() = 0;
    // The system's printers in its order, each with its default flag. This
    // one asks for the names, then the default; a service that reads both in
    // one step overrides it.
    virtual QCoro::Task<PrintResult<QList<PrinterInfo>>> printers()
    {
        auto names = printerNames();
        const PrintResult<QStringList> listed = co_await std::move(names);
        if (!listed) {
            co_return tl::unexpected(listed.error());
        }
        auto fallback = defaultPrinter();
        const PrintResult<QString> marked = co_await std::move(fallback);
        if (!marked) {
            co_return tl::unexpected(marked.error());
        }
        QList<PrinterInfo> out;
        for (const QString& name : *listed) {
            out.append(PrinterInfo{name, name == *marked});
        }
        co_return out;
    }
    // Sends a PDF straight to the named printer. Gives the spooler's job id
    // (0 where the platform has none) once the spooler has taken the job; a
    // refused job is a failure.
    virtual QCoro::Task<PrintResult<int>> printPdf(QString printerName, QByteArray pdf, QString jobName) = 0;
    // The system print dialog for the PDF (on the UI thread: the user's own
    // wait); the job it makes goes through the same bounded path.
    virtual QCoro::Task<PrintResult<int>> showPrintDialog(QByteArray pdf, QString jobName) = 0;
    // Prints the painted document on the printer of that system name, at its
    // page size, with the job name as the print job's title; the pages are
    // painted on the worker. Not every service can: the default refuses.
    virtual QCoro::Task<PrintResult<int>> printDocument(QString printerName, PaintedDocument document)
    {
        (void)printerName;
        (void)document;
        co_return tl::unexpected(PrintFailure{PrintFailure::Kind::Refused, QStringLiteral("not supported")});
    }
    // The system print dialog for the painted document, kept at its own page
    // size whatever paper the dialog proposes.
    virtual QCoro::Task<PrintResult<int>> showDocumentPrintDialog(PaintedDocument document)
    {
        (void)document;
        co_return tl::unexpected(PrintFailure{PrintFailure::Kind::Refused, QStringLiteral("not supported")});
    }

private:
    PrintBounds bounds_;
};

class Share
{
public:
    virtual ~Share() = default;
    // Saves the bytes under the name in a place the user can reach and shows it.
    virtual bool shareFile(const QByteArray& bytes, const QString& fileName, const QString& text) = 0;
    virtual bool shareText(const QString& text) = 0;
};

class UrlLauncher
{
public:
    virtual ~UrlLauncher() = default;
    // Opens the link with the system's handler of its scheme; false when
    // none is registered or it could not be started.
    virtual bool launch(const QUrl& url) = 0;
    // Whether the system has a handler for the link's scheme. A launcher
    // that cannot tell answers for any valid link.
    virtual bool canOpen(const QUrl& url) { return url.isValid(); }
};

// Which cloud backend the app library creates: the embedded one by default,
// the hosted one when its options are configured.
struct CloudSelection
{
    QString backend = QStringLiteral("embedded");
    QVariantMap options;
};

// The registered plug-ins, in registration order.
struct PluginRegistry
{
    struct Entry
    {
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
    // Where the app's clock starts, which then runs on with real time; unset,
    // the system's clock. A walk through the whole program on a fixed day
    // sets it; the program never does.
    std::optional<std::chrono::system_clock::time_point> clockStart;

    QStringList names() const
    {
        QStringList out;
        for (const auto& e : entries) {
            out << e.name;
        }
        return out;
    }
};

struct HostContext
{
    QWidget* window = nullptr; // the main window; the app fills it with setContent
    PluginRegistry* plugins = nullptr;
    QStringList arguments; // after the program name, UTF-8 decoded
    QString dataFolder; // the program's "data" folder
    std::function<void(QWidget* root)> setContent;
    // A start-up step failed: the program shows the text and ends with code 1.
    std::function<void(const QString& message)> fail;
};

// The app library's one exported entry point.
using AppEntryPoint = void (*)(HostContext* context);

} // namespace tendaro::platform
