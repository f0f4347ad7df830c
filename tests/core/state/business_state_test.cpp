// The ledger's life cycle against the real record store and the embedded
// cloud: start-up, loading a shop from its boxes, changing shop and the
// device wipe.

#include "ledger_test_support.h"
#include "log_capture.h"

#include <nlohmann/json.hpp>

using namespace tendaro;
using namespace tendaro::test;

namespace {

// Returns a shared pointer because the product box takes its records in that form.
std::shared_ptr<Product> product(const QString& id, const QString& name, qint64 stock = 0)
{
    return std::make_shared<Product>(Product{.id = id, .name = name, .unit = "PCS", .stock = stock});
}

// Keeps the order of the list, so comparing the result checks the sequence as well as the
// contents.
QStringList ids(const BusinessState::ProductList& list)
{
    QStringList out;
    for (const auto& p : list) {
        out << p->id;
    }
    return out;
}

// A missing key, a value of another kind and a stored empty list all give an empty result; a test
// that must tell them apart has to ask the box with containsKey.
QStringList knownShops(Device& d)
{
    const morv::Value v = d.auth()->get("knownShops");
    QStringList out;
    if (const auto* l = v.getIf<morv::StringList>()) {
        for (const auto& s : *l) {
            out << QString::fromStdString(s);
        }
    }
    return out;
}

// Unlike knownShops, this keeps absent and empty apart: no text stored gives nullopt, while a
// stored empty text gives "". The switch back to the main shop relies on that difference.
std::optional<std::string> activeShopIdInAuth(Device& d)
{
    const morv::Value v = d.auth()->get("activeShopId");
    if (const auto* s = v.getIf<std::string>()) {
        return *s;
    }
    return std::nullopt;
}

} // namespace

// Runs start-up once for each stored value. Absent, empty and refused values all lead to the main
// shop; only the valid branch id binds other boxes.
TEST(LedgerStartUp, ActiveShopIdChoosesTheBoxesToBind)
{
    struct Case
    {
        const char* name;
        // nullopt means the key is not written at all, which is a different start from writing an
        // empty text.
        std::optional<morv::Value> stored;
        std::optional<QString> shop;
        bool logsRefusal;
    };
    const Case cases[] = {
        {"absent", std::nullopt, std::nullopt, false},
        {"empty text", morv::Value(""), std::nullopt, false},
        {"a branch", morv::Value("B7"), QStringLiteral("B7"), false},
        {"an id that would escape the box name", morv::Value("../profile"), std::nullopt, true},
        {"a value no shop id has", morv::Value(true), std::nullopt, true},
    };
    auto backend = memoryCloud();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the device, so it outlives it and is already there when the device is
        // built.
        LogCapture log;
        Device d(*backend);
        // These records mark the main shop's boxes. Seeing them after init proves the main shop
        // was bound, and missing them in the branch case proves its boxes are separate.
        d.box<Product>("products")->put("main-1", product("main-1", "Sukari"));
        d.box<morv::Value>("profile")->put("businessName", morv::Value("Duka Kuu"));
        if (c.stored) {
            d.auth()->put("activeShopId", *c.stored);
        }
        // Connected before init, since a signal sent during init would otherwise go uncounted.
        QSignalSpy changed(d.ledger.get(), &BusinessState::changed);
        d.init();

        EXPECT_EQ(d.ledger->activeShopId(), c.shop);
        EXPECT_EQ(d.service->shopId(), c.shop);
        EXPECT_EQ(changed.count(), 0) << "init does not notify";
        // Compares in both directions: the accepted values must not log a refusal either.
        EXPECT_EQ(log.contains("init: invalid activeShopId"), c.logsRefusal);
        if (c.shop) {
            // A branch seen for the first time: its nine boxes exist, empty,
            // and the ledger starts with the default profile.
            for (const auto& base : BusinessState::shopBoxBaseNames()) {
                // The box suffix is the shop id in lower case after two underscores, so "B7" turns
                // "products" into "products__b7", while activeShopId keeps the capital letter.
                EXPECT_TRUE(d.store->isBoxOpen((base + "__b7").toStdString())) << base.toStdString();
            }
            EXPECT_TRUE(d.ledger->products().isEmpty());
            EXPECT_EQ(d.ledger->businessName(), "Jina la Biashara");
        } else {
            EXPECT_EQ(ids(d.ledger->products()), QStringList{"main-1"});
            EXPECT_EQ(d.ledger->businessName(), "Duka Kuu");
        }
    }
}

