// One-time codes: proving a phone number, and resetting a forgotten PIN.

#include "cloud/functions/function_support.h"
#include "cloud/functions/server_functions.h"

#include <QDebug>

namespace tendaro::server {

using namespace detail;
using cloud::CloudResult;
using cloud::FieldMap;
using cloud::FieldValue;

namespace {

// Both texts go to sendCode as they stand, with %1 marking the place of the code; a reworded text
// must keep that mark.
const QString kPhoneCodeText = QStringLiteral("Code yako ya Tendaro ni %1. Usimpe mtu yeyote.");
const QString kResetCodeText
    = QStringLiteral("Code ya kubadilisha PIN ya Tendaro ni %1. Kama hukuomba, usimpe mtu yeyote.");

// The prefix keeps the three kinds of request apart in one collection of codes: 712345678 gives
// "phone_712345678", which can't equal a reset key, so a code asked for one purpose isn't found
// under another.
QString phoneKey(const QString& national)
{
    return QStringLiteral("phone_") + national;
}

QString ownerResetKey(const QString& uid)
{
    return QStringLiteral("reset_owner_") + uid;
}

// The pair is joined by the same "." as in sellerSecretPath. The two-argument arg fills both
// places in one pass, so nothing inside the shop id is taken for a place mark.
QString sellerResetKey(const QString& shop, const QString& sellerId)
{
    return QStringLiteral("reset_seller_%1.%2").arg(shop, sellerId);
}

} // namespace

// Collects and checks the arguments of all four reset functions. forSeller makes the username
// compulsory, confirming does so for the code and the new PIN. The first failing check decides the
// refusal, and no store access happens here.
CloudResult<ServerFunctions::ResetArgs> ServerFunctions::resetArgs(
    QStringView function, const Args& data, bool forSeller, bool confirming) const
{
    // Asked before anything else: without a channel that reaches the phone, a reset can't be
    // completed, so neither step begins. This only asks the sender; nothing is sent.
    if (!sender_->reachesAddressee(OutgoingMessage::Channel::Sms)) {
        return refuse(function, u"failed");
    }
    ResetArgs args;
    args.phone = phoneArg(data);
    if (forSeller) {
        args.username = textArg(data, "username").value_or(QString()).trimmed();
    }
    const std::optional<QString> code = textArg(data, "code");
    // A code that is absent or not text is refused only when confirming; a request ignores it. An
    // empty text passes here and is left for checkCode to judge.
    if (args.phone.isEmpty() || (forSeller && args.username.isEmpty()) || (confirming && !code)) {
        return refuse(function, u"invalid_argument");
    }
    if (confirming) {
        args.code = code->trimmed();
        args.newPin = textArg(data, "newPin").value_or(QString());
        // Checked before the caller gets to passCode, so a badly formed PIN never costs the user
        // the code. The PIN isn't trimmed, unlike the code: " 1234" has five characters and is
        // refused.
        if (!isPin(args.newPin)) {
            return refuse(function, u"invalid_pin");
        }
    }
    return args;
}

// Tells three outcomes apart: a failed lookup becomes an internal failure, a lookup that found
// nothing becomes "no_account", and otherwise the uid is returned. The texts are taken by value
// because the coroutine may outlive the caller's temporaries while it waits.
QCoro::Task<CloudResult<QString>> ServerFunctions::accountOf(QString function, QString nationalPhone)
{
    auto lookup = uidForPhone(nationalPhone);
    auto uid = co_await std::move(lookup);
    if (!uid) {
        co_return internalFailure(function, uid.error());
    }
    if (!*uid) {
        co_return refuse(function, u"no_account");
    }
    // The first star opens the result and the second the optional inside it; both were tested
    // above.
    co_return QString(**uid);
}

// Looks the username up among the owner's sellers. An unknown name and a switched-off seller get
// different reasons, and the second can only be told once the document has been found.
QCoro::Task<CloudResult<ServerFunctions::SellerMatch>> ServerFunctions::activeSeller(
    QString function, QString ownerUid, QString username)
{
    auto lookup = findSeller(ownerUid, username);
    auto seller = co_await std::move(lookup);
    if (!seller) {
        co_return internalFailure(function, seller.error());
    }
    if (!*seller) {
        co_return refuse(function, u"no_username");
    }
    if (isInactiveSeller((*seller)->doc)) {
        co_return refuse(function, u"deactivated");
    }
    co_return SellerMatch(**seller);
}

// Turns the outcome of checkCode into a reply error, so callers only have to pass the error on.
// verifyPhoneOtp passes true for keepVerified, the two PIN confirmations pass false.
QCoro::Task<CloudResult<void>> ServerFunctions::passCode(
    QString function, QString key, QString code, bool keepVerified)
{
    auto checking = checkCode(key, code, keepVerified);
    auto check = co_await std::move(checking);
    if (!check) {
        co_return internalFailure(function, check.error());
    }
    // Each outcome other than Ok must leave the function here: a value without its own case would
    // fall out of the switch and count as passed.
    switch (*check) {
    case CodeCheck::Ok:
        break;
    case CodeCheck::NoRequest:
        co_return refuse(function, u"no_request");
    case CodeCheck::Expired:
        co_return refuse(function, u"expired");
    case CodeCheck::Locked:
        co_return refuse(function, u"locked");
    case CodeCheck::Wrong:
        co_return refuse(function, u"wrong_code");
    }
    co_return CloudResult<void>{};
}

// Shared end of both reset requests. The key says which reset the code belongs to, while the phone
// only says where the text goes; for a seller the two come from different records.
ServerFunctions::Reply ServerFunctions::sendResetCode(QString function, QString key, QString nationalPhone)
{
    auto sending = sendCode(key, e164(nationalPhone), kResetCodeText);
    auto sent = co_await std::move(sending);
    if (!sent) {
        co_return internalFailure(function, sent.error());
    }
    switch (*sent) {
    case CodeSend::Sent:
        break;
    case CodeSend::Wait:
    case CodeSend::TooMany:
        co_return refuse(function, u"too_many_requests");
    case CodeSend::SendFailed:
        co_return refuse(function, u"sms_failed");
    }
    // The masked number tells the user which phone to look at, which matters for a seller, whose
    // number was not among the arguments. 712345678 is shown as "+255 7** *** 678".
    co_return FieldValue(FieldMap{
        {QStringLiteral("status"), "sent"},
        {QStringLiteral("channel"), "sms"},
        {QStringLiteral("maskedPhone"), maskPhone(nationalPhone)},
    });
}

// Sends a code to a number whether or not it has an account, and doesn't say which; that answer
// comes from verifyPhoneOtp once the code is right.
ServerFunctions::Reply ServerFunctions::requestPhoneOtp(Caller, Args data)
{
    const QString fn = QStringLiteral("requestPhoneOtp");
    const QString phone = phoneArg(data);
    if (phone.isEmpty()) {
        co_return refuse(fn, u"invalid_phone");
    }
    // This is a normal reply with a status, not a refusal, so callers must read the status and not
    // take success to mean that a text was sent. A bad number is refused even while codes are
    // switched off.
    if (!config_.phoneCodesEnabled) {
        co_return FieldValue(FieldMap{{QStringLiteral("status"), "disabled"}});
    }
    auto sending = sendCode(phoneKey(phone), e164(phone), kPhoneCodeText);
    auto sent = co_await std::move(sending);
    if (!sent) {
        co_return internalFailure(fn, sent.error());
    }
    // Unlike a PIN reset, a second request within the wait is told so.
    switch (*sent) {
    case CodeSend::Sent:
        break;
    case CodeSend::Wait:
        co_return refuse(fn, u"wait");
    case CodeSend::TooMany:
        co_return refuse(fn, u"too_many_requests");
    case CodeSend::SendFailed:
        co_return refuse(fn, u"sms_failed");
    }
    co_return FieldValue(FieldMap{{QStringLiteral("status"), "sent"}});
}

// Finds the request again through the normalised number, so "0712 345 678" in the request and
// "+255712345678" here both lead to "phone_712345678".
ServerFunctions::Reply ServerFunctions::verifyPhoneOtp(Caller, Args data)
{
    const QString fn = QStringLiteral("verifyPhoneOtp");
    const QString phone = phoneArg(data);
    const std::optional<QString> code = textArg(data, "code");
    if (phone.isEmpty() || !code) {
        co_return refuse(fn, u"invalid_argument");
    }
    auto passing = passCode(fn, phoneKey(phone), code->trimmed(), true);
    if (auto passed = co_await std::move(passing); !passed) {
        co_return tl::make_unexpected(passed.error());
    }
    // Looked up only after the code has passed, so whether a number is registered is told only to
    // someone who could read its messages.
    auto lookup = uidForPhone(phone);
    auto uid = co_await std::move(lookup);
    if (!uid) {
        co_return internalFailure(fn, uid.error());
    }
    co_return FieldValue(FieldMap{{QStringLiteral("registered"), uid->has_value()}});
}

// The code is filed under the account's uid, not the phone. confirmPinReset resolves the phone
// again and must arrive at the same uid to find it.
ServerFunctions::Reply ServerFunctions::requestPinReset(Caller, Args data)
{
    const QString fn = QStringLiteral("requestPinReset");
    const CloudResult<ResetArgs> args = resetArgs(fn, data, false, false);
    if (!args) {
        co_return tl::make_unexpected(args.error());
    }
    auto lookup = accountOf(fn, args->phone);
    const CloudResult<QString> uid = co_await std::move(lookup);
    if (!uid) {
        co_return tl::make_unexpected(uid.error());
    }
    auto sending = sendResetCode(fn, ownerResetKey(*uid), args->phone);
    co_return co_await std::move(sending);
}

// Resolves a seller from the owner's phone and the seller's username, in the order arguments,
// owner account, seller, stopping at the first refusal. Both the request and the confirmation run
// it afresh, so a seller switched off between the two is refused at the second.
QCoro::Task<CloudResult<ServerFunctions::SellerReset>> ServerFunctions::sellerForReset(
    QString function, Args data, bool confirming)
{
    const CloudResult<ResetArgs> args = resetArgs(function, data, true, confirming);
    if (!args) {
        co_return tl::make_unexpected(args.error());
    }
    auto lookup = accountOf(function, args->phone);
    const CloudResult<QString> uid = co_await std::move(lookup);
    if (!uid) {
        co_return tl::make_unexpected(uid.error());
    }
    auto finding = activeSeller(function, *uid, args->username);
    CloudResult<SellerMatch> match = co_await std::move(finding);
    if (!match) {
        co_return tl::make_unexpected(match.error());
    }
    SellerReset reset{*args, *uid, std::move(*match)};
    co_return reset;
}

// Beyond finding the seller, two conditions must hold before a code is sent: the owner has not
// switched resets off, and the seller has a verified phone on record.
ServerFunctions::Reply ServerFunctions::requestSellerPinReset(Caller, Args data)
{
    const QString fn = QStringLiteral("requestSellerPinReset");
    auto finding = sellerForReset(fn, std::move(data), false);
    const CloudResult<SellerReset> reset = co_await std::move(finding);
    if (!reset) {
        co_return tl::make_unexpected(reset.error());
    }
    const QString& uid = reset->uid;
    const SellerMatch& match = reset->match;
    auto account = co_await store_->get(accountSecretPath(uid));
    if (!account) {
        co_return internalFailure(fn, account.error());
    }
    // Only a stored boolean false refuses. A missing account document, a missing field or a value
    // of another type leaves resets allowed.
    const FieldValue enabled = *account ? (*account)->value(QStringLiteral("resetEnabled")) : FieldValue();
    if (enabled.isBool() && !enabled.toBool()) {
        co_return refuse(fn, u"disabled");
    }
    auto secret = co_await store_->get(sellerSecretPath(match.shopId, match.sellerId));
    if (!secret) {
        co_return internalFailure(fn, secret.error());
    }
    // The text must go to the seller's own verified number; the phone in the arguments is the
    // owner's. Running the stored value through nationalPhone makes a missing and an unusable
    // number both end as "", refused as "no_phone".
    const QString verified
        = nationalPhone(*secret ? (*secret)->value(QStringLiteral("verifiedPhone")).toString() : QString());
    if (verified.isEmpty()) {
        co_return refuse(fn, u"no_phone");
    }
    auto sending = sendResetCode(fn, sellerResetKey(match.shopId, match.sellerId), verified);
    co_return co_await std::move(sending);
}

// The PIN is written only after passCode succeeds; that order is what ties the change to
// possession of the phone. The arguments are checked first so that a faulty call leaves the code
// untouched.
ServerFunctions::Reply ServerFunctions::confirmPinReset(Caller, Args data)
{
    const QString fn = QStringLiteral("confirmPinReset");
    const CloudResult<ResetArgs> args = resetArgs(fn, data, false, true);
    if (!args) {
        co_return tl::make_unexpected(args.error());
    }
    auto lookup = accountOf(fn, args->phone);
    const CloudResult<QString> uid = co_await std::move(lookup);
    if (!uid) {
        co_return tl::make_unexpected(uid.error());
    }
    auto passing = passCode(fn, ownerResetKey(*uid), args->code, false);
    if (auto passed = co_await std::move(passing); !passed) {
        co_return tl::make_unexpected(passed.error());
    }
    if (auto set = co_await setPin(accountSecretPath(*uid), args->newPin, {}); !set) {
        co_return internalFailure(fn, set.error());
    }
    co_return FieldValue(FieldMap{});
}

// Only the steps up to setPin decide the reply. Once the new PIN is stored, the flag in the seller
// document and the note to the owner are extras whose failure must not tell the seller that the
// reset failed.
ServerFunctions::Reply ServerFunctions::confirmSellerPinReset(Caller, Args data)
{
    const QString fn = QStringLiteral("confirmSellerPinReset");
    auto finding = sellerForReset(fn, std::move(data), true);
    const CloudResult<SellerReset> reset = co_await std::move(finding);
    if (!reset) {
        co_return tl::make_unexpected(reset.error());
    }
    const ResetArgs& args = reset->args;
    const SellerMatch& match = reset->match;
    auto passing = passCode(fn, sellerResetKey(match.shopId, match.sellerId), args.code, false);
    if (auto passed = co_await std::move(passing); !passed) {
        co_return tl::make_unexpected(passed.error());
    }
    // Handed to setPin along with the PIN because the seller has just chosen it, so no further
    // change should be demanded. The owner's reset passes no such field.
    const FieldMap noChange{{QStringLiteral("mustChangePin"), false}};
    if (auto set = co_await setPin(sellerSecretPath(match.shopId, match.sellerId), args.newPin, noChange);
        !set) {
        co_return internalFailure(fn, set.error());
    }
    // The seller document carries the flag under its own name. It is merged so that the seller's
    // other fields stay, and the result is dropped because the PIN has already changed.
    const FieldMap flagOff{{QStringLiteral("mustChangePinOnFirstLogin"), false}};
    (void)co_await store_->set(
        sellerDocPath(match.shopId, match.sellerId), flagOff, cloud::SetOptions::mergeFields());
    // The owner hears of it, as the reset screen promises the seller.
    OutgoingMessage note;
    // The phone in the arguments is the owner's, since the seller was looked up through it.
    note.to = e164(args.phone);
    note.body
        = QStringLiteral("Tendaro: muuzaji @%1 amebadilisha PIN yake kwa code ya SMS.").arg(args.username);
    auto telling = sender_->send(std::move(note));
    // A failed note is only logged; the reply below stays a success.
    if (auto sent = co_await std::move(telling); !sent) {
        qDebug().noquote() << "confirmSellerPinReset: owner not told:" << sent.error().toString();
    }
    co_return FieldValue(FieldMap{});
}

} // namespace tendaro::server
