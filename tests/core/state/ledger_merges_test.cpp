// The ledger taking in changes made on other devices: two tills on one
// embedded cloud (A writes, B merges), and hand-made deliveries.

#include "business_state_access.h"
#include "ledger_test_support.h"

#include "cloud/subscription.h"
#include "event_loop.h"
#include "log_capture.h"

#include <QSignalSpy>

#include <algorithm>
#include <functional>
#include <optional>

namespace tendaro::test {
namespace {

using cloud::FieldList;
using cloud::FieldMap;

const DateTime kDay = *DateTime::local(2025, 3, 7, 10, 0, 0, 0, 0);

// The unit makes it a service, so the pruning tests need no stock or batches.
FieldMap productDoc(const QString& id, const QString& name = QStringLiteral("Sukari"))
{
    return FieldMap{{QStringLiteral("id"), id}, {QStringLiteral("name"), name},
        {QStringLiteral("unit"), QStringLiteral("SERVICE")}, {QStringLiteral("sellingPrice"), 1000}};
}

FieldMap customerDoc(const QString& id, const QString& name)
{
    return FieldMap{{QStringLiteral("id"), id}, {QStringLiteral("name"), name},
        {QStringLiteral("phone"), QStringLiteral("0712")}};
}

// The minute sets the sale's place in the list and is padded to two digits, so 5 gives 10:05. The
// document carries no items and no payments, which one test uses as a copy that has lost them.
FieldMap saleDoc(const QString& order, int minute)
{
    return FieldMap{{QStringLiteral("orderNumber"), order}, {QStringLiteral("amount"), 3000},
        {QStringLiteral("date"),
            QStringLiteral("2025-03-07T10:%1:00.000").arg(minute, 2, 10, QLatin1Char('0'))}};
}

// Has no order number of its own: the ledger has to take it from the sale the refund arrives in.
FieldMap refundMap(const QString& id, int minute)
{
    return FieldMap{{QStringLiteral("id"), id}, {QStringLiteral("amount"), 500},
        {QStringLiteral("reason"), QStringLiteral("mbovu")},
        {QStringLiteral("date"),
            QStringLiteral("2025-03-07T11:%1:00.000").arg(minute, 2, 10, QLatin1Char('0'))}};
}

// A whole live snapshot: every document changed, as a first delivery is.
CloudDelta snapshot(const QList<FieldMap>& docs, bool hasRemovals = false, QList<FieldMap> changed = {})
{
    // An empty `changed` is replaced by the whole list, so this helper cannot express a delivery
    // in which nothing changed. Tests that need one build the CloudDelta themselves.
    return CloudDelta{
        .docs = docs, .changed = changed.isEmpty() ? docs : changed, .hasRemovals = hasRemovals};
}

// Keeps the ledger's order, so comparing the result with a list checks the order as well as the
// content.
QStringList ids(const BusinessState::ProductList& list)
{
    QStringList out;
    for (const auto& p : list) {
        out << p->id;
    }
    return out;
}

QStringList orders(const QList<std::shared_ptr<SaleEntry>>& list)
{
    QStringList out;
    for (const auto& s : list) {
        out << s->orderNumber;
    }
    return out;
}

// Sorted, so that a comparison does not depend on the order in which the box returns its keys.
QStringList boxKeys(Device& d, const std::string& box)
{
    QStringList out;
    for (const auto& k : d.store->box<Product>(box)->keys().toVector()) {
        out << QString::fromStdString(k.asString());
    }
    out.sort();
    return out;
}

class MergeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        backend = memoryCloud();
        a = std::make_unique<Device>(*backend);
        b = std::make_unique<Device>(*backend);
        a->init();
        b->init();
    }
    void TearDown() override
    {
        // Runs while both devices still exist, since the fixture's members are destroyed after
        // TearDown. Events still queued for them are thus handled before they go.
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
        }
    }

    // Each id doubles as the name. The products are services, and until the device syncs they
    // count as queued local records, which a delivery does not remove.
    void addProducts(Device& d, const QStringList& productIds)
    {
        for (const auto& id : productIds) {
            d.ledger->addService(
                Product{.id = id, .name = id, .unit = QStringLiteral("SERVICE"), .sellingPrice = 100});
        }
    }

    // B restarts: a new store over the same folder, a new cloud data service
    // reading the queue back, a new ledger.
    void restartB()
    {
        // The order matters: the ledger was built on the service and the store, so it goes first,
        // and the queue is loaded before the new ledger exists so that unsent records are known
        // from its first delivery on. The cloud client is kept, so a B that was cut off stays cut
        // off. Pointers and accessors taken from the old ledger must not be used afterwards.
        b->ledger.reset();
        b->service.reset();
        b->openStore();
        FirestoreService::Dependencies deps;
        deps.cloud = b->client.get();
        deps.cloudReady = [] { return true; };
        deps.pendingBox = FirestoreService::pendingBoxOf(*b->store);
        b->service = std::make_unique<FirestoreService>(std::move(deps));
        b->service->ensurePendingLoaded();
        b->ledger = std::make_unique<BusinessState>(*b->service, *b->store);
        b->init();
    }

    // Declared before the devices so that it is destroyed after them, as members go in reverse
    // order and both are built on it.
    std::unique_ptr<cloud::EmbeddedCloud> backend;
    std::unique_ptr<Device> a;
    std::unique_ptr<Device> b;
};

// ---- pruning ------------------------------------------------------------------------

