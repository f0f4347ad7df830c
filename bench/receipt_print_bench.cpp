// A paid sale and its receipt, end to end: recordOrder, then the receipt laid
// out and submitted through the host's printing service to a raw queue of a
// private CUPS server whose network printer reads every job. A timer on the
// UI thread ticks every 2 ms throughout; the longest gap between two ticks is
// how long the till could not have answered a key.
//
//   BM_SaleWithReceipt: whole_ms (median, max) from recordOrder to the job
//                       accepted by the spooler; stall_ms (median, max over
//                       the sales) the longest UI stall of each sale.

#include "bench_support.h"
#include "core/pos/pos_settings.h"
#include "core/pos/receipt_printer.h"
#include "core/state/ledger_test_support.h"
#include "fakes.h"
#include "host/printing.h"
#include "private_cups.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cups/cups.h>

#include <algorithm>
#include <vector>

using namespace tendaro;

namespace {

void BM_SaleWithReceipt(benchmark::State& state)
{
    test::PrivateCups cups;
    const QString why = cups.start();
    if (!why.isEmpty()) {
        state.SkipWithError(("CUPS cannot be started: " + why).toStdString().c_str());
        return;
    }
    QTcpServer printer;
    int jobsRead = 0;
    QObject::connect(&printer, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = printer.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, [s] { s->readAll(); });
            QObject::connect(s, &QTcpSocket::disconnected, [s, &jobsRead] {
                ++jobsRead;
                s->deleteLater();
            });
        }
    });
    if (!printer.listen(QHostAddress::LocalHost, 0)
        || !cups.addRawQueue(QStringLiteral("tendaro-bench"), printer.serverPort()).isEmpty()) {
        state.SkipWithError("no queue");
        return;
    }
    const QByteArray server = QFile::encodeName(cups.socket());
    qputenv("CUPS_SERVER", server);
    cupsSetServer(server.constData());

    test::ScopedPosStore box;
    PosSettings::setPrinterName(QStringLiteral("tendaro-bench"));
    PosSettings::setReceiptMm(80);
    auto backend = test::memoryCloud();
    test::Device device(*backend);
    device.init();
    device.ledger->addProduct(Product{.id = QStringLiteral("p1"),
        .name = QStringLiteral("Sukari"),
        .unit = QStringLiteral("kg"),
        .buyingPrice = 2000,
        .sellingPrice = 2500,
        .stock = 1000000});
    const QList<OrderItem> cart{{device.ledger->products().value(0), 2}};
    host::SystemPrinting printing(nullptr);

    QElapsedTimer gap;
    qint64 longest = 0;
    QTimer beat;
    beat.setInterval(2);
    QObject::connect(&beat, &QTimer::timeout, [&] { longest = std::max(longest, gap.restart()); });

    std::vector<double> wholeMs;
    std::vector<double> stallMs;
    for (auto _ : state) {
        longest = 0;
        gap.start();
        beat.start();
        QElapsedTimer whole;
        whole.start();
        const bool ok = device.ledger->recordOrder(std::nullopt, std::nullopt, DateTime::now(), 0, cart,
            std::nullopt, true, QStringLiteral("cash"), QStringLiteral("Asha"));
        const SaleEntry sale = *device.ledger->salesHistory().front();
        auto task = printReceipt(device.ledger.get(), &printing, sale);
        const ReceiptPrintResult printed = QCoro::waitFor(std::move(task));
        wholeMs.push_back(static_cast<double>(whole.nsecsElapsed()) / 1e6);
        longest = std::max(longest, gap.elapsed());
        stallMs.push_back(static_cast<double>(longest));
        beat.stop();
        if (!ok || !printed || *printed != ReceiptRoute::Printer) {
            state.SkipWithError("the sale or its receipt failed");
            break;
        }
    }
    std::sort(wholeMs.begin(), wholeMs.end());
    if (!wholeMs.empty()) {
        state.counters["whole_ms_p50"] = wholeMs[wholeMs.size() / 2];
        state.counters["whole_ms_max"] = wholeMs.back();
    }
    std::sort(stallMs.begin(), stallMs.end());
    if (!stallMs.empty()) {
        state.counters["stall_ms_p50"] = stallMs[stallMs.size() / 2];
        state.counters["stall_ms_max"] = stallMs.back();
    }
    (void)QTest::qWaitFor([&] { return jobsRead >= static_cast<int>(wholeMs.size()); }, 20000);
    state.counters["jobs_read"] = jobsRead;
}
BENCHMARK(BM_SaleWithReceipt)->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return tendaro::bench::runBenchmarks<QApplication>(argc, argv);
}
