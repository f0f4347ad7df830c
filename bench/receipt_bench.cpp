// Building a receipt's PDF: a sale of 30 lines on 80 mm paper, from the sale
// to the finished bytes (layout, QR code, PDF with embedded font subsets).

#include "core/pos/receipt_pdf.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

namespace {

// Lays out one made-up sale of 30 lines as a receipt, and times that both with and without turning
// it into a PDF. The sale is built once before each timed loop, so only the receipt work counts.
// The main function prepares a Qt GUI application first, then hands over to the benchmark library.
tendaro::ReceiptInput thirtyLines(qint64 paperMm)
{
    tendaro::SaleEntry sale;
    sale.orderNumber = QStringLiteral("TDR7KQ2M9X");
    sale.date = *tendaro::DateTime::local(2025, 3, 5, 9, 7);
    sale.sellerName = QStringLiteral("Asha");
    sale.customerName = QStringLiteral("Juma Hamisi");
    sale.customerPhone = QStringLiteral("0712 345 678");
    for (int i = 0; i < 30; ++i) {
        tendaro::SaleItemEntry line;
        line.productName = QStringLiteral("Bidhaa namba %1").arg(i + 1);
        // Six of the 30 lines (i = 0, 5, ... 25) are services, the others pieces.
        line.unit = i % 5 == 0 ? QStringLiteral("SERVICE") : QStringLiteral("pcs");
        line.quantity = 1 + i % 4;
        line.sellingPrice = 1500 + 250 * i;
        // Adds up the total before discount: line i = 1 brings 2 × 1750 = 3500, and all 30 lines
        // bring 376,000.
        sale.amount += line.quantity * line.sellingPrice;
        sale.items.append(line);
    }
    sale.discount = 500;
    // Keeps amount net of the discount stored above, here 375,500.
    sale.amount -= 500;
    sale.paid = true;
    sale.paymentMethod = QStringLiteral("mobile");
    sale.note = QStringLiteral("Mteja atarudi kesho");
    return {{QStringLiteral("Duka la Mama Neema"), QStringLiteral("255712345678"), QStringLiteral("Kariakoo"),
                QStringLiteral("123-456-789"), std::nullopt},
        sale, paperMm};
}

void BM_ReceiptPdf30Lines(benchmark::State& state)
{
    const tendaro::ReceiptInput input = thirtyLines(state.range(0));
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray pdf = tendaro::layoutReceipt(input).toPdf();
        bytes = pdf.size();
        benchmark::DoNotOptimize(pdf.constData());
    }
    // The size from the last iteration, reported for each paper width.
    state.counters["pdf_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ReceiptPdf30Lines)->Arg(58)->Arg(80)->Unit(benchmark::kMillisecond);

// The layout alone, as printing uses it (no PDF).
void BM_ReceiptLayout30Lines(benchmark::State& state)
{
    const tendaro::ReceiptInput input = thirtyLines(80);
    for (auto _ : state) {
        // Reading the page size gives the optimizer a result it must keep.
        benchmark::DoNotOptimize(tendaro::layoutReceipt(input).pageSize());
    }
}
BENCHMARK(BM_ReceiptLayout30Lines)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the application object, which picks its platform plugin when constructed.
    // A value already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
