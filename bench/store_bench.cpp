// The record store against SQLite on the same payloads: a sale record with
// three lines (~420 bytes encoded), keyed by order numbers "TDR" + 7 characters.
//
//   durable     Morv syncing every write   vs  SQLite WAL, synchronous=FULL
//   not durable Morv without the sync      vs  SQLite WAL, synchronous=OFF
//
// SQLite stores each value as a blob in the store's own encoding and commits
// one row per transaction; its read side decodes every blob, as the store's
// replay does. Files go to $TENDARO_BENCH_DIR or the temporary folder.
#include "store/binary_reader.h"
#include "store/binary_writer.h"
#include "store/morv.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace morv;
namespace fs = std::filesystem;

namespace {

// Must stay a multiple of 1000: `FilledBox` fills in whole batches of 1000 and indexes `keys()`
// and `payloads()` up to the end of the last batch without a bound of its own.
constexpr int kRecords = 100000;
constexpr int kDurableRecords = 10000; // each costs a sync; see BM_SyncCost

// The process id in the name keeps two runs at once out of each other's files. `main` works the
// same path out again to delete it, so the environment variable must not change during a run.
fs::path benchDir()
{
    const char* env = std::getenv("TENDARO_BENCH_DIR");
    const fs::path base = env != nullptr ? fs::path(env) : fs::temp_directory_path();
    return base / ("tendaro-store-bench-" + std::to_string(::getpid()));
}

// A fresh numbered directory that is deleted with its object. Declare it before any store, file or
// connection that uses it: locals are destroyed in reverse order, so the files are closed before
// the directory goes. It is not copyable, since a copy's destructor would delete the directory
// under the original.
struct Folder
{
    Folder()
        : path(benchDir() / std::to_string(counter++))
    {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    static inline int counter = 0;
    fs::path path;
};

// The same `i` gives the same key in every run. The multiplier is odd and seven base-32 digits
// keep the low 35 bits, so different non-negative `i` give different keys, and `kRecords` records
// stay `kRecords` rows. Digits come lowest first: for i = 0, x = 12345 gives 25, 1, 12, then
// zeros, so "TDR3BNAAAA".
std::string orderNumber(int i)
{
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::uint64_t x = static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ULL + 12345;
    std::string out = "TDR";
    for (int c = 0; c < 7; ++c) {
        out += alphabet[x % 32];
        x /= 32;
    }
    return out;
}

// A sale record shaped like the shop's: 17 fields, three lines as records.
struct BenchSaleItem
{
    static constexpr std::string_view kTypeName = "SaleItemEntry";
    std::string productId, productName, unit;
    std::int64_t quantity = 0, sellingPrice = 0, buyingPrice = 0;
};

// Holds 16 members for the 17 encoded fields; the adapter writes field 13 as an empty list and
// does not read it back.
struct BenchSale
{
    static constexpr std::string_view kTypeName = "SaleEntry";
    std::string orderNumber, productName;
    std::int64_t amount = 0;
    DateTime date;
    bool paid = false;
    std::int64_t paidAmount = 0;
    std::optional<std::string> customerName, customerPhone;
    std::string sellerName;
    std::int64_t discount = 0;
    std::optional<std::string> note, paymentMethod;
    std::vector<std::shared_ptr<BenchSaleItem>> items;
    bool isRefunded = false;
    std::int64_t refundAmount = 0, totalCogs = 0;
};

// Throws when field `n` is missing or holds another type, so a record that does not match the
// adapter stops the run. The reference points into `f`, which has to outlive its use.
template <class T> const T& field(const RecordFields& f, int n)
{
    const Value* v = f.find(n);
    if (v == nullptr || !v->is<T>()) {
        throw TypeError("bad field " + std::to_string(n));
    }
    return v->as<T>();
}

// A missing field and a null one both become nullopt, which makes this the inverse of
// `optionalValue`.
std::optional<std::string> optionalText(const RecordFields& f, int n)
{
    const Value* v = f.find(n);
    return v == nullptr || v->isNull() ? std::nullopt : std::optional<std::string>(v->as<std::string>());
}

// An absent text is written as a null value rather than left out, so the number of fields written
// stays the same for every sale.
Value optionalValue(const std::optional<std::string>& s)
{
    return s ? Value(*s) : Value();
}

class BenchSaleItemAdapter final : public TypeAdapter
{
public:
    // The items and the sales are registered side by side in one registry, so this id has to
    // differ from the 10 of `BenchSaleAdapter`.
    int typeId() const override { return 7; }
    Value read(BinaryReaderImpl& reader) const override
    {
        const auto f = reader.readRecordFields();
        auto item = std::make_shared<BenchSaleItem>();
        item->productId = field<std::string>(f, 0);
        item->productName = field<std::string>(f, 1);
        item->unit = field<std::string>(f, 2);
        item->quantity = field<std::int64_t>(f, 3);
        item->sellingPrice = field<std::int64_t>(f, 4);
        item->buyingPrice = field<std::int64_t>(f, 5);
        return Value(item);
    }
    void write(BinaryWriterImpl& writer, const Value& value) const override
    {
        // The cast is unchecked. It relies on `registerBenchAdapters` tying this adapter to
        // `BenchSaleItem`, so that no other record type arrives here.
        const auto& item = *static_cast<const BenchSaleItem*>(value.as<RecordValue>().get());
        // The count goes out ahead of the fields and has to equal the number of `writeField` calls
        // below; change both together, and `read` with them.
        writer.writeFieldCount(6);
        writer.writeField(0, item.productId);
        writer.writeField(1, item.productName);
        writer.writeField(2, item.unit);
        writer.writeField(3, item.quantity);
        writer.writeField(4, item.sellingPrice);
        writer.writeField(5, item.buyingPrice);
    }
};

class BenchSaleAdapter final : public TypeAdapter
{
public:
    int typeId() const override { return 10; }
    Value read(BinaryReaderImpl& reader) const override
    {
        const auto f = reader.readRecordFields();
        auto sale = std::make_shared<BenchSale>();
        sale->orderNumber = field<std::string>(f, 0);
        sale->productName = field<std::string>(f, 1);
        sale->amount = field<std::int64_t>(f, 2);
        sale->date = field<DateTime>(f, 3);
        sale->paid = field<bool>(f, 4);
        sale->paidAmount = field<std::int64_t>(f, 5);
        sale->customerName = optionalText(f, 6);
        sale->customerPhone = optionalText(f, 7);
        sale->sellerName = field<std::string>(f, 8);
        sale->discount = field<std::int64_t>(f, 9);
        sale->note = optionalText(f, 10);
        sale->paymentMethod = optionalText(f, 11);
        // Each line was decoded by `BenchSaleItemAdapter` and arrives as a record value. The loop
        // walks a list that lives inside `f`.
        for (const Value& v : field<List>(f, 12)) {
            sale->items.push_back(v.as<RecordValue>().as<BenchSaleItem>());
        }
        sale->isRefunded = field<bool>(f, 14);
        sale->refundAmount = field<std::int64_t>(f, 15);
        sale->totalCogs = field<std::int64_t>(f, 16);
        return Value(sale);
    }
    void write(BinaryWriterImpl& writer, const Value& value) const override
    {
        const auto& sale = *static_cast<const BenchSale*>(value.as<RecordValue>().get());
        // The lines are wrapped as record values, so writing field 12 needs the item adapter in
        // the same registry as this one.
        List items;
        for (const auto& item : sale.items) {
            items.emplace_back(item);
        }
        writer.writeFieldCount(17);
        writer.writeField(0, sale.orderNumber);
        writer.writeField(1, sale.productName);
        writer.writeField(2, sale.amount);
        writer.writeField(3, sale.date);
        writer.writeField(4, sale.paid);
        writer.writeField(5, sale.paidAmount);
        writer.writeField(6, optionalValue(sale.customerName));
        writer.writeField(7, optionalValue(sale.customerPhone));
        writer.writeField(8, sale.sellerName);
        writer.writeField(9, sale.discount);
        writer.writeField(10, optionalValue(sale.note));
        writer.writeField(11, optionalValue(sale.paymentMethod));
        writer.writeField(12, Value(std::move(items)));
        // Has no member in `BenchSale`, but it is one of the 17 announced above; dropping it means
        // lowering that count.
        writer.writeField(13, Value(List{}));
        writer.writeField(14, sale.isRefunded);
        writer.writeField(15, sale.refundAmount);
        writer.writeField(16, sale.totalCogs);
    }
};

// Shared by `BenchRegistry` and `BenchStore`, so SQLite's blobs and the Morv files are encoded by
// the same adapters. Both adapters are needed, because a sale contains items.
void registerBenchAdapters(TypeRegistryImpl& registry)
{
    registry.registerAdapter<BenchSaleItem>(std::make_shared<BenchSaleItemAdapter>());
    registry.registerAdapter<BenchSale>(std::make_shared<BenchSaleAdapter>());
}

// A registry without a store, for encoding and decoding outside Morv: the SQLite side and the
// hand-written file in `BM_MorvCompact`. It has to add the built-in adapters itself.
struct BenchRegistry : TypeRegistryImpl
{
    BenchRegistry()
    {
        registerBuiltinAdapters(*this);
        registerBenchAdapters(*this);
    }
};

struct BenchStore : MorvImpl
{
    BenchStore() { registerBenchAdapters(*this); }
};

// Only the order number and the date vary with `i`, so all records are nearly the same size. The
// totals agree with the lines: 3 lines x 2 pieces x 3500 = 21000, and 3 x 2 x 2800 = 16800.
// `customerPhone` and `note` stay unset, so null fields are encoded too.
Value saleValue(int i)
{
    auto sale = std::make_shared<BenchSale>();
    sale->orderNumber = orderNumber(i);
    sale->productName = "Unga wa ngano kilo 2";
    sale->amount = 21000;
    sale->date = DateTime{1765700000000000 + i * 1000LL, false};
    sale->paid = true;
    sale->paidAmount = 21000;
    sale->customerName = "Mteja wa kawaida";
    sale->sellerName = "Asha Mwakyusa";
    sale->paymentMethod = "Taslimu";
    for (int line = 0; line < 3; ++line) {
        auto item = std::make_shared<BenchSaleItem>();
        item->productId = "17000000001" + std::to_string(10 + line);
        item->productName = line == 0 ? "Unga wa ngano kilo 2"
            : line == 1               ? "Sukari kilo 1"
                                      : "Mafuta ya kupikia lita 1";
        item->unit = "pcs";
        item->quantity = 2;
        item->sellingPrice = 3500;
        item->buyingPrice = 2800;
        sale->items.push_back(item);
    }
    sale->totalCogs = 16800;
    return Value(sale);
}

// Built on the first call and kept until the program ends. Benchmarks that time writes call it
// before their loop, so that building the records is not counted.
const std::vector<Value>& payloads()
{
    static const std::vector<Value> all = [] {
        std::vector<Value> v;
        v.reserve(kRecords);
        for (int i = 0; i < kRecords; ++i) {
            v.push_back(saleValue(i));
        }
        return v;
    }();
    return all;
}

// Entry `i` is the order number of `payloads()[i]`. The strings never move or change after the
// first call, which `sqlitePut` relies on when it binds them without a copy.
const std::vector<std::string>& keys()
{
    static const std::vector<std::string> all = [] {
        std::vector<std::string> v;
        for (int i = 0; i < kRecords; ++i) {
            v.push_back(orderNumber(i));
        }
        return v;
    }();
    return all;
}

// ---- SQLite ---------------------------------------------------------------------

void check(int rc, sqlite3* db, const char* what)
{
    // Success has three codes: OK from most calls, DONE from a step that has finished and ROW from
    // a step that has a row. `db` must be the connection the call was made on, since the message
    // is read from it.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
    }
}

struct Sqlite
{
    Sqlite(const fs::path& file, bool durable)
    {
        // SQLite normally sets the handle even when opening fails, which is why the error text can
        // be read from `db` here.
        check(sqlite3_open(file.c_str(), &db), db, "open");
        exec("PRAGMA journal_mode=WAL");
        // The synchronous setting belongs to the connection and is not stored in the file, so it
        // is set on every open.
        exec(durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
        // IF NOT EXISTS matters when `BM_SqliteOpenReadDecode` opens its filled file again.
        // WITHOUT ROWID keeps the row in the primary key's own tree, so a put updates one tree
        // instead of a table and an index.
        exec("CREATE TABLE IF NOT EXISTS sales (k TEXT PRIMARY KEY, v BLOB NOT NULL) WITHOUT ROWID");
    }
    // Closing is refused while a statement is still open, so the functions below finalize theirs
    // before they return.
    ~Sqlite() { sqlite3_close(db); }
    Sqlite(const Sqlite&) = delete;
    Sqlite& operator=(const Sqlite&) = delete;

    void exec(const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }

    sqlite3* db = nullptr;
};

// Encodes each record as it is put, as the store does.
void sqlitePut(Sqlite& s, int from, int count)
{
    static const BenchRegistry registry;
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(s.db, "INSERT OR REPLACE INTO sales (k, v) VALUES (?, ?)", -1, &st, nullptr),
        s.db, "prepare");
    for (int i = from; i < from + count; ++i) {
        // The index wraps, so record 100,000 would be record 0 again.
        const auto& key = keys()[static_cast<std::size_t>(i % kRecords)];
        // A new writer for each record, so the blob holds that record alone.
        BinaryWriterImpl w(registry);
        w.write(payloads()[static_cast<std::size_t>(i % kRecords)]);
        const auto blob = w.toBytes();
        // SQLITE_STATIC makes SQLite keep the pointers instead of copying. The key lives in a
        // static vector, and the blob lasts until the end of this turn, after the step that reads
        // it.
        sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        sqlite3_bind_blob(st, 2, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
        // When the caller has run BEGIN, the rows join that one transaction instead; the
        // benchmarks that only need a filled table do so.
        check(sqlite3_step(st), s.db, "insert"); // autocommit: one row per transaction
        // Values cannot be bound again to a statement that has been stepped until it is reset.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
}

// Reads every row and decodes it, as the store's replay does.
std::size_t sqliteReadDecode(
    Sqlite& s, const TypeRegistryImpl& registry, std::vector<std::pair<std::string, Value>>& out)
{
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(s.db, "SELECT k, v FROM sales", -1, &st, nullptr), s.db, "prepare");
    while (sqlite3_step(st) == SQLITE_ROW) {
        // These column pointers hold only until the next step, so the key is copied and the record
        // decoded within the same turn. The lengths are asked for after the pointers, the order
        // SQLite advises.
        const auto* k = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        const auto klen = static_cast<std::size_t>(sqlite3_column_bytes(st, 0));
        const auto* v = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, 1));
        const auto vlen = static_cast<std::size_t>(sqlite3_column_bytes(st, 1));
        BinaryReaderImpl reader(std::span<const std::uint8_t>(v, vlen), registry);
        out.emplace_back(std::string(k, klen), reader.read());
    }
    sqlite3_finalize(st);
    // Counts everything in `out`, so callers pass an empty vector to get the number of rows.
    return out.size();
}

