// The ledger's operations on products, customers, suppliers, expenses and
// notes: what each changes in memory and in its box, which fields reach the
// cloud document (increments and unions included, checked on the embedded
// backend), when the activity log is written, and the one notification.

#include "business_state_access.h"
#include "ledger_test_support.h"
#include "log_capture.h"
#include "models/value_limits.h"

#include <QTest>

#include <limits>

using namespace tendaro;
using namespace tendaro::test;
using cloud::FieldList;
using cloud::FieldMap;
using cloud::FieldValue;

namespace {

// The instant carries both milliseconds (120) and microseconds (350), so a timestamp that lost its
// last three digits on the way to the cloud would no longer equal kNowIso, which ends in .120350.
const DateTime kNow = *DateTime::local(2025, 3, 7, 14, 5, 9, 120, 350);
const QString kNowIso = QStringLiteral("2025-03-07T14:05:09.120350");

// Key checks sort both sides, so an expected list may be written in any order, while a missing or
// an extra field still fails the comparison.
QStringList sortedKeys(const FieldMap& m)
{
    QStringList keys = m.keys();
    keys.sort();
    return keys;
}

QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

// Members are built from top to bottom and destroyed in reverse: the clock is fixed before the
// device starts, the cloud outlives the device that was given a reference to it, and the spy goes
// before the ledger it watches. Ledger operations show in memory and in the box as soon as they
// return; a test calls d().sync() before it reads a cloud document.
class LedgerOps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        backend = memoryCloud();
        device = std::make_unique<Device>(*backend);
        device->init();
        // Attached after init(), so signals from starting up are not counted and a test's first
        // notifications() covers only its own operations.
        changed = std::make_unique<QSignalSpy>(ledger(), &BusinessState::changed);
    }

    BusinessState* ledger() { return device->ledger.get(); }
    Device& d() { return *device; }
    // The number of change notifications since the last call.
    int notifications()
    {
        const int n = static_cast<int>(changed->count());
        // Emptying the spy restarts the count. A test that makes several calls between two checks
        // must therefore expect their sum.
        changed->clear();
        return n;
    }

    ScopedNow clock{kNow};
    std::unique_ptr<cloud::EmbeddedCloud> backend;
    std::unique_ptr<Device> device;
    std::unique_ptr<QSignalSpy> changed;
};

// The id is the same on each call, so a test that adds a second product has to give it another id
// first. Stock is tracked unless a test turns trackStock off, which is why a positive stock leads
// to an opening batch.
Product sukari(qint64 stock)
{
    return Product{.id = "p1",
        .name = "Sukari",
        .category = "Vyakula",
        .unit = "KG",
        .buyingPrice = 2500,
        .sellingPrice = 3000,
        .stock = stock};
}

} // namespace

TEST_F(LedgerOps, AddProductWithItsOpeningBatch)
{
    ledger()->addProduct(sukari(12));
    EXPECT_EQ(notifications(), 1);
    ASSERT_EQ(ledger()->products().size(), 1);
    const auto& p = ledger()->products()[0];
    ASSERT_EQ(p->batches.size(), 1);
    EXPECT_EQ(p->batches[0]->batchNumber, 1);
    EXPECT_EQ(p->batches[0]->quantity, 12);
    EXPECT_EQ(p->batches[0]->remainingStock, 12);
    EXPECT_EQ(p->batches[0]->buyingPrice, 2500);
    EXPECT_EQ(p->batches[0]->date, kNow);
    EXPECT_EQ(d().box<Product>("products")->get("p1"), p) << "box and memory hold one object";

    d().sync();
    const FieldMap doc = d().doc("products", "p1");
    // The whole key set is compared, not just a few values: a product is sent with its unset
    // fields too, such as expiryDate and stripPrice, and a field that starts or stops being sent
    // shows up here.
    EXPECT_EQ(sortedKeys(doc),
        sorted({"id", "name", "category", "unit", "stock", "buyingPrice", "sellingPrice", "imagePath",
            "description", "barcodeId", "isPharmacy", "stripsPerBox", "tabletsPerStrip", "stripPrice",
            "tabletPrice", "trackStock", "available", "expiryDate", "batches", "updatedAt"}));
    EXPECT_EQ(doc.value("stock"), FieldValue(12));
    EXPECT_EQ(doc.value("updatedAt"), FieldValue(kNowIso));
    EXPECT_EQ(doc.value("batches").toList().size(), 1);
    EXPECT_EQ(BusinessStateAccess::productFromMap(doc), *p) << "the document reads back as the product";

    // Stock 0, a dish, or a product that brings a batch: no batch added.
    auto none = sukari(0);
    none.id = "p2";
    ledger()->addProduct(none);
    // Has stock 5 but trackStock off, which alone is enough to keep the opening batch away.
    auto dish = sukari(5);
    dish.id = "p3";
    dish.trackStock = false;
    ledger()->addProduct(dish);
    auto imported = sukari(4);
    imported.id = "p4";
    imported.batches
        = {std::make_shared<StockBatch>(StockBatch{.batchNumber = 1, .quantity = 4, .remainingStock = 4})};
    ledger()->addProduct(imported);
    EXPECT_TRUE(ledger()->products()[1]->batches.isEmpty());
    EXPECT_TRUE(ledger()->products()[2]->batches.isEmpty());
    // The lists hold shared pointers, so this compares addresses: the product keeps the very batch
    // it came with, and its stock of 4 does not lead to a second one.
    EXPECT_EQ(ledger()->products()[3]->batches, imported.batches);
    d().sync();
}

