// What the till keeps when the device or the cloud lets it down: a full disk
// undoes the operation that could not be stored (memory, boxes and queued
// cloud writes as they were, whichever of them was refused) and loses
// nothing saved before; what waits to be sent goes once space and the cloud
// are back, without a restart; a whole delivery removes only records the
// cloud once confirmed; and a till hosting its own cloud never lets an older
// copy of it remove records from the books.

#include "event_loop.h"
#include "faulty_file_system.h"
#include "ledger_test_support.h"
#include "log_capture.h"

#include "core/services/firebase_init.h"
#include "core/state/business_sync_local.h"
#include "core/util/clock.h"

#include <QFile>
#include <QSignalSpy>

#include <functional>

using namespace tendaro;
using namespace tendaro::test;
using cloud::FieldMap;

namespace {

const DateTime kNow = *DateTime::local(2025, 3, 7, 14, 5, 9, 120, 350);

Product goodsNamed(const QString& id, qint64 stock)
{
    Product p;
    p.id = id;
    p.name = QStringLiteral("Bidhaa ") + id;
    p.category = QStringLiteral("Vyakula");
    p.unit = QStringLiteral("PCS");
    p.stock = stock;
    p.buyingPrice = 800;
    p.sellingPrice = 1000;
    p.trackStock = true;
    return p;
}

bool sell(BusinessState& ledger, const QString& productId, qint64 quantity)
{
    for (const auto& p : ledger.products()) {
        if (p->id == productId) {
            return ledger.recordOrder(std::nullopt, std::nullopt, kNow, 0, {OrderItem{p, quantity}},
                std::nullopt, true, QStringLiteral("cash"), QStringLiteral("Admin"));
        }
    }
    return false;
}

QStringList ids(const BusinessState& ledger)
{
    QStringList out;
    for (const auto& s : ledger.salesHistory()) {
        out << s->orderNumber;
    }
    out.sort();
    return out;
}

qint64 stockOf(const BusinessState& ledger, const QString& id)
{
    for (const auto& p : ledger.products()) {
        if (p->id == id) {
            return p->stock;
        }
    }
    return -1;
}

class LedgerStorageTest : public ::testing::Test
{
protected:
    LedgerStorageTest()
        : backend(memoryCloud())
        , disk(std::make_shared<FaultyFileSystem>())
    { }
    ~LedgerStorageTest() override { FirebaseInit::resetForTesting(); }

    std::unique_ptr<Device> device(bool hostedHere = false)
    {
        auto d = std::make_unique<Device>(*backend, QString::fromLatin1(Device::kOwner), disk, hostedHere);
        d->init();
        return d;
    }

    // This till (on the faulty disk) with product "p1" in stock, and another
    // till of the same owner on a sound disk, both hearing the cloud.
    std::pair<std::unique_ptr<Device>, std::unique_ptr<Device>> tillsHearingTheCloud(qint64 stock)
    {
        auto here = device();
        here->ledger->addProduct(goodsNamed(QStringLiteral("p1"), stock));
        here->sync();
        here->ledger->startCloudListeners();
        settle();
        auto other = std::make_unique<Device>(
            *backend, QString::fromLatin1(Device::kOwner), std::make_shared<FaultyFileSystem>());
        other->init();
        other->ledger->startCloudListeners();
        settle();
        return {std::move(here), std::move(other)};
    }

