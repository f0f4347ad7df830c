// The real counter devices' settings as the point of sale reads them.
#include "../../core/pos/fakes.h"
#include "log_capture.h"
#include "pos_test_support.h"

namespace tendaro::test {
namespace {

TEST(PosDevicesTest, SettingsDefaultOnAndAnUnreadableOneCountsAsOff)
{
    ScreenContext context;
    {
        ScopedPosStore store;
        const sales::PosDevices devices = sales::PosDevices::defaults(context);
        EXPECT_TRUE(devices.autoPrint());
        EXPECT_TRUE(devices.drawerOnCash());
        PosSettings::setAutoPrint(false);
        EXPECT_FALSE(devices.autoPrint());
        EXPECT_TRUE(devices.drawerOnCash());
        // A value of another type cannot be read: no device is driven on a guess.
        store.store->put("drawerOnCash", morv::Value("ndiyo"));
        LogCapture log;
        EXPECT_FALSE(devices.drawerOnCash());
        EXPECT_TRUE(log.contains(QStringLiteral("PosSettings.drawerOnCash: ")));
    }
}

TEST(PosDevicesTest, CompletedKeepsTheGivenDevicesAndFillsTheRest)
{
    ScreenContext context;
    int kicks = 0;
    sales::PosDevices mine;
    mine.openDrawer = [&kicks] { ++kicks; };
    const sales::PosDevices all = sales::PosDevices::completed(mine, context);
    all.openDrawer();
    EXPECT_EQ(kicks, 1);
    EXPECT_TRUE(all.displayCart && all.displayPaid && all.displayIdle && all.displayAutoConnect
        && all.printReceipt && all.autoPrint && all.drawerOnCash);
}

} // namespace
} // namespace tendaro::test
