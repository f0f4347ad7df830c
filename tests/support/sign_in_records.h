// The cloud's own records that let an account sign in with its PIN (the
// phone lookup, the owner's PIN record, a seller's PIN record), written or
// removed on an embedded cloud as its server would.
#pragma once

#include "cloud/embedded_cloud.h"
#include "cloud/security_rules.h"

#include <QString>

#include <gtest/gtest.h>

namespace tendaro::test {

inline QString accountPhoneDoc(const QString& nationalPhone)
{
    return QString::fromLatin1(cloud::server_only::kAccountPhones) + u'/' + nationalPhone;
}

inline QString accountSecretDoc(const QString& uid)
{
    return QString::fromLatin1(cloud::server_only::kAccountSecrets) + u'/' + uid;
}

inline QString sellerSecretDoc(const QString& shopId, const QString& sellerId)
{
    return QString::fromLatin1(cloud::server_only::kSellerSecrets) + u'/' + shopId + u'.' + sellerId;
}

// The owner's phone lookup and PIN record. Only their presence matters to
// the code under test, so the hash is a stand-in.
inline void putOwnerSignInRecords(
    cloud::EmbeddedCloud& cloud, const QString& uid, const QString& nationalPhone)
{
    ASSERT_TRUE(
        cloud.serverSet(accountPhoneDoc(nationalPhone), cloud::FieldMap{{"uid", uid}}, {}).has_value());
    ASSERT_TRUE(
        cloud
            .serverSet(accountSecretDoc(uid),
                cloud::FieldMap{{"phone", nationalPhone}, {"pinHash", QStringLiteral("stand-in")}}, {})
            .has_value());
}

inline void putSellerSignInRecord(cloud::EmbeddedCloud& cloud, const QString& shopId, const QString& sellerId)
{
    ASSERT_TRUE(cloud
                    .serverSet(sellerSecretDoc(shopId, sellerId),
                        cloud::FieldMap{{"shopId", shopId}, {"sellerId", sellerId},
                            {"pinHash", QStringLiteral("stand-in")}},
                        {})
                    .has_value());
}

} // namespace tendaro::test
