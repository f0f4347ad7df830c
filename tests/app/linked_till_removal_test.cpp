// A customer removed on a till linked to the host's cloud while the host's
// own books do not hear it (its owner signed out there): the removal stays,
// in the cloud and in both tills' books, whatever the host meets next: a
// seller of the shop signing in on those books, or its cloud file garbled
// or its log lost and the cloud rebuilt, also once the linked till that
// removed it no longer holds anything of it.

#include "app/app_services.h"
#include "cloud/embedded_cloud.h"
#include "core/services/shop_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/widgets/buttons.h"
#include "core/widgets/navigator.h"
#include "embedded_till.h"
#include "features/more/customers_sheets.h"
#include "models/customer.h"
#include "registered_shop.h"
#include "till_pages.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>

namespace tendaro {
namespace {

using test::Till;

const QString kPhone = QStringLiteral("0712345678");
const QString kPin = QStringLiteral("4826");
const QString kWater = QStringLiteral("maji");
const QString kAsha = QStringLiteral("c-asha");
const QString kAshaName = QStringLiteral("Asha Juma");

// The head of the host's cloud file overwritten: a damaged copy at its
// next start.
bool garble(const QString& database)
{
    QFile file(database);
    return file.open(QIODevice::ReadWrite) && file.write(QByteArray(64, 'x')) == 64;
}

bool holdsCustomer(const Till& till, const QString& id)
{
    const auto customers = till.business()->customers();
    return std::any_of(customers.begin(), customers.end(), [&](const auto& c) { return c->id == id; });
}

// A careful user's answer to each dialog on the way in and out.
QString answer(const test::ReadDialog& d)
{
    for (const QString& button : {QStringLiteral("Toka"), QStringLiteral("Sawa")}) {
        if (d.buttons.contains(button)) {
            return button;
        }
    }
    return d.buttons.value(0);
}

enum class Next {
    // A seller of the shop signs in on the host's books.
    sellerOnTheHost,
    // The host's cloud file garbled; the linked till keeps running.
    garbledFile,
    // The host's cloud log lost after the removal reached its file; the
    // linked till signed out before (its books erased).
    lostLogLinkedSignedOut,
};

struct RemovalCase
{
    const char* name;
    Next next;
};

void PrintTo(const RemovalCase& c, std::ostream* out)
{
    *out << c.name;
}

class LinkedTills : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::writeHostSettings(hostFolder);
        test::writeLinkedSettings(linkedFolder, hostFolder);
    }
    void TearDown() override
    {
        linked.reset();
        host.reset();
        ui::Navigator::clearRoutes();
    }

    // The owner's phone and PIN on the till's sign-in pages.
    void ownerSignsIn(Till& till, const QString& folder)
    {
        test::TillPages pages(*till.services, folder);
        const auto refused = pages.toOwnerPin(kPhone);
        ASSERT_FALSE(refused.has_value()) << refused->toStdString();
        ASSERT_TRUE(pages.typePin(kPin, answer).inShell);
        till.owner = uid;
        till.sync();
    }
    // "Toka" on the More page.
    static void signsOut(Till& till, const QString& folder)
    {
        test::TillPages pages(*till.services, folder);
        ASSERT_TRUE(pages.signOut(answer).signedOut);
        ASSERT_FALSE(till.auth()->currentUser().has_value());
    }
    // "Futa Mteja?" on the customer's sheet, answered "Futa".
    void removeAsha(Till& till, const QString& folder)
    {
        const auto customers = till.business()->customers();
        const auto asha
            = std::find_if(customers.begin(), customers.end(), [](const auto& c) { return c->id == kAsha; });
        ASSERT_NE(asha, customers.end());
        test::TillPages pages(*till.services, folder);
        auto* blank = new QWidget;
        pages.push(blank);
        more::CustomerDetailSheet::open(blank, pages.screenContext(), **asha, 0);
        more::CustomerDetailSheet* sheet = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                sheet = pages.window()->findChild<more::CustomerDetailSheet*>();
                return sheet != nullptr && sheet->deleteButton() != nullptr;
            },
            10000));
        test::TillPages::click(sheet->deleteButton());
        const auto read = pages.answerDialog([](const test::ReadDialog& d) {
            EXPECT_EQ(d.title, QStringLiteral("Futa Mteja?"));
            EXPECT_EQ(d.text, QStringLiteral("Je, una uhakika wa kufuta %1?").arg(kAshaName));
            return QStringLiteral("Futa");
        });
        ASSERT_TRUE(read.has_value());
        test::settle();
        ASSERT_FALSE(holdsCustomer(till, kAsha));
        ASSERT_FALSE(till.business()->lastWriteFailed());
    }
    bool ashaInTheCloud() const
    {
        const auto doc
            = host->cloud().serverGet(QStringLiteral("businesses/%1/customers/%2").arg(uid, kAsha));
        return doc && doc->exists;
    }
    // Both tills compared with the cloud and sent what they hold.
    void settleBoth()
    {
        for (Till* till : {host.get(), linked.get()}) {
            if (till == nullptr) {
                continue;
            }
            test::settle();
            Q_UNUSED(
                QTest::qWaitFor([till] { return !till->business()->comparingWithRebuiltCloud(); }, 15000));
            if (till->auth()->currentUser()) {
                till->sync();
            }
        }
    }

    // The morning: the shop on the host with Asha and water, a seller, the
    // owner signed in on the linked till too; then the host's owner signs
    // out there (its books stay and stop hearing).
    void morning()
    {
        host = std::make_unique<Till>(hostFolder.path());
        ASSERT_TRUE(host->started);
        uid = test::registerShop(*host, {.phone = kPhone, .pin = kPin});
        ASSERT_FALSE(uid.isEmpty());
        host->addGoods(kWater, QStringLiteral("Maji"), 100);
        host->business()->addCustomer(Customer{kAsha, kAshaName, QStringLiteral("0755222333")});
        ASSERT_TRUE(test::addShopSeller(
            *host, QStringLiteral("seller_juma"), QStringLiteral("Juma"), QStringLiteral("5071")));
        host->sync();
        linked = std::make_unique<Till>(linkedFolder.path());
        ASSERT_TRUE(linked->started);
        ownerSignsIn(*linked, linkedFolder.path());
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(QTest::qWaitFor([&] { return holdsCustomer(*linked, kAsha); }, 15000));
        signsOut(*host, hostFolder.path());
    }

    QTemporaryDir hostFolder;
    QTemporaryDir linkedFolder;
    QString uid;
    std::unique_ptr<Till> host;
    std::unique_ptr<Till> linked;
};

