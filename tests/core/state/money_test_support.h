#pragma once
// A shop for the tests of the money-moving operations (sales, refunds, debt
// payments, stock losses): a record store in a temporary folder whose file
// writes are counted per box file, a cloud data service on an embedded cloud
// that is signed in, and the ledger on top, started with a fixed clock.

#include "faulty_file_system.h"
#include "ledger_test_support.h"

namespace tendaro::test {

// The real file system, counting the writes made to each file.
using CountingFileSystem = FaultyFileSystem;

inline const DateTime kShopNow = *DateTime::local(2025, 3, 7, 14, 5, 9, 120, 350);
inline const QString kShopNowIso = QStringLiteral("2025-03-07T14:05:09.120350");

class MoneyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        backend = memoryCloud();
        openStore();
        client = backend->attachClient();
        ASSERT_TRUE(QCoro::waitFor(
            client->signInWithCustomToken(backend->mintCustomToken(QString::fromLatin1(Device::kOwner), {})))
                        .has_value());
        FirestoreService::Dependencies deps;
        deps.cloud = client.get();
        deps.cloudReady = [] { return true; };
        deps.pendingBox = FirestoreService::pendingBoxOf(*store);
        service = std::make_unique<FirestoreService>(std::move(deps));
        startLedger();
    }

    void TearDown() override
    {
        // Lets the sends still on their way settle before the service goes.
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
        }
    }

    void openStore()
    {
        store = std::make_unique<morv::MorvImpl>();
        store->init(folder.path(), morv::MorvOptions{.durable = false, .fileSystem = files});
        registerRecordAdapters(*store);
        ASSERT_TRUE(QCoro::waitFor(BusinessState::openShopBoxes(*store, std::nullopt)).has_value());
        store->openBox<morv::Value>("auth");
        store->openBox<morv::Value>("pos");
        store->openBox<std::string>(FirestoreService::kPendingBoxName);
    }

    // A new ledger over the same boxes, as after a restart of the app.
    void startLedger()
    {
        spy.reset();
        ledger = std::make_unique<BusinessState>(*service, *store);
        auto r = QCoro::waitFor(ledger->init());
        ASSERT_TRUE(r.has_value()) << r.error().toStdString();
        spy = std::make_unique<QSignalSpy>(ledger.get(), &BusinessState::changed);
    }

    // The number of change notifications since the last call.
    int notifications()
    {
        const int n = static_cast<int>(spy->count());
        spy->clear();
        return n;
    }

    // Lets every cloud write started so far reach the cloud.
    void sync()
    {
        QCoreApplication::processEvents();
        EXPECT_TRUE(QCoro::waitFor(service->waitForCloudSync()));
        QCoreApplication::processEvents();
    }

    cloud::FieldMap doc(const QString& collection, const QString& id)
    {
        auto snap = backend->serverGet(
            QStringLiteral("businesses/%1/%2/%3").arg(QString::fromLatin1(Device::kOwner), collection, id));
        return snap && snap->exists ? snap->data : cloud::FieldMap{};
    }
    bool docExists(const QString& collection, const QString& id) { return !doc(collection, id).isEmpty(); }

    // Tracked goods with one opening batch (the ledger adds it).
    std::shared_ptr<const Product> addGoods(
        const QString& id, const QString& name, qint64 stock, qint64 buyingPrice, qint64 sellingPrice)
    {
        ledger->addProduct(Product{.id = id,
            .name = name,
            .category = QStringLiteral("Vyakula"),
            .unit = QStringLiteral("PCS"),
            .buyingPrice = buyingPrice,
            .sellingPrice = sellingPrice,
            .stock = stock});
        return product(id);
    }
    std::shared_ptr<const Product> addService(const QString& id, const QString& name, qint64 price)
    {
        ledger->addService(
            Product{.id = id, .name = name, .unit = QStringLiteral("SERVICE"), .sellingPrice = price});
        return product(id);
    }
    std::shared_ptr<const Product> addDish(const QString& id, const QString& name, qint64 cost, qint64 price)
    {
        ledger->addProduct(Product{.id = id,
            .name = name,
            .unit = QStringLiteral("SAHANI"),
            .buyingPrice = cost,
            .sellingPrice = price,
            .trackStock = false});
        return product(id);
    }
    std::shared_ptr<Product> product(const QString& id) const
    {
        for (const auto& p : ledger->products()) {
            if (p->id == id) {
                return p;
            }
        }
        return nullptr;
    }

    // Sells the cart; the new sale.
    std::shared_ptr<SaleEntry> sell(const QList<OrderItem>& cart, bool paid = true, qint64 discount = 0,
        std::optional<QString> customer = std::nullopt)
    {
        const bool ok = ledger->recordOrder(customer, std::nullopt, kShopNow, discount, cart, std::nullopt,
            paid, paid ? std::optional<QString>(QStringLiteral("cash")) : std::nullopt,
            QStringLiteral("Admin"));
        EXPECT_TRUE(ok);
        return ok ? sale(ledger->lastRecordedSale()->orderNumber) : nullptr;
    }
    std::shared_ptr<SaleEntry> sale(const QString& orderNumber) const
    {
        for (const auto& s : ledger->salesHistory()) {
            if (s->orderNumber == orderNumber) {
                return s;
            }
        }
        return nullptr;
    }

    // A day's two sales: for cash 2 Mafuta (bought at 4,500, sold at 5,500),
    // 1 Sukari (2,700 / 3,200) and a 500 service less a 700 discount, 14,000
    // for goods that cost 11,700; then 4 Sukari paid by phone, 12,800 for
    // goods that cost 10,800.
    struct MixedDay
    {
        std::shared_ptr<SaleEntry> cash;
        std::shared_ptr<SaleEntry> mobile;
    };
    MixedDay sellMixedDay()
    {
        const auto mafuta = addGoods(QStringLiteral("mafuta"), QStringLiteral("Mafuta"), 10, 4500, 5500);
        const auto sukari = addGoods(QStringLiteral("sukari"), QStringLiteral("Sukari"), 10, 2700, 3200);
        const auto fundi = addService(QStringLiteral("fundi"), QStringLiteral("Kufunga"), 500);
        MixedDay day;
        day.cash = sell({{mafuta, 2}, {sukari, 1}, {fundi, 1}}, true, 700);
        EXPECT_TRUE(ledger->recordOrder(std::nullopt, std::nullopt, kShopNow, 0, {{sukari, 4}}, std::nullopt,
            true, QStringLiteral("mobile"), QStringLiteral("Admin")));
        day.mobile = sale(ledger->lastRecordedSale()->orderNumber);
        return day;
    }

    // A returned line as the refund screen builds it from a sale line.
    static RefundItem returned(const SaleItemEntry& line, qint64 quantity)
    {
        return RefundItem{.productId = line.productId,
            .productName = line.productName,
            .unit = line.unit,
            .quantity = quantity,
            .sellingPrice = line.sellingPrice,
            .buyingPrice = line.buyingPrice};
    }

    ScopedNow clock{kShopNow};
    TempFolder folder;
    std::shared_ptr<CountingFileSystem> files = std::make_shared<CountingFileSystem>();
    std::unique_ptr<cloud::EmbeddedCloud> backend;
    std::unique_ptr<morv::MorvImpl> store;
    std::unique_ptr<cloud::EmbeddedClient> client;
    std::unique_ptr<FirestoreService> service;
    std::unique_ptr<BusinessState> ledger;
    std::unique_ptr<QSignalSpy> spy;
};

} // namespace tendaro::test
