// The conformance suites against the embedded backend (in memory).

#include "cloud_conformance.h"

namespace tendaro::cloud::test {
namespace {

// Runs the shared conformance suites against a cloud held in memory. Each backend owns one cloud,
// hands out clients attached to it as devices, and passes server-side reads and writes straight to
// that same cloud, so what one side writes the other can observe. The factory builds a fresh
// backend on every call, and the suites receive it as their parameter.
class EmbeddedBackend : public ConformanceBackend
{
public:
    EmbeddedBackend()
        : cloud_(memoryCloud())
    { }

    std::unique_ptr<CloudApi> device(const QString& uid, const FieldMap& claims) override
    {
        std::unique_ptr<EmbeddedClient> client = cloud_->attachClient();
        // An empty uid skips sign-in and gives a signed-out device; a refused sign-in gives null,
        // which the caller has to check.
        if (!uid.isEmpty() && !signIn(*cloud_, *client, uid, claims)) {
            return nullptr;
        }
        return client;
    }

    CloudResult<void> serverSet(const QString& path, const FieldMap& data, SetOptions options) override
    {
        return cloud_->serverSet(path, data, options);
    }

    CloudResult<void> serverDelete(const QString& path) override { return cloud_->serverDelete(path); }

    std::optional<DocumentSnapshot> serverGet(const QString& path) override
    {
        return cloud_->serverGet(path);
    }

    void setOnline(CloudApi& device, bool online) override
    {
        // The cast is unchecked, so the device must be one that device() made.
        static_cast<EmbeddedClient&>(device).setReachable(online);
    }

    QString projectId() const override { return cloud_->options().projectId; }

    bool hasAppliedWrite(const QString& shopId, const QString& writeId) override
    {
        return cloud_->hasAppliedWrite(shopId, writeId);
    }

private:
    std::unique_ptr<EmbeddedCloud> cloud_;
};

BackendKind embedded()
{
    return BackendKind{"Embedded", {},
        []() -> std::unique_ptr<ConformanceBackend> { return std::make_unique<EmbeddedBackend>(); }};
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Embedded, DocumentConformance, ::testing::Values(embedded()), backendName);
INSTANTIATE_TEST_SUITE_P(Embedded, ListenerConformance, ::testing::Values(embedded()), backendName);
INSTANTIATE_TEST_SUITE_P(Embedded, SecurityRules, ::testing::Values(embedded()), backendName);
INSTANTIATE_TEST_SUITE_P(Embedded, WriteOnceConformance, ::testing::Values(embedded()), backendName);

} // namespace tendaro::cloud::test
