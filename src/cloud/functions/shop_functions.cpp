// Shop-level functions: new branches and the report e-mail.

#include "cloud/functions/function_support.h"
#include "cloud/functions/server_functions.h"

#include <QDateTime>
#include <QDebug>
#include <QRegularExpression>

namespace tendaro::server {

using namespace detail;
using cloud::CloudResult;
using cloud::FieldList;
using cloud::FieldMap;
using cloud::FieldValue;

namespace {

// Also cuts a tdrType given by the caller, whereas a name longer than this is refused.
constexpr qsizetype kMaxBranchName = 60;
constexpr qsizetype kMaxProductsCopied = 5000;
constexpr qsizetype kMaxReportLines = 10;

// "1234567" -> "1,234,567", with "-" in front of a negative amount.
QString groupedAmount(qint64 amount)
{
    // The sign comes off as text, because negating the lowest qint64 would overflow.
    const bool negative = amount < 0;
    QString digits = QString::number(amount);
    if (negative) {
        digits.remove(0, 1);
    }
    // Works from the right, so commas already placed do not shift the positions still to come. For
    // 1234567, i is 4 and then 1, giving 1234,567 and then 1,234,567. Three digits or fewer get no
    // comma.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3) {
        digits.insert(i, QLatin1Char(','));
    }
    return negative ? QLatin1Char('-') + digits : digits;
}

// Text for one line of a message; line breaks could fake further lines.
QString oneLine(const QString& text, qsizetype max)
{
    QString out = text.left(max);
    for (QChar& c : out) {
        // The Unicode line and paragraph separators are not in the control category, so they are
        // tested by name. One character replaces one, so the text stays within max.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator) {
            c = QLatin1Char(' ');
        }
    }
    return out;
}

} // namespace