// Fills every box first and then loads once, mixing good records with damaged ones, to check the
// order of each list and that a bad entry costs only itself.
TEST(LedgerStartUp, LoadsTheShopFromItsBoxes)
{
    auto backend = memoryCloud();
    LogCapture log;
    Device d(*backend);
    const auto at = [](int dayOfMonth) { return *DateTime::local(2025, 3, dayOfMonth, 10); };

    auto profile = d.box<morv::Value>("profile");
    profile->put("businessPhone", morv::Value("0712 345 678"));
    profile->put("businessEmail", morv::Value("duka@mfano.tz"));
    profile->put("customCategories", morv::Value(morv::StringList{"Vinywaji", "Nafaka"}));
    // Stored empty on purpose: a missing key would give the eight default categories instead.
    profile->put("expenseCategories", morv::Value(morv::StringList{}));
    // Refunds are kept as one JSON text in the profile. The array holds one object and a bare "x",
    // and the object's items hold one object and a bare 7; the checks below expect one refund with
    // one item, so entries that are not objects are dropped. The amount 3000.0 loads as 3000, and
    // the null reason as an empty text.
    profile->put("refunds",
        morv::Value(
            R"([{"order":"TDR2","id":"77","amount":3000.0,"reason":null,"date":"2025-03-02T10:00:00.000",)"
            R"("items":[{"productId":"p1","productName":"Sukari","unit":"KG","quantity":1,)"
            R"("sellingPrice":"3000","buyingPrice":2500},7]},"x"])"));

    // Days 3, 9, 1 are neither rising nor falling, so the expected newest-first order 9, 3, 1
    // cannot come from the order of insertion or its reverse.
    for (int dayOfMonth : {3, 9, 1}) {
        const QString key = QStringLiteral("TDR%1").arg(dayOfMonth);
        d.box<SaleEntry>("sales")->put(key.toStdString(),
            std::make_shared<SaleEntry>(
                SaleEntry{.orderNumber = key, .amount = 100, .date = at(dayOfMonth)}));
        const QString eid = QStringLiteral("e%1").arg(dayOfMonth);
        d.box<Expense>("expenses")
            ->put(eid.toStdString(),
                std::make_shared<Expense>(Expense{.id = eid, .amount = 5, .date = at(dayOfMonth)}));
    }
    // Inserted as b, a, c, so the expected a, b, c for products shows the box's key order at work;
    // the notes getter gives the same keys reversed.
    for (const char* id : {"b", "a", "c"}) {
        d.box<Product>("products")->put(id, product(QString::fromLatin1(id), "x"));
        d.box<AppNote>("notes")->put(id, std::make_shared<AppNote>(AppNote{.id = QString::fromLatin1(id)}));
    }
    const StockLoss loss{.id = "L1", .productId = "p1", .quantity = 2, .date = at(4)};
    const StockLoss newer{.id = "L2", .productId = "p1", .quantity = 1, .date = at(8)};
    d.box<std::string>("stock_losses")->put("L1", loss.toJsonText().toStdString());
    // The key L0 sorts before both good records, so the load has to get past the broken text to
    // reach them.
    d.box<std::string>("stock_losses")->put("L0", std::string("{not json"));
    d.box<std::string>("stock_losses")->put("L2", newer.toJsonText().toStdString());

    d.init();
    const auto& ledger = *d.ledger;
    EXPECT_EQ(ledger.businessPhone(), "255712345678");
    // The number is normalised in memory only: spaces go and the leading 0 becomes 255, while the
    // box keeps the text as it was entered.
    EXPECT_EQ(profile->get("businessPhone").as<std::string>(), "0712 345 678") << "not written back";
    EXPECT_EQ(ledger.businessEmail(), "duka@mfano.tz");
    EXPECT_EQ(ledger.customCategories(), (QStringList{"Vinywaji", "Nafaka"}));
    EXPECT_TRUE(ledger.expenseCategories().isEmpty()) << "a stored empty list means no categories";
    EXPECT_EQ(ids(ledger.products()), (QStringList{"a", "b", "c"})) << "box key order";

    QStringList sales;
    for (const auto& s : ledger.salesHistory()) {
        sales << s->orderNumber;
    }
    EXPECT_EQ(sales, (QStringList{"TDR9", "TDR3", "TDR1"}));
    QStringList expenses;
    for (const auto& e : ledger.expenses()) {
        expenses << e->id;
    }
    EXPECT_EQ(expenses, (QStringList{"e9", "e3", "e1"}));
    QStringList notes;
    for (const auto& n : ledger.notes()) {
        notes << n->id;
    }
    EXPECT_EQ(notes, (QStringList{"c", "b", "a"})) << "the getter gives the last first";

    // The size is asserted first because the next two lines index into the list. The loss of the
    // 8th comes before that of the 4th, and whole records are compared, so the JSON form must
    // bring back every compared field.
    ASSERT_EQ(ledger.stockLosses().size(), 2);
    EXPECT_EQ(ledger.stockLosses()[0], newer);
    EXPECT_EQ(ledger.stockLosses()[1], loss);
    EXPECT_TRUE(log.contains("stock loss parse error: "));

    ASSERT_EQ(ledger.refunds().size(), 1);
    const auto& refund = ledger.refunds()[0];
    EXPECT_EQ(refund.orderNumber, "TDR2");
    EXPECT_EQ(refund.amount, 3000);
    EXPECT_EQ(refund.reason, "");
    ASSERT_EQ(refund.items.size(), 1);
    EXPECT_EQ(refund.items[0].sellingPrice, 0) << "a text is not a number";
    EXPECT_EQ(refund.items[0].buyingPrice, 2500);

    // The records in memory are the box's own objects.
    EXPECT_EQ(ledger.products()[0], d.box<Product>("products")->get("a"));
}

