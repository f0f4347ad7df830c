#pragma once
// The server functions inside an in-memory embedded backend with a clock the
// test moves and a sender that records what it was asked to send.

#include "../cloud_test_support.h"

#include "cloud/functions/message_sender.h"
#include "cloud/functions/server_functions.h"

#include <QRegularExpression>

#include <chrono>
#include <memory>

namespace tendaro::server::test {

using namespace std::chrono_literals;
using cloud::CloudResult;
using cloud::EmbeddedClient;
using cloud::FieldList;
using cloud::FieldMap;
using cloud::FieldValue;

// Records every message; reaches its addressee unless told otherwise.
class RecordingSender final : public MessageSender
{
public:
    QCoro::Task<cloud::CloudResult<void>> send(OutgoingMessage message) override
    {
        if (failing) {
            co_return tl::make_unexpected(
                cloud::makeError(cloud::code::kInternal, QStringLiteral("gateway down")));
        }
        sent.append(message);
        co_return {};
    }
    bool reachesAddressee(OutgoingMessage::Channel) const override { return reaches; }

    // The six-digit code in the last message to that number.
    QString lastCodeTo(const QString& to) const
    {
        static const QRegularExpression sixDigits(QStringLiteral("\\b([0-9]{6})\\b"));
        for (qsizetype i = sent.size() - 1; i >= 0; --i) {
            if (sent.at(i).to == to) {
                return sixDigits.match(sent.at(i).body).captured(1);
            }
        }
        return QString();
    }

    QList<OutgoingMessage> sent;
    bool reaches = true;
    bool failing = false;
};

class FunctionsTest : public ::testing::Test
{
protected:
    static constexpr qint64 kStartMs = 1714557600000; // 2024-05-01 10:00 UTC

    void SetUp() override
    {
        cloud_ = cloud::test::memoryCloud();
        ASSERT_TRUE(cloud_);
        cloud_->setClockForTesting([this]() { return nowMs_ * 1000; });
        sender_ = std::make_shared<RecordingSender>();
        FunctionsConfig config;
        config.pinHashRounds = 1000; // the real cost is not what these tests are about
        functions_ = ServerFunctions::installEmbedded(*cloud_, config, sender_);
        device_ = cloud_->attachClient();
    }

    void advance(std::chrono::milliseconds by) { nowMs_ += by.count(); }
    qint64 nowMs() const { return nowMs_; }

    CloudResult<FieldValue> call(EmbeddedClient& client, const QString& name, const FieldMap& data)
    {
        return QCoro::waitFor(client.callFunction(name, data, 30s));
    }
    CloudResult<FieldValue> call(const QString& name, const FieldMap& data)
    {
        return call(*device_, name, data);
    }

    // "ok", or "<code>/<message>" of a refusal.
    static QString outcome(const CloudResult<FieldValue>& r)
    {
        return r ? QStringLiteral("ok") : r.error().code + QLatin1Char('/') + r.error().message;
    }

    // Registers an owner; returns the account's uid ("" on failure).
    QString registerOwner(const QString& phone, const QString& pin)
    {
        auto r = call("registerAccount", FieldMap{{"phone", phone}, {"pin", pin}});
        EXPECT_TRUE(r.has_value()) << outcome(r).toStdString();
        if (!r) {
            return QString();
        }
        auto owner = cloud_->attachClient();
        auto user = QCoro::waitFor(owner->signInWithCustomToken(r->toMap().value("token").toString()));
        EXPECT_TRUE(user.has_value());
        return user ? user->uid : QString();
    }

    std::unique_ptr<EmbeddedClient> signedInClient(const QString& token)
    {
        auto client = cloud_->attachClient();
        auto user = QCoro::waitFor(client->signInWithCustomToken(token));
        EXPECT_TRUE(user.has_value());
        return client;
    }

    FieldMap serverDoc(const QString& path) const
    {
        const auto s = cloud_->serverGet(path);
        return s ? s->data : FieldMap{};
    }

    qint64 nowMs_ = kStartMs;
    std::unique_ptr<cloud::EmbeddedCloud> cloud_;
    std::shared_ptr<RecordingSender> sender_;
    std::shared_ptr<ServerFunctions> functions_;
    std::unique_ptr<EmbeddedClient> device_;
};

} // namespace tendaro::server::test
