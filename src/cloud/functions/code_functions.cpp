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

const QString kPhoneCodeText = QStringLiteral("Code yako ya Tendaro ni %1. Usimpe mtu yeyote.");
const QString kResetCodeText
    = QStringLiteral("Code ya kubadilisha PIN ya Tendaro ni %1. Kama hukuomba, usimpe mtu yeyote.");

QString phoneKey(const QString& national)
{
    return QStringLiteral("phone_") + national;
}

QString ownerResetKey(const QString& uid)
{
    return QStringLiteral("reset_owner_") + uid;
}

QString sellerResetKey(const QString& shop, const QString& sellerId)
{
    return QStringLiteral("reset_seller_%1.%2").arg(shop, sellerId);
}

bool isInactive(const FieldMap& sellerDoc)
{
    const FieldValue active = sellerDoc.value(QStringLiteral("isActive"));
    return active.isBool() && !active.toBool();
}

} // namespace

ServerFunctions::Reply ServerFunctions::requestPhoneOtp(Caller, Args data)
{
    const QString fn = QStringLiteral("requestPhoneOtp");
    const QString phone = nationalPhone(textArg(data, "phone").value_or(QString()));
    if (phone.isEmpty()) {
        co_return refuse(fn, u"invalid_phone");
    }
    if (!config_.phoneCodesEnabled) {
        co_return FieldValue(FieldMap{{QStringLiteral("status"), "disabled"}});
    }
    auto sent = co_await sendCode(phoneKey(phone), e164(phone), kPhoneCodeText);
    if (!sent) {
        co_return internalFailure(fn, sent.error());
    }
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

ServerFunctions::Reply ServerFunctions::verifyPhoneOtp(Caller, Args data)
{
    const QString fn = QStringLiteral("verifyPhoneOtp");
    const QString phone = nationalPhone(textArg(data, "phone").value_or(QString()));
    const std::optional<QString> code = textArg(data, "code");
    if (phone.isEmpty() || !code) {
        co_return refuse(fn, u"invalid_argument");
    }
    auto check = co_await checkCode(phoneKey(phone), code->trimmed(), true);
    if (!check) {
        co_return internalFailure(fn, check.error());
    }
    switch (*check) {
    case CodeCheck::Ok:
        break;
    case CodeCheck::NoRequest:
        co_return refuse(fn, u"no_request");
    case CodeCheck::Expired:
        co_return refuse(fn, u"expired");
    case CodeCheck::Locked:
        co_return refuse(fn, u"locked");
    case CodeCheck::Wrong:
        co_return refuse(fn, u"wrong_code");
    }
    auto uid = co_await uidForPhone(phone);
    if (!uid) {
        co_return internalFailure(fn, uid.error());
    }
    co_return FieldValue(FieldMap{{QStringLiteral("registered"), uid->has_value()}});
}

ServerFunctions::Reply ServerFunctions::requestPinReset(Caller, Args data)
{
    const QString fn = QStringLiteral("requestPinReset");
    if (!sender_->reachesAddressee()) {
        co_return refuse(fn, u"failed");
    }
    const QString phone = nationalPhone(textArg(data, "phone").value_or(QString()));
    if (phone.isEmpty()) {
        co_return refuse(fn, u"invalid_argument");
    }
    auto uid = co_await uidForPhone(phone);
    if (!uid) {
        co_return internalFailure(fn, uid.error());
    }
    if (!*uid) {
        co_return refuse(fn, u"no_account");
    }
    auto sent = co_await sendCode(ownerResetKey(**uid), e164(phone), kResetCodeText);
    if (!sent) {
        co_return internalFailure(fn, sent.error());
    }
    switch (*sent) {
    case CodeSend::Sent:
        break;
    case CodeSend::Wait:
    case CodeSend::TooMany:
        co_return refuse(fn, u"too_many_requests");
    case CodeSend::SendFailed:
        co_return refuse(fn, u"sms_failed");
    }
    co_return FieldValue(FieldMap{
        {QStringLiteral("status"), "sent"},
        {QStringLiteral("channel"), "sms"},
        {QStringLiteral("maskedPhone"), maskPhone(phone)},
    });
}

ServerFunctions::Reply ServerFunctions::requestSellerPinReset(Caller, Args data)
{
    const QString fn = QStringLiteral("requestSellerPinReset");
    if (!sender_->reachesAddressee()) {
        co_return refuse(fn, u"failed");
    }
    const QString phone = nationalPhone(textArg(data, "phone").value_or(QString()));
    const QString username = textArg(data, "username").value_or(QString()).trimmed();
    if (phone.isEmpty() || username.isEmpty()) {
        co_return refuse(fn, u"invalid_argument");
    }
    auto uid = co_await uidForPhone(phone);
    if (!uid) {
        co_return internalFailure(fn, uid.error());
    }
    if (!*uid) {
        co_return refuse(fn, u"no_account");
    }
    auto seller = co_await findSeller(**uid, username);
    if (!seller) {
        co_return internalFailure(fn, seller.error());
    }
    if (!*seller) {
        co_return refuse(fn, u"no_username");
    }
    const SellerMatch& match = **seller;
    if (isInactive(match.doc)) {
        co_return refuse(fn, u"deactivated");
    }
    auto account = co_await store_->get(accountSecretPath(**uid));
    if (!account) {
        co_return internalFailure(fn, account.error());
    }
    const FieldValue enabled = *account ? (*account)->value(QStringLiteral("resetEnabled")) : FieldValue();
    if (enabled.isBool() && !enabled.toBool()) {
        co_return refuse(fn, u"disabled");
    }
    auto secret = co_await store_->get(sellerSecretPath(match.shopId, match.sellerId));
    if (!secret) {
        co_return internalFailure(fn, secret.error());
    }
    const QString verified
        = nationalPhone(*secret ? (*secret)->value(QStringLiteral("verifiedPhone")).toString() : QString());
    if (verified.isEmpty()) {
        co_return refuse(fn, u"no_phone");
    }
    auto sent
        = co_await sendCode(sellerResetKey(match.shopId, match.sellerId), e164(verified), kResetCodeText);
    if (!sent) {
        co_return internalFailure(fn, sent.error());
    }
    switch (*sent) {
    case CodeSend::Sent:
        break;
    case CodeSend::Wait:
    case CodeSend::TooMany:
        co_return refuse(fn, u"too_many_requests");
    case CodeSend::SendFailed:
        co_return refuse(fn, u"sms_failed");
    }
    co_return FieldValue(FieldMap{
        {QStringLiteral("status"), "sent"},
        {QStringLiteral("channel"), "sms"},
        {QStringLiteral("maskedPhone"), maskPhone(verified)},
    });
}

ServerFunctions::Reply ServerFunctions::confirmPinReset(Caller, Args data)
{
    const QString fn = QStringLiteral("confirmPinReset");
    if (!sender_->reachesAddressee()) {
        co_return refuse(fn, u"failed");
    }
    const QString phone = nationalPhone(textArg(data, "phone").value_or(QString()));
    const std::optional<QString> code = textArg(data, "code");
    const QString newPin = textArg(data, "newPin").value_or(QString());
    if (phone.isEmpty() || !code) {
        co_return refuse(fn, u"invalid_argument");
    }
    if (!isPin(newPin)) {
        co_return refuse(fn, u"invalid_pin");
    }
    auto uid = co_await uidForPhone(phone);
    if (!uid) {
        co_return internalFailure(fn, uid.error());
    }
    if (!*uid) {
        co_return refuse(fn, u"no_account");
    }
    auto check = co_await checkCode(ownerResetKey(**uid), code->trimmed(), false);
    if (!check) {
        co_return internalFailure(fn, check.error());
    }
    switch (*check) {
    case CodeCheck::Ok:
        break;
    case CodeCheck::NoRequest:
        co_return refuse(fn, u"no_request");
    case CodeCheck::Expired:
        co_return refuse(fn, u"expired");
    case CodeCheck::Locked:
        co_return refuse(fn, u"locked");
    case CodeCheck::Wrong:
        co_return refuse(fn, u"wrong_code");
    }
    if (auto set = co_await setPin(accountSecretPath(**uid), newPin, {}); !set) {
        co_return internalFailure(fn, set.error());
    }
    co_return FieldValue(FieldMap{});
}

ServerFunctions::Reply ServerFunctions::confirmSellerPinReset(Caller, Args data)
{
    const QString fn = QStringLiteral("confirmSellerPinReset");
    if (!sender_->reachesAddressee()) {
        co_return refuse(fn, u"failed");
    }
    const QString phone = nationalPhone(textArg(data, "phone").value_or(QString()));
    const QString username = textArg(data, "username").value_or(QString()).trimmed();
    const std::optional<QString> code = textArg(data, "code");
    const QString newPin = textArg(data, "newPin").value_or(QString());
    if (phone.isEmpty() || username.isEmpty() || !code) {
        co_return refuse(fn, u"invalid_argument");
    }
    if (!isPin(newPin)) {
        co_return refuse(fn, u"invalid_pin");
    }
    auto uid = co_await uidForPhone(phone);
    if (!uid) {
        co_return internalFailure(fn, uid.error());
    }
    if (!*uid) {
        co_return refuse(fn, u"no_account");
    }
    auto seller = co_await findSeller(**uid, username);
    if (!seller) {
        co_return internalFailure(fn, seller.error());
    }
    if (!*seller) {
        co_return refuse(fn, u"no_username");
    }
    const SellerMatch match = **seller;
    if (isInactive(match.doc)) {
        co_return refuse(fn, u"deactivated");
    }
    auto check = co_await checkCode(sellerResetKey(match.shopId, match.sellerId), code->trimmed(), false);
    if (!check) {
        co_return internalFailure(fn, check.error());
    }
    switch (*check) {
    case CodeCheck::Ok:
        break;
    case CodeCheck::NoRequest:
        co_return refuse(fn, u"no_request");
    case CodeCheck::Expired:
        co_return refuse(fn, u"expired");
    case CodeCheck::Locked:
        co_return refuse(fn, u"locked");
    case CodeCheck::Wrong:
        co_return refuse(fn, u"wrong_code");
    }
    const FieldMap noChange{{QStringLiteral("mustChangePin"), false}};
    if (auto set = co_await setPin(sellerSecretPath(match.shopId, match.sellerId), newPin, noChange); !set) {
        co_return internalFailure(fn, set.error());
    }
    const FieldMap flagOff{{QStringLiteral("mustChangePinOnFirstLogin"), false}};
    (void)co_await store_->set(
        sellerDocPath(match.shopId, match.sellerId), flagOff, cloud::SetOptions::mergeFields());
    // The owner hears of it, as the reset screen promises the seller.
    OutgoingMessage note;
    note.to = e164(phone);
    note.body = QStringLiteral("Tendaro: muuzaji @%1 amebadilisha PIN yake kwa code ya SMS.").arg(username);
    if (auto sent = sender_->send(note); !sent) {
        qDebug().noquote() << "confirmSellerPinReset: owner not told:" << sent.error().toString();
    }
    co_return FieldValue(FieldMap{});
}

} // namespace tendaro::server
