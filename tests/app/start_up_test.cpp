/*
 * Starts the till's services on temporary folders and checks what the owner is told, what is
 * logged, and what the books and the embedded cloud hold afterwards. A start gives either a value
 * or an error text, and a successful one may still carry a notice. The rebuild tests share one
 * path: run a till and let it close, change its cloud folder on disk, start again on the same
 * folder, then compare books with cloud. Blocks matter, since leaving one closes a till before its
 * files are touched. FirebaseInit and CloudFunctions keep static state, so tests reset it between
 * starts.
 */
#include "app/app_services.h"
#include "app/embedded_cloud_rebuild.h"
#include "app/start_up.h"
#include "cloud/cloud_api.h"
#include "cloud/embedded_cloud.h"
#include "core/services/cloud_functions.h"
#include "core/services/firebase_init.h"
#include "core/services/firestore_service.h"
#include "core/services/session_service.h"
#include "core/services/settings.h"
#include "core/services/shop_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "embedded_till.h"
#include "faulty_file_system.h"
#include "log_capture.h"
#include "models/account.h"
#include "models/customer.h"
#include "models/date_time.h"
#include "models/product.h"
#include "store/morv.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "../support/event_loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include <string>
#include <system_error>
#include <vector>

// The order of this list is part of the check: the comparison is by position, so a box added,
// dropped or moved in openRecordStore fails here until the list is changed with it.
TEST(StartUp, OpensTheTwelveBoxesInOrderUnderData)
{
    QTemporaryDir folder;
    morv::MorvImpl store;
    std::vector<std::string> opened;
    // The callback gets a string_view, and emplace_back makes a string of its own from it, so the
    // names stay valid after openRecordStore has returned.
    tendaro::openRecordStore(store, folder.path(), [&](std::string_view n) { opened.emplace_back(n); });
    EXPECT_EQ(opened,
        (std::vector<std::string>{"products", "sales", "expenses", "customers", "suppliers", "notes", "auth",
            "sellers", "profile", "pos", "pending_ops", "stock_losses"}));
    for (const auto& name : opened) {
        EXPECT_TRUE(store.isBoxOpen(name)) << name;
        EXPECT_TRUE(QFile::exists(folder.path() + QStringLiteral("/data/") + QString::fromStdString(name)
            + QStringLiteral(".morv")));
    }
    // The typed boxes hold their record types.
    EXPECT_NO_THROW(store.box<tendaro::Product>("products"));
    // The box was opened for tendaro::Product, and asking for it with another type has to throw.
    // Without that, a caller with the wrong type would read the records as something they are not.
    EXPECT_ANY_THROW(store.box<morv::Value>("products"));
}

// Covers a first start on an empty folder, with the cloud kept in memory. It passes only if the
// services exist, the static FirestoreService instance is the one these services own, and a call
// to the embedded backend gets an answer.
TEST(StartUp, ServicesComeUpInOrderWithTheLedgerLoaded)
{
    QTemporaryDir folder;
    morv::MorvImpl store;
    tendaro::AppServices services(store);
    std::vector<std::string> opened;
    tendaro::AppServices::Options options;
    options.appFolder = folder.path();
    options.inMemoryCloud = true;
    options.onBoxOpened = [&](std::string_view n) { opened.emplace_back(n); };
    // start is a coroutine; waitFor runs the event loop until it finishes, so the services can be
    // read directly on the next lines. The same pattern is used for the other asynchronous calls
    // in these tests.
    const auto started = QCoro::waitFor(services.start(options));
    ASSERT_TRUE(started.has_value()) << started.error().toStdString();
    EXPECT_EQ(opened.size(), 12u);
    ASSERT_NE(services.business(), nullptr);
    ASSERT_NE(services.firestore(), nullptr);
    EXPECT_EQ(tendaro::FirestoreService::instance(), services.firestore());
    // First run: the main shop with nothing in it, and no account yet.
    EXPECT_TRUE(services.business()->products().isEmpty());
    ASSERT_NE(services.auth(), nullptr);
    EXPECT_FALSE(services.auth()->isRegistered());
    EXPECT_FALSE(services.auth()->currentUser());

    // The embedded backend answers the app's server calls; codes are off by default.
    ASSERT_TRUE(QCoro::waitFor(tendaro::FirebaseInit::ensureReady()));
    // The call succeeds as a call even though codes are off: the refusal travels as the status
    // "disabled" inside the reply and not as an error. Both layers are therefore checked, the
    // reply first and its status after it.
    const auto reply = QCoro::waitFor(
        services.functions()->fn(QStringLiteral("requestPhoneOtp")).call({{"phone", "0712 345 678"}}));
    ASSERT_TRUE(reply.has_value()) << reply.error().toString().toStdString();
    EXPECT_EQ(reply->toMap().value("status"), tendaro::cloud::FieldValue("disabled"));
}

