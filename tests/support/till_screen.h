// A screen test on a test till: the navigator window over a real ledger
// (record store in a temporary folder, embedded cloud in memory), the
// till's offline functions, a manual clock and the accounts once a test
// signs somebody in.
#pragma once

#include "faulty_file_system.h"
#include "navigator_window.h"
#include "till_accounts.h"

#include "core/util/clock.h"
#include "features/common/screen_context.h"

#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace tendaro::test {

class TillScreenTest : public NavigatorWindowTest
{
protected:
    // The till on the manual clock, with the ledger and the app folder in
    // the screen context; the window is opened after.
    void openTill()
    {
        Clock::setCurrent(&clock);
        cloud = memoryCloud();
        device = std::make_unique<Device>(*cloud, QString::fromLatin1(Device::kOwner), disk);
        device->init();
        functions = tillFunctions(*device);
        context.business = device->ledger.get();
        context.appFolder = appFolder.path();
    }

    // The window first, then the accounts, functions and ledger.
    void closeTill()
    {
        window.reset();
        settleUi();
        auth.reset();
        functions.reset();
        device.reset();
        Clock::setCurrent(nullptr);
    }

    static AppUser seller(const SellerPermissions& permissions) { return tillSeller(permissions); }
    // A fresh accounts state with the owner stored and `signedIn` (an id, or
    // "" for nobody) signed in; `extra` is stored as a seller.
    void signIn(const QString& signedIn, std::optional<AppUser> extra = std::nullopt)
    {
        auth = signInOnTill(*device, functions.get(), signedIn, std::move(extra));
        ASSERT_TRUE(auth);
        context.auth = auth.get();
    }

    ManualClock clock;
    // The till's disk: fill() it to see what a full disk does to a screen.
    std::shared_ptr<FaultyFileSystem> disk = std::make_shared<FaultyFileSystem>();
    QTemporaryDir appFolder;
    std::unique_ptr<cloud::EmbeddedCloud> cloud;
    std::unique_ptr<Device> device;
    std::unique_ptr<CloudFunctions> functions;
    std::unique_ptr<AuthState> auth;
    ScreenContext context;
};

} // namespace tendaro::test
