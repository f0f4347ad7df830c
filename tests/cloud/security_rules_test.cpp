// What each kind of caller may read and write, through real devices against
// one embedded backend. One row per (caller, operation, path).

// What each kind of caller may read and write, through real devices against
// one backend (the embedded backend's rules, the hosted database's rules
// file). One row per (caller, operation, path).

#include "cloud_conformance.h"

#include <gtest/gtest.h>

namespace tendaro::cloud::test {
namespace {

using Op = RuleOp;
using Row = RuleRow;

// Gives the table test the operation word for its failure message. The switch has no default, so a
// compiler that checks enum switches can point out a new operation; the return after it covers a
// value outside the enumerators.
const char* opName(Op op)
{
    switch (op) {
    case Op::Get:
        return "get";
    case Op::Set:
        return "set";
    case Op::Merge:
        return "merge";
    case Op::Delete:
        return "delete";
    case Op::List:
        return "list";
    }
    return "";
}

} // namespace

// Seeds the shops the rows speak of, then signs in one device per caller. The base SetUp must run
// first because backend_ is used straight after it. The seed and the callers depend on each other:
// "inactive" needs sellers/s2 with isActive false, while "missing" and "branchSeller" need their
// seller documents to be absent.
void SecurityRules::SetUp()
{
    ConformanceTest::SetUp();
    // A skip or a failed ASSERT in the base SetUp leaves just that function, so without this check
    // the seeding would go on with a backend that may not have been set up.
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    // Seeds go through the server side and not through a device, because the table expects devices
    // to be refused on several of these paths, account_secrets and sync_changes among them.
    auto put = [&](const QString& path, FieldMap data) { ok(backend_->serverSet(path, data, SetOptions{})); };
    put("businesses/owner1", {{"businessName", "Duka Kuu"}, {"uid", "owner1"}});
    // ownerUid is what ties the branch to owner1. The rows where owner1 reads and writes
    // businesses/branch1, and the filtered list of its shops, rest on this field.
    put("businesses/branch1", {{"businessName", "Tawi"}, {"ownerUid", "owner1"}});
    put("businesses/owner2", {{"businessName", "Jirani"}});
    // s1 is active and s2 suspended. No s3 is stored, which is what the caller "missing" is about.
    put("businesses/owner1/sellers/s1", {{"id", "s1"}, {"isActive", true}});
    put("businesses/owner1/sellers/s2", {{"id", "s2"}, {"isActive", false}});
    put("businesses/owner1/products/p1", {{"id", "p1"}, {"stock", 4}});
    put("businesses/owner1/sync_changes/c1", {{"c", "products"}, {"id", "p1"}, {"at", Timestamp{1}}});
    put("businesses/branch1/products/p2", {{"id", "p2"}});
    // This number is already taken by owner2, so owner1 claiming it is refused in the table, while
    // owner2 may update it.
    put("business_lookup/712345678", {{"businessId", "owner2"}, {"phone", "712345678"}});
    put("account_secrets/owner1", {{"pinHash", "x"}, {"failedAttempts", 0}});
    put("seller_secrets/owner1.s1", {{"ownerUid", "owner1"}, {"pinHash", "x"}});
    put("account_phones/712345678", {{"uid", "owner1"}});

    // Maps a caller's name in the rows to its user id and claims. Owners carry no claims; a
    // seller's claims name a shop and a seller id, and whether that seller document exists and is
    // active is decided by the seed above.
    const std::map<QString, std::pair<QString, FieldMap>> callers{
        {"owner1", {"owner1", {}}},
        {"owner2", {"owner2", {}}},
        {"seller1", {"seller-owner1-s1", sellerClaims("owner1", "s1")}},
        {"inactive", {"seller-owner1-s2", sellerClaims("owner1", "s2")}},
        {"missing", {"seller-owner1-s3", sellerClaims("owner1", "s3")}},
        {"branchSeller", {"seller-branch1-s1", sellerClaims("branch1", "s1")}},
    };
    // The empty user id gives the device for the rows with nobody signed in, so it stays outside
    // the map of accounts.
    clients_["anon"] = device(QString());
    for (const auto& [name, who] : callers) {
        clients_[name] = device(who.first, who.second);
        // Stops here on a failed sign-in, since run() dereferences the pointer without a check of
        // its own.
        ASSERT_NE(clients_[name], nullptr) << name.toStdString();
    }
}

// Carries out one row as its caller and reduces the answer to a code: "ok" on success, otherwise
// the error's code. Waiting for each call to finish keeps the rows strictly one after another,
// which the table relies on.
QString SecurityRules::run(const Row& r)
{
    // at() throws for a caller that SetUp did not create, where operator[] would insert a null
    // pointer and dereference it.
    CloudApi& c = *clients_.at(QString::fromLatin1(r.caller));
    switch (r.op) {
    case Op::Get:
        return errorCode(QCoro::waitFor(c.getDocument(r.path, Source::Server)));
    // Set and Merge send the same data to the same call and differ in the options alone, so a rule
    // that treats replacing and merging differently shows up as two different rows.
    case Op::Set:
        return errorCode(QCoro::waitFor(c.setDocument(r.path, r.data, SetOptions::replace())));
    case Op::Merge:
        return errorCode(QCoro::waitFor(c.setDocument(r.path, r.data, SetOptions::mergeFields())));
    case Op::Delete:
        return errorCode(QCoro::waitFor(c.deleteDocument(r.path)));
    case Op::List:
        // A row with its own query is listed by that query, and its path then serves just the
        // failure message. Without one, the whole collection at the path is listed with no filter.
        return errorCode(QCoro::waitFor(c.getQuery(r.query ? *r.query : Query(r.path), Source::Server)));
    }
    return {};
}

namespace {

// Runs the rows in order against one backend, so a permitted write stays in place for the rows
// after it. The seller writing the name "Jina" is allowed because the owner's earlier merge stored
// that very value. Moving or removing a row can therefore change the outcome of a later one.
TEST_P(SecurityRules, TableOfCallersPathsAndOperations)
{
    // Within this test the name means the expected text and hides the helper function ok() that
    // SetUp calls.
    const char* ok = "ok";
    const char* denied = "permission-denied";
    // Used by the owner first and by seller1 later. The second use has to carry the identical
    // value to count as no change.
    const FieldMap name{{"businessName", "Jina"}};
    // Holds an increment as well as a plain value, so the product rows also test the rules on a
    // field the server works out from the stored one.
    const FieldMap doc{{"id", "x"}, {"stock", FieldValue::increment(qint64{1})}};
    // A list is judged by its filter and not by what it finds. This query is allowed, the
    // unfiltered one is refused, and the one for "owner2" is refused although no stored shop has
    // that ownerUid.
    const Query ownShops = Query("businesses").where("ownerUid", FilterOp::Equal, "owner1");
    // Columns are caller, operation, path, data, query and expected code. "ok" means the call was
    // permitted, not that the document exists: deleting products/p9 and reading sellers/s3 both
    // expect "ok" with nothing stored there. A merge is judged as a whole: seller1 may change
    // customCategories alone, but the same field together with updatedAt is refused.
    const std::vector<Row> rows{
        // Nobody signed in.
        {"anon", Op::Get, "businesses/owner1", {}, {}, denied},
        {"anon", Op::Merge, "businesses/owner1/products/p1", doc, {}, denied},
        // The owner: its main shop and its branch.
        {"owner1", Op::Get, "businesses/owner1", {}, {}, ok},
        {"owner1", Op::Merge, "businesses/owner1", name, {}, ok},
        {"owner1", Op::Get, "businesses/branch1", {}, {}, ok},
        {"owner1", Op::Merge, "businesses/branch1", name, {}, ok},
        {"owner1", Op::Merge, "businesses/branch1", {{"ownerUid", "owner2"}}, {}, denied},
        {"owner1", Op::Merge, "businesses/owner1/products/p1", doc, {}, ok},
        {"owner1", Op::Set, "businesses/branch1/products/p7", doc, {}, ok},
        {"owner1", Op::Delete, "businesses/owner1/products/p9", {}, {}, ok},
        {"owner1", Op::List, "businesses/owner1/products", {}, {}, ok},
        {"owner1", Op::List, "businesses", {}, ownShops, ok},
        {"owner1", Op::List, "businesses", {}, Query("businesses"), denied},
        {"owner1", Op::List, "businesses", {},
            Query("businesses").where("ownerUid", FilterOp::Equal, "owner2"), denied},
        {"owner1", Op::Merge, "businesses/owner1/sellers/s4", {{"id", "s4"}, {"isActive", true}}, {}, ok},
        {"owner1", Op::Delete, "businesses/owner1/sellers/s4", {}, {}, ok},
        {"owner1", Op::Get, "businesses/owner1/sync_changes/c1", {}, {}, ok},
        {"owner1", Op::List, "businesses/owner1/sync_changes", {}, {}, ok},
        {"owner1", Op::Merge, "businesses/owner1/sync_changes/x", {{"c", "products"}}, {}, denied},
        // Another owner's shop, and shops nobody owns yet.
        {"owner1", Op::Get, "businesses/owner2", {}, {}, denied},
        {"owner1", Op::Merge, "businesses/owner2/products/x", doc, {}, denied},
        {"owner1", Op::Set, "businesses/newshop", {{"ownerUid", "owner1"}}, {}, denied},
        {"owner2", Op::Get, "businesses/owner1/products/p1", {}, {}, denied},
        {"owner2", Op::List, "businesses/branch1/products", {}, {}, denied},
        // The phone lookup.
        {"owner1", Op::Set, "business_lookup/700000001", {{"businessId", "owner1"}, {"phone", "700000001"}},
            {}, ok},
        {"owner1", Op::Set, "business_lookup/712345678", {{"businessId", "owner1"}}, {}, denied},
        {"owner1", Op::Set, "business_lookup/700000002", {{"businessId", "owner2"}}, {}, denied},
        {"owner1", Op::Get, "business_lookup/700000001", {}, {}, denied},
        {"owner1", Op::Delete, "business_lookup/700000001", {}, {}, denied},
        {"owner2", Op::Merge, "business_lookup/712345678", {{"updatedAt", "2024-01-01T00:00:00.000"}}, {},
            ok},
        // Anything outside the shops.
        {"owner1", Op::Merge, "settings/global", name, {}, denied},
        // An active seller of the main shop.
        {"seller1", Op::Get, "businesses/owner1", {}, {}, ok},
        {"seller1", Op::Merge, "businesses/owner1",
            {{"customCategories", FieldValue::arrayUnion({"Vinywaji"})}}, {}, ok},
        {"seller1", Op::Merge, "businesses/owner1", {{"expenseCategories", FieldList{"Kodi"}}}, {}, ok},
        {"seller1", Op::Merge, "businesses/owner1", {{"businessName", "Ya Muuzaji"}}, {}, denied},
        {"seller1", Op::Merge, "businesses/owner1", name, {}, ok}, // the same value again changes nothing
        {"seller1", Op::Merge, "businesses/owner1",
            {{"customCategories", FieldList{"A"}}, {"updatedAt", "x"}}, {}, denied},
        {"seller1", Op::Delete, "businesses/owner1", {}, {}, denied},
        {"seller1", Op::Merge, "businesses/owner1/products/p1", doc, {}, ok},
        {"seller1", Op::List, "businesses/owner1/sales", {}, {}, ok},
        {"seller1", Op::Get, "businesses/owner1/sellers/s1", {}, {}, ok},
        {"seller1", Op::List, "businesses/owner1/sellers", {}, {}, ok},
        {"seller1", Op::Merge, "businesses/owner1/sellers/s1", {{"permissions", FieldMap{}}}, {}, denied},
        {"seller1", Op::Get, "businesses/owner1/sync_changes/c1", {}, {}, ok},
        {"seller1", Op::Get, "businesses/branch1/products/p2", {}, {}, denied},
        {"seller1", Op::Get, "businesses/owner2", {}, {}, denied},
        {"seller1", Op::List, "businesses", {},
            Query("businesses").where("ownerUid", FilterOp::Equal, "seller-owner1-s1"), denied},
        {"branchSeller", Op::Get, "businesses/branch1/products/p2", {}, {},
            denied}, // no seller document there
        // A suspended seller, and one whose seller document is gone.
        {"inactive", Op::Get, "businesses/owner1/products/p1", {}, {}, denied},
        {"inactive", Op::Merge, "businesses/owner1/products/p1", doc, {}, denied},
        {"inactive", Op::Get, "businesses/owner1/sellers/s2", {}, {}, ok}, // to learn of the suspension
        {"inactive", Op::Get, "businesses/owner1/sellers/s1", {}, {}, denied},
        {"missing", Op::Get, "businesses/owner1", {}, {}, denied},
        {"missing", Op::Get, "businesses/owner1/sellers/s3", {}, {}, ok},
        {"missing", Op::List, "businesses/owner1/products", {}, {}, denied},
        // Server-only collections: nobody, not even the account they describe.
        {"owner1", Op::Get, "account_secrets/owner1", {}, {}, denied},
        {"owner1", Op::Merge, "account_secrets/owner1", {{"failedAttempts", 0}}, {}, denied},
        {"owner1", Op::Delete, "account_secrets/owner1", {}, {}, denied},
        {"owner1", Op::List, "account_phones", {}, {}, denied},
        {"anon", Op::Get, "account_phones/712345678", {}, {}, denied},
        {"seller1", Op::Get, "seller_secrets/owner1.s1", {}, {}, denied},
        {"owner1", Op::List, "seller_secrets", {},
            Query("seller_secrets").where("ownerUid", FilterOp::Equal, "owner1"), denied},
        {"anon", Op::Set, "one_time_codes/phone_712345678", {{"codeHash", "x"}}, {}, denied},
        {"owner1", Op::Merge, "function_quotas/owner1", {{"count", 0}}, {}, denied},
    };
    for (const Row& r : rows) {
        // EXPECT lets the remaining rows run after a mismatch, so one run shows the full set of
        // differences.
        EXPECT_EQ(run(r), QString::fromLatin1(r.expected))
            << r.caller << ' ' << opName(r.op) << ' ' << r.path.toStdString();
    }
}

// Checks the stored document after a refusal, which the table cannot show because it compares
// codes alone.
TEST_P(SecurityRules, RefusedWritesChangeNothing)
{
    CloudApi& seller = *clients_.at("seller1");
    const auto r = QCoro::waitFor(
        seller.setDocument("businesses/owner1", {{"businessName", "Imeibwa"}}, SetOptions::mergeFields()));
    // Must be fatal: the next line reads the error, which a successful result does not have.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, "permission-denied");
    // Read from the backend and not through the seller's device, so the check is on what is
    // stored.
    const auto shop = backend_->serverGet("businesses/owner1");
    ASSERT_TRUE(shop.has_value());
    // SetUp writes this name again before each test, so the "Jina" stored by the table cannot
    // appear here.
    EXPECT_EQ(shop->data.value("businessName"), FieldValue("Duka Kuu"));
}

// Starts from the same caller the table refuses with "no seller document there" and supplies the
// document, so the changed answer can come from that alone.
TEST_P(SecurityRules, ABranchSellerWorksInItsBranchOnly)
{
    // Stored after the device signed in during SetUp. The read below succeeds without a new
    // sign-in, so the document counts at the time of the request.
    ok(backend_->serverSet("businesses/branch1/sellers/s1", {{"isActive", true}}, SetOptions{}));
    CloudApi& seller = *clients_.at("branchSeller");
    EXPECT_EQ(errorCode(QCoro::waitFor(seller.getDocument("businesses/branch1/products/p2", Source::Server))),
        "ok");
    // The main shop has an active seller with the same id, s1. The refusal shows that the shop in
    // the claims counts, not just the seller id.
    EXPECT_EQ(errorCode(QCoro::waitFor(seller.getDocument("businesses/owner1/products/p1", Source::Server))),
        "permission-denied");
}

} // namespace
} // namespace tendaro::cloud::test