// The owner reads the cause in Swahili and nothing else; what the system
// said is in the log for whoever mends the till.
TEST(StartUp, AFailedStartSaysItsCauseInSwahiliAndLogsTheTechnicalPart)
{
    // Each case breaks the folder in its own way before the start and gives the full text for the
    // owner next to a fragment expected in the log. The shown text is compared whole, so a change
    // of wording in the app has to be made here too.
    const struct
    {
        const char* name;
        std::function<void(const QString& folder, morv::MorvImpl& other)> arrange;
        bool inMemoryCloud;
        const char* shown;
        const char* logged;
    } cases[] = {
        {"a second copy holds the folder",
            [](const QString& folder, morv::MorvImpl& other) { tendaro::openRecordStore(other, folder); },
            true,
            "Tendaro haikuweza kuanza: Tendaro tayari inatumika kwenye kompyuta hii. Funga dirisha lingine "
            "la "
            "Tendaro kisha ujaribu tena.",
            "locked by another process"},
        {"the cloud folder cannot open",
            [](const QString& folder, morv::MorvImpl&) {
                // Makes a folder at the very path where the database file belongs, so opening it
                // as a file fails whatever rights the test runs with. This case needs
                // inMemoryCloud false, or the path would not be used.
                QDir().mkpath(tendaro::cloud::EmbeddedCloud::defaultDatabasePath(folder));
            },
            false,
            "Tendaro haikuweza kuanza: nakala ya wingu kwenye kompyuta hii (folda \"cloud\") haifunguki. "
            "Hakikisha folda inaweza kuandikwa na diski ina nafasi.",
            "the embedded backend cannot open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        // Declared outside the arranging call because it has to stay open during the start: in the
        // first case it is this store that holds the lock on the folder. Being declared after the
        // folder, it is also closed before the folder is removed.
        morv::MorvImpl other;
        c.arrange(folder.path(), other);
        // In place before the services are built, so that the technical cause logged during start
        // is caught.
        tendaro::test::LogCapture log;
        morv::MorvImpl store;
        tendaro::AppServices services(store);
        tendaro::AppServices::Options options;
        options.appFolder = folder.path();
        options.inMemoryCloud = c.inMemoryCloud;
        const auto started = QCoro::waitFor(services.start(options));
        ASSERT_FALSE(started.has_value());
        // A failed start leaves no business state behind, so callers have to check the result, or
        // this pointer, before they use the books.
        EXPECT_EQ(services.business(), nullptr);
        const QString shown = tendaro::AppServices::startUpFailureMessage(started.error());
        EXPECT_EQ(shown, QString::fromUtf8(c.shown));
        EXPECT_TRUE(log.mentions(QString::fromUtf8(c.logged))) << log.lines().join(u'\n').toStdString();
    }
}

// unreadableBooks does two things with its second argument: it writes it to the log and keeps it
// out of the returned text. The first argument, "the ledger", comes back as the Swahili words the
// text opens with.
TEST(StartUp, BooksThatCannotBeReadAreNamedInSwahiliWithTheDetailLogged)
{
    tendaro::test::LogCapture log;
    const QString text = tendaro::AppServices::unreadableBooks(
        QStringLiteral("the ledger"), QStringLiteral("Morv: frame 12 of products is damaged"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("kumbukumbu za duka"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Morv")));
    EXPECT_TRUE(log.mentions(QStringLiteral("Morv: frame 12 of products is damaged")));
    // The cloud settings' own texts are shown as they are.
    const QString settings = tendaro::AppServices::cloudSettingsErrorPrefix() + QStringLiteral("x");
    // startUpFailureMessage recognises such a text by its prefix and returns it unchanged, where
    // the causes tested above come out behind "Tendaro haikuweza kuanza: ".
    EXPECT_EQ(tendaro::AppServices::startUpFailureMessage(settings), settings);
}

// The expense e1 is the witness here: it is written to the books in the first run, and must still
// be there once the cloud file has been garbled and the till started again.
TEST(StartUp, ADamagedCloudCopyIsSetAsideAndTheTillStartsOnItsBooks)
{
    QTemporaryDir folder;
    const QString db = tendaro::cloud::EmbeddedCloud::defaultDatabasePath(folder.path());
    {
        morv::MorvImpl store;
        tendaro::AppServices services(store);
        tendaro::AppServices::Options options;
        options.appFolder = folder.path();
        ASSERT_TRUE(QCoro::waitFor(services.start(options)).has_value());
        services.business()->addExpense(tendaro::Expense{.id = QStringLiteral("e1"),
            .category = QStringLiteral("Chakula"),
            .amount = 1500,
            .date = tendaro::DateTime::now(),
            .recordedBy = QStringLiteral("Admin")});
        // Rules out a failed write as the reason for a missing expense later, so that the count of
        // 1 at the end really speaks about the second start.
        ASSERT_FALSE(services.business()->lastWriteFailed());
        // The static Firebase state would otherwise outlive these services and meet the second
        // start in the same process. It is reset while the services still exist, just before the
        // block ends and closes the store.
        tendaro::FirebaseInit::resetForTesting();
    }
    QFile garbled(db);
    // ReadWrite does not truncate: the 64 bytes replace the start of the database, where its
    // header is, and the rest of the file stays. The result is a file that is present and has its
    // content but cannot be opened as a database.
    ASSERT_TRUE(garbled.open(QIODevice::ReadWrite));
    garbled.write(QByteArray(64, 'x'));
    garbled.close();

    morv::MorvImpl store;
    tendaro::AppServices services(store);
    tendaro::AppServices::Options options;
    options.appFolder = folder.path();
    const auto started = QCoro::waitFor(services.start(options));
    ASSERT_TRUE(started.has_value()) << started.error().toStdString();
    EXPECT_EQ(services.startUpNotice(), tendaro::AppServices::damagedCloudNotice())
        << "a garbled copy gives nothing to carry over";
    EXPECT_TRUE(services.startUpNotice().startsWith(QStringLiteral("Nakala ya wingu")));
    ASSERT_EQ(services.business()->expenses().size(), 1) << "the books are whole";
    ASSERT_NE(services.embeddedCloud(), nullptr);
    EXPECT_TRUE(QFileInfo::exists(services.embeddedCloud()->damagedCopy()));
    tendaro::FirebaseInit::resetForTesting();
}

// A read-only file system and a missing permission lead to the same text about the data folder,
// while a full disk has a text of its own. Only the opening words are compared, so the rest of
// each message can change freely.
TEST(StartUp, ADataFolderThatCannotBeWrittenIsNamedInSwahili)
{
    struct Case
    {
        std::errc code;
        const char* start;
    };
    for (const Case c : {Case{std::errc::read_only_file_system, "folda ya data"},
             Case{std::errc::permission_denied, "folda ya data"},
             Case{std::errc::no_space_on_device, "diski imejaa"}}) {
        const std::system_error error(std::make_error_code(c.code), "open lock file");
        const QString text = tendaro::AppServices::storageStartFailure(error, QStringLiteral("/x/Tendaro"));
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.start))) << text.toStdString();
    }
    // The empty string is the signal for "not a storage problem". A caller has to test for it
    // before showing the result, and turn to unreadableBooks instead.
    EXPECT_TRUE(tendaro::AppServices::storageStartFailure(
        std::system_error(std::make_error_code(std::errc::invalid_argument)), QStringLiteral("/x"))
                    .isEmpty())
        << "anything else is for unreadableBooks";
}

// Opening the boxes writes nothing, so a full disk would wait for the first
// sale to be said: the start says it, and the till still starts on its books.
TEST(StartUp, AFullDiskAtTheStartIsSaidWithTheStorageText)
{
    QTemporaryDir folder;
    auto disk = std::make_shared<tendaro::test::FaultyFileSystem>();
    // Both passes use the same folder and disk, and the order matters: the pass with room creates
    // the boxes, so the pass with the full disk starts on books that already exist. Store and
    // services are made inside the loop so that the folder is released between the two.
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "a full disk" : "room");
        if (full) {
            disk->fill();
        }
        morv::MorvImpl store;
        tendaro::AppServices services(store);
        tendaro::AppServices::Options options;
        options.appFolder = folder.path();
        options.inMemoryCloud = true;
        options.fileSystem = disk;
        const auto started = QCoro::waitFor(services.start(options));
        ASSERT_TRUE(started.has_value()) << started.error().toStdString();
        EXPECT_EQ(services.startUpNotice(), full ? tendaro::BusinessState::storageErrorText() : QString());
        // The probe for free space must not stay behind, neither when it could be written nor when
        // the disk refused it.
        EXPECT_FALSE(QFile::exists(folder.path() + QStringLiteral("/data/space-probe.tmp")));
        tendaro::FirebaseInit::resetForTesting();
    }
}