    ScopedNow clock{kNow};
    std::unique_ptr<cloud::EmbeddedCloud> backend;
    std::shared_ptr<FaultyFileSystem> disk;
};

// ---- a full disk ----

struct FailedOperation
{
    const char* name;
    std::function<bool(BusinessState&)> run;
};

// The files the disk refuses: every one, or only the queue of cloud writes
// (written last, after the books' boxes took the operation).
struct FullFiles
{
    const char* name;
    const char* only;
    const char* logged;
};

class FullDiskTest : public LedgerStorageTest,
                     public ::testing::WithParamInterface<std::tuple<FailedOperation, FullFiles>>
{
};

TEST_P(FullDiskTest, TheOperationIsUndoneAndNothingSavedIsLost)
{
    const auto& [operation, full] = GetParam();
    auto d = device();
    BusinessState& ledger = *d->ledger;
    ledger.addProduct(goodsNamed(QStringLiteral("p1"), 10));
    ledger.addSupplier(Supplier{.id = QStringLiteral("s1"), .name = QStringLiteral("Jumla")});
    ledger.addCustomer(Customer{.id = QStringLiteral("c1"), .name = QStringLiteral("Asha")});
    ASSERT_TRUE(sell(ledger, QStringLiteral("p1"), 2));
    ASSERT_FALSE(ledger.lastWriteFailed());
    d->sync();
    const QStringList salesBefore = ids(ledger);
    const int pendingBefore = d->service->pendingCount();
    const qsizetype productsBefore = ledger.products().size();
    const qsizetype batchesBefore = ledger.products().first()->batches.size();
    const qint64 remainingBefore = ledger.products().first()->batches.first()->remainingStock;

    const auto queueBox = d->store->box<std::string>(FirestoreService::kPendingBoxName);
    const std::size_t queuedKeysBefore = queueBox->length();

    QSignalSpy changed(&ledger, &BusinessState::changed);
    QSignalSpy storage(&ledger, &BusinessState::storageError);
    QSignalSpy queueStorage(d->service.get(), &FirestoreService::storageFailed);
    LogCapture log;
    disk->fill(full.only);
    const bool reported = operation.run(ledger);

    EXPECT_FALSE(reported) << "a write the device refused is not reported as done";
    EXPECT_TRUE(ledger.lastWriteFailed());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(storage.count(), 0) << "the screen says it, from lastWriteFailed";
    EXPECT_EQ(queueStorage.count(), 0) << "the screen says it, from lastWriteFailed";
    EXPECT_TRUE(log.contains(full.logged));
    EXPECT_EQ(queueBox->length(), queuedKeysBefore);
    EXPECT_EQ(ids(ledger), salesBefore);
    EXPECT_EQ(ledger.products().size(), productsBefore);
    EXPECT_EQ(stockOf(ledger, QStringLiteral("p1")), 8);
    EXPECT_EQ(ledger.products().first()->batches.size(), batchesBefore);
    EXPECT_EQ(ledger.products().first()->batches.first()->remainingStock, remainingBefore);
    EXPECT_EQ(ledger.expenses().size(), 0);
    EXPECT_EQ(ledger.suppliers().first()->totalDebt, 0);
    EXPECT_EQ(d->service->pendingCount(), pendingBefore) << "its cloud writes were taken back";

    // Space comes back: the next sale is stored, and after a restart every
    // record that was called saved is there, none deleted.
    disk->free();
    ASSERT_TRUE(sell(ledger, QStringLiteral("p1"), 1));
    EXPECT_FALSE(ledger.lastWriteFailed());
    const QStringList saved = ids(ledger);
    d->sync();
    d->restart();
    EXPECT_EQ(ids(*d->ledger), saved);
    EXPECT_EQ(stockOf(*d->ledger, QStringLiteral("p1")), 7);
    EXPECT_EQ(d->ledger->products().size(), productsBefore);
    EXPECT_EQ(d->ledger->expenses().size(), 0);
    EXPECT_EQ(d->ledger->suppliers().first()->totalDebt, 0);
    d->ledger->startCloudListeners();
    settle();
    EXPECT_EQ(ids(*d->ledger), saved) << "the first delivery prunes nothing that was saved";
    for (const QString& order : saved) {
        EXPECT_TRUE(d->docExists(QStringLiteral("sales"), order)) << order.toStdString();
    }
}

// Five more of the first product from supplier s1 on credit, as one
// operation.
bool deliverOnCredit(BusinessState& l)
{
    BusinessState::Operation delivery(l);
    l.addStockBatch(*l.products().first(),
        StockBatch{.batchNumber = 2,
            .quantity = 5,
            .buyingPrice = 800,
            .sellingPrice = 1000,
            .date = kNow,
            .remainingStock = 5});
    l.addSupplierCredit(4000, kNow, QStringLiteral("s1"));
    return delivery.commit();
}

const FailedOperation kFailedOperations[] = {
    FailedOperation{"sale", [](BusinessState& l) { return sell(l, QStringLiteral("p1"), 3); }},
    FailedOperation{"product",
        [](BusinessState& l) {
            l.addProduct(goodsNamed(QStringLiteral("p2"), 4));
            return !l.lastWriteFailed();
        }},
    FailedOperation{"expense",
        [](BusinessState& l) {
            l.addExpense(Expense{.id = QStringLiteral("e1"),
                .category = QStringLiteral("Chakula"),
                .amount = 5000,
                .date = kNow,
                .recordedBy = QStringLiteral("Admin")});
            return !l.lastWriteFailed();
        }},
    FailedOperation{"stock loss",
        [](BusinessState& l) {
            return l.recordStockLoss(
                QString(), QStringLiteral("p1"), 1, QStringLiteral("Imeharibika"), QStringLiteral("Admin"));
        }},
    FailedOperation{"goods on credit",
        [](BusinessState& l) {
            l.addSupplierCredit(20000, kNow, QStringLiteral("s1"));
            return !l.lastWriteFailed();
        }},
    FailedOperation{"a delivery with its credit, together", deliverOnCredit},
};

INSTANTIATE_TEST_SUITE_P(Ledger, FullDiskTest,
    ::testing::Combine(::testing::ValuesIn(kFailedOperations),
        ::testing::Values(FullFiles{"every_file", "", "Box write error ("},
            FullFiles{"the_queue_of_cloud_writes", "pending_ops", "pending_ops persist error"})),
    [](const ::testing::TestParamInfo<std::tuple<FailedOperation, FullFiles>>& param) {
        std::string name;
        for (const char c : std::string(std::get<0>(param.param).name)) {
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name + "_" + std::get<1>(param.param).name;
    });

TEST_F(LedgerStorageTest, APartOfAnOperationThatLandedIsTakenBack)
{
    auto d = device();
    BusinessState& ledger = *d->ledger;
    ledger.addProduct(goodsNamed(QStringLiteral("p1"), 10));
    // The products box takes the stock move, the sales box is full.
    disk->fill("sales");
    EXPECT_FALSE(sell(ledger, QStringLiteral("p1"), 4));
    EXPECT_EQ(stockOf(ledger, QStringLiteral("p1")), 10);
    disk->free();
    d->restart();
    EXPECT_EQ(stockOf(*d->ledger, QStringLiteral("p1")), 10) << "the products box got its record back";
    EXPECT_TRUE(d->ledger->salesHistory().isEmpty());
}

TEST_F(LedgerStorageTest, AnImportTakenBackWithItsOperationLeavesNoProductBehind)
{
    auto d = device();
    BusinessState& ledger = *d->ledger;
    ledger.addProduct(goodsNamed(QStringLiteral("p1"), 10));
    disk->fill("sales");
    {
        BusinessState::Operation operation(ledger);
        ledger.addProducts({goodsNamed(QStringLiteral("p2"), 4), goodsNamed(QStringLiteral("p3"), 5)});
        EXPECT_FALSE(sell(ledger, QStringLiteral("p1"), 4));
        EXPECT_FALSE(operation.commit());
    }
    EXPECT_EQ(ledger.products().size(), 1);
    disk->free();
    d->restart();
    ASSERT_EQ(d->ledger->products().size(), 1) << "the imported records left the products box";
    EXPECT_EQ(stockOf(*d->ledger, QStringLiteral("p1")), 10);
}

// A switch the disk cannot record does not happen: the next start would
// reopen the other shop, and the books worked in meanwhile would pass for
// books this till no longer followed.
TEST_F(LedgerStorageTest, AShopSwitchTheDiskCannotRecordLeavesTheShopAsItWas)
{
    auto d = device();
    BusinessState& ledger = *d->ledger;
    const QString branch = QStringLiteral("branch-1");
    ASSERT_TRUE(QCoro::waitFor(ledger.switchShop(branch)).has_value());
    ASSERT_TRUE(QCoro::waitFor(ledger.switchShop(std::nullopt)).has_value());
    ledger.addProduct(goodsNamed(QStringLiteral("p1"), 10));
    disk->fill();
    const LedgerResult switched = QCoro::waitFor(ledger.switchShop(branch));
    ASSERT_FALSE(switched.has_value());
    EXPECT_EQ(switched.error(), BusinessState::storageErrorText());
    EXPECT_FALSE(ledger.activeShopId().has_value());
    EXPECT_EQ(stockOf(ledger, QStringLiteral("p1")), 10) << "the shop's books stay open";
    disk->free();
    d->restart();
    EXPECT_FALSE(d->ledger->activeShopId().has_value()) << "the next start opens the shop worked in";
    EXPECT_EQ(stockOf(*d->ledger, QStringLiteral("p1")), 10);
}

// ---- a disk that fills part-way through the day ----

// What the books hold: compared in memory, with the operations the ledger
// called saved, and after a restart.
struct Books
{
    QStringList sales;
    qsizetype refunds = 0;
    QStringList products;
    qint64 stock = 0; // of p1
    qint64 supplierDebt = 0;
    friend bool operator==(const Books&, const Books&) = default;
};

std::ostream& operator<<(std::ostream& os, const Books& b)
{
    return os << "sales " << b.sales.join(u',').toStdString() << ", refunds " << b.refunds << ", products "
              << b.products.join(u',').toStdString() << ", stock " << b.stock << ", supplier debt "
              << b.supplierDebt;
}

Books booksOf(const BusinessState& ledger)
{
    Books b;
    b.sales = ids(ledger);
    b.refunds = ledger.refunds().size();
    for (const auto& p : ledger.products()) {
        b.products << p->id;
    }
    b.products.sort();
    b.stock = stockOf(ledger, QStringLiteral("p1"));
    b.supplierDebt = ledger.suppliers().isEmpty() ? -1 : ledger.suppliers().first()->totalDebt;
    return b;
}

// A sale, a refund, a delivery with its supplier credit and an import, on a
// disk that refuses writes after `budget` bytes (none: a roomy disk). Checks
// that memory holds exactly what was called saved and that a restart finds
// the same; returns the sizes of the writes the four operations made.
std::vector<std::size_t> dayOnADiskOf(std::optional<std::uint64_t> budget)
{
    auto cloud = memoryCloud();
    auto disk = std::make_shared<FaultyFileSystem>();
    auto d = std::make_unique<Device>(*cloud, QString::fromLatin1(Device::kOwner), disk);
    d->init();
    BusinessState& ledger = *d->ledger;
    ledger.addProduct(goodsNamed(QStringLiteral("p1"), 10));
    ledger.addSupplier(Supplier{.id = QStringLiteral("s1"), .name = QStringLiteral("Jumla")});
    EXPECT_TRUE(sell(ledger, QStringLiteral("p1"), 2));
    const QString firstSale = ids(ledger).value(0);
    disk->reset();
    if (budget) {
        disk->allowBytes(*budget);
    }

    const Books start = booksOf(ledger);
    const bool sold = sell(ledger, QStringLiteral("p1"), 3);
    const bool refunded = ledger.processRefund({RefundItem{.productId = QStringLiteral("p1"),
                                                   .productName = QStringLiteral("Bidhaa p1"),
                                                   .unit = QStringLiteral("PCS"),
                                                   .quantity = 1,
                                                   .sellingPrice = 1000,
                                                   .buyingPrice = 800}},
                              firstSale, QStringLiteral("Imeharibika"), QStringLiteral("Admin"), true)
        && !ledger.lastWriteFailed();
    const bool delivered = deliverOnCredit(ledger);
    ledger.addProducts({goodsNamed(QStringLiteral("p10"), 4), goodsNamed(QStringLiteral("p11"), 5),
        goodsNamed(QStringLiteral("p12"), 6)});
    const bool imported = !ledger.lastWriteFailed();
    if (!budget) {
        EXPECT_TRUE(sold && refunded && delivered && imported) << "on a roomy disk every operation is saved";
    }

    // What was called saved, and only that, is in the books: the stock
    // follows the sales, the refund and the delivery.
    Books expected = start;
    if (sold) {
        expected.sales = ids(ledger); // its order number is new
        expected.stock -= 3;
    }
    expected.refunds += refunded ? 1 : 0;
    expected.stock += refunded ? 1 : 0;
    expected.stock += delivered ? 5 : 0;
    expected.supplierDebt += delivered ? 4000 : 0;
    if (imported) {
        expected.products << QStringLiteral("p10") << QStringLiteral("p11") << QStringLiteral("p12");
    }
    EXPECT_EQ(ids(ledger).size(), start.sales.size() + (sold ? 1 : 0));
    EXPECT_EQ(booksOf(ledger), expected);

    const std::vector<std::size_t> sizes = disk->writeSizes();
    disk->free();
    d->restart();
    EXPECT_EQ(booksOf(*d->ledger), expected) << "after a restart";
    // The cloud gets every saved operation and nothing refused.
    d->sync();
    for (const QString& sale : expected.sales) {
        EXPECT_TRUE(d->docExists(QStringLiteral("sales"), sale)) << sale.toStdString();
    }
    EXPECT_EQ(d->service->pendingCount(), 0) << "everything saved went out";
    EXPECT_EQ(d->doc(QStringLiteral("products"), QStringLiteral("p1")).value(QStringLiteral("stock")),
        cloud::FieldValue(expected.stock));
    for (const QString& id : {QStringLiteral("p10"), QStringLiteral("p11"), QStringLiteral("p12")}) {
        EXPECT_EQ(d->docExists(QStringLiteral("products"), id), imported) << id.toStdString();
    }
    d.reset();
    FirebaseInit::resetForTesting();
    return sizes;
}

// Every point where the disk may fill: before each write of the four
// operations, and half-way through it (the start of it lands).
TEST_F(LedgerStorageTest, ADiskFillingAtAnyWriteKeepsExactlyTheOperationsCalledSaved)
{
    const std::vector<std::size_t> sizes = dayOnADiskOf(std::nullopt);
    ASSERT_GT(sizes.size(), 8u);
    std::uint64_t before = 0;
    for (const std::size_t size : sizes) {
        for (const std::uint64_t budget : {before, before + size / 2}) {
            SCOPED_TRACE("the disk fills after " + std::to_string(budget) + " bytes");
            dayOnADiskOf(budget);
            if (HasFailure()) {
                return;
            }
        }
        before += size;
    }
}

// ---- a crash in the middle of an import ----

TEST_F(LedgerStorageTest, AnImportCutByACrashIsAbsentWholeAndTheOwnerIsTold)
{
    auto d = device();
    d->ledger->addProduct(goodsNamed(QStringLiteral("p1"), 10));
    d->ledger->addProducts({goodsNamed(QStringLiteral("p2"), 4), goodsNamed(QStringLiteral("p3"), 5),
        goodsNamed(QStringLiteral("p4"), 6)});
    ASSERT_FALSE(d->ledger->lastWriteFailed());
    // The import's last bytes never reached the disk.
    const auto file = d->folder.path() / "products.morv";
    std::filesystem::resize_file(file, std::filesystem::file_size(file) - 3);
    LogCapture log;
    d->restart();
    QStringList held;
    for (const auto& p : d->ledger->products()) {
        held << p->id;
    }
    EXPECT_EQ(held, QStringList{QStringLiteral("p1")}) << "no half of the import";
    EXPECT_EQ(d->ledger->takeRecoveryNotice(),
        QStringLiteral("Kazi ya mwisho kwenye products ilikatizwa kabla ya kuhifadhiwa yote, "
                       "kwa hiyo haikuhifadhiwa hata kidogo. Tafadhali irudie."));
}

// ---- the queue of cloud writes ----

// The cloud and the disk fail together; once both are back the sale that
// waited goes out by itself, and its entry leaves the queue's box.
TEST_F(LedgerStorageTest, AWaitingWriteIsSentOnceSpaceReturnsWithoutARestart)
{
    ManualClock timers;
    ScopedClock useTimers(timers);
    auto d = device();
    d->ledger->addProduct(goodsNamed(QStringLiteral("p1"), 10));
    d->sync();
    d->client->setReachable(false);
    ASSERT_TRUE(sell(*d->ledger, QStringLiteral("p1"), 2));
    settle();
    const QStringList saved = ids(*d->ledger);
    ASSERT_EQ(saved.size(), 1);
    const int waiting = d->service->pendingCount();
    EXPECT_GE(waiting, 2) << "the sale and its stock wait";

    disk->fill("pending_ops");
    LogCapture log;
    timers.advance(std::chrono::minutes(1));
    settle();
    EXPECT_TRUE(
        log.contains(QStringLiteral("pending_ops: sending the %1 waiting writes again").arg(waiting)));

    disk->free();
    d->client->setReachable(true);
    timers.advance(std::chrono::minutes(1));
    EXPECT_TRUE(waitUntil([&] { return d->service->pendingCount() == 0; }));
    EXPECT_TRUE(d->docExists(QStringLiteral("sales"), saved.first()));
    EXPECT_EQ(d->doc(QStringLiteral("products"), QStringLiteral("p1")).value(QStringLiteral("stock")),
        cloud::FieldValue(qint64{8}));
    for (const morv::Key& key : d->store->box<std::string>(FirestoreService::kPendingBoxName)->keys()) {
        EXPECT_TRUE(key.asString().ends_with("#ok")) << key.asString() << " is still queued";
    }
}

// A sale another till made arrives while this till's disk is full: the
// books hold it in memory and store it once there is room, with no other
// change to carry it and no restart, so that books which heard a record keep
// it should the cloud's copy later be lost or put back older.
TEST_F(LedgerStorageTest, ADeliveryTheDiskRefusedIsStoredOnceThereIsRoom)
{
    ManualClock timers;
    ScopedClock useTimers(timers);
    auto [here, other] = tillsHearingTheCloud(10);

    disk->fill();
    ASSERT_TRUE(sell(*other->ledger, QStringLiteral("p1"), 2));
    other->sync();
    const QStringList sold = ids(*other->ledger);
    ASSERT_EQ(sold.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return ids(*here->ledger) == sold; })) << "heard, held in memory";
    const auto sales = here->box<SaleEntry>("sales");
    EXPECT_FALSE(sales->containsKey(sold.first().toStdString())) << "the disk took nothing";

