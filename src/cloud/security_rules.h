#pragma once
// Who may read and write what, as the server enforces it for every client
// call (server functions and server-side writers are not bound by it).
//
// Shops: "businesses/{shop}" with its sub-collections. The owner of a shop is
// the user whose uid is the shop id (the main shop) or whose uid the shop
// document names in "ownerUid" (a branch). A seller signs in with a token
// whose claims name its shop and seller id; it counts only while its seller
// document exists and "isActive" is not false.
//
//   businesses (query)                 owner, filtered on "ownerUid" == own uid
//   businesses/{shop}                  read: members; write: the owner; a seller may
//                                      change only "customCategories" and
//                                      "expenseCategories" of an existing document
//   businesses/{shop}/sellers/...      read: members; write: the owner. A seller may
//                                      always read its own seller document, so that
//                                      it learns of its own suspension.
//   businesses/{shop}/sync_changes/... read: members; write: nobody
//   businesses/{shop}/{other}/...      read and write: members
//   business_lookup/{phone}            write only with "businessId" = own uid, never
//                                      over another uid's entry; no reads, no deletes
//   server-only collections (below)    refused to every client, whoever signs in:
//                                      PIN hashes, lock state, one-time codes, quotas
//   anything else                      refused

#include "cloud/cloud_error.h"
#include "cloud/field_value.h"
#include "cloud/query.h"
#include "cloud/resource_path.h"

#include <functional>
#include <optional>

namespace tendaro::cloud {

// Claim names and values that the rules read from a token.
namespace claim {
inline constexpr const char* kRole = "role";
inline constexpr const char* kSellerRole = "seller";
inline constexpr const char* kSellerId = "sellerId";
inline constexpr const char* kShopId = "shopId";
} // namespace claim

// Top-level collections that only server code reads and writes. They hold
// account secrets, so no client rule may ever open them.
namespace server_only {
inline constexpr const char* kAccountPhones = "account_phones"; // phone -> account uid
inline constexpr const char* kAccountSecrets = "account_secrets"; // PIN hash and lock state per account
inline constexpr const char* kSellerSecrets = "seller_secrets"; // the same per seller
inline constexpr const char* kOneTimeCodes = "one_time_codes"; // hashed codes with expiry and tries
inline constexpr const char* kQuotas = "function_quotas"; // per-account daily counters
} // namespace server_only

// Whether a top-level collection is one of the server-only ones.
bool isServerOnlyCollection(const QString& name);

struct AuthContext
{
    bool signedIn = false;
    QString uid;
    FieldMap claims;

    bool isSeller() const;
    QString sellerId() const;
    QString sellerShopId() const;
};

enum class Access {
    Get,
    List,
    Create,
    Update,
    Delete,
};

struct AccessRequest
{
    Access access = Access::Get;
    ResourcePath path; // the document, or the collection of a List
    const FieldMap* before = nullptr; // the stored document, if any
    const FieldMap* after = nullptr; // the document as the write would leave it
    const Query* query = nullptr; // for List
};

// The stored fields of a document, or nullptr.
using DocumentLookup = std::function<const FieldMap*(const QString& path)>;

// nullopt when allowed; a "permission-denied" error otherwise.
std::optional<CloudError> checkAccess(
    const AuthContext& auth, const AccessRequest& request, const DocumentLookup& lookup);

// Whether the caller may act for the shop as its owner or an active seller.
bool isShopMember(const AuthContext& auth, const QString& shopId, const DocumentLookup& lookup);

} // namespace tendaro::cloud
