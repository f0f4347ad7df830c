// The business profile's setters, its display forms and the category lists.

#include "core/services/firestore_service.h"
#include "core/state/business_state.h"
#include "core/state/business_state_writes.h"

#include <QSet>

#include <algorithm>

namespace tendaro {

namespace {

morv::Value textValue(const QString& s)
{
    return morv::Value(s.toStdString());
}

// Only ASCII digits pass, so separators, letters and the digits of other scripts drop out:
// "123-456 789" gives "123456789".
QString digitsOf(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9') {
            out += c;
        }
    }
    return out;
}

// The setters move their map in and get it back stamped with the time of the send. _pushCategories
// is the one sender here that goes without the stamp.
cloud::FieldMap withUpdatedAt(cloud::FieldMap fields)
{
    fields.insert(QStringLiteral("updatedAt"), ledgerIsoText(DateTime::now()));
    return fields;
}

} // namespace

// Nothing is compared with the held values, so each call writes three box entries and sends one
// profile write. The members are set first because the box and the cloud both take their text from
// them, which gives both the normalized phone.
void BusinessState::updateBusinessProfile(const QString& address, const QString& name, const QString& phone)
{
    WriteScope scope(*this);
    m_businessName = name;
    m_businessPhone = _normalizePhone(phone);
    m_businessAddress = address;
    _boxPut(_profileBox, QStringLiteral("businessName"), textValue(m_businessName));
    _boxPut(_profileBox, QStringLiteral("businessPhone"), textValue(m_businessPhone));
    _boxPut(_profileBox, QStringLiteral("businessAddress"), textValue(m_businessAddress));
    cloud::FieldMap fields;
    fields.insert(QStringLiteral("businessName"), m_businessName);
    fields.insert(QStringLiteral("businessPhone"), m_businessPhone);
    fields.insert(QStringLiteral("businessAddress"), m_businessAddress);
    _sendCloud(
        _cloud.saveProfile(withUpdatedAt(std::move(fields))), QStringLiteral("Firestore profile error: "));
    _notify();
}

void BusinessState::updateBusinessEmail(const QString& email)
{
    WriteScope scope(*this);
    const QString clean = email.trimmed().toLower();
    // The comparison follows the cleaning, so an address that differs only in case or outer spaces
    // is no change and causes no write.
    if (clean == m_businessEmail) {
        return;
    }
    m_businessEmail = clean;
    _boxPut(_profileBox, QStringLiteral("businessEmail"), textValue(clean));
    cloud::FieldMap fields;
    fields.insert(QStringLiteral("email"), clean);
    _sendCloud(
        _cloud.saveProfile(withUpdatedAt(std::move(fields))), QStringLiteral("Firestore email error: "));
    _notify();
}

// Cleans the text as updateBusinessEmail does but sends nothing to the cloud, and it writes and
// notifies even when the address is the one already held.
void BusinessState::setLocalEmail(const QString& email)
{
    WriteScope scope(*this);
    m_businessEmail = email.trimmed().toLower();
    _boxPut(_profileBox, QStringLiteral("businessEmail"), textValue(m_businessEmail));
    _notify();
}

bool BusinessState::updateBusinessTin(const QString& text)
{
    WriteScope scope(*this);
    const QString digits = digitsOf(text);
    // Nine digits set the TIN and none clears it; "12-34" leaves four and is refused before
    // anything changes.
    if (!digits.isEmpty() && digits.size() != 9) {
        return false;
    }
    // An unchanged TIN counts as success without a write.
    if (digits == m_businessTin) {
        return true;
    }
    m_businessTin = digits;
    _boxPut(_profileBox, QStringLiteral("businessTin"), textValue(digits));
    cloud::FieldMap fields;
    fields.insert(QStringLiteral("businessTin"), digits);
    _sendCloud(_cloud.saveProfile(withUpdatedAt(std::move(fields))), QStringLiteral("Firestore TIN error: "));
    return _notify();
}

void BusinessState::updateBusinessLogo(const std::optional<QByteArray>& bytes)
{
    WriteScope scope(*this);
    // Text and bytes are set together so that businessLogo can answer without decoding. No bytes
    // means empty text, which goes to the box and the cloud as a value, not as a removal of the
    // key.
    m_logoB64 = bytes ? QString::fromLatin1(bytes->toBase64()) : QString();
    _logoBytes = bytes;
    _boxPut(_profileBox, QStringLiteral("logoB64"), textValue(m_logoB64));
    cloud::FieldMap fields;
    fields.insert(QStringLiteral("logoB64"), m_logoB64);
    _sendCloud(
        _cloud.saveProfile(withUpdatedAt(std::move(fields))), QStringLiteral("Firestore logo error: "));
    _notify();
}

