#include "host/printing.h"

#include "host/system_printers.h"
#include "platform/bounded_work.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>

#include <memory>

namespace tendaro::host {

namespace {

using platform::PrintFailure;
using platform::PrintResult;

// Listing may run beside a job; jobs go one at a time, in the order asked.
QThreadPool* listPool()
{
    static QThreadPool* pool = platform::leakedPool(2);
    return pool;
}
QThreadPool* jobPool()
{
    static QThreadPool* pool = platform::leakedPool(1);
    return pool;
}

tl::unexpected<PrintFailure> noAnswer()
{
    return tl::unexpected(
        PrintFailure{PrintFailure::Kind::NoAnswer, QString::fromUtf8(platform::kPrinterNoAnswer)});
}
tl::unexpected<PrintFailure> refused(const QString& why)
{
    return tl::unexpected(PrintFailure{PrintFailure::Kind::Refused, why});
}
tl::unexpected<PrintFailure> cancelled()
{
    return tl::unexpected(PrintFailure{PrintFailure::Kind::Cancelled, QStringLiteral("cancelled")});
}

bool printable(const platform::PaintedDocument& document)
{
    return document.paintPage && document.pageCount >= 1 && !document.pageSize.isEmpty();
}

// What a worker found out about one job.
struct JobOutcome
{
    int jobId = 0;
    std::string error; // "" = the spooler took the job
};

// The print server's printers, asked on a worker within the bound.
QCoro::Task<PrintResult<PrinterList>> printerList(std::chrono::milliseconds bound)
{
    const PrintServer server = currentPrintServer();
    auto run = platform::runWithin<PrinterList>(
        listPool(), bound, [server, bound] { return listSystemPrinters(server, bound); });
    const std::optional<PrinterList> list = co_await std::move(run);
    // The server's silence reads the same whether the bound or the worker's
    // own time-out noticed it first.
    if (!list || list->timedOut) {
        co_return noAnswer();
    }
    if (!list->error.empty()) {
        co_return refused(QString::fromStdString(list->error));
    }
    co_return *list;
}

PrintResult<int> answer(const std::optional<JobOutcome>& outcome)
{
    if (!outcome) {
        return noAnswer();
    }
    if (!outcome->error.empty()) {
        return refused(QString::fromStdString(outcome->error));
    }
    return outcome->jobId;
}

QPageLayout exactLayout(const platform::PaintedDocument& document)
{
    return QPageLayout(QPageSize(document.pageSize, QPageSize::Point, QString(), QPageSize::ExactMatch),
        QPageLayout::Portrait, QMarginsF(), QPageLayout::Point);
}

// The print dialog offers "<document name less what follows its last dot>.pdf"
// as the file: given with ".pdf", a name such as "Omo 1.5kg" is offered
// whole. (Job names come safe for a file name: Document::toPrintJob.)
QString dialogDocName(const QString& jobName)
{
    return jobName + QStringLiteral(".pdf");
}

// The document's own page size without margins, whatever paper the printer
// or the dialog proposed.
void setUp(QPrinter& printer, const platform::PaintedDocument& document)
{
    printer.setDocName(document.jobName);
    printer.setFullPage(true);
    printer.setPageLayout(exactLayout(document));
}

// Paints every page; false when the device refuses a page.
template <class Device> bool paintPages(Device& device, const platform::PaintedDocument& document)
{
    QPainter painter;
    if (!painter.begin(&device)) {
        return false;
    }
    for (int i = 0; i < document.pageCount; ++i) {
        if (i > 0 && !device.newPage()) {
            painter.end();
            return false;
        }
        painter.save();
        painter.scale(device.logicalDpiX() / 72.0, device.logicalDpiY() / 72.0);
        document.paintPage(painter, i);
        painter.restore();
    }
    return painter.end();
}

#ifdef Q_OS_WIN
// Qt's Windows print engine talks to the spooler; on the worker it may wait.
// Painting and waiting are one step here, so it cannot go under a QtUse
// (leaving would wait on a hung spooler): left at its bound, it may still
// paint while the program leaves.
JobOutcome paintOnPrinter(QPrinter& printer, const platform::PaintedDocument& document)
{
    if (!paintPages(printer, document) || printer.printerState() == QPrinter::Error) {
        return {0, "the printer refused the pages"};
    }
    return {};
}
#else
// The document's PDF, painted while leaving the program waits for it. The
// document (its fonts and pictures) is let go of here too, so what the worker
// does next, where it may be left at its bound, holds plain bytes only.
QByteArray paintAndLetGo(platform::PaintedDocument& document)
{
    const platform::QtUse use;
    if (!use) {
        // The program is leaving and its fonts may be gone: the document is
        // not painted, and not released either.
        static_cast<void>(new platform::PaintedDocument(std::move(document)));
        return {};
    }
    const QByteArray pdf = paintedDocumentPdf(document);
    document = {};
    return pdf;
}

JobOutcome submitPdf(const PrintServer& server, std::chrono::milliseconds bound, const std::string& printer,
    const std::string& title, const QByteArray& pdf)
{
    const SubmittedJob job = submitCupsJob(server, bound, printer, title, "application/pdf", pdf.constData(),
        static_cast<std::size_t>(pdf.size()));
    return {job.jobId, job.error};
}
#endif

// What the dialog chose: a file to write or a printer's job.
JobOutcome writeFile(const QString& path, const QByteArray& bytes)
{
    // A file of that name is replaced whole or kept as it was (unbuffered:
    // the commit misses a failed closing flush).
    QSaveFile out(path);
    if (bytes.isEmpty() || !out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
        || out.write(bytes) != bytes.size() || !out.commit()) {
        return {0, "the file could not be written"};
    }
    return {};
}

} // namespace

QByteArray paintedDocumentPdf(const platform::PaintedDocument& document)
{
    if (!printable(document)) {
        return {};
    }
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageLayout(exactLayout(document));
        if (!paintPages(writer, document)) {
            return {};
        }
    }
    return bytes;
}

