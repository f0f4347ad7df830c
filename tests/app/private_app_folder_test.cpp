// The app folder holds the owner's and sellers' PIN hashes (the books'
// "auth" box, the host's kept PIN records) and the cloud with every
// account's PIN record and session: it and everything in it are this
// account's alone, under the usual umask, as a till leaves them after a
// fresh start, a compaction and a rebuild of its cloud, and after a start on
// what an earlier version left open to every account of the computer.
#ifndef _WIN32

#include "cloud/embedded_cloud.h"
#include "cloud/link_server.h"
#include "embedded_till.h"
#include "log_capture.h"
#include "models/sale.h"
#include "owner_only_files.h"
#include "registered_shop.h"
#include "store/value.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tendaro {
namespace {

namespace fs = std::filesystem;
using test::openToOthers;
using test::Till;

const QString kWater = QStringLiteral("maji");
const std::vector<std::string> kNone;

fs::path pathOf(const QString& folder)
{
    return fs::path(folder.toStdString());
}

bool holds(const QString& folder, const std::string& name)
{
    return test::modesUnder(pathOf(folder)).contains(name);
}

// The host's day: the shop registered, goods sold, the till link on.
void registerAndSell(Till& till)
{
    ASSERT_TRUE(till.started);
    ASSERT_FALSE(test::registerShop(till).isEmpty());
    till.addGoods(kWater, QStringLiteral("Maji"), 40);
    ASSERT_FALSE(till.sell(kWater, 2).isEmpty());
    till.sync();
}

class PrivateAppFolder : public ::testing::Test
{
protected:
    test::UsualUmask umask;
    QTemporaryDir top;
};

TEST_F(PrivateAppFolder, AFreshStartAndACompactionLeaveEverythingToThisAccount)
{
    // The folder and the one above it are made by the start.
    const QString folder = top.filePath(QStringLiteral("Tendaro/Tendaro"));
    {
        Till till(folder);
        registerAndSell(till);
        ASSERT_TRUE(holds(folder, "data/auth.morv"));
        ASSERT_TRUE(holds(folder, "cloud/cloud.db-wal"));
        EXPECT_EQ(openToOthers(pathOf(top.filePath(QStringLiteral("Tendaro")))), kNone) << "while it runs";

        // A compaction writes a new box file and renames it over the old.
        till.store.box<morv::Value>("auth")->compact();
        till.store.box<SaleEntry>("sales")->compact();
        EXPECT_EQ(openToOthers(pathOf(folder)), kNone) << "after a compaction";
    }
    EXPECT_EQ(openToOthers(pathOf(top.filePath(QStringLiteral("Tendaro")))), kNone) << "once stopped";
}

enum class Rebuild { damaged, olderCopy };

TEST_F(PrivateAppFolder, ARebuiltCloudAndItsSetAsideCopiesAreThisAccountsOnly)
{
    for (const Rebuild rebuild : {Rebuild::damaged, Rebuild::olderCopy}) {
        SCOPED_TRACE(rebuild == Rebuild::damaged ? "a damaged copy" : "an older copy put back");
        QTemporaryDir folder;
        test::writeHostSettings(folder);
        const QString db = cloud::EmbeddedCloud::defaultDatabasePath(folder.path());
        QTemporaryDir morning;
        {
            Till till(folder.path());
            registerAndSell(till);
        }
        test::copyFolder(test::cloudFolder(folder), morning.path());
        {
            Till till(folder.path());
            till.business()->startCloudListeners();
            ASSERT_FALSE(till.sell(kWater, 1).isEmpty());
            till.sync();
        }
        if (rebuild == Rebuild::damaged) {
            QFile garbled(db);
            ASSERT_TRUE(garbled.open(QIODevice::ReadWrite));
            garbled.write(QByteArray(64, 'x'));
        } else {
            test::copyFolder(morning.path(), test::cloudFolder(folder));
        }

        Till host(folder.path());
        ASSERT_TRUE(host.started);
        ASSERT_FALSE(host.services->startUpNotice().isEmpty()) << "the cloud was rebuilt";
        host.business()->startCloudListeners();
        host.sync();
        const QString aside = rebuild == Rebuild::damaged ? QStringLiteral("cloud.db.damaged-*")
                                                          : QStringLiteral("cloud.db.older-*");
        EXPECT_FALSE(QDir(test::cloudFolder(folder)).entryList({aside}).isEmpty()) << "set aside";
        EXPECT_TRUE(QFile::exists(cloud::LinkServer::defaultLinkFilePath(folder.path())));
        EXPECT_TRUE(QFile::exists(db + QStringLiteral("-wal")));
        EXPECT_EQ(openToOthers(pathOf(folder.path())), kNone);
    }
}

// An earlier version made the folders 0755 and the files 0644; the user's
// own settings file was made so too.
TEST_F(PrivateAppFolder, WhatAnEarlierVersionLeftOpenIsClosedAtStart)
{
    QTemporaryDir folder;
    test::writeHostSettings(folder);
    {
        Till till(folder.path());
        registerAndSell(till);
    }
    const fs::path root = pathOf(folder.path());
    for (const auto& [name, entry] : test::modesUnder(root)) {
        ASSERT_EQ(::chmod((root / name).c_str(), entry.folder ? 0755 : 0644), 0) << name;
    }
    ASSERT_TRUE(holds(folder.path(), "settings.ini"));
    ASSERT_TRUE(holds(folder.path(), "data/auth.morv"));
    ASSERT_TRUE(holds(folder.path(), "cloud/cloud.db"));
    ASSERT_NE(openToOthers(root), kNone);

    test::LogCapture log;
    Till till(folder.path());
    ASSERT_TRUE(till.started);
    EXPECT_EQ(openToOthers(root), kNone);
    EXPECT_TRUE(log.mentions(QStringLiteral("were open to other accounts; closed"))) << "said in the log";
}

} // namespace
} // namespace tendaro

#endif
