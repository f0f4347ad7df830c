// A seller the owner suspends or removes on the till that hosts the cloud,
// while she works on a second till joined over the link: she closes the
// window, the host stops, her till starts again on its own. Her saved
// session opens the suspended page, never the shell, and nothing can be
// sold in her name.

#include "app/app_services.h"
#include "app/app_shell.h"
#include "app/shell_parts.h"
#include "core/services/firebase_init.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "embedded_till.h"
#include "event_loop.h"
#include "features/sales/desktop_sales_hub.h"
#include "registered_shop.h"
#include "store/morv.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace tendaro {
namespace {

using test::settle;
using test::Till;

const QString kPhone = QStringLiteral("0712345678");
const QString kPin = QStringLiteral("4826");
const QString kJuma = QStringLiteral("seller_juma");

enum class OwnerStep { suspend, remove };

struct KeptOutCase
{
    const char* name;
    OwnerStep step;
};

void PrintTo(const KeptOutCase& c, std::ostream* out)
{
    *out << c.name;
}

class KeptOutSeller : public ::testing::TestWithParam<KeptOutCase>
{
protected:
    // The seller signed in on the linked till when the owner acts on the
    // host; both tills then close, the host last.
    void ownerActsWhileSheWorks(OwnerStep step)
    {
        test::writeHostSettings(hostFolder);
        test::writeLinkedSettings(linkedFolder, hostFolder);
        Till host(hostFolder.path());
        ASSERT_TRUE(host.started);
        ASSERT_FALSE(test::registerShop(host, {.phone = kPhone, .pin = kPin}).isEmpty());
        ASSERT_TRUE(test::addShopSeller(host, kJuma, QStringLiteral("Juma"), QStringLiteral("1111")));
        host.sync();
        host.addGoods(QStringLiteral("mchele"), QStringLiteral("Mchele"), 40);
        host.sync();

        Till linked(linkedFolder.path());
        ASSERT_TRUE(linked.started);
        // The temporary PIN replaced: her session is now kept across a restart.
        ASSERT_TRUE(test::sellerSignedIn(
            linked, kPhone, QStringLiteral("juma"), QStringLiteral("1111"), QStringLiteral("5555")));
        ASSERT_FALSE(linked.auth()->mustChangePin());
        linked.auth()->notifyListeners();
        ASSERT_TRUE(QTest::qWaitFor([&] { return linked.auth()->watchedSellerId() == kJuma; }, 10000));
        linked.sync();
        ASSERT_FALSE(linked.auth()->isAccessRevoked());

        const SellerWrite written = step == OwnerStep::suspend
            ? QCoro::waitFor(host.auth()->deactivateSeller(kJuma))
            : QCoro::waitFor(host.auth()->deleteSeller(kJuma));
        ASSERT_EQ(written, SellerWrite::sent);
        ASSERT_TRUE(QTest::qWaitFor([&] { return linked.auth()->isAccessRevoked(); }, 15000));
        settle();
    }

    QTemporaryDir hostFolder;
    QTemporaryDir linkedFolder;
};

TEST_P(KeptOutSeller, HerSavedSessionOpensTheSuspendedPageWithTheHostOff)
{
    ownerActsWhileSheWorks(GetParam().step);
    ASSERT_FALSE(HasFatalFailure());

    // Her till alone: the first till does not answer.
    morv::MorvImpl store;
    AppServices linked(store);
    struct ResetCloudApp
    {
        ~ResetCloudApp() { FirebaseInit::resetForTesting(); }
    } resetCloudApp;
    AppServices::Options options;
    options.appFolder = linkedFolder.path();
    const auto started = QCoro::waitFor(linked.start(options));
    ASSERT_TRUE(started.has_value()) << started.error().toStdString();
    AuthState* auth = linked.auth();
    ASSERT_TRUE(auth->currentUser().has_value()) << "her saved session is read";
    EXPECT_EQ(auth->currentUser()->id, kJuma);
    EXPECT_TRUE(auth->isAccessRevoked());
    EXPECT_TRUE(auth->isKeptOut());
    // Her PIN does not let her in again on this till either.
    EXPECT_EQ(auth->loginSeller(QStringLiteral("juma"), QStringLiteral("5555")).status,
        LocalPinStatus::deactivated);

    auto shell = std::make_unique<AppShell>(linked.screenContext(nullptr, linkedFolder.path()));
    shell->resize(1366, 768);
    shell->show();
    settle();
    EXPECT_TRUE(shell->isShowingAccessRevoked());
    ASSERT_NE(shell->revokedScreen(), nullptr);
    EXPECT_TRUE(shell->revokedScreen()->isVisible());
    EXPECT_TRUE(shell->visibleKeys().isEmpty()) << shell->visibleKeys().join(u' ').toStdString();
    EXPECT_EQ(shell->findChild<sales::DesktopSalesHub*>(), nullptr) << "no point of sale";
    EXPECT_TRUE(linked.business()->salesHistory().isEmpty());
    shell.reset();
    settle();
}

const KeptOutCase kCases[] = {
    {"Suspended", OwnerStep::suspend},
    {"Removed", OwnerStep::remove},
};

INSTANTIATE_TEST_SUITE_P(OwnerSteps, KeptOutSeller, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<KeptOutCase>& c) { return std::string(c.param.name); });

} // namespace
} // namespace tendaro