void BusinessState::updateTdrType(const QString& type)
{
    WriteScope scope(*this);
    m_tdrType = type;
    _boxPut(_profileBox, QStringLiteral("tdrType"), textValue(type));
    cloud::FieldMap fields;
    fields.insert(QStringLiteral("tdrType"), type);
    _sendCloud(
        _cloud.saveProfile(withUpdatedAt(std::move(fields))), QStringLiteral("Firestore tdrType error: "));
    _notify();
}

// The Base64 text decides: when it is empty there is no logo, whatever _logoBytes holds. Otherwise
// the bytes are decoded once and kept, even from this const method. Text that does not decode is
// not remembered, so each call tries it again.
std::optional<QByteArray> BusinessState::businessLogo() const
{
    if (m_logoB64.isEmpty()) {
        return std::nullopt;
    }
    if (_logoBytes) {
        return _logoBytes;
    }
    // Qt's default skips invalid characters and would return wrong bytes; this option makes bad
    // text fail as a whole.
    auto decoded
        = QByteArray::fromBase64Encoding(m_logoB64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Text outside Latin-1 turns into '?' here, which does not decode either.
    if (!decoded) {
        return std::nullopt;
    }
    _logoBytes = *decoded;
    return _logoBytes;
}

QString BusinessState::businessPhoneDisplay() const
{
    const QString& p = m_businessPhone;
    if (p.isEmpty() || p == QStringLiteral("---")) {
        return QStringLiteral("---");
    }
    // "255712345678" has twelve characters and becomes "+255 712 345 678". A number of another
    // length or prefix only gets the plus sign.
    if (p.startsWith(QStringLiteral("255")) && p.size() == 12) {
        return QStringLiteral("+255 ") + p.mid(3, 3) + u' ' + p.mid(6, 3) + u' ' + p.mid(9, 3);
    }
    return u'+' + p;
}

QString BusinessState::formatTin(const QString& text)
{
    const QString digits = digitsOf(text);
    // "123456789" becomes "123-456-789"; any other count comes back as bare digits, so "12-34"
    // gives "1234".
    if (digits.size() != 9) {
        return digits;
    }
    return digits.left(3) + u'-' + digits.mid(3, 3) + u'-' + digits.mid(6, 3);
}

// Joins the products' categories with the custom ones. Names are compared after trimming but with
// their case, so "Soda " and "Soda" are one entry and "soda" is another. The sort puts ASCII
// capitals before small letters.
QStringList BusinessState::categories() const
{
    QSet<QString> seen;
    QStringList out;
    const auto add = [&](const QString& raw) {
        const QString name = raw.trimmed();
        if (!name.isEmpty() && !seen.contains(name)) {
            seen.insert(name);
            out.append(name);
        }
    };
    for (const auto& p : m_products) {
        add(p->category);
    }
    for (const auto& c : m_customCategories) {
        add(c);
    }
    // QString's operator< compares UTF-16 code units.
    std::sort(out.begin(), out.end());
    return out;
}

void BusinessState::addCustomCategory(const QString& name)
{
    WriteScope scope(*this);
    const QString clean = name.trimmed();
    if (clean.isEmpty() || m_customCategories.contains(clean)) {
        return;
    }
    // The box gets the whole list, the cloud only the new name: the union adds it and leaves the
    // names other devices sent in place.
    m_customCategories.append(clean);
    _boxPut(_profileBox, QStringLiteral("customCategories"), listValue(m_customCategories));
    _pushCategories(QStringLiteral("customCategories"), {clean});
    _notify();
}

void BusinessState::addExpenseCategory(const QString& name)
{
    WriteScope scope(*this);
    const QString clean = name.trimmed();
    if (clean.isEmpty() || m_expenseCategories.contains(clean)) {
        return;
    }
    m_expenseCategories.append(clean);
    _boxPut(_profileBox, QStringLiteral("expenseCategories"), listValue(m_expenseCategories));
    _pushCategories(QStringLiteral("expenseCategories"), {clean});
    _notify();
}

void BusinessState::_pushCategories(const QString& key, const QStringList& names)
{
    if (names.isEmpty()) {
        return;
    }
    cloud::FieldList elements;
    for (const auto& n : names) {
        elements.append(n);
    }
    cloud::FieldMap fields;
    // The service's union marker, not a raw server operation: the write must
    // survive in the pending-write queue until the cloud has it.
    fields.insert(key, FirestoreService::unionOf(std::move(elements)));
    _sendCloud(_cloud.saveProfile(std::move(fields)),
        QStringLiteral("Firestore ") + key + QStringLiteral(" error: "));
}

} // namespace tendaro
