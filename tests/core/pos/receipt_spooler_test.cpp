// Receipts through the real printing service and a private CUPS server while
// the till keeps selling: a printer that never reads, a server that stops
// answering, and a working queue whose jobs are read back.

#include "core/pos/pos_settings.h"
#include "core/pos/receipt_printer.h"
#include "host/printing.h"
#include "host/system_printers.h"

#include "core/documents/document_fonts.h"
#include "core/documents/pdf_tools.h"
#include "core/state/ledger_test_support.h"
#include "fakes.h"
#include "private_cups.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include <cups/cups.h>

#include <chrono>
#include <csignal>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tendaro;
using namespace std::chrono_literals;

namespace {

// Ticks on the UI thread and keeps the longest gap between two ticks: how
// long the till could not have reacted to a key.
class Heartbeat
{
public:
    Heartbeat()
    {
        timer_.setInterval(5);
        QObject::connect(
            &timer_, &QTimer::timeout, [this] { longest_ = std::max(longest_, clock_.restart()); });
        clock_.start();
        timer_.start();
    }
    qint64 longestMs() const { return std::max(longest_, clock_.elapsed()); }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

// A network printer's raw port that takes connections (the kernel does, on
// its backlog) and never reads a byte.
class DeafPrinter
{
public:
    bool listen()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        return fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0
            && ::listen(fd_, 8) == 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0
            && (port_ = ntohs(address.sin_port)) != 0;
    }
    quint16 port() const { return port_; }
    ~DeafPrinter()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

private:
    int fd_ = -1;
    quint16 port_ = 0;
};

// A network printer's raw port: one entry per job, in the order they came.
class SocketPrinter : public QObject
{
public:
    SocketPrinter()
    {
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                const qsizetype job = jobs.size();
                jobs << QByteArray();
                ended << false;
                QObject::connect(
                    s, &QTcpSocket::readyRead, this, [this, s, job] { jobs[job] += s->readAll(); });
                QObject::connect(s, &QTcpSocket::disconnected, this, [this, s, job] {
                    jobs[job] += s->readAll();
                    ended[job] = true;
                    s->deleteLater();
                });
            }
        });
    }
    bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return server_.serverPort(); }
    qsizetype jobsEnded() const { return ended.count(true); }

    QList<QByteArray> jobs;
    QList<bool> ended;

private:
    QTcpServer server_;
};

class ReceiptSpooler : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString why = cups.start();
        if (!why.isEmpty()) {
            GTEST_SKIP() << "CUPS cannot be started here: " << why.toStdString();
        }
        const QByteArray server = QFile::encodeName(cups.socket());
        qputenv("CUPS_SERVER", server);
        cupsSetServer(server.constData());
        backend = test::memoryCloud();
        ASSERT_TRUE(backend);
        device = std::make_unique<test::Device>(*backend);
        device->init();
        device->ledger->addProduct(Product{.id = QStringLiteral("p1"),
            .name = QStringLiteral("Sukari"),
            .unit = QStringLiteral("kg"),
            .buyingPrice = 2000,
            .sellingPrice = 2500,
            .stock = 1000});
        PosSettings::setReceiptMm(80);
        // The app registers the document fonts when its UI starts; loading
        // them is no part of a receipt's wait.
        docs::registerDocumentFonts();
    }

    // Records a paid cash sale of `n` kg of sugar; the sale as stored.
    std::optional<SaleEntry> sell(qint64 n)
    {
        const auto product = device->ledger->products().value(0);
        if (!device->ledger->recordOrder(std::nullopt, std::nullopt, DateTime::now(), 0, {{product, n}},
                std::nullopt, true, QStringLiteral("cash"), QStringLiteral("Asha"))) {
            return std::nullopt;
        }
        return *device->ledger->salesHistory().front();
    }

    bool stored(const SaleEntry& sale)
    {
        const auto inBox = device->box<SaleEntry>("sales")->get(sale.orderNumber.toStdString());
        return inBox && inBox->orderNumber == sale.orderNumber && device->ledger->salesHistory().size() > 0;
    }

    test::PrivateCups cups;
    test::ScopedPosStore box;
    std::unique_ptr<cloud::EmbeddedCloud> backend;
    std::unique_ptr<test::Device> device;
    host::SystemPrinting printing{nullptr};
};

} // namespace

TEST_F(ReceiptSpooler, APrinterThatNeverReadsNeitherFreezesTheTillNorHoldsTheNextSale)
{
    DeafPrinter deaf;
    ASSERT_TRUE(deaf.listen());
    ASSERT_TRUE(cups.addRawQueue("tendaro-deaf", deaf.port()).isEmpty());
    PosSettings::setPrinterName("tendaro-deaf");

    const auto first = sell(2);
    ASSERT_TRUE(first);
    Heartbeat beat;
    QElapsedTimer took;
    took.start();
    auto printing1 = printReceipt(device->ledger.get(), &printing, *first);
    const auto second = sell(1); // while the receipt is on its way
    ASSERT_TRUE(second) << "the next sale is recorded at once";
    const ReceiptPrintResult result = QCoro::waitFor(std::move(printing1));
    EXPECT_LT(took.elapsed(), printing.bounds().jobAccepted.count() + 1000);
    // A UI thread that waited on the spooler would stand still for the whole
    // bound; a loaded machine's scheduling pauses stay far below it.
    EXPECT_LT(beat.longestMs(), 1000) << "the UI thread waited on the printer";
    // The spooler takes the job even though the printer never reads it.
    ASSERT_TRUE(result.has_value()) << result.error().toStdString();
    EXPECT_EQ(*result, ReceiptRoute::Printer);
    EXPECT_TRUE(stored(*first));
    EXPECT_TRUE(stored(*second));
}