    timers.advance(std::chrono::seconds(5));
    settle();
    EXPECT_FALSE(sales->containsKey(sold.first().toStdString())) << "still full";
    disk->free();
    timers.advance(std::chrono::seconds(5));
    settle();
    EXPECT_TRUE(sales->containsKey(sold.first().toStdString())) << "stored once there is room";
    here->restart();
    EXPECT_EQ(ids(*here->ledger), sold);
}

// A refund another till made arrives while this till's disk is full: once
// there is room the books hold the refund itself (the shop's list of
// refunds), not only the sale's figures it changed, after a restart too.
TEST_F(LedgerStorageTest, ARefundDeliveredToAFullDiskIsStoredOnceThereIsRoom)
{
    ManualClock timers;
    ScopedClock useTimers(timers);
    auto [here, other] = tillsHearingTheCloud(10);
    ASSERT_TRUE(sell(*other->ledger, QStringLiteral("p1"), 2));
    other->sync();
    const QStringList sold = ids(*other->ledger);
    ASSERT_EQ(sold.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return ids(*here->ledger) == sold; }));

    disk->fill();
    const SaleEntry sale = *other->ledger->saleByOrderNumber(sold.first());
    const SaleItemEntry& line = sale.items.first();
    ASSERT_TRUE(other->ledger->processRefund(
        {RefundItem{line.productId, line.productName, line.unit, 1, line.sellingPrice, line.buyingPrice}},
        sale.orderNumber, QStringLiteral("x"), QStringLiteral("Admin"), true));
    other->sync();
    ASSERT_TRUE(waitUntil([&] { return here->ledger->refunds().size() == 1; })) << "heard, held in memory";
    disk->free();
    timers.advance(std::chrono::seconds(5));
    settle();
    EXPECT_FALSE(here->ledger->holdsUnstoredRecords());

    here->restart();
    ASSERT_EQ(here->ledger->refunds().size(), 1);
    EXPECT_EQ(here->ledger->refunds().first().id, other->ledger->refunds().first().id);
    EXPECT_EQ(here->ledger->saleByOrderNumber(sale.orderNumber)->refundAmount, line.sellingPrice);
}

