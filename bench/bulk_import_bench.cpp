// The CSV product import with a file of 10,000 rows (every tenth name quoted
// and holding a comma).
//
//   BM_ParseFile:        reading the file, decoding, splitting and checking
//                        the rows (the worker's whole job).
//   BM_ShowPreview:      handing the 10,000 rows to the preview list and
//                        painting it at 1366x768.
//   BM_AddProducts:      the import's one ledger operation on the durable
//                        store with the embedded cloud; counts changed().
//   BM_AddProductEach:   the same products through 10,000 addProduct calls.

#include "bench_support.h"
#include "ledger_on_disk.h"

#include "cloud/embedded_client.h"
#include "cloud/embedded_cloud.h"
#include "core/services/firestore_service.h"
#include "core/state/business_state.h"
#include "features/inventory/import_rows.h"
#include "features/inventory/product_csv.h"
#include "models/record_adapters.h"
#include "store/morv.h"

#include <QApplication>
#include <QCoroTask>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>

#include <memory>

using namespace tendaro;
using namespace tendaro::inventory;

namespace {

// Rows of data in the generated file, header not counted. The generator loops over it, and
// BM_ParseFile and runImport compare their results with it, so a lost row shows up as a skipped
// benchmark.
constexpr int kRows = 10000;

// Builds the file in memory from the row number alone, so each run gets the same rows. Row 120 is
// "Bidhaa 120, kubwa" in quotes, then 30, 1120, 1620, Aina 0, pcs; row 123 is Bidhaa 123 without
// quotes, then 33, 1123, 1623, Aina 3, pcs.
QByteArray fileBytes()
{
    QByteArray out
        = "Jina La Bidhaa,Idadi,Bei ya kununua (Ya bidhaa Moja),Bei ya kuuza (Ya bidhaa Moja),Kundi,"
          "Packages\r\n";
    for (int i = 0; i < kRows; ++i) {
        const QByteArray name = i % 10 == 0 ? QByteArray("\"Bidhaa ") + QByteArray::number(i) + ", kubwa\""
                                            : QByteArray("Bidhaa ") + QByteArray::number(i);
        // Buying prices stay within 1000 to 1499 and selling prices within 1500 to 2199, so no row
        // sells below cost. The stock runs from 0 to 89, which means some rows hold none.
        out += name + ',' + QByteArray::number(i % 90) + ',' + QByteArray::number(1000 + i % 500) + ','
            + QByteArray::number(1500 + i % 700) + ",Aina " + QByteArray::number(i % 40) + ",pcs\r\n";
    }
    return out;
}

// Owns the temporary directory together with the path into it: the directory is removed with this
// object, so the path is good only while the object lives.
struct ImportFile
{
    QTemporaryDir dir;
    QString path;
    ImportFile()
    {
        path = dir.filePath(QStringLiteral("bidhaa.csv"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(fileBytes());
        }
    }
};

ImportFile& importFile()
{
    // Written on the first call and shared by the later ones; it lasts until the program exits.
    static ImportFile f;
    return f;
}

void BM_ParseFile(benchmark::State& state)
{
    for (auto _ : state) {
        ImportOutcome out = productCsv::parseFile(importFile().path);
        if (out.rows.size() != kRows) {
            state.SkipWithError("the rows did not read whole");
            return;
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ParseFile)->Unit(benchmark::kMillisecond);

void BM_ShowPreview(benchmark::State& state)
{
    // Parsed once before the loop, so that only the list's work is timed.
    const QList<ParsedRow> rows = productCsv::parseFile(importFile().path).rows;
    for (auto _ : state) {
        QListView view;
        // The view is the parent of the model and the delegate, so both go when the view leaves
        // scope at the end of the iteration.
        auto* model = new ImportRowsModel(&view);
        view.setModel(model);
        view.setItemDelegate(new ImportRowDelegate(&view));
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.setResizeMode(QListView::Adjust);
        // Batched layout places 200 items at a time and leaves the remaining batches to the event
        // loop; 10,000 rows make 50 batches.
        view.setLayoutMode(QListView::Batched);
        view.setBatchSize(200);
        view.resize(1366, 600);
        model->setRows(rows);
        view.show();
        QImage picture = view.grab().toImage();
        benchmark::DoNotOptimize(picture);
    }
}
BENCHMARK(BM_ShowPreview)->Unit(benchmark::kMillisecond);

struct Shop : bench::LedgerOnDisk
{
    int notifications = 0;

    Shop()
    {
        (void)open(QStringLiteral("owner-1"));
        // Connected after open(), so changes signalled while opening are not counted. The lambda
        // holds `this`, so a Shop must stay at one address; runImport keeps it behind a pointer.
        QObject::connect(ledger.get(), &BusinessState::changed, [this] { ++notifications; });
    }
};

// Parses the file afresh and passes a number that grows by one with each round, so two rounds do
// not hand productsFrom the same value.
QList<Product> products(int round)
{
    const QList<ParsedRow> rows = productCsv::parseFile(importFile().path).rows;
    return productCsv::productsFrom(rows, 1'700'000'000'000LL + round);
}

// Times `add` alone: a new shop and its batch are made with the clock paused, and the checks, the
// cloud sync and the closing are paused too.
template <typename Add> void runImport(benchmark::State& state, Add add)
{
    int round = 0;
    int notifications = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto shop = std::make_unique<Shop>();
        const QList<Product> batch = products(round++);
        state.ResumeTiming();
        add(*shop->ledger, batch);
        state.PauseTiming();
        notifications = shop->notifications;
        // The shop is new in each iteration, so the count must equal the batch exactly.
        if (shop->ledger->products().size() != kRows) {
            state.SkipWithError("not every product was added");
            return;
        }
        // Let the cloud writes finish outside the measured time.
        (void)QCoro::waitFor(shop->service->waitForCloudSync());
        // Closed by hand while the clock is paused; left to the end of the scope, it would be
        // closed after ResumeTiming and be measured.
        shop.reset();
        state.ResumeTiming();
    }
    // The count of the last iteration, not a sum over all of them.
    state.counters["changed"] = notifications;
}

void BM_AddProducts(benchmark::State& state)
{
    runImport(state, [](BusinessState& ledger, const QList<Product>& batch) { ledger.addProducts(batch); });
}
BENCHMARK(BM_AddProducts)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AddProductEach(benchmark::State& state)
{
    runImport(state, [](BusinessState& ledger, const QList<Product>& batch) {
        for (const Product& p : batch) {
            ledger.addProduct(p);
        }
    });
}
BENCHMARK(BM_AddProductEach)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return tendaro::bench::runBenchmarks<QApplication>(argc, argv);
}
