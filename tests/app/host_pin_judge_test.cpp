// On the till that hosts the cloud, through the sign-in screens: the
// owner's PIN opens exactly when the cloud's PIN record says it does. A PIN
// reset on a linked till is the one the host takes at the first try, the
// replaced one never (no shell, not for a frame); a lock-out after wrong
// PINs, typed on either till, holds on the host for the right PIN too, for
// as long as the cloud's lock runs. With the host off, the linked till's
// reset says the main till is away. And a rebuild of the cloud is told to
// the owner, whoever signs in first.

#include "app/app_shell.h"
#include "caught_messages.h"
#include "cloud/embedded_cloud.h"
#include "cloud/functions/server_functions.h"
#include "core/services/cloud_functions.h"
#include "core/services/firebase_init.h"
#include "core/services/session_service.h"
#include "core/widgets/snack_bar.h"
#include "embedded_till.h"
#include "features/dashboard/activity_feed.h"
#include "qstring_printer.h"
#include "registered_shop.h"
#include "screenshots.h"
#include "sign_in_records.h"
#include "sign_in_screens.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>

namespace tendaro {
namespace {

using test::kShopOwnerPhone;
using test::kShopOwnerPin;
using test::SignInScreens;
using test::Till;

const QString kNewPin = QStringLiteral("2580");
const QString kWrongPin = QStringLiteral("9999");
const QString kWrongPinText = QStringLiteral("PIN si sahihi. Jaribu tena.");

// Signs whoever is signed in out of the till, as "Toka" does.
void signOut(Till& till)
{
    QWidget page;
    const LogoutResult out = QCoro::waitFor(till.services->session()->logout(&page));
    ASSERT_TRUE(out && *out) << (out ? std::string("stayed") : out.error().toStdString());
    ASSERT_FALSE(till.auth()->currentUser().has_value());
}

// A host with the shop registered and its owner signed out, and a till
// joined to it over the link, each with its sign-in screens.
class TwoTills : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::writeHostSettings(hostFolder);
        test::writeLinkedSettings(linkedFolder, hostFolder);
        host = std::make_unique<Till>(hostFolder.path());
        ASSERT_TRUE(host->started);
        uid = test::registerShop(*host);
        ASSERT_FALSE(uid.isEmpty());
        host->sync();
        signOut(*host);
        linked = std::make_unique<Till>(linkedFolder.path());
        ASSERT_TRUE(linked->started);
        hostScreens = std::make_unique<SignInScreens>(*host, hostFolder.path());
        linkedScreens = std::make_unique<SignInScreens>(*linked, linkedFolder.path());
    }
    void TearDown() override
    {
        hostScreens.reset();
        linkedScreens.reset();
        ui::Navigator::clearRoutes();
        CloudFunctions::setResetCodesUnsendable(false);
        linked.reset();
        host.reset();
    }

    // The owner's PIN record in the host's cloud.
    cloud::FieldMap ownerSecret() const
    {
        const auto snap = host->cloud().serverGet(test::accountSecretDoc(uid));
        return snap && snap->exists ? snap->data : cloud::FieldMap{};
    }

    QTemporaryDir hostFolder;
    QTemporaryDir linkedFolder;
    std::unique_ptr<Till> host;
    std::unique_ptr<Till> linked;
    std::unique_ptr<SignInScreens> hostScreens;
    std::unique_ptr<SignInScreens> linkedScreens;
    QString uid;
};

