// BusinessState: box files the record store found damaged and recovered at
// opening. The store already kept the damaged bytes in a side file and saved
// every intact frame; here the details are logged, a recovered synced
// collection is marked for a full download from the cloud, and the owner
// gets one notice.

#include "core/services/firestore_service.h"
#include "core/services/sync_engine.h"
#include "core/state/business_state.h"
#include "core/state/business_sync_local.h"
#include "core/state/detached.h"
#include "store/morv.h"

namespace tendaro {

using cloud::FieldList;
using cloud::FieldValue;

QString BusinessState::recoveryNoticeText(const QStringList& boxes)
{
    return QStringLiteral("Sehemu ya kumbukumbu za %1 iliharibika. "
                          "Tumehifadhi nakala na kurejesha kilichowezekana.")
        .arg(boxes.join(QStringLiteral(", ")));
}

QString BusinessState::cutWriteNoticeText(const QStringList& boxes)
{
    return QStringLiteral("Kazi ya mwisho kwenye %1 ilikatizwa kabla ya kuhifadhiwa yote, "
                          "kwa hiyo haikuhifadhiwa hata kidogo. Tafadhali irudie.")
        .arg(boxes.join(QStringLiteral(", ")));
}

QString BusinessState::takeRecoveryNotice()
{
    QStringList sentences;
    if (!_recoveredBoxes.isEmpty()) {
        sentences << recoveryNoticeText(_recoveredBoxes);
    }
    if (!_cutWriteBoxes.isEmpty()) {
        sentences << cutWriteNoticeText(_cutWriteBoxes);
    }
    _recoveredBoxes.clear();
    _cutWriteBoxes.clear();
    return sentences.join(QLatin1Char(' '));
}

void BusinessState::_noteStoreRecoveries()
{
    for (const morv::BoxRecovery& r : m_store.takeRecoveries()) {
        const QString box = QString::fromStdString(r.box);
        debugLog(QStringLiteral("Box %1 was damaged: %2 bytes dropped, %3 intact frames after the damage "
                                "kept, %4 intact frames of a write cut short left out; the damaged bytes "
                                "are in %5")
                     .arg(box)
                     .arg(r.bytesDropped)
                     .arg(r.framesSaved)
                     .arg(r.batchFramesDropped)
                     .arg(QString::fromStdString(r.sideFile.string())));
        const bool queue = r.box == FirestoreService::kPendingBoxName;
        for (const std::string& key : r.lostKeys) {
            debugLog((queue ? QStringLiteral("pending_ops: a queued cloud write was lost: ")
                            : QStringLiteral("Box %1: a lost record's key: ").arg(box))
                + QString::fromStdString(key));
        }

        // "sales__<shop>" belongs to that shop; its bookkeeping is in "profile__<shop>".
        const qsizetype split = box.indexOf(QStringLiteral("__"));
        const QString base = split < 0 ? box : box.left(split);
        const QString suffix = split < 0 ? QString() : box.mid(split);
        // A write of many records cut short at the end of the file is left
        // out whole: the owner is told to do it again, not that the box was
        // damaged.
        QStringList& told = r.batchFramesDropped > 0 && r.framesSaved == 0 ? _cutWriteBoxes : _recoveredBoxes;
        if (!told.contains(base)) {
            told.append(base);
        }
        if (!SyncEngine::collections().contains(base)) {
            continue; // live listeners deliver the whole collection at every start
        }
        const std::string profileName = (QStringLiteral("profile") + suffix).toStdString();
        try {
            if (!m_store.isBoxOpen(profileName)) {
                debugLog(
                    QStringLiteral("Box %1: its shop's profile box is not open; no refill marked").arg(box));
                continue;
            }
            auto profile = m_store.box<morv::Value>(profileName);
            FieldValue stored = BusinessSyncLocal::fromStored(profile->get(kRefillKey));
            FieldList list = stored.isList() ? stored.toList() : FieldList{};
            if (!list.contains(FieldValue(base))) {
                list.append(FieldValue(base));
                profile->put(kRefillKey, BusinessSyncLocal::toStored(FieldValue(list)));
            }
        } catch (const std::exception& e) {
            debugLog(QStringLiteral("Box %1: refill not marked: ").arg(box) + QString::fromUtf8(e.what()));
        }
    }
}

} // namespace tendaro
