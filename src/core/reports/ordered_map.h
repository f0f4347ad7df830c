#pragma once
// A small map that keeps its keys in the order they were first met. Past a
// handful of keys a hash index finds them, so a lookup never walks a long
// list. The report figures list products, customers and sellers in that
// order before any sorting.

#include <QHash>
#include <QList>

#include <utility>

namespace tendaro {

template <class K, class V> class OrderedMap
{
public:
    using Entry = std::pair<K, V>;

    // The value under `key`, made with V{} at the end when the key is new.
    V& operator[](const K& key)
    {
        return findOrInsert(key, [] { return V{}; });
    }
    // The value under `key`, made from `make()` when the key is new.
    template <class Make> V& findOrInsert(const K& key, Make&& make)
    {
        const qsizetype i = indexOf(key);
        if (i >= 0) {
            return m_entries[i].second;
        }
        m_entries.append(Entry{key, make()});
        if (!m_index.isEmpty()) {
            m_index.insert(key, m_entries.size() - 1);
        } else if (m_entries.size() > kLinearLimit) {
            m_index.reserve(m_entries.size() * 2);
            for (qsizetype j = 0; j < m_entries.size(); ++j) {
                m_index.insert(m_entries[j].first, j);
            }
        }
        return m_entries.last().second;
    }
    const V* find(const K& key) const
    {
        const qsizetype i = indexOf(key);
        return i < 0 ? nullptr : &m_entries[i].second;
    }
    bool contains(const K& key) const { return indexOf(key) >= 0; }
    V value(const K& key, const V& fallback = V{}) const
    {
        const V* v = find(key);
        return v ? *v : fallback;
    }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    QList<K> keys() const
    {
        QList<K> out;
        out.reserve(m_entries.size());
        for (const auto& e : m_entries) {
            out.append(e.first);
        }
        return out;
    }
    // The entries in the order their keys were first met.
    const QList<Entry>& entries() const { return m_entries; }
    auto begin() const { return m_entries.cbegin(); }
    auto end() const { return m_entries.cend(); }

    friend bool operator==(const OrderedMap& a, const OrderedMap& b) { return a.m_entries == b.m_entries; }

private:
    // Up to this many keys a scan beats hashing the key (payment methods,
    // sellers, hours); the index is built when the map grows past it.
    static constexpr qsizetype kLinearLimit = 8;

    qsizetype indexOf(const K& key) const
    {
        if (m_index.isEmpty()) {
            for (qsizetype i = 0; i < m_entries.size(); ++i) {
                if (m_entries[i].first == key) {
                    return i;
                }
            }
            return -1;
        }
        return m_index.value(key, -1);
    }

    QList<Entry> m_entries;
    QHash<K, qsizetype> m_index;
};

} // namespace tendaro
