/*
 * Decides whether one read or write may go ahead, and denies whatever no rule allows. checkAccess
 * turns away signed-out callers and server-only collections, then picks a rule by the first
 * segment and the depth of the path. The rules for a shop rest on two roles, owner and active
 * seller, worked out from the caller's claims and from documents fetched through the lookup passed
 * in. No decision is kept between calls.
 */
#include "cloud/security_rules.h"

namespace tendaro::cloud {

namespace {

const QString kBusinesses = QStringLiteral("businesses");
const QString kLookup = QStringLiteral("business_lookup");
const QString kSellers = QStringLiteral("sellers");
const QString kSyncChanges = QStringLiteral("sync_changes");

CloudError denied()
{
    return makeError(code::kPermissionDenied, QStringLiteral("Missing or insufficient permissions."));
}

bool isOwner(const AuthContext& auth, const QString& shopId, const DocumentLookup& lookup)
{
    // A caller with the seller role is not an owner, even if its uid equals the shop id.
    if (auth.isSeller() || auth.uid.isEmpty()) {
        return false;
    }
    // Needs no lookup, so this account is the owner before the shop document exists and can create
    // it.
    if (shopId == auth.uid) {
        return true;
    }
    const FieldMap* shop = lookup(kBusinesses + QLatin1Char('/') + shopId);
    if (shop == nullptr) {
        return false;
    }
    const FieldValue* owner = shop->find(QStringLiteral("ownerUid"));
    return owner != nullptr && owner->isString() && owner->toString() == auth.uid;
}

bool isActiveSeller(const AuthContext& auth, const QString& shopId, const DocumentLookup& lookup)
{
    // The claims must name this very shop. An empty seller id is refused before it could end the
    // lookup path in an empty segment.
    if (!auth.isSeller() || auth.sellerShopId() != shopId || auth.sellerId().isEmpty()) {
        return false;
    }
    const FieldMap* seller = lookup(kBusinesses + QLatin1Char('/') + shopId + QLatin1Char('/') + kSellers
        + QLatin1Char('/') + auth.sellerId());
    if (seller == nullptr) {
        return false;
    }
    const FieldValue* active = seller->find(QStringLiteral("isActive"));
    // Only an explicit false shuts a seller out: a missing isActive, or one that is not a boolean,
    // counts as active.
    return !(active != nullptr && active->isBool() && !active->toBool());
}

// The fields whose value differs between the two documents.
QList<QString> affectedKeys(const FieldMap* before, const FieldMap* after)
{
    // A null document is compared as an empty one, so with no "before" every field of "after" is
    // reported.
    static const FieldMap empty;
    const FieldMap& b = before != nullptr ? *before : empty;
    const FieldMap& a = after != nullptr ? *after : empty;
    QList<QString> out;
    for (const auto& [k, v] : a) {
        const FieldValue* old = b.find(k);
        if (old == nullptr || !(*old == v)) {
            out << k;
        }
    }
    // The first loop found added and changed fields; this one adds the removed ones, so no key is
    // listed twice.
    for (const auto& [k, v] : b) {
        if (!a.contains(k)) {
            out << k;
        }
    }
    return out;
}

bool isWrite(Access a)
{
    return a == Access::Create || a == Access::Update || a == Access::Delete;
}

bool shopDocument(
    const AuthContext& auth, const AccessRequest& r, const QString& shop, const DocumentLookup& lookup)
{
    if (r.access == Access::Get) {
        return isShopMember(auth, shop, lookup);
    }
    if (isOwner(auth, shop, lookup)) {
        if (r.access == Access::Delete) {
            return true;
        }
        // An owner cannot hand a shop to another account.
        const FieldValue* owner = r.after != nullptr ? r.after->find(QStringLiteral("ownerUid")) : nullptr;
        return owner == nullptr || (owner->isString() && owner->toString() == auth.uid);
    }
    // A seller may change only the two category lists. An update touching customCategories and
    // name yields both keys, and name refuses the whole write. An update that changes nothing
    // passes.
    if (r.access == Access::Update && r.before != nullptr && isActiveSeller(auth, shop, lookup)) {
        const QList<QString> keys = affectedKeys(r.before, r.after);
        for (const QString& k : keys) {
            if (k != QLatin1String("customCategories") && k != QLatin1String("expenseCategories")) {
                return false;
            }
        }
        return true;
    }
    return false;
}

bool shopSubtree(
    const AuthContext& auth, const AccessRequest& r, const QStringList& seg, const DocumentLookup& lookup)
{
    const QString& shop = seg.at(1);
    const QString& collection = seg.at(2);
    // Members can read here, but no one can write through these rules, not even the owner.
    if (collection == kSyncChanges) {
        return !isWrite(r.access) && isShopMember(auth, shop, lookup);
    }
    if (collection == kSellers) {
        if (isWrite(r.access)) {
            return isOwner(auth, shop, lookup);
        }
        // Lets a seller get its own document even when isActive is false and the membership test
        // would fail. It covers neither a list nor another seller's document.
        const bool ownDocument = r.access == Access::Get && seg.size() == 4 && auth.isSeller()
            && auth.sellerShopId() == shop && auth.sellerId() == seg.at(3);
        return ownDocument || isShopMember(auth, shop, lookup);
    }
    // In the other collections of a shop, owners and active sellers have the same rights, writes
    // and deletes included.
    return isShopMember(auth, shop, lookup);
}

bool lookupEntry(const AuthContext& auth, const AccessRequest& r)
{
    if (r.access != Access::Create && r.access != Access::Update) {
        return false;
    }
    auto names = [&](const FieldMap* doc) {
        const FieldValue* id = doc != nullptr ? doc->find(QStringLiteral("businessId")) : nullptr;
        return id != nullptr && id->isString() && id->toString() == auth.uid;
    };
    // On an update both the old and the new content must name the caller, so an entry that names
    // another account cannot be taken over.
    return names(r.after) && (r.before == nullptr || names(r.before));
}

bool listOwnShops(const AuthContext& auth, const AccessRequest& r)
{
    if (auth.isSeller() || r.query == nullptr) {
        return false;
    }
    // The query itself must carry the equality filter on ownerUid; without it the list is refused,
    // not narrowed to the caller's shops.
    for (const Filter& f : r.query->filters()) {
        if (f.field == QLatin1String("ownerUid") && f.op == FilterOp::Equal && f.value.isString()
            && f.value.toString() == auth.uid) {
            return true;
        }
    }
    return false;
}

} // namespace

bool isServerOnlyCollection(const QString& name)
{
    for (const char* c : {server_only::kAccountPhones, server_only::kAccountSecrets,
             server_only::kSellerSecrets, server_only::kOneTimeCodes, server_only::kQuotas}) {
        if (name == QLatin1String(c)) {
            return true;
        }
    }
    return false;
}

bool AuthContext::isSeller() const
{
    const FieldValue* role = claims.find(QString::fromLatin1(claim::kRole));
    return role != nullptr && role->isString() && role->toString() == QLatin1String(claim::kSellerRole);
}

QString AuthContext::sellerId() const
{
    return claims.value(QString::fromLatin1(claim::kSellerId)).toString();
}

QString AuthContext::sellerShopId() const
{
    return claims.value(QString::fromLatin1(claim::kShopId)).toString();
}

bool isShopMember(const AuthContext& auth, const QString& shopId, const DocumentLookup& lookup)
{
    // The two role checks do not look at signedIn, so it is tested here for those who call this
    // directly.
    return auth.signedIn && (isOwner(auth, shopId, lookup) || isActiveSeller(auth, shopId, lookup));
}

std::optional<CloudError> checkAccess(
    const AuthContext& auth, const AccessRequest& r, const DocumentLookup& lookup)
{
    if (!auth.signedIn || auth.uid.isEmpty()) {
        return denied();
    }
    const QStringList& seg = r.path.segments();
    if (!seg.isEmpty() && isServerOnlyCollection(seg.at(0))) {
        return denied();
    }
    bool allowed = false;
    if (!seg.isEmpty() && seg.at(0) == kBusinesses) {
        if (seg.size() == 1) {
            // The bare collection can only be listed; other kinds of access at this depth are
            // denied.
            allowed = r.access == Access::List && listOwnShops(auth, r);
        } else if (seg.size() == 2) {
            allowed = shopDocument(auth, r, seg.at(1), lookup);
        } else {
            allowed = shopSubtree(auth, r, seg, lookup);
        }
    } else if (seg.size() == 2 && seg.at(0) == kLookup) {
        allowed = lookupEntry(auth, r);
    }
    if (allowed) {
        return std::nullopt;
    }
    return denied();
}

} // namespace tendaro::cloud
