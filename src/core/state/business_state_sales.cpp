// BusinessState: selling. The cart check the screens show, order numbers,
// recording a sale with its cost of goods, and cancelling one. Also the
// stock moves that sales, refunds and losses share: each operation writes its
// changed products in one box write and sends stock changes as increments,
// so that sales made on two devices add up.

#include "core/state/business_state.h"
#include "core/state/stock_batches.h"

#include "core/services/firestore_service.h"
#include "core/state/business_state_writes.h"
#include "core/state/order_numbers.h"
#include "models/numbers.h"
#include "models/value_limits.h"

#include <QHash>

#include <algorithm>

#include <stdexcept>
#include <utility>
#include <vector>

namespace tendaro {

using cloud::FieldMap;

namespace {

// Bounds the draws in generateOrderNumber: after 20 taken numbers it stops drawing and builds one
// from the clock.
constexpr int kOrderNumberTries = 20;

// A service is never tracked, whatever its trackStock flag says.
bool isTracked(const Product& p)
{
    return !p.isService() && p.trackStock;
}

// "Sukari" for one line, "Sukari +3 zaidi" for four.
QString summaryName(const QList<SaleItemEntry>& lines)
{
    if (lines.isEmpty()) {
        return QString();
    }
    if (lines.size() == 1) {
        return lines.first().productName;
    }
    return lines.first().productName + QStringLiteral(" +") + QString::number(lines.size() - 1)
        + QStringLiteral(" zaidi");
}

} // namespace

// ---- stock moves ----------------------------------------------------------------------

void BusinessState::_addStockMove(
    QList<StockMove>& moves, const std::shared_ptr<Product>& product, qint64 delta)
{
    // Lines of the same product are merged into one move, so each product gets one increment: -2
    // and -3 become -5. Products are matched by pointer, not by id.
    for (StockMove& m : moves) {
        if (m.product == product) {
            m.delta = wrappingAdd(m.delta, delta);
            return;
        }
    }
    moves.append(StockMove{product, delta});
}

// The callers have already changed the products; this writes their present state to the box and
// sends the deltas. The moves must therefore hold every product the operation touched.
void BusinessState::_commitStockMoves(const QList<StockMove>& moves, const QString& failurePrefix)
{
    if (moves.isEmpty()) {
        return;
    }
    // All changed products go into a single putAll, so a sale of many lines makes one box write
    // instead of one per product.
    std::vector<std::pair<morv::Key, std::shared_ptr<Product>>> entries;
    entries.reserve(static_cast<std::size_t>(moves.size()));
    for (const StockMove& m : moves) {
        entries.emplace_back(m.product->id.toStdString(), m.product);
    }
    _boxWrite(detail::boxWriteName(_productsBox, moves.first().product->id), [&] {
        if (!_productsBox) {
            throw std::logic_error("the ledger's boxes are not bound (init has not run)");
        }
        _markBox(_productsBox);
        _productsBox->putAll(std::move(entries));
    });
    // Taken once, so that all products of one operation carry the same updatedAt.
    const cloud::FieldValue now = ledgerIsoText(DateTime::now());
    for (const StockMove& m : moves) {
        _sendCloud(_cloud.saveProduct(FieldMap{
                       {QStringLiteral("id"), m.product->id},
                       {QStringLiteral("stock"), FirestoreService::inc(m.delta)},
                       {QStringLiteral("batches"), documents::batchesToList(m.product->batches)},
                       {QStringLiteral("updatedAt"), now},
                   }),
            failurePrefix);
    }
}

// ---- finding products ---------------------------------------------------------------------

qsizetype BusinessState::_findProduct(const QString& id) const
{
    // The slot index answers first; _productIndex is asked only when it has no slot for the id.
    const qsizetype at = _productSlot(id);
    return at >= 0 ? at : _productIndex(id);
}

// Fills a cache, which is why a const method may do it. m_productSlotsOf keeps the list size the
// index was built for, and _productSlot compares it to notice products added or removed.
void BusinessState::_indexProducts() const
{
    m_productSlots.clear();
    m_productSlots.reserve(m_products.size());
    // Backwards, so that the first product of an id wins.
    for (qsizetype i = m_products.size() - 1; i >= 0; --i) {
        m_productSlots.insert(m_products[i]->id, i);
    }
    m_productSlotsOf = m_products.size();
}

// The slots can go stale in two ways. A changed list size rebuilds them at once; a list of the
// same size with products moved or exchanged is caught when the slot found holds another id, and
// the index is then rebuilt and asked once more.
qsizetype BusinessState::_productSlot(const QString& id) const
{
    if (m_productSlotsOf != m_products.size()) {
        _indexProducts();
    }
    auto it = m_productSlots.constFind(id);
    if (it != m_productSlots.cend()) {
        if (*it < m_products.size() && m_products[*it]->id == id) {
            return *it;
        }
        _indexProducts();
        it = m_productSlots.constFind(id);
        if (it != m_productSlots.cend()) {
            return *it;
        }
    }
    return -1;
}

// ---- the cart check ---------------------------------------------------------------------

std::optional<QString> BusinessState::stockProblem(const QList<OrderItem>& items) const
{
    // The screens need only the message; the slots that _cartProblem finds for recordOrder are
    // dropped here.
    QList<qsizetype> stored;
    return _cartProblem(items, stored);
}

std::optional<QString> BusinessState::_cartProblem(
    const QList<OrderItem>& items, QList<qsizetype>& stored) const
{
    // No value means the cart can be sold; otherwise the text is the message for the user. stored
    // is complete only in the first case, since a refusal may return before all lines were looked
    // up.
    if (items.isEmpty()) {
        return QStringLiteral("Kikapu kiko tupu");
    }
    // Sizes the list to the cart, with -1 standing for a product the ledger does not hold.
    stored.fill(-1, items.size());
    // Tracked goods may come on several lines: the stock must cover them all.
    QHash<QString, qint64> wanted;
    // The first pass checks each line and adds up the wanted units. The stock is compared in a
    // second pass, because the totals are complete only after the last line.
    for (qsizetype i = 0; i < items.size(); ++i) {
        const OrderItem& item = items[i];
        // Refusing a line without a product here lets the second pass and recordOrder use the
        // pointer unchecked.
        if (!item.product) {
            return QStringLiteral("Idadi ya  si sahihi");
        }
        const Product& own = *item.product;
        stored[i] = _findProduct(own.id);
        // Services leave before the quantity, availability and stock checks.
        if (own.isService()) {
            continue;
        }
        if (item.quantity < 1) {
            return QStringLiteral("Idadi ya ") + own.name + QStringLiteral(" si sahihi");
        }
        if (own.trackStock) {
            // A new entry starts at 0. Lines of 3 and 4 of the same product want 7, so a stock of
            // 5 is refused although each line alone would fit.
            qint64& total = wanted[own.id];
            total = wrappingAdd(total, item.quantity);
            continue;
        }
        // The ledger's product decides, since the cart's copy may be older; the copy serves only
        // when the ledger no longer holds the product.
        const Product& current = stored[i] >= 0 ? *m_products[stored[i]] : own;
        if (!current.available) {
            return current.name + QStringLiteral(" imeisha \u2014 iwashe \"Ipo\" kwanza");
        }
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Product& own = *items[i].product;
        if (!isTracked(own)) {
            continue;
        }
        // Tracked goods need a ledger entry to take stock from. Untracked goods may still be sold
        // from the cart's copy.
        if (stored[i] < 0) {
            return own.name + QStringLiteral(" haipo tena kwenye stock");
        }
        const Product& current = *m_products[stored[i]];
        if (current.stock < wanted.value(own.id)) {
            return QStringLiteral("Stock haitoshi: ") + current.name + QStringLiteral(" imebaki ")
                + QString::number(current.stock) + QStringLiteral(" tu");
        }
    }
    return std::nullopt;
}

// ---- order numbers ------------------------------------------------------------------------

void BusinessState::_forgetOrderNumberIndex()
{
    m_orderNumbers.clear();
    // No list has the size -1, so the next lookup rebuilds the set even when the history is empty.
    m_orderNumbersOf = -1;
}

// recordOrder and cancelOrder update the set and its size themselves, which spares a full rebuild
// after each sale.
bool BusinessState::_orderNumberInMemory(const QString& orderNumber)
{
    // Sales are added and removed here and by the cloud merges; a size that
    // moved without this index means someone else changed the list.
    if (m_orderNumbersOf != m_salesHistory.size()) {
        m_orderNumbers.clear();
        m_orderNumbers.reserve(m_salesHistory.size());
        for (const auto& s : m_salesHistory) {
            m_orderNumbers.insert(s->orderNumber);
        }
        m_orderNumbersOf = m_salesHistory.size();
    }
    return m_orderNumbers.contains(orderNumber);
}

QString BusinessState::generateOrderNumber()
{
    for (int i = 0; i < kOrderNumberTries; ++i) {
        const QString candidate = drawOrderNumber();
        // A number counts as taken if either the box or the list has it. Without a bound box the
        // list alone decides.
        const bool inBox = _salesBox && _salesBox->containsKey(candidate.toStdString());
        if (!inBox && !_orderNumberInMemory(candidate)) {
            return candidate;
        }
    }
    return fallbackOrderNumber(DateTime::now().millisecondsSinceEpoch());
}

// The index returned is valid only until the list is changed or sorted again.
qsizetype BusinessState::_saleIndex(const QString& orderNumber) const
{
    for (qsizetype i = 0; i < m_salesHistory.size(); ++i) {
        if (m_salesHistory[i]->orderNumber == orderNumber) {
            return i;
        }
    }
    return -1;
}

// The pointer shares the held entry. A later refund or payment puts a new entry in the list, so
// fetch the sale again to see it.
std::shared_ptr<const SaleEntry> BusinessState::saleByOrderNumber(const QString& orderNumber) const
{
    const qsizetype index = _saleIndex(orderNumber);
    return index < 0 ? nullptr : m_salesHistory[index];
}

// A sale that was cancelled since is no longer found and gives null.
std::shared_ptr<const SaleEntry> BusinessState::lastRecordedSale() const
{
    return m_lastRecordedOrder.isEmpty() ? nullptr : saleByOrderNumber(m_lastRecordedOrder);
}

// Newest date first. Sales of the same moment (two back-dated to the same
// day) follow their order numbers, which every device and every load sees
// alike; the sales box keeps them in that order too.
bool BusinessState::_saleListedBefore(const SaleEntry& a, const SaleEntry& b)
{
    // Equal sales must compare false both ways, as std::sort and std::lower_bound require a strict
    // order.
    if (b.date < a.date) {
        return true;
    }
    if (a.date < b.date) {
        return false;
    }
    return a.orderNumber < b.orderNumber;
}

// recordOrder finds a new sale's place by binary search, which works only while the list is in
// this order.
void BusinessState::_sortSalesHistory()
{
    std::sort(m_salesHistory.begin(), m_salesHistory.end(),
        [](const std::shared_ptr<SaleEntry>& a, const std::shared_ptr<SaleEntry>& b) {
            return _saleListedBefore(*a, *b);
        });
}

// ---- recording and cancelling ---------------------------------------------------------------

bool BusinessState::recordOrder(const std::optional<QString>& customerName,
    const std::optional<QString>& customerPhone, const DateTime& date, qint64 discount,
    const QList<OrderItem>& items, const std::optional<QString>& note, bool paid,
    const std::optional<QString>& paymentMethod, const QString& sellerName)
{
    // The refusals come first, before a number is drawn or stock is taken, so a false from them
    // leaves the ledger as it was.
    WriteScope scope(*this);
    // A cart worth more than any amount is refused unchanged.
    if (!cartFitsMoney(items)) {
        return false;
    }
    // The stored product of each line, looked up once for the check and the sale.
    QList<qsizetype> stored;
    // The message is dropped here; the caller gets the same text from stockProblem.
    if (_cartProblem(items, stored)) {
        return false;
    }
    const QString orderNumber = generateOrderNumber();

    QList<StockMove> moves;
    QList<SaleItemEntry> lines;
    lines.reserve(items.size());
    qint64 subtotal = 0;
    qint64 costOfGoods = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const OrderItem& item = items[i];
        const qint64 q = item.quantity;
        // The ledger's product supplies name, unit and prices. The cart's copy stands in when the
        // ledger has none, which the check allows for services and untracked goods.
        const std::shared_ptr<Product> product = stored[i] >= 0 ? m_products[stored[i]] : nullptr;
        const Product& p = product ? *product : *item.product;
        qint64 cost = 0;
        qint64 unitCost = p.buyingPrice;
        // The cost depends on the kind: tracked goods cost what their batches cost, other goods
        // the buying price times the units, and services add nothing.
        if (isTracked(p) && product) {
            _touch(product);
            cost = stock_batches::consumeStockFIFO(*product, q);
            product->stock = wrappingSub(product->stock, q);
            _addStockMove(moves, product, wrappingSub(0, q));
            if (q >= 1) {
                // The batches may have different costs: 2 units at 100 and 1 at 130 cost 330, or
                // 110 each. When the division leaves a rest the line's unit cost is rounded, while
                // costOfGoods keeps the exact total.
                unitCost = roundedQuotient(cost, q);
            }
        } else if (!p.isService()) {
            cost = wrappingMul(p.buyingPrice, q);
        }
        // A price set on the cart line wins, even 0; only a missing one falls back to the
        // product's.
        const qint64 unitPrice = item.price.value_or(p.sellingPrice);
        lines.append(SaleItemEntry{
            .productId = p.id,
            .productName = p.name,
            .unit = p.unit,
            .quantity = q,
            .sellingPrice = unitPrice,
            .buyingPrice = unitCost,
        });
        subtotal = wrappingAdd(subtotal, wrappingMul(unitPrice, q));
        costOfGoods = wrappingAdd(costOfGoods, cost);
    }
    // The discount stays between nothing and the whole sale: 6000 off a subtotal of 5000 counts as
    // 5000 and gives an amount of 0, and a negative discount counts as 0.
    const qint64 clampedDiscount = clampInt(discount, 0, subtotal);
    const qint64 amount = wrappingSub(subtotal, clampedDiscount);

