#pragma once
// A shop for the tests of the money-moving operations (sales, refunds, debt
// payments, stock losses): a record store in a temporary folder whose file
// writes are counted per box file, a cloud data service on an embedded cloud
// that is signed in, and the ledger on top, started with a fixed clock.

#include "ledger_test_support.h"

#include "store/file_system.h"

#include <map>

namespace tendaro::test {

// The real file system, counting the writes made to each file (by file name).
class CountingFileSystem : public morv::FileSystem
{
public:
    int writesTo(const std::string& fileName) const
    {
        const auto it = writes_->find(fileName);
        return it == writes_->end() ? 0 : it->second;
    }
    void reset() { writes_->clear(); }

    std::unique_ptr<morv::File> open(const std::filesystem::path& path, morv::OpenMode mode) override
    {
        return std::make_unique<CountingFile>(real_->open(path, mode), path.filename().string(), writes_);
    }
    bool exists(const std::filesystem::path& path) override { return real_->exists(path); }
    void createDirectories(const std::filesystem::path& path) override { real_->createDirectories(path); }
    void rename(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        real_->rename(from, to);
    }
    bool remove(const std::filesystem::path& path) override { return real_->remove(path); }
    void syncDirectory(const std::filesystem::path& path) override { real_->syncDirectory(path); }
    std::unique_ptr<morv::FileLock> tryLockExclusive(const std::filesystem::path& path) override
    {
        return real_->tryLockExclusive(path);
    }

private:
    using Counts = std::map<std::string, int>;

    class CountingFile : public morv::File
    {
    public:
        CountingFile(std::unique_ptr<morv::File> inner, std::string name, std::shared_ptr<Counts> counts)
            : inner_(std::move(inner))
            , name_(std::move(name))
            , counts_(std::move(counts))
        { }
        std::uint64_t size() override { return inner_->size(); }
        std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) override
        {
            return inner_->readAt(offset, out);
        }
        void writeAt(std::uint64_t offset, std::span<const std::uint8_t> data) override
        {
            ++(*counts_)[name_];
            inner_->writeAt(offset, data);
        }
        void truncate(std::uint64_t size) override { inner_->truncate(size); }
        void sync() override { inner_->sync(); }
        void close() override { inner_->close(); }

    private:
        std::unique_ptr<morv::File> inner_;
        std::string name_;
        std::shared_ptr<Counts> counts_;
    };

    std::shared_ptr<morv::FileSystem> real_ = morv::realFileSystem();
    std::shared_ptr<Counts> writes_ = std::make_shared<Counts>();
};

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