SystemPrinting::SystemPrinting(QWidget* dialogParent)
    : parent_(dialogParent)
{ }

QCoro::Task<PrintResult<QStringList>> SystemPrinting::printerNames()
{
    auto listing = printerList(bounds().listing);
    const PrintResult<PrinterList> list = co_await std::move(listing);
    if (!list) {
        co_return tl::unexpected(list.error());
    }
    QStringList names;
    for (const std::string& name : list->names) {
        names << QString::fromStdString(name);
    }
    co_return names;
}

QCoro::Task<PrintResult<QString>> SystemPrinting::defaultPrinter()
{
    auto listing = printerList(bounds().listing);
    const PrintResult<PrinterList> list = co_await std::move(listing);
    if (!list) {
        co_return tl::unexpected(list.error());
    }
    co_return QString::fromStdString(list->defaultName);
}

QCoro::Task<PrintResult<QList<platform::PrinterInfo>>> SystemPrinting::printers()
{
    const PrintServer server = currentPrintServer();
    const std::chrono::milliseconds bound = bounds().listing;
    auto run = platform::runWithin<PrinterList>(
        listPool(), bound, [server, bound] { return listSystemPrinters(server, bound); });
    const std::optional<PrinterList> list = co_await std::move(run);
    // The server's silence reads the same whether the bound or the worker's
    // own time-out noticed it first.
    if (!list || list->timedOut) {
        co_return noAnswer();
    }
    if (!list->error.empty()) {
        co_return refused(QString::fromStdString(list->error));
    }
    QList<platform::PrinterInfo> out;
    for (const std::string& name : list->names) {
        out.append(platform::PrinterInfo{QString::fromStdString(name), name == list->defaultName});
    }
    co_return out;
}

QCoro::Task<PrintResult<int>> SystemPrinting::printPdf(QString printerName, QByteArray pdf, QString jobName)
{
    if (printerName.isEmpty() || pdf.isEmpty()) {
        co_return refused(QStringLiteral("no printer or nothing to print"));
    }
#ifdef Q_OS_WIN
    (void)jobName;
    // The spooler takes pages, not PDF files: callers print painted documents.
    co_return refused(QStringLiteral("PDF files are printed as painted documents here"));
#else
    const PrintServer server = currentPrintServer();
    const std::chrono::milliseconds bound = bounds().jobAccepted;
    auto run = platform::runWithin<JobOutcome>(jobPool(), bound,
        [server, bound, printer = printerName.toStdString(), title = jobName.toStdString(), pdf] {
            return submitPdf(server, bound, printer, title, pdf);
        });
    const std::optional<JobOutcome> outcome = co_await std::move(run);
    co_return answer(outcome);
#endif
}

