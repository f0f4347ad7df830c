#pragma once
// A shop registered on a till as the registration screen does it once the
// PIN is chosen: the account on the server (so that the owner and his
// sellers can sign in with their PINs on any till), the shop's document and
// phone lookup, the owner on the device, the ledger listening.

#include "cloud/field_value.h"
#include "core/services/cloud_functions.h"
#include "core/services/firestore_service.h"
#include "embedded_till.h"
#include "models/account.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

namespace tendaro::test {

// Gives the owner's cloud id ("" on a failure, which is also reported).
inline QString registerShopOnServer(Till& till, const QString& phone, const QString& pin)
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
    EXPECT_TRUE(QCoro::waitFor(
        firestore->saveProfile(cloud::FieldMap{{"uid", uid}, {"ownerName", "Mama Neema"},
            {"phone", FirestoreService::normalizePhone(phone)}, {"businessName", "Duka la Neema"},
            {"businessAddress", "Kariakoo"}, {"tdrType", "retail"}}))
                    .has_value());
    QCoro::waitFor(firestore->registerBusinessPhone(phone));
    QCoro::waitFor(till.auth()->registerAdmin(QStringLiteral("Mama Neema"), phone, pin, uid));
    EXPECT_TRUE(till.auth()->isAdmin());
    till.owner = uid;
    till.business()->startCloudListeners();
    return uid;
}

// A seller who may record sales, added by the signed-in owner with a
// temporary PIN.
inline void addSellingSeller(Till& till, const QString& id, const QString& name, const QString& pin)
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
    EXPECT_FALSE(added.error.has_value()) << added.error->toStdString();
}

} // namespace tendaro::test
