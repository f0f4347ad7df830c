#pragma once
// Shared helpers for the cloud tests: an in-memory backend, devices signed
// in as given users, and waiting for coroutines and listeners.

#include "cloud/embedded_client.h"
#include "cloud/embedded_cloud.h"

#include <QCoroTask>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace tendaro::cloud::test {

inline std::unique_ptr<EmbeddedCloud> memoryCloud()
{
    auto cloud = EmbeddedCloud::open(EmbeddedCloud::Options{});
    EXPECT_TRUE(cloud.has_value());
    return cloud ? std::move(*cloud) : nullptr;
}

// Signs the device in as uid with the given claims; returns whether it worked.
inline bool signIn(
    EmbeddedCloud& cloud, EmbeddedClient& client, const QString& uid, const FieldMap& claims = {})
{
    auto r = QCoro::waitFor(client.signInWithCustomToken(cloud.mintCustomToken(uid, claims)));
    return r.has_value();
}

inline FieldMap sellerClaims(const QString& shop, const QString& sellerId)
{
    return FieldMap{{"role", "seller"}, {"shopId", shop}, {"sellerId", sellerId}};
}

// Lets every call and delivery posted so far run.
inline void settle(EmbeddedClient& client)
{
    (void)QCoro::waitFor(client.waitForPendingWrites());
    QCoreApplication::processEvents();
}

template <typename T> T ok(CloudResult<T> r)
{
    EXPECT_TRUE(r.has_value()) << (r ? std::string() : r.error().toString().toStdString());
    return r ? std::move(*r) : T{};
}

inline void ok(CloudResult<void> r)
{
    EXPECT_TRUE(r.has_value()) << (r ? std::string() : r.error().toString().toStdString());
}

template <typename T> QString errorCode(const CloudResult<T>& r)
{
    return r ? QStringLiteral("ok") : r.error().code;
}

} // namespace tendaro::cloud::test

// Readable values in failure messages.
namespace tendaro::cloud {
inline void PrintTo(const FieldValue& v, std::ostream* os)
{
    *os << v.debugText().toStdString();
}
inline void PrintTo(const FieldMap& m, std::ostream* os)
{
    *os << FieldValue(m).debugText().toStdString();
}
} // namespace tendaro::cloud

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE
