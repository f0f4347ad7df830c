// The forms' window and ledger, plus the accounts state with a chosen user
// signed in, for the stock list screens.
#pragma once

#include "forms_test_support.h"

#include "core/services/cloud_functions.h"
#include "core/state/auth_state.h"
#include "features/inventory/inventory_page.h"
#include "models/account.h"

namespace tendaro::test {

enum class Who { nobody, owner, seller };

// Each test starts with the owner signed in; a test needing someone else calls signIn() again
// before opening its page.
class StockScreenTest : public FormsTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because the lines below use device. functions must then
        // exist before signIn(), which passes its raw pointer to the accounts state.
        FormsTest::SetUp();
        CloudFunctions::Dependencies fn;
        fn.cloud = device->client.get();
        fn.cloudReady = [] { return true; };
        fn.installedBuild = [] { return qint64{14}; };
        functions = std::make_unique<CloudFunctions>(fn);
        signIn(Who::owner);
    }
    void TearDown() override
    {
        // The window goes before auth because its pages are built from a context that holds auth
        // as a raw pointer. settleUi() lets pending work finish while auth still exists.
        window.reset();
        settleUi();
        auth.reset();
        FormsTest::TearDown();
    }

    // A new accounts state with `who` signed in; pages made afterwards read it.
    void signIn(Who who, SellerPermissions permissions = SellerPermissions::none())
    {
        auto box = device->auth();
        const AppUser owner = AppUser::withRole({.id = QStringLiteral("owner-1"),
            .ownerName = QStringLiteral("Mama Neema"),
            .phone = QStringLiteral("0712345678"),
            .username = QStringLiteral("admin"),
            .pin = QStringLiteral("x"),
            .role = UserRole::admin});
        // Both accounts are written on every call, under fixed keys, so a repeated sign-in
        // replaces them instead of adding more. Only currentUserId differs between the cases
        // below.
        box->put("adminUser", morv::Value(std::make_shared<AppUser>(owner)));
        box->put("isRegistered", morv::Value(true));
        const AppUser seller = AppUser::withRole({.id = QStringLiteral("seller-1"),
            .ownerName = QStringLiteral("Juma"),
            .phone = QStringLiteral("0755000111"),
            .username = QStringLiteral("juma"),
            .pin = QStringLiteral("x"),
            .role = UserRole::seller,
            .permissions = permissions});
        device->store->openBox<AppUser>("sellers")->put("seller-1", std::make_shared<AppUser>(seller));
        switch (who) {
        case Who::nobody:
            // Removing the key matters when an earlier call, such as the one in SetUp(), has
            // already stored a user. The shop stays registered.
            box->deleteKey("currentUserId");
            break;
        case Who::owner:
            box->put("currentUserId", morv::Value(std::string("owner-1")));
            break;
        case Who::seller:
            box->put("currentUserId", morv::Value(std::string("seller-1")));
            break;
        }
        // The old state is destroyed before its successor is built, so two never work on the same
        // store at once. The boxes are already filled by now, ready for init().
        auth.reset();
        AuthState::Dependencies deps;
        deps.store = device->store.get();
        deps.cloud = device->service.get();
        deps.functions = functions.get();
        deps.cloudReady = [] { return true; };
        auth = std::make_unique<AuthState>(deps);
        // Blocks until init() finishes, so callers can open a page straight after signIn()
        // returns.
        auto r = QCoro::waitFor(auth->init(std::nullopt));
        ASSERT_TRUE(r.has_value());
        context.auth = auth.get();
    }

    // Adds through the ledger: services by addService, everything else by addProduct.
    void put(const Product& p)
    {
        if (p.isService()) {
            device->ledger->addService(p);
        } else {
            device->ledger->addProduct(p);
        }
    }
    // The buying price is half the selling price in whole numbers, so 1928 gives 964 and 555 gives
    // 277. Fields not named here keep their defaults; callers change them on the returned copy
    // before put().
    static Product goodsNamed(const QString& id, const QString& name, qint64 stock, qint64 price = 1000,
        const QString& category = QStringLiteral("General"))
    {
        return Product{.id = id,
            .name = name,
            .category = category,
            .unit = QStringLiteral("PCS"),
            .buyingPrice = price / 2,
            .sellingPrice = price,
            .stock = stock};
    }

    static DateTime hoursFrom(const DateTime& d, double hours)
    {
        // Counts in microseconds so that part hours work: 48 hours is 172,800,000,000 and 0.5 is
        // 1,800,000,000. The cast drops any fraction of a microsecond.
        return d.add(std::chrono::microseconds(static_cast<qint64>(hours * 3'600'000'000.0)));
    }

    // Call this before openStock() when a test depends on the phone or desktop layout.
    void setWidth(int width, int height = 800)
    {
        window->resize(width, height);
        settleUi();
    }

    inventory::InventoryPage* openStock(
        inventory::InventoryFilter filter = inventory::InventoryFilter::available)
    {
        auto* page = new inventory::InventoryPage(context, filter);
        // Without a transition there is no animation to catch half way in a picture. The task is
        // not awaited, as the page is still open when this returns.
        auto task = root->push(page, ui::RouteSettings{QString(), ui::RouteTransition::None});
        Q_UNUSED(task);
        settleUi();
        return page;
    }

    // Declared before auth so that it is destroyed after it, since AuthState is given a raw
    // pointer to this object.
    std::unique_ptr<CloudFunctions> functions;
    std::unique_ptr<AuthState> auth;
};

} // namespace tendaro::test