TEST_F(MergeTest, PrunesOnTheFirstSnapshotAndOnReportedRemovalsOnly)
{
    addProducts(*b, {QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3")});
    // Once confirmed by the cloud the three are no longer queued, so nothing protects them from
    // pruning.
    b->sync();
    QSignalSpy spy(b->ledger.get(), &BusinessState::changed);

    // The first delivery is taken as the whole collection: p2 and p3 are missing from it and leave
    // both memory and the box, with one notification for the delivery and not one per product.
    BusinessStateAccess(*b->ledger).mergeCloudProducts(snapshot({productDoc(QStringLiteral("p1"))}));
    EXPECT_EQ(ids(b->ledger->products()), QStringList{QStringLiteral("p1")});
    EXPECT_EQ(boxKeys(*b, "products"), QStringList{QStringLiteral("p1")});
    EXPECT_EQ(spy.count(), 1);

    addProducts(*b, {QStringLiteral("p4")});
    b->sync();
    // Later snapshots without removals are not trusted to be whole.
    BusinessStateAccess(*b->ledger).mergeCloudProducts(snapshot({productDoc(QStringLiteral("p1"))}));
    EXPECT_EQ(ids(b->ledger->products()), (QStringList{QStringLiteral("p1"), QStringLiteral("p4")}));
    // A partial change set never removes anything.
    BusinessStateAccess(*b->ledger)
        .mergeCloudProducts(CloudDelta{.docs = {productDoc(QStringLiteral("p1"))},
            .changed = {productDoc(QStringLiteral("p1"))},
            .partial = true});
    EXPECT_EQ(ids(b->ledger->products()), (QStringList{QStringLiteral("p1"), QStringLiteral("p4")}));

    // The same single document that changed nothing above now removes p4, because the delivery
    // reports removals.
    BusinessStateAccess(*b->ledger).mergeCloudProducts(snapshot({productDoc(QStringLiteral("p1"))}, true));
    EXPECT_EQ(ids(b->ledger->products()), QStringList{QStringLiteral("p1")});
    EXPECT_EQ(boxKeys(*b, "products"), QStringList{QStringLiteral("p1")});

    // A restarted sync prunes again on its first delivery.
    addProducts(*b, {QStringLiteral("p5")});
    b->sync();
    // Stopping makes the ledger forget that it has already pruned, even though no listener was
    // running here, so the next delivery counts as a first one again.
    b->ledger->stopCloudListeners();
    spy.clear();
    BusinessStateAccess(*b->ledger).mergeCloudProducts(snapshot({productDoc(QStringLiteral("p1"))}));
    EXPECT_EQ(ids(b->ledger->products()), QStringList{QStringLiteral("p1")});
    EXPECT_EQ(spy.count(), 1);

    // Nothing changed and nothing held back: no notification.
    spy.clear();
    // Built by hand, because snapshot() would turn the empty change list into all documents.
    BusinessStateAccess(*b->ledger)
        .mergeCloudProducts(CloudDelta{.docs = {productDoc(QStringLiteral("p1"))}, .changed = {}});
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(MergeTest, ADeliveryFromTheCacheRemovesNothingAndTheNextFromTheCloudDoes)
{
    addProducts(*b, {QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3")});
    b->sync();
    BusinessStateAccess access(*b->ledger);
    const auto fromCache = [](CloudDelta delta) {
        delta.fromCache = true;
        return delta;
    };

    // A first answer from the cache, even one reporting removals.
    access.mergeCloudProducts(fromCache(snapshot({productDoc(QStringLiteral("p1"))})));
    access.mergeCloudProducts(fromCache(snapshot({productDoc(QStringLiteral("p1"))}, true)));
    const QStringList all{QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3")};
    EXPECT_EQ(ids(b->ledger->products()), all);
    EXPECT_EQ(boxKeys(*b, "products"), all);

    // The first delivery from the cloud itself is whole.
    access.mergeCloudProducts(snapshot({productDoc(QStringLiteral("p1")), productDoc(QStringLiteral("p2"))}));
    EXPECT_EQ(ids(b->ledger->products()), (QStringList{QStringLiteral("p1"), QStringLiteral("p2")}));
    EXPECT_EQ(boxKeys(*b, "products"), (QStringList{QStringLiteral("p1"), QStringLiteral("p2")}));

    // After another cache answer, the cloud's next delivery is compared whole again.
    access.mergeCloudProducts(fromCache(snapshot({productDoc(QStringLiteral("p1"))}, true)));
    EXPECT_EQ(ids(b->ledger->products()), (QStringList{QStringLiteral("p1"), QStringLiteral("p2")}));
    access.mergeCloudProducts(snapshot({productDoc(QStringLiteral("p1"))}));
    EXPECT_EQ(ids(b->ledger->products()), QStringList{QStringLiteral("p1")});
    EXPECT_EQ(boxKeys(*b, "products"), QStringList{QStringLiteral("p1")});
}

TEST_F(MergeTest, AWholeListFromTheCacheRemovesNothingAndTheNextFromTheCloudDoes)
{
    // These collections are delivered as a complete list with a flag for the cache instead of as a
    // CloudDelta. The callbacks let one loop run the same steps for each: add one record, merge an
    // empty list from the cache, then merge an empty list from the cloud.
    struct Case
    {
        const char* name;
        std::function<void(BusinessState&)> add;
        std::function<void(BusinessStateAccess&, bool)> mergeEmpty;
        std::function<qsizetype(BusinessState&)> count;
    };
    const QList<Case> cases{
        {"suppliers",
            [](BusinessState& l) {
                l.addSupplier(Supplier{.id = QStringLiteral("s1"), .name = QStringLiteral("Juma")});
            },
            [](BusinessStateAccess& access, bool cached) { access.mergeCloudSuppliers({}, cached); },
            [](BusinessState& l) { return l.suppliers().size(); }},
        {"notes",
            [](BusinessState& l) {
                l.addNote(AppNote{.id = QStringLiteral("n1"), .title = QStringLiteral("t")});
            },
            [](BusinessStateAccess& access, bool cached) { access.mergeCloudNotes({}, cached); },
            [](BusinessState& l) { return l.notes().size(); }},
        {"stock losses",
            [](BusinessState& l) {
                // A loss is refused unless tracked stock covers it, so a product with 5 in stock
                // has to be there first.
                l.addProduct(Product{.id = QStringLiteral("p"),
                    .name = QStringLiteral("Mchele"),
                    .unit = QStringLiteral("KG"),
                    .buyingPrice = 100,
                    .sellingPrice = 150,
                    .stock = 5});
                l.recordStockLoss(
                    QStringLiteral("imeharibika"), QStringLiteral("p"), 1, QString(), QStringLiteral("Asha"));
            },
            [](BusinessStateAccess& access, bool cached) { access.mergeCloudStockLosses({}, cached); },
            [](BusinessState& l) { return static_cast<qsizetype>(l.stockLosses().size()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.add(*b->ledger);
        // The record has to be confirmed first. Still queued, it would survive the last merge too
        // and the final count of 0 would fail.
        b->sync();
        ASSERT_EQ(c.count(*b->ledger), 1);
        BusinessStateAccess access(*b->ledger);
        // An empty cached list may only mean that the cache knows nothing yet, so the record
        // stays; the same empty list from the cloud means that the record was deleted.
        c.mergeEmpty(access, true);
        EXPECT_EQ(c.count(*b->ledger), 1);
        c.mergeEmpty(access, false);
        EXPECT_EQ(c.count(*b->ledger), 0);
    }
}

TEST_F(MergeTest, ATillStartingOfflineKeepsWhatItsCacheLacksUntilTheCloudAnswers)
{
    addProducts(*b, {QStringLiteral("p1"), QStringLiteral("p2")});
    b->sync();
    // Cut off before the listeners start, so the first answers can come from the client's cache
    // alone and must remove nothing.
    b->client->setReachable(false);
    b->ledger->startCloudListeners();
    settle();
    EXPECT_EQ(ids(b->ledger->products()), (QStringList{QStringLiteral("p1"), QStringLiteral("p2")}));
    EXPECT_EQ(boxKeys(*b, "products"), (QStringList{QStringLiteral("p1"), QStringLiteral("p2")}));

    // Another till removed p2 meanwhile; the cloud's own answer says so.
    ASSERT_TRUE(backend->serverDelete(QStringLiteral("businesses/owner-1/products/p2")).has_value());
    b->client->setReachable(true);
    // The reconnected listener answers in its own time, so the test waits for the result instead
    // of counting event-loop turns.
    EXPECT_TRUE(waitUntil([&] { return ids(b->ledger->products()) == QStringList{QStringLiteral("p1")}; }));
    EXPECT_EQ(boxKeys(*b, "products"), QStringList{QStringLiteral("p1")});
    b->ledger->stopCloudListeners();
}

TEST_F(MergeTest, AQueuedLocalRecordIsNeverPruned)
{
    // With the cloud out of reach the new product stays in the queue, and the queue is what
    // protects it.
    b->client->setReachable(false);
    addProducts(*b, {QStringLiteral("local")});
    QCoreApplication::processEvents();
    ASSERT_TRUE(b->service->pendingIds(QStringLiteral("products")).contains(QStringLiteral("local")));

    // The strongest case for removal, a first delivery that also reports removals and lacks the
    // local product. Its id is still pending, so it is kept beside p1.
    BusinessStateAccess(*b->ledger).mergeCloudProducts(snapshot({productDoc(QStringLiteral("p1"))}, true));
    EXPECT_EQ(ids(b->ledger->products()), (QStringList{QStringLiteral("local"), QStringLiteral("p1")}));
    EXPECT_EQ(boxKeys(*b, "products"), (QStringList{QStringLiteral("local"), QStringLiteral("p1")}));
}

TEST_F(MergeTest, AnUnreadableDocumentIsSkippedAndTheDeliveryPrunesNothing)
{
    LogCapture log;
    addProducts(*b, {QStringLiteral("old")});
    b->sync();
    // The id is a number where a text is expected, so the document cannot be read as a product;
    // its raw value still appears in the log line.
    FieldMap bad{{QStringLiteral("id"), 17}, {QStringLiteral("name"), QStringLiteral("x")}};
    // As a first delivery this would remove "old". With one document unreadable the ledger cannot
    // tell which product is missing and which one it failed to read, so it merges p2 and removes
    // nothing.
    BusinessStateAccess(*b->ledger).mergeCloudProducts(snapshot({bad, productDoc(QStringLiteral("p2"))}));
    EXPECT_TRUE(log.contains(QStringLiteral("Error merging product 17: ")));
    EXPECT_EQ(ids(b->ledger->products()), (QStringList{QStringLiteral("old"), QStringLiteral("p2")}));
    // The collection was not marked pruned: the next clean delivery prunes.
    BusinessStateAccess(*b->ledger).mergeCloudProducts(snapshot({productDoc(QStringLiteral("p2"))}));
    EXPECT_EQ(ids(b->ledger->products()), QStringList{QStringLiteral("p2")});
}

// ---- held-back ids --------------------------------------------------------------------------

TEST_F(MergeTest, AHeldBackChangeIsMergedFromALaterDelivery)
{
    BusinessStateAccess(*b->ledger)
        .mergeCloudCustomers(snapshot({customerDoc(QStringLiteral("c1"), QStringLiteral("Asha"))}));
    ASSERT_EQ(b->ledger->customers().size(), 1);

    b->client->setReachable(false);
    // Edits a copy and hands it to updateCustomer, so that the change takes the normal path into
    // the queue.
    Customer edited = *b->ledger->customers().first();
    edited.name = QStringLiteral("Asha wa ndani");
    b->ledger->updateCustomer(edited);
    QCoreApplication::processEvents();

    const FieldMap cloudEdit = customerDoc(QStringLiteral("c1"), QStringLiteral("Asha wa wingu"));
    // The local edit of c1 is still unsent, so the cloud's version is not applied. The ledger
    // remembers the id as held back so that the cloud's state can be taken later.
    BusinessStateAccess(*b->ledger).mergeCloudCustomers(snapshot({cloudEdit}));
    EXPECT_EQ(b->ledger->customers().first()->name, QStringLiteral("Asha wa ndani"));

    b->client->setReachable(true);
    b->sync();
    // Precondition for what follows: while c1 is pending, a delivery for it would be held back
    // again.
    ASSERT_TRUE(b->service->pendingIds(QStringLiteral("customers")).isEmpty());
    // Not marked changed this time, yet merged because it was held back.
    const FieldMap later = customerDoc(QStringLiteral("c1"), QStringLiteral("Asha mpya"));
    // The change list is empty, so the name can only arrive because c1 was remembered as held
    // back. Without that memory the till would keep its old name until the customer changed once
    // more.
    BusinessStateAccess(*b->ledger).mergeCloudCustomers(CloudDelta{.docs = {later}, .changed = {}});
    EXPECT_EQ(b->ledger->customers().first()->name, QStringLiteral("Asha mpya"));
    EXPECT_EQ(b->store->box<Customer>("customers")->get("c1")->name, QStringLiteral("Asha mpya"));
    // Once merged it is forgotten.
    BusinessStateAccess(*b->ledger).mergeCloudCustomers(CloudDelta{.docs = {cloudEdit}, .changed = {}});
    EXPECT_EQ(b->ledger->customers().first()->name, QStringLiteral("Asha mpya"));
}

// ---- a large first delivery ------------------------------------------------------------------

// The first delivery of a large catalogue is merged a slice per event-loop
// turn, so the window keeps answering. A sale made between two slices is
// not undone by the older document a later slice carries.
TEST_F(MergeTest, ALargeFirstDeliveryIsMergedOverSeveralTurnsAndKeepsASaleMadeMeanwhile)
{
    constexpr int kCount = 10000;
    // Padded to five digits, p00000 to p09999, so that the order as text is the order by number
    // and this id is the last of the catalogue.
    const QString lastId = QStringLiteral("p%1").arg(kCount - 1, 5, 10, QLatin1Char('0'));
    QList<Product> catalogue;
    for (int i = 0; i < kCount; ++i) {
        const QString id = QStringLiteral("p%1").arg(i, 5, 10, QLatin1Char('0'));
        catalogue.append(Product{.id = id,
            .name = id,
            .unit = QStringLiteral("PCS"),
            .buyingPrice = 800,
            .sellingPrice = 1000,
            .stock = 10});
    }
    b->ledger->addProducts(catalogue);
    b->sync();
    // Another till renames every product while this one is closed.
    for (const Product& p : catalogue) {
        // Writes the name alone, so the cloud documents still say 10 in stock. That old figure is
        // what a late slice must not bring back after the sale.
        b->serverMerge(QStringLiteral("products"), p.id,
            FieldMap{{QStringLiteral("name"), QStringLiteral("Mpya ") + p.id}});
    }
    // The new ledger has seen no delivery yet, so the one that follows goes through the large
    // first merge.
    restartB();

    // Searches the ledger's current list on each call, because merging may put a different object
    // under the same id. Returns an empty pointer when the product is not held.
    const auto held = [&](const QString& id) {
        for (const auto& p : b->ledger->products()) {
            if (p->id == id) {
                return p;
            }
        }
        return std::shared_ptr<Product>();
    };
    const auto renamed = [&] {
        return std::count_if(b->ledger->products().begin(), b->ledger->products().end(),
            [](const auto& p) { return p->name.startsWith(QStringLiteral("Mpya ")); });
    };
    b->ledger->startCloudListeners();
    // Stops at the first turn in which a renamed product shows up, so the count taken next is what
    // the first slice alone merged. The limit of 1000 turns keeps a merge that never starts from
    // hanging the test.
    for (int turn = 0; turn < 1000 && renamed() == 0; ++turn) {
        QCoreApplication::processEvents();
    }
    const auto firstTurn = renamed();
    EXPECT_GT(firstTurn, 0);
    EXPECT_LT(firstTurn, kCount) << "one event-loop turn merged the whole catalogue";

    const auto last = held(lastId);
    ASSERT_TRUE(last);
    // The sale below proves something only if this product has not been merged yet, so the test
    // stops here when its slice has already passed.
    ASSERT_EQ(last->name, lastId) << "the last product is in a later slice";
    // The end state alone would hide a mistake that a later step repairs. The stock is therefore
    // noted at every notification, and `addedGone` records whether the added product was ever seen
    // and then missing.
    QList<qint64> stocksSeen;
    bool addedHeld = false;
    bool addedGone = false;
    QObject::connect(b->ledger.get(), &BusinessState::changed, b->ledger.get(), [&] {
        stocksSeen.append(held(lastId)->stock);
        const bool now = static_cast<bool>(held(QStringLiteral("added")));
        addedGone = addedGone || (addedHeld && !now);
        addedHeld = addedHeld || now;
    });
    // Sells 2 of the 10 between two slices. The document still to come for this product carries
    // 10, and the stock has to end at 8.
    ASSERT_TRUE(b->ledger->recordOrder(std::nullopt, std::nullopt, kDay, 0, {OrderItem{last, 2}},
        std::nullopt, true, QStringLiteral("cash"), QStringLiteral("Admin")));
    // A product added and confirmed before the last slice: the delivery
    // never saw it, and must not take it away.
    addProducts(*b, {QStringLiteral("added")});
    // Confirming the product takes it out of the queue, so the queue no longer protects it when
    // the delivery, which does not list it, is compared with the books.
    b->sync();
    EXPECT_TRUE(waitUntil([&] { return renamed() == kCount; }));
    settle();

    // Both sides survive in one record: the name from the cloud's document and the stock from the
    // local sale.
    EXPECT_EQ(held(lastId)->name, QStringLiteral("Mpya ") + lastId);
    EXPECT_EQ(held(lastId)->stock, 8);
    EXPECT_EQ(b->store->box<Product>("products")->get(lastId.toStdString())->stock, 8);
    EXPECT_FALSE(stocksSeen.contains(10)) << "a slice put the stock before the sale back";
    EXPECT_FALSE(addedGone) << "the delivery removed a product it never saw";
    EXPECT_EQ(b->ledger->products().size(), kCount + 1);
}

// A large first delivery is compared with the books over several turns,
// while the till goes on: what another till deleted goes, what never
// reached the cloud is sent again, and products added meanwhile (and
// confirmed before the comparison ends) stay.
TEST_F(MergeTest, ALargeFirstDeliveryRemovesWhatTheCloudLostAndKeepsWhatItNeverSaw)
{
    QList<Product> catalogue;
    for (int i = 0; i < 10000; ++i) {
        const QString id = QStringLiteral("p%1").arg(i, 5, 10, QLatin1Char('0'));
        catalogue.append(Product{.id = id, .name = id, .unit = QStringLiteral("PCS"), .sellingPrice = 1000});
    }
    // Confirmed by the cloud, then held by the box alone, past the first
    // step of its keys.
    const QString stale = QStringLiteral("zz-stale");
    catalogue.append(Product{.id = stale, .name = stale, .unit = QStringLiteral("PCS")});
    b->ledger->addProducts(catalogue);
    b->sync();
    // Another till deletes two while this one is closed; this one holds a
    // product that never reached the cloud.
    const QString gone = QStringLiteral("p04321");
    // p04321 lies well inside the catalogue, so its removal comes from comparing the lists and not
    // from being at either end.
    for (const QString& id : {gone, stale}) {
        ASSERT_TRUE(
            backend
                ->serverDelete(
                    QStringLiteral("businesses/%1/products/%2").arg(QString::fromLatin1(Device::kOwner), id))
                .has_value());
    }
    const QString unsent = QStringLiteral("unsent");
    // Put straight into the box and not through the ledger, so that no write is queued for it. It
    // can reach the cloud only if the comparison notices that the cloud lacks it.
    b->box<Product>("products")
        ->put(unsent.toStdString(),
            std::make_shared<Product>(Product{.id = unsent, .name = unsent, .unit = QStringLiteral("PCS")}));
    // The entry is taken out before the restart and put back afterwards, so the new ledger does
    // not load it: the box holds it and memory does not. A comparison that went through memory
    // alone would leave it in the box for good.
    const auto staleEntry = b->box<Product>("products")->get(stale.toStdString());
    b->box<Product>("products")->deleteKey(stale.toStdString());
    restartB();
    // 10000 catalogue products plus the unsent one. The deleted p04321 is still among them, and
    // the stale one is not.
    ASSERT_EQ(b->ledger->products().size(), 10001);
    b->box<Product>("products")->put(stale.toStdString(), staleEntry);

    const auto held = [&](const QString& id) {
        return std::any_of(b->ledger->products().begin(), b->ledger->products().end(),
            [&](const auto& p) { return p->id == id; });
    };
    b->ledger->startCloudListeners();
    QStringList added;
    // The disappearance of `gone` marks the comparison's work, so products keep arriving for as
    // long as it has not reached that id; 2000 turns is the upper limit.
    for (int turn = 0; turn < 2000 && held(gone); ++turn) {
        QCoreApplication::processEvents();
        // One added here, and one another till added that the sync engine
        // brings (held, confirmed by the cloud, not queued).
        added << QStringLiteral("added%1").arg(turn) << QStringLiteral("other%1").arg(turn);
        // The second to last name is this turn's local product, and the last one belongs to the
        // other till.
        addProducts(*b, {added[added.size() - 2]});
        b->serverMerge(QStringLiteral("products"), added.last(), productDoc(added.last()));
        // A partial change set may arrive while the first delivery is still being worked through.
        // It adds its product, and the running comparison must not take that product for one the
        // cloud has lost.
        BusinessStateAccess(*b->ledger)
            .mergeCloudProducts(CloudDelta{
                .docs = {productDoc(added.last())}, .changed = {productDoc(added.last())}, .partial = true});
    }
    settle();
    b->sync();

    EXPECT_FALSE(held(gone));
    EXPECT_FALSE(b->box<Product>("products")->containsKey(gone.toStdString()));
    // It was never in this ledger's memory, so this shows that the box's own keys are compared
    // too.
    EXPECT_FALSE(b->box<Product>("products")->containsKey(stale.toStdString()));
    EXPECT_TRUE(held(unsent));
    EXPECT_TRUE(b->docExists(QStringLiteral("products"), unsent)) << "never sent again";
    // Each turn adds two names, so more than 2 means that the loop ran at least twice and the
    // merge really was spread out.
    ASSERT_GT(added.size(), 2) << "the delivery was merged in one turn";
    for (const QString& id : added) {
        EXPECT_TRUE(held(id)) << id.toStdString();
        EXPECT_TRUE(b->box<Product>("products")->containsKey(id.toStdString())) << id.toStdString();
    }
    // 10000 catalogue products, less the deleted one, plus the unsent one, make 10000 again; the
    // rest are those added along the way.
    EXPECT_EQ(b->ledger->products().size(), 10000 + added.size());
}

// ---- customers ----------------------------------------------------------------------------------

// A customer's e-mail and address never go to the cloud: a document without
// them keeps this till's, whichever way it is delivered; a document that
// carries them (another client wrote them) wins like every other field.
TEST_F(MergeTest, ACustomersEMailAndAddressStayUnlessTheDocumentCarriesThem)
{
    struct Case
    {
        const char* what;
        bool partial; // the sync engine's form; else a live snapshot
        FieldMap extra;
        // The values expected after the merge, not those delivered.
        std::optional<QString> email;
        std::optional<QString> address;
    };
    const std::optional<QString> held = QStringLiteral("asha@mfano.co.tz");
    const std::optional<QString> street = QStringLiteral("Kariakoo, Mtaa wa Congo");
    // A null value counts as not carried, so the till's e-mail stays. An empty text does count as
    // carried: in the last case the e-mail becomes empty and is not kept.
    const Case cases[] = {
        {"snapshot without them", false, {}, held, street},
        {"change set without them", true, {}, held, street},
        {"null values", true, {{QStringLiteral("email"), cloud::FieldValue()}}, held, street},
        {"carried", false,
            {{QStringLiteral("email"), QString()}, {QStringLiteral("address"), QStringLiteral("Mbezi")}},
            QString(), QStringLiteral("Mbezi")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a customer of its own, c1 to c4, so that nothing merged in one case can
        // decide the next. The earlier ones stay in the ledger.
        const QString id = QStringLiteral("c%1").arg(++n);
        b->ledger->addCustomer(Customer{.id = id,
            .name = QStringLiteral("Asha"),
            .phone = QStringLiteral("0712"),
            .email = held,
            .address = street});
        b->sync();

        FieldMap doc = customerDoc(id, QStringLiteral("Asha Juma"));
        for (const auto& [key, value] : c.extra) {
            doc.insert(key, value);
        }
        // A snapshot holds every document; the engine hands only the changed.
        QList<FieldMap> docs{doc};
        // A snapshot that lacked the earlier customers would be no true whole list, and one
        // compared as whole would remove them. Their current cloud documents are therefore added,
        // while `changed` still names this case's customer alone.
        if (!c.partial) {
            for (const auto& customer : b->ledger->customers()) {
                if (customer->id != id) {
                    docs.append(b->doc(QStringLiteral("customers"), customer->id));
                }
            }
        }
        BusinessStateAccess(*b->ledger)
            .mergeCloudCustomers(
                CloudDelta{.docs = docs, .changed = {doc}, .hasRemovals = false, .partial = c.partial});

        const auto& customers = b->ledger->customers();
        const auto at
            = std::find_if(customers.begin(), customers.end(), [&](const auto& x) { return x->id == id; });
        ASSERT_NE(at, customers.end());
        EXPECT_EQ((*at)->name, QStringLiteral("Asha Juma")) << "what the cloud carries wins";
        EXPECT_EQ((*at)->email, c.email);
        EXPECT_EQ((*at)->address, c.address);
        const auto stored = b->store->box<Customer>("customers")->get(id.toStdString());
        ASSERT_NE(stored, nullptr);
        // The whole record is compared, so the box must also hold the e-mail and address that the
        // cloud document did not carry.
        EXPECT_EQ(*stored, **at);
    }
}

// ---- sales --------------------------------------------------------------------------------------

TEST_F(MergeTest, ASaleThatLostItsLinesOrPaymentsKeepsThemAndHealsTheCloud)
{
    FieldMap full = saleDoc(QStringLiteral("TDR0000001"), 5);
    FieldList lines;
    for (int i = 0; i < 3; ++i) {
        lines.append(FieldMap{{QStringLiteral("productId"), QStringLiteral("p%1").arg(i)},
            {QStringLiteral("productName"), QStringLiteral("Bidhaa")},
            {QStringLiteral("unit"), QStringLiteral("PCS")}, {QStringLiteral("quantity"), 1},
            {QStringLiteral("sellingPrice"), 1000}, {QStringLiteral("buyingPrice"), 600}});
    }
    FieldList payments{
        FieldMap{{QStringLiteral("id"), QStringLiteral("d1")}, {QStringLiteral("amount"), 1000}},
        FieldMap{{QStringLiteral("id"), QStringLiteral("d2")}, {QStringLiteral("amount"), 500}}};
    full.insert(QStringLiteral("items"), lines);
    full.insert(QStringLiteral("payments"), payments);
    // Gives the ledger a complete sale, with three lines and two payments, as its only knowledge
    // of this order.
    BusinessStateAccess(*b->ledger).mergeCloudSales(snapshot({full}));
    ASSERT_EQ(b->ledger->salesHistory().size(), 1);

    // The cloud's copy lost both.
    BusinessStateAccess(*b->ledger).mergeCloudSales(snapshot({saleDoc(QStringLiteral("TDR0000001"), 5)}));
    const auto& sale = *b->ledger->salesHistory().first();
    EXPECT_EQ(sale.items.size(), 3);
    EXPECT_EQ(sale.payments.size(), 2);
    b->sync();
    // The test itself does not write this sale to the cloud, so what is found there was sent by
    // B's ledger.
    const FieldMap healed = b->doc(QStringLiteral("sales"), QStringLiteral("TDR0000001"));
    EXPECT_EQ(healed.value(QStringLiteral("items")).toList().size(), 3);
    EXPECT_EQ(healed.value(QStringLiteral("payments")).toList().size(), 2);
}

TEST_F(MergeTest, NewSalesTakeTheirDatePositionAndRefundsArriveOnce)
{
    BusinessStateAccess(*b->ledger)
        .mergeCloudSales(
            snapshot({saleDoc(QStringLiteral("TDRA"), 10), saleDoc(QStringLiteral("TDRC"), 30)}));
    // Dated 10:20, between the two sales already held, so that merging has to insert it rather
    // than put it at either end.
    FieldMap withRefunds = saleDoc(QStringLiteral("TDRB"), 20);
    withRefunds.insert(QStringLiteral("refunds"), FieldList{refundMap(QStringLiteral("r1"), 1)});
    // Lists neither of the earlier sales, yet both stay: it is not the first delivery and it
    // reports no removals.
    BusinessStateAccess(*b->ledger).mergeCloudSales(snapshot({withRefunds}, false, {withRefunds}));
    EXPECT_EQ(orders(b->ledger->salesHistory()),
        (QStringList{QStringLiteral("TDRC"), QStringLiteral("TDRB"), QStringLiteral("TDRA")}));
    ASSERT_EQ(b->ledger->refunds().size(), 1);

    // r1 comes a second time, r2 is new and the last entry is empty. The ledger must end with two
    // refunds, recognising r1 by its id and leaving out the empty one.
    withRefunds.insert(QStringLiteral("refunds"),
        FieldList{refundMap(QStringLiteral("r1"), 1), refundMap(QStringLiteral("r2"), 2), FieldMap{}});
    BusinessStateAccess(*b->ledger).mergeCloudSales(snapshot({withRefunds}, false, {withRefunds}));
    ASSERT_EQ(b->ledger->refunds().size(), 2);
    // r2 is dated 11:02 and r1 11:01, so the newer refund is in front.
    EXPECT_EQ(b->ledger->refunds()[0].id, QStringLiteral("r2"));
    EXPECT_EQ(b->ledger->refunds()[1].orderNumber, QStringLiteral("TDRB"));
    // Refunds are not kept one per key: the whole list is a single JSON text in the profile box,
    // so a refund taken in twice would show as a longer array.
    const auto stored = b->store->box<morv::Value>("profile")->get("refunds");
    ASSERT_NE(stored.getIf<std::string>(), nullptr);
    const auto json = nlohmann::ordered_json::parse(*stored.getIf<std::string>());
    EXPECT_EQ(json.size(), 2U);
}

// An offline sale on B survives A's snapshots until B's queue delivers it,
// also across a restart of B, and then reaches A.
TEST_F(MergeTest, AnOfflineSaleSurvivesTheOtherTillsSnapshotsAndARestart)
{
    // A's own listener feeds A's ledger and, while B is cut off, B's too.
    std::optional<cloud::Subscription> listener;
    bool forwardToB = true;
    auto stream = a->service->streamDelta(QStringLiteral("sales"));
    ASSERT_TRUE(stream.has_value());
    // The accessors are made anew for each delivery, because restartB() replaces B's ledger and
    // one made earlier would still refer to the old ledger.
    listener = stream->listen([&](const CloudDelta& delta) {
        BusinessStateAccess(*a->ledger).mergeCloudSales(delta);
        if (forwardToB) {
            BusinessStateAccess(*b->ledger).mergeCloudSales(delta);
        }
    });

    // B cannot send the sale it is about to make, so the sale exists in B's own books and queue
    // alone until the client is reachable again.
    b->client->setReachable(false);
    b->ledger->addService(Product{.id = QStringLiteral("s1"),
        .name = QStringLiteral("Kunyoa"),
        .unit = QStringLiteral("SERVICE"),
        .sellingPrice = 2000});
    ASSERT_TRUE(b->ledger->recordOrder(std::nullopt, std::nullopt, kDay, 0,
        {OrderItem{b->ledger->products().first(), 1}}, std::nullopt, true, QStringLiteral("cash"),
        QStringLiteral("Admin")));
    const QString offlineOrder = b->ledger->salesHistory().first()->orderNumber;
    QCoreApplication::processEvents();

    a->ledger->addService(Product{.id = QStringLiteral("s2"),
        .name = QStringLiteral("Kusuka"),
        .unit = QStringLiteral("SERVICE"),
        .sellingPrice = 5000});
    // Syncs and then runs the event loop, so that A's listener has passed the new sale on to both
    // ledgers before the next check.
    const auto sellOnA = [&] {
        ASSERT_TRUE(a->ledger->recordOrder(std::nullopt, std::nullopt, kDay, 0,
            {OrderItem{a->ledger->products().first(), 1}}, std::nullopt, true, QStringLiteral("cash"),
            QStringLiteral("Admin")));
        a->sync();
        QCoreApplication::processEvents();
    };
    sellOnA();
    // A's snapshot does not list B's sale, yet it stays because its order number is still queued.
    // The count of 2 is that sale plus A's first one.
    EXPECT_TRUE(orders(b->ledger->salesHistory()).contains(offlineOrder));
    EXPECT_EQ(b->ledger->salesHistory().size(), 2);

    restartB();
    // The queue has to be read back from B's folder. If it came back empty, the new ledger's first
    // delivery would remove the unsent sale.
    ASSERT_TRUE(b->service->pendingIds(QStringLiteral("sales")).contains(offlineOrder));
    sellOnA();
    // The new ledger's first delivery prunes, but the queued sale stays.
    EXPECT_TRUE(orders(b->ledger->salesHistory()).contains(offlineOrder));
    EXPECT_EQ(b->ledger->salesHistory().size(), 3);

    // From here on B's sale can reach A only through B's queue and the cloud.
    forwardToB = false;
    b->client->setReachable(true);
    b->sync();
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(a->docExists(QStringLiteral("sales"), offlineOrder));
    EXPECT_TRUE(orders(a->ledger->salesHistory()).contains(offlineOrder));
    // Ends the listening while the ledgers and the flag its callback uses still exist.
    listener.reset();
}

// The sales list has one order wherever it is built: newest sale date first,
// sales of the same moment by order number. A back-dated sale (dated at the
// picked day's midnight) sits at its date, not first.
TEST_F(MergeTest, TheSalesListKeepsOneOrderAfterSavingAMergeAndARestart)
{
    // Uses EXPECT where an ASSERT might seem natural, because a fatal GoogleTest assertion cannot
    // be used in a function that returns a value. The empty order number returned on failure makes
    // the later comparisons fail too.
    const auto sell = [](Device& d, const DateTime& when) {
        EXPECT_TRUE(d.ledger->recordOrder(std::nullopt, std::nullopt, when, 0,
            {OrderItem{d.ledger->products().first(), 1}}, std::nullopt, true, QStringLiteral("cash"),
            QStringLiteral("Admin")));
        const auto sale = d.ledger->lastRecordedSale();
        EXPECT_NE(sale, nullptr);
        return sale ? sale->orderNumber : QString();
    };
    addProducts(*a, {QStringLiteral("s1")});
    addProducts(*b, {QStringLiteral("s2")});
    const DateTime yesterday = *DateTime::local(2025, 3, 6);

    const QString today = sell(*b, kDay);
    const QString back1 = sell(*b, yesterday);
    EXPECT_EQ(orders(b->ledger->salesHistory()), (QStringList{today, back1}));
    const QString back2 = sell(*b, yesterday);
    // Two sales of the same moment: by order number.
    QStringList expected{today, std::min(back1, back2), std::max(back1, back2)};
    EXPECT_EQ(orders(b->ledger->salesHistory()), expected);

    // A sale of another till, dated between them, merges into its place.
    b->sync();
    const QString other = sell(*a, *DateTime::local(2025, 3, 6, 12, 0));
    a->sync();
    auto stream = b->service->streamDelta(QStringLiteral("sales"));
    ASSERT_TRUE(stream.has_value());
    cloud::Subscription listener = stream->listen(
        [&](const CloudDelta& delta) { BusinessStateAccess(*b->ledger).mergeCloudSales(delta); });
    ASSERT_TRUE(waitUntil([&] { return b->ledger->salesHistory().size() == 4; }));
    // Noon on 6 March falls after the two sales dated at that day's midnight and before the one on
    // 7 March, which is index 1 in a list with the newest first.
    expected.insert(1, other);
    EXPECT_EQ(orders(b->ledger->salesHistory()), expected);
    // The stream belongs to the service that restartB() is about to destroy, so the listening has
    // to end first.
    listener.cancel();

    restartB();
    // This list was rebuilt from the box and not kept in order by single insertions, so the two
    // ways of building it are compared here.
    EXPECT_EQ(orders(b->ledger->salesHistory()), expected);
}

// ---- whole lists -------------------------------------------------------------------------------

TEST_F(MergeTest, AMalformedSupplierDoesNotBlockTheOthers)
{
    LogCapture log;
    b->ledger->addSupplier(Supplier{.id = QStringLiteral("local"), .name = QStringLiteral("Juma")});
    b->sync();
    QSignalSpy spy(b->ledger.get(), &BusinessState::changed);
    // The debt is passed as a plain field value, so that a text can be put where a number belongs.
    const auto supplier = [](const QString& id, cloud::FieldValue debt) {
        return FieldMap{
            {QStringLiteral("id"), id}, {QStringLiteral("name"), id}, {QStringLiteral("totalDebt"), debt}};
    };
    // The middle supplier's debt is a text, so that supplier fails to parse and is logged. The
    // ones before and after it are still taken in, and "local", though missing from the list, is
    // not removed on the strength of a delivery with an error in it.
    BusinessStateAccess(*b->ledger)
        .mergeCloudSuppliers({supplier(QStringLiteral("s1"), 100),
            supplier(QStringLiteral("s2"), QStringLiteral("mia")), supplier(QStringLiteral("s3"), 300)});
    EXPECT_TRUE(log.contains(QStringLiteral("_mergeCloudSuppliers error: ")));
    QStringList held;
    for (const auto& s : b->ledger->suppliers()) {
        held << s->id;
    }
    // The bad delivery removes nothing.
    EXPECT_EQ(held, (QStringList{QStringLiteral("local"), QStringLiteral("s1"), QStringLiteral("s3")}));
    EXPECT_EQ(spy.count(), 1);

    // A clean list holding s1 alone is trusted as the whole, so "local" and s3 both go.
    BusinessStateAccess(*b->ledger).mergeCloudSuppliers({supplier(QStringLiteral("s1"), 100)});
    ASSERT_EQ(b->ledger->suppliers().size(), 1);
    EXPECT_EQ(b->store->box<Supplier>("suppliers")->length(), 1U);
    // Notified on every delivery, changed or not.
    BusinessStateAccess(*b->ledger).mergeCloudSuppliers({supplier(QStringLiteral("s1"), 100)});
    // Three deliveries have been merged since the spy was set up, the last of them identical to
    // the one before it.
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(MergeTest, NotesAndStockLossesFollowTheWholeList)
{
    b->client->setReachable(false);
    b->ledger->addNote(AppNote{.id = QStringLiteral("queued"), .title = QStringLiteral("t")});
    QCoreApplication::processEvents();
    BusinessStateAccess(*b->ledger)
        .mergeCloudNotes({FieldMap{
            {QStringLiteral("id"), QStringLiteral("n1")}, {QStringLiteral("title"), QStringLiteral("a")}}});
    EXPECT_EQ(b->ledger->notes().size(), 2);
    // An empty list is still a valid whole list. It removes n1, which came from the cloud, and
    // spares the note that is waiting in the queue.
    BusinessStateAccess(*b->ledger).mergeCloudNotes({});
    ASSERT_EQ(b->ledger->notes().size(), 1);
    EXPECT_EQ(b->ledger->notes().first()->id, QStringLiteral("queued"));

    // B holds no product "p", so this also shows that a loss is taken in without its product.
    const auto loss = [](const QString& id, const QString& date) {
        return FieldMap{{QStringLiteral("id"), id}, {QStringLiteral("productId"), QStringLiteral("p")},
            {QStringLiteral("quantity"), 2.9}, {QStringLiteral("date"), date}};
    };
    BusinessStateAccess(*b->ledger)
        .mergeCloudStockLosses({loss(QStringLiteral("l1"), QStringLiteral("2025-03-01T10:00:00.000")),
            loss(QStringLiteral("l2"), QStringLiteral("2025-03-05T10:00:00.000"))});
    ASSERT_EQ(b->ledger->stockLosses().size(), 2);
    // l2 is delivered second but dated later, so it has to be moved in front of l1. Its quantity
    // of 2.9 is cut down to the whole number 2, not rounded up to 3.
    EXPECT_EQ(b->ledger->stockLosses()[0].id, QStringLiteral("l2"));
    EXPECT_EQ(b->ledger->stockLosses()[0].quantity, 2);
    // The box keeps a merged loss as JSON text under its id, in the form that StockLoss reads
    // back.
    const auto stored = b->store->box<std::string>("stock_losses")->get("l1");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(StockLoss::fromJsonText(QString::fromStdString(*stored)).id, QStringLiteral("l1"));
}

// ---- removals from the sync engine ---------------------------------------------------------

TEST_F(MergeTest, RemovalsFromTheSyncEngineLeaveMemoryAndBox)
{
    addProducts(*b, {QStringLiteral("p1"), QStringLiteral("p2")});
    b->sync();
    QSignalSpy spy(b->ledger.get(), &BusinessState::changed);
    // Names what is to go instead of what remains, so p2 needs no mention to stay. Memory and the
    // box must both drop p1, or it would return at the next start.
    BusinessStateAccess(*b->ledger).removeSynced(QStringLiteral("products"), {QStringLiteral("p1")});
    EXPECT_EQ(ids(b->ledger->products()), QStringList{QStringLiteral("p2")});
    EXPECT_EQ(boxKeys(*b, "products"), QStringList{QStringLiteral("p2")});
    EXPECT_EQ(spy.count(), 1);
}

// ---- the shop document ---------------------------------------------------------------------

TEST_F(MergeTest, CategoryListsTakeTheCloudNamesAndPushBackTheLocalOnes)
{
    // Local names the cloud never heard of, as an older version left them.
    b->store->box<morv::Value>("profile")->put(
        "customCategories", morv::Value(morv::StringList{"Nafaka", "Sabuni"}));
    b->ledger = std::make_unique<BusinessState>(*b->service, *b->store);
    b->init();

    // The trailing blank of one cloud name is cut off, the empty name is dropped, and "Nafaka",
    // known to both sides, is kept once. With the local "Sabuni" that leaves three names.
    BusinessStateAccess(*b->ledger)
        .mergeCloudProfile(FieldMap{{QStringLiteral("customCategories"),
            FieldList{QStringLiteral("Vinywaji "), QStringLiteral(""), QStringLiteral("Nafaka")}}});
    EXPECT_EQ(b->ledger->customCategories(),
        (QStringList{QStringLiteral("Nafaka"), QStringLiteral("Sabuni"), QStringLiteral("Vinywaji")}));
    const auto stored = b->store->box<morv::Value>("profile")->get("customCategories");
    ASSERT_NE(stored.getIf<morv::StringList>(), nullptr);
    EXPECT_EQ(stored.getIf<morv::StringList>()->size(), 3U);

    b->sync();
    auto shop = backend->serverGet(QStringLiteral("businesses/owner-1"));
    ASSERT_TRUE(shop && shop->exists);
    // The delivered document was made by hand and is not in the backend, so the list found there
    // holds just what B sent: "Sabuni", the one local name the delivery lacked.
    EXPECT_EQ(shop->data.value(QStringLiteral("customCategories")),
        cloud::FieldValue(FieldList{QStringLiteral("Sabuni")}));
    // The document had no expense list: every local one goes up.
    FieldList expected;
    for (const auto& c : BusinessState::defaultExpenseCategories()) {
        expected.append(c);
    }
    EXPECT_EQ(shop->data.value(QStringLiteral("expenseCategories")), cloud::FieldValue(expected));
}

TEST_F(MergeTest, ProfileValuesAndTheSyncSwitch)
{
    LogCapture log;
    int restarts = 0;
    // Replaces the real restart of the sync with a counter, and the next line tells the ledger
    // that it is listening without starting a listener.
    BusinessStateAccess(*b->ledger).setRestartDataSync([&] { ++restarts; });
    BusinessStateAccess(*b->ledger).setListening(true);
    QSignalSpy spy(b->ledger.get(), &BusinessState::changed);
    // Hands the ledger its own expense list back, so that the category merging has nothing to add
    // on either side and cannot disturb the counts below.
    const auto categories = [&] {
        FieldMap m{{QStringLiteral("customCategories"), FieldList{}}};
        FieldList exp;
        for (const auto& c : b->ledger->expenseCategories()) {
            exp.append(c);
        }
        m.insert(QStringLiteral("expenseCategories"), exp);
        return m;
    };

    // No "syncV2" over a profile box without one: false is stored, sync
    // restarts, nothing is announced.
    BusinessStateAccess(*b->ledger).mergeCloudProfile(categories());
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(b->store->box<morv::Value>("profile")->get("syncV2"), morv::Value(false));
    EXPECT_EQ(spy.count(), 0);
    // The stored value is false by now and the document still has no switch, so nothing differs
    // and the sync is not restarted again.
    BusinessStateAccess(*b->ledger).mergeCloudProfile(categories());
    EXPECT_EQ(restarts, 1);

    FieldMap doc = categories();
    doc.insert(QStringLiteral("businessName"), QStringLiteral("   "));
    doc.insert(QStringLiteral("businessPhone"), QStringLiteral("0712 345 678"));
    doc.insert(QStringLiteral("businessAddress"), QStringLiteral("Kariakoo"));
    doc.insert(QStringLiteral("logoB64"), QStringLiteral("AAEC"));
    // A number where a text is expected makes the merge fail at this field. The phone, address and
    // logo are already applied by then, while the type is not taken over and no notification goes
    // out, as the checks below show.
    doc.insert(QStringLiteral("businessTin"), 123456789);
    doc.insert(QStringLiteral("tdrType"), QStringLiteral("duka"));
    BusinessStateAccess(*b->ledger).mergeCloudProfile(doc);
    EXPECT_TRUE(log.contains(QStringLiteral("_mergeCloudProfile error: ")));
    // A name made of blanks does not replace the one held.
    EXPECT_EQ(b->ledger->businessName(), BusinessState::defaultBusinessName());
    // The local form 0712 345 678 loses its blanks, and its leading 0 becomes the country code
    // 255.
    EXPECT_EQ(b->ledger->businessPhone(), QStringLiteral("255712345678"));
    EXPECT_EQ(b->ledger->businessAddress(), QStringLiteral("Kariakoo"));
    EXPECT_EQ(b->ledger->businessLogo(), QByteArray::fromHex("000102"));
    EXPECT_TRUE(b->ledger->tdrType().isEmpty());
    EXPECT_EQ(spy.count(), 0);

    // With the number given as text the same document goes through to the end, so the type arrives
    // as well and the change is announced once.
    doc.insert(QStringLiteral("businessTin"), QStringLiteral("123456789"));
    doc.insert(QStringLiteral("businessPhone"), QStringLiteral("+255712345678"));
    doc.insert(QStringLiteral("logoB64"), QStringLiteral("AQID"));
    // Differs from the false stored by the first merge, so the sync is restarted a second time.
    doc.insert(QStringLiteral("syncV2"), true);
    BusinessStateAccess(*b->ledger).mergeCloudProfile(doc);
    EXPECT_EQ(restarts, 2);
    EXPECT_EQ(b->ledger->businessTin(), QStringLiteral("123456789"));
    EXPECT_EQ(b->ledger->tdrType(), QStringLiteral("duka"));
    EXPECT_EQ(b->ledger->businessLogo(), QByteArray::fromHex("010203"));
    // The box gets the number in digits alone, without the plus sign, the same form that memory
    // holds.
    EXPECT_EQ(b->store->box<morv::Value>("profile")->get("businessPhone"),
        morv::Value(std::string("255712345678")));
    EXPECT_EQ(spy.count(), 1);
}

// ---- entry lists ------------------------------------------------------------------------

QStringList entryIds(const Supplier& s)
{
    QStringList out;
    for (const auto& p : s.payments) {
        out << p.id;
    }
    return out;
}

// The same for a list as the cloud holds it, in the same order, so that the two results can be
// compared directly.
QStringList entryIds(const cloud::FieldValue& list)
{
    QStringList out;
    for (const auto& e : list.toList()) {
        out << e.toMap().value(QStringLiteral("id")).toString();
    }
    return out;
}

// A delivery on credit and a payment, the till started again, a second
// payment: three lines, here and in the cloud. The entries' dates carry
// microseconds the store does not keep.
TEST_F(MergeTest, ASuppliersHistoryKeepsOneLinePerEntryAcrossARestart)
{
    // The 43 microseconds are the point of this date. After a restart the till reads the entry
    // back as 12:34.963, while the cloud still says 12:34.963043, and the two must count as one
    // entry.
    const DateTime at = *DateTime::local(2025, 3, 7, 10, 12, 34, 963, 43);
    const QString id = QStringLiteral("s1");
    // Held in an optional so that the fixed clock can be replaced later in the test.
    std::optional<ScopedNow> clock(at);
    b->ledger->startCloudListeners();
    b->ledger->addSupplier(Supplier{.id = id, .name = QStringLiteral("Juma")});
    // Goods on credit are listed among the payments too, which is why the credit and one payment
    // make two entries.
    b->ledger->addSupplierCredit(27000, at, id);
    b->ledger->paySupplier(10000, at, QStringLiteral("cash"), id);
    b->sync();
    ASSERT_EQ(b->ledger->suppliers().size(), 1);
    EXPECT_EQ(b->ledger->suppliers()[0]->payments.size(), 2);

    b->restart();
    // The old fixed clock is destroyed before the new one is set, and time moves on by a minute,
    // as it would for a till that was started again.
    clock.emplace(at.add(std::chrono::seconds(60)));
    b->ledger->startCloudListeners();
    // Lets the stored history and the cloud's copy meet before the next payment. Matched by date
    // as well as id, the first two entries would appear a second time here.
    b->sync();
    b->ledger->paySupplier(2000, at.add(std::chrono::seconds(60)), QStringLiteral("cash"), id);
    b->sync();
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    const Supplier& s = *b->ledger->suppliers()[0];
    const QStringList lines = entryIds(s);
    EXPECT_EQ(lines.size(), 3) << lines.join(QLatin1Char(' ')).toStdString();
    // The count alone could hide one entry doubled and another lost, so the ids must also be
    // different from one another.
    EXPECT_EQ(QSet<QString>(lines.cbegin(), lines.cend()).size(), 3);
    EXPECT_EQ(s.totalDebt, 27000);
    // The 27000 owed stays as it was, and the two payments of 10000 and 2000 add up to 12000.
    EXPECT_EQ(s.paidAmount, 12000);
    const cloud::FieldMap doc = b->doc(QStringLiteral("suppliers"), id);
    EXPECT_EQ(entryIds(doc.value(QStringLiteral("payments"))), entryIds(s));
    b->ledger->stopCloudListeners();
}

// A supplier's account entry as the cloud holds it.
cloud::FieldMap supplierEntry(const QString& entryId, const QString& date)
{
    return cloud::FieldMap{{QStringLiteral("id"), entryId}, {QStringLiteral("amount"), 27000},
        {QStringLiteral("method"), QStringLiteral("mzigo")}, {QStringLiteral("date"), date}};
}

// A supplier that holds one entry twice (stored so, or delivered so) is
// shown with it once, and the cloud's copy is sent back with it once.
TEST_F(MergeTest, AnEntryHeldTwiceIsKeptOnceAndTheCloudCopyMended)
{
    const auto entry = supplierEntry;
    // The first two entries share their id and are 43 microseconds apart, as the cloud and the
    // store would date the same one. The third has its own id and must survive, although its
    // amount is the same.
    const cloud::FieldMap doubled{{QStringLiteral("id"), QStringLiteral("s1")},
        {QStringLiteral("name"), QStringLiteral("Juma")}, {QStringLiteral("totalDebt"), 27000},
        {QStringLiteral("paidAmount"), 0},
        {QStringLiteral("payments"),
            cloud::FieldList{
                entry(QStringLiteral("1741331554963"), QStringLiteral("2025-03-07T10:12:34.963043")),
                entry(QStringLiteral("1741331554963"), QStringLiteral("2025-03-07T10:12:34.963")),
                entry(QStringLiteral("1741331600000"), QStringLiteral("2025-03-07T10:13:20.000"))}}};
    // The stored round comes first and leaves a mended supplier in the ledger. The second round
    // then puts the doubled list back into the cloud and checks the delivery by itself.
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "stored" : "delivered");
        b->serverMerge(QStringLiteral("suppliers"), QStringLiteral("s1"), doubled);
        if (stored) {
            const DateTime first = *DateTime::local(2025, 3, 7, 10, 12, 34, 963, 43);
            const SupplierPayment credit{.id = QStringLiteral("1741331554963"),
                .amount = 27000,
                .method = QStringLiteral("mzigo"),
                .date = first};
            SupplierPayment again = credit;
            again.date = *DateTime::local(2025, 3, 7, 10, 12, 34, 963);
            const SupplierPayment later{.id = QStringLiteral("1741331600000"),
                .amount = 27000,
                .method = QStringLiteral("mzigo"),
                .date = *DateTime::local(2025, 3, 7, 10, 13, 20)};
            // Goes round the ledger, so that the doubled entry is met while loading after the
            // restart and not while saving.
            b->box<Supplier>("suppliers")
                ->put("s1",
                    std::make_shared<Supplier>(Supplier{.id = QStringLiteral("s1"),
                        .name = QStringLiteral("Juma"),
                        .totalDebt = 27000,
                        .payments = {credit, again, later}}));
            b->restart();
            ASSERT_EQ(b->ledger->suppliers().size(), 1);
            EXPECT_EQ(entryIds(*b->ledger->suppliers()[0]),
                QStringList({QStringLiteral("1741331554963"), QStringLiteral("1741331600000")}));
            // Loading also writes the mended supplier back to the box, so the repeated entry does
            // not have to be dropped again at each start.
            EXPECT_EQ(b->box<Supplier>("suppliers")->get("s1")->payments.size(), 2);
        }
        // Called without the cache flag, so this counts as the cloud's own answer, and the mended
        // list may be sent back.
        BusinessStateAccess(*b->ledger).mergeCloudSuppliers({doubled});
        b->sync();
        ASSERT_EQ(b->ledger->suppliers().size(), 1);
        EXPECT_EQ(entryIds(*b->ledger->suppliers()[0]),
            QStringList({QStringLiteral("1741331554963"), QStringLiteral("1741331600000")}));
        EXPECT_EQ(
            entryIds(
                b->doc(QStringLiteral("suppliers"), QStringLiteral("s1")).value(QStringLiteral("payments"))),
            QStringList({QStringLiteral("1741331554963"), QStringLiteral("1741331600000")}));
    }
}

// A cache answer may be older than the cloud: an entry it holds twice is
// mended from the cloud's own answer only, so an entry another till added
// since is kept.
TEST_F(MergeTest, AnEntryHeldTwiceInACacheAnswerIsMendedOnlyFromTheCloud)
{
    const cloud::FieldList doubledEntries{
        supplierEntry(QStringLiteral("1741331554963"), QStringLiteral("2025-03-07T10:12:34.963043")),
        supplierEntry(QStringLiteral("1741331554963"), QStringLiteral("2025-03-07T10:12:34.963"))};
    const auto supplierWith = [](cloud::FieldList entries) {
        return cloud::FieldMap{{QStringLiteral("id"), QStringLiteral("s1")},
            {QStringLiteral("name"), QStringLiteral("Juma")}, {QStringLiteral("totalDebt"), 54000},
            {QStringLiteral("paidAmount"), 0}, {QStringLiteral("payments"), std::move(entries)}};
    };
    // The cloud has one entry more than the cache, as if another till had added it since.
    cloud::FieldList cloudEntries = doubledEntries;
    cloudEntries.append(
        supplierEntry(QStringLiteral("1741331700000"), QStringLiteral("2025-03-07T10:15:00.000")));
    b->serverMerge(QStringLiteral("suppliers"), QStringLiteral("s1"), supplierWith(cloudEntries));
    const auto cloudIds = [&] {
        return entryIds(
            b->doc(QStringLiteral("suppliers"), QStringLiteral("s1")).value(QStringLiteral("payments")));
    };

    // Mending from this answer would send back a list of one entry and wipe out the third, which
    // the cache does not know. The cloud must therefore still hold its three lines, the repeated
    // one included.
    BusinessStateAccess(*b->ledger).mergeCloudSuppliers({supplierWith(doubledEntries)}, true);
    b->sync();
    EXPECT_EQ(cloudIds(),
        QStringList({QStringLiteral("1741331554963"), QStringLiteral("1741331554963"),
            QStringLiteral("1741331700000")}))
        << "the cloud's list is left to its own answer";

    // Now the list is the cloud's own and complete, so dropping the repeated entry loses nothing:
    // three lines become two, in the cloud and in the ledger.
    BusinessStateAccess(*b->ledger).mergeCloudSuppliers({supplierWith(cloudEntries)});
    b->sync();
    const QStringList once{QStringLiteral("1741331554963"), QStringLiteral("1741331700000")};
    EXPECT_EQ(cloudIds(), once);
    ASSERT_EQ(b->ledger->suppliers().size(), 1);
    EXPECT_EQ(entryIds(*b->ledger->suppliers()[0]), once);
}

} // namespace
} // namespace tendaro::test
