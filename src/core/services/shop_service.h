#pragma once
// ShopService: the owner's shops for the shop switcher, the shops screen and
// the profile panel. The main shop is the cloud document named by the
// owner's cloud user id; each branch is a document of "businesses" whose
// "ownerUid" names the owner. The last list read from the cloud is kept in
// the "auth" key "shopsCache" so that the app shows it without the cloud.
// Everything runs on the UI thread; no operation fails (see each).

#include "cloud/field_value.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace morv {
class MorvImpl;
}

namespace tendaro {

class Clock;
class FirestoreService;

struct ShopInfo
{
    // The cloud document id; for the main shop the owner's cloud user id
    // ("" when none is known).
    QString id;
    QString name;
    bool isMain = false;
    // The branch document's "createdAt" as text; "" for the main shop.
    QString createdAt;

    // "id", "name", "isMain", "createdAt", in this order.
    QVariantMap toMap() const;
    // Texts default to ""; isMain only from exactly the boolean true.
    static ShopInfo fromMap(const QVariantMap& map);

    friend bool operator==(const ShopInfo&, const ShopInfo&) = default;
};

// What createBranch gives: an error code and no shop id, or the reverse.
struct BranchResult
{
    // "limit", "name", "not_owner", "no_business", "network" or "error".
    std::optional<QString> error;
    std::optional<QString> shopId;
};

class ShopService : public QObject
{
    Q_OBJECT
public:
    struct Dependencies
    {
        // The cloud data service (not owned). Required.
        FirestoreService* cloud = nullptr;
        // The record store with "auth" open (not owned). Required.
        morv::MorvImpl* store = nullptr;
        // Whether the cloud app is up; empty means FirebaseInit::ready.
        std::function<bool()> cloudReady;
        // Time-outs; nullptr means Clock::current().
        Clock* clock = nullptr;
        std::chrono::milliseconds listTimeout{12000};
        std::chrono::milliseconds callTimeout{30000};
    };

    static constexpr const char* kShopsCacheKey = "shopsCache";
    // The name of a branch whose document has none.
    static QString defaultBranchName() { return QStringLiteral("Rura"); }

    explicit ShopService(Dependencies deps);

    // The process-wide service the app's start-up installs (not owned).
    static ShopService* instance();
    static void setInstance(ShopService* service);

    // The main shop first (under mainName), then the owner's branches by
    // "createdAt" as text; the list is cached. Without the cloud, without a
    // signed-in user or on any failure: the cached list as cached, else the
    // main shop alone.
    QCoro::Task<QList<ShopInfo>> listShops(QString mainName);
    // The cached list; empty when there is none or it cannot be read.
    QList<ShopInfo> cached() const;
    // Asks the server for a new branch. Never fails: the error code or the
    // new shop's id.
    QCoro::Task<BranchResult> createBranch(QString name, std::optional<QString> fromShopId,
        QStringList productIds, std::optional<QString> tdrType = std::nullopt);

signals:
    // The cached list now holds other shops than before (places that show
    // the shop chip only for an owner with branches ask again).
    void listChanged();

public:
    // The list as the cache holds it (JSON text) and back.
    static QString encodeList(const QList<ShopInfo>& shops);
    static QList<ShopInfo> decodeList(const QString& json);

private:
    bool cloudReady() const;
    Clock& clock() const;
    QList<ShopInfo> withMain(const QString& mainName) const;
    void storeCache(const QList<ShopInfo>& shops);

    Dependencies deps_;
};

} // namespace tendaro
