// BusinessState: adding, editing and deleting products and services, and
// receiving stock batches. Stock changes go to the cloud as increments so that
// changes made on two devices add up instead of overwriting each other.

#include "core/state/business_state.h"
#include "core/state/stock_batches.h"

#include "core/services/firestore_service.h"
#include "core/state/business_state_writes.h"
#include "models/numbers.h"
#include "models/value_limits.h"

namespace tendaro {

using cloud::FieldMap;
using cloud::FieldValue;

qsizetype BusinessState::_productIndex(const QString& id) const
{
    for (qsizetype i = 0; i < m_products.size(); ++i) {
        if (m_products[i]->id == id) {
            return i;
        }
    }
    return -1;
}

void BusinessState::_putProduct(const std::shared_ptr<Product>& product)
{
    _boxPut(_productsBox, product->id, product);
}

FieldMap BusinessState::_productToMap(
    const Product& p, std::optional<FieldValue> stock, const documents::StampText* stamp)
{
    FieldMap m{
        {QStringLiteral("id"), p.id},
        {QStringLiteral("name"), p.name},
        {QStringLiteral("category"), p.category},
        {QStringLiteral("unit"), p.unit},
    };
    m.reserve(20);
    if (stock) {
        m.insert(QStringLiteral("stock"), *stock);
    }
    m.insert(QStringLiteral("buyingPrice"), p.buyingPrice);
    m.insert(QStringLiteral("sellingPrice"), p.sellingPrice);
    m.insert(QStringLiteral("imagePath"), p.imagePath ? FieldValue(*p.imagePath) : FieldValue());
    m.insert(QStringLiteral("description"), p.description ? FieldValue(*p.description) : FieldValue());
    m.insert(QStringLiteral("barcodeId"), p.barcodeId);
    m.insert(QStringLiteral("isPharmacy"), p.isPharmacy);
    m.insert(QStringLiteral("stripsPerBox"), p.stripsPerBox);
    m.insert(QStringLiteral("tabletsPerStrip"), p.tabletsPerStrip);
    m.insert(QStringLiteral("stripPrice"), p.stripPrice);
    m.insert(QStringLiteral("tabletPrice"), p.tabletPrice);
    m.insert(QStringLiteral("trackStock"), p.trackStock);
    m.insert(QStringLiteral("available"), p.available);
    m.insert(QStringLiteral("expiryDate"), p.expiryDate ? ledgerIsoText(*p.expiryDate) : FieldValue());
    m.insert(QStringLiteral("batches"), documents::batchesToList(p.batches, stamp));
    m.insert(QStringLiteral("updatedAt"), stamp != nullptr ? stamp->text : ledgerIsoText(DateTime::now()));
    return m;
}

void BusinessState::addProduct(const Product& product)
{
    WriteScope scope(*this);
    auto p = std::make_shared<Product>(product);
    // Tracked goods start with a batch holding their opening stock; a product
    // that brings its own batches (the bulk import) keeps exactly those.
    stock_batches::ensureBatches(*p);
    m_products.append(p);
    _putProduct(p);
    _sendCloud(_cloud.saveProduct(_productToMap(*p, FieldValue(p->stock))),
        QStringLiteral("Firestore addProduct error: "));
    _notify();
}

void BusinessState::addProducts(QList<Product> products)
{
    WriteScope scope(*this);
    if (products.isEmpty()) {
        return;
    }
    // One time for the whole import: its products and batches share its text
    // (a text each was 35 MB at 250,000 products).
    const DateTime now = DateTime::now();
    const documents::StampText stamp{now, ledgerIsoText(now)};
    std::vector<std::pair<morv::Key, std::shared_ptr<Product>>> entries;
    entries.reserve(static_cast<std::size_t>(products.size()));
    m_products.reserve(m_products.size() + products.size());
    for (const Product& product : std::as_const(products)) {
        auto p = std::make_shared<Product>(product);
        stock_batches::ensureBatches(*p, now);
        m_products.append(p);
        entries.emplace_back(p->id.toStdString(), p);
    }
    const qsizetype added = products.size();
    const QString firstId = products.front().id;
    // A list handed over goes before the cloud's writes are made: at a large
    // import it is as large as the ledger's own copies.
    products = QList<Product>();
    // One write for them all: a thousand products are one durable write
    // instead of a thousand.
    _boxWrite(detail::boxWriteName(_productsBox, firstId), [&] {
        if (!_productsBox) {
            throw std::logic_error("the ledger's boxes are not bound (init has not run)");
        }
        _markBox(_productsBox);
        _productsBox->putAll(std::move(entries));
    });
    {
        // No task per product: an import of many thousands held one each
        // until its send was confirmed.
        FirestoreService::Batch batch(_cloud);
        for (qsizetype i = m_products.size() - added; i < m_products.size(); ++i) {
            const auto& p = m_products[i];
            _cloud.queueProduct(_productToMap(*p, FieldValue(p->stock), &stamp));
        }
    }
    _notify();
}

void BusinessState::addService(const Product& product)
{
    WriteScope scope(*this);
    auto p = std::make_shared<Product>(product);
    m_products.append(p);
    _putProduct(p);
    _sendCloud(
        _cloud.saveProduct(FieldMap{
            {QStringLiteral("id"), p->id},
            {QStringLiteral("name"), p->name},
            {QStringLiteral("category"), p->category},
            {QStringLiteral("unit"), p->unit},
            {QStringLiteral("buyingPrice"), p->buyingPrice},
            {QStringLiteral("sellingPrice"), p->sellingPrice},
            {QStringLiteral("imagePath"), p->imagePath ? FieldValue(*p->imagePath) : FieldValue()},
            {QStringLiteral("description"), p->description ? FieldValue(*p->description) : FieldValue()},
            {QStringLiteral("barcodeId"), p->barcodeId},
            {QStringLiteral("updatedAt"), ledgerIsoText(DateTime::now())},
        }),
        QStringLiteral("Firestore addService error: "));
    _notify();
}

void BusinessState::updateProduct(const Product& product, bool isFix)
{
    WriteScope scope(*this);
    const qsizetype index = _productIndex(product.id);
    if (index < 0) {
        return;
    }
    const Product& held = *m_products[index];
    // A stock raised, or priced anew, past the bounds is refused unchanged.
    if (!product.noStock()
        && (product.stock > held.stock || product.buyingPrice != held.buyingPrice
            || product.sellingPrice != held.sellingPrice)
        && !fitsStock(product.stock, product.buyingPrice, product.sellingPrice)) {
        return;
    }
    // The copy shares the held product's batches, which the edit may change.
    _touch(m_products[index]);
    auto p = std::make_shared<Product>(product);
    const qint64 newStock = p->stock;
    const qint64 oldStock = held.stock;
    const qint64 delta = wrappingSub(newStock, oldStock);
    if (!p->isService() && p->trackStock && newStock != oldStock) {
        stock_batches::applyStockEdit(*p, delta, isFix);
    }
    m_products[index] = p;
    _putProduct(p);
    std::optional<FieldValue> stock;
    if (newStock != oldStock) {
        stock = FirestoreService::inc(delta);
    }
    _sendCloud(
        _cloud.saveProduct(_productToMap(*p, stock)), QStringLiteral("Firestore updateProduct error: "));
    _notify();
}

void BusinessState::setAvailable(const Product& product, bool available)
{
    WriteScope scope(*this);
    const qsizetype index = _productIndex(product.id);
    if (index < 0 || m_products[index]->available == available) {
        return;
    }
    const auto& p = m_products[index];
    _touch(p);
    p->available = available;
    _putProduct(p);
    _sendCloud(_cloud.saveProduct(FieldMap{
                   {QStringLiteral("id"), p->id},
                   {QStringLiteral("available"), available},
                   {QStringLiteral("updatedAt"), ledgerIsoText(DateTime::now())},
               }),
        QStringLiteral("Firestore setAvailable error: "));
    _notify();
}

void BusinessState::deleteProductById(const QString& id)
{
    WriteScope scope(*this);
    {
        FirestoreService::Batch batch(_cloud);
        const qsizetype index = _productIndex(id);
        if (index >= 0) {
            _logSellerActivity(QStringLiteral("product_deleted"), m_products[index]->name);
        }
        m_products.removeIf([&](const std::shared_ptr<Product>& p) { return p->id == id; });
        // Also when nothing was held: the box or the cloud may still have it.
        _boxDelete(_productsBox, id);
        _sendCloud(_cloud.deleteProduct(id), QStringLiteral("Firestore deleteProduct error: "));
    }
    _notify();
}

bool BusinessState::addStockBatch(const Product& product, const StockBatch& stockBatch)
{
    WriteScope scope(*this);
    const qsizetype index = _productIndex(product.id);
    if (index < 0) {
        return false;
    }
    const auto& p = m_products[index];
    // A stock past the bounds, at the product's prices or the batch's, is refused.
    if (!sumFitsQuantity(p->stock, stockBatch.quantity)
        || !fitsStock(p->stock + stockBatch.quantity, p->buyingPrice, p->sellingPrice)
        || !fitsStock(p->stock + stockBatch.quantity, stockBatch.buyingPrice, stockBatch.sellingPrice)) {
        return false;
    }
    _touch(p);
    p->batches.append(std::make_shared<StockBatch>(stockBatch));
    p->stock = wrappingAdd(p->stock, stockBatch.quantity);
    _putProduct(p);
    _sendCloud(_cloud.saveProduct(FieldMap{
                   {QStringLiteral("id"), p->id},
                   {QStringLiteral("stock"), FirestoreService::inc(stockBatch.quantity)},
                   {QStringLiteral("batches"), documents::batchesToList(p->batches)},
                   {QStringLiteral("updatedAt"), ledgerIsoText(DateTime::now())},
               }),
        QStringLiteral("Firestore addStockBatch error: "));
    return _notify();
}

} // namespace tendaro
