// BusinessState: stock losses. Goods that leave stock without a sale
// (spoiled, broken, stolen, a correction of the count) and the damaged goods
// a refund writes off. Each loss is kept as its JSON text in the
// "stock_losses" box and as a document of the same fields in the cloud.

#include "core/state/business_state.h"
#include "core/state/stock_batches.h"

#include "core/services/firestore_service.h"
#include "core/state/business_state_writes.h"
#include "models/numbers.h"
#include "models/value_limits.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace tendaro {

using cloud::FieldMap;
using cloud::FieldValue;

// The cloud document: the same twelve fields as the stored JSON.
FieldMap documents::lossToMap(const StockLoss& loss)
{
    // The two optional fields go out as an explicit null when unset, so every loss has the same
    // keys. The date goes out as text because the merge reads only text as a date.
    return FieldMap{
        {QStringLiteral("id"), loss.id},
        {QStringLiteral("productId"), loss.productId},
        {QStringLiteral("productName"), loss.productName},
        {QStringLiteral("unit"), loss.unit},
        {QStringLiteral("quantity"), loss.quantity},
        {QStringLiteral("costValue"), loss.costValue},
        {QStringLiteral("sellingValue"), loss.sellingValue},
        {QStringLiteral("reason"), loss.reason},
        {QStringLiteral("note"), loss.note ? FieldValue(*loss.note) : FieldValue()},
        {QStringLiteral("recordedBy"), loss.recordedBy},
        {QStringLiteral("date"), ledgerIsoText(loss.date)},
        {QStringLiteral("refundOrderNumber"),
            loss.refundOrderNumber ? FieldValue(*loss.refundOrderNumber) : FieldValue()},
    };
}

// The id is the time in microseconds, followed by an underscore and the suffix if there is one.
// While it is in use it moves on by 1: with 1000 and 1001 taken, 1002 comes back. `taken` holds
// ids to avoid that are not yet in m_stockLosses, for callers that prepare several losses at once.
QString BusinessState::_freeLossId(qint64 micros, const QString& suffix, const QSet<QString>& taken) const
{
    const auto idAt = [&](qint64 us) {
        return suffix.isEmpty() ? QString::number(us) : QString::number(us) + QLatin1Char('_') + suffix;
    };
    const auto inUse = [&](const QString& id) {
        if (taken.contains(id)) {
            return true;
        }
        for (const StockLoss& l : m_stockLosses) {
            if (l.id == id) {
                return true;
            }
        }
        return false;
    };
    QString id = idAt(micros);
    while (inUse(id)) {
        micros = wrappingAdd(micros, 1);
        id = idAt(micros);
    }
    return id;
}

// Returns false, before anything has changed, for an unknown product, a service, a product whose
// stock is not tracked, a quantity of 0 or less, or more than there is in stock. Otherwise the
// goods leave the stock first and the loss is booked after.
bool BusinessState::recordStockLoss(const QString& note, const QString& productId, qint64 quantity,
    const QString& reason, const QString& recordedBy)
{
    WriteScope scope(*this);
    const qsizetype index = _findProduct(productId);
    if (index < 0) {
        return false;
    }
    const std::shared_ptr<Product> product = m_products[index];
    if (product->isService() || !product->trackStock || quantity <= 0 || product->stock < quantity) {
        return false;
    }
    {
        // Lives to the end of this block, so the stock move and the loss entry fall into the same
        // batch, and that batch has ended before _notify runs.
        FirestoreService::Batch batch(_cloud);
        _touch(product);
        // The batches must be drawn down before the loss is built, since this is where its cost
        // comes from. The total below drops by the same quantity to stay in step with them.
        const qint64 cost = stock_batches::consumeStockFIFO(*product, quantity);
        product->stock = wrappingSub(product->stock, quantity);
        // The move is a signed difference: a loss of 3 goes out as -3, and deleting that loss as
        // 3.
        _commitStockMoves(
            {StockMove{product, wrappingSub(0, quantity)}}, QStringLiteral("Firestore loss stock error: "));

        // A correction of the count moves stock like a loss but is worth nothing.
        const bool correction = reason == QStringView(kLossReasonCountCorrection);
        const DateTime now = DateTime::now();
        // A note of nothing but spaces is stored as no note.
        const QString trimmedNote = note.trimmed();
        _addLossEntry(StockLoss{
            .id = _freeLossId(now.microsecondsSinceEpoch(), QString(), {}),
            .productId = product->id,
            .productName = product->name,
            .unit = product->unit,
            .quantity = quantity,
            .costValue = correction ? 0 : cost,
            .sellingValue = correction ? 0 : figureMul(quantity, product->sellingPrice),
            .reason = reason,
            .note = trimmedNote.isEmpty() ? std::nullopt : std::optional<QString>(trimmedNote),
            .recordedBy = recordedBy,
            .date = now,
            .refundOrderNumber = std::nullopt,
        });
    }
    return _notify();
}