TEST_F(LedgerOps, AddProductsStoresManyInOneWriteAndNotifiesOnce)
{
    QList<Product> products;
    for (int i = 0; i < 3; ++i) {
        // Gives stocks of 10, 0 and 30 for i = 0, 1 and 2. The zero sits in the middle, so the
        // bulk path has to decide on a batch product by product rather than once for the whole
        // list.
        Product p = sukari(i == 1 ? 0 : 10 * (i + 1));
        p.id = QStringLiteral("p_1_%1").arg(i);
        products << p;
    }
    ledger()->addProducts(products);
    EXPECT_EQ(notifications(), 1);
    ASSERT_EQ(ledger()->products().size(), 3);
    // addProduct's rule per product: an opening batch only with stock.
    EXPECT_EQ(ledger()->products()[0]->batches.size(), 1);
    EXPECT_TRUE(ledger()->products()[1]->batches.isEmpty());
    EXPECT_EQ(ledger()->products()[2]->batches.size(), 1);
    EXPECT_EQ(ledger()->products()[2]->batches[0]->remainingStock, 30);
    // The box must hold the same object as the list for a bulk add as well; two separate copies
    // could drift apart on a later change.
    for (const auto& p : ledger()->products()) {
        EXPECT_EQ(d().box<Product>("products")->get(p->id.toStdString()), p);
    }

    d().sync();
    EXPECT_EQ(d().doc("products", "p_1_0").value("stock"), FieldValue(10));
    EXPECT_EQ(d().doc("products", "p_1_2").value("batches").toList().size(), 1);
    // The product without a batch is the one read back, so an empty batch list has to survive the
    // trip through the document too.
    EXPECT_EQ(BusinessStateAccess::productFromMap(d().doc("products", "p_1_1")), *ledger()->products()[1]);

    ledger()->addProducts({});
    EXPECT_EQ(notifications(), 0) << "nothing to add, nothing to say";
}

// An import of thousands of products made offline is thousands of queued
// writes, far beyond the size at which the queue starts warning: every one
// must stay queued (in memory and in the box, across a restart) and reach the
// cloud once it is back.
TEST_F(LedgerOps, AddProductsOfflineKeepsEveryCloudWrite)
{
    constexpr int kCount = 10000;
    // Ties the test to the service's constant: if the warning size grew to 10000 or more, this
    // would stop compiling instead of passing without ever crossing the threshold.
    static_assert(kCount > FirestoreService::kQueueWarningSize);
    QList<Product> products;
    products.reserve(kCount);
    for (int i = 0; i < kCount; ++i) {
        // Stocks run from 0 to 6, so one product in seven has no opening batch and the queue holds
        // documents of both shapes.
        Product p = sukari(i % 7);
        p.id = QStringLiteral("p_1_%1").arg(i);
        p.name = QStringLiteral("Bidhaa %1").arg(i);
        products << p;
    }
    // Has to come before the add, or some of the writes could reach the cloud and the pending
    // count would fall short of kCount.
    d().client->setReachable(false);
    ledger()->addProducts(products);
    EXPECT_EQ(notifications(), 1);
    // The sends started now fail as unreachable; the entries stay.
    QCoreApplication::processEvents();
    // A bulk add is one notification but still one queued entry per product, counted here in the
    // service and on the next line in its box.
    EXPECT_EQ(d().service->pendingCount(), kCount);
    EXPECT_EQ(d().box<std::string>(FirestoreService::kPendingBoxName)->length(), std::size_t{kCount});

    {
        // What a restart reads back from the box.
        FirestoreService::Dependencies deps;
        deps.cloud = d().client.get();
        // Reporting the cloud as not ready keeps this second service from sending; it only has to
        // load the entries. It is gone at the end of the block, before the client becomes
        // reachable, so two services never drain the same box.
        deps.cloudReady = [] { return false; };
        deps.pendingBox = FirestoreService::pendingBoxOf(*d().store);
        FirestoreService restarted(std::move(deps));
        EXPECT_EQ(restarted.pendingCount(), kCount);
        EXPECT_EQ(restarted.pendingIds(QStringLiteral("products")).size(), kCount);
    }

    d().client->setReachable(true);
    d().sync();
    EXPECT_EQ(d().service->pendingCount(), 0);
    // The first two, the middle and the last product are compared by content. Their stocks are i %
    // 7: 0, 1, 2 (5000 = 7 * 714 + 2) and 3 (9999 = 7 * 1428 + 3). The loop after this one then
    // checks that no document is missing.
    for (int i : {0, 1, kCount / 2, kCount - 1}) {
        const FieldMap doc = d().doc("products", QStringLiteral("p_1_%1").arg(i));
        EXPECT_EQ(doc.value("name"), FieldValue(QStringLiteral("Bidhaa %1").arg(i))) << i;
        EXPECT_EQ(doc.value("stock"), FieldValue(i % 7)) << i;
    }
    int inCloud = 0;
    for (int i = 0; i < kCount; ++i) {
        inCloud += d().docExists("products", QStringLiteral("p_1_%1").arg(i)) ? 1 : 0;
    }
    EXPECT_EQ(inCloud, kCount);
}

