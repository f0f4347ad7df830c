/*
 * Builds a sorted, lower-cased copy of the ledger's products for searching, and rebuilds it only
 * when something it depends on has changed. reload() asks unchanged() first, which checks the
 * ledger against the m_source snapshot taken at the last rebuild. byName() then filters the sorted
 * entries and needs no sort of its own.
 */
#include "features/sales/pos_catalogue.h"

#include "core/state/business_state.h"

#include <QSet>

#include <algorithm>

namespace tendaro::sales {

bool PosCatalogue::unchanged(const BusinessState* business) const
{
    // Without this flag the first reload of a null or empty ledger would match the empty snapshot
    // and count as unchanged.
    if (!m_loaded) {
        return false;
    }
    if (!business) {
        return m_source.empty();
    }
    const auto& products = business->products();
    if (static_cast<size_t>(products.size()) != m_source.size()) {
        return false;
    }
    // Compared by position, so a mere reordering counts as a change: ties in the name sort depend
    // on it. The addresses stay comparable because m_entries keeps the records alive.
    for (size_t i = 0; i < m_source.size(); ++i) {
        const Product& p = *products[static_cast<qsizetype>(i)];
        const Source& s = m_source[i];
        if (s.product != &p || s.name != p.name || s.barcode != p.barcodeId || s.category != p.category) {
            return false;
        }
    }
    return true;
}

bool PosCatalogue::reload(const BusinessState* business)
{
    if (unchanged(business)) {
        return false;
    }
    m_loaded = true;
    m_entries.clear();
    m_source.clear();
    m_categories.clear();
    if (business) {
        const auto& products = business->products();
        m_entries.reserve(static_cast<size_t>(products.size()));
        m_source.reserve(static_cast<size_t>(products.size()));
        QSet<QString> seen;
        for (const auto& p : products) {
            m_source.push_back(Source{p.get(), p->name, p->barcodeId, p->category});
            m_entries.push_back(Entry{p, p->name.toLower(), p->barcodeId.toLower(), p->category.toLower()});
            if (!seen.contains(p->category)) {
                seen.insert(p->category);
                m_categories.append(p->category);
            }
        }
    }
    // m_source is left unsorted, since unchanged() walks it in ledger order.
    std::stable_sort(
        m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    std::sort(m_categories.begin(), m_categories.end());
    return true;
}

QList<std::shared_ptr<Product>> PosCatalogue::byName(const QString& query) const
{
    const QString q = query.toLower();
    QList<std::shared_ptr<Product>> out;
    out.reserve(static_cast<qsizetype>(m_entries.size()));
    for (const Entry& e : m_entries) {
        if (q.isEmpty() || e.name.contains(q)) {
            out.append(e.product);
        }
    }
    return out;
}

} // namespace tendaro::sales
