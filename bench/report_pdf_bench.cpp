// The owner's report PDF of a busy month: 10,000 sales on 500 products (one
// to three lines each), 300 customers, 4 sellers, every switch on. The
// figures are computed once; the benchmark lays out and writes the PDF.

#include "core/reports/report_highlights.h"
#include "core/reports/report_pdf.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <chrono>

using namespace tendaro;

namespace {

// busySales also divides the month by kSales, so another count packs the sales closer or wider
// over the same 31 days.
constexpr int kSales = 10000;
constexpr int kProducts = 500;

// Computes the figures from the sales alone, with no stock losses and no expenses. The callback
// splits a sale into its lines, giving each a share of the sale's amount by its part of the gross.
ReportData monthOf(const QList<std::shared_ptr<SaleEntry>>& sales, const ReportPeriod& period)
{
    const QList<StockLoss> losses;
    const ReportSources sources{
        sales, losses, [](const SaleEntry& s) {
            QList<SaleLine> lines;
            qint64 gross = 0;
            for (const SaleItemEntry& i : s.items) {
                gross += i.quantity * i.sellingPrice;
            }
            for (const SaleItemEntry& i : s.items) {
                // Multiplying before dividing keeps the share from rounding down to 0. In
                // busySales the amount equals the gross, so each part is simply quantity times
                // price. A gross of 0 gives 0 instead of a division by zero.
                const qint64 part = gross > 0 ? i.quantity * i.sellingPrice * s.amount / gross : 0;
                lines.append(
                    SaleLine{i, part, i.unit == QLatin1String("SERVICE") ? 0 : i.quantity * i.buyingPrice});
            }
            return lines;
        }};
    return ReportData::compute(sources, std::nullopt, period, {});
}

// Every field follows from the index, so each run lays out the same data. Sale 5 has three lines,
// products 35, 166 and 297 in quantities 1, 2 and 3: gross 1535 + 3332 + 5391 = 10258, cost 1035 +
// 2332 + 3891 = 7258.
QList<std::shared_ptr<SaleEntry>> busySales(const DateTime& start)
{
    const QStringList sellers{"Admin", "Juma", "Neema", "Asha"};
    const QStringList methods{"cash", "mobile", "bank"};
    QList<std::shared_ptr<SaleEntry>> sales;
    // Whole-number division gives 267 seconds, so the last sale falls about 30.9 days after the
    // start, still inside the month.
    const auto step = std::chrono::seconds(31 * 24 * 3600 / kSales);
    for (int i = kSales - 1; i >= 0; --i) { // newest first
        auto s = std::make_shared<SaleEntry>();
        s->orderNumber = QStringLiteral("TDR%1").arg(i);
        s->date = start.add(step * i);
        s->sellerName = sellers[i % 4];
        s->paymentMethod = methods[i % 3];
        if (i % 4 == 0) {
            s->customerName = QStringLiteral("Mteja %1").arg(i % 300);
        }
        qint64 gross = 0;
        qint64 cost = 0;
        for (int line = 0; line <= i % 3; ++line) {
            const int p = (i * 7 + line * 131) % kProducts;
            const bool service = p % 10 == 0;
            const SaleItemEntry item{.productId = QString::number(p),
                .productName = QStringLiteral("Bidhaa %1").arg(p),
                .unit = service ? QStringLiteral("SERVICE") : QStringLiteral("PCS"),
                .quantity = 1 + line,
                .sellingPrice = 1500 + p % 700,
                .buyingPrice = 1000 + p % 500};
            gross += item.quantity * item.sellingPrice;
            cost += service ? 0 : item.quantity * item.buyingPrice;
            s->items.append(item);
        }
        s->amount = gross;
        s->totalCogs = cost;
        s->paid = i % 9 != 0;
        // Every ninth sale is half paid, rounded down: sale 9 has a gross of 1563 and 781 paid.
        s->paidAmount = s->paid ? gross : gross / 2;
        sales.append(s);
    }
    return sales;
}

void BM_ReportPdfBusyMonth(benchmark::State& state)
{
    const DateTime start = *DateTime::local(2025, 3, 1);
    const ReportPeriod period
        = ReportPeriod::range(start, *DateTime::local(2025, 3, 31), QStringLiteral("Machi"));
    const auto sales = busySales(start);
    const ReportData data = monthOf(sales, period);
    // The period before has no sales, so the comparison runs against empty figures.
    const ReportData previous = monthOf({}, period.previous());
    const QStringList highlights = reportHighlights(data, previous, true, true);
    qint64 bytes = 0;
    for (auto _ : state) {
        // buildReportPdf is a coroutine; waitFor blocks until it has finished, so an iteration
        // times the whole build.
        const auto pdf = QCoro::waitFor(buildReportPdf("Kariakoo", "Duka la Neema", "+255 712 345 678",
            "Neema", highlights, std::nullopt, previous, data, true, true, true, true, true, nullptr));
        if (!pdf) {
            state.SkipWithError("the report failed");
            return;
        }
        bytes = pdf->size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["sales"] = static_cast<double>(data.salesCount);
    state.counters["pdf_kB"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_ReportPdfBusyMonth)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    // Qt reads the platform when the application object is constructed, so this must come first. A
    // value already set in the environment is kept.
    qputenv("QT_QPA_PLATFORM",
        qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    // QGuiApplication has already taken its own options out of argc and argv, which leaves the
    // rest for the benchmark library.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