TEST_F(LedgerOps, AddServiceSendsNoStock)
{
    // A stock of 3 is passed on purpose: it must neither create a batch nor appear in the
    // document, whose key list below has no stock, batches or trackStock.
    ledger()->addService(
        Product{.id = "s1", .name = "Kunyoa", .unit = "SERVICE", .sellingPrice = 5000, .stock = 3});
    EXPECT_EQ(notifications(), 1);
    EXPECT_TRUE(ledger()->products()[0]->batches.isEmpty());
    d().sync();
    EXPECT_EQ(sortedKeys(d().doc("products", "s1")),
        sorted({"id", "name", "category", "unit", "buyingPrice", "sellingPrice", "imagePath", "description",
            "barcodeId", "updatedAt"}));
}

// From the outside sale on, the device and the cloud disagree about the stock, and that gap shows
// what is sent. The device goes 10, 10, 15, 7 while the cloud goes 6, 6, 11, 3: the same
// differences (0, +5, -8) from another starting point. Sending absolute values would erase the
// other device's sale.
TEST_F(LedgerOps, UpdateProductSendsStockOnlyAsAnIncrement)
{
    ledger()->addProduct(sukari(10));
    d().sync();
    // Another device sold 4 meanwhile.
    d().serverMerge("products", "p1", FieldMap{{"stock", 6}});

    // Dereferencing makes a copy. Editing the stored product in place would leave updateProduct
    // nothing to compare with, and the stock difference would come out as 0.
    auto renamed = *ledger()->products()[0];
    renamed.name = "Sukari Nyeupe";
    ledger()->updateProduct(renamed, false);
    d().sync();
    EXPECT_EQ(d().doc("products", "p1").value("stock"), FieldValue(6)) << "a rename sends no stock";
    EXPECT_EQ(d().doc("products", "p1").value("name"), FieldValue("Sukari Nyeupe"));

    // A rise of 5 on a count correction: a batch at the newest batch's cost.
    auto rise = *ledger()->products()[0];
    rise.stock = 15;
    // The product's new cost of 2700 differs from the last batch's 2500, so the check on the new
    // batch can tell which of the two it was given.
    rise.buyingPrice = 2700;
    ledger()->updateProduct(rise, true);
    const auto& stored = *ledger()->products()[0];
    ASSERT_EQ(stored.batches.size(), 2);
    EXPECT_EQ(stored.batches[1]->batchNumber, 2);
    EXPECT_EQ(stored.batches[1]->quantity, 5);
    EXPECT_EQ(stored.batches[1]->buyingPrice, 2500);
    d().sync();
    EXPECT_EQ(d().doc("products", "p1").value("stock"), FieldValue(11)) << "6 + 5: an increment, not 15";

    // A fall of 8 takes from the oldest batch first and is sent as -8.
    auto fall = *ledger()->products()[0];
    fall.stock = 7;
    ledger()->updateProduct(fall, false);
    // Of the 8 units taken, all come from the first batch's 10, which leaves 2; the second batch
    // keeps its 5. Together they match the new stock of 7.
    EXPECT_EQ(ledger()->products()[0]->batches[0]->remainingStock, 2);
    EXPECT_EQ(ledger()->products()[0]->batches[1]->remainingStock, 5);
    d().sync();
    EXPECT_EQ(d().doc("products", "p1").value("stock"), FieldValue(3));
    EXPECT_EQ(d().doc("products", "p1").value("batches").toList().size(), 2);
    // Add, rename, rise and fall, one notification apiece, counted together because nothing
    // cleared the spy in between.
    EXPECT_EQ(notifications(), 4);

    // An unknown id changes nothing.
    auto stranger = sukari(1);
    stranger.id = "nope";
    ledger()->updateProduct(stranger, false);
    EXPECT_EQ(notifications(), 0);
    EXPECT_EQ(ledger()->products().size(), 1);
}

