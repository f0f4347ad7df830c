// The notes page with a pasted note of 100,000 characters (and a short one),
// on a ledger in memory, under the offscreen platform.
//
//   BM_NotesOpen/<width>:  the page built, laid out and painted at 1366 x 768
//                          or 800 x 700 (each card cuts its text to three
//                          lines).
//   BM_NotesAfterSale:     one sale recorded through the ledger while the
//                          page is shown, and a paint (the notes did not
//                          change, so the cards stay).
//   BM_NotesAddLongNote:   another 100,000-character note saved while the
//                          page is shown: the cards built again and painted.

#include "bench_support.h"
#include "core/state/business_state.h"
#include "features/more/notes_page.h"
#include "memory_shop.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace tendaro;

namespace {

using bench::letEventsRun;
using bench::reportDurations;
using Clock = std::chrono::steady_clock;

// Words, then one word longer than any line: the pasted book.
QString book()
{
    // The phrase has 29 characters with its trailing space: 29 x 2,500 = 72,500, and 27,500 more
    // make 100,000. The unbroken run at the end gives the text layout no space to wrap at.
    return QStringLiteral("Soda kreti tatu, maji mbili. ").repeated(2500) + QString(27500, QLatin1Char('x'));
}

// The ledger and screen context that the three benchmarks share. They check `ok` before using
// either, since a failed start leaves context.business unset.
struct NotesShop
{
    NotesShop()
    {
        shop.openStore();
        ok = shop.startLedger();
        if (!ok) {
            return;
        }
        // Enough stock for BM_NotesAfterSale to take one unit per iteration without running out.
        shop.ledger->addProduct(Product{.id = bench::shopProductId(1),
            .name = QStringLiteral("Sukari"),
            .unit = QStringLiteral("KG"),
            .buyingPrice = 2500,
            .sellingPrice = 3000,
            .stock = 1'000'000});
        addNote(1);
        shop.ledger->addNote(AppNote{.id = QStringLiteral("2"),
            .title = QStringLiteral("Oda"),
            .content = QStringLiteral("Soda kreti 3"),
            .createdAt = DateTime::now()});
        context.business = shop.ledger.get();
        // Now `ok` also says that the records went in: two notes and at least one product, which
        // BM_NotesAfterSale takes without a further check.
        ok = shop.ledger->notes().size() == 2 && !shop.ledger->products().isEmpty();
    }
    // The caller picks an id not yet in use: 1 here in the fixture, 100 and up in
    // BM_NotesAddLongNote.
    void addNote(int id)
    {
        shop.ledger->addNote(AppNote{.id = QString::number(id),
            .title = QStringLiteral("Kitabu"),
            .content = book(),
            .createdAt = DateTime::now()});
    }

    bench::MemoryShop shop;
    ScreenContext context;
    bool ok = false;
};

NotesShop& notesShop()
{
    // One shop for the whole run, so what a benchmark leaves in the ledger is there for the next
    // one.
    static NotesShop shop;
    return shop;
}

double microsSince(Clock::time_point begin)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
}

QSize sizeFor(int width)
{
    // Widths below 1366 all get the 800 x 700 window.
    return width >= 1366 ? QSize(1366, 768) : QSize(800, 700);
}

// The page is built, shown and its events run before the caller starts its clock, so a first
// layout does not count towards an update.
std::unique_ptr<more::NotesPage> shownPage(int width)
{
    auto page = std::make_unique<more::NotesPage>(notesShop().context);
    page->resize(sizeFor(width));
    page->show();
    letEventsRun();
    return page;
}

void BM_NotesOpen(benchmark::State& state)
{
    if (!notesShop().ok) {
        state.SkipWithError("the shop did not load");
        return;
    }
    const int width = static_cast<int>(state.range(0));
    std::vector<double> micros;
    for (auto _ : state) {
        const auto begin = Clock::now();
        auto page = std::make_unique<more::NotesPage>(notesShop().context);
        page->resize(sizeFor(width));
        page->show();
        // Delivers the waiting layout requests of every widget at once, without a full event-loop
        // turn, so the cards have their final places before the paint.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // repaint() paints before it returns, where update() would leave the painting to a later
        // turn, outside the measurement.
        page->repaint();
        micros.push_back(microsSince(begin));
        state.PauseTiming();
        page.reset();
        letEventsRun();
        state.ResumeTiming();
    }
    reportDurations(state, std::move(micros));
}
BENCHMARK(BM_NotesOpen)->Arg(1366)->Arg(800)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_NotesAfterSale(benchmark::State& state)
{
    if (!notesShop().ok) {
        state.SkipWithError("the shop did not load");
        return;
    }
    BusinessState& ledger = *notesShop().shop.ledger;
    const std::shared_ptr<const Product> sugar = ledger.products().constFirst();
    auto page = shownPage(1366);
    std::vector<double> micros;
    for (auto _ : state) {
        // The clock covers the ledger's own work on the sale as well as the page's answer to it.
        const auto begin = Clock::now();
        const bool recorded = ledger.recordOrder(std::nullopt, std::nullopt, DateTime::now(), 0,
            {OrderItem{.product = sugar, .quantity = 1}}, std::nullopt, true, QStringLiteral("cash"),
            QStringLiteral("Juma"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        page->repaint();
        micros.push_back(microsSince(begin));
        // A refused sale would time a page with nothing to react to, so the run is marked as
        // failed.
        if (!recorded) {
            state.SkipWithError("the sale was refused");
            break;
        }
    }
    reportDurations(state, std::move(micros));
    page.reset();
    letEventsRun();
}
BENCHMARK(BM_NotesAfterSale)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_NotesAddLongNote(benchmark::State& state)
{
    if (!notesShop().ok) {
        state.SkipWithError("the shop did not load");
        return;
    }
    auto page = shownPage(1366);
    std::vector<double> micros;
    // Clear of the fixture's notes 1 and 2; ten iterations use 100 to 109.
    int id = 100;
    for (auto _ : state) {
        const auto begin = Clock::now();
        notesShop().addNote(id++);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        page->repaint();
        micros.push_back(microsSince(begin));
        state.PauseTiming();
        // The id has already moved on: the first pass adds 100, leaves id at 101 and deletes 100.
        // Each iteration thus starts from the same two notes; otherwise later ones would build
        // more cards. The events run while the timer is paused, so the page's answer to the
        // deletion stays out of the next measurement.
        notesShop().shop.ledger->deleteNote(QString::number(id - 1));
        letEventsRun();
        state.ResumeTiming();
    }
    reportDurations(state, std::move(micros));
    page.reset();
    letEventsRun();
}
BENCHMARK(BM_NotesAddLongNote)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // A platform set by the caller is kept, for instance to watch the page on a real screen. This
    // has to come before runBenchmarks, as Qt picks its platform when the QApplication is
    // constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return tendaro::bench::runBenchmarks<QApplication>(argc, argv);
}
