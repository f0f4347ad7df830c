// BusinessState: a large first delivery merged in slices over several
// event-loop turns, so the till keeps answering while a whole catalogue
// comes in; the books are compared with it a step at a time.

#include "core/state/business_state_merging.h"

#include <QElapsedTimer>

#include <algorithm>

namespace tendaro {

using cloud::FieldList;
using cloud::FieldMap;
using cloud::FieldValue;
using namespace merging;

namespace {

// Changed documents a delivery may bring to be merged at once; a larger one
// is merged in slices of this many.
constexpr qsizetype kMergeSlice = 2000;
// Slices are merged in one event-loop turn until this much time went by.
constexpr qint64 kMergeTurnMs = 20;
// Ids a step of comparing a sliced delivery with the books goes through.
constexpr qsizetype kGapStep = 10000;

// The number of slices of its changed documents a delivery is cut into.
qsizetype sliceCount(const CloudDelta& delta)
{
    return std::max<qsizetype>(1, (delta.changed.size() + kMergeSlice - 1) / kMergeSlice);
}

// Slice `i` of a delivery, cut when its turn comes. All but the last are
// partial: they remove nothing and keep what is held back. The last carries
// the whole delivery (its documents and flags), as an unsliced one would.
CloudDelta sliceOf(const CloudDelta& delta, qsizetype i)
{
    if (i < sliceCount(delta) - 1) {
        return CloudDelta{
            .docs = {}, .changed = delta.changed.mid(i * kMergeSlice, kMergeSlice), .partial = true};
    }
    CloudDelta slice = delta;
    slice.changed = delta.changed.mid(i * kMergeSlice, kMergeSlice);
    return slice;
}

} // namespace

void BusinessState::_mergeInTurn(
    const QString& collection, void (BusinessState::*merge)(const CloudDelta&), const CloudDelta& delta)
{
    // Only the first whole delivery is sliced: it brings the whole
    // collection. Later ones bring what changed and are merged at once, the
    // way a large import's echoes cost least.
    const bool first = !_prunedCollections.contains(collection);
    const bool waiting = !_slicesToMerge.empty();
    if (!waiting && (!first || delta.changed.size() <= kMergeSlice)) {
        (this->*merge)(delta);
        return;
    }
    const QString idKey = collection == QStringLiteral("sales") ? kOrderNumber : kId;
    // This delivery is newer than the slices before it: what it brings again
    // is left to it, or a slice would put back a document a write of this
    // till has since changed.
    QStringList comingAgain;
    if (waiting) {
        QHash<QString, int>& counts = _idsComingAgain[collection];
        for (const FieldMap& doc : delta.changed) {
            if (auto id = docId(doc, idKey)) {
                ++counts[*id];
                comingAgain.append(*id);
            }
        }
    }
    // One that may remove records is compared with the books as they stood
    // when it came, in steps before its last slice, which then removes and
    // resends what it lacks.
    std::shared_ptr<DeliveryGaps> gaps;
    if (!delta.partial && !delta.fromCache && (first || delta.hasRemovals)) {
        gaps = std::make_shared<DeliveryGaps>();
        gaps->collection = collection;
        gaps->queuedOnArrival = _cloud.pendingIds(collection);
        _withChangeSet(collection, [&](const auto& list, const auto&) {
            gaps->heldOnArrival.reserve(list.size());
            for (const auto& r : list) {
                gaps->heldOnArrival.append(recordId(*r));
            }
        });
    }
    const auto mergeLast = [this, merge, gaps](const CloudDelta& slice) {
        _gapsOfDelivery = gaps;
        (this->*merge)(slice);
        _gapsOfDelivery.reset();
    };
    const qsizetype count = sliceCount(delta);
    for (qsizetype i = 0; i < count; ++i) {
        const bool last = i == count - 1;
        if (last && gaps) {
            _queueGapSteps(collection, delta.docs, gaps);
        }
        _slicesToMerge.push_back([this, collection, idKey, merge, last, mergeLast, delta, i,
                                     release = i == 0 ? comingAgain : QStringList()] {
            CloudDelta slice = sliceOf(delta, i);
            const auto mergeSlice = [&] {
                if (last) {
                    mergeLast(slice);
                } else {
                    (this->*merge)(slice);
                }
            };
            auto counts = _idsComingAgain.find(collection);
            if (counts == _idsComingAgain.end()) {
                mergeSlice();
                return;
            }
            for (const QString& id : release) {
                if (auto at = counts->find(id); at != counts->end() && --*at <= 0) {
                    counts->erase(at);
                }
            }
            slice.changed.removeIf([&](const FieldMap& doc) {
                const auto id = docId(doc, idKey);
                return id && counts->contains(*id);
            });
            if (counts->isEmpty()) {
                _idsComingAgain.erase(counts);
            }
            mergeSlice();
        });
    }
    _postMergeTurn();
}

void BusinessState::_queueGapSteps(
    const QString& collection, const QList<FieldMap>& docs, const std::shared_ptr<DeliveryGaps>& gaps)
{
    const QString idKey = collection == QStringLiteral("sales") ? kOrderNumber : kId;
    const auto piece = [](qsizetype at, qsizetype size) { return std::min(size, at + kGapStep); };
    // The ids it carries: the cloud holds them.
    for (qsizetype at = 0; at < docs.size(); at += kGapStep) {
        _slicesToMerge.push_back([this, collection, idKey, docs, gaps, at, piece] {
            QSet<QString> carried;
            for (qsizetype i = at; i < piece(at, docs.size()); ++i) {
                if (auto id = docId(docs[i], idKey)) {
                    carried.insert(*id);
                }
            }
            _cloud.noteDelivered(collection, carried);
            gaps->cloudIds.unite(carried);
        });
    }
    // The records held when it came that it lacks.
    for (qsizetype at = 0; at < gaps->heldOnArrival.size(); at += kGapStep) {
        _slicesToMerge.push_back([gaps, at, piece] {
            const QStringList& held = gaps->heldOnArrival;
            for (qsizetype i = at; i < piece(at, held.size()); ++i) {
                if (!gaps->cloudIds.contains(held[i])) {
                    gaps->lacking.append(held[i]);
                }
            }
        });
    }
    // The box entries it lacks.
    _slicesToMerge.push_back([this, collection, gaps] { _gapsInBox(collection, gaps, std::nullopt); });
}

// The box entries a delivery lacks, read in key order a step at a time from
// where the last step stopped, each next step ahead of everything queued
// after this one. (Copying all the keys at once was a turn of its own.) An
// entry written meanwhile may be read or not: only unheld entries are ever
// removed.
void BusinessState::_gapsInBox(const QString& collection, const std::shared_ptr<DeliveryGaps>& gaps,
    const std::optional<morv::Key>& after)
{
    std::optional<morv::Key> last;
    bool more = false;
    _withChangeSet(collection, [&](const auto&, const auto& box) {
        if (!box) {
            return;
        }
        const morv::KeysView keys = box->keys();
        auto it = after ? keys.from(*after) : keys.begin();
        if (after && it != keys.end() && *it == *after) {
            ++it;
        }
        for (qsizetype n = 0; it != keys.end() && n < kGapStep; ++it, ++n) {
            if (QString id = keyId(*it); !gaps->cloudIds.contains(id)) {
                gaps->lackingInBox.append(std::move(id));
            }
            last = *it;
        }
        more = it != keys.end();
    });
    if (more) {
        _slicesToMerge.push_front([this, collection, gaps, last] { _gapsInBox(collection, gaps, last); });
    }
}

void BusinessState::_postMergeTurn()
{
    if (_mergeTurnPosted) {
        return;
    }
    _mergeTurnPosted = true;
    QMetaObject::invokeMethod(this, &BusinessState::_mergeWaitingSlices, Qt::QueuedConnection);
}

void BusinessState::_mergeWaitingSlices()
{
    _mergeTurnPosted = false;
    QElapsedTimer turn;
    turn.start();
    while (!_slicesToMerge.empty() && !turn.hasExpired(kMergeTurnMs)) {
        const std::function<void()> slice = std::move(_slicesToMerge.front());
        _slicesToMerge.pop_front();
        slice();
    }
    if (!_slicesToMerge.empty()) {
        _postMergeTurn();
    }
}

} // namespace tendaro
