/*
 * Stores sample records in a temporary folder, drops the store, opens a new one on the same folder
 * and checks that what comes back equals what went in. makeShop builds the records once and keeps
 * them in memory, so they serve both as the input and as the expected values. openStore prepares
 * both stores the same way and registers the record adapters before a box is opened. Typed boxes
 * hold the top-level records, a box of text holds the stock loss, and a box of plain values holds
 * the nested records and the refund.
 */
#include "models/record_adapters.h"
#include "models/stock_loss.h"

#include "store/morv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

using namespace tendaro;

namespace {

// Creates a folder on construction and deletes it with its contents on destruction. Declare it
// before the stores that use it: locals are destroyed in reverse order, so the stores then go
// first and the folder last.
class TempFolder
{
public:
    TempFolder()
    {
        // The random number in the folder name keeps test processes that run at the same time out
        // of each other's data.
        std::random_device seed;
        path_ = std::filesystem::temp_directory_path() / ("tendaro-models-" + std::to_string(seed()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder()
    {
        // With an error code, remove_all reports a failure instead of throwing. An exception
        // leaving a destructor would end the whole test process, so a folder that can't be deleted
        // is left behind.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Gives a local time unless utc is set. The flag matters as much as the instant here, because two
// DateTime values with different flags don't compare equal.
DateTime at(qint64 millis, bool utc = false)
{
    return DateTime::fromMillisecondsSinceEpoch(millis, utc);
}

// Returns a fresh store object on the given folder. The adapters belong to the store they are
// registered on, so the reopened store needs them registered again before it can hand back typed
// records.
std::unique_ptr<morv::MorvImpl> openStore(const std::filesystem::path& home)
{
    auto store = std::make_unique<morv::MorvImpl>();
    store->init(home);
    registerRecordAdapters(*store);
    return store;
}

// The boxes take shared pointers for these records, so they are held that way. The loss is a plain
// value because it goes into the store as JSON text.
struct Shop
{
    std::shared_ptr<Product> product;
    std::shared_ptr<SaleEntry> sale;
    std::shared_ptr<Expense> expense;
    std::shared_ptr<Customer> customer;
    std::shared_ptr<Supplier> supplier;
    std::shared_ptr<AppNote> note;
    std::shared_ptr<AppUser> user;
    std::shared_ptr<RefundEntry> refund;
    StockLoss loss;
};

// Fills the records with distinct, mostly non-default values, since a field that was dropped on
// the way through the store could otherwise come back as its default and still compare equal.
Shop makeShop()
{
    Shop s;
    s.product = std::make_shared<Product>(Product{.id = QStringLiteral("1741172589123"),
        .name = QStringLiteral("Panadol"),
        .category = QStringLiteral("Dawa"),
        .unit = QStringLiteral("BOX"),
        .buyingPrice = 2500,
        .sellingPrice = 3000,
        .stock = 14,
        .imagePath = std::nullopt,
        .description = QStringLiteral("Vidonge ✓"),
        .expiryDate = at(1772708589000),
        .isPharmacy = true,
        .stripsPerBox = 10,
        .tabletsPerStrip = 12,
        .stripPrice = 400,
        .tabletPrice = 40});
    // The two batches differ on purpose in what they exercise: the first has a local date and no
    // expiry, the second a UTC date and an expiry. Their remaining 4 and 10 add up to the
    // product's stock of 14.
    s.product->batches = {std::make_shared<StockBatch>(StockBatch{.batchNumber = 1,
                              .quantity = 10,
                              .buyingPrice = 2400,
                              .sellingPrice = 3000,
                              .date = at(1741172589123),
                              .remainingStock = 4}),
        std::make_shared<StockBatch>(StockBatch{.batchNumber = 2,
            .quantity = 10,
            .buyingPrice = 2500,
            .sellingPrice = 3000,
            .date = at(1741272589000, true),
            .remainingStock = 10,
            .expiryDate = at(1772708589000)})};
    // The figures agree with each other. The lines come to 2 x 3000 + 4000 = 10000, less the
    // discount of 500 gives 9500, and the cost is 2 x 2400 = 4800. Of the 5000 paid, 2000 is the
    // later payment, which leaves 3000 for the counter.
    s.sale = std::make_shared<SaleEntry>(SaleEntry{.orderNumber = QStringLiteral("TDR7KQ2M9X"),
        .productName = QStringLiteral("Panadol +1 zaidi"),
        .amount = 9500,
        .date = at(1741172589000),
        .paid = false,
        .paidAmount = 5000,
        .customerName = QStringLiteral("Asha"),
        .sellerName = QStringLiteral("Admin"),
        .discount = 500,
        .items = {SaleItemEntry{.productId = QStringLiteral("1741172589123"),
                      .productName = QStringLiteral("Panadol"),
                      .unit = QStringLiteral("BOX"),
                      .quantity = 2,
                      .sellingPrice = 3000,
                      .buyingPrice = 2400},
            SaleItemEntry{.productId = QStringLiteral("s1"),
                .productName = QStringLiteral("Ushauri"),
                .unit = QStringLiteral("SERVICE"),
                .quantity = 1,
                .sellingPrice = 4000}},
        .payments = {DebtPayment{.id = QStringLiteral("1741272589000"),
            .amount = 2000,
            .paymentMethod = QStringLiteral("mobile"),
            .date = at(1741272589000)}},
        .totalCogs = 4800});
    s.expense = std::make_shared<Expense>(Expense{.id = QStringLiteral("e1"),
        .category = QStringLiteral("Umeme"),
        .amount = 15000,
        .date = at(1741172589000),
        .recordedBy = QStringLiteral("Admin"),
        .isPrivate = true});
    s.customer = std::make_shared<Customer>(Customer{.id = QStringLiteral("c1"),
        .name = QStringLiteral("Asha"),
        .phone = QStringLiteral("+255712345678"),
        .address = QStringLiteral("Kariakoo")});
    // Two payments with different methods test that the list keeps its length and order.
    // paidAmount equals the second payment alone, so it has to be stored as its own field and
    // can't be rebuilt from the sum of 50000.
    s.supplier = std::make_shared<Supplier>(Supplier{.id = QStringLiteral("s1"),
        .name = QStringLiteral("Juma"),
        .phone = QStringLiteral("0712000000"),
        .businessName = QStringLiteral("Juma"),
        .totalDebt = 50000,
        .paidAmount = 20000,
        .payments = {SupplierPayment{.id = QStringLiteral("p1"),
                         .amount = 30000,
                         .method = QStringLiteral("mzigo"),
                         .date = at(1741172589000)},
            SupplierPayment{.id = QStringLiteral("p2"),
                .amount = 20000,
                .method = QStringLiteral("cash"),
                .date = at(1741272589000)}}});
    s.note = std::make_shared<AppNote>(AppNote{.id = QStringLiteral("n1"),
        .title = QStringLiteral("Oda"),
        .content = QStringLiteral("Agiza sukari"),
        .createdAt = at(1741172589000)});
    // The two permissions set are the first and the last entry of kPermissionFlags, so a shift or
    // a cut at either end of the flags would show up in the comparison.
    s.user = std::make_shared<AppUser>(AppUser::withRole({.id = QStringLiteral("u1"),
        .ownerName = QStringLiteral("Neema"),
        .phone = QStringLiteral("0712345678"),
        .username = QStringLiteral("neema"),
        .pin = QStringLiteral("pbkdf2-sha256$100000$c2FsdA==$aGFzaA=="),
        .role = UserRole::seller,
        .createdAt = at(1741172589000),
        .permissions
        = SellerPermissions::none().copyWith({.canRecordSales = true, .canViewTeamActivity = true}),
        .mustChangePinOnFirstLogin = true}));
    s.refund = std::make_shared<RefundEntry>(RefundEntry{.id = QStringLiteral("r1"),
        .orderNumber = QStringLiteral("TDR7KQ2M9X"),
        .items = {RefundItem{.productId = QStringLiteral("1741172589123"),
            .productName = QStringLiteral("Panadol"),
            .unit = QStringLiteral("BOX"),
            .quantity = 1,
            .sellingPrice = 3000,
            .buyingPrice = 2400}},
        .amount = 3000,
        .date = at(1741372589000),
        .reason = QStringLiteral("Hakuna sababu")});
    // The date carries microseconds (…123456), unlike the dates made with at(). A JSON text that
    // kept milliseconds alone would return …123000 and fail the comparison.
    s.loss = StockLoss{.id = QStringLiteral("1741172589123456"),
        .productId = QStringLiteral("1741172589123"),
        .productName = QStringLiteral("Panadol"),
        .unit = QStringLiteral("BOX"),
        .quantity = 1,
        .costValue = 2400,
        .sellingValue = 3000,
        .reason = QString::fromUtf16(kLossReasonExpired),
        .recordedBy = QStringLiteral("Admin"),
        .date = DateTime::fromMicrosecondsSinceEpoch(1741172589123456)};
    return s;
}

} // namespace

TEST(BoxRoundTrip, EveryRecordSurvivesAReopenOfTheStore)
{
    // Must outlive both stores below, so it comes first.
    TempFolder home;
    const Shop shop = makeShop();
    {
        // The inner block ends the first store's life before the second one opens the same folder.
        // Without it, two stores would be open on the same data and the test would say nothing
        // about a reopen.
        auto store = openStore(home.path());
        store->openBox<Product>("products")->put(shop.product->id.toStdString(), shop.product);
        // Sales are keyed by order number, while the other records use their id. The reads below
        // must use the same keys.
        store->openBox<SaleEntry>("sales")->put(shop.sale->orderNumber.toStdString(), shop.sale);
        store->openBox<Expense>("expenses")->put(shop.expense->id.toStdString(), shop.expense);
        store->openBox<Customer>("customers")->put(shop.customer->id.toStdString(), shop.customer);
        store->openBox<Supplier>("suppliers")->put(shop.supplier->id.toStdString(), shop.supplier);
        store->openBox<AppNote>("notes")->put(shop.note->id.toStdString(), shop.note);
        store->openBox<AppUser>("sellers")->put(shop.user->id.toStdString(), shop.user);
        // A loss has no typed box here: it is turned into JSON and kept as a string, so this entry
        // tests toJsonText and fromJsonText together with the store.
        store->openBox<std::string>("stock_losses")
            ->put(shop.loss.id.toStdString(), shop.loss.toJsonText().toStdString());
        // Records that live inside others, and refunds, on their own too.
        auto loose = store->openBox<morv::Value>("loose");
        // Batches and the refund are already shared pointers and go in as they are. The other
        // records are plain members or list elements, so each is first copied into a shared object
        // of its own.
        loose->put("batch", morv::Value(shop.product->batches.front()));
        loose->put("refund", morv::Value(shop.refund));
        loose->put("permissions", morv::Value(std::make_shared<SellerPermissions>(shop.user->permissions)));
        loose->put("line", morv::Value(std::make_shared<SaleItemEntry>(shop.sale->items.front())));
        loose->put("payment", morv::Value(std::make_shared<DebtPayment>(shop.sale->payments.front())));
        loose->put("refundLine", morv::Value(std::make_shared<RefundItem>(shop.refund->items.front())));
        loose->put("supplierPayment",
            morv::Value(std::make_shared<SupplierPayment>(shop.supplier->payments.back())));
    }

    auto store = openStore(home.path());
    // Both sides are dereferenced so that the records are compared by value; the pointers
    // themselves would differ after a reopen.
    EXPECT_EQ(*store->openBox<Product>("products")->get(shop.product->id.toStdString()), *shop.product);
    EXPECT_EQ(*store->openBox<SaleEntry>("sales")->get(shop.sale->orderNumber.toStdString()), *shop.sale);
    EXPECT_EQ(*store->openBox<Expense>("expenses")->get("e1"), *shop.expense);
    EXPECT_EQ(*store->openBox<Customer>("customers")->get("c1"), *shop.customer);
    EXPECT_EQ(*store->openBox<Supplier>("suppliers")->get("s1"), *shop.supplier);
    EXPECT_EQ(*store->openBox<AppNote>("notes")->get("n1"), *shop.note);
    EXPECT_EQ(*store->openBox<AppUser>("sellers")->get("u1"), *shop.user);
    const auto lossText = store->openBox<std::string>("stock_losses")->get(shop.loss.id.toStdString());
    // Stops the test here when the entry is missing, because the next line dereferences the
    // result.
    ASSERT_TRUE(lossText);
    EXPECT_EQ(StockLoss::fromJsonText(QString::fromStdString(*lossText)), shop.loss);

    auto loose = store->openBox<morv::Value>("loose");
    // Reads an entry as a generic record; the caller then asks for the concrete type. That type
    // has to be the one stored under the key, as nothing in the box's own type says which it is.
    const auto record = [&](const char* key) { return loose->get(key).as<morv::RecordValue>(); };
    EXPECT_EQ(*record("batch").as<StockBatch>(), *shop.product->batches.front());
    EXPECT_EQ(*record("refund").as<RefundEntry>(), *shop.refund);
    EXPECT_EQ(*record("permissions").as<SellerPermissions>(), shop.user->permissions);
    EXPECT_EQ(*record("line").as<SaleItemEntry>(), shop.sale->items.front());
    EXPECT_EQ(*record("payment").as<DebtPayment>(), shop.sale->payments.front());
    EXPECT_EQ(*record("refundLine").as<RefundItem>(), shop.refund->items.front());
    EXPECT_EQ(*record("supplierPayment").as<SupplierPayment>(), shop.supplier->payments.back());
}
