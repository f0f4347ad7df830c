/*
 * Maps function names to handler methods and holds the steps for shop ownership, sellers, PINs and
 * one-time codes. A call arrives either through the functions registered with the embedded cloud
 * or through call(), and both find the handler in the same table. Counters, lock-outs and code
 * hashes live in documents of the store, not in this object, so each step reads a document,
 * decides and writes the result back before it answers. A store failure travels as the error of
 * the CloudResult, while outcomes such as a wrong PIN or an expired code are ordinary values
 * inside it.
 */
#include "cloud/functions/server_functions.h"

#include "cloud/embedded_cloud.h"
#include "cloud/functions/change_feed.h"
#include "cloud/functions/function_support.h"
#include "cloud/functions/pin_hash.h"

#include <QDebug>

namespace tendaro::server {

using namespace detail;
using cloud::CloudResult;
using cloud::FieldMap;
using cloud::FieldValue;

namespace {

using Handler = ServerFunctions::Reply (ServerFunctions::*)(ServerFunctions::Caller, ServerFunctions::Args);

struct Entry
{
    const char* name;
    Handler handler;
};

// The single list behind registerWith(), functionNames() and call(); a function added here appears
// in all three. The names are what callers use, so renaming one breaks them.
constexpr Entry kFunctions[] = {
    {"pinLogin", &ServerFunctions::pinLogin},
    {"registerAccount", &ServerFunctions::registerAccount},
    {"getSellerSecurity", &ServerFunctions::getSellerSecurity},
    {"changeMyPin", &ServerFunctions::changeMyPin},
    {"verifySellerPhone", &ServerFunctions::verifySellerPhone},
    {"setSellerPin", &ServerFunctions::setSellerPin},
    {"setSellerResetEnabled", &ServerFunctions::setSellerResetEnabled},
    {"requestPhoneOtp", &ServerFunctions::requestPhoneOtp},
    {"verifyPhoneOtp", &ServerFunctions::verifyPhoneOtp},
    {"requestPinReset", &ServerFunctions::requestPinReset},
    {"requestSellerPinReset", &ServerFunctions::requestSellerPinReset},
    {"confirmPinReset", &ServerFunctions::confirmPinReset},
    {"confirmSellerPinReset", &ServerFunctions::confirmSellerPinReset},
    {"createBranch", &ServerFunctions::createBranch},
    {"emailReport", &ServerFunctions::emailReport},
};

const QString kFailedAttempts = QStringLiteral("failedAttempts");
const QString kLockedUntil = QStringLiteral("lockedUntil");
const QString kPinHash = QStringLiteral("pinHash");

} // namespace

ServerFunctions::ServerFunctions(
    std::shared_ptr<AdminStore> store, std::shared_ptr<MessageSender> sender, FunctionsConfig config)
    : store_(std::move(store))
    , sender_(std::move(sender))
    , config_(config)
{ }

std::shared_ptr<ServerFunctions> ServerFunctions::installEmbedded(
    cloud::EmbeddedCloud& cloud, FunctionsConfig config, std::shared_ptr<MessageSender> sender)
{
    auto functions = std::make_shared<ServerFunctions>(
        std::make_shared<EmbeddedAdminStore>(cloud), std::move(sender), config);
    registerWith(cloud, functions);
    // The server also keeps the change feed of the shops that turn it on.
    ChangeFeedWriter::installEmbedded(cloud);
    return functions;
}

void ServerFunctions::registerWith(
    cloud::EmbeddedCloud& cloud, const std::shared_ptr<ServerFunctions>& functions)
{
    for (const Entry& e : kFunctions) {
        const QString name = QString::fromLatin1(e.name);
        // The lambda holds a shared_ptr copy, so the object lives as long as the cloud keeps the
        // function registered.
        cloud.registerAsyncFunction(name, [functions, handler = e.handler](Caller caller, Args data) {
            return ((*functions).*handler)(std::move(caller), std::move(data));
        });
    }
}

QStringList ServerFunctions::functionNames()
{
    QStringList names;
    for (const Entry& e : kFunctions) {
        names << QString::fromLatin1(e.name);
    }
    return names;
}

ServerFunctions::Reply ServerFunctions::call(const QString& name, Caller caller, Args data)
{
    for (const Entry& e : kFunctions) {
        if (name == QLatin1String(e.name)) {
            return (this->*e.handler)(std::move(caller), std::move(data));
        }
    }
    // The name is passed as a parameter, not captured: a coroutine copies its by-value parameters
    // into its own frame, whereas captures would be gone with this temporary lambda once the call
    // returns a suspended task.
    return [](QString unknown) -> Reply {
        co_return tl::make_unexpected(cloud::makeError(
            cloud::code::kNotFound, QStringLiteral("No function named \"%1\" exists.").arg(unknown)));
    }(name);
}

// ---- shared steps ------------------------------------------------------------------

QCoro::Task<CloudResult<std::optional<QString>>> ServerFunctions::uidForPhone(QString nationalPhone)
{
    auto entry = co_await store_->get(accountPhonePath(nationalPhone));
    if (!entry) {
        co_return tl::make_unexpected(entry.error());
    }
    // No entry is a normal answer, an empty optional; only a failed read is an error.
    if (!*entry) {
        co_return std::optional<QString>{};
    }
    const QString uid = (*entry)->value(QStringLiteral("uid")).toString();
    // An entry whose uid is not a valid id counts as no account, so callers never get an unusable
    // id.
    co_return isId(uid) ? std::optional<QString>(uid) : std::nullopt;
}

QCoro::Task<CloudResult<QStringList>> ServerFunctions::shopsOf(QString ownerUid)
{
    // The owner's main shop has the owner's uid as its id, so it is listed first without a query.
    QStringList shops{ownerUid};
    auto branches
        = co_await store_->query(cloud::Query(QStringLiteral("businesses"))
                                     .where(QStringLiteral("ownerUid"), cloud::FilterOp::Equal, ownerUid));
    if (!branches) {
        co_return tl::make_unexpected(branches.error());
    }
    for (const cloud::DocumentSnapshot& b : *branches) {
        // The query can return the main shop as well; it must not appear twice.
        if (isId(b.id) && !shops.contains(b.id)) {
            shops << b.id;
        }
    }
    co_return shops;
}

QCoro::Task<CloudResult<bool>> ServerFunctions::ownsShop(QString ownerUid, QString shopId)
{
    // An empty uid has to be refused here, because it would equal an empty ownerUid field in the
    // comparison at the end.
    if (ownerUid.isEmpty() || !isId(shopId)) {
        co_return false;
    }
    if (shopId == ownerUid) {
        co_return true;
    }
    auto shop = co_await store_->get(shopPath(shopId));
    if (!shop) {
        co_return tl::make_unexpected(shop.error());
    }
    const FieldValue owner = *shop ? (*shop)->value(QStringLiteral("ownerUid")) : FieldValue();
    // A shop that does not exist, or whose ownerUid is not a string, is simply not owned.
    co_return owner.isString() && owner.toString() == ownerUid;
}

// Asks shop after shop in the order of shopsOf() and stops at the first hit, so if two shops use
// the same username the main shop's seller wins.
QCoro::Task<CloudResult<std::optional<ServerFunctions::SellerMatch>>> ServerFunctions::findSeller(
    QString ownerUid, QString username)
{
    // The query compares with the stored lower-case field, so " Asha " is looked up as "asha".
    const QString lower = username.trimmed().toLower();
    if (lower.isEmpty()) {
        co_return std::optional<SellerMatch>{};
    }
    auto shops = co_await shopsOf(ownerUid);
    if (!shops) {
        co_return tl::make_unexpected(shops.error());
    }
    for (const QString& shop : *shops) {
        auto found = co_await store_->query(
            cloud::Query(QStringLiteral("businesses/%1/sellers").arg(shop))
                .where(QStringLiteral("usernameLower"), cloud::FilterOp::Equal, lower)
                .limit(1));
        if (!found) {
            co_return tl::make_unexpected(found.error());
        }
        if (!found->isEmpty() && isId(found->first().id)) {
            co_return SellerMatch{shop, found->first().id, found->first().data};
        }
    }
    co_return std::optional<SellerMatch>{};
}

// The counters are read from secret but written to path, so secret must be the document stored at
// path. An empty reason in the result means the PIN is right.
QCoro::Task<CloudResult<ServerFunctions::PinCheck>> ServerFunctions::checkPin(
    QString path, FieldMap secret, QString pin)
{
    const qint64 now = store_->nowMs();
    const FieldValue hash = secret.value(kPinHash);
    if (!hash.isString() || hash.toString().isEmpty()) {
        co_return PinCheck{QStringLiteral("no_pin"), {}};
    }
    const qint64 lockedUntil = integerField(secret, "lockedUntil");
    // Tested before the PIN is compared: during a lock-out even the right PIN is refused, and
    // further tries neither count nor extend it.
    if (lockedUntil > now) {
        co_return PinCheck{QStringLiteral("locked"), FieldMap{{kLockedUntil, lockedUntil}}};
    }
    if (isPin(pin) && secretMatches(hash.toString(), pin)) {
        // Writes only when there is something to clear, which spares a store write on an ordinary
        // sign-in.
        if (integerField(secret, "failedAttempts") != 0 || !secret.value(kLockedUntil).isNull()) {
            const FieldMap unlocked{{kFailedAttempts, 0}, {kLockedUntil, nullptr}};
            auto reset = co_await store_->set(path, unlocked, cloud::SetOptions::mergeFields());
            if (!reset) {
                co_return tl::make_unexpected(reset.error());
            }
        }
        co_return PinCheck{};
    }
    // A lock-out that has run out starts the count afresh.
    const qint64 failed
        = (lockedUntil > 0 ? 0 : std::max<qint64>(integerField(secret, "failedAttempts"), 0)) + 1;
    PinCheck result;
    FieldMap update;
    // With maxPinAttempts 5 and 3 failures stored, a wrong PIN makes failed 4 and leaves 1
    // attempt; the next makes it 5 and locks until now + lockoutMs.
    if (failed >= config_.maxPinAttempts) {
        const qint64 until = now + config_.lockoutMs;
        update = FieldMap{{kFailedAttempts, 0}, {kLockedUntil, until}};
        result = PinCheck{QStringLiteral("locked"), FieldMap{{kLockedUntil, until}}};
    } else {
        update = FieldMap{{kFailedAttempts, failed}, {kLockedUntil, nullptr}};
        result = PinCheck{QStringLiteral("wrong_pin"),
            FieldMap{{QStringLiteral("attemptsLeft"), config_.maxPinAttempts - failed}}};
    }
    // The answer is given only once the count is stored; if the write fails the caller gets the
    // error instead.
    auto written = co_await store_->set(path, update, cloud::SetOptions::mergeFields());
    if (!written) {
        co_return tl::make_unexpected(written.error());
    }
    co_return result;
}

QCoro::Task<CloudResult<void>> ServerFunctions::setPin(QString path, QString pin, FieldMap extra)
{
    // A new PIN also ends any lock-out. The extra fields go into the same write, so they change
    // together with the PIN, and the merge leaves other fields of the document alone.
    FieldMap data{
        {kPinHash, hashSecret(pin, config_.pinHashRounds)}, {kFailedAttempts, 0}, {kLockedUntil, nullptr}};
    for (const auto& [k, v] : extra) {
        data.insert(k, v);
    }
    co_return co_await store_->set(path, data, cloud::SetOptions::mergeFields());
}

QCoro::Task<CloudResult<ServerFunctions::CodeSend>> ServerFunctions::sendCode(
    QString key, QString toE164, QString text)
{
    const QString path = codePath(key);
    const qint64 now = store_->nowMs();
    auto existing = co_await store_->get(path);
    if (!existing) {
        co_return tl::make_unexpected(existing.error());
    }
    const FieldMap old = existing->value_or(FieldMap{});
    const bool live
        = old.value(QStringLiteral("codeHash")).isString() && integerField(old, "expiresAt") > now;
    // The cooldown holds only while a code is live. After a failed send the hash is gone, so a new
    // request need not wait, though it still counts towards the hourly limit.
    if (live && integerField(old, "sentAt") + config_.resendCooldownMs > now) {
        co_return CodeSend::Wait;
    }
    qint64 windowStart = integerField(old, "windowStart");
    qint64 windowCount = integerField(old, "windowCount");
    // The window is a fixed hour from its first code: one started at 10:00 begins anew at 11:00. A
    // start that lies in the future, as after the clock was set back, is dropped too, or it would
    // hold the count for longer than an hour.
    if (windowStart + 3600 * 1000 <= now || windowStart > now) {
        windowStart = now;
        windowCount = 0;
    }
    if (windowCount >= config_.maxCodesPerHour) {
        co_return CodeSend::TooMany;
    }
    const QString code = randomDigits(6);
    const FieldMap doc{
        {QStringLiteral("codeHash"), hashSecret(code, config_.codeHashRounds)},
        {QStringLiteral("expiresAt"), now + config_.codeLifetimeMs},
        {QStringLiteral("tries"), 0},
        {QStringLiteral("sentAt"), now},
        {QStringLiteral("windowStart"), windowStart},
        {QStringLiteral("windowCount"), windowCount + 1},
        {QStringLiteral("verifiedAt"), nullptr},
    };
    // Replacing the document ends the previous code along with its tries and verifiedAt, which is
    // why the window fields are carried over in doc. Storing comes before sending, so a code that
    // arrives can already be checked.
    auto stored = co_await store_->set(path, doc, cloud::SetOptions::replace());
    if (!stored) {
        co_return tl::make_unexpected(stored.error());
    }
    OutgoingMessage message;
    message.channel = OutgoingMessage::Channel::Sms;
    message.to = toE164;
    // The text must contain %1, where the code goes in.
    message.body = text.arg(code);
    auto sending = sender_->send(std::move(message));
    if (auto sent = co_await std::move(sending); !sent) {
        qDebug().noquote() << "Server function: code not sent:" << sent.error().toString();
        // No code that nobody received may stay usable.
        const FieldMap dropCode{{QStringLiteral("codeHash"), nullptr}};
        auto dropped = co_await store_->set(path, dropCode, cloud::SetOptions::mergeFields());
        if (!dropped) {
            co_return tl::make_unexpected(dropped.error());
        }
        co_return CodeSend::SendFailed;
    }
    co_return CodeSend::Sent;
}

QCoro::Task<CloudResult<ServerFunctions::CodeCheck>> ServerFunctions::checkCode(
    QString key, QString code, bool keepVerified)
{
    const QString path = codePath(key);
    const qint64 now = store_->nowMs();
    auto existing = co_await store_->get(path);
    if (!existing) {
        co_return tl::make_unexpected(existing.error());
    }
    // The hash is also missing after a code was used or could not be sent, so both read as no
    // request.
    if (!*existing || !(*existing)->value(QStringLiteral("codeHash")).isString()) {
        co_return CodeCheck::NoRequest;
    }
    const FieldMap& doc = **existing;
    if (integerField(doc, "expiresAt") <= now) {
        co_return CodeCheck::Expired;
    }
    const qint64 tries = integerField(doc, "tries");
    // Once the tries are used up even the right code is refused until sendCode() stores a new one.
    // With maxCodeTries 5, five wrong codes answer Wrong and the sixth call Locked.
    if (tries >= config_.maxCodeTries) {
        co_return CodeCheck::Locked;
    }
    if (isDigits(code, 6) && secretMatches(doc.value(QStringLiteral("codeHash")).toString(), code)) {
        // Single use: the hash goes; the send counters stay for the limits.
        const FieldMap usedUp{{QStringLiteral("codeHash"), nullptr},
            {QStringLiteral("verifiedAt"), keepVerified ? FieldValue(now) : FieldValue()}};
        // Ok is returned only after the hash is removed; if that write fails, the code is not
        // accepted. With keepVerified the time of success stays in verifiedAt until the next code
        // replaces the document.
        auto used = co_await store_->set(path, usedUp, cloud::SetOptions::mergeFields());
        if (!used) {
            co_return tl::make_unexpected(used.error());
        }
        co_return CodeCheck::Ok;
    }
    const FieldMap triesUp{{QStringLiteral("tries"), tries + 1}};
    auto counted = co_await store_->set(path, triesUp, cloud::SetOptions::mergeFields());
    if (!counted) {
        co_return tl::make_unexpected(counted.error());
    }
    co_return CodeCheck::Wrong;
}

} // namespace tendaro::server