class LinkedTillRemoval : public LinkedTills, public ::testing::WithParamInterface<RemovalCase>
{
};

TEST_P(LinkedTillRemoval, TheRemovedCustomerStaysRemoved)
{
    morning();
    ASSERT_FALSE(HasFatalFailure());
    const QString db = cloud::EmbeddedCloud::defaultDatabasePath(hostFolder.path());
    QTemporaryDir withoutLog;
    removeAsha(*linked, linkedFolder.path());
    ASSERT_FALSE(HasFatalFailure());
    // A sale after it: the cloud's file holds a change later than the
    // host's books heard.
    ASSERT_FALSE(linked->sell(kWater, 1).isEmpty());
    linked->sync();
    ASSERT_FALSE(ashaInTheCloud());
    ASSERT_TRUE(holdsCustomer(*host, kAsha)) << "the host's books did not hear it";

    switch (GetParam().next) {
    case Next::sellerOnTheHost: {
        test::TillPages pages(*host->services, hostFolder.path());
        const auto refused = pages.toSellerPin(kPhone, QStringLiteral("juma"));
        ASSERT_FALSE(refused.has_value()) << refused->toStdString();
        const test::SignInOutcome in
            = pages.typePin(QStringLiteral("5071"), answer, [] { return QStringLiteral("6182"); });
        ASSERT_TRUE(in.inShell) << in.message.toStdString();
        break;
    }
    case Next::garbledFile: {
        host.reset();
        ASSERT_TRUE(garble(db));
        host = std::make_unique<Till>(hostFolder.path());
        ASSERT_TRUE(host->started);
        host->owner = uid;
        EXPECT_TRUE(host->services->startUpNotice().startsWith(AppServices::damagedCloudNotice()))
            << host->services->startUpNotice().toStdString();
        break;
    }
    case Next::lostLogLinkedSignedOut: {
        ASSERT_TRUE(host->cloud().checkpoint().has_value());
        ASSERT_TRUE(QFile::copy(db, withoutLog.filePath(QStringLiteral("cloud.db"))));
        // Later changes stay in the log.
        ASSERT_FALSE(linked->sell(kWater, 1).isEmpty());
        linked->sync();
        signsOut(*linked, linkedFolder.path());
        ASSERT_FALSE(HasFatalFailure());
        linked.reset();
        host.reset();
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            QFile::remove(db + suffix);
        }
        ASSERT_TRUE(QFile::copy(withoutLog.filePath(QStringLiteral("cloud.db")), db));
        host = std::make_unique<Till>(hostFolder.path());
        ASSERT_TRUE(host->started);
        host->owner = uid;
        EXPECT_TRUE(host->services->startUpNotice().startsWith(AppServices::olderCloudNotice()))
            << host->services->startUpNotice().toStdString();
        linked = std::make_unique<Till>(linkedFolder.path());
        ASSERT_TRUE(linked->started);
        ASSERT_FALSE(linked->auth()->currentUser().has_value());
        break;
    }
    }
    ASSERT_FALSE(HasFatalFailure());
    // Nobody signs in anywhere. A linked till running through meets the
    // host again in its own time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ashaInTheCloud(); }, 20000))
        << "the removed customer came back into the cloud";
    settleBoth();
    EXPECT_FALSE(ashaInTheCloud()) << "the removed customer came back into the cloud";
    for (Till* till : {host.get(), linked.get()}) {
        if (till->auth()->currentUser()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !holdsCustomer(*till, kAsha); }, 15000))
                << "back in the books of the " << (till == host.get() ? "host" : "linked till");
        }
    }
    // The owner back on the host's books, and on the linked till where it
    // was erased.
    if (host->auth()->currentUser()) {
        signsOut(*host, hostFolder.path());
        ASSERT_FALSE(HasFatalFailure());
    }
    ownerSignsIn(*host, hostFolder.path());
    ASSERT_FALSE(HasFatalFailure());
    if (!linked->auth()->currentUser()) {
        ownerSignsIn(*linked, linkedFolder.path());
        ASSERT_FALSE(HasFatalFailure());
    }
    settleBoth();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !holdsCustomer(*host, kAsha) && !holdsCustomer(*linked, kAsha); }, 15000))
        << "the host's books follow the cloud";
    EXPECT_FALSE(ashaInTheCloud());
}