TEST_F(LedgerOps, SetAvailableAndAddStockBatch)
{
    auto dish = sukari(0);
    dish.trackStock = false;
    ledger()->addProduct(dish);
    d().sync();
    notifications();

    ledger()->setAvailable(dish, true);
    EXPECT_EQ(notifications(), 0) << "the value it already has";
    // Changes the name behind the device's back. The device still holds the old name, so a write
    // that carried the whole product would put it back.
    d().serverMerge("products", "p1", FieldMap{{"name", "kept"}});
    ledger()->setAvailable(dish, false);
    EXPECT_EQ(notifications(), 1);
    EXPECT_FALSE(ledger()->products()[0]->available);
    EXPECT_FALSE(d().box<Product>("products")->get("p1")->available);
    d().sync();
    EXPECT_EQ(d().doc("products", "p1").value("available"), FieldValue(false));
    EXPECT_EQ(d().doc("products", "p1").value("name"), FieldValue("kept")) << "only id, available, updatedAt";

    ledger()->addProduct(Product{.id = "p2", .name = "Unga", .stock = 2});
    d().sync();
    d().serverMerge("products", "p2", FieldMap{{"stock", 1}});
    // Number 7 does not follow on from the opening batch's 1. The comparison with the stored batch
    // below shows that addStockBatch keeps the batch as given and does not renumber it.
    const StockBatch received{
        .batchNumber = 7, .quantity = 10, .buyingPrice = 900, .date = kNow, .remainingStock = 10};
    // Only the id is filled in, so the stock must be added to the product the ledger holds (2 + 10
    // = 12) and not to the argument, whose stock was never set.
    EXPECT_TRUE(ledger()->addStockBatch(Product{.id = "p2"}, received));
    const auto& p2 = *ledger()->products()[1];
    EXPECT_EQ(p2.stock, 12);
    ASSERT_EQ(p2.batches.size(), 2);
    EXPECT_EQ(*p2.batches[1], received);
    d().sync();
    EXPECT_EQ(d().doc("products", "p2").value("stock"), FieldValue(11)) << "1 + 10";
    EXPECT_EQ(d().doc("products", "p2").value("batches").toList().size(), 2);

    EXPECT_FALSE(ledger()->addStockBatch(Product{.id = "nope"}, received));
    // Adding p2 and receiving its batch; the delivery for the unknown id returned false without a
    // signal.
    EXPECT_EQ(notifications(), 2);
}

TEST_F(LedgerOps, DeleteProductAndTheActivityLog)
{
    ledger()->addProduct(sukari(3));
    d().sync();
    ledger()->setActor(false, "  Asha  ");
    EXPECT_EQ(ledger()->actorName(), "Asha");
    ledger()->deleteProductById("p1");
    EXPECT_TRUE(ledger()->products().isEmpty());
    EXPECT_FALSE(d().box<Product>("products")->containsKey("p1"));
    d().sync();
    EXPECT_FALSE(d().docExists("products", "p1"));
    // The log entry's id is the clock in microseconds. Under the fixed clock the test can work it
    // out beforehand, but two entries made at the same instant would share one document.
    const QString activityId = QString::number(kNow.microsecondsSinceEpoch());
    const FieldMap entry = d().doc("activity_log", activityId);
    EXPECT_EQ(entry,
        (FieldMap{{"id", activityId}, {"type", "product_deleted"}, {"by", "Asha"}, {"amount", 0},
            {"detail", "Sukari"}, {"date", kNowIso}}));

    // Unknown id: still deleted from box and cloud, still notified, nothing logged.
    d().box<Product>("products")->put("ghost", std::make_shared<Product>(Product{.id = "ghost"}));
    // The ghost now exists in the box and in the cloud but not in the ledger's list, so the delete
    // cannot depend on finding the product in memory.
    d().serverMerge("products", "ghost", FieldMap{{"id", "ghost"}});
    notifications();
    ledger()->deleteProductById("ghost");
    EXPECT_EQ(notifications(), 1);
    EXPECT_FALSE(d().box<Product>("products")->containsKey("ghost"));
    d().sync();
    EXPECT_FALSE(d().docExists("products", "ghost"));
}

TEST_F(LedgerOps, ActivityIsLoggedOnlyForSellers)
{
    struct Case
    {
        bool owner;
        const char* name;
        // The name expected in the log entry, or null where no entry may be written.
        const char* by;
    };
    const Case cases[] = {{true, " Admin ", nullptr}, {false, "   ", "Muuzaji"}, {false, "Juma", "Juma"}};
    int n = 0;
    for (const auto& c : cases) {
        const QString id = QStringLiteral("e%1").arg(++n);
        // Moves the clock on by 1, 2 and 3 seconds. With a single instant the cases would share
        // one activity id, and a later case could find the entry of an earlier one.
        ScopedNow at(kNow.add(std::chrono::seconds(n)));
        ledger()->addExpense(
            Expense{.id = id, .category = "Umeme", .amount = 15000, .date = kNow, .recordedBy = "Asha"});
        // The actor is set after the expense was added by "Asha". The entry must name whoever
        // deletes, so the third case expects "Juma"; a blank seller name falls back to "Muuzaji".
        ledger()->setActor(c.owner, QString::fromUtf8(c.name));
        EXPECT_EQ(ledger()->actorIsAdmin(), c.owner);
        ledger()->deleteExpense(id);
        d().sync();
        // Must be read while the case's clock is in force, since it has to give the same
        // microseconds that deleteExpense used for the id.
        const QString activityId = QString::number(DateTime::now().microsecondsSinceEpoch());
        if (c.by == nullptr) {
            EXPECT_EQ(ledger()->actorName(), "Admin");
            EXPECT_FALSE(d().docExists("activity_log", activityId));
        } else {
            const FieldMap entry = d().doc("activity_log", activityId);
            EXPECT_EQ(entry.value("type"), FieldValue("expense_deleted"));
            EXPECT_EQ(entry.value("detail"), FieldValue("Umeme"));
            EXPECT_EQ(entry.value("amount"), FieldValue(15000));
            EXPECT_EQ(entry.value("by"), FieldValue(QString::fromUtf8(c.by)));
        }
    }
}

