#pragma once
// A shop registered on a till as the registration screen does it (the
// account on the server, the shop's document and phone lookup, the owner on
// the device), its sellers added as the owner's sheet adds them, and a till
// joined to it over the till link.

#include "cloud/cloud_api.h"
#include "cloud/link_server.h"
#include "core/services/cloud_functions.h"
#include "core/services/firestore_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "embedded_till.h"
#include "models/account.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tendaro::test {

inline const QString kShopOwnerPhone = QStringLiteral("0712345678");
inline const QString kShopOwnerPin = QStringLiteral("4826");

inline void writeTillSettings(const QTemporaryDir& at, const QByteArray& text)
{
    QFile settings(at.filePath(QStringLiteral("settings.ini")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(text);
}

// The host's settings: the till link on.
inline void writeHostSettings(const QTemporaryDir& at)
{
    writeTillSettings(at, "[embedded]\ntillLink=on\n");
}

// A till that uses the cloud of the till in `host` over the link.
inline void writeLinkedSettings(const QTemporaryDir& at, const QTemporaryDir& host)
{
    writeTillSettings(at,
        QByteArray("[cloud]\nbackend=remote-embedded\n[remoteEmbedded]\nlinkFile=")
            + cloud::LinkServer::defaultLinkFilePath(host.path()).toUtf8() + "\n");
}

// Registers the shop on the till; sets till.owner to the new account.
inline void registerShop(Till& till)
{
    const auto refused
        = QCoro::waitFor(till.services->functions()->registerAccount(kShopOwnerPhone, kShopOwnerPin));
    ASSERT_FALSE(refused.has_value()) << refused->toStdString();
    const auto user = till.services->cloud()->currentUser();
    ASSERT_TRUE(user.has_value());
    const QString uid = user->uid;
    FirestoreService* firestore = till.services->firestore();
    ASSERT_TRUE(QCoro::waitFor(
        firestore->saveProfile(cloud::FieldMap{{"uid", uid}, {"ownerName", "Mama Neema"},
            {"phone", FirestoreService::normalizePhone(kShopOwnerPhone)}, {"businessName", "Duka la Neema"}}))
                    .has_value());
    QCoro::waitFor(firestore->registerBusinessPhone(kShopOwnerPhone));
    QCoro::waitFor(
        till.auth()->registerAdmin(QStringLiteral("Mama Neema"), kShopOwnerPhone, kShopOwnerPin, uid));
    ASSERT_TRUE(till.auth()->isAdmin());
    till.owner = uid;
    till.business()->startCloudListeners();
}

// Adds a seller who may sell, with a temporary PIN, as the owner's sheet does.
inline void addShopSeller(Till& till, const QString& id, const QString& name, const QString& pin)
{
    SellerPermissions permissions;
    permissions.canRecordSales = true;
    const auto added = QCoro::waitFor(till.auth()->addSeller(AppUser::withRole({
                                                                 .id = id,
                                                                 .ownerName = name,
                                                                 .phone = QStringLiteral("0755000111"),
                                                                 .username = name.toLower(),
                                                                 .role = UserRole::seller,
                                                                 .createdAt = DateTime::now(),
                                                                 .permissions = permissions,
                                                             }),
        pin));
    ASSERT_FALSE(added.error.has_value()) << added.error->toStdString();
}

} // namespace tendaro::test