TEST_F(TwoTills, APinResetOnTheLinkedTillIsTheOneTheHostTakes)
{
    // The host's SMS gateway, standing in: the reset code reaches the phone.
    auto sms = std::make_shared<test::CaughtMessages>();
    sms->reach = true;
    const auto functions = server::ServerFunctions::installEmbedded(host->cloud(), {}, sms);
    CloudFunctions::setResetCodesUnsendable(false);

    // On the linked till: "Umesahau PIN?", the code from the SMS, 2580 twice.
    SignInScreens& there = *linkedScreens;
    there.open();
    ASSERT_FALSE(HasFatalFailure());
    there.ownerPhoneStep(kShopOwnerPhone);
    ASSERT_FALSE(HasFatalFailure());
    there.click("forgotPinLink");
    there.click("primaryButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return there.named(QStringLiteral("codeField")) != nullptr; }, 10000))
        << "no code was sent";
    ASSERT_FALSE(sms->lastCode().isEmpty());
    there.type("codeField", sms->lastCode());
    there.type("pinField", kNewPin);
    there.type("repeatField", kNewPin);
    there.click("primaryButton");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return there.pinPage() != nullptr
                && ui::currentSnackBarText(there.root)
                == QStringLiteral("PIN mpya imehifadhiwa. Ingiza PIN yako mpya.");
        },
        10000))
        << "the PIN screen again, with its word";
    EXPECT_EQ(there.typePin(kNewPin), QString()) << "the new PIN opens the linked till";
    EXPECT_TRUE(there.shellShown());
    there.close();

    // On the host: the replaced PIN never opens, not even for a frame; the
    // new one opens at the first try.
    SignInScreens& here = *hostScreens;
    here.open();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(here.ownerSignsIn(kShopOwnerPhone, kShopOwnerPin), kWrongPinText);
    EXPECT_EQ(here.shellsMade, 0) << "a shell for the replaced PIN";
    EXPECT_FALSE(host->auth()->currentUser().has_value());
    EXPECT_EQ(here.typePin(kShopOwnerPin), kWrongPinText);
    EXPECT_EQ(here.typePin(kNewPin), QString());
    EXPECT_TRUE(here.shellShown());
    EXPECT_EQ(here.shellsMade, 1);
    ASSERT_TRUE(host->auth()->isAdmin());
    EXPECT_EQ(host->auth()->adminUser()->id, uid);
    // The host's copy is the cloud's: offline, the replaced PIN would not
    // open either.
    EXPECT_TRUE(host->auth()->adminUser()->pinMatches(kNewPin));
    EXPECT_FALSE(host->auth()->adminUser()->pinMatches(kShopOwnerPin));
}

// When the host's computer goes off while the owner is on the linked till's
// forgot-PIN page.
struct HostOffCase
{
    const char* name;
    // Before "Hifadhi PIN mpya" (a code came), else before "Tuma code".
    bool afterTheCode;
};

void PrintTo(const HostOffCase& c, std::ostream* out)
{
    *out << c.name;
}

class HostOff : public TwoTills, public ::testing::WithParamInterface<HostOffCase>
{
};

// No internet would help: the page names the main till, and the PIN stays.
TEST_P(HostOff, TheLinkedTillsForgotPinPageSaysTheMainTillIsAway)
{
    auto sms = std::make_shared<test::CaughtMessages>();
    sms->reach = true;
    server::ServerFunctions::installEmbedded(host->cloud(), {}, sms);
    CloudFunctions::setResetCodesUnsendable(false);
    // The linked till starts its cloud itself, as in a process of its own.
    linkedScreens.reset();
    linked.reset();
    linked = std::make_unique<Till>(linkedFolder.path());
    ASSERT_TRUE(linked->started);
    linkedScreens = std::make_unique<SignInScreens>(*linked, linkedFolder.path());
    const QString oldHash = ownerSecret().value(QStringLiteral("pinHash")).toString();

    SignInScreens& there = *linkedScreens;
    there.open();
    ASSERT_FALSE(HasFatalFailure());
    there.ownerPhoneStep(kShopOwnerPhone);
    ASSERT_FALSE(HasFatalFailure());
    there.click("forgotPinLink");
    if (GetParam().afterTheCode) {
        there.click("primaryButton");
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return there.named(QStringLiteral("codeField")) != nullptr; }, 10000));
        there.type("codeField", sms->lastCode());
        there.type("pinField", kNewPin);
        there.type("repeatField", kNewPin);
    }
    // The host goes off. Its stop ends the cloud start-up the tills share in
    // this process; in a process of its own the linked till keeps it.
    const qsizetype sent = sms->sent.size();
    hostScreens.reset();
    host.reset();
    FirebaseInit::configure(linked->services->cloud(), {});
    ASSERT_TRUE(QCoro::waitFor(FirebaseInit::ensureReady()));
    there.click("primaryButton");
    QString said;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            said = there.topText("errorText");
            return !said.isEmpty();
        },
        20000));
    EXPECT_EQ(said, QStringLiteral("Kaunta kuu haipatikani. Jaribu tena itakapopatikana."));
    EXPECT_EQ(sms->sent.size(), sent);
    there.close();

    // Back on, the host still takes the old PIN alone.
    host = std::make_unique<Till>(hostFolder.path());
    ASSERT_TRUE(host->started);
    EXPECT_EQ(ownerSecret().value(QStringLiteral("pinHash")).toString(), oldHash);
}

const HostOffCase kHostOffCases[] = {
    {"BeforeTheCodeIsSent", false},
    {"BeforeTheNewPinIsSaved", true},
};

INSTANTIATE_TEST_SUITE_P(Resets, HostOff, ::testing::ValuesIn(kHostOffCases),
    [](const ::testing::TestParamInfo<HostOffCase>& c) { return std::string(c.param.name); });

// Where the wrong PINs are typed.
struct LockCase
{
    const char* name;
    bool onTheLinkedTill;
    int wrongPins;
};

void PrintTo(const LockCase& c, std::ostream* out)
{
    *out << c.name;
}

