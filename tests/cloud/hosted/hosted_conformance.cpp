// The conformance suites against the hosted backend, talking gRPC to the
// document-database emulator with our rules file. Each test gets a project
// of its own, so it starts from an empty database.

#include "../cloud_conformance.h"
#include "fault_proxy.h"
#include "firestore_emulator.h"

#include "cloud/hosted/hosted_cloud.h"
#include "cloud/hosted/id_token.h"

#include <QCoreApplication>

#include <map>

namespace tendaro::cloud::test {
namespace {

using hosted::HostedCloud;

class HostedBackend : public ConformanceBackend
{
public:
    HostedBackend()
        : projectId_(
            QStringLiteral("demo-tendaro-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter_))
        , admin_(options(FirestoreEmulator::endpoint()))
    {
        ok(admin_.useEmulatorAdmin());
    }

    // Each device reaches the emulator through a proxy of its own: its network.
    std::unique_ptr<CloudApi> device(const QString& uid, const FieldMap& claims) override
    {
        const quint16 port = FirestoreEmulator::endpoint().section(QLatin1Char(':'), 1).toUShort();
        auto proxy = std::make_unique<FaultProxy>(port);
        auto client = std::make_unique<HostedCloud>(options(proxy->endpoint()));
        proxies_[client.get()] = std::move(proxy);
        if (!uid.isEmpty() && !client->useIdToken(hosted::emulatorIdToken(projectId_, uid, claims))) {
            return nullptr;
        }
        return client;
    }

    // The tests' listeners come and go around these writes (see adminSet).
    CloudResult<void> serverSet(const QString& path, const FieldMap& data, SetOptions options) override
    {
        return adminSet(admin_, path, data, options);
    }

    CloudResult<void> serverDelete(const QString& path) override { return adminDelete(admin_, path); }

    std::optional<DocumentSnapshot> serverGet(const QString& path) override
    {
        auto r = QCoro::waitFor(admin_.getDocument(path, Source::Server));
        EXPECT_TRUE(r.has_value()) << r.error().toString().toStdString();
        if (!r || !r->exists) {
            return std::nullopt;
        }
        return *r;
    }

    void setOnline(CloudApi& device, bool online) override { proxies_.at(&device)->setOnline(online); }

    QString projectId() const override { return projectId_; }

    bool hasAppliedWrite(const QString& shopId, const QString& writeId) override
    {
        return serverGet(QStringLiteral("businesses/%1/applied_ops/%2").arg(shopId, writeId)).has_value();
    }

private:
    HostedCloud::Options options(const QString& endpoint) const
    {
        HostedCloud::Options o;
        o.projectId = projectId_;
        o.endpoint = endpoint;
        o.emulator = true;
        // Back online, a device tries again soon.
        o.maxRetryDelay = std::chrono::milliseconds(1000);
        return o;
    }

    static inline int counter_ = 0;
    QString projectId_;
    HostedCloud admin_;
    // Devices are owned by the tests; their proxies live as long as the backend.
    std::map<const CloudApi*, std::unique_ptr<FaultProxy>> proxies_;
};

BackendKind hostedOnEmulator()
{
    return BackendKind{
        "Hosted", &FirestoreEmulator::unavailableReason, []() -> std::unique_ptr<ConformanceBackend> {
            const QString failure = FirestoreEmulator::ensureStarted();
            if (!failure.isEmpty()) {
                ADD_FAILURE() << failure.toStdString();
                return nullptr;
            }
            return std::make_unique<HostedBackend>();
        }};
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Hosted, DocumentConformance, ::testing::Values(hostedOnEmulator()), backendName);
INSTANTIATE_TEST_SUITE_P(Hosted, ListenerConformance, ::testing::Values(hostedOnEmulator()), backendName);
INSTANTIATE_TEST_SUITE_P(Hosted, SecurityRules, ::testing::Values(hostedOnEmulator()), backendName);
INSTANTIATE_TEST_SUITE_P(Hosted, WriteOnceConformance, ::testing::Values(hostedOnEmulator()), backendName);

} // namespace tendaro::cloud::test