    auto sale = std::make_shared<SaleEntry>(SaleEntry{
        .orderNumber = orderNumber,
        .productName = summaryName(lines),
        .amount = amount,
        .date = date,
        .paid = paid,
        .paidAmount = paid ? amount : 0,
        .customerName = customerName,
        .customerPhone = customerPhone,
        .sellerName = sellerName,
        .discount = clampedDiscount,
        .note = note,
        .paymentMethod = paymentMethod,
        .items = lines,
        .payments = {},
        .isRefunded = false,
        .refundAmount = 0,
        .totalCogs = costOfGoods,
    });

    {
        FirestoreService::Batch batch(_cloud);
        _commitStockMoves(moves, QStringLiteral("Firestore stock error: "));
        // Asked before the insertion, so that the set matches the list as it stands. Afterwards
        // the sizes would differ and the whole set would be rebuilt.
        const bool indexed = _orderNumberInMemory(orderNumber);
        // At its date's place: a back-dated sale goes below the newer ones.
        const auto place = std::lower_bound(m_salesHistory.begin(), m_salesHistory.end(), sale,
            [](const std::shared_ptr<SaleEntry>& held, const std::shared_ptr<SaleEntry>& added) {
                return _saleListedBefore(*held, *added);
            });
        m_salesHistory.insert(place, sale);
        m_lastRecordedOrder = orderNumber;
        if (!indexed) {
            m_orderNumbers.insert(orderNumber);
            m_orderNumbersOf = m_salesHistory.size();
        }
        _boxPut(_salesBox, orderNumber, sale);
        _sendCloud(
            _cloud.saveSale(documents::saleToMap(*sale)), QStringLiteral("Firestore recordOrder error: "));
    }
    return _notify();
}