class CloudLockOut : public TwoTills, public ::testing::WithParamInterface<LockCase>
{
};

TEST_P(CloudLockOut, HoldsOnTheHostForTheRightPinUntilTheCloudsLockEnds)
{
    SignInScreens& typing = GetParam().onTheLinkedTill ? *linkedScreens : *hostScreens;
    typing.open();
    ASSERT_FALSE(HasFatalFailure());
    typing.ownerPhoneStep(kShopOwnerPhone);
    ASSERT_FALSE(HasFatalFailure());
    QStringList answers;
    for (int i = 0; i < GetParam().wrongPins; ++i) {
        answers << typing.typePin(kWrongPin);
    }
    EXPECT_EQ(typing.shellsMade, 0);
    // The cloud's rules: four refusals, then its fifteen minutes.
    ASSERT_EQ(answers.size(), GetParam().wrongPins);
    EXPECT_EQ(answers.first(), kWrongPinText);
    EXPECT_EQ(answers.at(3), QStringLiteral("PIN si sahihi. Majaribio 1 yamebaki."));
    for (qsizetype i = 4; i < answers.size(); ++i) {
        EXPECT_TRUE(answers.at(i).startsWith(QStringLiteral("Umekosea mara nyingi. Subiri dakika 15")))
            << i + 1 << ": " << answers.at(i).toStdString();
    }
    const qint64 lockedUntil = ownerSecret().value(QStringLiteral("lockedUntil")).toInteger();
    ASSERT_GT(lockedUntil, QDateTime::currentMSecsSinceEpoch() + 14 * 60 * 1000) << "the cloud's lock";
    typing.close();

    // On the host, his right PIN does not open while the lock runs, and the
    // message names the wait.
    SignInScreens& here = *hostScreens;
    here.open();
    ASSERT_FALSE(HasFatalFailure());
    const QString refused = here.ownerSignsIn(kShopOwnerPhone, kShopOwnerPin);
    EXPECT_TRUE(refused.startsWith(QStringLiteral("Umekosea mara nyingi. Subiri dakika 15")))
        << refused.toStdString();
    EXPECT_EQ(here.shellsMade, 0);
    EXPECT_FALSE(host->auth()->currentUser().has_value());
    if (!GetParam().onTheLinkedTill) {
        QTest::qWait(400); // the message opens over 300 ms
        EXPECT_TRUE(test::keepScreenshotsAtBothSizes(here.window.get(), QStringLiteral("host_owner_locked")));
    }

    // Once the cloud's lock has run out, the right PIN opens at once.
    using namespace std::chrono;
    host->cloud().setClockForTesting([] {
        return duration_cast<microseconds>((system_clock::now() + minutes(16)).time_since_epoch()).count();
    });
    EXPECT_EQ(here.typePin(kShopOwnerPin), QString());
    EXPECT_TRUE(here.shellShown());
    ASSERT_TRUE(host->auth()->isAdmin());
}

const LockCase kLockCases[] = {
    {"FiveWrongOnTheLinkedTill", true, 5},
    {"TenWrongOnTheHost", false, 10},
};

INSTANTIATE_TEST_SUITE_P(Tills, CloudLockOut, ::testing::ValuesIn(kLockCases),
    [](const ::testing::TestParamInfo<LockCase>& c) { return std::string(c.param.name); });

// ---- the rebuild notice ------------------------------------------------------------------------

// The rebuild notices the bell of the shell on `screens` lists: the bell
// clicked, its list read, the sheet closed again.
QList<dashboard::ActivityItem> bellRebuildNotices(
    Till& host, SignInScreens& screens, const QString& picture = {})
{
    host.sync(); // what the shell sent the cloud is back in the books' feed
    QAbstractButton* bell = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (auto* button :
                screens.window->findChildren<QAbstractButton*>(QStringLiteral("bellButton"))) {
                bell = button->isVisible() ? button : bell;
            }
            return bell != nullptr;
        },
        5000))
        << screens.window->findChildren<QAbstractButton*>(QStringLiteral("bellButton")).size();
    if (bell == nullptr) {
        return {};
    }
    QTest::mouseClick(bell, Qt::LeftButton);
    QWidget* sheet = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (sheet = screens.window->findChild<QWidget*>(QStringLiteral("activitySheet"))); },
        5000));
    if (sheet == nullptr) {
        return {};
    }
    // None: "Hakuna taarifa bado".
    const auto* list = sheet->findChild<QListView*>(QStringLiteral("activityList"));
    QList<dashboard::ActivityItem> notices;
    const auto* model = list ? qobject_cast<const dashboard::ActivityModel*>(list->model()) : nullptr;
    for (int row = 0; model != nullptr && row < model->rowCount(); ++row) {
        const int item = model->index(row).data(dashboard::ActivityModel::ItemIndexRole).toInt();
        if (item >= 0 && model->item(item).kind == dashboard::ActivityKind::cloudRebuilt) {
            notices << model->item(item);
        }
    }
    if (!picture.isEmpty()) {
        QTest::qWait(400); // the sheet slides up over 300 ms
        EXPECT_TRUE(test::keepScreenshotsAtBothSizes(screens.window.get(), picture));
    }
    ui::closeRoute(sheet);
    test::settleUi(5);
    return notices;
}