// Does its argument, ownership and limit checks before the first write, so a refusal leaves
// nothing behind. It then creates the shop document and copies the chosen products into it one by
// one. A product that cannot be copied is left out, and the caller still gets the new shop's id.
ServerFunctions::Reply ServerFunctions::createBranch(Caller caller, Args data)
{
    const QString fn = QStringLiteral("createBranch");
    if (!caller.signedIn || caller.isSeller() || !isId(caller.uid)) {
        co_return refuse(fn, u"not_owner");
    }
    const FieldValue nameValue = data.value(QStringLiteral("name"));
    const QString name = nameValue.toString().trimmed();
    if (!nameValue.isString() || name.isEmpty() || name.size() > kMaxBranchName) {
        co_return refuse(fn, u"name");
    }
    const FieldValue from = data.value(QStringLiteral("fromShopId"));
    const FieldValue products = data.value(QStringLiteral("productIds"));
    const FieldValue type = data.value(QStringLiteral("tdrType"));
    // Null means the argument was not given; a value of the wrong type is refused instead of being
    // taken as absent. The product limit counts the list as it arrives, duplicates included.
    if (!(from.isNull() || from.isString()) || !(products.isNull() || products.isList())
        || !(type.isNull() || type.isString()) || products.toList().size() > kMaxProductsCopied) {
        co_return refuse(fn, u"invalid_argument");
    }
    QStringList productIds;
    for (const FieldValue& id : products.toList()) {
        // The ids become part of document paths below, so one bad id refuses the whole call while
        // nothing has been written.
        if (!id.isString() || !isId(id.toString())) {
            co_return refuse(fn, u"invalid_argument");
        }
        if (!productIds.contains(id.toString())) {
            productIds << id.toString();
        }
    }

    // The main shop's document is keyed by the owner's uid, so a missing one means there is no
    // business to branch from.
    auto main = co_await store_->get(shopPath(caller.uid));
    if (!main) {
        co_return internalFailure(fn, main.error());
    }
    if (!*main) {
        co_return refuse(fn, u"no_business");
    }
    // A null or empty fromShopId means the main shop. Ownership is checked either way, since a
    // given id could name somebody else's shop.
    const QString source = from.isString() && !from.toString().isEmpty() ? from.toString() : caller.uid;
    auto owns = co_await ownsShop(caller.uid, source);
    if (!owns) {
        co_return internalFailure(fn, owns.error());
    }
    if (!*owns) {
        co_return refuse(fn, u"not_owner");
    }
    auto shops = co_await shopsOf(caller.uid);
    if (!shops) {
        co_return internalFailure(fn, shops.error());
    }
    // One shop in the list is left out of the count. With maxBranches at 10, a list of 10 shops
    // gives 9 and passes, and a list of 11 gives 10 and is refused.
    if (shops->size() - 1 >= config_.maxBranches) {
        co_return refuse(fn, u"limit");
    }
    auto sourceDoc = co_await store_->get(shopPath(source));
    if (!sourceDoc) {
        co_return internalFailure(fn, sourceDoc.error());
    }

    const qint64 now = store_->nowMs();
    const QString createdAt = isoLocal(now);
    FieldMap branch{
        {QStringLiteral("ownerUid"), caller.uid},
        {QStringLiteral("businessName"), name},
        {QStringLiteral("createdAt"), createdAt},
        {QStringLiteral("updatedAt"), createdAt},
    };
    // A missing source document leaves this null, and the branch then has a tdrType only if the
    // caller gave one.
    const FieldValue sourceType = *sourceDoc ? (*sourceDoc)->value(QStringLiteral("tdrType")) : FieldValue();
    if (type.isString() && !type.toString().isEmpty()) {
        branch.insert(QStringLiteral("tdrType"), type.toString().left(kMaxBranchName));
    } else if (sourceType.isString()) {
        branch.insert(QStringLiteral("tdrType"), sourceType);
    }
    // Lower-case ids: the device's record store lower-cases box names, so two
    // ids differing only in case would share boxes.
    QString id;
    // create() reports an id that is already taken, so an existing shop is not overwritten. That
    // one error leads to another candidate, up to three in all; a different error ends the call at
    // once.
    for (int attempt = 0; attempt < 3 && id.isEmpty(); ++attempt) {
        const QString candidate = randomLowerId(20);
        auto created = co_await store_->create(shopPath(candidate), branch);
        if (created) {
            id = candidate;
        } else if (!created.error().is(cloud::code::kAlreadyExists)) {
            co_return internalFailure(fn, created.error());
        }
    }
    if (id.isEmpty()) {
        co_return internalFailure(
            fn, cloud::makeError(cloud::code::kInternal, QStringLiteral("no free shop id")));
    }

    // The chosen products come over as a catalogue: stock belongs to the
    // shop that holds it, so the copies start empty.
    for (const QString& productId : productIds) {
        auto product
            = co_await store_->get(QStringLiteral("businesses/%1/products/%2").arg(source, productId));
        // The shop already exists here, so failing the call would leave a branch whose id the
        // caller never got, and a repeated call would create another. A product that is gone from
        // the source is skipped silently, a failed read is logged.
        if (!product || !*product) {
            if (!product) {
                qDebug().noquote() << "createBranch: product" << productId
                                   << "not read:" << product.error().toString();
            }
            continue;
        }
        // Fields not replaced below, whatever they are, carry over as they stand in the source
        // shop.
        FieldMap copy = **product;
        copy.insert(QStringLiteral("id"), productId);
        copy.insert(QStringLiteral("stock"), 0);
        copy.insert(QStringLiteral("batches"), FieldList{});
        copy.insert(QStringLiteral("updatedAt"), createdAt);
        auto written = co_await store_->set(QStringLiteral("businesses/%1/products/%2").arg(id, productId),
            copy, cloud::SetOptions::replace());
        if (!written) {
            qDebug().noquote() << "createBranch: product" << productId
                               << "not copied:" << written.error().toString();
        }
    }
    co_return FieldValue(FieldMap{{QStringLiteral("shopId"), id}});
}

