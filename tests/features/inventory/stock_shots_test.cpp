// Pictures of the stock screens for a person to look at: the desktop table
// with 200 products and the phone list. Written only when TENDARO_SCREENSHOTS
// names a folder; otherwise the screens are still built and checked for
// their rows.

#include "screenshots.h"
#include "stock_test_support.h"

#include "features/inventory/desktop_stock_page.h"
#include "features/inventory/stock_rows.h"

#include <QLineEdit>

using namespace tendaro;
using namespace tendaro::inventory;
using namespace tendaro::test;

namespace {

// seed() picks from these lists with i % 20 and i % 5, so shortening a list without changing its
// divisor would read past its end.
const char* const kNames[]
    = {"Sukari", "Mchele", "Unga wa Ngano", "Mafuta ya Kupikia", "Chumvi", "Sabuni ya Unga",
        "Maji Kilimanjaro", "Coca Cola 500ml", "Juisi ya Embe", "Maziwa Fresh", "Mkate", "Biskuti",
        "Chai Majani", "Kahawa", "Dawa ya Meno", "Panadol", "Betri AA", "Kiberiti", "Mshumaa", "Daftari"};
const char* const kCategories[] = {"Vyakula", "Vinywaji", "Usafi", "Dawa", "Vifaa"};
const char* const kUnits[] = {"PCS", "KG", "Chupa", "Pakiti", "BOX"};

} // namespace

class StockShotsTest : public StockScreenTest
{
protected:
    // Values come from i by fixed arithmetic, not random numbers, so pictures from two runs can be
    // compared.
    void seed(int count)
    {
        for (int i = 0; i < count; ++i) {
            // For i = 36 this gives id 1036, "Betri AA 2", stock 252 % 43 = 37 and price 500 +
            // 49428 % 48000 = 1928. For i = 0 the stock is -2, so the list also holds a product
            // below zero.
            Product p = goodsNamed(QString::number(1000 + i),
                QStringLiteral("%1 %2").arg(QString::fromUtf8(kNames[i % 20])).arg(i / 20 + 1),
                (i * 7) % 43 - (i % 37 == 0 ? 2 : 0), 500 + (i * 1373) % 48000,
                QString::fromUtf8(kCategories[i % 5]));
            p.unit = QString::fromUtf8(kUnits[i % 5]);
            // The first matching branch wins. i = 24 fits both i % 19 == 5 and i % 11 == 2, so it
            // becomes an untracked product and gets no expiry date.
            if (i % 17 == 3) {
                p.unit = QStringLiteral("SERVICE");
                p.name = QStringLiteral("Huduma ya %1").arg(i);
                p.stock = 0;
            } else if (i % 19 == 5) {
                p.trackStock = false;
                p.unit = QStringLiteral("Sahani");
                // Both states occur: i = 5 is unavailable, i = 24 available.
                p.available = i % 2 == 0;
            } else if (i % 11 == 2) {
                p.expiryDate = hoursFrom(fixedNow, 48);
                p.stock = 30;
            } else if (i == 1) {
                // Nine digits: the amount must stay clear of its state label.
                p.stock = 999999999;
            }
            put(p);
        }
    }
    // EXPECT rather than ASSERT, so one failed picture does not stop the later ones.
    void save(const QString& name) { EXPECT_TRUE(keepScreenshot(window.get(), name)) << name.toStdString(); }
};

TEST_F(StockShotsTest, DesktopTableWithTwoHundredProducts)
{
    seed(200);
    setWidth(1366, 860);
    InventoryPage* page = openStock();
    // The width set before opening decides the layout. Stop here if it is wrong, because the rest
    // works through desktopPage().
    ASSERT_TRUE(page->isDesktop());
    // All 200 must be listed under the default filter, including services and products with no
    // stock.
    EXPECT_EQ(page->desktopPage()->model()->rowCount(), 200);
    save(QStringLiteral("stock_desktop.png"));
    page->desktopPage()->sortBy(StockSort::stock);
    settleUi();
    save(QStringLiteral("stock_desktop_by_stock.png"));
    page->desktopPage()->setFilter(InventoryFilter::lowStock);
    settleUi();
    save(QStringLiteral("stock_desktop_low.png"));
}

TEST_F(StockShotsTest, PhoneList)
{
    seed(200);
    setWidth(420, 860);
    InventoryPage* page = openStock();
    ASSERT_FALSE(page->isDesktop());
    EXPECT_EQ(page->model()->rowCount(), 200);
    save(QStringLiteral("stock_phone.png"));
    page->setCurrentFilter(InventoryFilter::outOfStock);
    settleUi();
    save(QStringLiteral("stock_phone_out.png"));
    // Leave outOfStock before choosing the type, so that filter does not narrow the services
    // picture.
    page->setCurrentFilter(InventoryFilter::available);
    page->chooseType(TypeFilter::huduma);
    settleUi();
    save(QStringLiteral("stock_phone_services.png"));
    signIn(Who::seller, SellerPermissions::none().copyWith({.canViewProducts = true}));
    root->popToFirst();
    settleUi();
    // The page is opened again because the earlier one was built under the owner's sign-in.
    page = openStock(InventoryFilter::lowStock);
    save(QStringLiteral("stock_phone_seller_low.png"));
}
