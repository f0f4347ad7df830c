#pragma once
// The cloud data service against the embedded backend and a real record store
// in a temporary folder, for the suites of the service and of its
// pending-write queue.

#include "core/services/firestore_service.h"
#include "core/services/pending_json.h"
#include "faulty_file_system.h"

#include "cloud/embedded_client.h"
#include "cloud/embedded_cloud.h"
#include "core/util/clock.h"
#include "store/box.h"
#include "store/morv.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace tendaro::test {

inline const QString kOwner = QStringLiteral("owner1");

template <typename T> QString codeOf(const cloud::CloudResult<T>& r)
{
    return r ? QStringLiteral("ok") : r.error().code;
}

class FirestoreServiceFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        auto opened = cloud::EmbeddedCloud::open(cloud::EmbeddedCloud::Options{});
        ASSERT_TRUE(opened.has_value());
        cloud_ = std::move(*opened);
        device_ = cloud_->attachClient();
        openStore();
        service_ = makeService(device_.get());
    }

    void TearDown() override
    {
        service_.reset();
        store_.reset();
    }

    void openStore()
    {
        store_ = std::make_unique<morv::MorvImpl>();
        morv::MorvOptions options;
        options.durable = false; // the process is never really killed here
        options.fileSystem = disk_;
        store_->init(dir_.path().toStdString(), options);
        store_->openBox<std::string>(FirestoreService::kPendingBoxName);
    }

    std::unique_ptr<FirestoreService> makeService(cloud::CloudApi* client)
    {
        FirestoreService::Dependencies deps;
        deps.cloud = client;
        deps.cloudReady = [this]() { return ready_; };
        deps.pendingBox = FirestoreService::pendingBoxOf(*store_);
        deps.clock = &clock_;
        return std::make_unique<FirestoreService>(std::move(deps));
    }

    bool signIn(cloud::EmbeddedClient& client, const QString& uid = kOwner)
    {
        const bool ok
            = QCoro::waitFor(client.signInWithCustomToken(cloud_->mintCustomToken(uid, {}))).has_value();
        settle();
        return ok;
    }

    // Lets every call and delivery posted so far run.
    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }

    void goOnline()
    {
        ready_ = true;
        ASSERT_TRUE(signIn(*device_));
    }

    std::map<QString, pending_json::StoredOp> boxEntries()
    {
        std::map<QString, pending_json::StoredOp> out;
        auto box = store_->box<std::string>(FirestoreService::kPendingBoxName);
        for (const morv::Key& k : box->keys().toVector()) {
            if (k.toString().ends_with("#ok")) {
                continue; // a mark of what the cloud confirmed, no entry
            }
            auto decoded = pending_json::decode(*box->get(k));
            EXPECT_TRUE(decoded.has_value()) << k.toString();
            if (decoded) {
                out.emplace(QString::fromStdString(k.toString()), *decoded);
            }
        }
        return out;
    }

    // The queue's entries in the box; `confirmed` gives the marks of what
    // the cloud confirmed ("<key>#ok") instead.
    // The entries' keys, or with `confirmed` the marks' (a record's, a removal's).
    QStringList boxKeys(bool confirmed = false)
    {
        QStringList out;
        for (const morv::Key& k :
            store_->box<std::string>(FirestoreService::kPendingBoxName)->keys().toVector()) {
            const QString key = QString::fromStdString(k.toString());
            const bool mark = key.endsWith(QStringLiteral("#ok")) || key.endsWith(QStringLiteral("#gone"));
            if (mark == confirmed) {
                out << key;
            }
        }
        return out;
    }

    cloud::FieldMap serverDoc(const QString& path)
    {
        const auto snap = cloud_->serverGet(path);
        return snap ? snap->data : cloud::FieldMap{};
    }

    QTemporaryDir dir_;
    // The store's disk: fill() it to see what a full disk does.
    std::shared_ptr<FaultyFileSystem> disk_ = std::make_shared<FaultyFileSystem>();
    ManualClock clock_;
    bool ready_ = false;
    std::unique_ptr<cloud::EmbeddedCloud> cloud_;
    std::unique_ptr<cloud::EmbeddedClient> device_;
    std::unique_ptr<morv::MorvImpl> store_;
    std::unique_ptr<FirestoreService> service_;
};

} // namespace tendaro::test