// Checks the caller, the sender, the arguments and the daily count, in that order, and only then
// hands the mail to the sender. A request refused for its arguments therefore does not use up any
// of the day's allowance.
ServerFunctions::Reply ServerFunctions::emailReport(Caller caller, Args data)
{
    const QString fn = QStringLiteral("emailReport");
    if (!caller.signedIn || !isId(caller.uid)) {
        co_return refuse(fn, u"signin");
    }
    if (caller.isSeller()) {
        const QString shop = caller.sellerShopId();
        const QString sellerId = caller.sellerId();
        if (!isId(shop) || !isId(sellerId)) {
            co_return refuse(fn, u"not_member");
        }
        // The seller's document is read afresh, so a seller removed or deactivated after signing
        // in is refused even though the sign-in still names the shop.
        auto doc = co_await store_->get(sellerDocPath(shop, sellerId));
        if (!doc) {
            co_return internalFailure(fn, doc.error());
        }
        const FieldValue active = *doc ? (*doc)->value(QStringLiteral("isActive")) : FieldValue();
        // Only an explicit false deactivates: a document without isActive, or with a value that is
        // not a boolean, counts as active.
        if (!*doc || (active.isBool() && !active.toBool())) {
            co_return refuse(fn, u"not_member");
        }
    }
    // "Sent" must mean it left this computer, not that it sits in the outbox.
    if (!sender_->reachesAddressee(OutgoingMessage::Channel::Email)) {
        co_return refuse(fn, u"no_sender");
    }

    // A rough shape check only. SmtpSender::send applies a stricter pattern of its own, so an
    // address can pass here and still end as "email_failed".
    static const QRegularExpression address(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    const QString to = textArg(data, "to").value_or(QString()).trimmed();
    const std::optional<QString> pdfText = textArg(data, "pdfBase64");
    const QString fileName = oneLine(textArg(data, "filename").value_or(QStringLiteral("Ripoti.pdf")), 120);
    const QString period = oneLine(textArg(data, "period").value_or(QString()), 100);
    const FieldValue lines = data.value(QStringLiteral("lines"));
    // The size of the text is checked before decoding, so an oversized upload is not decoded at
    // all. Base64 turns 3 bytes into 4 characters: for 10485760 bytes it needs 13981016, and the
    // bound works out to 13981017.
    if (to.size() > 254 || !address.match(to).hasMatch() || !pdfText || !(lines.isNull() || lines.isList())
        || lines.toList().size() > kMaxReportLines || pdfText->size() > config_.maxReportBytes * 4 / 3 + 4) {
        co_return refuse(fn, u"invalid_argument");
    }
    const auto pdf = QByteArray::fromBase64Encoding(
        pdfText->toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // The bound on the text is slightly loose, so the decoded size is checked too. Characters
    // outside the base64 alphabet make the decoding fail instead of being skipped.
    if (!pdf || !pdf.decoded.startsWith("%PDF-") || pdf.decoded.size() > config_.maxReportBytes) {
        co_return refuse(fn, u"invalid_argument");
    }
    QString body = QStringLiteral("Ripoti ya biashara yako");
    if (!period.isEmpty()) {
        body += QStringLiteral(" (") + period + QLatin1Char(')');
    }
    body += QStringLiteral(" imeambatishwa.\n\n");
    // A malformed line refuses the whole report, before the quota is touched. An amount of 1234567
    // ends its line with "TZS 1,234,567".
    for (const FieldValue& line : lines.toList()) {
        const FieldMap m = line.toMap();
        const FieldValue amount = m.value(QStringLiteral("amount"));
        if (!line.isMap() || !m.value(QStringLiteral("label")).isString() || !amount.isNumber()) {
            co_return refuse(fn, u"invalid_argument");
        }
        body += oneLine(m.value(QStringLiteral("label")).toString(), 60) + QStringLiteral(": TZS ")
            + groupedAmount(integerField(m, "amount")) + QLatin1Char('\n');
    }

    // The daily limit, counted per signed-in account.
    const QString quotaPath
        = QString::fromLatin1(cloud::server_only::kQuotas) + QStringLiteral("/report_") + caller.uid;
    // The day is taken in UTC from the store's clock, so the allowance renews at midnight UTC
    // whatever the caller's time zone.
    const QString day
        = QDateTime::fromMSecsSinceEpoch(store_->nowMs(), Qt::UTC).toString(QStringLiteral("yyyy-MM-dd"));
    auto quota = co_await store_->get(quotaPath);
    if (!quota) {
        co_return internalFailure(fn, quota.error());
    }
    // A count left from another day reads as zero, so old quota documents need no clearing. With a
    // limit of 20, a stored 19 passes and becomes 20, and the next request is refused.
    const bool today = *quota && (*quota)->value(QStringLiteral("day")).toString() == day;
    const qint64 count = today ? integerField(**quota, "count") : 0;
    if (count >= config_.maxReportEmailsPerDay) {
        co_return refuse(fn, u"limit");
    }
    const FieldMap quotaDoc{{QStringLiteral("day"), day}, {QStringLiteral("count"), count + 1}};
    // Counted before sending: a mail that then fails still uses one of the day's sends, and a
    // count that cannot be stored stops the mail.
    auto counted = co_await store_->set(quotaPath, quotaDoc, cloud::SetOptions::replace());
    if (!counted) {
        co_return internalFailure(fn, counted.error());
    }

    OutgoingMessage mail;
    mail.channel = OutgoingMessage::Channel::Email;
    mail.to = to;
    mail.subject = period.isEmpty() ? QStringLiteral("Ripoti ya Tendaro")
                                    : QStringLiteral("Ripoti ya Tendaro: ") + period;
    mail.body = body;
    mail.attachments.append(Attachment{fileName, QStringLiteral("application/pdf"), pdf.decoded});
    auto sending = sender_->send(std::move(mail));
    if (auto sent = co_await std::move(sending); !sent) {
        // The sender's reason goes to the log only; the caller learns just that the mail failed.
        qDebug().noquote() << "emailReport: not sent:" << sent.error().toString();
        co_return refuse(fn, u"email_failed");
    }
    co_return FieldValue(FieldMap{{QStringLiteral("sent"), true}});
}

} // namespace tendaro::server