TEST_F(LedgerOps, Expenses)
{
    // Amount and category stay the same, so that only the day, the recorder and the private flag
    // can explain a difference in order or visibility.
    const auto expense = [](const char* id, int dayOfMonth, const char* by, bool isPrivate) {
        return Expense{.id = QString::fromLatin1(id),
            .category = "Usafiri",
            .amount = 1000,
            .date = *DateTime::local(2025, 3, dayOfMonth),
            .recordedBy = QString::fromLatin1(by),
            .note = std::nullopt,
            .isPrivate = isPrivate};
    };
    ledger()->addExpense(expense("e1", 5, "Asha", false));
    ledger()->addExpense(expense("e2", 6, "Juma", false));
    ledger()->addExpense(expense("e3", 1, "Asha", true)); // last week's: still first
    EXPECT_EQ(notifications(), 3);
    QStringList order;
    for (const auto& e : ledger()->expenses()) {
        order << e->id;
    }
    // The list follows the order of adding, newest first, and not the expense's own date: e3 is
    // dated the 1st, yet it stands ahead of the 6th and the 5th.
    EXPECT_EQ(order, (QStringList{"e3", "e2", "e1"}));
    d().sync();
    // The whole document is compared: a missing note is sent as an explicit null, and a time
    // without microseconds is written with three decimals instead of six.
    EXPECT_EQ(d().doc("expenses", "e3"),
        (FieldMap{{"id", "e3"}, {"amount", 1000}, {"category", "Usafiri"}, {"note", nullptr},
            {"recordedBy", "Asha"}, {"date", "2025-03-01T00:00:00.000"}, {"isPrivate", true}}));

    struct Case
    {
        bool canSeeOthers;
        bool owner;
        const char* user;
        QStringList visible;
    };
    // The owner sees everything even with canSeeOthers off. A seller sees their own expenses, and
    // other people's only with canSeeOthers, but never a private one: e3 stays hidden from Asha
    // although she recorded it. The last row differs only in case and matches nothing.
    const Case cases[] = {
        {false, true, "Admin", {"e3", "e2", "e1"}},
        {false, false, "Asha", {"e1"}},
        {true, false, "Asha", {"e2", "e1"}},
        {false, false, "asha", {}},
    };
    for (const auto& c : cases) {
        QStringList got;
        for (const auto& e :
            ledger()->expensesVisibleTo(c.canSeeOthers, c.owner, QString::fromLatin1(c.user))) {
            got << e->id;
        }
        EXPECT_EQ(got, c.visible) << c.user << c.canSeeOthers << c.owner;
    }
    EXPECT_TRUE(ledger()->sellerHasRecords("Juma"));
    EXPECT_FALSE(ledger()->sellerHasRecords("juma")) << "names compare exactly";

    // An unknown id writes and notifies nothing.
    ledger()->setActor(false, "Juma");
    ledger()->deleteExpense("nope");
    // The count also covers setActor and the visibility queries above, so none of those signals a
    // change either.
    EXPECT_EQ(notifications(), 0);
    ledger()->deleteExpense("e2");
    EXPECT_EQ(notifications(), 1);
    EXPECT_FALSE(d().box<Expense>("expenses")->containsKey("e2"));
    d().sync();
    EXPECT_FALSE(d().docExists("expenses", "e2"));
}