// The disk fills at every byte of what a delivery writes (the sale and
// the product's stock): whatever landed, once there is room the books hold
// every sale heard and the stock as memory has it, after a restart too.
TEST_F(LedgerStorageTest, ADeliveryCutAtAnyByteIsStoredOnceThereIsRoom)
{
    ManualClock timers;
    ScopedClock useTimers(timers);
    auto [here, other] = tillsHearingTheCloud(1000);

    const auto heard = [&](qsizetype sales) {
        return ids(*here->ledger).size() == sales
            && stockOf(*here->ledger, QStringLiteral("p1")) == stockOf(*other->ledger, QStringLiteral("p1"));
    };
    // What a whole delivery writes, from the sizes the disk is asked for.
    disk->reset();
    ASSERT_TRUE(sell(*other->ledger, QStringLiteral("p1"), 1));
    other->sync();
    ASSERT_TRUE(waitUntil([&] { return heard(ids(*other->ledger).size()); }));
    settle();
    std::size_t written = 0;
    for (const std::size_t size : disk->writeSizes()) {
        written += size;
    }
    ASSERT_GT(written, 0U);
    for (std::size_t budget = 0; budget < written; ++budget) {
        SCOPED_TRACE("the disk full after " + std::to_string(budget) + " bytes");
        disk->allowBytes(budget);
        ASSERT_TRUE(sell(*other->ledger, QStringLiteral("p1"), 1));
        other->sync();
        ASSERT_TRUE(waitUntil([&] { return heard(ids(*other->ledger).size()); }));
        settle();
        disk->free();
        timers.advance(std::chrono::seconds(20));
        settle();
        ASSERT_FALSE(here->ledger->holdsUnstoredRecords());
    }
    const QStringList sold = ids(*other->ledger);
    here->restart();
    EXPECT_EQ(ids(*here->ledger), sold);
    EXPECT_EQ(stockOf(*here->ledger, QStringLiteral("p1")), stockOf(*other->ledger, QStringLiteral("p1")));
}