// Shows two ways of meeting bad profile data: refunds that cannot be parsed are logged and left
// out, but a value or list element of the wrong kind makes init return an error. Each block has
// its own scope, so one device is gone before the next joins the same cloud.
TEST(LedgerStartUp, DefaultsAndBadProfileValues)
{
    auto backend = memoryCloud();
    {
        Device d(*backend);
        d.init();
        EXPECT_EQ(d.ledger->businessPhone(), "---");
        EXPECT_EQ(d.ledger->expenseCategories(), BusinessState::defaultExpenseCategories());
        EXPECT_EQ(d.ledger->expenseCategories().size(), 8);
        EXPECT_EQ(d.ledger->actorName(), "Admin");
        EXPECT_TRUE(d.ledger->actorIsAdmin());
    }
    {
        LogCapture log;
        Device d(*backend);
        // Valid JSON, but an object where an array is needed, so it is the shape that is refused
        // and not the syntax.
        d.box<morv::Value>("profile")->put("refunds", morv::Value("{\"order\":1}"));
        d.init();
        EXPECT_TRUE(d.ledger->refunds().isEmpty());
        EXPECT_TRUE(log.contains("refunds parse: "));
    }
    {
        Device d(*backend);
        d.box<morv::Value>("profile")->put("businessName", morv::Value(42));
        // Calls the ledger's init directly because the error is the expected result here.
        EXPECT_FALSE(QCoro::waitFor(d.ledger->init()).has_value()) << "a profile value of the wrong kind";
    }
    {
        Device d(*backend);
        // One number among the texts fails the whole load; it is not skipped as stray refund
        // entries are.
        d.box<morv::Value>("profile")->put(
            "customCategories", morv::Value(morv::List{morv::Value("Nafaka"), morv::Value(3)}));
        EXPECT_FALSE(QCoro::waitFor(d.ledger->init()).has_value()) << "a category that is not text";
    }
}

