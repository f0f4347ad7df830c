/*
 * Reads an owner's shops from the cloud, creates branches through a cloud function and keeps the
 * last list read as JSON in the local "auth" box. listShops puts a main shop made from the owner's
 * uid before the branches found, stores that list and returns it. When the cloud is not ready, too
 * slow or failing, it falls back on the stored list, or on the main shop alone when nothing is
 * stored. createBranch answers with the new shop's id or a short error code and leaves the stored
 * list as it was.
 */
#include "core/services/shop_service.h"

#include "cloud/query.h"
#include "core/services/firebase_init.h"
#include "core/services/firestore_service.h"
#include "core/services/shared_promise.h"
#include "core/util/clock.h"
#include "models/shop_id.h"
#include "store/morv.h"

#include <QDebug>
#include <QPointer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace tendaro {

namespace {

using Json = nlohmann::ordered_json;

// Not owned: setInstance just replaces the pointer. Whoever sets a service has to clear it before
// the service is destroyed, and callers of instance() get null until one is set.
ShopService* g_instance = nullptr;

void log(const QString& line)
{
    qDebug().noquote() << line;
}

// Called from the constructor, so a missing dependency stops construction and the methods can use
// the cloud and the store without testing them again.
template <class T> T& required(T* dependency, const char* what)
{
    if (dependency == nullptr) {
        throw std::invalid_argument(std::string("ShopService needs ") + what);
    }
    return *dependency;
}

// A cloud field as text: texts as they are, other values in their text form,
// nullopt when absent or null.
std::optional<QString> fieldAsText(const cloud::FieldMap& map, const QString& key)
{
    const cloud::FieldValue* v = map.find(key);
    if (v == nullptr || v->isNull()) {
        return std::nullopt;
    }
    if (v->isString()) {
        return v->toString();
    }
    if (v->isInteger()) {
        return QString::number(v->toInteger());
    }
    return v->debugText();
}

// The task is taken by value so that this coroutine's frame owns it while it runs. If the task
// throws, done is not resolved here, and the waiter in withinLimit goes on when its timer fires.
template <class T> QCoro::Task<void> forward(QCoro::Task<T> task, SharedPromise<std::optional<T>> done)
{
    T value = co_await std::move(task);
    done.resolve(std::optional<T>(std::move(value)));
}

// The task's result, or nullopt when the limit passed first; a late result
// is dropped.
template <class T>
QCoro::Task<std::optional<T>> withinLimit(QCoro::Task<T> task, std::chrono::milliseconds limit, Clock& clock)
{
    SharedPromise<std::optional<T>> done;
    // The timer and the forwarding coroutine race to resolve the same promise, and the first one
    // decides. The lambda holds its own copy of done, so it does not depend on this frame.
    const Clock::TimerId timer = clock.schedule(limit, [done]() { done.resolve(std::nullopt); });
    // A QCoro task starts running at once, so the forwarding is under way before the wait below.
    // Running out of time does not cancel the task; it just stops the waiting.
    auto forwarding = forward(std::move(task), done);
    Q_UNUSED(forwarding);
    std::optional<T> result = co_await done;
    // The clock is held by reference across the wait and may be gone by now, so it is asked for
    // before it is touched.
    if (Clock::isAlive(&clock)) {
        clock.cancel(timer);
    }
    co_return result;
}

} // namespace

// ---- ShopInfo ----------------------------------------------------------------------------------

QVariantMap ShopInfo::toMap() const
{
    QVariantMap map;
    map.insert(QStringLiteral("id"), id);
    map.insert(QStringLiteral("name"), name);
    map.insert(QStringLiteral("isMain"), isMain);
    map.insert(QStringLiteral("createdAt"), createdAt);
    return map;
}

ShopInfo ShopInfo::fromMap(const QVariantMap& map)
{
    const auto text = [&](const char* key) {
        const QVariant v = map.value(QString::fromLatin1(key));
        return v.isValid() && !v.isNull() ? v.toString() : QString();
    };
    ShopInfo shop;
    shop.id = text("id");
    shop.name = text("name");
    const QVariant main = map.value(QStringLiteral("isMain"));
    // Only a real bool counts: the text "true" or the number 1 reads as not main.
    shop.isMain = main.typeId() == QMetaType::Bool && main.toBool();
    shop.createdAt = text("createdAt");
    return shop;
}

// ---- the cache's JSON --------------------------------------------------------------------------

