// One real print: the receipt goes through the host's printing service and a
// private CUPS server to a cups-pdf queue, which writes it back as a PDF file.

#include "core/pos/pos_settings.h"
#include "core/pos/receipt_printer.h"
#include "host/plugins.h"

#include "core/documents/pdf_tools.h"
#include "fakes.h"
#include "private_cups.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

using namespace tendaro;

namespace {

// cups-pdf's output folder: its configuration's "Out" with ${HOME} standing
// for the home folder of the submitting user as the password database has it.
QString cupsPdfOutputFolder()
{
    const passwd* user = ::getpwuid(::getuid());
    const QString home = user ? QString::fromLocal8Bit(user->pw_dir) : QString();
    QString out = home + QStringLiteral("/PDF");
    QFile conf(QStringLiteral("/etc/cups/cups-pdf.conf"));
    if (conf.open(QIODevice::ReadOnly)) {
        const QStringList lines = QString::fromLocal8Bit(conf.readAll()).split(u'\n');
        for (const QString& line : lines) {
            const QString t = line.trimmed();
            if (t.startsWith(QLatin1String("Out "))) {
                out = t.mid(4).trimmed();
            }
        }
    }
    out.replace(QStringLiteral("${HOME}"), home);
    if (user) {
        out.replace(QStringLiteral("${USER}"), QString::fromLocal8Bit(user->pw_name));
    }
    return out;
}

// The file cups-pdf wrote for the job title, once it is complete.
QString waitForOutput(const QString& folder, const QString& title, int timeoutMs)
{
    QString found;
    (void)QTest::qWaitFor(
        [&] {
            QDirIterator it(folder, {QStringLiteral("*.pdf")}, QDir::Files);
            while (it.hasNext()) {
                const QString path = it.next();
                if (QFileInfo(path).fileName().contains(title)) {
                    QFile f(path);
                    if (f.open(QIODevice::ReadOnly) && f.readAll().contains("%%EOF")) {
                        found = path;
                        return true;
                    }
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

SaleEntry sale()
{
    SaleEntry s;
    // Unique per run, so an older file of the same name cannot answer.
    s.orderNumber
        = QStringLiteral("TDRPRINT") + QString::number(QDateTime::currentMSecsSinceEpoch() % 100000);
    s.date = *DateTime::local(2025, 3, 5, 9, 7);
    s.sellerName = QStringLiteral("Asha");
    SaleItemEntry l;
    l.productName = QStringLiteral("Mchele");
    l.unit = QStringLiteral("kg");
    l.quantity = 3;
    l.sellingPrice = 2500;
    s.items = {l};
    s.amount = 7500;
    s.paid = true;
    s.paymentMethod = QStringLiteral("mobile");
    return s;
}

} // namespace

TEST(CupsPdfReceipt, PrintReceiptOnANamedPrinterGivesAPdfOfTheReceipt)
{
    const QString backend = QStringLiteral("/usr/lib/cups/backend/cups-pdf");
    const QString ppd = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");
    if (!QFileInfo::exists(backend) || !QFileInfo::exists(ppd)) {
        GTEST_SKIP() << "cups-pdf is not installed (printer-driver-cups-pdf)";
    }
    if (::geteuid() != 0) {
        GTEST_SKIP() << "cups-pdf runs only under a CUPS server started as root";
    }
    tendaro::test::PrivateCups cups;
    const QString why = cups.start();
    if (!why.isEmpty()) {
        GTEST_SKIP() << "CUPS cannot be started here: " << why.toStdString();
    }
    const QString queueProblem = cups.addQueue(QStringLiteral("tendaro-receipt"),
        // The PDF renderer of CUPS's PostScript step is Cairo: it keeps the
        // glyphs' names, so the text of cups-pdf's file can be read back
        // (Ghostscript's output of the embedded fonts prints the same but
        // cannot be read as text).
        {QStringLiteral("-v"), QStringLiteral("cups-pdf:/"), QStringLiteral("-P"), ppd, QStringLiteral("-o"),
            QStringLiteral("pdftops-renderer-default=pdftocairo")});
    ASSERT_TRUE(queueProblem.isEmpty()) << queueProblem.toStdString();
    const QByteArray server = QFile::encodeName(cups.socket());
    qputenv("CUPS_SERVER", server);
    cupsSetServer(server.constData());

    tendaro::test::ScopedPosStore box;
    PosSettings::setPrinterName(QStringLiteral("tendaro-receipt"));
    PosSettings::setReceiptMm(58);
    host::Plugins plugins(nullptr);
    const SaleEntry printed = sale();
    const ReceiptHeader header{QStringLiteral("Duka la Neema"), QStringLiteral("255712345678"),
        QStringLiteral("Kariakoo"), QString(), std::nullopt};

    const ReceiptPrintResult result
        = QCoro::waitFor(printReceiptWith(header, plugins.registry().printing, printed));
    ASSERT_TRUE(result.has_value()) << result.error().toStdString();
    ASSERT_EQ(*result, ReceiptRoute::Printer) << "the named printer took the job; no dialog";

    const QString folder = cupsPdfOutputFolder();
    const QString file = waitForOutput(folder, printed.orderNumber, 60000);
    ASSERT_FALSE(file.isEmpty()) << "no PDF named after " << printed.orderNumber.toStdString() << " in "
                                 << folder.toStdString() << cups.log().toStdString();
    QFile pdfFile(file);
    ASSERT_TRUE(pdfFile.open(QIODevice::ReadOnly));
    const QByteArray pdf = pdfFile.readAll();
    pdfFile.close();
    QFile::remove(file);

    const auto text = tendaro::test::pdfText(pdf, true);
    ASSERT_TRUE(text.has_value()) << "pdftotext (poppler-utils) is missing";
    const QString flat
        = QString(*text).replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
    for (const QString& expected :
        {QStringLiteral("DUKA LA NEEMA"), QStringLiteral("Tel: 255712345678"), printed.orderNumber,
            QStringLiteral("Mchele 3 kg Tshs 7,500"), QStringLiteral("JUMLA KUBWA: Tshs 7,500 /="),
            QStringLiteral("Njia: Simu (M-Pesa/Tigo)"), QStringLiteral("Asante na Karibu Tena!")}) {
        EXPECT_TRUE(flat.contains(expected)) << expected.toStdString() << "\n" << text->toStdString();
    }
}
