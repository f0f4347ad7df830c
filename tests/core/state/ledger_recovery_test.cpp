// A till whose sales box file was damaged: the store keeps every intact sale,
// the ledger tells the owner once, and the sync engine brings the lost sale
// back from the cloud (the embedded backend with its change feed).

#include "event_loop.h"
#include "ledger_test_support.h"

#include "cloud/functions/change_feed.h"
#include "core/services/firebase_init.h"

#include <fstream>
#include <functional>
#include <iterator>

namespace tendaro::test {
namespace {

const DateTime kDay = *DateTime::local(2025, 3, 7, 10, 0, 0, 0, 0);

using test::waitUntil;

void settle(int rounds = 2000)
{
    test::settle(rounds);
}

void flipByte(const std::filesystem::path& file, std::uint64_t at)
{
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    io.seekg(static_cast<std::streamoff>(at));
    const char byte = static_cast<char>(io.get() ^ 0x5A);
    io.seekp(static_cast<std::streamoff>(at));
    io.put(byte);
}

class LedgerRecoveryTest : public ::testing::Test
{
protected:
    LedgerRecoveryTest()
        : backend(memoryCloud())
    {
        server::ChangeFeedWriter::installEmbedded(*backend);
        EXPECT_TRUE(
            backend
                ->serverSet(QStringLiteral("businesses/") + QString::fromLatin1(Device::kOwner),
                    cloud::FieldMap{{QStringLiteral("syncV2"), true}}, cloud::SetOptions::mergeFields())
                .has_value());
    }
    ~LedgerRecoveryTest() override { FirebaseInit::resetForTesting(); }

    // Closes the till and starts it again on the same folder.
    static void restart(Device& d, const std::function<void()>& whileClosed = {})
    {
        d.ledger->stopCloudListeners();
        settle();
        d.ledger.reset();
        d.service.reset();
        d.store.reset();
        if (whileClosed) {
            whileClosed();
        }
        d.openStore();
        FirestoreService::Dependencies deps;
        deps.cloud = d.client.get();
        deps.cloudReady = [] { return true; };
        deps.pendingBox = FirestoreService::pendingBoxOf(*d.store);
        d.service = std::make_unique<FirestoreService>(std::move(deps));
        d.ledger = std::make_unique<BusinessState>(*d.service, *d.store);
        d.init();
    }

    static qint64 stockOf(Device& d) { return d.ledger->products().first()->stock; }

    std::unique_ptr<cloud::EmbeddedCloud> backend;
};

TEST_F(LedgerRecoveryTest, AFlippedByteInTheSalesBoxLosesNoSaleAndTellsTheOwnerOnce)
{
    Device d(*backend);
    d.init();
    d.ledger->addProduct(Product{.id = QStringLiteral("mchele"),
        .name = QStringLiteral("Mchele"),
        .unit = QStringLiteral("PCS"),
        .buyingPrice = 2000,
        .sellingPrice = 2500,
        .stock = 100});
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(d.ledger->recordOrder(std::nullopt, std::nullopt, kDay, 0,
            {OrderItem{d.ledger->products().first(), 1}}, std::nullopt, true, QStringLiteral("cash"),
            QStringLiteral("Admin")));
    }
    d.sync();
    d.ledger->startCloudListeners();
    ASSERT_TRUE(waitUntil([&] { return d.store->box<morv::Value>("profile")->containsKey("sync_cursor"); }));
    ASSERT_EQ(d.ledger->salesHistory().size(), 30);
    ASSERT_EQ(stockOf(d), 70);

    // One byte in the middle of a sale's frame, half-way through the box;
    // compacted first, so that no older frame of that sale is left to fall back on.
    auto sales = d.store->box<SaleEntry>("sales");
    sales->compact();
    const auto keys = sales->keys().toVector();
    const morv::Frame* hit = sales->keystore().get(keys[keys.size() / 2]);
    const auto at = static_cast<std::uint64_t>(hit->offset + *hit->length / 2);
    const std::filesystem::path file = sales->path();
    sales.reset();
    restart(d, [&] { flipByte(file, at); });

    // Opened with every other sale; the damaged bytes kept beside the box.
    EXPECT_EQ(d.ledger->salesHistory().size(), 29);
    int sideFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(d.folder.path())) {
        sideFiles += entry.path().filename().string().starts_with("sales.morv.damaged-") ? 1 : 0;
    }
    EXPECT_EQ(sideFiles, 1);
    EXPECT_EQ(d.ledger->takeRecoveryNotice(),
        QStringLiteral("Sehemu ya kumbukumbu za sales iliharibika. "
                       "Tumehifadhi nakala na kurejesha kilichowezekana."));
    EXPECT_EQ(d.ledger->takeRecoveryNotice(), QString());

    // The next sync downloads the sales again: the lost one is back.
    d.ledger->startCloudListeners();
    ASSERT_TRUE(waitUntil([&] { return d.ledger->salesHistory().size() == 30; }));
    EXPECT_TRUE(waitUntil(
        [&] { return !d.store->box<morv::Value>("profile")->containsKey(BusinessState::kRefillKey); }));
    EXPECT_EQ(d.store->box<SaleEntry>("sales")->length(), 30u);
    qint64 sold = 0;
    for (const auto& sale : d.ledger->salesHistory()) {
        for (const auto& item : sale->items) {
            sold += item.quantity;
        }
    }
    EXPECT_EQ(sold, 30);
    EXPECT_EQ(stockOf(d), 100 - sold);
    EXPECT_EQ(d.service->pendingCount(), 0);

    // The next start finds a whole box: no notice.
    restart(d);
    EXPECT_EQ(d.ledger->salesHistory().size(), 30);
    EXPECT_EQ(d.ledger->takeRecoveryNotice(), QString());
    d.ledger->stopCloudListeners();
    settle();
}

} // namespace
} // namespace tendaro::test