// ---- a restart ----

// The store keeps date-times to the millisecond, the cloud to the
// microsecond (the clock here has both): the first delivery after a restart
// is the books as they are, not a change to write again, one synced write
// per record.
TEST_F(LedgerStorageTest, TheFirstDeliveryAfterARestartWritesNothingTheBooksHold)
{
    auto d = device(true);
    d->ledger->addProduct(goodsNamed(QStringLiteral("p1"), 10));
    ASSERT_TRUE(sell(*d->ledger, QStringLiteral("p1"), 2));
    d->ledger->addExpense(Expense{.id = QStringLiteral("e1"),
        .category = QStringLiteral("Chakula"),
        .amount = 5000,
        .date = kNow,
        .recordedBy = QStringLiteral("Admin")});
    d->sync();
    ASSERT_NE(kNow.microsecondsSinceEpoch() % 1000, 0);

    d->restart();
    disk->reset();
    d->ledger->startCloudListeners();
    settle();
    EXPECT_TRUE(d->service->mayPrune(QStringLiteral("products"), QStringLiteral("p1")))
        << "the first delivery was compared with the books";
    for (const char* file : {"products.morv", "sales.morv", "expenses.morv"}) {
        EXPECT_EQ(disk->writesTo(file), 0) << file;
    }
    EXPECT_EQ(stockOf(*d->ledger, QStringLiteral("p1")), 8);
    EXPECT_EQ(d->ledger->expenses().size(), 1);
}

