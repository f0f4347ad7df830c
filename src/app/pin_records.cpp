/*
 * Copies the embedded cloud's PIN records and seller documents into a box of the device store,
 * keyed by document path, so that they can still be read when the cloud's own database cannot. The
 * constructor first brings the box level with the cloud, then a write observer passes on later
 * changes. A change the box refuses is noted by path and tried again after later cloud writes and
 * at destruction. The static readers need only the store, so they work without a keeper or a
 * cloud.
 */
#include "app/pin_records.h"

#include "cloud/security_rules.h"
#include "cloud/value_codec.h"
#include "store/morv.h"

#include <QDebug>

#include <exception>

namespace tendaro {

namespace {

// Called inside the callers' try blocks, so an exception from opening the box is logged there and
// goes no further.
std::shared_ptr<morv::Box<morv::Value>> recordsBox(morv::MorvImpl& store)
{
    return store.openBox<morv::Value>(PinRecordKeeper::kBoxName);
}

} // namespace

bool PinRecordKeeper::isPinRecord(const QString& path)
{
    // Takes exactly one segment after the collection name: with "c" as the collection, "c/a"
    // passes, while "c/" and "c/a/b" do not.
    for (const char* collection : {cloud::server_only::kAccountSecrets, cloud::server_only::kSellerSecrets}) {
        const QString prefix = QString::fromLatin1(collection) + QLatin1Char('/');
        if (path.startsWith(prefix) && path.size() > prefix.size()
            && !path.mid(prefix.size()).contains(u'/')) {
            return true;
        }
    }
    return false;
}

bool PinRecordKeeper::isSellerDocument(const QString& path)
{
    // Splitting keeps empty parts, so "businesses/b1/sellers/" also gives four and is refused by
    // the check on the last one.
    const QStringList parts = path.split(QLatin1Char('/'));
    return parts.size() == 4 && parts[0] == QLatin1String("businesses") && !parts[1].isEmpty()
        && parts[2] == QLatin1String("sellers") && !parts[3].isEmpty();
}

namespace {

// Each kept entry whose path `wanted` takes, decoded: nullopt for an empty
// one (a removal), left out (and logged) when it cannot be read.
std::vector<std::pair<QString, std::optional<cloud::FieldMap>>> keptEntries(
    morv::MorvImpl& store, bool (*wanted)(const QString&))
{
    // Declared outside the try, so entries read before an exception are still returned; a caller
    // cannot tell such a partial list from a full one.
    std::vector<std::pair<QString, std::optional<cloud::FieldMap>>> out;
    try {
        const auto box = recordsBox(store);
        for (const morv::Key& key : box->keys().toVector()) {
            if (!key.isString()) {
                continue;
            }
            const QString path = QString::fromStdString(key.asString());
            const morv::Value v = box->get(key);
            const auto* bytes = v.getIf<morv::Bytes>();
            if (!wanted(path) || bytes == nullptr) {
                continue;
            }
            // Tested before decoding, so that the empty value keep() stores for a removed seller
            // is not reported as unreadable.
            if (bytes->empty()) {
                out.emplace_back(path, std::nullopt);
                continue;
            }
            const QByteArray encoded(
                reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
            if (std::optional<cloud::FieldMap> record = cloud::decodeFieldMap(encoded)) {
                out.emplace_back(path, std::move(*record));
            } else {
                qWarning().noquote() << "PIN records: cannot read the record of" << path;
            }
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << "PIN records: cannot be read:" << e.what();
    }
    return out;
}

} // namespace

// A path with nullopt is a seller known to be removed; a path that is absent says nothing about
// that seller.
std::vector<std::pair<QString, std::optional<cloud::FieldMap>>> PinRecordKeeper::heldSellers(
    morv::MorvImpl& store)
{
    return keptEntries(store, &PinRecordKeeper::isSellerDocument);
}

std::vector<std::pair<QString, cloud::FieldMap>> PinRecordKeeper::held(morv::MorvImpl& store)
{
    std::vector<std::pair<QString, cloud::FieldMap>> out;
    for (auto& [path, record] : keptEntries(store, &PinRecordKeeper::isPinRecord)) {
        if (record) {
            out.emplace_back(path, std::move(*record));
        }
    }
    return out;
}

// True means the box now agrees with `record`, even where nothing had to be written; false means
// an exception stopped it.
bool PinRecordKeeper::keep(
    morv::MorvImpl& store, const QString& path, const std::optional<cloud::FieldMap>& record)
{
    try {
        const auto box = recordsBox(store);
        const std::string key = path.toStdString();
        if (!record && isSellerDocument(path)) {
            // Its removal is what a rebuild must not undo.
            box->put(key, morv::Value(morv::Bytes{}));
            return true;
        }
        // Any other path, a PIN record's included, loses its key altogether, so held() no longer
        // lists it.
        if (!record) {
            box->deleteKey(key);
            return true;
        }
        const QByteArray encoded = cloud::encodeFieldMap(*record);
        morv::Bytes bytes(encoded.cbegin(), encoded.cend());
        // The constructor passes in every document it finds at each start; unchanged ones end here
        // without a write.
        if (const auto* heldBytes = box->get(key).getIf<morv::Bytes>();
            heldBytes != nullptr && *heldBytes == bytes) {
            return true;
        }
        box->put(key, morv::Value(std::move(bytes)));
        return true;
    } catch (const std::exception& e) {
        qWarning().noquote() << "PIN records: the record of" << path << "is not kept:" << e.what();
        return false;
    }
}

PinRecordKeeper::PinRecordKeeper(cloud::EmbeddedCloud& cloud, morv::MorvImpl& store)
    : cloud_(cloud)
    , store_(store)
{
    // The records the cloud holds already: a till that kept none before
    // starts from them.
    for (const char* collection : {cloud::server_only::kAccountSecrets, cloud::server_only::kSellerSecrets}) {
        const auto docs = cloud_.serverQuery(cloud::Query(QString::fromLatin1(collection)));
        if (!docs) {
            qWarning().noquote() << "PIN records: the cloud's cannot be read:" << docs.error().toString();
            continue;
        }
        for (const cloud::DocumentSnapshot& doc : *docs) {
            keepOrNote(doc.path, doc.data);
        }
    }
    // The sellers as the cloud holds them now: a change it committed may
    // not have been kept before a kill.
    for (const auto& entry : heldSellers(store_)) {
        // A seller the box holds and the cloud lacks is marked removed here. A cloud that is to be
        // restored from this box must therefore be restored before a keeper is built on it.
        const std::optional<cloud::DocumentSnapshot> now = cloud_.serverGet(entry.first);
        keepOrNote(entry.first, now && now->exists ? std::optional(now->data) : std::nullopt);
    }
    // The loop above visits only paths already in the box; this one finds the sellers it has not
    // seen yet.
    if (const auto shops = cloud_.serverQuery(cloud::Query(QStringLiteral("businesses")))) {
        for (const cloud::DocumentSnapshot& shop : *shops) {
            const auto sellers = cloud_.serverQuery(cloud::Query(shop.path + QStringLiteral("/sellers")));
            for (const cloud::DocumentSnapshot& doc : sellers ? *sellers : QList<cloud::DocumentSnapshot>{}) {
                keepOrNote(doc.path, doc.data);
            }
        }
    } else {
        qWarning().noquote() << "PIN records: the cloud's sellers cannot be read:"
                             << shops.error().toString();
    }
    observer_ = cloud_.addWriteObserver([this](const cloud::WriteEvent& event) {
        const bool pinRecord = isPinRecord(event.path);
        if (pinRecord || isSellerDocument(event.path)) {
            // The event carries newer data than the noted path stood for; keepOrNote() notes the
            // path again if the box refuses this too.
            unkept_.remove(event.path);
            keepOrNote(event.path, event.after);
        }
        // Any write may come after the disk has room again.
        keepUnkept();
        // Runs after the attempt to keep the record, whether or not it succeeded, and not for
        // removals or seller documents.
        if (pinRecord && event.after && onWritten) {
            onWritten(event.path, *event.after);
        }
    });
}

void PinRecordKeeper::keepOrNote(const QString& path, const std::optional<cloud::FieldMap>& record)
{
    if (!keep(store_, path, record)) {
        unkept_.insert(path);
        // Nothing else may write to the cloud for a long while after the
        // disk has room again, and a cloud file lost meanwhile would take
        // the only copy with it.
        retry_.arm();
    }
}

PinRecordKeeper::~PinRecordKeeper()
{
    // The observer captures `this`, so it goes first. The last attempt below still uses the cloud
    // and the store, so both must outlive the keeper.
    cloud_.removeWriteObserver(observer_);
    retry_.stop();
    keepUnkept();
}

void PinRecordKeeper::keepUnkept()
{
    // Those the books refused before (a full disk), as the cloud holds them
    // now, once there is room.
    for (auto it = unkept_.begin(); it != unkept_.end();) {
        // Only the path was noted, so a record refused twice, first as A and then as B, is kept as
        // B, and one deleted since is kept as a removal.
        const std::optional<cloud::DocumentSnapshot> now = cloud_.serverGet(*it);
        const std::optional<cloud::FieldMap> record
            = now && now->exists ? std::optional<cloud::FieldMap>(now->data) : std::nullopt;
        it = keep(store_, *it, record) ? unkept_.erase(it) : std::next(it);
    }
    if (unkept_.isEmpty()) {
        retry_.settled();
    } else {
        retry_.arm();
    }
}

} // namespace tendaro