TEST_F(LedgerOps, Customers)
{
    ledger()->addCustomer(Customer{.id = "c1", .name = "Neema", .phone = "+255712", .email = "n@x.tz"});
    d().sync();
    EXPECT_EQ(d().doc("customers", "c1"),
        (FieldMap{{"id", "c1"}, {"name", "Neema"}, {"phone", "+255712"}, {"createdAt", kNowIso}}))
        << "e-mail and address stay on the device";

    // This customer carries no createdAt of its own, yet the document still has that key
    // afterwards: the update is merged into the document and does not replace it.
    ledger()->updateCustomer(Customer{.id = "c1", .name = "Neema J", .phone = "0712", .address = "Arusha"});
    ledger()->updateCustomer(Customer{.id = "nope", .name = "X"});
    EXPECT_EQ(ledger()->customers()[0]->address, QStringLiteral("Arusha"));
    EXPECT_EQ(d().box<Customer>("customers")->get("c1")->name, "Neema J");
    d().sync();
    EXPECT_EQ(
        sortedKeys(d().doc("customers", "c1")), sorted({"id", "name", "phone", "createdAt", "updatedAt"}));
    EXPECT_EQ(d().doc("customers", "c1").value("name"), FieldValue("Neema J"));

    ledger()->deleteCustomer("c1");
    // Unlike an unknown update, or deleting an unknown expense, deleting an unknown customer still
    // notifies, which makes the total below 4 and not 3.
    ledger()->deleteCustomer("nope");
    EXPECT_EQ(notifications(), 4) << "add, update, and both deletes";
    EXPECT_TRUE(ledger()->customers().isEmpty());
    d().sync();
    EXPECT_FALSE(d().docExists("customers", "c1"));
}

// A supplier stored with sums near the 64-bit edge (by an older version or
// another till): a payment or a delivery on credit never wraps them round.
TEST_F(LedgerOps, SupplierSumsNearTheSixtyFourBitEdgeDoNotWrap)
{
    // Ten below the largest 64-bit value, so adding 100 directly would overflow by 90, and signed
    // overflow is undefined in C++. The figure has to end at exactly kFigureLimit instead.
    constexpr qint64 kEdge = std::numeric_limits<qint64>::max() - 10;
    struct Case
    {
        const char* what;
        bool credit;
    };
    for (const Case& c : {Case{"credit", true}, Case{"payment", false}}) {
        SCOPED_TRACE(c.what);
        ledger()->addSupplier(
            Supplier{.id = "edge", .name = "Juma", .totalDebt = kEdge, .paidAmount = kEdge});
        if (c.credit) {
            ledger()->addSupplierCredit(100, kNow, "edge");
        } else {
            ledger()->paySupplier(100, kNow, "cash", "edge");
        }
        const Supplier& s = *ledger()->suppliers().last();
        EXPECT_GT(c.credit ? s.totalDebt : s.paidAmount, 0) << "wrapped round";
        EXPECT_EQ(c.credit ? s.totalDebt : s.paidAmount, kFigureLimit);
        // Removes the supplier so that the next case can use the same id and start again from
        // kEdge.
        ledger()->deleteSupplier("edge");
    }
}

// The device never learns of the other till's payment, so its own figures stay lower than the
// cloud's: 2,000 paid against 7,000, and two entries against three. The cloud is right only
// because amounts go out as increments and entries as unions.
TEST_F(LedgerOps, SupplierPaymentsAndCreditAreIncrementsAndUnions)
{
    const DateTime paidOn = *DateTime::local(2025, 3, 6, 9);
    ledger()->addSupplier(
        Supplier{.id = "s1", .name = "Juma", .phone = "0712", .businessName = "JT", .totalDebt = 50000});
    d().sync();
    EXPECT_EQ(sortedKeys(d().doc("suppliers", "s1")),
        sorted({"id", "name", "phone", "businessName", "totalDebt", "paidAmount", "payments", "updatedAt",
            "createdAt"}));

    // Another device recorded a payment of 5,000 that this one has not seen.
    const FieldMap otherPayment{
        {"id", "1"}, {"amount", 5000}, {"method", "cash"}, {"date", "2025-03-05T00:00:00.000"}};
    d().serverMerge("suppliers", "s1", FieldMap{{"paidAmount", 5000}, {"payments", FieldList{otherPayment}}});

    // Zero and negative amounts are dropped before anything changes, as is a payment to an unknown
    // supplier; the count after these calls still shows nothing but the add.
    for (qint64 refused : {0, -100}) {
        ledger()->paySupplier(refused, paidOn, "cash", "s1");
    }
    ledger()->paySupplier(2000, paidOn, "cash", "nope");
    EXPECT_EQ(notifications(), 1) << "only the add";

    ledger()->paySupplier(2000, paidOn, "mobile", "s1");
    const auto& s = *ledger()->suppliers()[0];
    EXPECT_EQ(s.paidAmount, 2000);
    ASSERT_EQ(s.payments.size(), 1);
    // The id comes from the clock in milliseconds while the date is the one passed in, so a
    // payment entered a day late keeps its real day.
    EXPECT_EQ(s.payments[0].id, QString::number(kNow.millisecondsSinceEpoch()));
    EXPECT_EQ(s.payments[0].method, "mobile");
    EXPECT_EQ(s.payments[0].date, paidOn);
    d().sync();
    FieldMap doc = d().doc("suppliers", "s1");
    EXPECT_EQ(doc.value("paidAmount"), FieldValue(7000)) << "5,000 + 2,000";
    EXPECT_EQ(doc.value("totalDebt"), FieldValue(50000));
    EXPECT_EQ(doc.value("payments").toList().size(), 2) << "both payments survive";

    // Payment ids are taken from the clock, so moving it on a second gives the next entry a time
    // of its own.
    ScopedNow later(kNow.add(std::chrono::seconds(1)));
    ledger()->addSupplierCredit(10000, paidOn, "s1");
    EXPECT_EQ(ledger()->suppliers()[0]->totalDebt, 60000);
    // Goods on credit raise totalDebt but are recorded in the same payments list, marked "mzigo".
    // The list therefore cannot simply be summed to get paidAmount, which stays at 7,000 in the
    // cloud.
    EXPECT_EQ(ledger()->suppliers()[0]->payments.last().method, "mzigo");
    d().sync();
    doc = d().doc("suppliers", "s1");
    EXPECT_EQ(doc.value("totalDebt"), FieldValue(60000));
    EXPECT_EQ(doc.value("paidAmount"), FieldValue(7000));
    EXPECT_EQ(doc.value("payments").toList().size(), 3);

    ledger()->updateSupplierInfo("JT Ltd", "Juma K", "0713", "s1");
    EXPECT_EQ(ledger()->suppliers()[0]->totalDebt, 60000) << "debt and payments kept";
    EXPECT_EQ(ledger()->suppliers()[0]->payments.size(), 2);
    EXPECT_EQ(d().box<Supplier>("suppliers")->get("s1")->businessName, "JT Ltd");
    d().sync();
    EXPECT_EQ(d().doc("suppliers", "s1").value("name"), FieldValue("Juma K"));
    // Still three entries although the device knows only two: changing the supplier's details must
    // not send the local list, or the other till's payment would be lost.
    EXPECT_EQ(d().doc("suppliers", "s1").value("payments").toList().size(), 3);

    ledger()->deleteSupplier("s1");
    // The payment, the credit, the new details and the delete; the refused payments were already
    // accounted for above.
    EXPECT_EQ(notifications(), 4);
    d().sync();
    EXPECT_FALSE(d().docExists("suppliers", "s1"));
}