// ---- what a whole delivery may remove ----

TEST_F(LedgerStorageTest, AWholeDeliveryRemovesOnlyWhatTheCloudConfirmed)
{
    auto first = device();
    first->ledger->addProduct(goodsNamed(QStringLiteral("confirmed"), 3));
    first->sync();
    // A record the cloud never saw: in the books without a queued write.
    first->box<Product>("products")
        ->put("unconfirmed", std::make_shared<Product>(goodsNamed(QStringLiteral("unconfirmed"), 5)));
    first->restart();

    // Meanwhile another till deletes the confirmed product.
    ASSERT_TRUE(backend->serverDelete(QStringLiteral("businesses/owner-1/products/confirmed")).has_value());

    first->ledger->startCloudListeners();
    EXPECT_TRUE(waitUntil([&] { return first->docExists(QStringLiteral("products"), "unconfirmed"); }));
    QStringList held;
    for (const auto& p : first->ledger->products()) {
        held << p->id;
    }
    EXPECT_EQ(held, QStringList{QStringLiteral("unconfirmed")});
    EXPECT_FALSE(first->store->box<Product>("products")->containsKey("confirmed"));
    EXPECT_TRUE(first->store->box<Product>("products")->containsKey("unconfirmed"));
}

TEST_F(LedgerStorageTest, ATillHostingItsCloudSendsBackWhatAnOlderCopyLacks)
{
    auto till = device(true);
    till->ledger->addProduct(goodsNamed(QStringLiteral("p1"), 10));
    ASSERT_TRUE(sell(*till->ledger, QStringLiteral("p1"), 1));
    ASSERT_TRUE(sell(*till->ledger, QStringLiteral("p1"), 1));
    till->sync();
    const QStringList saved = ids(*till->ledger);

    // The cloud rolls back past the confirmed sales (a power cut, a copy
    // restored): for this till's own cloud that removes nothing.
    for (const QString& order : saved) {
        ASSERT_TRUE(backend->serverDelete(QStringLiteral("businesses/owner-1/sales/") + order).has_value());
    }
    till->restart();
    till->ledger->startCloudListeners();
    EXPECT_TRUE(waitUntil([&] {
        return till->docExists(QStringLiteral("sales"), saved[0])
            && till->docExists(QStringLiteral("sales"), saved[1]);
    }));
    EXPECT_EQ(ids(*till->ledger), saved);
    EXPECT_EQ(stockOf(*till->ledger, QStringLiteral("p1")), 8);
    // The resent writes confirmed: a record with a write still on its way
    // is never removed by a delivery.
    till->sync();

    // Once compared, a sale deleted in the cloud while it runs still goes.
    ASSERT_TRUE(backend->serverDelete(QStringLiteral("businesses/owner-1/sales/") + saved[0]).has_value());
    EXPECT_TRUE(waitUntil([&] { return ids(*till->ledger) == QStringList{saved[1]}; }));
}