QCoro::Task<PrintResult<int>> SystemPrinting::showPrintDialog(QByteArray pdf, QString jobName)
{
#ifdef Q_OS_WIN
    (void)pdf;
    (void)jobName;
    co_return refused(QStringLiteral("PDF files are printed as painted documents here"));
#else
    QString printerName;
    QString file;
    {
        QPrinter printer;
        printer.setDocName(dialogDocName(jobName));
        QPrintDialog dialog(&printer, parent_);
        if (dialog.exec() != QDialog::Accepted) {
            co_return cancelled();
        }
        printerName = printer.printerName();
        file = printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : QString();
    }
    if (!file.isEmpty()) {
        auto run = platform::runWithin<JobOutcome>(
            jobPool(), bounds().jobAccepted, [file, pdf] { return writeFile(file, pdf); });
        const std::optional<JobOutcome> outcome = co_await std::move(run);
        co_return answer(outcome);
    }
    auto job = printPdf(printerName, pdf, jobName);
    co_return co_await std::move(job);
#endif
}

QCoro::Task<PrintResult<int>> SystemPrinting::printDocument(
    QString printerName, platform::PaintedDocument document)
{
    if (printerName.isEmpty() || !printable(document)) {
        co_return refused(QStringLiteral("no printer or nothing to print"));
    }
    const std::chrono::milliseconds bound = bounds().jobAccepted;
#ifdef Q_OS_WIN
    auto run = platform::runWithin<JobOutcome>(jobPool(), bound, [printerName, document]() -> JobOutcome {
        // An unknown name must fail here: QPrinter would quietly fall back
        // to the default printer.
        const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
        if (info.isNull()) {
            return {0, "no such printer"};
        }
        QPrinter printer(info, QPrinter::HighResolution);
        setUp(printer, document);
        return paintOnPrinter(printer, document);
    });
#else
    const PrintServer server = currentPrintServer();
    auto run = platform::runWithin<JobOutcome>(jobPool(), bound,
        [server, bound, printer = printerName.toStdString(), title = document.jobName.toStdString(),
            document]() mutable -> JobOutcome {
            const QByteArray pdf = paintAndLetGo(document);
            if (pdf.isEmpty()) {
                return {0, "the pages could not be painted"};
            }
            return submitPdf(server, bound, printer, title, pdf);
        });
#endif
    const std::optional<JobOutcome> outcome = co_await std::move(run);
    co_return answer(outcome);
}

QCoro::Task<PrintResult<int>> SystemPrinting::showDocumentPrintDialog(platform::PaintedDocument document)
{
    if (!printable(document)) {
        co_return refused(QStringLiteral("nothing to print"));
    }
    // Handed to the worker after the dialog: painting on a QPrinter is
    // allowed off the UI thread.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    setUp(*printer, document);
    printer->setDocName(dialogDocName(document.jobName));
    {
        QPrintDialog dialog(printer.get(), parent_);
        if (dialog.exec() != QDialog::Accepted) {
            co_return cancelled();
        }
    }
    setUp(*printer, document);
    const std::chrono::milliseconds bound = bounds().jobAccepted;
#ifdef Q_OS_WIN
    auto run = platform::runWithin<JobOutcome>(
        jobPool(), bound, [printer, document] { return paintOnPrinter(*printer, document); });
#else
    const QString file
        = printer->outputFormat() == QPrinter::PdfFormat ? printer->outputFileName() : QString();
    const std::string printerName = printer->printerName().toStdString();
    printer.reset();
    const PrintServer server = currentPrintServer();
    auto run = platform::runWithin<JobOutcome>(jobPool(), bound,
        [server, bound, file, printerName, title = document.jobName.toStdString(),
            document]() mutable -> JobOutcome {
            const QByteArray pdf = paintAndLetGo(document);
            if (pdf.isEmpty()) {
                return {0, "the pages could not be painted"};
            }
            if (!file.isEmpty()) {
                return writeFile(file, pdf);
            }
            return submitPdf(server, bound, printerName, title, pdf);
        });
#endif
    const std::optional<JobOutcome> outcome = co_await std::move(run);
    co_return answer(outcome);
}

} // namespace tendaro::host
