#pragma once
// The printing service: printer lists and jobs through the print system
// (libcups on Linux, the Windows spooler through Qt on Windows), every wait
// made on a worker and bounded (see platform::Printing).

#include "platform/platform_services.h"

#include <QPointer>
#include <QWidget>

namespace tendaro::host {

class SystemPrinting final : public platform::Printing
{
public:
    // The dialogs open over `dialogParent` (may be null).
    explicit SystemPrinting(QWidget* dialogParent);

    QCoro::Task<platform::PrintResult<QStringList>> printerNames() override;
    QCoro::Task<platform::PrintResult<QString>> defaultPrinter() override;
    // Names and default flag from one reading of the print system.
    QCoro::Task<platform::PrintResult<QList<platform::PrinterInfo>>> printers() override;
    QCoro::Task<platform::PrintResult<int>> printPdf(
        QString printerName, QByteArray pdf, QString jobName) override;
    QCoro::Task<platform::PrintResult<int>> showPrintDialog(QByteArray pdf, QString jobName) override;
    QCoro::Task<platform::PrintResult<int>> printDocument(
        QString printerName, platform::PaintedDocument document) override;
    QCoro::Task<platform::PrintResult<int>> showDocumentPrintDialog(
        platform::PaintedDocument document) override;

private:
    QPointer<QWidget> parent_;
};

// The painted document as PDF bytes at its own page size without margins;
// empty when it has no page or a page cannot be painted. Safe on any thread.
QByteArray paintedDocumentPdf(const platform::PaintedDocument& document);

} // namespace tendaro::host