void BusinessState::cancelOrder(const QString& orderNumber)
{
    WriteScope scope(*this);
    const qsizetype index = _saleIndex(orderNumber);
    if (index < 0) {
        return;
    }
    // Keeps the entry alive after removeAt takes it out of the list.
    const std::shared_ptr<SaleEntry> sale = m_salesHistory[index];
    {
        FirestoreService::Batch batch(_cloud);
        _logSellerActivity(QStringLiteral("sale_deleted"), sale->productName, sale->amount);

        // Units a refund already took back (into stock or written off) are
        // not given back a second time.
        const QList<qint64> returned = returnedUnitsPerLine(*sale, m_refunds);
        QList<StockMove> moves;
        for (qsizetype j = 0; j < sale->items.size(); ++j) {
            const SaleItemEntry& line = sale->items[j];
            if (line.unit == QStringView(kServiceUnit)) {
                continue;
            }
            const qsizetype at = _findProduct(line.productId);
            // A product that is gone or keeps no stock gets nothing back; the sale is still
            // cancelled.
            if (at < 0 || m_products[at]->noStock()) {
                continue;
            }
            // Of 5 units sold with 2 refunded, 3 go back. A fully refunded line leaves 0 and is
            // skipped.
            const qint64 back = wrappingSub(line.quantity, returned[j]);
            if (back < 1) {
                continue;
            }
            const std::shared_ptr<Product>& product = m_products[at];
            _touch(product);
            stock_batches::restoreStockReverseFIFO(*product, back);
            product->stock = wrappingAdd(product->stock, back);
            _addStockMove(moves, product, back);
        }
        _commitStockMoves(moves, QStringLiteral("Firestore cancel stock error: "));

        // Brings the set up to date before the removal, so that it can be adjusted below instead
        // of rebuilt.
        const bool indexed = _orderNumberInMemory(orderNumber);
        m_salesHistory.removeAt(index);
        // If another entry with this number is still in the list, the number must stay taken.
        if (indexed && _saleIndex(orderNumber) < 0) {
            m_orderNumbers.remove(orderNumber);
        }
        m_orderNumbersOf = m_salesHistory.size();
        _boxDelete(_salesBox, orderNumber);
        _sendCloud(_cloud.deleteSale(orderNumber), QStringLiteral("Firestore cancelOrder delete error: "));
    }
    _notify();
}

} // namespace tendaro