TEST_F(LedgerOps, Notes)
{
    const AppNote first{.id = "n1", .title = "Kodi", .content = "Lipa", .createdAt = kNow};
    ledger()->addNote(first);
    ledger()->addNote(AppNote{.id = "n2", .title = "Oda", .content = "Agiza", .createdAt = kNow});
    ledger()->updateNote(AppNote{.id = "n1", .title = "Kodi ya Pango", .content = "Lipa", .createdAt = kNow});
    ledger()->updateNote(AppNote{.id = "nope"});
    EXPECT_EQ(notifications(), 3);
    // Notes are listed newest first, and an edit leaves a note in its place: n1 was changed last
    // but stays second.
    EXPECT_EQ(ledger()->notes()[0]->id, "n2");
    EXPECT_EQ(ledger()->notes()[1]->title, "Kodi ya Pango");
    d().sync();
    // An exact comparison, which also shows that an edited note gets no updatedAt, unlike a
    // customer or a supplier.
    EXPECT_EQ(d().doc("notes", "n1"),
        (FieldMap{{"id", "n1"}, {"title", "Kodi ya Pango"}, {"content", "Lipa"}, {"createdAt", kNowIso}}));
    ledger()->deleteNote("n1");
    EXPECT_EQ(notifications(), 1);
    EXPECT_FALSE(d().box<AppNote>("notes")->containsKey("n1"));
    d().sync();
    EXPECT_FALSE(d().docExists("notes", "n1"));
}

TEST_F(LedgerOps, ABoxThatCannotBeWrittenUndoesTheOperation)
{
    QSignalSpy storage(ledger(), &BusinessState::storageError);
    LogCapture log;
    // Only the products box is closed, so the customer added further down can still be stored and
    // show that the failure flag is reset.
    d().box<Product>("products")->close(); // every write to it now fails
    ledger()->addProduct(sukari(4));
    EXPECT_TRUE(ledger()->lastWriteFailed());
    EXPECT_EQ(notifications(), 0);
    EXPECT_EQ(storage.count(), 0) << "the operation's screen reports it";
    EXPECT_TRUE(ledger()->products().isEmpty());
    EXPECT_TRUE(log.contains("Box write error (products/p1): "));
    d().sync();
    EXPECT_FALSE(d().docExists("products", "p1")) << "what the device refused does not go out";

    ledger()->addCustomer(Customer{.id = "c1"});
    EXPECT_FALSE(ledger()->lastWriteFailed()) << "a later good write is saved";
    EXPECT_EQ(notifications(), 1);
    d().sync();
    EXPECT_TRUE(d().docExists("customers", "c1"));
}

