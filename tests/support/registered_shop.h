#pragma once
// A shop registered on a till as the registration screen does it once the
// PIN is chosen (the account on the server, the shop's document and phone
// lookup, the owner on the device, the shop's profile, the ledger
// listening), its sellers added as the owner's sheet adds them, and the
// settings of the till that hosts the cloud and of a till joined to it over
// the till link.

#include "cloud/cloud_api.h"
#include "cloud/field_value.h"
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

// Who registers which shop.
struct ShopRegistration
{
    QString phone = kShopOwnerPhone;
    QString pin = kShopOwnerPin;
    QString ownerName = QStringLiteral("Mama Neema");
    QString shopName = QStringLiteral("Duka la Neema");
    // The shop's own number as the registration screen writes it (see
    // shopBusinessPhone); none when empty.
    QString businessPhone{};
};

inline QString shopBusinessPhone(const QString& phone)
{
    return QStringLiteral("+255") + FirestoreService::normalizePhone(phone);
}

// Registers the shop on the till and sets till.owner to the new account.
// Gives the owner's cloud id ("" on a failure, which is also reported).
inline QString registerShop(Till& till, const ShopRegistration& shop = {})
{
    const auto refused = QCoro::waitFor(till.services->functions()->registerAccount(shop.phone, shop.pin));
    EXPECT_FALSE(refused.has_value()) << refused->toStdString();
    const auto user = till.services->cloud()->currentUser();
    EXPECT_TRUE(user.has_value());
    if (refused || !user) {
        return {};
    }
    const QString uid = user->uid;
    FirestoreService* firestore = till.services->firestore();
    const QString address = QStringLiteral("Kariakoo");
    const QString tdrType = QStringLiteral("retail");
    cloud::FieldMap profile{{"uid", uid}, {"ownerName", shop.ownerName},
        {"phone", FirestoreService::normalizePhone(shop.phone)}, {"businessName", shop.shopName},
        {"businessAddress", address}, {"tdrType", tdrType}};
    if (!shop.businessPhone.isEmpty()) {
        profile.insert(QStringLiteral("businessPhone"), shop.businessPhone);
    }
    const bool saved = QCoro::waitFor(firestore->saveProfile(profile)).has_value();
    EXPECT_TRUE(saved) << "the shop's profile";
    QCoro::waitFor(firestore->registerBusinessPhone(shop.phone));
    QCoro::waitFor(till.auth()->registerAdmin(shop.ownerName, shop.phone, shop.pin, uid));
    EXPECT_TRUE(till.auth()->isAdmin());
    if (!saved || !till.auth()->isAdmin()) {
        return {};
    }
    till.business()->updateBusinessProfile(address, shop.shopName, shop.businessPhone);
    till.business()->updateTdrType(tdrType);
    till.owner = uid;
    till.business()->startCloudListeners();
    return uid;
}

// Adds a seller who may record sales (and what `more` grants too), with a
// temporary PIN, as the owner's sheet does. False on a failure, which is also
// reported.
inline bool addShopSeller(Till& till, const QString& id, const QString& name, const QString& pin,
    const SellerPermissionChanges& more = {})
{
    SellerPermissions permissions;
    permissions.canRecordSales = true;
    permissions = permissions.copyWith(more);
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
    EXPECT_FALSE(added.error.has_value()) << added.error->toStdString();
    return !added.error.has_value();
}

// A seller signed in on `till` as her PIN screen signs her in: by the
// cloud, a temporary PIN replaced by `ownPin`, her shop opened on the till.
inline ::testing::AssertionResult sellerSignedIn(
    Till& till, const QString& ownerPhone, const QString& username, const QString& pin, const QString& ownPin)
{
    const SellerLoginResult in = QCoro::waitFor(till.auth()->loginSellerRemote(ownerPhone, pin, username));
    if (in.kind != SellerLoginKind::success) {
        return ::testing::AssertionFailure()
            << username.toStdString() << " refused: " << static_cast<int>(in.kind);
    }
    if (till.auth()->mustChangePin() && QCoro::waitFor(till.auth()->changePin(ownPin, pin)).has_value()) {
        return ::testing::AssertionFailure() << username.toStdString() << "'s own PIN was refused";
    }
    const std::optional<QString> shop = till.auth()->sellerShopId();
    if (shop != till.business()->activeShopId()
        && !QCoro::waitFor(till.business()->switchShop(shop)).has_value()) {
        return ::testing::AssertionFailure() << username.toStdString() << "'s shop did not open";
    }
    return ::testing::AssertionSuccess();
}

} // namespace tendaro::test