// ---- Morv ---------------------------------------------------------------------------

void morvPut(Box<Value>& box, int from, int count)
{
    // Pairs keys and records exactly as `sqlitePut` does. Single puts rather than `putAll`, to
    // match one row per transaction.
    for (int i = from; i < from + count; ++i) {
        box.put(keys()[static_cast<std::size_t>(i % kRecords)],
            payloads()[static_cast<std::size_t>(i % kRecords)]);
    }
}

// A folder holding a box of all records, written in large batches.
struct FilledBox
{
    FilledBox()
    {
        BenchStore store;
        // Not durable: this is preparation, and a sync for each write would only slow it down.
        store.init(folder.path, MorvOptions{false, nullptr});
        auto box = store.openBox<Value>("sales");
        for (int from = 0; from < kRecords; from += 1000) {
            std::vector<std::pair<Key, Value>> batch;
            for (int i = from; i < from + 1000; ++i) {
                batch.emplace_back(
                    keys()[static_cast<std::size_t>(i)], payloads()[static_cast<std::size_t>(i)]);
            }
            box->putAll(std::move(batch));
        }
        // Flushed before the size is taken, so that `bytes` covers the whole box. The box and the
        // store then end with the constructor, which leaves the file free for the benchmark's own
        // store to open.
        box->flush();
        bytes = fs::file_size(folder.path / "sales.morv");
    }
    Folder folder;
    std::uintmax_t bytes = 0;
};

