// PIN sign-in, account creation and the account settings of owners and
// sellers.

#include "cloud/functions/function_support.h"
#include "cloud/functions/pin_hash.h"
#include "cloud/functions/server_functions.h"

namespace tendaro::server {

using namespace detail;
using cloud::CloudResult;
using cloud::FieldMap;
using cloud::FieldValue;

namespace {

const QString kUid = QStringLiteral("uid");
const QString kRole = QString::fromLatin1(cloud::claim::kRole);
// Besides naming token claims, kShopId and kSellerId name fields of the stored seller secrets and
// of pinLogin's reply, so a new claim name changes those as well.
const QString kShopId = QString::fromLatin1(cloud::claim::kShopId);
const QString kSellerId = QString::fromLatin1(cloud::claim::kSellerId);
// A field of the seller's secret. The seller's own document carries the same state as
// mustChangePinOnFirstLogin; setSellerPin turns both on and changeMyPin turns both off.
const QString kMustChangePin = QStringLiteral("mustChangePin");

// The claims of an owner's session; callers only test that the role is not
// the seller's.
FieldMap ownerClaims()
{
    return FieldMap{{kRole, "admin"}};
}

// The uid is built from the two ids alone, so a seller gets the same one at every sign-in: shop
// "s1" and seller "k2" give "seller-s1-k2".
QString sellerUid(const QString& shopId, const QString& sellerId)
{
    return QStringLiteral("seller-%1-%2").arg(shopId, sellerId);
}

// Tells only the kind of session, not which shop it may touch; ownerOf adds that check. The uid
// must be a valid id because callers build the path of the account secret from it.
bool isOwnerCaller(const cloud::AuthContext& caller)
{
    return caller.signedIn && !caller.isSeller() && isId(caller.uid);
}

} // namespace

// The PIN step shared by both branches of pinLogin. Its errors have already gone through refuse or
// internalFailure, so callers hand them on unchanged. On success it returns the secret's fields as
// they were read before the check, without anything written since.
QCoro::Task<CloudResult<FieldMap>> ServerFunctions::passPin(
    QString function, QString path, QString pin, qint64 appBuild)
{
    auto reading = store_->get(path);
    auto secret = co_await std::move(reading);
    if (!secret) {
        co_return internalFailure(function, secret.error());
    }
    // A missing secret is checked as an empty map, which leaves the refusal to checkPin.
    const FieldMap stored = secret->value_or(FieldMap{});
    auto checking = checkPin(path, stored, pin);
    auto check = co_await std::move(checking);
    if (!check) {
        co_return internalFailure(function, check.error());
    }
    // There are two layers of failure: an error in check means that the checking itself failed,
    // while a reason means that it ran and the PIN was not accepted.
    if (check->reason) {
        co_return refuse(function, *check->reason, check->details);
    }
    // The build is noted only after the PIN has passed, and only when it is above 0. The outcome
    // of the write is dropped, so a failure here does not stop the sign-in.
    if (appBuild > 0) {
        const FieldMap buildField{{QStringLiteral("lastAppBuild"), appBuild}};
        auto recording = store_->set(path, buildField, cloud::SetOptions::mergeFields());
        (void)co_await std::move(recording);
    }
    co_return FieldMap(stored);
}

// Gate for calls that act on one shop: first the kind of session, then the stored ownership. Both
// give the same "not_owner", so the answer does not tell a seller's session from the owner of
// another shop. A failed lookup is an internal error, not a refusal.
QCoro::Task<CloudResult<void>> ServerFunctions::ownerOf(QString function, Caller caller, QString shopId)
{
    if (!isOwnerCaller(caller)) {
        co_return refuse(function, u"not_owner");
    }
    auto asking = ownsShop(caller.uid, shopId);
    auto owns = co_await std::move(asking);
    if (!owns) {
        co_return internalFailure(function, owns.error());
    }
    if (!*owns) {
        co_return refuse(function, u"not_owner");
    }
    co_return CloudResult<void>{};
}

// Signs in owners and sellers alike. The phone finds the owner's account; without a username the
// account's own secret is tested, otherwise that of the matching seller under the account. In both
// branches the token is minted only after passPin has succeeded.
ServerFunctions::Reply ServerFunctions::pinLogin(Caller, Args data)
{
    const QString fn = QStringLiteral("pinLogin");
    const QString phone = phoneArg(data);
    const std::optional<QString> pin = textArg(data, "pin");
    const FieldValue username = data.value(QStringLiteral("username"));
    // The username may be absent or a text. Another kind has to be refused here, because
    // toString() would read the number 5 as "" and the call would go on as an owner's sign-in.
    if (phone.isEmpty() || !pin || !(username.isNull() || username.isString())) {
        co_return refuse(fn, u"invalid_argument");
    }
    auto lookup = accountOf(fn, phone);
    const CloudResult<QString> uid = co_await std::move(lookup);
    if (!uid) {
        co_return tl::make_unexpected(uid.error());
    }
    const qint64 appBuild = integerField(data, "appBuild");

    // A username of spaces only counts as none and leads to the owner's branch. The seller's
    // branch passes the text on untrimmed.
    if (username.toString().trimmed().isEmpty()) {
        auto passing = passPin(fn, accountSecretPath(*uid), *pin, appBuild);
        if (auto passed = co_await std::move(passing); !passed) {
            co_return tl::make_unexpected(passed.error());
        }
        auto token = store_->mintCustomToken(*uid, ownerClaims());
        if (!token) {
            co_return internalFailure(fn, token.error());
        }
        co_return FieldValue(FieldMap{{QStringLiteral("token"), *token}});
    }

    auto finding = activeSeller(fn, *uid, username.toString());
    const CloudResult<SellerMatch> match = co_await std::move(finding);
    if (!match) {
        co_return tl::make_unexpected(match.error());
    }
    auto passing = passPin(fn, sellerSecretPath(match->shopId, match->sellerId), *pin, appBuild);
    const CloudResult<FieldMap> stored = co_await std::move(passing);
    if (!stored) {
        co_return tl::make_unexpected(stored.error());
    }
    // These claims are what later calls read back through the caller, for example in changeMyPin,
    // to find the seller's document and secret.
    const FieldMap claims{{kRole, QString::fromLatin1(cloud::claim::kSellerRole)}, {kShopId, match->shopId},
        {kSellerId, match->sellerId}};
    auto token = store_->mintCustomToken(sellerUid(match->shopId, match->sellerId), claims);
    if (!token) {
        co_return internalFailure(fn, token.error());
    }
    // The flag comes from the secret just tested, so no second read is needed. A missing or
    // non-bool value is reported as false.
    const FieldValue mustChange = stored->value(kMustChangePin);
    co_return FieldValue(FieldMap{
        {QStringLiteral("token"), *token},
        {kSellerId, match->sellerId},
        {kShopId, match->shopId},
        {QStringLiteral("mustChangePin"), mustChange.isBool() && mustChange.toBool()},
    });
}

// Creates an owner's account from two documents: the secret under a new uid, and the phone entry
// that leads to that uid. The phone must be free and, where phone codes are enabled, recently
// verified. The caller is signed in at once with the returned token.
ServerFunctions::Reply ServerFunctions::registerAccount(Caller, Args data)
{
    const QString fn = QStringLiteral("registerAccount");
    const QString phone = phoneArg(data);
    const QString pin = textArg(data, "pin").value_or(QString());
    if (phone.isEmpty() || !isPin(pin)) {
        co_return refuse(fn, u"invalid_argument");
    }
    // An early answer for a phone already in use, before any code is looked up or PIN hashed. It
    // does not reserve the phone; creating the phone entry below settles a race between two
    // registrations.
    auto existing = co_await uidForPhone(phone);
    if (!existing) {
        co_return internalFailure(fn, existing.error());
    }
    if (*existing) {
        co_return refuse(fn, u"exists");
    }
    // The same key that verifySellerPhone uses for a phone's code.
    const QString codeKey = QStringLiteral("phone_") + phone;
    if (config_.phoneCodesEnabled) {
        auto code = co_await store_->get(codePath(codeKey));
        if (!code) {
            co_return internalFailure(fn, code.error());
        }
        const qint64 verifiedAt = *code ? integerField(**code, "verifiedAt") : 0;
        // The end of the validity is exclusive. With verifiedAt 1000000 and a validity of 600000,
        // the phone passes at 1599999 and is refused at 1600000. A missing document counts as 0
        // and is refused too.
        if (verifiedAt <= 0 || verifiedAt + config_.verifiedPhoneValidityMs <= store_->nowMs()) {
            co_return refuse(fn, u"not_verified");
        }
    }

    const QString uid = randomLowerId(28);
    const qint64 now = store_->nowMs();
    // The secret first: the phone entry is what makes the account exist.
    const FieldMap secretDoc{
        {QStringLiteral("phone"), phone},
        {QStringLiteral("pinHash"), hashSecret(pin, config_.pinHashRounds)},
        {QStringLiteral("failedAttempts"), 0},
        {QStringLiteral("lockedUntil"), nullptr},
        {QStringLiteral("resetEnabled"), true},
        {QStringLiteral("createdAt"), now},
    };
    // This uses create rather than set, so a uid that is already taken ends in an error and does
    // not overwrite the other account's PIN.
    auto secret = co_await store_->create(accountSecretPath(uid), secretDoc);
    if (!secret) {
        co_return internalFailure(fn, secret.error());
    }
    const FieldMap phoneEntry{{kUid, uid}, {QStringLiteral("createdAt"), now}};
    // Of two registrations for one phone, only one can create this entry. The other removes the
    // secret it has just written, which no phone entry points to, and answers "exists" as the
    // early check would have done.
    auto entry = co_await store_->create(accountPhonePath(phone), phoneEntry);
    if (!entry) {
        (void)co_await store_->remove(accountSecretPath(uid));
        if (entry.error().is(cloud::code::kAlreadyExists)) {
            co_return refuse(fn, u"exists");
        }
        co_return internalFailure(fn, entry.error());
    }
    if (config_.phoneCodesEnabled) {
        // A verification creates one account only.
        const FieldMap clearVerified{{QStringLiteral("verifiedAt"), nullptr}};
        (void)co_await store_->set(codePath(codeKey), clearVerified, cloud::SetOptions::mergeFields());
    }
    // Nothing is undone when minting fails: both documents are stored by now, and the account
    // stays.
    auto token = store_->mintCustomToken(uid, ownerClaims());
    if (!token) {
        co_return internalFailure(fn, token.error());
    }
    co_return FieldValue(FieldMap{{QStringLiteral("token"), *token}});
}

// Gives the owner's settings page data in two reads: the seller secrets that carry the caller's
// uid as ownerUid, and the caller's own account secret. setSellerPin and verifySellerPhone both
// write ownerUid, which is how a secret comes to be found here.
ServerFunctions::Reply ServerFunctions::getSellerSecurity(Caller caller, Args)
{
    const QString fn = QStringLiteral("getSellerSecurity");
    if (!caller.signedIn) {
        co_return refuse(fn, u"signin");
    }
    if (!isOwnerCaller(caller)) {
        co_return refuse(fn, u"not_owner");
    }
    auto secrets
        = co_await store_->query(cloud::Query(QString::fromLatin1(cloud::server_only::kSellerSecrets))
                                     .where(QStringLiteral("ownerUid"), cloud::FilterOp::Equal, caller.uid));
    if (!secrets) {
        co_return internalFailure(fn, secrets.error());
    }
    FieldMap verified;
    for (const cloud::DocumentSnapshot& s : *secrets) {
        const QString phone = s.data.value(QStringLiteral("verifiedPhone")).toString();
        const QString sellerId = s.data.value(kSellerId).toString();
        // Sellers without a verified phone are left out of the map. The number is masked, so the
        // full one is not part of the reply.
        if (!phone.isEmpty() && !sellerId.isEmpty()) {
            verified.insert(sellerId, maskPhone(phone));
        }
    }
    auto account = co_await store_->get(accountSecretPath(caller.uid));
    if (!account) {
        co_return internalFailure(fn, account.error());
    }
    const FieldValue reset = *account ? (*account)->value(QStringLiteral("resetEnabled")) : FieldValue();
    // Resetting counts as enabled unless false is stored: a missing account, a missing field and a
    // non-bool value all give true.
    co_return FieldValue(FieldMap{
        {QStringLiteral("verified"), verified},
        {QStringLiteral("resetEnabled"), !(reset.isBool() && !reset.toBool())},
    });
}

// Changes the PIN of whoever is signed in. The secret's path comes from the session and not from
// the arguments, so a caller cannot name another person's PIN. The old PIN must pass checkPin
// before setPin runs.
ServerFunctions::Reply ServerFunctions::changeMyPin(Caller caller, Args data)
{
    const QString fn = QStringLiteral("changeMyPin");
    if (!caller.signedIn) {
        co_return refuse(fn, u"signin");
    }
    // A missing oldPin goes on as an empty text for checkPin to judge, whereas newPin must have
    // the form of a PIN before anything is read.
    const QString oldPin = textArg(data, "oldPin").value_or(QString());
    const QString newPin = textArg(data, "newPin").value_or(QString());
    if (!isPin(newPin)) {
        co_return refuse(fn, u"invalid_pin");
    }
    QString path;
    FieldMap extra;
    QString shop;
    QString sellerId;
    if (caller.isSeller()) {
        shop = caller.sellerShopId();
        sellerId = caller.sellerId();
        if (!isId(shop) || !isId(sellerId)) {
            co_return refuse(fn, u"signin");
        }
        // The session's claims were fixed at sign-in, so the seller's document is read again to
        // catch a seller deactivated or deleted since then.
        auto doc = co_await store_->get(sellerDocPath(shop, sellerId));
        if (!doc) {
            co_return internalFailure(fn, doc.error());
        }
        if (!*doc || isInactiveSeller(**doc)) {
            co_return refuse(fn, u"deactivated");
        }
        path = sellerSecretPath(shop, sellerId);
        // Handed to setPin along with the new PIN. For an owner extra stays empty, as the flag
        // belongs to sellers.
        extra.insert(kMustChangePin, false);
    } else {
        if (!isId(caller.uid)) {
            co_return refuse(fn, u"signin");
        }
        path = accountSecretPath(caller.uid);
    }
    auto secret = co_await store_->get(path);
    if (!secret) {
        co_return internalFailure(fn, secret.error());
    }
    // Unlike passPin, this refuses a missing secret itself, with a reason that depends on the kind
    // of session.
    if (!*secret) {
        co_return refuse(fn, caller.isSeller() ? u"no_pin" : u"no_account");
    }
    auto check = co_await checkPin(path, **secret, oldPin);
    if (!check) {
        co_return internalFailure(fn, check.error());
    }
    if (check->reason) {
        co_return refuse(fn, *check->reason, check->details);
    }
    if (auto set = co_await setPin(path, newPin, extra); !set) {
        co_return internalFailure(fn, set.error());
    }
    // The PIN is already changed at this point, so a failure to update the seller's document is
    // ignored and the call still succeeds.
    if (caller.isSeller()) {
        const FieldMap flagOff{{QStringLiteral("mustChangePinOnFirstLogin"), false}};
        (void)co_await store_->set(sellerDocPath(shop, sellerId), flagOff, cloud::SetOptions::mergeFields());
    }
    co_return FieldValue(FieldMap{});
}

// Lets an owner give a seller a temporary PIN without knowing the old one. The ids are validated
// before paths are built from them, and ownerOf must agree before anything is written.
ServerFunctions::Reply ServerFunctions::setSellerPin(Caller caller, Args data)
{
    const QString fn = QStringLiteral("setSellerPin");
    if (!caller.signedIn) {
        co_return refuse(fn, u"signin");
    }
    const QString shop = textArg(data, "shopId").value_or(QString());
    const QString sellerId = textArg(data, "sellerId").value_or(QString());
    const std::optional<QString> pin = textArg(data, "pin");
    if (!isId(shop) || !isId(sellerId) || !pin) {
        co_return refuse(fn, u"invalid_argument");
    }
    if (!isPin(*pin)) {
        co_return refuse(fn, u"invalid_pin");
    }
    auto asking = ownerOf(fn, caller, shop);
    if (auto owner = co_await std::move(asking); !owner) {
        co_return tl::make_unexpected(owner.error());
    }
    // A new temporary PIN also lifts a lock-out: the owner vouches for it.
    const FieldMap extra{{QStringLiteral("ownerUid"), caller.uid}, {kShopId, shop}, {kSellerId, sellerId},
        {kMustChangePin, true}};
    if (auto set = co_await setPin(sellerSecretPath(shop, sellerId), *pin, extra); !set) {
        co_return internalFailure(fn, set.error());
    }
    auto doc = co_await store_->get(sellerDocPath(shop, sellerId));
    // A missing or unreadable seller document is passed over: the PIN is stored by now, and the
    // secret carries its own flag, which pinLogin reports.
    if (doc && *doc) {
        const FieldMap flagOn{{QStringLiteral("mustChangePinOnFirstLogin"), true}};
        (void)co_await store_->set(sellerDocPath(shop, sellerId), flagOn, cloud::SetOptions::mergeFields());
    }
    co_return FieldValue(FieldMap{});
}

// Stores one switch for the whole account, in the owner's secret and not per seller.
// getSellerSecurity reads it back.
ServerFunctions::Reply ServerFunctions::setSellerResetEnabled(Caller caller, Args data)
{
    const QString fn = QStringLiteral("setSellerResetEnabled");
    if (!caller.signedIn) {
        co_return refuse(fn, u"signin");
    }
    const FieldValue enabled = data.value(QStringLiteral("enabled"));
    // A missing value must not slip through, as toBool() would turn it into false and switch
    // resetting off.
    if (!enabled.isBool()) {
        co_return refuse(fn, u"invalid_argument");
    }
    if (!isOwnerCaller(caller)) {
        co_return refuse(fn, u"not_owner");
    }
    const QString path = accountSecretPath(caller.uid);
    auto account = co_await store_->get(path);
    if (!account) {
        co_return internalFailure(fn, account.error());
    }
    if (!*account) {
        co_return refuse(fn, u"no_account");
    }
    const FieldMap resetFlag{{QStringLiteral("resetEnabled"), enabled.toBool()}};
    auto set = co_await store_->set(path, resetFlag, cloud::SetOptions::mergeFields());
    if (!set) {
        co_return internalFailure(fn, set.error());
    }
    co_return FieldValue(FieldMap{});
}

// Records a seller's phone once the code for it has passed. Ownership is tested before the code,
// so a caller who does not own the shop gets "not_owner" and never reaches passCode.
ServerFunctions::Reply ServerFunctions::verifySellerPhone(Caller caller, Args data)
{
    const QString fn = QStringLiteral("verifySellerPhone");
    if (!caller.signedIn) {
        co_return refuse(fn, u"signin");
    }
    const QString shop = textArg(data, "shopId").value_or(QString());
    const QString sellerId = textArg(data, "sellerId").value_or(QString());
    const QString phone = phoneArg(data);
    const std::optional<QString> code = textArg(data, "code");
    if (!isId(shop) || !isId(sellerId) || phone.isEmpty() || !code) {
        co_return refuse(fn, u"invalid_argument");
    }
    auto asking = ownerOf(fn, caller, shop);
    if (auto owner = co_await std::move(asking); !owner) {
        co_return tl::make_unexpected(owner.error());
    }
    if (!config_.phoneCodesEnabled) {
        co_return refuse(fn, u"disabled");
    }
    auto passing = passCode(fn, QStringLiteral("phone_") + phone, code->trimmed(), false);
    if (auto passed = co_await std::move(passing); !passed) {
        co_return tl::make_unexpected(passed.error());
    }
    // The ids go in with the phone because getSellerSecurity finds secrets by ownerUid and sorts
    // them by seller id. Merging leaves the secret's other fields, such as the PIN's, as they are.
    const FieldMap verifiedEntry{{QStringLiteral("ownerUid"), caller.uid}, {kShopId, shop},
        {kSellerId, sellerId}, {QStringLiteral("verifiedPhone"), phone}};
    auto set = co_await store_->set(
        sellerSecretPath(shop, sellerId), verifiedEntry, cloud::SetOptions::mergeFields());
    if (!set) {
        co_return internalFailure(fn, set.error());
    }
    co_return FieldValue(FieldMap{{QStringLiteral("maskedPhone"), maskPhone(phone)}});
}

} // namespace tendaro::server