TEST_F(ReceiptSpooler, AStoppedServerFailsTheReceiptWithinItsBoundAndKeepsTheSale)
{
    SocketPrinter printer;
    ASSERT_TRUE(printer.listen());
    ASSERT_TRUE(cups.addRawQueue("tendaro-receipts", printer.port()).isEmpty());
    PosSettings::setPrinterName("tendaro-receipts");
    printing.setBounds({.listing = 1s, .jobAccepted = 2s});

    const auto sale = sell(3);
    ASSERT_TRUE(sale);
    ASSERT_EQ(::kill(static_cast<pid_t>(cups.pid()), SIGSTOP), 0);
    Heartbeat beat;
    QElapsedTimer took;
    took.start();
    auto printingIt = printReceipt(device->ledger.get(), &printing, *sale);
    const auto next = sell(1);
    ASSERT_TRUE(next) << "the next sale is recorded at once";
    const ReceiptPrintResult result = QCoro::waitFor(std::move(printingIt));
    const qint64 waited = took.elapsed();
    auto listing = printing.printerNames();
    const auto names = QCoro::waitFor(std::move(listing));
    const qint64 longest = beat.longestMs();

    ::kill(static_cast<pid_t>(cups.pid()), SIGCONT);
    ::kill(static_cast<pid_t>(cups.pid()), SIGKILL);

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), QStringLiteral("Printer haijibu"));
    EXPECT_GE(waited, 2000);
    EXPECT_LT(waited, 3000) << "the task ends at its bound";
    ASSERT_FALSE(names.has_value());
    EXPECT_EQ(names.error().kind, platform::PrintFailure::Kind::NoAnswer);
    EXPECT_EQ(names.error().reason, QStringLiteral("Printer haijibu"));
    EXPECT_LT(longest, 1000) << "the UI thread waited on the print server";
    EXPECT_TRUE(stored(*sale));
    EXPECT_TRUE(stored(*next));
}

TEST_F(ReceiptSpooler, AWorkingQueuePrintsTwoQuickReceiptsInSaleOrder)
{
    SocketPrinter printer;
    ASSERT_TRUE(printer.listen());
    ASSERT_TRUE(cups.addRawQueue("tendaro-receipts", printer.port()).isEmpty());
    PosSettings::setPrinterName("tendaro-receipts");

    const auto a = sell(1);
    const auto b = sell(2);
    ASSERT_TRUE(a && b);
    auto first = printReceipt(device->ledger.get(), &printing, *a);
    auto second = printReceipt(device->ledger.get(), &printing, *b);
    const ReceiptPrintResult ra = QCoro::waitFor(std::move(first));
    const ReceiptPrintResult rb = QCoro::waitFor(std::move(second));
    ASSERT_TRUE(ra.has_value()) << ra.error().toStdString();
    ASSERT_TRUE(rb.has_value()) << rb.error().toStdString();
    EXPECT_EQ(*ra, ReceiptRoute::Printer);
    EXPECT_EQ(*rb, ReceiptRoute::Printer);

    ASSERT_TRUE(QTest::qWaitFor([&] { return printer.jobsEnded() == 2; }, 30000)) << cups.log().toStdString();
    const QString orders[] = {a->orderNumber, b->orderNumber};
    for (int i = 0; i < 2; ++i) {
        const auto text = test::pdfText(printer.jobs[i]);
        ASSERT_TRUE(text.has_value()) << "pdftotext (poppler-utils) is missing";
        EXPECT_TRUE(text->contains(orders[i])) << i << ": " << text->toStdString();
        EXPECT_FALSE(text->contains(orders[1 - i])) << i;
    }
}

TEST_F(ReceiptSpooler, TheServerListsItsQueuesAndDefault)
{
    ASSERT_TRUE(cups.addRawQueue("tendaro-a", 9).isEmpty());
    ASSERT_TRUE(cups.addRawQueue("tendaro-b", 9).isEmpty());
    auto list = printing.printerNames();
    const auto names = QCoro::waitFor(std::move(list));
    ASSERT_TRUE(names.has_value()) << names.error().reason.toStdString();
    EXPECT_TRUE(names->contains("tendaro-a") && names->contains("tendaro-b"))
        << names->join(',').toStdString();
    auto byDefault = printing.defaultPrinter();
    const auto none = QCoro::waitFor(std::move(byDefault));
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, QString()) << "none chosen yet";

    auto refusedJob = printing.printPdf("tendaro-no-such-queue", QByteArray("%PDF-1.4"), "x");
    const auto refused = QCoro::waitFor(std::move(refusedJob));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, platform::PrintFailure::Kind::Refused);
}

// The printer list gives up on a silent server after its own time-out; that
// reads as the server's silence, not as a refusal, so the till says "Printer
// haijibu" whether the bound or the time-out ends first.
TEST_F(ReceiptSpooler, AListingGivenUpOnByItsWorkerReadsAsSilence)
{
    ASSERT_TRUE(cups.addRawQueue("tendaro-receipts", 9).isEmpty());
    const host::PrintServer server = host::currentPrintServer();
    ASSERT_EQ(::kill(static_cast<pid_t>(cups.pid()), SIGSTOP), 0);
    const host::PrinterList list = host::listSystemPrinters(server, 100ms);
    ::kill(static_cast<pid_t>(cups.pid()), SIGCONT);
    ::kill(static_cast<pid_t>(cups.pid()), SIGKILL);

    EXPECT_FALSE(list.error.empty());
    EXPECT_TRUE(list.timedOut) << list.error;
}
