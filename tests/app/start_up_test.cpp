#include "app/start_up.h"
#include "models/product.h"
#include "store/morv.h"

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