// ---- benchmarks ---------------------------------------------------------------------

// What one durable write costs at least: a sale-sized frame and its
// fdatasync. Appending (arg 1, what the store does) also makes the new file
// size durable; rewriting bytes already in the file (arg 0, what SQLite's
// write-ahead log mostly does once it has grown) does not.
void BM_SyncCost(benchmark::State& state)
{
    const bool append = state.range(0) != 0;
    Folder folder;
    auto file = realFileSystem()->open(folder.path / "sync.bin", OpenMode::CreateTruncate);
    const std::vector<std::uint8_t> frame(450, 0x5A);
    if (!append) {
        // Lays down 1 MiB and syncs it, so that the timed writes replace existing bytes and the
        // file size stays the same.
        file->writeAt(0, std::vector<std::uint8_t>(1 << 20, 0));
        file->sync();
    }
    std::uint64_t offset = 0;
    for (auto _ : state) {
        file->writeAt(offset, frame);
        file->sync();
        // At 450 bytes a frame, the 2000 turns registered below end at byte 900,000, inside the 1
        // MiB. Up to 2330 turns fit before a frame would cross the end and make the file grow.
        offset = append ? offset + frame.size() : (offset + frame.size()) % (1 << 20);
    }
    state.SetItemsProcessed(state.iterations());
}
// Real time, because a sync is mostly waiting for the disk, which CPU time does not show.
BENCHMARK(BM_SyncCost)
    ->ArgName("append")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000)
    ->UseRealTime();

