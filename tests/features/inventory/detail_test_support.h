// The product screen over the stock screens' window and ledger: printing,
// file and share services that record what they were asked, sales put into
// the ledger's box, and a barcode reader (zbarimg) for printed and painted
// bars.
#pragma once

#include "stock_test_support.h"

#include "../../support/fake_platform.h"
#include "../../support/screenshots.h"
#include "core/theme/colors.h"
#include "features/inventory/detail_parts.h"
#include "features/inventory/price_tag.h"
#include "features/inventory/product_detail_page.h"
#include "features/inventory/product_sales.h"
#include "platform/platform_services.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace tendaro::test {

// A share service that keeps what it was handed.
class RecordingShare final : public platform::Share
{
public:
    bool shareFile(const QByteArray& bytes, const QString& fileName, const QString& text) override
    {
        files << fileName;
        texts << text;
        sizes << bytes.size();
        return answer;
    }
    bool shareText(const QString& text) override
    {
        texts << text;
        return answer;
    }
    bool answer = true;
    QStringList files;
    QStringList texts;
    QList<qsizetype> sizes;
};

// The Code 128 codes zbarimg reads in the picture, in the order it reports them.
inline QStringList scanCode128(const QImage& picture)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scan.png"));
    if (!picture.save(path)) {
        return {QStringLiteral("<not saved>")};
    }
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"),
        {QStringLiteral("--quiet"), QStringLiteral("--raw"), QStringLiteral("-Sdisable"),
            QStringLiteral("-Scode128.enable"), path});
    if (!zbar.waitForFinished(60000)) {
        return {QStringLiteral("<zbarimg did not finish>")};
    }
    return QString::fromUtf8(zbar.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Page `index` of a painted document as a picture at `dpi`, on white.
inline QImage paintedPage(const platform::PaintedDocument& document, int index, qreal dpi)
{
    const qreal scale = dpi / 72.0;
    QImage image(qCeil(document.pageSize.width() * scale), qCeil(document.pageSize.height() * scale),
        QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(scale, scale);
    document.paintPage(painter, index);
    return image;
}

class DetailScreenTest : public StockScreenTest
{
protected:
    void SetUp() override
    {
        StockScreenTest::SetUp();
        registry.printing = &printing;
        registry.share = &share;
        context.platform = &registry;
    }

    // The sale into the ledger's box; the ledger reads its boxes again.
    void putSales(const QList<SaleEntry>& sales)
    {
        auto box = device->store->box<SaleEntry>("sales");
        for (const auto& sale : sales) {
            box->put(sale.orderNumber.toStdString(), std::make_shared<SaleEntry>(sale));
        }
        device->init();
    }
    static SaleEntry saleOf(const QString& order, const DateTime& date, const QList<SaleItemEntry>& items,
        const QString& seller = QStringLiteral("Mama Neema"))
    {
        SaleEntry s;
        s.orderNumber = order;
        s.date = date;
        s.items = items;
        s.sellerName = seller;
        for (const auto& item : items) {
            s.amount += item.quantity * item.sellingPrice;
        }
        s.paid = true;
        s.paidAmount = s.amount;
        s.productName = items.isEmpty() ? QString() : items.first().productName;
        return s;
    }
    static SaleItemEntry lineOf(const Product& p, qint64 quantity, qint64 price = -1)
    {
        return SaleItemEntry{.productId = p.id,
            .productName = p.name,
            .unit = p.unit,
            .quantity = quantity,
            .sellingPrice = price < 0 ? p.sellingPrice : price,
            .buyingPrice = p.buyingPrice};
    }

    inventory::ProductDetailPage* openDetail(const QString& id)
    {
        std::shared_ptr<const Product> held;
        for (const auto& p : device->ledger->products()) {
            if (p->id == id) {
                held = p;
            }
        }
        EXPECT_TRUE(held);
        auto* page = new inventory::ProductDetailPage(context, held ? *held : Product{});
        auto task = root->push(page, ui::RouteSettings{QString(), ui::RouteTransition::None});
        Q_UNUSED(task);
        settleUi();
        return page;
    }
    static QString rowText(const QWidget* container, const QString& label)
    {
        const QLabel* value = inventory::rowValue(container, label);
        return value ? value->text() : QStringLiteral("<none>");
    }

    FakePrinting printing;
    RecordingShare share;
    platform::PluginRegistry registry;
};

} // namespace tendaro::test
