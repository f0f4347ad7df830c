#pragma once
// The cloud interface's conformance suite runs against every backend. A
// backend comes in through ConformanceBackend: devices signed in as given
// users, and server-side access for setting up and checking data. Each test
// binary instantiates the suites (INSTANTIATE_TEST_SUITE_P) with the backends
// it was built with.

#include "cloud_test_support.h"

#include "cloud/cloud_api.h"

#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace tendaro::cloud::test {

class ConformanceBackend
{
public:
    virtual ~ConformanceBackend() = default;

    // A device signed in as uid with these claims (none when uid is empty);
    // nullptr when the sign-in failed.
    virtual std::unique_ptr<CloudApi> device(const QString& uid, const FieldMap& claims = {}) = 0;

    // Server-side access, not bound by the security rules.
    virtual CloudResult<void> serverSet(const QString& path, const FieldMap& data, SetOptions options = {})
        = 0;
    virtual CloudResult<void> serverDelete(const QString& path) = 0;
    virtual std::optional<DocumentSnapshot> serverGet(const QString& path) = 0;
    // The device's own network switch (a device from device()).
    virtual void setOnline(CloudApi& device, bool online) = 0;
    // The project the backend stands for.
    virtual QString projectId() const = 0;
    // Whether the backend has recorded the write id as applied for the shop.
    virtual bool hasAppliedWrite(const QString& shopId, const QString& writeId) = 0;
};

struct BackendKind
{
    std::string name;
    // Why the backend cannot run on this machine (the tests are skipped), or
    // empty.
    std::function<QString()> unavailableReason;
    // A fresh backend with no data; nullptr (after reporting why) on failure.
    std::function<std::unique_ptr<ConformanceBackend>()> make;
};

// Listed by name, so that each test's name stays the same from run to run.
inline void PrintTo(const BackendKind& kind, std::ostream* out)
{
    *out << kind.name;
}

inline std::string backendName(const ::testing::TestParamInfo<BackendKind>& info)
{
    return info.param.name;
}

// Base of the conformance fixtures: a fresh backend per test.
class ConformanceTest : public ::testing::TestWithParam<BackendKind>
{
protected:
    void SetUp() override
    {
        const QString reason = GetParam().unavailableReason ? GetParam().unavailableReason() : QString();
        if (!reason.isEmpty()) {
            GTEST_SKIP() << reason.toStdString();
        }
        backend_ = GetParam().make();
        ASSERT_NE(backend_, nullptr) << "the backend could not be set up";
    }

    std::unique_ptr<CloudApi> device(const QString& uid, const FieldMap& claims = {})
    {
        auto d = backend_->device(uid, claims);
        EXPECT_NE(d, nullptr) << "sign-in of " << uid.toStdString();
        return d;
    }

    std::unique_ptr<ConformanceBackend> backend_;
};

// The suites (their tests live in *_conformance_test.cpp and the rules table).
class DocumentConformance : public ConformanceTest
{
protected:
    void SetUp() override; // signs the owner of shop "owner1" in
    std::unique_ptr<CloudApi> owner_;
};

// Listeners hear the server at its own pace: the tests wait for what they
// expect (see waitUntil) instead of settling.
class ListenerConformance : public DocumentConformance
{
};

class WriteOnceConformance : public ConformanceTest
{
};

// One row of the rules table: a caller, an operation, a path, the outcome.
enum class RuleOp {
    Get,
    Set,
    Merge,
    Delete,
    List,
};

struct RuleRow
{
    const char* caller;
    RuleOp op;
    QString path;
    FieldMap data; // Set and Merge
    std::optional<Query> query; // List
    const char* expected; // "ok" or an error code
};

class SecurityRules : public ConformanceTest
{
protected:
    void SetUp() override;
    QString run(const RuleRow& row);

    std::map<QString, std::unique_ptr<CloudApi>> clients_;
};

// Runs the event loop until pred holds (or a generous time-out passes, so that
// a missing event fails the test instead of hanging it); returns pred().
inline bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 20000)
{
    if (pred()) {
        return true;
    }
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&]() {
        if (pred()) {
            loop.quit();
        }
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return pred();
}

// Lets every call and delivery posted so far run.
inline void settle(CloudApi& client)
{
    (void)QCoro::waitFor(client.waitForPendingWrites());
    QCoreApplication::processEvents();
}

} // namespace tendaro::cloud::test