// Follows one device through main, B7, main, B7, C9 and B7 again, then a restart, checking after
// the steps that the ledger, the cloud service and the auth box agree on the shop.
TEST(LedgerShops, SwitchToABranchAndBack)
{
    auto backend = memoryCloud();
    Device d(*backend);
    d.box<Product>("products")->put("main-1", product("main-1", "Sukari"));
    // An unrelated auth key, read again near the end to show that switching writes only its own
    // entries.
    d.auth()->put("currentUserId", morv::Value("u1"));
    d.init();
    QSignalSpy changed(d.ledger.get(), &BusinessState::changed);

    ASSERT_TRUE(QCoro::waitFor(d.ledger->switchShop(QStringLiteral("B7"))).has_value());
    // The load and the rebinding together give a single notification, so listeners do not see a
    // half-switched ledger announced.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(d.ledger->activeShopId(), QStringLiteral("B7"));
    EXPECT_EQ(d.service->shopId(), QStringLiteral("B7"));
    EXPECT_TRUE(d.ledger->products().isEmpty());
    EXPECT_EQ(activeShopIdInAuth(d), "B7");
    EXPECT_EQ(knownShops(d), QStringList{"B7"});

    // Writes now go to the branch's boxes.
    d.ledger->addProduct(Product{.id = "br-1", .name = "Mchele", .unit = "KG", .stock = 3});
    // Both boxes are checked, because a write that reached the branch and also the main shop would
    // pass the first line alone.
    EXPECT_TRUE(d.box<Product>("products__b7")->containsKey("br-1"));
    EXPECT_FALSE(d.box<Product>("products")->containsKey("br-1"));

    // A null QString names the main shop. It is recorded as an empty text and the key is not
    // removed; start-up reads that text as the main shop too.
    ASSERT_TRUE(QCoro::waitFor(d.ledger->switchShop(QString())).has_value());
    EXPECT_EQ(d.ledger->activeShopId(), std::nullopt);
    EXPECT_EQ(d.service->shopId(), std::nullopt);
    // The main shop's product comes back from its box, so leaving a shop does not delete its
    // records.
    EXPECT_EQ(ids(d.ledger->products()), QStringList{"main-1"});
    EXPECT_EQ(activeShopIdInAuth(d), "");
    EXPECT_EQ(knownShops(d), QStringList{"B7"}) << "the main shop is never known";

    // B7 is visited again after C9: the list must neither repeat it nor move it to the end.
    ASSERT_TRUE(QCoro::waitFor(d.ledger->switchShop(QStringLiteral("B7"))).has_value());
    ASSERT_TRUE(QCoro::waitFor(d.ledger->switchShop(QStringLiteral("C9"))).has_value());
    ASSERT_TRUE(QCoro::waitFor(d.ledger->switchShop(QStringLiteral("B7"))).has_value());
    EXPECT_EQ(knownShops(d), (QStringList{"B7", "C9"})) << "each branch once, in first-switch order";
    EXPECT_EQ(ids(d.ledger->products()), QStringList{"br-1"});
    EXPECT_EQ(d.auth()->get("currentUserId").as<std::string>(), "u1") << "other auth keys untouched";

    // A restart opens the shop recorded last.
    d.ledger = std::make_unique<BusinessState>(*d.service, *d.store);
    // The new ledger starts with nothing in memory, so the shop comes from activeShopId in the
    // auth box and br-1 from the branch's product box. The spy above watched the old ledger and is
    // not read after this.
    d.init();
    EXPECT_EQ(d.ledger->activeShopId(), QStringLiteral("B7"));
    EXPECT_EQ(ids(d.ledger->products()), QStringList{"br-1"});
}

// A refused switch must leave everything as it was: the bound boxes, the recorded shop and the
// listeners.
TEST(LedgerShops, RefusesAShopIdThatIsNotValid)
{
    auto backend = memoryCloud();
    LogCapture log;
    Device d(*backend);
    d.box<Product>("products")->put("main-1", product("main-1", "Sukari"));
    d.init();
    QSignalSpy changed(d.ledger.get(), &BusinessState::changed);
    // Each id fails for its own reason: path characters, a space, and length alone, since 129
    // plain letters have nothing else wrong with them.
    for (const QString& id : {QStringLiteral("../auth"), QStringLiteral("a b"), QString(129, u'x')}) {
        EXPECT_FALSE(QCoro::waitFor(d.ledger->switchShop(id)).has_value());
    }
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(d.ledger->activeShopId(), std::nullopt);
    EXPECT_EQ(ids(d.ledger->products()), QStringList{"main-1"});
    // The key must not even be created, whereas a successful switch to the main shop would leave
    // an empty text there.
    EXPECT_FALSE(d.auth()->containsKey("activeShopId"));
    EXPECT_TRUE(log.contains("switchShop: invalid shop id refused: "));
}

// With the main shop active, the wipe empties its boxes but keeps their files, and removes only
// the shop entries from the auth box.
TEST(LedgerWipe, MainShopActive)
{
    auto backend = memoryCloud();
    Device d(*backend);
    d.box<Product>("products")->put("main-1", product("main-1", "Sukari"));
    d.box<morv::Value>("profile")->put("businessName", morv::Value("Duka Kuu"));
    // A profile key besides the business name, so that the zero length below shows the box was
    // cleared as a whole.
    d.box<morv::Value>("profile")->put("syncV2", morv::Value(true));
    // Both entries are present though they hold empty values, so the checks below show the keys
    // being removed and not merely reset.
    d.auth()->put("activeShopId", morv::Value(""));
    d.auth()->put("knownShops", morv::Value(morv::StringList{}));
    d.auth()->put("adminUser", morv::Value("kept"));
    d.init();
    QSignalSpy changed(d.ledger.get(), &BusinessState::changed);

    ASSERT_TRUE(QCoro::waitFor(d.ledger->clearLocalData()).has_value());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(d.ledger->products().isEmpty());
    // The values in memory must fall back to the defaults as well; clearing the boxes alone would
    // leave the old name showing.
    EXPECT_EQ(d.ledger->businessName(), "Jina la Biashara");
    EXPECT_EQ(d.ledger->expenseCategories().size(), 8);
    for (const char* name :
        {"products", "sales", "expenses", "customers", "suppliers", "notes", "stock_losses", "profile"}) {
        EXPECT_TRUE(d.boxFileExists(name)) << name << " stays, empty";
    }
    EXPECT_EQ(d.box<Product>("products")->length(), 0u);
    EXPECT_EQ(d.box<morv::Value>("profile")->length(), 0u) << "the whole profile box is cleared";
    EXPECT_FALSE(d.auth()->containsKey("activeShopId"));
    EXPECT_FALSE(d.auth()->containsKey("knownShops"));
    EXPECT_TRUE(d.auth()->containsKey("adminUser"));
}

// With a branch active, the wipe must delete the boxes of all listed branches, not just the open
// one, and then return to the main shop.
TEST(LedgerWipe, BranchActiveDeletesEveryKnownBranch)
{
    auto backend = memoryCloud();
    LogCapture log;
    Device d(*backend);
    d.box<Product>("products")->put("main-1", product("main-1", "Sukari"));
    d.init();
    // Visiting C9 and then B7 creates the boxes of both, and leaves one branch inactive and the
    // other active when the wipe starts.
    ASSERT_TRUE(QCoro::waitFor(d.ledger->switchShop(QStringLiteral("C9"))).has_value());
    ASSERT_TRUE(QCoro::waitFor(d.ledger->switchShop(QStringLiteral("B7"))).has_value());
    d.ledger->addProduct(Product{.id = "br-1", .name = "Mchele", .stock = 3});
    // A tampered list: an id that must never become a box name.
    d.auth()->put("knownShops", morv::Value(morv::StringList{"C9", "../pos", "B7"}));
    // Created after the two switches, so the count of one belongs to the wipe alone, although it
    // also changes shop.
    QSignalSpy changed(d.ledger.get(), &BusinessState::changed);

    ASSERT_TRUE(QCoro::waitFor(d.ledger->clearLocalData()).has_value());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(d.ledger->activeShopId(), std::nullopt);
    EXPECT_EQ(d.service->shopId(), std::nullopt);
    for (const auto& base : BusinessState::shopBoxBaseNames()) {
        for (const char* branch : {"__b7", "__c9"}) {
            // Builds names such as "products__b7" and "products__c9". The file and the open state
            // are checked separately, since a box could be closed and still leave its file behind.
            const std::string name = (base + QString::fromLatin1(branch)).toStdString();
            EXPECT_FALSE(d.boxFileExists(name)) << name;
            EXPECT_FALSE(d.store->isBoxOpen(name)) << name;
        }
    }
    // The box that "../pos" points towards must still be open after the wipe.
    EXPECT_TRUE(d.store->isBoxOpen("pos"));
    // The bad id stands between two good ones, so the wipe has to skip it and carry on to delete
    // B7 as well as C9.
    EXPECT_TRUE(log.contains("clearLocalData: invalid shop id in knownShops skipped: ../pos"));
    EXPECT_EQ(d.box<Product>("products")->length(), 0u) << "the main shop's boxes end cleared";
    EXPECT_TRUE(d.ledger->products().isEmpty());

    // The ledger is bound to the main shop again.
    d.ledger->addProduct(Product{.id = "after", .name = "Unga", .stock = 1});
    EXPECT_TRUE(d.box<Product>("products")->containsKey("after"));
}
