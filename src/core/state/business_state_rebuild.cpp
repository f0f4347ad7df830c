// BusinessState: the books as cloud documents, for a cloud rebuilt from them
// (the till that hosts the embedded cloud found its copy damaged or older
// than the books). Each record goes whole, as a resend after a comparison
// sends it: stock as the books hold it, and what the books deleted absent.

#include "core/state/business_state.h"

#include <QRegularExpression>

#include <exception>

namespace tendaro {

using cloud::FieldList;
using cloud::FieldMap;

namespace {

FieldList textList(const QStringList& list)
{
    FieldList out;
    for (const QString& s : list) {
        out.append(cloud::FieldValue(s));
    }
    return out;
}

// The shop document's form of a number the books hold as "255" and nine
// digits: "+255" and the national digits, as the shop's registration
// writes it. Anything else as it is.
QString shopDocumentPhone(const QString& stored)
{
    static const QRegularExpression kTanzanian(QStringLiteral("^255[0-9]{9}$"));
    return kTanzanian.match(stored).hasMatch() ? QLatin1Char('+') + stored : stored;
}

} // namespace

QList<BooksDocument> BusinessState::booksDocuments() const
{
    QList<BooksDocument> out;
    out.reserve(1 + m_products.size() + m_salesHistory.size() + m_customers.size() + m_expenses.size()
        + m_suppliers.size() + _notes.size() + m_stockLosses.size());
    // The profile's fields under the names the shop document uses, each only
    // when the books hold it: a branch never opened here knows none of its
    // own, and a default in their place would overwrite what it has.
    FieldMap shop;
    const auto held = [&](const char* key) {
        try {
            return _profileBox != nullptr && !_profileBox->get(key).isNull();
        } catch (const std::exception&) {
            return false;
        }
    };
    const auto text = [&](const char* key, const QString& field, const QString& value) {
        if (held(key)) {
            shop.insert(field, value);
        }
    };
    text("businessName", QStringLiteral("businessName"), m_businessName);
    text("businessPhone", QStringLiteral("businessPhone"), shopDocumentPhone(m_businessPhone));
    text("businessAddress", QStringLiteral("businessAddress"), m_businessAddress);
    text("businessEmail", QStringLiteral("email"), m_businessEmail);
    text("businessTin", QStringLiteral("businessTin"), m_businessTin);
    text("tdrType", QStringLiteral("tdrType"), m_tdrType);
    try {
        const morv::Value made = _profileBox != nullptr ? _profileBox->get("createdAt") : morv::Value();
        if (const auto* madeText = made.getIf<std::string>()) {
            shop.insert(QStringLiteral("createdAt"), QString::fromStdString(*madeText));
        }
    } catch (const std::exception&) {
        // Left to the set-aside copy, as before the books kept it.
    }
    // Each merge of the shop's document sends the categories the cloud
    // lacks, the built-in ones included: once the shop was opened here, the
    // cloud holds every one of them.
    bool opened = false;
    try {
        opened = _profileBox != nullptr && _profileBox->length() > 0;
    } catch (const std::exception&) {
        opened = false;
    }
    if (opened && !m_customCategories.isEmpty()) {
        shop.insert(QStringLiteral("customCategories"), textList(m_customCategories));
    }
    if (opened && !m_expenseCategories.isEmpty()) {
        shop.insert(QStringLiteral("expenseCategories"), textList(m_expenseCategories));
    }
    // A removed logo is held as "": written so, as its removal wrote it.
    if (!m_logoB64.isEmpty() || held("logoB64")) {
        shop.insert(QStringLiteral("logoB64"), m_logoB64);
    }
    out.append(BooksDocument{QString(), QString(), std::move(shop)});
    const auto add = [&](const QString& collection, const QString& id, FieldMap data) {
        if (!id.isEmpty()) {
            out.append(BooksDocument{collection, id, std::move(data)});
        }
    };
    for (const auto& p : m_products) {
        add(QStringLiteral("products"), p->id, _fullDocOf(*p));
    }
    for (const auto& s : m_salesHistory) {
        add(QStringLiteral("sales"), s->orderNumber, _fullDocOf(*s));
    }
    for (const auto& c : m_customers) {
        add(QStringLiteral("customers"), c->id, _fullDocOf(*c));
    }
    for (const auto& e : m_expenses) {
        add(QStringLiteral("expenses"), e->id, _fullDocOf(*e));
    }
    for (const auto& s : m_suppliers) {
        add(QStringLiteral("suppliers"), s->id, _fullDocOf(*s));
    }
    for (const auto& n : _notes) {
        add(QStringLiteral("notes"), n->id, _fullDocOf(*n));
    }
    for (const StockLoss& l : m_stockLosses) {
        add(QStringLiteral("stock_losses"), l.id, _fullDocOf(l));
    }
    return out;
}

QCoro::Task<tl::expected<QList<BooksDocument>, QString>> BusinessState::booksDocumentsOf(
    FirestoreService& cloud, morv::MorvImpl& store, std::optional<QString> shopId)
{
    auto opening = openShopBoxes(store, shopId);
    const LedgerResult opened = co_await std::move(opening);
    if (!opened) {
        co_return tl::unexpected(opened.error());
    }
    // A reader of its own: the active shop's ledger is not touched.
    BusinessState reader(cloud, store);
    try {
        reader.m_activeShopId = shopId;
        reader._bindBoxes(shopId);
        reader._loadFromBoxes();
    } catch (const std::exception& e) {
        co_return tl::unexpected(QString::fromUtf8(e.what()));
    }
    co_return reader.booksDocuments();
}

} // namespace tendaro
