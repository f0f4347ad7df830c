#pragma once
// An ordered map on a skip list: logarithmic finds, inserts and removals on
// average, and a walk in key order along the bottom links. Nodes never move,
// so pointers to values stay valid until their key is removed.
//
// KeyOf: void when each node keeps its key beside the value; otherwise a
// function object that reads the key out of the value (a Frame carries its
// key), which spares every node a second copy.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace morv {

template <class K, class V, class Less, class KeyOf = void> class IndexableSkipList
{
public:
    static constexpr int kMaxLevels = 12;

private:
    static constexpr bool kKeyInValue = !std::is_void_v<KeyOf>;
    struct Empty
    {
    };
    static constexpr bool kHasSummary = requires(const K& k) { Less::summary(k); };
    // summary(key, part): part 0 is summary(key); each later part orders
    // keys whose earlier parts tie.
    static constexpr bool kHasLaterSummaries = requires(const K& k) { Less::summary(k, std::size_t{}); };
    static constexpr std::size_t kLaterSummaryParts = 10;
    static constexpr std::size_t kSortTiesInFullBelow = 16;
    struct Node;
    // A forward link also carries the summary of the key it leads to (see
    // BulkLoader), so a search can often decide without visiting that node.
    struct Link
    {
        Node* node = nullptr;
        std::uint64_t summary = 0;
    };
    static std::uint64_t summaryOf([[maybe_unused]] const K& key)
    {
        if constexpr (kHasSummary) {
            return Less::summary(key);
        } else {
            return 0;
        }
    }
    // A node's links sit right before it, level 0 nearest, so that a search
    // step reads a link and the key it leads to from neighbouring memory.
    struct alignas(alignof(Link)) Node
    {
        [[no_unique_address]] std::conditional_t<kKeyInValue, Empty, K> ownKey;
        V value;
        int levels; // in use
        int allocated; // links made in front of the node

        const K& key() const
        {
            if constexpr (kKeyInValue) {
                return KeyOf{}(value);
            } else {
                return ownKey;
            }
        }
        Link& link(int level) { return reinterpret_cast<Link*>(this)[-1 - level]; }
        const Link& link(int level) const { return reinterpret_cast<const Link*>(this)[-1 - level]; }
    };
    static_assert(sizeof(Node) % alignof(Link) == 0);

public:
    class ConstIterator
    {
    public:
        explicit ConstIterator(const Node* n = nullptr)
            : node_(n)
        { }
        const K& key() const { return node_->key(); }
        const V& value() const { return node_->value; }
        ConstIterator& operator++()
        {
            node_ = node_->link(0).node;
            return *this;
        }
        friend bool operator==(const ConstIterator&, const ConstIterator&) = default;

    private:
        const Node* node_;
    };

    IndexableSkipList()
        : rng_(std::random_device{}())
    {
        head_.fill(Link{});
    }
    ~IndexableSkipList() { destroyAll(); }
    IndexableSkipList(const IndexableSkipList&) = delete;
    IndexableSkipList& operator=(const IndexableSkipList&) = delete;

    std::size_t length() const { return length_; }
    int height() const { return height_; }

    V* find(const K& key)
    {
        Node* n = lowerBound(key, summaryOf(key), nullptr);
        return n != nullptr && !less_(key, n->key()) ? &n->value : nullptr;
    }
    const V* find(const K& key) const { return const_cast<IndexableSkipList*>(this)->find(key); }

    // The first entry whose key is not less than `key`.
    ConstIterator lowerBound(const K& key) const
    {
        return ConstIterator(const_cast<IndexableSkipList*>(this)->lowerBound(key, summaryOf(key), nullptr));
    }

    // Inserts the key or replaces its value; returns the value it replaced.
    // With KeyOf, `value` must carry `key`.
    std::optional<V> insert(const K& key, V value)
    {
        std::array<Link*, kMaxLevels> update{};
        const std::uint64_t summary = summaryOf(key);
        Node* n = lowerBound(key, summary, &update);
        if (n != nullptr && !less_(key, n->key())) {
            std::optional<V> old(std::move(n->value));
            n->value = std::move(value);
            return old;
        }
        int top = randomLevel();
        if (top >= height_) {
            top = height_;
            update[static_cast<std::size_t>(height_)] = &head_[static_cast<std::size_t>(height_)];
            ++height_;
        }
        Node* node = makeNode(key, std::move(value), top + 1);
        for (int level = top; level >= 0; --level) {
            Link* link = update[static_cast<std::size_t>(level)];
            node->link(level) = *link;
            *link = Link{node, summary};
        }
        ++length_;
        return std::nullopt;
    }

    // Removes the key; returns its value, or nothing when it was absent.
    std::optional<V> remove(const K& key)
    {
        std::array<Link*, kMaxLevels> update{};
        Node* n = lowerBound(key, summaryOf(key), &update);
        if (n == nullptr || less_(key, n->key())) {
            return std::nullopt;
        }
        for (int level = 0; level < n->levels; ++level) {
            *update[static_cast<std::size_t>(level)] = n->link(level);
        }
        if (n->levels == height_ && height_ > 1
            && head_[static_cast<std::size_t>(height_ - 1)].node == nullptr) {
            --height_;
        }
        std::optional<V> old(std::move(n->value));
        freeNode(n);
        --length_;
        return old;
    }

    void clear()
    {
        destroyAll();
        head_.fill(Link{});
        height_ = 1;
        length_ = 0;
    }

    // Loads an empty list in bulk: entries are added in any order (each
    // straight into its node), then sorted once and linked in key order,
    // instead of one search per entry. For each run of equal keys, in the
    // order they were added, `resolve` picks the one that stays (or none).
    class BulkLoader
    {
    public:
        explicit BulkLoader(IndexableSkipList& list)
            : list_(list)
        { }
        ~BulkLoader()
        {
            for (const Item& it : pending_) {
                if (it.node != nullptr) {
                    freeNode(it.node);
                }
            }
        }
        BulkLoader(const BulkLoader&) = delete;
        BulkLoader& operator=(const BulkLoader&) = delete;

        // The value carries its key (KeyOf).
        void add(V&& value) requires kKeyInValue { add(KeyOf{}(value), std::move(value)); }

        void add(const K& key, V&& value)
        {
            if (pending_.size() == pending_.capacity()) {
                pending_.reserve(
                    std::max<std::size_t>(1024, 2 * pending_.capacity())); // no throw after makeNode
            }
            Node* node = makeNode(key, std::move(value), list_.randomLevel() + 1);
            pending_.push_back(Item{summaryOf(node->key()), node}); // the node is still in the cache here
        }

        // resolve(const V* const* run, std::size_t n) -> index to keep, or -1.
        template <class Resolve> void finish(Resolve&& resolve)
        {
            if (list_.length_ != 0) {
                throw std::logic_error("bulk load into a list that is not empty");
            }
            sortPending();
            std::array<Link*, kMaxLevels> tails{};
            for (int level = 0; level < kMaxLevels; ++level) {
                tails[static_cast<std::size_t>(level)] = &list_.head_[static_cast<std::size_t>(level)];
            }
            const Less less;
            auto sameKey = [&](const Item& a, const Item& b) {
                return a.summary == b.summary && !less(a.node->key(), b.node->key());
            };
            std::vector<const V*> run;
            for (std::size_t i = 0; i < pending_.size();) {
                std::size_t end = i + 1;
                while (end < pending_.size() && sameKey(pending_[i], pending_[end])) {
                    ++end;
                }
                run.clear();
                for (std::size_t k = i; k < end; ++k) {
                    run.push_back(&pending_[k].node->value);
                }
                const std::ptrdiff_t keep = resolve(run.data(), run.size());
                for (std::size_t k = i; k < end; ++k) {
                    prefetch(k + 16); // nodes are visited in key order, not in the order they were made
                    Node* n = std::exchange(pending_[k].node, nullptr);
                    if (static_cast<std::ptrdiff_t>(k - i) != keep) {
                        freeNode(n);
                        continue;
                    }
                    // The same growth rule as a single insert: one level at a time.
                    int top = n->levels - 1;
                    if (top >= list_.height_) {
                        top = list_.height_;
                        ++list_.height_;
                    }
                    n->levels = top + 1;
                    for (int level = 0; level <= top; ++level) {
                        n->link(level) = Link{};
                        *tails[static_cast<std::size_t>(level)] = Link{n, pending_[k].summary};
                        tails[static_cast<std::size_t>(level)] = &n->link(level);
                    }
                    ++list_.length_;
                }
                i = end;
            }
            pending_.clear();
        }

    private:
        struct Item
        {
            std::uint64_t summary; // 0 without a summary
            Node* node;
        };

        void prefetch([[maybe_unused]] std::size_t k) const
        {
#if defined(__GNUC__)
            if (k < pending_.size()) {
                __builtin_prefetch(pending_[k].node, 1);
            }
#endif
        }

        // Sorts by key, keeping the order of addition among equal keys. An
        // order that offers a summary (summary(a) < summary(b) only when
        // a < b) is radix-sorted on it without visiting the nodes; only runs
        // of equal summaries are compared in full, or, when the order offers
        // summaries of later bytes, sorted on those first: keys that share a
        // long prefix (ids made from the clock) would otherwise all tie.
        void sortPending()
        {
            if constexpr (kHasSummary) {
                radixSort(pending_, [](const Item& it) { return it.summary; });
                for (std::size_t i = 0; i < pending_.size();) {
                    std::size_t end = i + 1;
                    while (end < pending_.size() && pending_[end].summary == pending_[i].summary) {
                        ++end;
                    }
                    sortTies(i, end, 1);
                    i = end;
                }
            } else {
                sortTies(0, pending_.size(), 0);
            }
        }

        // Sorts pending_[begin, end), whose keys tie on their summaries
        // before part `part`.
        void sortTies(std::size_t begin, std::size_t end, std::size_t part)
        {
            if (end - begin < 2) {
                return;
            }
            if constexpr (kHasLaterSummaries) {
                if (end - begin > kSortTiesInFullBelow && part < kLaterSummaryParts) {
                    std::vector<std::pair<std::uint64_t, Item>> run;
                    run.reserve(end - begin);
                    for (std::size_t k = begin; k < end; ++k) {
                        run.emplace_back(Less::summary(pending_[k].node->key(), part), pending_[k]);
                    }
                    radixSort(run, [](const auto& r) { return r.first; });
                    for (std::size_t k = 0; k < run.size(); ++k) {
                        pending_[begin + k] = run[k].second;
                    }
                    for (std::size_t i = 0; i < run.size();) {
                        std::size_t last = i + 1;
                        while (last < run.size() && run[last].first == run[i].first) {
                            ++last;
                        }
                        sortTies(begin + i, begin + last, part + 1);
                        i = last;
                    }
                    return;
                }
            }
            const Less less;
            std::stable_sort(pending_.begin() + static_cast<std::ptrdiff_t>(begin),
                pending_.begin() + static_cast<std::ptrdiff_t>(end),
                [&less](const Item& a, const Item& b) { return less(a.node->key(), b.node->key()); });
        }

        // A stable least-significant-byte-first sort on a 64-bit number.
        template <class T, class Number> static void radixSort(std::vector<T>& items, Number number)
        {
            std::vector<T> spare(items.size());
            for (int shift = 0; shift < 64; shift += 8) {
                std::array<std::size_t, 257> start{};
                for (const T& it : items) {
                    ++start[((number(it) >> shift) & 0xFFu) + 1];
                }
                if (!items.empty() && start[((number(items[0]) >> shift) & 0xFFu) + 1] == items.size()) {
                    continue; // every item has the same byte here
                }
                for (std::size_t b = 1; b < start.size(); ++b) {
                    start[b] += start[b - 1];
                }
                for (const T& it : items) {
                    spare[start[(number(it) >> shift) & 0xFFu]++] = it;
                }
                items.swap(spare);
            }
        }

        IndexableSkipList& list_;
        std::vector<Item> pending_;
    };

    ConstIterator begin() const
    {
        return ConstIterator(head_[0].node);
    }
    ConstIterator end() const
    {
        return ConstIterator(nullptr);
    }

    // Calls f(key, value&) for every entry in key order.
    template <class F> void forEachMutable(F&& f)
    {
        for (Node* n = head_[0].node; n != nullptr; n = n->link(0).node) {
            f(n->key(), n->value);
        }
    }

private:
    // The first node whose key is not less than `key`; fills in, per level,
    // the link that would lead to a new node for `key`. A link's summary
    // settles most steps without a visit to the node it leads to.
    Node* lowerBound(const K& key, std::uint64_t summary, std::array<Link*, kMaxLevels>* update)
    {
        Link* links = nullptr; // the links of the current node, level 0 nearest; nullptr: the head
        auto at = [&](int level) -> Link& {
            return links == nullptr ? head_[static_cast<std::size_t>(level)] : links[-1 - level];
        };
        for (int level = height_ - 1; level >= 0; --level) {
            while (true) {
                const Link& next = at(level);
                if (next.node == nullptr || next.summary > summary
                    || (next.summary == summary && !less_(next.node->key(), key))) {
                    break;
                }
                links = reinterpret_cast<Link*>(next.node);
            }
            if (update != nullptr) {
                (*update)[static_cast<std::size_t>(level)] = &at(level);
            }
        }
        return at(0).node;
    }

    // Each extra level with probability one half, at most level 11.
    int randomLevel()
    {
        if (bits_ < kMaxLevels) {
            pool_ = rng_();
            bits_ = 64;
        }
        const int level = std::countr_one(pool_ & 0x7FFu);
        const int used = level + 1 > kMaxLevels - 1 ? kMaxLevels - 1 : level + 1;
        pool_ >>= used;
        bits_ -= used;
        return level;
    }

    static Node* makeNode([[maybe_unused]] const K& key, V&& value, int levels)
    {
        const std::size_t linkBytes = static_cast<std::size_t>(levels) * sizeof(Link);
        auto* raw = static_cast<std::byte*>(::operator new(linkBytes + sizeof(Node)));
        Node* node = nullptr;
        try {
            if constexpr (kKeyInValue) {
                node = new (raw + linkBytes) Node{{}, std::move(value), levels, levels};
            } else {
                node = new (raw + linkBytes) Node{key, std::move(value), levels, levels};
            }
        } catch (...) {
            ::operator delete(static_cast<void*>(raw));
            throw;
        }
        for (int level = 0; level < levels; ++level) {
            new (&node->link(level)) Link{};
        }
        return node;
    }

    static void freeNode(Node* node)
    {
        // The links in front of the node were made for its original level count.
        std::byte* raw
            = reinterpret_cast<std::byte*>(node) - static_cast<std::size_t>(node->allocated) * sizeof(Link);
        node->~Node();
        ::operator delete(static_cast<void*>(raw));
    }

    void destroyAll()
    {
        Node* n = head_[0].node;
        while (n != nullptr) {
            Node* next = n->link(0).node;
            freeNode(n);
            n = next;
        }
    }

    std::array<Link, kMaxLevels> head_;
    int height_ = 1;
    std::size_t length_ = 0;
    Less less_;
    std::mt19937_64 rng_;
    std::uint64_t pool_ = 0;
    int bits_ = 0;
};

} // namespace morv
