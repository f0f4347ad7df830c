#include "product.h"

#include "numbers.h"
#include "record_schemas.h"
#include "value_limits.h"

#include <QRandomGenerator>

#include <algorithm>
#include <array>

namespace tendaro {

namespace {

// Plain (not cryptographic) random digits from Qt's shared generator, seeded
// by the platform once. (Seeding a generator per barcode opened the
// platform's source every time: a fifth of a 10,000-product import.)
QString randomDigits(int count)
{
    QRandomGenerator* generator = QRandomGenerator::global();
    QString out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        out += QChar(u'0' + static_cast<char16_t>(generator->bounded(10)));
    }
    return out;
}

constexpr std::array<const char16_t*, 10> kOrdinals
    = {u"Kwanza", u"Pili", u"Tatu", u"Nne", u"Tano", u"Sita", u"Saba", u"Nane", u"Tisa", u"Kumi"};

} // namespace

QString Product::generateBarcodeId()
{
    return QStringLiteral("TDR") + randomDigits(10);
}

bool operator==(const Product& a, const Product& b)
{
    return schema::fieldsEqual(a, b);
}

QString StockBatch::generateBatchBarcodeId(qint64 batchNumber)
{
    return QStringLiteral("TDRB") + QString::number(batchNumber).rightJustified(2, u'0') + randomDigits(8);
}

qint64 StockBatch::received() const
{
    return std::max(quantity, remainingStock);
}

qint64 StockBatch::totalCost() const
{
    return figureMul(received(), buyingPrice);
}

qint64 StockBatch::soldQuantity() const
{
    return figureSub(received(), remainingStock);
}

qint64 StockBatch::expectedProfit() const
{
    return figureMul(figureSub(sellingPrice, buyingPrice), received());
}

qint64 StockBatch::earnedProfit() const
{
    return figureMul(figureSub(sellingPrice, buyingPrice), soldQuantity());
}

QString StockBatch::batchName() const
{
    // The ledger numbers batches from 1; any other number is shown as digits.
    const QString prefix = QStringLiteral("Awamu ya ");
    if (batchNumber >= 1 && batchNumber <= 10) {
        return prefix + QString::fromUtf16(kOrdinals[static_cast<std::size_t>(batchNumber - 1)]);
    }
    return prefix + QString::number(batchNumber);
}

} // namespace tendaro
