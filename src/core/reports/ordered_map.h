#pragma once
// A small map that keeps its keys in the order they were first met, with a
// hash index so a lookup never walks the entries. The report figures list
// products, customers and sellers in that order before any sorting.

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
        const auto it = m_index.constFind(key);
        if (it != m_index.cend()) {
            return m_entries[*it].second;
        }
        m_index.insert(key, m_entries.size());
        m_entries.append(Entry{key, V{}});
        return m_entries.last().second;
    }
    // The value under `key`, made from `make()` when the key is new.
    template <class Make> V& findOrInsert(const K& key, Make&& make)
    {
        const auto it = m_index.constFind(key);
        if (it != m_index.cend()) {
            return m_entries[*it].second;
        }
        m_index.insert(key, m_entries.size());
        m_entries.append(Entry{key, make()});
        return m_entries.last().second;
    }
    const V* find(const K& key) const
    {
        const auto it = m_index.constFind(key);
        return it == m_index.cend() ? nullptr : &m_entries[*it].second;
    }
    bool contains(const K& key) const { return m_index.contains(key); }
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
    QList<Entry> m_entries;
    QHash<K, qsizetype> m_index;
};

} // namespace tendaro