void BM_MorvPut(benchmark::State& state)
{
    const bool durable = state.range(0) != 0;
    // The two modes write different amounts, so compare them by items per second rather than by
    // time per iteration.
    const int count = durable ? kDurableRecords : kRecords;
    payloads();
    for (auto _ : state) {
        state.PauseTiming();
        {
            // Opening the store and, at the closing brace, closing it and deleting the files all
            // happen with the clock stopped. Every pause needs its resume, hence the second pair
            // around the brace.
            Folder folder;
            BenchStore store;
            store.init(folder.path, MorvOptions{durable, nullptr});
            auto box = store.openBox<Value>("sales");
            state.ResumeTiming();
            morvPut(*box, 0, count);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_MorvPut)
    ->ArgName("durable")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

void BM_SqlitePut(benchmark::State& state)
{
    const bool durable = state.range(0) != 0;
    const int count = durable ? kDurableRecords : kRecords;
    payloads();
    for (auto _ : state) {
        state.PauseTiming();
        {
            Folder folder;
            Sqlite s(folder.path / "sales.db", durable);
            state.ResumeTiming();
            // No BEGIN here: each row commits on its own, which under synchronous=FULL means a
            // sync of the write-ahead log for each row.
            sqlitePut(s, 0, count);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SqlitePut)
    ->ArgName("full")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

// Opening a box: lock, read the file, decode and index every record.
void BM_MorvOpen(benchmark::State& state)
{
    // Static, so the box is filled once however often the library calls this function.
    static FilledBox filled;
    for (auto _ : state) {
        auto store = std::make_unique<BenchStore>();
        store->init(filled.folder.path);
        auto box = store->openBox<Value>("sales");
        benchmark::DoNotOptimize(box->length());
        state.PauseTiming(); // closing and freeing are not part of opening
        // The box goes before the store that opened it, and both before the next turn opens the
        // same file.
        box.reset();
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(filled.bytes));
}
BENCHMARK(BM_MorvOpen)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// The same rows from SQLite: open, read every row, decode it.
void BM_SqliteOpenReadDecode(benchmark::State& state)
{
    static Folder folder;
    static bool filled = false;
    if (!filled) {
        Sqlite s(folder.path / "sales.db", false);
        // One transaction for the whole fill; the commits are not what is measured here.
        s.exec("BEGIN");
        sqlitePut(s, 0, kRecords);
        s.exec("COMMIT");
        // Moves the rows from the write-ahead log into the database file and empties the log, so
        // the timed opens read the database file itself.
        s.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        filled = true;
    }
    BenchRegistry registry;
    for (auto _ : state) {
        auto s = std::make_unique<Sqlite>(folder.path / "sales.db", true);
        // Held by pointer so that the decoded rows can be freed while the clock is stopped.
        // Reserving the space keeps the growth of the vector out of the result.
        auto rows = std::make_unique<std::vector<std::pair<std::string, Value>>>();
        rows->reserve(kRecords);
        benchmark::DoNotOptimize(sqliteReadDecode(*s, registry, *rows));
        state.PauseTiming();
        rows.reset();
        s.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SqliteOpenReadDecode)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// Reading every value of an open box (from memory) ...
void BM_MorvReadAll(benchmark::State& state)
{
    static FilledBox filled;
    BenchStore store;
    store.init(filled.folder.path);
    // Opened before the loop, so reading the file and decoding are already done and the loop only
    // visits values.
    auto box = store.openBox<Value>("sales");
    for (auto _ : state) {
        std::size_t n = 0;
        for (const Value& v : box->values()) {
            n += v.is<RecordValue>() ? 1 : 0;
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_MorvReadAll)->Unit(benchmark::kMillisecond)->UseRealTime();

// ... and of an open SQLite connection (query and decode).
void BM_SqliteReadAll(benchmark::State& state)
{
    // Not static: the table is filled again each time the library calls this function, but before
    // the loop and so outside the measured time.
    Folder folder;
    Sqlite s(folder.path / "sales.db", false);
    s.exec("BEGIN");
    sqlitePut(s, 0, kRecords);
    s.exec("COMMIT");
    BenchRegistry registry;
    for (auto _ : state) {
        auto rows = std::make_unique<std::vector<std::pair<std::string, Value>>>();
        rows->reserve(kRecords);
        benchmark::DoNotOptimize(sqliteReadDecode(s, registry, *rows));
        state.PauseTiming();
        rows.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SqliteReadAll)->Unit(benchmark::kMillisecond)->UseRealTime();

// Compacting a box whose every record was written twice (100,000 live,
// 100,000 stale frames). The file is written directly: through the box the
// writes themselves would compact long before.
void BM_MorvCompact(benchmark::State& state)
{
    static const std::vector<std::uint8_t> twice = [] {
        BenchRegistry registry;
        BinaryWriterImpl w(registry);
        // The second round writes every key again, which makes the first round's frames stale:
        // 200,000 frames, 100,000 of them live.
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < kRecords; ++i) {
                w.writeFrame(
                    Frame(keys()[static_cast<std::size_t>(i)], payloads()[static_cast<std::size_t>(i)]));
            }
        }
        const auto b = w.toBytes();
        return std::vector<std::uint8_t>(b.begin(), b.end());
    }();
    for (auto _ : state) {
        state.PauseTiming();
        {
            Folder folder;
            {
                // The file takes the name the box "sales" will look for, and is closed before the
                // store opens it.
                auto file = realFileSystem()->open(folder.path / "sales.morv", OpenMode::CreateTruncate);
                file->writeAt(0, twice);
                file->close();
            }
            BenchStore store;
            store.init(folder.path);
            auto box = store.openBox<Value>("sales");
            // Confirms that opening found the 100,000 stale frames and left them in place, so that
            // `compact` has the intended work to do.
            if (box->deletedEntries() != kRecords) {
                state.SkipWithError("unexpected stale count");
            }
            state.ResumeTiming();
            box->compact();
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_MorvCompact)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// ... and SQLite's VACUUM after the same rewrite of every row.
void BM_SqliteVacuum(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        {
            Folder folder;
            Sqlite s(folder.path / "sales.db", false);
            // The second round replaces every row, since the insert is INSERT OR REPLACE on the
            // same keys.
            for (int round = 0; round < 2; ++round) {
                s.exec("BEGIN");
                sqlitePut(s, 0, kRecords);
                s.exec("COMMIT");
            }
            s.exec("PRAGMA wal_checkpoint(TRUNCATE)");
            state.ResumeTiming();
            s.exec("VACUUM");
            // In WAL mode VACUUM writes the rebuilt database to the log. This checkpoint brings it
            // into the database file, so it is timed as part of the compaction.
            s.exec("PRAGMA wal_checkpoint(TRUNCATE)");
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SqliteVacuum)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // `Initialize` removes the flags it knows from `argv`; anything left over is a mistyped option
    // and ends the run before any work.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::AddCustomContext("cores", std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // Static folders are destroyed after `main` returns. By then their directories are gone, which
    // `remove_all` does not treat as an error. The error code form keeps a failed cleanup from
    // throwing.
    fs::remove_all(benchDir(), ec);
    return 0;
}