void BusinessState::_addLossEntry(const StockLoss& loss)
{
    _addLossEntries({loss});
}

// Works in three stages: the list in memory, then one write of all entries to the box, then one
// cloud write per loss. An empty list does nothing, which also makes losses.first() below valid.
void BusinessState::_addLossEntries(const QList<StockLoss>& losses)
{
    if (losses.isEmpty()) {
        return;
    }
    std::vector<std::pair<morv::Key, std::string>> entries;
    entries.reserve(static_cast<std::size_t>(losses.size()));
    for (const StockLoss& loss : losses) {
        // Each loss goes to the front, so the last one passed in ends up first in the list.
        m_stockLosses.prepend(loss);
        entries.emplace_back(loss.id.toStdString(), loss.toJsonText().toStdString());
    }
    _boxWrite(detail::boxWriteName(_lossesBox, losses.first().id), [&] {
        if (!_lossesBox) {
            // Thrown inside the callback, so a missing box takes the same way out as a failing
            // putAll.
            throw std::logic_error("the ledger's boxes are not bound (init has not run)");
        }
        _markBox(_lossesBox);
        // The entries are moved out here, so the callback can do its work only once.
        _lossesBox->putAll(std::move(entries));
    });
    for (const StockLoss& loss : losses) {
        _sendCloud(
            _cloud.saveStockLoss(documents::lossToMap(loss)), QStringLiteral("Firestore stock loss error: "));
    }
}

// Takes a loss back: the entry goes from memory, box and cloud, and its goods return to stock
// unless a refund wrote them off. An unknown id changes nothing.
void BusinessState::deleteStockLoss(const QString& id)
{
    WriteScope scope(*this);
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_stockLosses.size(); ++i) {
        if (m_stockLosses[i].id == id) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        return;
    }
    {
        FirestoreService::Batch batch(_cloud);
        // Taken out by value, because the product and quantity are still needed after the entry
        // has left the list.
        const StockLoss loss = m_stockLosses.takeAt(index);
        _boxDelete(_lossesBox, id);
        _sendCloud(_cloud.deleteStockLoss(id), QStringLiteral("Firestore delete loss error: "));

        // Goods a refund wrote off never came back into stock: nothing to give back.
        const qsizetype at = loss.refundOrderNumber ? -1 : _findProduct(loss.productId);
        // If the product no longer exists, the loss is still deleted and no stock is given back.
        if (at >= 0) {
            const std::shared_ptr<Product> product = m_products[at];
            _touch(product);
            // The counterpart of consumeStockFIFO in recordStockLoss. Batches and total must both
            // be raised: stock 7 after a loss of 3 returns to 10.
            stock_batches::restoreStockReverseFIFO(*product, loss.quantity);
            product->stock = wrappingAdd(product->stock, loss.quantity);
            _commitStockMoves(
                {StockMove{product, loss.quantity}}, QStringLiteral("Firestore restore loss error: "));
        }
    }
    _notify();
}

} // namespace tendaro
