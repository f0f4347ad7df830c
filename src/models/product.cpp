#include "product.h"

#include "numbers.h"
#include "record_schemas.h"

#include <algorithm>
#include <array>
#include <random>

namespace tendaro {

namespace {

// Plain (not cryptographic) random digits from a generator seeded by the
// platform; each barcode draws from a generator of its own.
QString randomDigits(int count)
{
    std::random_device seed;
    std::mt19937 generator(seed());
    std::uniform_int_distribution<int> digit(0, 9);
    QString out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        out += QChar(u'0' + digit(generator));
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
    return wrappingMul(received(), buyingPrice);
}

qint64 StockBatch::soldQuantity() const
{
    return wrappingSub(received(), remainingStock);
}

qint64 StockBatch::expectedProfit() const
{
    return wrappingMul(wrappingSub(sellingPrice, buyingPrice), received());
}

qint64 StockBatch::earnedProfit() const
{
    return wrappingMul(wrappingSub(sellingPrice, buyingPrice), soldQuantity());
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