TEST(RebuildNotice, StaysUntilTheOwnerHasSeenItWhoeverSignsInFirst)
{
    AppShell::resetCloudNoticesForTesting();
    QTemporaryDir folder;
    QTemporaryDir aside;
    const QString db = cloud::EmbeddedCloud::defaultDatabasePath(folder.path());
    {
        Till host(folder.path());
        ASSERT_TRUE(host.started);
        ASSERT_FALSE(test::registerShop(host).isEmpty());
        ASSERT_TRUE(test::addShopSeller(
            host, QStringLiteral("seller_juma"), QStringLiteral("Juma"), QStringLiteral("1111")));
        host.sync();
        ASSERT_TRUE(host.cloud().checkpoint().has_value());
        ASSERT_TRUE(QFile::copy(db, aside.filePath(QStringLiteral("cloud.db"))));
        host.addGoods(QStringLiteral("mchele"), QStringLiteral("Mchele"), 40);
        host.sync();
        signOut(host);
    }
    // A kill lost the cloud's log: the copy lacks what the books saw.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QFile::remove(db + suffix);
    }
    ASSERT_TRUE(QFile::copy(aside.filePath(QStringLiteral("cloud.db")), db));

    DateTime beforeRebuild;
    DateTime rebuilt;
    QString notice;
    const auto bellHasTheNotice = [&](Till& host, SignInScreens& screens, const QString& picture) {
        const QList<dashboard::ActivityItem> notices = bellRebuildNotices(host, screens, picture);
        EXPECT_EQ(notices.size(), 1) << "the owner's bell lists the rebuild";
        if (notices.size() != 1) {
            return;
        }
        EXPECT_EQ(notices[0].subtitle, notice);
        EXPECT_FALSE(notices[0].date.isBefore(beforeRebuild)) << "dated at the rebuild";
        EXPECT_FALSE(notices[0].date.isAfter(rebuilt));
    };
    const auto noticeShown = [](const SignInScreens& screens) {
        return QTest::qWaitFor(
            [&] { return ui::currentSnackBarText(screens.root).contains(QStringLiteral("imejengwa upya")); },
            5000);
    };
    {
        beforeRebuild = DateTime::now();
        Till host(folder.path());
        ASSERT_TRUE(host.started);
        rebuilt = DateTime::now();
        notice = host.services->startUpNotice();
        ASSERT_TRUE(notice.contains(QStringLiteral("imejengwa upya")));
        SignInScreens screens(host, folder.path());
        screens.open();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(screens.sellerSignsIn(kShopOwnerPhone, QStringLiteral("juma"), QStringLiteral("1111"),
                      QStringLiteral("3690")),
            QString());
        ASSERT_TRUE(screens.shellShown());
        EXPECT_TRUE(noticeShown(screens)) << "a seller may see it too";
        screens.close();
        signOut(host);
        ui::Navigator::clearRoutes();
    }
    {
        SCOPED_TRACE("the owner's next start");
        Till host(folder.path());
        ASSERT_TRUE(host.started);
        EXPECT_TRUE(host.services->startUpNotice().contains(QStringLiteral("imejengwa upya")))
            << "kept for the owner";
        SignInScreens screens(host, folder.path());
        screens.open();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(screens.ownerSignsIn(kShopOwnerPhone, kShopOwnerPin), QString());
        ASSERT_TRUE(screens.shellShown());
        EXPECT_TRUE(noticeShown(screens)) << "the owner is told";
        bellHasTheNotice(host, screens, QString());
        screens.close();
        signOut(host);
        ui::Navigator::clearRoutes();
    }
    SCOPED_TRACE("a later start");
    Till host(folder.path());
    ASSERT_TRUE(host.started);
    EXPECT_TRUE(host.services->startUpNotice().isEmpty()) << "the owner saw it";
    SignInScreens screens(host, folder.path());
    screens.open();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(screens.ownerSignsIn(kShopOwnerPhone, kShopOwnerPin), QString());
    ASSERT_TRUE(screens.shellShown());
    bellHasTheNotice(host, screens, QStringLiteral("host_bell_rebuild_notice"));
}

} // namespace
} // namespace tendaro