namespace {

using tendaro::AppServices;
using tendaro::cloud::EmbeddedCloud;
using tendaro::test::cloudFolder;
using tendaro::test::copyFolder;
using tendaro::test::Till;

// The owner's uid is also the document id of the main shop, so cloud paths in these tests are
// built from it, as in "businesses/" followed by kOwner.
const QString kOwner = tendaro::test::kTillOwnerUid;

} // namespace

// A restored cloud/ folder is older than the books: it is set aside and the
// cloud is rebuilt from the books, stock and deletions included, with the
// owner still signed in.
// The till that hosts the cloud knows from its start whether a PIN reset
// code can reach a phone, so the sign-in never points to "Umesahau PIN?"
// where it cannot work.
TEST(StartUp, TheHostKnowsWhetherResetCodesCanBeSent)
{
    const struct
    {
        const char* name;
        QByteArray ini;
        bool unsendable;
    } cases[] = {
        {"no sender set up: the outbox", "", true},
        {"an SMS gateway",
            "[sms]\nurl=https://sms.example.co.tz/send\nauthHeader=Authorization\nauthValue=Bearer x\n"
            "senderId=TENDARO\nformat=form\n",
            false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        QFile ini(tendaro::Settings::filePathIn(folder.path()));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(c.ini);
        ini.close();
        ASSERT_TRUE(ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // The flag is static, so it is first set to the opposite of the expected value. If the
        // start did not write it, the check would then fail in both cases, and a value left from
        // an earlier case cannot pass for a result.
        tendaro::CloudFunctions::setResetCodesUnsendable(!c.unsendable);
        Till till(folder.path());
        ASSERT_TRUE(till.started);
        EXPECT_EQ(tendaro::CloudFunctions::resetCodesUnsendable(), c.unsendable);
    }
    // Puts the static flag back so that later tests in the same process do not inherit the last
    // case.
    tendaro::CloudFunctions::setResetCodesUnsendable(false);
}

// Betri goes from 50 to 47, 46 and 45 over three sales. Biskuti goes from 75 to 72, is set to 60,
// and reaches 63 when the sale of 3 is cancelled. The backup is taken after the first sales, when
// the cloud had 47 and 72, so values from the older copy are easy to tell from those of the books.
TEST(StartUp, AnOlderCloudCopyIsRebuiltFromTheBooks)
{
    QTemporaryDir folder;
    QTemporaryDir backup;
    QString deleted;
    QString kept;
    QString later;
    QString queued;
    {
        Till till(folder.path());
        ASSERT_TRUE(till.started);
        till.registerOwner();
        till.addGoods(QStringLiteral("betri"), QStringLiteral("Betri AA"), 50);
        till.addGoods(QStringLiteral("biskuti"), QStringLiteral("Biskuti"), 75);
        kept = till.sell(QStringLiteral("betri"), 3);
        deleted = till.sell(QStringLiteral("biskuti"), 3);
        till.sync();
    }
    // The till is closed by now, so the copy is taken from files that no running start is writing.
    copyFolder(cloudFolder(folder), backup.path());
    {
        Till till(folder.path());
        ASSERT_TRUE(till.started);
        EXPECT_TRUE(till.services->startUpNotice().isEmpty()) << "the cloud as the books left it";
        till.business()->startCloudListeners();
        later = till.sell(QStringLiteral("betri"), 1);
        // The change is made on a copy and handed to updateProduct, so the edit passes through the
        // business state and is not made silently on the product it already holds.
        auto biskuti = std::make_shared<tendaro::Product>(*till.product(QStringLiteral("biskuti")));
        biskuti->stock = 60;
        till.business()->updateProduct(*biskuti, false);
        // Cancelling puts its 3 back: 63.
        till.business()->cancelOrder(deleted);
        till.sync();
        // A last sale the cloud never answered: its writes stay queued.
        till.cloud().setReachable(false);
        queued = till.sell(QStringLiteral("betri"), 1);
        ASSERT_EQ(till.product(QStringLiteral("betri"))->stock, 45);
        // The test depends on writes still waiting when the till closes. If the queue were empty
        // here, the later check that queued writes are not applied twice would prove nothing.
        ASSERT_GT(till.services->firestore()->pendingCount(), 0);
    }
    copyFolder(backup.path(), cloudFolder(folder));

    Till till(folder.path());
    ASSERT_TRUE(till.started);
    EXPECT_EQ(till.services->startUpNotice(), AppServices::olderCloudNotice());
    EXPECT_TRUE(QFileInfo::exists(till.cloud().damagedCopy())) << "the older copy is kept aside";
    ASSERT_TRUE(till.services->firestore()->isSignedIn()) << "the sign-in is kept";
    EXPECT_EQ(till.services->firestore()->ownerUid(), kOwner);
    // The lists are compared by position, so the expected ids are sorted first. The cancelled sale
    // is left out: it is in the older copy, and finding it here would mean the copy had won over
    // the books.
    QStringList sales{kept, later, queued};
    sales.sort();
    EXPECT_EQ(till.product(QStringLiteral("betri"))->stock, 45);
    EXPECT_EQ(till.product(QStringLiteral("biskuti"))->stock, 63);
    EXPECT_EQ(till.saleIds(), sales);

    // The cloud holds the books before anything reads it, and the queued
    // writes, already in the books, are not applied twice.
    const auto stockInCloud = [&](const QString& id) {
        const auto doc = till.doc(QStringLiteral("products"), id);
        return doc ? doc->value(QStringLiteral("stock")).toInteger() : -1;
    };
    EXPECT_EQ(stockInCloud(QStringLiteral("betri")), 45);
    EXPECT_EQ(stockInCloud(QStringLiteral("biskuti")), 63);
    EXPECT_EQ(till.cloudSaleIds(), sales);
    // The cloud was checked above before the listeners run. They are started only now, to show
    // that a full exchange in both directions changes nothing: a queued sale applied again would
    // give 44 instead of 45.
    till.business()->startCloudListeners();
    till.sync();
    EXPECT_EQ(till.services->firestore()->pendingCount(), 0);
    EXPECT_EQ(stockInCloud(QStringLiteral("betri")), 45);
    EXPECT_EQ(till.cloudSaleIds(), sales) << "the deleted sale stays deleted";
    EXPECT_EQ(till.product(QStringLiteral("betri"))->stock, 45) << "the books stay as they were";
    EXPECT_EQ(till.saleIds(), sales);
}

// A cloud.db whose write-ahead log was lost holds none of the day: the books
// rebuild it and the owner stays signed in (never "signed out" and wiped).
TEST(StartUp, ACloudThatLostItsLogIsRebuiltAndTheOwnerStaysSignedIn)
{
    QTemporaryDir folder;
    QTemporaryDir withoutLog;
    const QString db = EmbeddedCloud::defaultDatabasePath(folder.path());
    QString sale;
    {
        Till till(folder.path());
        ASSERT_TRUE(till.started);
        till.registerOwner();
        till.addGoods(QStringLiteral("daftari"), QStringLiteral("Daftari"), 92);
        sale = till.sell(QStringLiteral("daftari"), 2);
        // The file is copied while the till is still running. Closing the database could move the
        // log's content into the main file, and the copy would then no longer lack the day's work.
        till.sync();
        // The database file as a copy that missed the log holds it.
        ASSERT_TRUE(QFile::copy(db, withoutLog.filePath(QStringLiteral("cloud.db"))));
    }
    // All three files have to go. A "-wal" file left behind could be replayed into the database
    // put back next and return the lost data, and QFile::copy refuses to write over an existing
    // file.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QFile::remove(db + suffix);
    }
    ASSERT_TRUE(QFile::copy(withoutLog.filePath(QStringLiteral("cloud.db")), db));

    Till till(folder.path());
    ASSERT_TRUE(till.started);
    EXPECT_FALSE(till.services->startUpNotice().isEmpty());
    ASSERT_TRUE(till.services->firestore()->isSignedIn()) << "the sign-in is kept";
    ASSERT_TRUE(till.auth()->isAdmin());
    // 92 less the 2 sold gives 90. The books and the cloud are both held to this number, before
    // and after the listeners have run.
    EXPECT_EQ(till.product(QStringLiteral("daftari"))->stock, 90);
    const auto doc = till.doc(QStringLiteral("products"), QStringLiteral("daftari"));
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(doc->value(QStringLiteral("stock")).toInteger(), 90);
    EXPECT_EQ(till.cloudSaleIds(), QStringList{sale});
    till.business()->startCloudListeners();
    till.sync();
    EXPECT_TRUE(till.services->firestore()->isSignedIn());
    EXPECT_EQ(till.saleIds(), QStringList{sale});
    EXPECT_EQ(till.product(QStringLiteral("daftari"))->stock, 90);
}

// A rebuild gives back every shop of the device's list and the sellers.
TEST(StartUp, ARebuiltCloudGetsBackTheBranchesAndTheSellers)
{
    QTemporaryDir folder;
    QString branch;
    {
        Till till(folder.path());
        ASSERT_TRUE(till.started);
        till.registerOwner();
        till.sync();
        const auto made = QCoro::waitFor(
            till.services->shops()->createBranch(QStringLiteral("Tawi La Mwanga"), std::nullopt, {}));
        ASSERT_TRUE(made.shopId.has_value()) << made.error.value_or(QString()).toStdString();
        branch = *made.shopId;
        ASSERT_EQ(QCoro::waitFor(till.services->shops()->listShops(QStringLiteral("Duka"))).size(), 2);
        tendaro::SellerPermissions permissions;
        permissions.canRecordSales = true;
        permissions.canViewOtherSales = true;
        const auto added = QCoro::waitFor(till.auth()->addSeller(tendaro::AppUser::withRole({
                                                                     .id = QStringLiteral("seller_1"),
                                                                     .ownerName = QStringLiteral("Juma"),
                                                                     .phone = QStringLiteral("0755000111"),
                                                                     .username = QStringLiteral("juma"),
                                                                     .role = tendaro::UserRole::seller,
                                                                     .createdAt = tendaro::DateTime::now(),
                                                                     .permissions = permissions,
                                                                 }),
            QStringLiteral("1111")));
        // The result of the call is not examined. The count of sellers after the sync is what
        // shows that the seller was added.
        Q_UNUSED(added);
        till.sync();
        ASSERT_EQ(till.auth()->sellers().size(), 1);
    }
    QFile garbled(EmbeddedCloud::defaultDatabasePath(folder.path()));
    ASSERT_TRUE(garbled.open(QIODevice::ReadWrite));
    garbled.write(QByteArray(64, 'x'));
    garbled.close();

    Till till(folder.path());
    ASSERT_TRUE(till.started);
    // The plain damaged notice is expected even though a branch and a seller had to be restored,
    // which means that both could be found outside the garbled copy.
    EXPECT_EQ(till.services->startUpNotice(), AppServices::damagedCloudNotice()) << "nothing was left out";
    const auto branchDoc = till.cloud().serverGet(QStringLiteral("businesses/") + branch);
    ASSERT_TRUE(branchDoc.has_value());
    EXPECT_EQ(branchDoc->data.value(QStringLiteral("ownerUid")).toString(), kOwner);
    const auto shops = QCoro::waitFor(till.services->shops()->listShops(QStringLiteral("Duka")));
    ASSERT_EQ(shops.size(), 2);
    EXPECT_EQ(shops.at(1).name, QStringLiteral("Tawi La Mwanga"));

    const auto seller = till.cloud().serverGet(QStringLiteral("businesses/%1/sellers/seller_1").arg(kOwner));
    ASSERT_TRUE(seller.has_value());
    const auto granted
        = tendaro::AuthState::_permissionsFromMap(seller->data.value(QStringLiteral("permissions")));
    EXPECT_TRUE(granted.canRecordSales);
    EXPECT_TRUE(granted.canViewOtherSales);
    // Only two permissions were granted, so one that was not is checked as well. A rebuild that
    // gave a seller every permission would pass the two checks above.
    EXPECT_FALSE(granted.canDeleteOwnSales);
    till.business()->startCloudListeners();
    till.sync();
    // Lets pending events run out, so that a late answer from the cloud listeners that removed the
    // seller would be seen by the next check.
    tendaro::test::settle();
    EXPECT_EQ(till.auth()->sellers().size(), 1) << "the books keep their seller";
}

namespace {

const QString kOwnerPhoneRecord = QStringLiteral("account_phones/712345678");

// The cloud folder as it was after `first`, put back after `then` ran on
// the same folder: an older copy of the cloud than the books.
void runThenPutBackAnOlderCopy(const QTemporaryDir& folder, const std::function<void(Till&)>& first,
    const std::function<void(Till&)>& then)
{
    // A failed ASSERT returns only from the function or lambda it stands in. After one fails in
    // this helper or in a callback, the calling test carries on, so the first reported failure is
    // the one to read.
    QTemporaryDir backup;
    {
        Till till(folder.path());
        ASSERT_TRUE(till.started);
        first(till);
    }
    copyFolder(cloudFolder(folder), backup.path());
    {
        Till till(folder.path());
        ASSERT_TRUE(till.started);
        till.business()->startCloudListeners();
        then(till);
    }
    copyFolder(backup.path(), cloudFolder(folder));
}

} // namespace

// A read that fails says nothing of the copy: the cloud is kept.
TEST(StartUp, AGenerationThatCannotBeReadIsNotTakenForAnOlderCopy)
{
    using Generation = tendaro::EmbeddedCloudRecord::Generation;
    const Generation recorded{QStringLiteral("abc"), 5};
    // A copy is older when its id differs from the recorded one, or when the id is the same and
    // its count is lower. With "abc" and 5 recorded, 5 and 6 are accepted, 4 and 0 are older, and
    // "xyz" is older even with 9, because counts of different clouds cannot be compared.
    const struct
    {
        tendaro::cloud::CloudResult<Generation> current;
        bool older;
    } cases[] = {
        {Generation{QStringLiteral("abc"), 5}, false},
        {Generation{QStringLiteral("abc"), 6}, false},
        {Generation{QStringLiteral("abc"), 4}, true},
        {Generation{QStringLiteral("abc"), 0}, true},
        {Generation{QStringLiteral("xyz"), 9}, true},
        {tl::make_unexpected(tendaro::cloud::makeError(
             tendaro::cloud::code::kInternal, QStringLiteral("Cloud generation: disk I/O error"))),
            false},
    };
    for (const auto& c : cases) {
        tendaro::test::LogCapture log;
        EXPECT_EQ(tendaro::EmbeddedCloudRecord::lacksRecorded(recorded, c.current), c.older)
            << (c.current ? c.current->count : -1);
        if (!c.current) {
            EXPECT_TRUE(log.mentions(QStringLiteral("disk I/O error"))) << "the failed read is logged";
        }
    }
}

// A rebuild whose restore could not be stored (a full disk) is neither
// recorded nor said: the next start does it again, from the copy set aside,
// and says it once.
TEST(StartUp, ARebuildWhoseRestoreFailedIsDoneAtTheNextStartAndSaidOnce)
{
    QTemporaryDir folder;
    runThenPutBackAnOlderCopy(
        folder,
        [](Till& till) {
            till.registerOwner();
            // What only the cloud holds: the owner's phone lookup, and a
            // PIN record too large for the full disk of the next start.
            ASSERT_TRUE(till.cloud()
                            .serverSet(kOwnerPhoneRecord, tendaro::cloud::FieldMap{{"uid", kOwner}}, {})
                            .has_value());
            ASSERT_TRUE(till.cloud()
                            .serverSet(QStringLiteral("seller_secrets/%1.s1").arg(kOwner),
                                tendaro::cloud::FieldMap{{"pinHash", QString(200000, u'x')}}, {})
                            .has_value());
            till.addGoods(QStringLiteral("betri"), QStringLiteral("Betri AA"), 50);
            till.sell(QStringLiteral("betri"), 3);
            till.sync();
        },
        [](Till& till) {
            till.sell(QStringLiteral("betri"), 2);
            till.sync();
        });

    QString aside;
    {
        // The hook caps the growth of the cloud for this start only. The books can still be
        // written, but the restore, with its record of 200000 characters, does not fit.
        Till till(folder.path(), [](EmbeddedCloud& cloud) { cloud.capGrowthForTesting(); });
        ASSERT_TRUE(till.started);
        EXPECT_TRUE(till.services->startUpNotice().isEmpty()) << "not said before it is done";
        const auto pending = tendaro::EmbeddedCloudRecord::pendingRebuild(till.store);
        ASSERT_TRUE(pending.has_value());
        // The pending record holds the path of the copy set aside. It is kept here to show that
        // the next start goes back to that same file, and does not set aside the nearly empty
        // cloud left by the failed restore.
        aside = *pending;
        EXPECT_EQ(aside, till.cloud().damagedCopy());
        // Nothing of the restore may be visible. A part of it in the cloud could later be taken
        // for a finished rebuild.
        EXPECT_FALSE(till.doc(QStringLiteral("products"), QStringLiteral("betri")).has_value());
        EXPECT_EQ(till.product(QStringLiteral("betri"))->stock, 45) << "the books are whole";
    }
    {
        Till till(folder.path());
        ASSERT_TRUE(till.started);
        EXPECT_EQ(till.services->startUpNotice(), AppServices::olderCloudNotice());
        EXPECT_EQ(till.cloud().damagedCopy(), aside) << "carried over from the copy first set aside";
        EXPECT_FALSE(tendaro::EmbeddedCloudRecord::pendingRebuild(till.store).has_value());
        const auto product = till.doc(QStringLiteral("products"), QStringLiteral("betri"));
        ASSERT_TRUE(product.has_value());
        EXPECT_EQ(product->value(QStringLiteral("stock")).toInteger(), 45);
        const auto phone = till.cloud().serverGet(kOwnerPhoneRecord);
        ASSERT_TRUE(phone.has_value());
        EXPECT_EQ(phone->data.value(QStringLiteral("uid")).toString(), kOwner);
        const auto recorded = tendaro::EmbeddedCloudRecord::read(till.store);
        ASSERT_TRUE(recorded.has_value());
        // The books now record the id of the rebuilt cloud. If they still had the id of the old
        // one, the next start would see a different id and rebuild again.
        EXPECT_EQ(recorded->cloudId, till.cloud().generation()->cloudId);
        // Stands for the screen that shows the notice. Until this is called the notice comes back
        // at each start, which is why the third start below expects none.
        till.services->screenContext(nullptr, folder.path()).startUpNoticeShown();
    }
    Till till(folder.path());
    ASSERT_TRUE(till.started);
    EXPECT_TRUE(till.services->startUpNotice().isEmpty()) << "said once";
    EXPECT_TRUE(till.cloud().damagedCopy().isEmpty()) << "the rebuilt cloud is kept";
    EXPECT_EQ(till.cloudSaleIds().size(), 2);
}

// After an older copy was rebuilt, the owner's sign-in comes from the
// records carried over: signing out and in again with the PIN works.
TEST(StartUp, AfterAnOlderCopyIsRebuiltTheOwnerSignsOutAndInAgainWithThePin)
{
    QTemporaryDir folder;
    const QString phone = QStringLiteral("0712345678");
    const QString pin = QStringLiteral("4826");
    runThenPutBackAnOlderCopy(
        folder,
        [&](Till& till) {
            // registerAccount returns an optional that holds the refusal, so an empty one means
            // success. That is the reverse of the results checked with has_value elsewhere in this
            // test.
            const auto refused = QCoro::waitFor(till.services->functions()->registerAccount(phone, pin));
            ASSERT_FALSE(refused.has_value()) << refused->toStdString();
            const auto user = till.services->cloud()->currentUser();
            ASSERT_TRUE(user.has_value());
            // This account is created by the backend itself, so its uid is read from the signed-in
            // user and kOwner is not used.
            QCoro::waitFor(till.auth()->registerAdmin(QStringLiteral("Mama Neema"), phone, pin, user->uid));
            ASSERT_TRUE(till.auth()->isAdmin());
            till.business()->startCloudListeners();
            till.addGoods(QStringLiteral("daftari"), QStringLiteral("Daftari"), 92);
            till.sync();
        },
        [](Till& till) {
            till.sell(QStringLiteral("daftari"), 2);
            till.sync();
        });

    Till till(folder.path());
    ASSERT_TRUE(till.started);
    EXPECT_EQ(till.services->startUpNotice(), AppServices::olderCloudNotice());
    EXPECT_FALSE(till.services->startUpNotice().contains(QStringLiteral("hazikuweza kurejeshwa")))
        << "the sign-ins came over";
    till.business()->startCloudListeners();
    till.sync();
    // Wiping removes the local account, so the login that follows cannot be answered by the
    // device. It has to find the phone and PIN in the rebuilt cloud, which proves that the sign-in
    // records were carried over.
    const auto wiped = QCoro::waitFor(till.services->session()->wipeDevice());
    ASSERT_TRUE(wiped.has_value()) << wiped.error().toStdString();
    ASSERT_FALSE(till.auth()->isRegistered());
    const auto signedIn = QCoro::waitFor(till.auth()->loginAdminRemote(phone, pin));
    EXPECT_FALSE(signedIn.error.has_value()) << signedIn.error.value_or(QString()).toStdString();
    EXPECT_TRUE(till.auth()->isAdmin());
}

namespace {

using tendaro::test::FaultyFileSystem;

// Every file of the app folder (its settings, books and cloud) copied into
// another.
void copyAppFolder(const QString& from, const QString& to)
{
    // Only these two subfolders are copied in addition to the files at the top, because entryList
    // does not descend. A new subfolder of the app has to be added here, or the copied app would
    // start without it. The target should be empty, since QFile::copy does not overwrite.
    for (const QString& sub : {QStringLiteral("data"), QStringLiteral("cloud")}) {
        copyFolder(from + u'/' + sub, to + u'/' + sub);
    }
    for (const QString& name : QDir(from).entryList(QDir::Files)) {
        QFile::copy(from + u'/' + name, to + u'/' + name);
    }
}

// The app started on `folder` with its books on `disk`. The first write the
// disk refuses is where the program is killed: the cloud commits nothing
// after it either.
struct KilledStart
{
    // The failure hook is set before the start, since the first refused write may come while the
    // services are still coming up. If the cloud is already open then, its commits are stopped at
    // once; if not, the killed flag is remembered and onCloudOpened stops them as soon as it
    // opens. The count 1 << 30 is simply larger than any number of commits a start could make.
    KilledStart(const QString& folder, const std::shared_ptr<FaultyFileSystem>& disk)
        : disk_(disk)
    {
        disk_->onFailure = [this] {
            // The killed flag makes the hook act once, on the first refused write. The check of
            // services covers the time before they are built.
            if (!killed && services) {
                killed = true;
                if (services->embeddedCloud() != nullptr) {
                    services->embeddedCloud()->failCommitsForTesting(1 << 30);
                }
            }
        };
        services = std::make_unique<AppServices>(store);
        AppServices::Options options;
        options.appFolder = folder;
        options.fileSystem = disk;
        options.onCloudOpened = [this](EmbeddedCloud& cloud) {
            if (killed) {
                cloud.failCommitsForTesting(1 << 30);
            }
        };
        const auto result = QCoro::waitFor(services->start(options));
        started = result.has_value();
        failure = result ? QString() : result.error();
    }
    // The listeners are stopped only after a successful start, because a failed one has no
    // business state. The hook is cleared last: it captures this object, and the disk is shared
    // with the test and may outlive it, so a later failure would otherwise call into a destroyed
    // object.
    ~KilledStart()
    {
        if (started) {
            services->business()->stopCloudListeners();
            tendaro::test::settle();
        }
        tendaro::FirebaseInit::resetForTesting();
        services.reset();
        disk_->onFailure = {};
    }
    KilledStart(const KilledStart&) = delete;
    KilledStart& operator=(const KilledStart&) = delete;

    // The store stands before the services so that it is destroyed after them, as they are built
    // on a reference to it.
    morv::MorvImpl store;
    std::unique_ptr<AppServices> services;
    bool started = false;
    bool killed = false;
    QString failure;

private:
    std::shared_ptr<FaultyFileSystem> disk_;
};

const QString kShopCreatedAt = QStringLiteral("2026-03-02T08:15:00.000000");

// A shop whose cloud folder was put back older than its books; only the
// older copy holds the owner's phone lookup and when the shop was made.
void arrangeAnOlderCopy(const QTemporaryDir& folder)
{
    runThenPutBackAnOlderCopy(
        folder,
        [](Till& till) {
            till.registerOwner();
            ASSERT_TRUE(till.cloud()
                            .serverSet(kOwnerPhoneRecord, tendaro::cloud::FieldMap{{"uid", kOwner}}, {})
                            .has_value());
            // As registration writes it; the books keep no copy of it.
            ASSERT_TRUE(till.cloud()
                            .serverSet(QStringLiteral("businesses/") + kOwner,
                                tendaro::cloud::FieldMap{{"createdAt", kShopCreatedAt}},
                                tendaro::cloud::SetOptions::mergeFields())
                            .has_value());
            till.addGoods(QStringLiteral("betri"), QStringLiteral("Betri AA"), 50);
            till.sell(QStringLiteral("betri"), 3);
            till.sync();
        },
        [](Till& till) {
            till.sell(QStringLiteral("betri"), 2);
            till.sync();
        });
}

// The cloud as rebuilt from the books and the older copy: the books' stock,
// and what only the copy held.
void expectRebuiltFromTheRealCopy(const Till& till)
{
    // The stock is 50 less 3 and 2, so 45, and there are two sales; the older copy knew only the
    // first sale and had 47. The phone record shows that the older copy was read as well, so the
    // result needs both sources.
    const auto product = till.doc(QStringLiteral("products"), QStringLiteral("betri"));
    ASSERT_TRUE(product.has_value());
    EXPECT_EQ(product->value(QStringLiteral("stock")).toInteger(), 45);
    EXPECT_EQ(till.cloudSaleIds().size(), 2);
    const auto phone = till.cloud().serverGet(kOwnerPhoneRecord);
    ASSERT_TRUE(phone.has_value()) << "the copy set aside is the real one";
    EXPECT_EQ(phone->data.value(QStringLiteral("uid")).toString(), kOwner);
    const auto shop = till.cloud().serverGet(QStringLiteral("businesses/") + kOwner);
    ASSERT_TRUE(shop.has_value());
    EXPECT_EQ(shop->data.value(QStringLiteral("createdAt")).toString(), kShopCreatedAt);
}

QStringList setAsideCopies(const QString& folder)
{
    // The pattern needs a dot after "cloud.db", so the database itself and its "-wal" and "-shm"
    // files are not counted as copies set aside.
    return QDir(folder + QStringLiteral("/cloud")).entryList({QStringLiteral("cloud.db.*")}, QDir::Files);
}

} // namespace

// The program killed at any write of a rebuilding start: the next start
// rebuilds from the real copy (never from the empty file left in its place),
// says so, and keeps saying it until a screen has shown it, then never again.
TEST(StartUp, AKillAtAnyWriteOfARebuildLeavesItToTheNextStartWhichSaysItOnce)
{
    QTemporaryDir original;
    arrangeAnOlderCopy(original);

    std::vector<std::size_t> writes;
    {
        QTemporaryDir folder;
        copyAppFolder(original.path(), folder.path());
        auto disk = std::make_shared<FaultyFileSystem>();
        KilledStart whole(folder.path(), disk);
        ASSERT_TRUE(whole.started) << whole.failure.toStdString();
        ASSERT_FALSE(whole.killed);
        // The sizes are read while the start is still alive, so writes made during its teardown
        // are not in the list. The check above that nothing was refused makes sure the list covers
        // a complete start.
        writes = disk->writeSizes();
    }
    ASSERT_FALSE(writes.empty());
    std::uint64_t budget = 0;
    // The budget is the sum of the first writes. With sizes 10, 20 and 5 it would be 0, 10, 30 and
    // 35, so the kill falls on the first, second and third write, and the last pass has room for
    // them all. That last pass is why the loop runs up to and including the size, and why the sum
    // is guarded below.
    for (std::size_t cut = 0; cut <= writes.size(); ++cut) {
        SCOPED_TRACE("killed after " + std::to_string(cut) + " writes");
        QTemporaryDir folder;
        // Each pass works on a fresh copy of the arranged folder, so the remains of one kill
        // cannot influence the next.
        copyAppFolder(original.path(), folder.path());
        {
            auto disk = std::make_shared<FaultyFileSystem>();
            disk->allowBytes(budget);
            // Whether this start succeeds is not checked, since that depends on where the cut
            // falls. What counts is the state it leaves for the next start.
            KilledStart killed(folder.path(), disk);
        }
        if (cut < writes.size()) {
            budget += writes[cut];
        }
        {
            Till till(folder.path());
            ASSERT_TRUE(till.started);
            EXPECT_EQ(till.services->startUpNotice(), AppServices::olderCloudNotice());
            expectRebuiltFromTheRealCopy(till);
            EXPECT_FALSE(tendaro::EmbeddedCloudRecord::pendingRebuild(till.store).has_value());
        }
        {
            // The start before this one rebuilt the cloud but never reported its notice as shown.
            // The notice therefore has to have been stored, because there is nothing left to
            // rebuild that could produce it anew.
            Till till(folder.path());
            ASSERT_TRUE(till.started);
            EXPECT_EQ(till.services->startUpNotice(), AppServices::olderCloudNotice())
                << "kept until it is shown";
            till.services->screenContext(nullptr, folder.path()).startUpNoticeShown();
        }
        Till till(folder.path());
        ASSERT_TRUE(till.started);
        EXPECT_TRUE(till.services->startUpNotice().isEmpty()) << "said once";
        expectRebuiltFromTheRealCopy(till);
    }
}

// A rebuild that cannot be marked pending moves nothing: the start stops and
// says why, and the next start with room rebuilds from the real copy.
TEST(StartUp, ARebuildThatCannotBeMarkedLeavesTheCopyWhereItIs)
{
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "a damaged copy" : "an older copy");
        QTemporaryDir folder;
        arrangeAnOlderCopy(folder);
        const QString db = EmbeddedCloud::defaultDatabasePath(folder.path());
        if (damaged) {
            // The file is closed when this block ends, which also writes out the buffered bytes.
            // The bytes read below as the expected content therefore already contain the damage.
            QFile garbled(db);
            ASSERT_TRUE(garbled.open(QIODevice::ReadWrite));
            garbled.write(QByteArray(64, 'x'));
        }
        const QStringList before = setAsideCopies(folder.path());
        QFile file(db);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        file.close();
        {
            auto disk = std::make_shared<FaultyFileSystem>();
            // Limiting the fault to "auth" lets the start get as far as the rebuild and fail when
            // it marks it. The order being tested is mark first, move after: a copy moved without
            // a mark would leave the next start unaware that a rebuild is due.
            disk->fill("auth");
            tendaro::test::LogCapture log;
            KilledStart refused(folder.path(), disk);
            ASSERT_FALSE(refused.started);
            EXPECT_TRUE(AppServices::startUpFailureMessage(refused.failure)
                            .contains(QStringLiteral("diski ina nafasi")))
                << refused.failure.toStdString();
            EXPECT_TRUE(log.mentions(QStringLiteral("is kept where it is")))
                << log.lines().join(u'\n').toStdString();
            EXPECT_EQ(setAsideCopies(folder.path()), before) << "nothing was set aside";
            EXPECT_FALSE(tendaro::EmbeddedCloudRecord::pendingRebuild(refused.store).has_value());
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bytes) << "the copy is where it was, as it was";
        file.close();
        Till till(folder.path());
        ASSERT_TRUE(till.started);
        if (damaged) {
            EXPECT_EQ(till.services->startUpNotice(), AppServices::damagedCloudNotice());
            // The helper for the real copy cannot be used here, because the garbled file no longer
            // gives up the phone record. Only the stock, which comes from the books, is checked:
            // 45.
            const auto product = till.doc(QStringLiteral("products"), QStringLiteral("betri"));
            ASSERT_TRUE(product.has_value());
            EXPECT_EQ(product->value(QStringLiteral("stock")).toInteger(), 45);
        } else {
            EXPECT_EQ(till.services->startUpNotice(), AppServices::olderCloudNotice());
            expectRebuiltFromTheRealCopy(till);
        }
    }
}