// The sync engine's whole download misses records without the feed saying
// why: the same rule, through its local side.
TEST_F(LedgerStorageTest, RecordsAWholeDownloadMissedGoOnlyWhenTheCloudConfirmedThem)
{
    for (const bool hostedHere : {false, true}) {
        SCOPED_TRACE(hostedHere ? "hosting its cloud" : "another till's cloud");
        auto d = device(hostedHere);
        d->ledger->addProduct(goodsNamed(QStringLiteral("confirmed"), 3));
        d->sync();
        d->box<Product>("products")
            ->put("unconfirmed", std::make_shared<Product>(goodsNamed(QStringLiteral("unconfirmed"), 5)));
        d->restart();
        ASSERT_TRUE(
            backend->serverDelete(QStringLiteral("businesses/owner-1/products/confirmed")).has_value());

        BusinessSyncLocal local(*d->ledger);
        local.removeVanished(
            QStringLiteral("products"), {QStringLiteral("confirmed"), QStringLiteral("unconfirmed")});
        d->sync();
        QStringList held;
        for (const auto& p : d->ledger->products()) {
            held << p->id;
        }
        held.sort();
        const QStringList expected = hostedHere
            ? QStringList{QStringLiteral("confirmed"), QStringLiteral("unconfirmed")}
            : QStringList{QStringLiteral("unconfirmed")};
        EXPECT_EQ(held, expected);
        EXPECT_TRUE(d->docExists(QStringLiteral("products"), QStringLiteral("unconfirmed")));
        EXPECT_EQ(d->docExists(QStringLiteral("products"), QStringLiteral("confirmed")), hostedHere)
            << "the till hosting its cloud sends back what an older copy lacks";
        ASSERT_TRUE(
            backend->serverDelete(QStringLiteral("businesses/owner-1/products/confirmed")).has_value());
        ASSERT_TRUE(
            backend->serverDelete(QStringLiteral("businesses/owner-1/products/unconfirmed")).has_value());
    }
}

} // namespace