QString ShopService::encodeList(const QList<ShopInfo>& shops)
{
    // decodeList looks for these same four names. Renaming one here would make that field read as
    // empty, or isMain as false, in lists already stored on devices.
    Json list = Json::array();
    for (const ShopInfo& shop : shops) {
        Json entry = Json::object();
        entry["id"] = shop.id.toStdString();
        entry["name"] = shop.name.toStdString();
        entry["isMain"] = shop.isMain;
        entry["createdAt"] = shop.createdAt.toStdString();
        list.push_back(std::move(entry));
    }
    return QString::fromStdString(list.dump());
}

QList<ShopInfo> ShopService::decodeList(const QString& json)
{
    if (json.isEmpty()) {
        return {};
    }
    // With the last argument false, damaged JSON gives a discarded value instead of an exception.
    Json parsed = Json::parse(json.toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) {
        return {};
    }
    QList<ShopInfo> shops;
    for (const Json& element : parsed) {
        // One element that is not an object voids the whole list rather than giving a shortened
        // one. The empty result then counts as no cache in withMain.
        if (!element.is_object()) {
            return {};
        }
        const auto text = [&](const char* key) {
            const auto it = element.find(key);
            if (it == element.end() || it->is_null()) {
                return QString();
            }
            if (it->is_string()) {
                return QString::fromStdString(it->get<std::string>());
            }
            // Other JSON types are kept in their text form, so a stored 5 reads as "5".
            return QString::fromStdString(it->dump());
        };
        ShopInfo shop;
        shop.id = text("id");
        shop.name = text("name");
        const auto main = element.find("isMain");
        shop.isMain = main != element.end() && main->is_boolean() && main->get<bool>();
        shop.createdAt = text("createdAt");
        shops.append(shop);
    }
    return shops;
}

// ---- the service -------------------------------------------------------------------------------

ShopService::ShopService(Dependencies deps)
    : deps_(std::move(deps))
{
    required(deps_.cloud, "the cloud data service");
    required(deps_.store, "the record store");
}

ShopService* ShopService::instance()
{
    return g_instance;
}

void ShopService::setInstance(ShopService* service)
{
    g_instance = service;
}

bool ShopService::cloudReady() const
{
    // A check given in the dependencies replaces the global one entirely; the two are not
    // combined.
    return deps_.cloudReady ? deps_.cloudReady() : FirebaseInit::ready();
}

Clock& ShopService::clock() const
{
    return deps_.clock != nullptr ? *deps_.clock : Clock::current();
}

// An unreadable box, a value that is not text and damaged JSON all give an empty list, the same as
// nothing stored, so callers need no error path.
QList<ShopInfo> ShopService::cached() const
{
    try {
        const auto box = deps_.store->box<morv::Value>("auth");
        const morv::Value v = box->get(kShopsCacheKey);
        if (const auto* text = v.getIf<std::string>()) {
            return decodeList(QString::fromStdString(*text));
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("ShopService.cached: ") + QString::fromUtf8(e.what()));
    }
    return {};
}

// A stored list is returned as it is, so mainName has no effect then and the main shop keeps the
// name it was stored with. Without one, the single entry gets mainName, and an empty id when there
// is no owner uid.
QList<ShopInfo> ShopService::withMain(const QString& mainName) const
{
    QList<ShopInfo> shops = cached();
    if (!shops.isEmpty()) {
        return shops;
    }
    return {ShopInfo{deps_.cloud->ownerUid().value_or(QString()), mainName, true, QString()}};
}

void ShopService::storeCache(const QList<ShopInfo>& shops)
{
    // Compared before the write, since afterwards cached() would return the new list and no change
    // would show. The signal comes after the write so that a listener calling cached() reads the
    // new list. A failing write throws to the caller before any signal.
    const bool changed = cached() != shops;
    deps_.store->box<morv::Value>("auth")->put(kShopsCacheKey, morv::Value(encodeList(shops).toStdString()));
    if (changed) {
        emit listChanged();
    }
}