const RemovalCase kCases[] = {
    {"ASellerSignsInOnTheHost", Next::sellerOnTheHost},
    {"TheHostsCloudFileGarbled", Next::garbledFile},
    {"TheHostsCloudLogLostOnceTheLinkedTillSignedOut", Next::lostLogLinkedSignedOut},
};

INSTANTIATE_TEST_SUITE_P(Removals, LinkedTillRemoval, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<RemovalCase>& c) { return std::string(c.param.name); });

class LinkedTillOnTheBranch : public LinkedTills
{
protected:
    // The shop switcher: the ledger, then the accounts, then the listeners.
    static void switchTo(Till& till, const std::optional<QString>& shop)
    {
        ASSERT_TRUE(QCoro::waitFor(till.business()->switchShop(shop)).has_value());
        ASSERT_TRUE(QCoro::waitFor(till.auth()->switchShop(shop)).has_value());
        till.business()->startCloudListeners();
        till.sync();
    }
};

// The linked till works on the branch when the host's cloud is rebuilt; it
// compares the main shop's books with the new copy too. The host's owner
// then removes a customer of the main shop: once the linked till is back
// there, the customer goes from its books and stays out of the cloud.
TEST_F(LinkedTillOnTheBranch, ARemovalOnTheHostAfterARebuildReachesItsBooks)
{
    morning();
    ASSERT_FALSE(HasFatalFailure());
    ownerSignsIn(*host, hostFolder.path());
    ASSERT_FALSE(HasFatalFailure());
    const BranchResult made = QCoro::waitFor(host->services->shops()->createBranch(
        QStringLiteral("Tawi la Mbezi"), std::nullopt, {}, QStringLiteral("retail")));
    ASSERT_TRUE(made.shopId.has_value()) << made.error.value_or(QString()).toStdString();
    for (Till* till : {host.get(), linked.get()}) {
        QCoro::waitFor(till->services->shops()->listShops(QStringLiteral("Duka la Neema")));
    }
    switchTo(*linked, made.shopId);
    ASSERT_FALSE(HasFatalFailure());

    linked.reset();
    host.reset();
    const QString db = cloud::EmbeddedCloud::defaultDatabasePath(hostFolder.path());
    ASSERT_TRUE(garble(db));
    host = std::make_unique<Till>(hostFolder.path());
    ASSERT_TRUE(host->started);
    host->owner = uid;
    host->business()->startCloudListeners();
    linked = std::make_unique<Till>(linkedFolder.path());
    ASSERT_TRUE(linked->started);
    linked->business()->startCloudListeners();
    settleBoth();
    ASSERT_TRUE(ashaInTheCloud());

    removeAsha(*host, hostFolder.path());
    ASSERT_FALSE(HasFatalFailure());
    host->sync();
    ASSERT_FALSE(ashaInTheCloud());
    switchTo(*linked, std::nullopt);
    ASSERT_FALSE(HasFatalFailure());
    // The shop's deliveries come over the link in their own time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !holdsCustomer(*linked, kAsha); }, 15000))
        << "the linked till's books keep what the host removed";
    settleBoth();
    EXPECT_FALSE(holdsCustomer(*linked, kAsha));
    EXPECT_FALSE(ashaInTheCloud()) << "and sent it back";
}

} // namespace
} // namespace tendaro
