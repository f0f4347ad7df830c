// The sale screens' catalogue: the ledger's products sorted by their names in
// lower case, with lower-case search keys, kept until the products' names,
// codes, categories or order change (a sale only moves stock and keeps it).
#pragma once

#include "models/product.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace tendaro {
class BusinessState;
}

namespace tendaro::sales {

class PosCatalogue
{
public:
    struct Entry
    {
        std::shared_ptr<Product> product; // the ledger's own record
        QString name; // lower case
        QString barcode; // lower case
        QString category; // lower case
    };

    // Reads the ledger's products again unless they are unchanged; true when
    // it did. A null ledger gives an empty catalogue.
    bool reload(const BusinessState* business);
    // Whether the ledger holds the same records, in the same order, with the
    // same names, codes and categories as at the last reload.
    bool unchanged(const BusinessState* business) const;

    // By lower-case name in character-code order; the shop's order breaks ties.
    const std::vector<Entry>& entries() const { return m_entries; }
    bool empty() const { return m_entries.empty(); }
    // The distinct categories as written, in character-code order.
    const QStringList& categories() const { return m_categories; }

    // The products whose lower-case name contains `query` lower-cased, not
    // trimmed (empty: all), in catalogue order.
    QList<std::shared_ptr<Product>> byName(const QString& query) const;

private:
    struct Source
    {
        const Product* product;
        QString name;
        QString barcode;
        QString category;
    };
    std::vector<Entry> m_entries;
    std::vector<Source> m_source;
    QStringList m_categories;
    bool m_loaded = false;
};

} // namespace tendaro::sales