QCoro::Task<QList<ShopInfo>> ShopService::listShops(QString mainName)
{
    // Read once, before the wait, so the query and the main shop's entry below use the same uid
    // even if the account changes meanwhile.
    const std::optional<QString> uid = deps_.cloud->ownerUid();
    if (!cloudReady() || !uid) {
        co_return withMain(mainName);
    }
    const cloud::Query query = cloud::Query(QStringLiteral("businesses"))
                                   .where(QStringLiteral("ownerUid"), cloud::FilterOp::Equal, *uid);
    // Asks the server itself, so an answer from a local copy does not overwrite the stored list.
    auto read = deps_.cloud->cloud()->getQuery(query, cloud::Source::Server);
    auto limited = withinLimit(std::move(read), deps_.listTimeout, clock());
    std::optional<cloud::CloudResult<cloud::QuerySnapshot>> result = co_await std::move(limited);
    // Two layers: an empty optional means the time ran out, while a filled one may still hold the
    // cloud's error, tested next.
    if (!result) {
        log(QStringLiteral("ShopService.listShops: timed out"));
        co_return withMain(mainName);
    }
    if (!*result) {
        log(QStringLiteral("ShopService.listShops: ") + result->error().toString());
        co_return withMain(mainName);
    }

    // No documents is a valid answer: the list is then the main shop alone, and it replaces the
    // stored one.
    QList<ShopInfo> branches;
    for (const cloud::DocumentSnapshot& doc : (*result)->documents) {
        ShopInfo branch;
        branch.id = doc.id;
        branch.name = fieldAsText(doc.data, QStringLiteral("businessName")).value_or(defaultBranchName());
        branch.isMain = false;
        branch.createdAt = fieldAsText(doc.data, QStringLiteral("createdAt")).value_or(QString());
        branches.append(branch);
    }
    // Dates are compared as text, which follows time for one fixed year-first form: 2024-02-01
    // comes before 2024-10-01. A branch without a date has empty text and comes first; equal dates
    // keep the server's order.
    std::stable_sort(branches.begin(), branches.end(),
        [](const ShopInfo& a, const ShopInfo& b) { return a.createdAt < b.createdAt; });

    // Put in front after the sorting, so the main shop stays first whatever the branches' dates
    // are. Its id is the owner's uid.
    QList<ShopInfo> shops{ShopInfo{*uid, mainName, true, QString()}};
    shops.append(branches);
    try {
        storeCache(shops);
    } catch (const std::exception& e) {
        log(QStringLiteral("ShopService.listShops: ") + QString::fromUtf8(e.what()));
        // When storing fails the fresh list is dropped, so the caller is not shown branches that
        // cached() does not know.
        co_return withMain(mainName);
    }
    co_return shops;
}

QCoro::Task<BranchResult> ShopService::createBranch(
    QString name, std::optional<QString> fromShopId, QStringList productIds, std::optional<QString> tdrType)
{
    // The parameters are taken by value because the coroutine outlives the caller's arguments once
    // it waits. Optional fields are left out of the request when unset, while productIds is sent
    // even when empty.
    cloud::FieldMap data;
    data.insert(QStringLiteral("name"), name.trimmed());
    if (fromShopId) {
        data.insert(QStringLiteral("fromShopId"), *fromShopId);
    }
    cloud::FieldList ids;
    for (const QString& id : productIds) {
        ids.append(cloud::FieldValue(id));
    }
    data.insert(QStringLiteral("productIds"), ids);
    if (tdrType) {
        data.insert(QStringLiteral("tdrType"), *tdrType);
    }

    if (!cloudReady()) {
        log(QStringLiteral("createBranch: the cloud is not ready"));
        co_return BranchResult{QStringLiteral("network"), std::nullopt};
    }
    auto call = deps_.cloud->cloud()->callFunction(QStringLiteral("createBranch"), data, deps_.callTimeout);
    cloud::CloudResult<cloud::FieldValue> reply = co_await std::move(call);
    if (!reply) {
        const cloud::CloudError& e = reply.error();
        log(QStringLiteral("createBranch: ") + e.code + QLatin1Char(' ') + e.message);
        // The function names its refusal in the error's message, not in the code. Lower-casing
        // lets "LIMIT" match, and the caller gets "limit". These names are tested first, so they
        // win over the error code.
        const QString message = e.message.toLower();
        static const QStringList known{QStringLiteral("limit"), QStringLiteral("name"),
            QStringLiteral("not_owner"), QStringLiteral("no_business")};
        if (known.contains(message)) {
            co_return BranchResult{message, std::nullopt};
        }
        // After a passed deadline the server may still have created the branch, so "network" does
        // not prove that nothing was made.
        if (e.is("unavailable") || e.is("deadline-exceeded")) {
            co_return BranchResult{QStringLiteral("network"), std::nullopt};
        }
        co_return BranchResult{QStringLiteral("error"), std::nullopt};
    }
    // The new id becomes box names and cloud paths: a reply without a
    // usable one is a failure, never a switch to the main shop.
    const cloud::FieldValue shop = reply->toMap().value(QStringLiteral("shopId"));
    if (!shop.isString() || !isValidShopId(shop.toString())) {
        log(QStringLiteral("createBranch: the reply holds no valid shopId"));
        co_return BranchResult{QStringLiteral("error"), std::nullopt};
    }
    // Exactly one of the two fields is set in each result: the error code on failure, the shop id
    // here.
    co_return BranchResult{std::nullopt, shop.toString()};
}

} // namespace tendaro
