#pragma once
// The till that hosts the embedded cloud (on disk, the till link on) and a
// second till joined to it over the link, both in this process, each on its
// own folder; the shop registered on the host as the registration screen
// does it.

#include "cloud/link_server.h"
#include "core/services/cloud_functions.h"
#include "core/services/firestore_service.h"
#include "embedded_till.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tendaro::test {

inline void writeTillSettings(const QTemporaryDir& at, const QByteArray& text)
{
    QFile settings(at.filePath(QStringLiteral("settings.ini")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(text);
}

// The host's settings: the till link on.
inline void hostSettings(const QTemporaryDir& host)
{
    writeTillSettings(host, "[embedded]\ntillLink=on\n");
}

// The settings of a till joined to `host` over the link.
inline void linkedSettings(const QTemporaryDir& linked, const QTemporaryDir& host)
{
    writeTillSettings(linked,
        QByteArray("[cloud]\nbackend=remote-embedded\n[remoteEmbedded]\nlinkFile=")
            + cloud::LinkServer::defaultLinkFilePath(host.path()).toUtf8() + "\n");
}

// What the registration screen does once the PIN is chosen: the account on
// the server, the shop's document and phone lookup, the owner on the
// device, the shop's profile; the ledger listening. The owner's id, or
// empty on failure.
inline QString registerShopOn(Till& till, const QString& phone, const QString& pin, const QString& shopName)
{
    const auto refused = QCoro::waitFor(till.services->functions()->registerAccount(phone, pin));
    EXPECT_FALSE(refused.has_value()) << refused->toStdString();
    const auto user = till.services->cloud()->currentUser();
    EXPECT_TRUE(user.has_value());
    if (refused || !user) {
        return {};
    }
    const QString uid = user->uid;
    FirestoreService* firestore = till.services->firestore();
    const QString businessPhone = QStringLiteral("+255") + FirestoreService::normalizePhone(phone);
    EXPECT_TRUE(QCoro::waitFor(
        firestore->saveProfile(cloud::FieldMap{{"uid", uid}, {"ownerName", "Mama Neema"},
            {"phone", FirestoreService::normalizePhone(phone)}, {"businessName", shopName},
            {"businessPhone", businessPhone}, {"businessAddress", "Kariakoo"}, {"tdrType", "retail"}}))
                    .has_value());
    QCoro::waitFor(firestore->registerBusinessPhone(phone));
    QCoro::waitFor(till.auth()->registerAdmin(QStringLiteral("Mama Neema"), phone, pin, uid));
    EXPECT_TRUE(till.auth()->isAdmin());
    till.business()->updateBusinessProfile(QStringLiteral("Kariakoo"), shopName, businessPhone);
    till.business()->updateTdrType(QStringLiteral("retail"));
    till.owner = uid;
    till.business()->startCloudListeners();
    return uid;
}

} // namespace tendaro::test
