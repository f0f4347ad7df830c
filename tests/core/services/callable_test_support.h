/*
 * Wraps an embedded device so that a test decides when a custom-token sign-in goes on, while the
 * other cloud calls pass straight through. A test sets the hold before the sign-in starts; the
 * call then waits on a gate that release() or the wrapper's destruction opens. After the wait it
 * carries on with the device if that still exists, and otherwise ends as cancelled.
 */
#pragma once
// Shared pieces of the callable-function tests: a device whose custom-token
// sign-in can be held back.

#include "cloud/async_support.h"
#include "cloud/embedded_client.h"
#include "cloud/embedded_cloud.h"

#include <QPointer>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>
#include <optional>

namespace tendaro::test {

// The embedded device, except that while holdSignIn is set a custom-token
// sign-in waits until release() (as over a connection that hangs).
class SlowSignInCloud : public cloud::CloudApi
{
public:
    // Keeps a reference and takes no ownership: the device must be alive whenever a forwarding
    // call is made.
    explicit SlowSignInCloud(cloud::EmbeddedClient& inner)
        : inner_(inner)
    { }
    // Opens the gate so that a sign-in still held does not wait for ever once the wrapper is gone.
    ~SlowSignInCloud() override { release(); }

    // Read once, as a sign-in starts. Clearing it later does not free a call that is already
    // waiting; only the gate does.
    bool holdSignIn = false;
    void release() { gate_.resolve(true); }

    bool hasApp() const override { return inner_.hasApp(); }
    QCoro::Task<cloud::CloudResult<void>> initializeApp(cloud::CloudOptions o) override
    {
        return inner_.initializeApp(o);
    }
    cloud::CloudResult<void> applyDatabaseSettings(cloud::DatabaseSettings s) override
    {
        return inner_.applyDatabaseSettings(s);
    }
    QCoro::Task<cloud::CloudResult<cloud::DocumentSnapshot>> getDocument(QString p, cloud::Source s) override
    {
        return inner_.getDocument(p, s);
    }
    QCoro::Task<cloud::CloudResult<void>> setDocument(
        QString p, cloud::FieldMap d, cloud::SetOptions o) override
    {
        return inner_.setDocument(p, d, o);
    }
    QCoro::Task<cloud::CloudResult<void>> deleteDocument(QString p) override
    {
        return inner_.deleteDocument(p);
    }
    QCoro::Task<cloud::CloudResult<void>> setDocumentOnce(
        QString p, cloud::FieldMap d, cloud::SetOptions o, QString w) override
    {
        return inner_.setDocumentOnce(p, d, o, w);
    }
    QCoro::Task<cloud::CloudResult<void>> deleteDocumentOnce(QString p, QString w) override
    {
        return inner_.deleteDocumentOnce(p, w);
    }
    QCoro::Task<cloud::CloudResult<cloud::QuerySnapshot>> getQuery(cloud::Query q, cloud::Source s) override
    {
        return inner_.getQuery(q, s);
    }
    QCoro::Task<cloud::CloudResult<qint64>> count(cloud::Query q) override { return inner_.count(q); }
    QCoro::Task<cloud::CloudResult<void>> waitForPendingWrites() override
    {
        return inner_.waitForPendingWrites();
    }
    cloud::Subscription listenDocument(QString p, DocumentListener l) override
    {
        return inner_.listenDocument(p, l);
    }
    cloud::Subscription listenQuery(cloud::Query q, QueryListener l) override
    {
        return inner_.listenQuery(q, l);
    }
    QCoro::Task<cloud::CloudResult<cloud::CloudUser>> signInWithCustomToken(QString t) override
    {
        // Neither this object nor the device may outlive a held sign-in.
        QPointer<cloud::EmbeddedClient> inner(&inner_);
        if (holdSignIn) {
            // The coroutine waits on its own copy because the wrapper, and gate_ with it, may be
            // destroyed during the wait. From here on it uses only locals and its parameter.
            const cloud::detail::Completion<bool> gate = gate_;
            co_await gate;
        }
        // The QPointer turns null when the device is destroyed, so the call ends with an error and
        // does not reach a dead object.
        if (!inner) {
            co_return tl::make_unexpected(cloud::makeError(cloud::code::kCancelled, QStringLiteral("gone")));
        }
        // Goes through the local pointer and not inner_, since reading a member would need the
        // wrapper to be alive still.
        co_return co_await inner->signInWithCustomToken(t);
    }
    std::optional<cloud::CloudUser> currentUser() const override { return inner_.currentUser(); }
    QCoro::Task<cloud::CloudResult<cloud::FieldMap>> idTokenClaims() override
    {
        return inner_.idTokenClaims();
    }
    cloud::Subscription onAuthStateChanged(AuthListener l) override { return inner_.onAuthStateChanged(l); }
    QCoro::Task<cloud::CloudResult<void>> signOut() override { return inner_.signOut(); }
    QCoro::Task<cloud::CloudResult<cloud::FieldValue>> callFunction(
        QString n, cloud::FieldMap d, std::chrono::milliseconds t) override
    {
        return inner_.callFunction(n, d, t);
    }
    QCoro::Task<cloud::CloudResult<void>> deleteStorageObject(QString u) override
    {
        return inner_.deleteStorageObject(u);
    }

private:
    cloud::EmbeddedClient& inner_;
    // Shared by all sign-ins held on this wrapper, so they are not released one by one.
    cloud::detail::Completion<bool> gate_;
};

} // namespace tendaro::test