TEST_F(LedgerOps, ACloudRefusalIsOnlyLogged)
{
    LogCapture log;
    // A branch without a cloud document: its writes are refused.
    ASSERT_TRUE(QCoro::waitFor(ledger()->switchShop(QStringLiteral("B7"))).has_value());
    // Drops whatever the change of shop emitted, so that the next count belongs to addNote alone.
    notifications();
    ledger()->addNote(AppNote{.id = "n1", .title = "t"});
    EXPECT_EQ(notifications(), 1);
    // The refusal arrives asynchronously, so the log is polled, for about 50 * 5 = 250 ms at most,
    // and the loop ends as soon as the line appears.
    for (int i = 0; i < 50 && !log.contains("Firestore addNote error: "); ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(5);
    }
    EXPECT_TRUE(log.contains("Firestore addNote error: ")) << log.lines().join("\n").toStdString();
    // The note stays: a refused cloud write is not rolled back, in contrast to a box that cannot
    // be written.
    EXPECT_EQ(ledger()->notes().size(), 1);
}

TEST_F(LedgerOps, StockCartAndBalancePastTheBoundsAreRefusedUnchanged)
{
    // The limits themselves are out of range, so the largest accepted value is one below. The test
    // uses these to stand exactly on the edge and then step over it.
    constexpr qint64 kMoneyMax = kMoneyLimit - 1;
    constexpr qint64 kQuantityMax = kQuantityLimit - 1;
    Product goods = sukari(kQuantityMax);
    goods.buyingPrice = 1;
    goods.sellingPrice = 1;
    ledger()->addProduct(goods);
    ledger()->addService(Product{.id = "s", .name = "Jengo", .unit = "SERVICE", .sellingPrice = kMoneyMax});
    ledger()->addSupplier(Supplier{.id = "s1", .name = "Juma", .totalDebt = kMoneyMax - 100});
    // Returns null for an unknown id. Both returns spell out the same pointer type because a
    // lambda without a declared return type must deduce one type from all of them.
    const auto find = [this](const QString& id) {
        for (const auto& p : ledger()->products()) {
            if (p->id == id) {
                return std::shared_ptr<const Product>(p);
            }
        }
        return std::shared_ptr<const Product>();
    };
    const Product before = *find("p1");
    notifications();

    // The report's steps: the held stock priced at the largest amount, a
    // count and a delivery past the quantity bound, a cart of the largest
    // amount and 500 more, and goods on credit past the largest balance.
    Product repriced = before;
    repriced.buyingPrice = kMoneyMax;
    repriced.sellingPrice = kMoneyMax;
    // Price and quantity are each within their own bound here; it is the worth of the held stock,
    // kQuantityMax * kMoneyMax, that gets the update refused.
    ledger()->updateProduct(repriced, false);
    Product counted = before;
    counted.stock = kQuantityMax + 1;
    ledger()->updateProduct(counted, true);
    EXPECT_FALSE(ledger()->addStockBatch(before,
        StockBatch{
            .batchNumber = 2, .quantity = 1, .buyingPrice = 1, .sellingPrice = 1, .remainingStock = 1}));
    // The cart comes to kMoneyMax * 1 + 1 * 500, which is 500 over the largest amount.
    EXPECT_FALSE(ledger()->recordOrder(std::nullopt, std::nullopt, kNow, 0,
        {{find("s"), 1}, {find("p1"), 500}}, std::nullopt, true, "cash", "Admin"));
    // The balance is kMoneyMax - 100, so 101 would pass the bound by 1. The same call with 100
    // further down lands on it exactly and is accepted.
    ledger()->addSupplierCredit(101, kNow, "s1");

    EXPECT_EQ(notifications(), 0);
    // Checks the product in memory and in the box, since a refusal that had already written one of
    // the two would leave them different.
    for (const Product& p : {*find("p1"), *d().box<Product>("products")->get("p1")}) {
        EXPECT_EQ(p.stock, kQuantityMax);
        EXPECT_EQ(p.buyingPrice, 1);
        EXPECT_EQ(p.sellingPrice, 1);
        EXPECT_EQ(p.batches.size(), before.batches.size());
    }
    EXPECT_TRUE(ledger()->salesHistory().isEmpty());
    EXPECT_EQ(ledger()->suppliers()[0]->balance(), kMoneyMax - 100);

    // Up to the bounds each goes through.
    ledger()->addSupplierCredit(100, kNow, "s1");
    EXPECT_EQ(ledger()->suppliers()[0]->balance(), kMoneyMax);
    EXPECT_TRUE(ledger()->recordOrder(
        std::nullopt, std::nullopt, kNow, 0, {{find("s"), 1}}, std::nullopt, true, "cash", "Admin"));
    // With a million units at 999,999 the stock is worth 999,999,000,000, which is accepted; the
    // earlier attempt failed on the size of the total and not because prices cannot change.
    repriced.stock = 1'000'000;
    repriced.sellingPrice = 999'999;
    repriced.buyingPrice = 999'999;
    ledger()->updateProduct(repriced, true);
    EXPECT_EQ(find("p1")->sellingPrice, 999'999);
    EXPECT_EQ(notifications(), 3);
}
