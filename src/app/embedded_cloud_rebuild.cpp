#include "app/embedded_cloud_rebuild.h"

#include "app/pin_records.h"
#include "app/session_records.h"
#include "core/services/firestore_service.h"
#include "core/services/pending_json.h"
#include "core/services/shop_service.h"
#include "core/services/write_markers.h"
#include "core/state/auth_state.h"
#include "core/state/books_shop.h"
#include "core/state/business_state.h"
#include "models/account.h"
#include "models/shop_id.h"
#include "store/morv.h"

#include <QDebug>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <exception>

namespace tendaro {

namespace {

constexpr const char* kAuthBox = "auth";

// "<cloud id>:<count>"
QString encodeGeneration(const EmbeddedCloudRecord::Generation& g)
{
    return g.cloudId + QLatin1Char(':') + QString::number(g.count);
}

std::optional<EmbeddedCloudRecord::Generation> decodeGeneration(const QString& text)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 count = text.mid(colon + 1).toLongLong(&ok);
    if (!ok || count < 0) {
        return std::nullopt;
    }
    return EmbeddedCloudRecord::Generation{text.left(colon), count};
}

} // namespace

// ---- the record ------------------------------------------------------------------------------

std::optional<EmbeddedCloudRecord::Generation> EmbeddedCloudRecord::read(morv::MorvImpl& store)
{
    try {
        const morv::Value v = store.box<morv::Value>(kAuthBox)->get(kKey);
        if (const auto* text = v.getIf<std::string>()) {
            return decodeGeneration(QString::fromStdString(*text));
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << "Cloud copy record: cannot read:" << e.what();
    }
    return std::nullopt;
}

bool EmbeddedCloudRecord::lacksRecorded(
    const Generation& recorded, const cloud::CloudResult<Generation>& current)
{
    if (!current) {
        qWarning().noquote() << "Cloud copy record: the cloud's generation cannot be read; the cloud is kept:"
                             << current.error().toString();
        return false;
    }
    return current->cloudId != recorded.cloudId || current->count < recorded.count;
}

std::optional<QString> EmbeddedCloudRecord::pendingRebuild(morv::MorvImpl& store)
{
    try {
        const morv::Value v = store.box<morv::Value>(kAuthBox)->get(kPendingKey);
        if (const auto* text = v.getIf<std::string>()) {
            return QString::fromStdString(*text);
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << "Cloud copy record: the pending rebuild cannot be read:" << e.what();
    }
    return std::nullopt;
}

bool EmbeddedCloudRecord::markRebuildPending(morv::MorvImpl& store, const QString& setAsideCopy)
{
    try {
        store.box<morv::Value>(kAuthBox)->put(kPendingKey, morv::Value(setAsideCopy.toStdString()));
        return true;
    } catch (const std::exception& e) {
        qWarning().noquote() << "Cloud copy record: the rebuild cannot be marked pending:" << e.what();
        return false;
    }
}

bool EmbeddedCloudRecord::clearRebuildPending(morv::MorvImpl& store)
{
    try {
        store.box<morv::Value>(kAuthBox)->deleteKey(kPendingKey);
        return true;
    } catch (const std::exception& e) {
        qWarning().noquote() << "Cloud copy record: the finished rebuild cannot be recorded:" << e.what();
        return false;
    }
}

EmbeddedCloudRecord::EmbeddedCloudRecord(cloud::EmbeddedCloud& cloud, morv::MorvImpl& store)
    : cloud_(cloud)
    , store_(store)
{
    // One write of the record per burst of commits, after them: an observer
    // runs inside the commit, before the database has it.
    pending_.setSingleShot(true);
    pending_.setInterval(0);
    QObject::connect(&pending_, &QTimer::timeout, [this] { recordNow(); });
    observer_ = cloud_.addWriteObserver([this](const cloud::WriteEvent&) {
        if (!pending_.isActive()) {
            pending_.start();
        }
    });
    recordNow();
}

EmbeddedCloudRecord::~EmbeddedCloudRecord()
{
    cloud_.removeWriteObserver(observer_);
    pending_.stop();
    recordNow();
}

bool EmbeddedCloudRecord::recordNow()
{
    const cloud::CloudResult<Generation> current = cloud_.generation();
    if (!current) {
        qWarning().noquote() << "Cloud copy record: the cloud's generation cannot be read:"
                             << current.error().toString();
        return false;
    }
    try {
        const auto box = store_.box<morv::Value>(kAuthBox);
        const std::string text = encodeGeneration(*current).toStdString();
        const morv::Value held = box->get(kKey);
        const auto* heldText = held.getIf<std::string>();
        if (heldText == nullptr || *heldText != text) {
            box->put(kKey, morv::Value(text));
        }
        return true;
    } catch (const std::exception& e) {
        // Only the check at the next start is weaker for it.
        qWarning().noquote() << "Cloud copy record: cannot write:" << e.what();
        return false;
    }
}

// ---- what a rebuilt cloud gets back from the device -----------------------------------------------

namespace {

// The branches of the device's shop list, and those the books hold boxes of.
QList<ShopInfo> branchesOnDevice(morv::MorvImpl& store, const ShopService& shops)
{
    QList<ShopInfo> branches;
    QSet<QString> seen;
    for (const ShopInfo& s : shops.cached()) {
        if (!s.isMain && isValidShopId(s.id) && !seen.contains(s.id) && booksShopId(store, s.id)) {
            branches.append(s);
            seen.insert(s.id);
        }
    }
    try {
        const morv::Value known = store.box<morv::Value>(kAuthBox)->get("knownShops");
        if (const auto* list = known.getIf<morv::StringList>()) {
            for (const std::string& raw : *list) {
                const QString id = QString::fromStdString(raw);
                // The main shop's own id (a seller of it worked here before
                // its books were the owner's) is no branch.
                if (isValidShopId(id) && !seen.contains(id) && booksShopId(store, id)) {
                    branches.append(ShopInfo{id, ShopService::defaultBranchName(), false, QString()});
                    seen.insert(id);
                }
            }
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << "Cloud rebuild: the known shops cannot be read:" << e.what();
    }
    return branches;
}

// What the queue still holds for the shops of the books: the write ids of
// the records' and sellers' writes (the rebuilt documents already hold what
// they carry), and every path a queued write names (the books' version,
// or their removal, is the newer there).
struct QueuedWrites
{
    std::vector<std::pair<QString, QString>> writeIds;
    QSet<QString> paths;
};

// The document a removal mark of the queue names (the books' removal, which
// the cloud confirmed, is the newer there), if the key is one of the shops'.
std::optional<QString> removalPath(const morv::Key& key, const QString& ownerUid, const QSet<QString>& shops)
{
    const std::optional<QString> record
        = key.isString() ? PendingWriteQueue::removedRecordKey(key.asString()) : std::nullopt;
    if (!record) {
        return std::nullopt;
    }
    QString text = *record;
    QString shop = ownerUid;
    if (const qsizetype at = text.indexOf(QStringLiteral("::")); at >= 0) {
        shop = text.left(at);
        text = text.mid(at + 2);
    }
    if (!shops.contains(shop) || !text.contains(QLatin1Char('/'))) {
        return std::nullopt;
    }
    return QStringLiteral("businesses/%1/%2").arg(shop, text);
}

QueuedWrites queuedWrites(morv::MorvImpl& store, const QString& ownerUid, const QSet<QString>& shops)
{
    QueuedWrites out;
    try {
        const auto box = store.box<std::string>(FirestoreService::kPendingBoxName);
        // The queue's box keeps its texts on disk: read them one by one.
        for (const morv::Key& key : box->keys().toVector()) {
            if (const std::optional<QString> removed = removalPath(key, ownerUid, shops)) {
                out.paths.insert(*removed);
                continue;
            }
            const std::optional<std::string> text = box->get(key);
            if (!text) {
                continue;
            }
            const auto entry = pending_json::decode(*text);
            if (!entry) {
                continue;
            }
            const QString shop = entry->op.shopId.value_or(ownerUid);
            if (!shops.contains(shop)) {
                continue;
            }
            if (!entry->op.collection) {
                out.paths.insert(QStringLiteral("businesses/") + shop);
                continue;
            }
            const QString& collection = *entry->op.collection;
            out.paths.insert(QStringLiteral("businesses/%1/%2/%3").arg(shop, collection, entry->op.id));
            if (!entry->writeId.isEmpty()
                && (PendingWriteQueue::tracksConfirmed(collection)
                    || collection == QLatin1String("sellers"))) {
                out.writeIds.emplace_back(shop, entry->writeId);
            }
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << "Cloud rebuild: the queued writes cannot be read:" << e.what();
    }
    return out;
}

// Which is newer, the books or the set-aside copy, for a document of the
// copy, and until when the books' version was the newest. The active
// shop's books, while someone is signed in and they were hearing the cloud
// when the till stopped, heard every change the cloud committed: they win,
// a removal included, as of now. Another shop's boxes (or the active
// one's otherwise) are as old as their last hearing here: the copy wins
// unless a queued write names the document or the copy last changed it
// before this device stopped following that shop (`heardUntil`, by shop
// id), the books' version (or removal) then dated by that stop; a record
// such a copy lacks although it went past that stop was removed since.
// Whatever the books do not keep (another owner's shop, a collection the
// ledger does not hold) comes from the copy.
struct BooksOrCopy
{
    QSet<QString> shops;
    QString activeShop;
    QSet<QString> queued;
    QHash<QString, qint64> heardUntil;
    // The active shop's books were hearing when the till stopped, and
    // someone is signed in to them.
    bool activeCurrent = false;

    // The shop of a document the books keep; empty for any other.
    QString shopOf(const QString& path) const
    {
        static const QSet<QString> kKept{QStringLiteral("products"), QStringLiteral("sales"),
            QStringLiteral("customers"), QStringLiteral("expenses"), QStringLiteral("suppliers"),
            QStringLiteral("notes"), QStringLiteral("stock_losses"), QStringLiteral("sellers")};
        const QStringList parts = path.split(QLatin1Char('/'));
        const bool ofTheBooks = parts.size() >= 2 && parts[0] == QLatin1String("businesses")
            && shops.contains(parts[1])
            && (parts.size() == 2 || (parts.size() == 4 && kKept.contains(parts[2])));
        return ofTheBooks ? parts[1] : QString();
    }
    bool current(const QString& shop, const QString& path) const
    {
        return (shop == activeShop && activeCurrent) || queued.contains(path);
    }
    cloud::EmbeddedCloud::Newer newer(const QString& path, bool booksGiveIt, qint64 copyUpdated) const
    {
        using Newer = cloud::EmbeddedCloud::Newer;
        const QString shop = shopOf(path);
        if (shop.isEmpty()) {
            return booksGiveIt ? Newer::books : Newer::copy;
        }
        if (current(shop, path)) {
            return Newer::books;
        }
        // Books that heard the copy's version hold it, a later one, or its
        // removal.
        const auto heard = heardUntil.constFind(shop);
        return heard != heardUntil.cend() && copyUpdated > 0 && copyUpdated <= *heard ? Newer::books
                                                                                      : Newer::copy;
    }
    // A record of books that stopped hearing, which the copy lacks although
    // it holds every change committed until they stopped: it was removed
    // after they last heard of it (another till's removal), and stays so.
    bool removedInCopy(const QString& path, qint64 copyReached) const
    {
        const QString shop = shopOf(path);
        if (shop.isEmpty() || path.count(QLatin1Char('/')) != 3 || current(shop, path)) {
            return false;
        }
        const auto heard = heardUntil.constFind(shop);
        return heard != heardUntil.cend() && copyReached >= *heard;
    }
    qint64 booksAsOf(const QString& path) const
    {
        const QString shop = shopOf(path);
        if (shop.isEmpty() || current(shop, path)) {
            return 0;
        }
        return heardUntil.value(shop, 0);
    }
};

QString documentPath(const QString& shop, const BooksDocument& doc)
{
    return doc.collection.isEmpty() ? QStringLiteral("businesses/") + shop
                                    : QStringLiteral("businesses/%1/%2/%3").arg(shop, doc.collection, doc.id);
}

// A PIN record in the server's form from what the device holds: its hash
// as it is (the device and the server make the same salted hash), or a
// PIN of an older version's record hashed now. Empty when the device holds
// nothing usable.
QString serverPinHash(const AppUser& user)
{
    if (user.pin.isEmpty()) {
        return {};
    }
    if (user.pin.startsWith(QLatin1String("pbkdf2-sha256$"))) {
        return user.pin;
    }
    // The record held the PIN itself (four digits): only its hash leaves.
    static const QRegularExpression kLegacyPin(QStringLiteral("^[0-9]{4}$"));
    return kLegacyPin.match(user.pin).hasMatch() ? AppUser::hashPin(user.pin) : QString();
}

const QString kAccountPhones = QString::fromLatin1(cloud::server_only::kAccountPhones);
const QString kAccountSecrets = QString::fromLatin1(cloud::server_only::kAccountSecrets);
const QString kSellerSecrets = QString::fromLatin1(cloud::server_only::kSellerSecrets);

QString sellerSecretPath(const QString& shop, const QString& sellerId)
{
    // "." never appears in an id: the pair is unambiguous.
    return kSellerSecrets + QLatin1Char('/') + shop + QLatin1Char('.') + sellerId;
}

} // namespace

QCoro::Task<QStringList> restoreFromBooks(cloud::EmbeddedCloud& cloud, morv::MorvImpl& store,
    FirestoreService& firestore, const BusinessState& ledger, const AuthState& auth, const ShopService& shops,
    QString setAsideCopy)
{
    QStringList missed;
    // The sessions of this till and of the linked ones first: a linked till
    // then compares and sends again under the sign-in it holds.
    SessionRecordKeeper::takeBackInto(cloud, store);
    // The books are the shop owner's, whoever is signed in now: the owner
    // record when the device holds one, else the shop a seller's sign-in
    // named.
    const std::optional<AppUser> owner = auth.adminUser();
    const bool ownerHere
        = owner && !owner->id.isEmpty() && owner->id != QLatin1String(AuthState::kLegacyOwnerId);
    const QString ownerUid = ownerHere ? owner->id : auth.businessUidForCurrentUser().value_or(QString());
    if (ownerUid.isEmpty() || ownerUid == QLatin1String(AuthState::kLegacyOwnerId)) {
        // Nothing of the books can be placed: what the copy holds comes
        // back as it is.
        qWarning().noquote() << "Cloud rebuild: no shop owner known on this device; only the copy set aside "
                                "is restored";
        cloud::EmbeddedCloud::RestoreChoices copyOnly;
        copyOnly.newer = [](const QString&, bool, qint64) { return cloud::EmbeddedCloud::Newer::copy; };
        if (const auto result = cloud.serverRestore({}, {}, setAsideCopy, copyOnly); !result) {
            qWarning().noquote() << "Cloud rebuild: nothing restored:" << result.error().toString();
            missed << QStringLiteral("kumbukumbu zote (zitatumwa tena kadri zinavyolinganishwa)");
        }
        co_return missed;
    }
    const QList<ShopInfo> branches = branchesOnDevice(store, shops);
    const std::optional<QString> active = booksShopId(store, ledger.activeShopId());
    std::vector<std::pair<QString, cloud::FieldMap>> documents;
    QHash<QString, QString> names; // path -> what the owner reads
    QSet<QString> restoredShops;
    const auto addShop = [&](const QString& shop, const QList<BooksDocument>& docs, const QString& shopName) {
        restoredShops.insert(shop);
        for (const BooksDocument& doc : docs) {
            const QString path = documentPath(shop, doc);
            names.insert(path,
                doc.collection.isEmpty() ? QStringLiteral("duka \"%1\"").arg(shopName)
                                         : QStringLiteral("%1/%2").arg(doc.collection, doc.id));
            documents.emplace_back(path, doc.data);
        }
    };

    // The main shop's document names its owner.
    const QString ownerPhone = ownerHere ? FirestoreService::normalizePhone(owner->phone) : QString();
    if (ownerHere) {
        documents.emplace_back(QStringLiteral("businesses/") + ownerUid,
            cloud::FieldMap{{QStringLiteral("uid"), ownerUid},
                {QStringLiteral("ownerName"), owner->ownerName}, {QStringLiteral("phone"), ownerPhone}});
    }
    // A branch's document names its owner, and the name the shop list shows
    // (a branch never opened here has no name of its own in its books);
    // first, so that what the branch's own books hold wins.
    for (const ShopInfo& branch : branches) {
        cloud::FieldMap doc{{QStringLiteral("ownerUid"), ownerUid},
            {QStringLiteral("businessName"),
                branch.name.isEmpty() ? ShopService::defaultBranchName() : branch.name}};
        if (!branch.createdAt.isEmpty()) {
            doc.insert(QStringLiteral("createdAt"), branch.createdAt);
            doc.insert(QStringLiteral("updatedAt"), branch.createdAt);
        }
        const QString path = QStringLiteral("businesses/") + branch.id;
        names.insert(path, QStringLiteral("tawi \"%1\"").arg(branch.name));
        documents.emplace_back(path, std::move(doc));
    }

    // Every shop's records: the active one from memory, the others from
    // their boxes.
    QList<std::pair<std::optional<QString>, QString>> allShops{
        {std::nullopt, active ? QStringLiteral("kuu") : ledger.businessName()}};
    for (const ShopInfo& branch : branches) {
        allShops.append({branch.id, branch.name});
    }
    for (const auto& entry : std::as_const(allShops)) {
        const std::optional<QString> shopId = entry.first;
        const QString shopName = entry.second;
        const QString shop = shopId.value_or(ownerUid);
        if (active == shopId) {
            addShop(shop, ledger.booksDocuments(), shopName);
            continue;
        }
        auto reading = BusinessState::booksDocumentsOf(firestore, store, shopId);
        const auto docs = co_await std::move(reading);
        if (!docs) {
            qWarning().noquote() << "Cloud rebuild: the books of the shop" << shop
                                 << "cannot be read:" << docs.error();
            missed << QStringLiteral("duka \"%1\"").arg(shopName);
            continue;
        }
        addShop(shop, *docs, shopName);
    }

    // Written only where neither the books nor the copy gave one; an empty
    // record is named to the owner when it stays missing.
    cloud::EmbeddedCloud::RestoreChoices choices;

    // The PIN records as this till's cloud last wrote them, lock-outs
    // included: every till's sign-in is checked here, so they are the
    // newest there are, and no older one from a copy set aside stands.
    QSet<QString> keptPinRecords;
    for (auto& [path, record] : PinRecordKeeper::held(store)) {
        keptPinRecords.insert(path);
        names.insert(path, path.startsWith(kAccountSecrets) ? QStringLiteral("PIN ya mmiliki") : path);
        documents.emplace_back(path, std::move(record));
    }

    // The owner's own sign-in always comes back, as this device knows it:
    // the phone lookup and the PIN record from the device's owner record
    // (the owner's sign-in here checks that same hash) where the till kept
    // none of the cloud's. Without an owner record here, the copy's are the
    // only ones.
    const QString ownerHash = ownerHere ? serverPinHash(*owner) : QString();
    static const QRegularExpression kNationalPhone(QStringLiteral("^[0-9]{9}$"));
    const QString secretPath = kAccountSecrets + QLatin1Char('/') + ownerUid;
    names.insert(secretPath, QStringLiteral("PIN ya mmiliki"));
    if (kNationalPhone.match(ownerPhone).hasMatch() && !ownerHash.isEmpty()) {
        const QString phonePath = kAccountPhones + QLatin1Char('/') + ownerPhone;
        documents.emplace_back(phonePath, cloud::FieldMap{{QStringLiteral("uid"), ownerUid}});
        if (!keptPinRecords.contains(secretPath)) {
            documents.emplace_back(secretPath,
                cloud::FieldMap{
                    {QStringLiteral("phone"), ownerPhone}, {QStringLiteral("pinHash"), ownerHash}});
        }
        names.insert(phonePath, QStringLiteral("namba ya mmiliki"));
    } else {
        qWarning().noquote() << "Cloud rebuild: the owner's phone or PIN record is not on this device";
        if (!keptPinRecords.contains(secretPath)) {
            choices.whereMissing.emplace_back(secretPath, cloud::FieldMap{});
        }
    }

    // A seller's PIN record where the device holds its hash. The device does
    // not hear of a PIN a seller changed on another till: a copy set aside
    // that could be read gave the cloud its own, and the device's fill only
    // what the restore left without one. The owner sets a new PIN for one
    // left without any, as for a new seller.
    // The sellers of every shop, with their permissions and whether the
    // owner suspended them.
    // The sellers' documents as this till's cloud last wrote them (a
    // removal included) are the newest there are, whoever was signed in
    // here; the sellers' boxes give those it never kept.
    QHash<QString, std::optional<cloud::FieldMap>> keptSellers;
    for (auto& [path, doc] : PinRecordKeeper::heldSellers(store)) {
        keptSellers.insert(path, std::move(doc));
    }
    for (const auto& entry : std::as_const(allShops)) {
        const std::optional<QString>& shopId = entry.first;
        const QString shop = shopId.value_or(ownerUid);
        try {
            const QSet<QString> suspended = AuthState::suspendedSellersOf(store, shopId);
            const auto box = store.openBox<AppUser>(AuthState::_sellersBoxName(shopId).toStdString());
            for (auto&& seller : box->values()) {
                if (!seller || seller->id.isEmpty()) {
                    continue;
                }
                cloud::FieldMap doc = auth._sellerToMap(*seller);
                doc.insert(QStringLiteral("isActive"), !suspended.contains(seller->id));
                doc.insert(QStringLiteral("mustChangePinOnFirstLogin"), seller->mustChangePinOnFirstLogin);
                const QString path = QStringLiteral("businesses/%1/sellers/%2").arg(shop, seller->id);
                names.insert(path, QStringLiteral("muuzaji \"%1\"").arg(seller->ownerName));
                if (const auto kept = keptSellers.constFind(path); kept != keptSellers.cend()) {
                    if (!kept->has_value()) {
                        continue; // removed: neither the seller nor the PIN comes back
                    }
                } else {
                    documents.emplace_back(path, std::move(doc));
                }

                const QString secretName = QStringLiteral("PIN ya muuzaji \"%1\"").arg(seller->ownerName);
                if (keptPinRecords.contains(sellerSecretPath(shop, seller->id))) {
                    names.insert(sellerSecretPath(shop, seller->id), secretName);
                    continue;
                }
                const QString hash = serverPinHash(*seller);
                cloud::FieldMap secret;
                if (!hash.isEmpty()) {
                    secret = cloud::FieldMap{{QStringLiteral("ownerUid"), ownerUid},
                        {QStringLiteral("shopId"), shop}, {QStringLiteral("sellerId"), seller->id},
                        {QStringLiteral("pinHash"), hash},
                        {QStringLiteral("mustChangePin"), seller->mustChangePinOnFirstLogin}};
                }
                const QString secretOf = sellerSecretPath(shop, seller->id);
                names.insert(secretOf,
                    QStringLiteral("PIN ya muuzaji \"%1\" (weka PIN mpya ya muuzaji huyu kama kawaida)")
                        .arg(seller->ownerName));
                choices.whereMissing.emplace_back(secretOf, std::move(secret));
            }
        } catch (const std::exception& e) {
            qWarning().noquote() << "Cloud rebuild: the sellers of" << shop << "cannot be read:" << e.what();
            missed << QStringLiteral("wauzaji wa duka %1").arg(shop);
        }
    }

    // Only plain values are stored: a queue's marker here would be kept as
    // a map the app cannot read.
    for (auto& [path, data] : documents) {
        bool marked = false;
        cloud::FieldMap plain = write_markers::plain(data, &marked);
        if (marked) {
            qWarning().noquote() << "Cloud rebuild: a write marker in" << path << "was stored as its value";
            data = std::move(plain);
        }
    }

    QueuedWrites queued = queuedWrites(store, ownerUid, restoredShops);
    for (auto it = keptSellers.cbegin(); it != keptSellers.cend(); ++it) {
        queued.paths.insert(it.key());
        if (it.value()) {
            if (!names.contains(it.key())) {
                names.insert(it.key(),
                    QStringLiteral("muuzaji \"%1\"")
                        .arg(it.value()->value(QStringLiteral("name")).toString()));
            }
            documents.emplace_back(it.key(), *it.value());
        }
    }
    QHash<QString, qint64> heardUntil;
    for (const auto& entry : std::as_const(allShops)) {
        if (const std::optional<qint64> until = BusinessState::heardUntil(store, entry.first)) {
            heardUntil.insert(entry.first.value_or(ownerUid), *until);
        }
    }
    // A seller the owner suspended or removed may be refused some of what
    // the books follow.
    const bool activeCurrent = auth.currentUser().has_value() && !auth.isAccessRevoked()
        && BusinessState::wasHearing(store, active);
    auto booksOrCopy = std::make_shared<const BooksOrCopy>(BooksOrCopy{restoredShops,
        active.value_or(ownerUid), std::move(queued.paths), std::move(heardUntil), activeCurrent});
    choices.newer = [booksOrCopy](const QString& path, bool booksGiveIt, qint64 copyUpdated) {
        return booksOrCopy->newer(path, booksGiveIt, copyUpdated);
    };
    choices.booksAsOf = [booksOrCopy](const QString& path) { return booksOrCopy->booksAsOf(path); };
    choices.removedInCopy = [booksOrCopy](const QString& path, qint64 copyReached) {
        return booksOrCopy->removedInCopy(path, copyReached);
    };
    if (const std::optional<EmbeddedCloudRecord::Generation> seen = EmbeddedCloudRecord::read(store)) {
        choices.countFrom = seen->count;
    }
    qInfo().noquote() << "Cloud rebuild: restoring" << documents.size() << "documents for the owner"
                      << ownerUid
                      << (setAsideCopy.isEmpty()
                                 ? QStringLiteral("with no copy set aside")
                                 : QStringLiteral("beside the copy set aside at ") + setAsideCopy);
    const auto result = cloud.serverRestore(queued.writeIds, documents, setAsideCopy, choices);
    if (!result) {
        qWarning().noquote() << "Cloud rebuild: nothing restored:" << result.error().toString();
        missed << QStringLiteral("kumbukumbu zote (zitatumwa tena kadri zinavyolinganishwa)");
        co_return missed;
    }
    for (const QString& path : *result) {
        missed << names.value(path, path);
    }
    qInfo().noquote() << "Cloud rebuild: the books of" << restoredShops.size() << "shops restored,"
                      << result->size() << "records missing";
    co_return missed;
}

} // namespace tendaro