// An empty cloud.db that a start cut short by a full disk left behind holds
// no older data: the copy it stands for is lost, and the notice says the copy
// was damaged; the shop's records come back from the books.
TEST(StartUp, AnEmptyCloudFileLeftByAFailedStartIsNotTakenForAnOlderCopy)
{
    // An empty file and a missing one have to give the same outcome, so what a failed start
    // happened to leave behind does not change what the owner is told.
    for (const bool emptyFile : {true, false}) {
        SCOPED_TRACE(emptyFile ? "an empty file" : "no file");
        QTemporaryDir folder;
        {
            Till till(folder.path());
            ASSERT_TRUE(till.started);
            till.registerOwner();
            ASSERT_TRUE(till.cloud()
                            .serverSet(QStringLiteral("businesses/") + kOwner,
                                tendaro::cloud::FieldMap{{"createdAt", kShopCreatedAt}},
                                tendaro::cloud::SetOptions::mergeFields())
                            .has_value());
            till.addGoods(QStringLiteral("betri"), QStringLiteral("Betri AA"), 50);
            till.sell(QStringLiteral("betri"), 3);
            till.sync();
        }
        const QString db = EmbeddedCloud::defaultDatabasePath(folder.path());
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            QFile::remove(db + suffix);
        }
        if (emptyFile) {
            // Opening for writing creates the file with no content, and it is closed when the
            // block ends, before the till starts on it.
            QFile file(db);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        Till till(folder.path());
        ASSERT_TRUE(till.started);
        EXPECT_EQ(till.services->startUpNotice(), AppServices::damagedCloudNotice());
        const auto product = till.doc(QStringLiteral("products"), QStringLiteral("betri"));
        ASSERT_TRUE(product.has_value());
        // 50 less the 3 sold gives 47. There is no cloud data left in this folder, so the number
        // can only come from the books.
        EXPECT_EQ(product->value(QStringLiteral("stock")).toInteger(), 47);
        const auto shop = till.cloud().serverGet(QStringLiteral("businesses/") + kOwner);
        ASSERT_TRUE(shop.has_value());
        EXPECT_EQ(shop->data.value(QStringLiteral("createdAt")).toString(), kShopCreatedAt)
            << "the books keep when the shop was made";
    }
}
