#include "app/app_services.h"
#include "app/start_up.h"
#include "core/services/cloud_functions.h"
#include "core/services/firebase_init.h"
#include "core/services/firestore_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "models/product.h"
#include "store/morv.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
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

TEST(StartUp, ABoxHeldByAnotherCopyStopsTheStartWithItsError)
{
    QTemporaryDir folder;
    morv::MorvImpl first;
    tendaro::openRecordStore(first, folder.path());
    morv::MorvImpl second;
    tendaro::AppServices services(second);
    tendaro::AppServices::Options options;
    options.appFolder = folder.path();
    options.inMemoryCloud = true;
    const auto started = QCoro::waitFor(services.start(options));
    ASSERT_FALSE(started.has_value());
    EXPECT_TRUE(started.error().contains(QStringLiteral("locked"))) << started.error().toStdString();
    EXPECT_EQ(services.business(), nullptr);
}
