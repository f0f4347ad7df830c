#include "app/app_services.h"
#include "app/start_up.h"
#include "cloud/embedded_cloud.h"
#include "core/services/cloud_functions.h"
#include "core/services/firebase_init.h"
#include "core/services/firestore_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "faulty_file_system.h"
#include "log_capture.h"
#include "models/customer.h"
#include "models/date_time.h"
#include "models/product.h"
#include "store/morv.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <system_error>
#include <vector>

TEST(StartUp, OpensTheTwelveBoxesInOrderUnderData)
{
    QTemporaryDir folder;
    morv::MorvImpl store;
    std::vector<std::string> opened;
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
    EXPECT_ANY_THROW(store.box<morv::Value>("products"));
}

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
    const auto reply = QCoro::waitFor(
        services.functions()->fn(QStringLiteral("requestPhoneOtp")).call({{"phone", "0712 345 678"}}));
    ASSERT_TRUE(reply.has_value()) << reply.error().toString().toStdString();
    EXPECT_EQ(reply->toMap().value("status"), tendaro::cloud::FieldValue("disabled"));
}

// The owner reads the cause in Swahili and nothing else; what the system
// said is in the log for whoever mends the till.
TEST(StartUp, AFailedStartSaysItsCauseInSwahiliAndLogsTheTechnicalPart)
{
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
        morv::MorvImpl other;
        c.arrange(folder.path(), other);
        tendaro::test::LogCapture log;
        morv::MorvImpl store;
        tendaro::AppServices services(store);
        tendaro::AppServices::Options options;
        options.appFolder = folder.path();
        options.inMemoryCloud = c.inMemoryCloud;
        const auto started = QCoro::waitFor(services.start(options));
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(services.business(), nullptr);
        const QString shown = tendaro::AppServices::startUpFailureMessage(started.error());
        EXPECT_EQ(shown, QString::fromUtf8(c.shown));
        EXPECT_TRUE(log.mentions(QString::fromUtf8(c.logged))) << log.lines().join(u'\n').toStdString();
    }
}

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
    EXPECT_EQ(tendaro::AppServices::startUpFailureMessage(settings), settings);
}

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
        ASSERT_FALSE(services.business()->lastWriteFailed());
        tendaro::FirebaseInit::resetForTesting();
    }
    QFile garbled(db);
    ASSERT_TRUE(garbled.open(QIODevice::ReadWrite));
    garbled.write(QByteArray(64, 'x'));
    garbled.close();

    morv::MorvImpl store;
    tendaro::AppServices services(store);
    tendaro::AppServices::Options options;
    options.appFolder = folder.path();
    const auto started = QCoro::waitFor(services.start(options));
    ASSERT_TRUE(started.has_value()) << started.error().toStdString();
    EXPECT_EQ(services.startUpNotice(), tendaro::AppServices::damagedCloudNotice());
    EXPECT_TRUE(services.startUpNotice().startsWith(QStringLiteral("Nakala ya wingu")));
    ASSERT_EQ(services.business()->expenses().size(), 1) << "the books are whole";
    ASSERT_NE(services.embeddedCloud(), nullptr);
    EXPECT_TRUE(QFileInfo::exists(services.embeddedCloud()->damagedCopy()));
    tendaro::FirebaseInit::resetForTesting();
}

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
        EXPECT_FALSE(QFile::exists(folder.path() + QStringLiteral("/data/space-probe.tmp")));
        tendaro::FirebaseInit::resetForTesting();
    }
}
