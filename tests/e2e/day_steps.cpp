// The shop's day, step by step, on the owner's till.
#include "driver.h"
#include "platform/app_info.h"
#include "private_cups.h"
#include "real_devices.h"
#include "till.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMap>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace tendaro::e2e {

namespace {

const QString kPin = QStringLiteral("2580");

void typePin(const QString& pin)
{
    for (const QChar d : pin) {
        QWidget* key = waitForWidget([&] { return byName(QStringLiteral("key") + d); }, 5000);
        ASSERT_NE(key, nullptr) << "no PIN key " << QString(d).toStdString();
        click(key);
        settle(60);
    }
}

// The system's print dialog, once it opens, cancelled as a cashier with no
// printer for it would. Made just before the click that opens it.
ModalHandler printDialogCancelled()
{
    return ModalHandler([](QWidget* modal) {
        if (QString::fromLatin1(modal->metaObject()->className()) != QLatin1String("QPrintDialog")) {
            return false;
        }
        if (QAbstractButton* cancel = button(QStringLiteral("Cancel"))) {
            click(cancel);
        } else {
            modal->close();
        }
        return true;
    });
}

// Saves the point of sale's cart on a till with no receipt printer chosen:
// the save offers the system's print dialog, the cashier cancels it, and the
// cart empties.
void saveSale()
{
    ModalHandler print = printDialogCancelled();
    click(byName(QStringLiteral("saveButton")));
    EXPECT_TRUE(waitFor([&] { return print.handled(); }, 10000)) << "no print dialog after the save";
    ASSERT_TRUE(waitFor([] {
        QWidget* count = byName(QStringLiteral("cartCount"));
        return count != nullptr && count->property("text").toString() == QLatin1String("0");
    })) << "the cart did not empty after the save";
}

// ---- the owner's first start ------------------------------------------------

void firstStart(Till& till)
{
    ASSERT_TRUE(till.start());
    ASSERT_NE(waitForWidget([] { return byName(QStringLiteral("WelcomePage")); }, 30000), nullptr);
}

// After a restart the kept session opens the shell directly.
void startAgain(Till& till)
{
    ASSERT_TRUE(till.start());
    ASSERT_NE(waitForWidget([] { return byClass(QStringLiteral("AppShell")); }, 30000), nullptr);
}

void openSide(const QString& item)
{
    QWidget* side = waitForWidget([&] { return byName(QStringLiteral("sideItem_") + item); });
    ASSERT_NE(side, nullptr) << item.toStdString();
    click(side);
    settle(500);
}

// Fills the product form's name, unit and prices; the rest is the caller's.
void fillProduct(const QString& name, const QString& buying, const QString& selling)
{
    QWidget* page = waitForWidget([] { return byName(QStringLiteral("addProductPage")); });
    ASSERT_NE(page, nullptr);
    settle(500);
    typeInto(byName(page, QStringLiteral("productName")), name);
    click(byName(page, QStringLiteral("unitRow")));
    QWidget* unit = waitForWidget([] { return byName(QStringLiteral("unitEntry")); }, 5000);
    ASSERT_NE(unit, nullptr) << "no unit sheet";
    click(unit);
    settle(500);
    typeInto(byName(page, QStringLiteral("buyingPrice")), buying);
    typeInto(byName(page, QStringLiteral("sellingPrice")), selling);
}

void saveProduct()
{
    QWidget* page = byName(QStringLiteral("addProductPage"));
    ASSERT_NE(page, nullptr);
    click(byName(page, QStringLiteral("saveProduct")));
    ASSERT_TRUE(waitFor([] { return byName(QStringLiteral("addProductPage")) == nullptr; }, 10000))
        << "the product form stayed open";
    settle(500);
}

void productForm(Till&)
{
    openSide(QStringLiteral("stock"));
    click(waitForWidget([] { return byName(QStringLiteral("emptyAction")); }));
    fillProduct(QStringLiteral("Sukari 1kg"), QStringLiteral("2800"), QStringLiteral("3500"));
    QWidget* page = byName(QStringLiteral("addProductPage"));
    ASSERT_NE(page, nullptr);
    typeInto(byName(page, QStringLiteral("openingStock")), QStringLiteral("50"));
    // The expiry a month from today, picked on the calendar.
    click(byName(page, QStringLiteral("expiryRow")));
    QWidget* calendar = waitForWidget([] { return byName(QStringLiteral("pickerCalendar")); }, 5000);
    ASSERT_NE(calendar, nullptr) << "no date picker";
    // The month turns in the calendar's day grid (where its keys go).
    auto* days = calendar->findChild<QAbstractItemView*>(QStringLiteral("qt_calendar_calendarview"));
    ASSERT_NE(days, nullptr);
    key(days, Qt::Key_PageDown);
    click(byName(QStringLiteral("pickerConfirm")));
    settle(500);
    EXPECT_FALSE(byName(page, QStringLiteral("expiryLabel"))->property("text").toString().isEmpty());
    saveProduct();
    const QStringList rows = rowsOf(byName(QStringLiteral("stockTable")));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].contains(QStringLiteral("Sukari 1kg"))) << rows[0].toStdString();
    std::printf("stock rows: %s\n", qPrintable(rows.join(u'\n')));
}

// Adds one of a product to the point of sale's cart by its name (the search's
// Enter takes the only match), `times` times.
void addToCart(const QString& name, int times)
{
    QWidget* search = waitForWidget([] { return byName(QStringLiteral("posSearch")); });
    ASSERT_NE(search, nullptr);
    for (int i = 0; i < times; ++i) {
        typeInto(search, name, kPersonKeyGapMs);
        settle(200);
        key(search, Qt::Key_Return);
        settle(200);
    }
}

// A cash sale at the desktop point of sale, opened from the side bar:
// `times` taps on the product's tile, the cart's total checked, saved.
void cashSaleAtTheDesk(const QString& product, int times, const QString& total)
{
    click(waitForWidget([] { return byName(QStringLiteral("startSale")); }));
    ASSERT_NE(waitForWidget([] { return byName(QStringLiteral("desktopPosPage")); }), nullptr);
    settle(500);
    addToCart(product, times);
    QWidget* shown = byName(QStringLiteral("totalValue"));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->property("text").toString().contains(total))
        << shown->property("text").toString().toStdString();
    click(byName(QStringLiteral("method_cash")));
    saveSale();
}

void desktopPosCashSale(Till&)
{
    cashSaleAtTheDesk(QStringLiteral("Sukari 1kg"), 3, QStringLiteral("10,500"));
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    // The stock follows the sale: 50 opened, 3 sold.
    openSide(QStringLiteral("stock"));
    const QStringList rows = rowsOf(waitForWidget([] { return byName(QStringLiteral("stockTable")); }));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].contains(QStringLiteral("47"))) << rows[0].toStdString();
}

void registration(Till&)
{
    click(waitForWidget([] { return byName(QStringLiteral("startButton")); }));
    ASSERT_NE(waitForWidget([] { return byName(QStringLiteral("RegisterPage")); }), nullptr);
    settle(800);
    // The desktop form is drawn scaled: its fields live in a window of their own.
    QWidget* form = byName(QStringLiteral("authBodyInner"));
    const auto edits = inReadingOrder(form, "QLineEdit");
    ASSERT_GE(edits.size(), 3);
    typeInto(edits[0], QStringLiteral("Juma Hassan"));
    typeInto(edits[1], QStringLiteral("0712345678"));
    typeInto(edits[2], QStringLiteral("Duka la Juma"));
    typeInto(byName(QStringLiteral("addressEdit")), QStringLiteral("Mtaa wa Uhuru, Kariakoo"));
    click(byName(form, QStringLiteral("nextButton")));
    ASSERT_NE(waitForWidget([] { return byName(QStringLiteral("BusinessTypePage")); }, 20000), nullptr);
}

void businessType(Till&)
{
    settle(400);
    QWidget* tile = waitForWidget([] { return text(QStringLiteral("Duka la Mangi & Supermarket")); });
    ASSERT_NE(tile, nullptr);
    click(tile);
    settle(200);
    click(byName(tile->window(), QStringLiteral("nextButton")));
    ASSERT_NE(waitForWidget([] { return byName(QStringLiteral("CreatePinPage")); }), nullptr);
}

void createPin(Till&)
{
    settle(800);
    typePin(kPin);
    settle(600);
    typePin(kPin);
    ASSERT_NE(waitForWidget([] { return byClass(QStringLiteral("AppShell")); }, 30000), nullptr);
}

// ---- step 2: the rest of the goods ------------------------------------------

// Opens the stock page's add menu and picks the entry titled `title`.
void addMenuEntry(const QString& title)
{
    openSide(QStringLiteral("stock"));
    QWidget* add = waitForWidget([] { return byName(QStringLiteral("addButton")); });
    ASSERT_NE(add, nullptr);
    ModalHandler pick([&](QWidget* modal) {
        if (modal->objectName() != QLatin1String("addMenu")) {
            return false;
        }
        for (QWidget* label : inReadingOrder(modal, "QLabel")) {
            if (label->property("text").toString() == title) {
                click(label->parentWidget());
                return true;
            }
        }
        return false;
    });
    click(add);
    waitFor([&] { return pick.handled(); }, 5000);
    ASSERT_TRUE(pick.handled()) << "no add menu entry " << title.toStdString();
    settle(300);
}

void serviceForm(Till&)
{
    addMenuEntry(QStringLiteral("Huduma"));
    QWidget* page = waitForWidget([] { return byName(QStringLiteral("addServicePage")); });
    ASSERT_NE(page, nullptr);
    settle(400);
    typeInto(byName(page, QStringLiteral("serviceName")), QStringLiteral("Kusaga Nafaka"));
    typeInto(byName(page, QStringLiteral("servicePrice")), QStringLiteral("1500"));
    click(byName(page, QStringLiteral("saveService")));
    ASSERT_TRUE(waitFor([] { return byName(QStringLiteral("addServicePage")) == nullptr; }, 10000))
        << "the service form stayed open";
    settle(300);
    EXPECT_TRUE(
        rowsOf(byName(QStringLiteral("stockTable"))).join(u'\n').contains(QStringLiteral("Kusaga Nafaka")));
}

// Twenty goods, as a shop types them into a spreadsheet.
struct ImportedGood
{
    const char* name;
    int quantity;
    int buying;
    int selling;
    const char* category;
    const char* unit;
};
const ImportedGood kImported[] = {
    {"Unga wa Ngano 2kg", 30, 3600, 4200, "Vyakula", "PCS"},
    {"Mchele 1kg", 40, 2600, 3200, "Vyakula", "KG"},
    {"Maharage 1kg", 25, 3000, 3800, "Vyakula", "KG"},
    {"Mafuta ya Kupikia 1L", 24, 5200, 6000, "Vyakula", "PCS"},
    {"Chumvi 500g", 60, 400, 600, "Vyakula", "PCS"},
    {"Chai Majani 100g", 35, 1200, 1600, "Vyakula", "PCS"},
    {"Sabuni ya Kufulia", 100, 500, 800, "Usafi", "PCS"},
    {"Sabuni ya Kuogea", 80, 900, 1200, "Usafi", "PCS"},
    {"Dawa ya Meno", 30, 2200, 2800, "Usafi", "PCS"},
    {"Kiberiti", 200, 50, 100, "Nyumbani", "PCS"},
    {"Mshumaa", 120, 150, 250, "Nyumbani", "PCS"},
    {"Betri AA", 48, 700, 1000, "Nyumbani", "PCS"},
    {"Kalamu", 200, 200, 500, "Ofisi", "PCS"},
    {"Daftari", 90, 800, 1200, "Ofisi", "PCS"},
    {"Coca-Cola 500ml", 48, 600, 1000, "Vinywaji", "PCS"},
    {"Maji 1.5L", 60, 700, 1000, "Vinywaji", "PCS"},
    {"Juisi ya Embe 1L", 24, 2300, 3000, "Vinywaji", "PCS"},
    {"Biskuti", 72, 300, 500, "Vitafunwa", "PCS"},
    {"Pipi", 300, 30, 50, "Vitafunwa", "PCS"},
    {"Karanga 250g", 40, 900, 1300, "Vitafunwa", "PCS"},
};

void csvImport(Till&)
{
    // The shop's file, where a person keeps documents.
    const QString file = sessionEnvironment().home + QStringLiteral("/home/bidhaa_mpya.csv");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("Jina La Bidhaa,Idadi,Bei ya kununua (Ya bidhaa Moja),Bei ya kuuza (Ya bidhaa Moja),Kundi,"
              "Packages\r\n");
    for (const ImportedGood& g : kImported) {
        out.write(QStringLiteral("%1,%2,%3,%4,%5,%6\r\n")
                      .arg(QString::fromUtf8(g.name))
                      .arg(g.quantity)
                      .arg(g.buying)
                      .arg(g.selling)
                      .arg(QString::fromUtf8(g.category), QString::fromUtf8(g.unit))
                      .toUtf8());
    }
    out.close();

    addMenuEntry(QStringLiteral("Pakia Excel / CSV"));
    QWidget* page = waitForWidget([] { return byName(QStringLiteral("bulkImportPage")); });
    ASSERT_NE(page, nullptr);
    settle(300);
    // The file selector plug-in's dialog: the file's path typed, then Enter.
    ModalHandler choose([&](QWidget* modal) { return answerFileDialog(modal, file); });
    click(byName(page, QStringLiteral("chooseFileButton")));
    ASSERT_TRUE(waitFor([&] { return choose.handled(); }, 10000)) << "no file dialog";
    QWidget* import = waitForWidget([] {
        QWidget* b = byName(QStringLiteral("importButton"));
        return b != nullptr && b->property("text").toString() == QLatin1String("Pakia Bidhaa 20") ? b
                                                                                                  : nullptr;
    });
    ASSERT_NE(import, nullptr) << "the file's twenty rows were not read as valid";
    click(import);
    QAbstractButton* confirm
        = qobject_cast<QAbstractButton*>(waitForWidget([] { return button(QStringLiteral("Pakia")); }));
    ASSERT_NE(confirm, nullptr);
    click(confirm);
    ASSERT_TRUE(waitFor([] { return byName(QStringLiteral("bulkImportPage")) == nullptr; }))
        << "the import page stayed";
    settle(300);
    openSide(QStringLiteral("stock"));
    const QString rows = rowsOf(byName(QStringLiteral("stockTable"))).join(u'\n');
    for (const ImportedGood& g : kImported) {
        EXPECT_TRUE(rows.contains(QString::fromUtf8(g.name))) << g.name;
    }
}

// Opens the detail page of a product from the stock table.
QWidget* openProduct(const QString& name)
{
    openSide(QStringLiteral("stock"));
    QWidget* table = waitForWidget([] { return byName(QStringLiteral("stockTable")); });
    if (table == nullptr || !clickRow(table, name)) {
        ADD_FAILURE() << "no stock row " << name.toStdString();
        return nullptr;
    }
    return waitForWidget([] { return byName(QStringLiteral("productDetailPage")); });
}

void closePage(QWidget* page)
{
    QPointer<QWidget> shown(page);
    click(byName(page, QStringLiteral("backButton")));
    EXPECT_TRUE(waitFor([&] { return shown.isNull() || !shown->isVisible(); }, 5000)) << "the page stayed";
    settle(200);
}

void priceTagRoll(Till&)
{
    QWidget* detail = openProduct(QStringLiteral("Sukari 1kg"));
    ASSERT_NE(detail, nullptr);
    settle(400);
    QWidget* print = byName(detail, QStringLiteral("printTags"));
    ASSERT_NE(print, nullptr);
    // The roll goes to the system's print dialog; the shop keeper looks and
    // cancels it (no tag printer on this machine).
    ModalHandler dialog = printDialogCancelled();
    click(print);
    EXPECT_TRUE(waitFor([&] { return dialog.handled(); }, 10000))
        << "the tag roll was not offered to the printer";
    settle(300);
    closePage(detail);
}

void supplierFirst()
{
    openSide(QStringLiteral("more"));
    QWidget* tile = waitForWidget([] {
        return find([](QWidget* w) {
            return w->objectName() == QLatin1String("navTile")
                && w->property("entryKey").toString() == QLatin1String("wasambazaji");
        });
    });
    ASSERT_NE(tile, nullptr);
    click(tile);
    QWidget* fab = waitForWidget([] { return byName(QStringLiteral("addSupplierFab")); });
    ASSERT_NE(fab, nullptr);
    click(fab);
    QWidget* sheet = waitForWidget([] { return byName(QStringLiteral("supplierAddSheet")); });
    ASSERT_NE(sheet, nullptr);
    settle(400);
    typeInto(byName(sheet, QStringLiteral("supplierName")), QStringLiteral("Bakari Said"));
    typeInto(byName(sheet, QStringLiteral("supplierPhone")), QStringLiteral("0754111222"));
    typeInto(byName(sheet, QStringLiteral("supplierBusiness")), QStringLiteral("Bakari Wholesalers"));
    click(byName(sheet, QStringLiteral("saveSupplier")));
    ASSERT_TRUE(waitFor([] { return byName(QStringLiteral("supplierAddSheet")) == nullptr; }));
    settle(300);
}

void stockFromSupplierOnCredit(Till&)
{
    supplierFirst();
    QWidget* detail = openProduct(QStringLiteral("Sukari 1kg"));
    ASSERT_NE(detail, nullptr);
    click(waitForWidget([&] { return byName(detail, QStringLiteral("stockIn")); }));
    QWidget* page = waitForWidget([] { return byName(QStringLiteral("addStockPage")); });
    ASSERT_NE(page, nullptr);
    settle(400);
    typeInto(byName(page, QStringLiteral("quantity")), QStringLiteral("24"));
    auto* box = qobject_cast<QComboBox*>(byName(page, QStringLiteral("supplierBox")));
    ASSERT_NE(box, nullptr);
    box->setFocus();
    key(box, Qt::Key_Down);
    settle(200);
    ASSERT_EQ(box->currentIndex(), 1);
    click(waitForWidget([&] { return byName(page, QStringLiteral("creditTile")); }));
    settle(200);
    click(byName(page, QStringLiteral("saveStock")));
    ASSERT_TRUE(waitFor([] { return byName(QStringLiteral("addStockPage")) == nullptr; }))
        << "the stock page stayed";
    settle(400);
}

void stockLoss(Till&)
{
    QWidget* detail = byName(QStringLiteral("productDetailPage"));
    if (detail == nullptr) {
        detail = openProduct(QStringLiteral("Sukari 1kg"));
    }
    ASSERT_NE(detail, nullptr);
    click(waitForWidget([&] { return byName(detail, QStringLiteral("stockOut")); }));
    QWidget* sheet = waitForWidget([] { return byName(QStringLiteral("stockLossSheet")); });
    ASSERT_NE(sheet, nullptr);
    settle(400);
    const auto chips = inReadingOrder(byName(sheet, QStringLiteral("reasonChips")), "QAbstractButton");
    ASSERT_FALSE(chips.isEmpty());
    click(chips.first());
    QWidget* quantity = byName(sheet, QStringLiteral("lossQuantity"));
    static_cast<QLineEdit*>(quantity)->clear();
    typeInto(quantity, QStringLiteral("2"));
    click(byName(sheet, QStringLiteral("saveLoss")));
    ASSERT_TRUE(waitFor([] { return byName(QStringLiteral("stockLossSheet")) == nullptr; }))
        << "the loss sheet stayed";
    settle(300);
    closePage(detail);
    // 50 opened, 3 sold, 24 in from the supplier, 2 lost.
    openSide(QStringLiteral("stock"));
    const QStringList rows = rowsOf(byName(QStringLiteral("stockTable")));
    bool seen = false;
    for (const QString& row : rows) {
        if (row.contains(QStringLiteral("Sukari 1kg"))) {
            seen = true;
            EXPECT_TRUE(row.contains(QStringLiteral("69"))) << row.toStdString();
        }
    }
    EXPECT_TRUE(seen);
}

// ---- step 3: sales through the phone-order screen ---------------------------

// The order screen at a phone's width: the till's window narrowed to a
// phone's, the sales tab of the bottom bar, its sell button.
QWidget* openPhoneOrder(Till& till)
{
    till.window().resize(420, 860);
    QWidget* bar = waitForWidget([] { return byName(QStringLiteral("bottomBar")); });
    if (bar == nullptr) {
        ADD_FAILURE() << "no bottom bar at a phone's width";
        return nullptr;
    }
    settle(300);
    // Five tabs side by side; the second is Mauzo.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() * 3 / 10, bar->height() / 2));
    QWidget* sell = waitForWidget([] { return byName(QStringLiteral("sellButton")); });
    if (sell == nullptr) {
        ADD_FAILURE() << "no sell button on the sales tab";
        return nullptr;
    }
    settle(300);
    click(sell);
    return waitForWidget([] { return byName(QStringLiteral("productButton")); });
}

void orderLine(const QString& name, const QString& quantity)
{
    click(waitForWidget([] { return byName(QStringLiteral("productButton")); }));
    QWidget* picker = waitForWidget([] { return byName(QStringLiteral("selectProductPage")); });
    ASSERT_NE(picker, nullptr);
    settle(300);
    typeInto(byName(picker, QStringLiteral("productSearch")), name);
    settle(300);
    ASSERT_TRUE(clickRow(byName(picker, QStringLiteral("productList")), name)) << name.toStdString();
    QWidget* sheet = waitForWidget([] { return byName(QStringLiteral("quantitySheet")); });
    ASSERT_NE(sheet, nullptr);
    settle(300);
    typeInto(byName(sheet, QStringLiteral("quantityField")), quantity);
    click(byName(sheet, QStringLiteral("addToOrder")));
    ASSERT_TRUE(waitFor([] {
        return byName(QStringLiteral("quantitySheet")) == nullptr
            && byName(QStringLiteral("selectProductPage")) == nullptr;
    })) << "the quantity sheet stayed";
    settle(300);
}

void saveOrderAs(const QString& tile)
{
    click(byName(QStringLiteral("saveOrder")));
    QWidget* sheet = waitForWidget([] { return byName(QStringLiteral("paymentSheet")); });
    ASSERT_NE(sheet, nullptr);
    settle(300);
    click(byName(sheet, QStringLiteral("typePaid")));
    QWidget* method = waitForWidget([&] { return byName(tile); });
    ASSERT_NE(method, nullptr);
    click(method);
    ASSERT_TRUE(waitFor([] { return byName(QStringLiteral("orderPage")) == nullptr; }))
        << "the order stayed open";
    settle(300);
}

void backToDesktop(Till& till)
{
    till.window().resize(1366, 768);
    settle(300);
}

void phoneOrderMobile(Till& till)
{
    ASSERT_NE(openPhoneOrder(till), nullptr);
    orderLine(QStringLiteral("Mchele 1kg"), QStringLiteral("2"));
    saveOrderAs(QStringLiteral("method:mobile"));
    backToDesktop(till);
}

void phoneOrderCreditToNewCustomer(Till& till)
{
    ASSERT_NE(openPhoneOrder(till), nullptr);
    orderLine(QStringLiteral("Sukari 1kg"), QStringLiteral("4"));
    click(byName(QStringLiteral("saveOrder")));
    QWidget* sheet = waitForWidget([] { return byName(QStringLiteral("paymentSheet")); });
    ASSERT_NE(sheet, nullptr);
    settle(300);
    click(byName(sheet, QStringLiteral("typeUnpaid")));
    click(waitForWidget([] { return byName(QStringLiteral("customerTile")); }));
    QWidget* pick = waitForWidget([] { return byName(QStringLiteral("selectCustomerPage")); });
    ASSERT_NE(pick, nullptr);
    settle(300);
    click(byName(pick, QStringLiteral("addCustomerButton")));
    QWidget* add = waitForWidget([] { return byName(QStringLiteral("addCustomerSheet")); });
    ASSERT_NE(add, nullptr);
    settle(300);
    typeInto(byName(add, QStringLiteral("customerName")), QStringLiteral("Asha Mwinyi"));
    typeInto(byName(add, QStringLiteral("customerPhone")), QStringLiteral("713555666"));
    click(byName(add, QStringLiteral("saveCustomer")));
    QWidget* save = waitForWidget([] {
        QWidget* tile = byName(QStringLiteral("customerTile"));
        return tile != nullptr && tile->property("text").toString() == QLatin1String("Asha Mwinyi")
            ? byName(QStringLiteral("saveDebt"))
            : nullptr;
    });
    ASSERT_NE(save, nullptr) << "the new customer was not chosen for the debt";
    click(save);
    ASSERT_TRUE(waitFor([] { return byName(QStringLiteral("orderPage")) == nullptr; }))
        << "the order stayed open";
    settle(300);
    backToDesktop(till);
}

void phoneOrderDiscounted(Till& till)
{
    ASSERT_NE(openPhoneOrder(till), nullptr);
    orderLine(QStringLiteral("Unga wa Ngano 2kg"), QStringLiteral("3"));
    click(byName(QStringLiteral("discountToggle")));
    QWidget* discount = waitForWidget([] { return byName(QStringLiteral("discountField")); });
    ASSERT_NE(discount, nullptr);
    typeInto(discount, QStringLiteral("600"));
    settle(200);
    saveOrderAs(QStringLiteral("method:cash"));
    backToDesktop(till);
}

// ---- step 3: the receipt on the counter's printer, and as a PDF -------------

// The counter's receipt printer: a raw socket queue of the session's private
// CUPS server (set up before the app loads).
test::SocketPrinter* receiptPrinter = nullptr;
const QString kReceiptQueue = QStringLiteral("tendaro-counter");

QWidget* moreTile(const QString& entryKey)
{
    openSide(QStringLiteral("more"));
    return waitForWidget([&] {
        return find([&](QWidget* w) {
            return w->objectName() == QLatin1String("navTile")
                && w->property("entryKey").toString() == entryKey;
        });
    });
}

void receiptPrinterChosen(Till&)
{
    QWidget* tile = moreTile(QStringLiteral("vifaa"));
    ASSERT_NE(tile, nullptr);
    click(tile);
    QWidget* page = waitForWidget([] { return byName(QStringLiteral("posDevicesPage")); });
    ASSERT_NE(page, nullptr);
    // The server's only queue is its default: the screen keeps it as the
    // receipt printer.
    auto* box
        = qobject_cast<QComboBox*>(waitForWidget([&] { return byName(page, QStringLiteral("printerBox")); }));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(waitFor([&] { return box->currentText() == kReceiptQueue; }))
        << "the printer list shows " << box->currentText().toStdString();
    closePage(page);
}

// The folder the walk's receipts are saved to as PDF files.
QString receiptsFolder()
{
    return sessionEnvironment().home + QStringLiteral("/home/risiti");
}

QString pdfText(const QString& file)
{
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    if (!pdftotext.waitForFinished(20000)) {
        pdftotext.kill();
        pdftotext.waitForFinished();
        return {};
    }
    return QString::fromUtf8(pdftotext.readAllStandardOutput());
}

// The sales history of the desktop's sales tab.
QWidget* salesHistory()
{
    openSide(QStringLiteral("sales"));
    click(waitForWidget([] { return byName(QStringLiteral("hubHistory")); }));
    return waitForWidget([] { return byName(QStringLiteral("salesList")); });
}

bool clickRowAt(QWidget* view, int row)
{
    auto* items = qobject_cast<QAbstractItemView*>(view);
    if (items == nullptr || items->model() == nullptr || row >= items->model()->rowCount()) {
        return false;
    }
    const QModelIndex index = items->model()->index(row, 0);
    items->scrollTo(index);
    QTest::mouseClick(items->viewport(), Qt::LeftButton, {}, items->visualRect(index).center());
    return true;
}

// From a sale's detail page: its receipt shared as a PDF saved to `file`;
// the receipt's text as pdftotext reads it.
QString shareReceiptAsPdf(QWidget* detail, const QString& file)
{
    click(waitForWidget([&] { return byName(detail, QStringLiteral("invoiceButton")); }));
    QWidget* invoice = waitForWidget([] { return byName(QStringLiteral("invoicePage")); });
    if (invoice == nullptr) {
        ADD_FAILURE() << "no receipt page";
        return {};
    }
    settle(300);
    ModalHandler save([&](QWidget* modal) { return answerFileDialog(modal, file); });
    click(byName(invoice, QStringLiteral("shareReceipt")));
    EXPECT_TRUE(waitFor([&] { return save.handled() && QFile::exists(file); }))
        << "the receipt was not saved";
    settle(300);
    closePage(invoice);
    return pdfText(file);
}

void receiptPrintedAndShared(Till&)
{
    ASSERT_NE(receiptPrinter, nullptr);
    QWidget* list = salesHistory();
    ASSERT_NE(list, nullptr);
    settle(300);
    ASSERT_TRUE(clickRow(list, QStringLiteral("Mchele 1kg")));
    QWidget* detail = waitForWidget([] { return byName(QStringLiteral("orderDetailPage")); });
    ASSERT_NE(detail, nullptr);
    settle(300);
    click(byName(detail, QStringLiteral("invoiceButton")));
    QWidget* invoice = waitForWidget([] { return byName(QStringLiteral("invoicePage")); });
    ASSERT_NE(invoice, nullptr);
    settle(300);
    click(byName(invoice, QStringLiteral("printReceipt")));
    ASSERT_TRUE(waitFor([] { return receiptPrinter->jobsEnded > 0; }, 20000))
        << "no job reached the counter's printer";
    // The queue passes the job on as it came: the receipt as a PDF document.
    QDir().mkpath(receiptsFolder());
    const QString printed = sessionEnvironment().home + QStringLiteral("/printed-receipt.pdf");
    QFile job(printed);
    ASSERT_TRUE(job.open(QIODevice::WriteOnly));
    job.write(receiptPrinter->received);
    job.close();
    const QString onPaper = pdfText(printed);
    EXPECT_TRUE(onPaper.contains(QStringLiteral("Mchele 1kg"))) << onPaper.toStdString();
    EXPECT_TRUE(onPaper.contains(QStringLiteral("6,400"))) << onPaper.toStdString();
    closePage(invoice);
    QDir().mkpath(receiptsFolder());
    const QString text = shareReceiptAsPdf(detail, receiptsFolder() + QStringLiteral("/mchele.pdf"));
    EXPECT_TRUE(text.contains(QStringLiteral("JUMLA KUBWA"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("6,400"))) << text.toStdString();
    closePage(detail);
}

// ---- step 4: the back office -------------------------------------------------

// Every sale of the day in the history, each receipt shared as a PDF into the
// receipts folder (the books are checked against them).
void salesInHistory(Till&)
{
    QWidget* list = salesHistory();
    ASSERT_NE(list, nullptr);
    settle(300);
    const QStringList rows = rowsOf(list);
    ASSERT_EQ(rows.size(), 4) << rows.join(u'\n').toStdString();
    for (int r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(rows[r].toStdString());
        ASSERT_TRUE(clickRowAt(salesHistory(), r));
        QWidget* detail = waitForWidget([] { return byName(QStringLiteral("orderDetailPage")); });
        ASSERT_NE(detail, nullptr);
        settle(300);
        const QString text
            = shareReceiptAsPdf(detail, receiptsFolder() + QStringLiteral("/risiti-%1.pdf").arg(r + 1));
        EXPECT_TRUE(text.contains(QStringLiteral("JUMLA KUBWA"))) << text.toStdString();
        EXPECT_TRUE(text.contains(rows[r])) << text.toStdString();
        closePage(detail);
    }
    // The first receipt was shared once already.
    QFile::remove(receiptsFolder() + QStringLiteral("/mchele.pdf"));
}

// Opens the sale of `product` from the history, then its refund page.
QWidget* openRefund(const QString& product)
{
    QWidget* list = salesHistory();
    if (list == nullptr || !clickRow(list, product)) {
        ADD_FAILURE() << "no sale of " << product.toStdString();
        return nullptr;
    }
    QWidget* detail = waitForWidget([] { return byName(QStringLiteral("orderDetailPage")); });
    if (detail == nullptr) {
        return nullptr;
    }
    settle(300);
    click(waitForWidget([&] { return byName(detail, QStringLiteral("refundButton")); }));
    QWidget* page = waitForWidget([] { return byName(QStringLiteral("refundPage")); });
    settle(300);
    return page;
}

void confirmRefund(QWidget* page)
{
    settle(150);
    click(byName(page, QStringLiteral("confirmRefund")));
    QAbstractButton* yes = qobject_cast<QAbstractButton*>(waitForWidget([] {
        QAbstractButton* b = button(QStringLiteral("Thibitisha"));
        return b != nullptr && b->objectName() != QLatin1String("confirmRefund") ? b : nullptr;
    }));
    ASSERT_NE(yes, nullptr) << "no confirmation asked";
    settle(300);
    click(yes);
    ASSERT_TRUE(waitFor([] { return byName(QStringLiteral("refundPage")) == nullptr; }))
        << "the refund page stayed";
    settle(300);
    if (QWidget* detail = byName(QStringLiteral("orderDetailPage"))) {
        closePage(detail);
    }
}

// One of the two bags of rice comes back, into stock.
void partialRefund(Till&)
{
    QWidget* page = openRefund(QStringLiteral("Mchele 1kg"));
    ASSERT_NE(page, nullptr);
    // The page offers all of a line back; one less.
    click(byName(page, QStringLiteral("minus0")));
    click(byName(page, QStringLiteral("reasonChip0")));
    settle(150);
    EXPECT_EQ(byName(page, QStringLiteral("count0"))->property("text").toString(), QStringLiteral("1"));
    confirmRefund(page);
}

// The whole discounted sale comes back, damaged: not into stock.
void fullRefund(Till&)
{
    QWidget* page = openRefund(QStringLiteral("Unga wa Ngano 2kg"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(byName(page, QStringLiteral("count0"))->property("text").toString(), QStringLiteral("3"));
    // "Damaged" keeps the goods out of stock.
    click(byName(page, QStringLiteral("reasonChip1")));
    settle(150);
    auto* restock = qobject_cast<QAbstractButton*>(byName(page, QStringLiteral("restockSwitch")));
    ASSERT_NE(restock, nullptr);
    EXPECT_FALSE(restock->isChecked());
    confirmRefund(page);
}

// The links the program handed to the system, one a line.
QStringList recordedLinks()
{
    QFile in(sessionEnvironment().home + QStringLiteral("/links.txt"));
    if (!in.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(in.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

void debtPaymentAndReminder(Till&)
{
    openSide(QStringLiteral("analytics"));
    QWidget* debts = waitForWidget([] { return byName(QStringLiteral("debtList")); });
    ASSERT_NE(debts, nullptr);
    settle(400);
    ASSERT_EQ(rowsOf(debts).size(), 1);
    ASSERT_TRUE(clickRowAt(debts, 0));
    QWidget* detail = waitForWidget([] { return byName(QStringLiteral("debtDetailPage")); });
    ASSERT_NE(detail, nullptr);
    settle(300);
    click(byName(detail, QStringLiteral("payDebt")));
    QWidget* sheet = waitForWidget([] { return byName(QStringLiteral("debtPaymentSheet")); });
    ASSERT_NE(sheet, nullptr);
    settle(300);
    typeInto(byName(sheet, QStringLiteral("paymentAmount")), QStringLiteral("5000"));
    click(byName(sheet, QStringLiteral("continuePayment")));
    click(waitForWidget([&] { return byName(sheet, QStringLiteral("method_cash")); }));
    settle(150);
    click(waitForWidget([&] { return byName(sheet, QStringLiteral("savePayment")); }));
    ASSERT_TRUE(waitFor([] { return byName(QStringLiteral("debtPaymentSheet")) == nullptr; }))
        << "the payment sheet stayed";
    settle(300);
    closePage(detail);

    // The card's reminder chip, at its foot on the right.
    auto* list
        = qobject_cast<QAbstractItemView*>(waitForWidget([] { return byName(QStringLiteral("debtList")); }));
    ASSERT_NE(list, nullptr);
    const QRect card = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(
        list->viewport(), Qt::LeftButton, {}, QPoint(card.right() - 16 - 12 - 30, card.bottom() - 10 - 22));
    QWidget* reminder = waitForWidget([] { return byName(QStringLiteral("reminderSheet")); });
    ASSERT_NE(reminder, nullptr) << "the reminder chip did not answer";
    settle(300);
    click(byName(reminder, QStringLiteral("reminderWhatsApp")));
    ASSERT_TRUE(waitFor([] { return !recordedLinks().isEmpty(); })) << "no link was handed on";
    const QString link = recordedLinks().constLast();
    EXPECT_TRUE(link.contains(QStringLiteral("255713555666"))) << link.toStdString();
    // 14,000 owed, 5,000 paid.
    EXPECT_TRUE(link.contains(QStringLiteral("9%2C000")) || link.contains(QStringLiteral("9,000")))
        << link.toStdString();
    settle(300);
}

void expenseWithNewCategory(Till&)
{
    openSide(QStringLiteral("analytics"));
    click(waitForWidget([] { return byName(QStringLiteral("recordExpenseButton")); }));
    QWidget* sheet = waitForWidget([] { return byName(QStringLiteral("addExpenseSheet")); });
    ASSERT_NE(sheet, nullptr);
    settle(300);
    click(byName(sheet, QStringLiteral("expenseCategoryRow")));
    click(waitForWidget([] { return byName(QStringLiteral("addCategoryOption")); }));
    QWidget* name = waitForWidget([] { return byName(QStringLiteral("expenseCategoryName")); });
    ASSERT_NE(name, nullptr);
    settle(300);
    typeInto(name, QStringLiteral("Usafiri"));
    click(byName(QStringLiteral("expenseCategorySave")));
    ASSERT_TRUE(waitFor([&] {
        QWidget* chosen = byName(sheet, QStringLiteral("expenseCategoryText"));
        return chosen != nullptr && chosen->property("text").toString() == QLatin1String("Usafiri");
    })) << "the new category was not chosen";
    typeInto(byName(sheet, QStringLiteral("expenseAmount")), QStringLiteral("7000"));
    click(byName(sheet, QStringLiteral("saveExpense")));
    ASSERT_TRUE(waitFor([] { return byName(QStringLiteral("addExpenseSheet")) == nullptr; }))
        << "the expense sheet stayed";
    settle(300);
    EXPECT_NE(waitForWidget([] { return text(QStringLiteral("Usafiri")); }), nullptr);
}

void note(Till&)
{
    QWidget* tile = moreTile(QStringLiteral("kumbukumbu"));
    ASSERT_NE(tile, nullptr);
    click(tile);
    QWidget* page = waitForWidget([] { return byName(QStringLiteral("notesPage")); });
    ASSERT_NE(page, nullptr);
    settle(300);
    QWidget* add = byName(page, QStringLiteral("addNoteFab"));
    click(add != nullptr ? add : byName(page, QStringLiteral("addNoteAction")));
    QWidget* sheet = waitForWidget([] { return byName(QStringLiteral("addNoteSheet")); });
    ASSERT_NE(sheet, nullptr);
    settle(300);
    typeInto(byName(sheet, QStringLiteral("noteTitleField")), QStringLiteral("Oda ya kesho"));
    typeInto(byName(sheet, QStringLiteral("noteContentField")), QStringLiteral("Agiza sukari mifuko 20"));
    click(byName(sheet, QStringLiteral("saveNote")));
    ASSERT_TRUE(waitFor([] { return byName(QStringLiteral("addNoteSheet")) == nullptr; }))
        << "the note sheet stayed";
    EXPECT_NE(waitForWidget([] { return text(QStringLiteral("Oda ya kesho")); }), nullptr);
    closePage(page);
}

// ---- step 5: the day's figures on the home tab, the report and the stock ----

QString stockRow(const QString& product);

// The day so far, worked out from the steps above (whole TZS).
// Sales: 3 Sukari cash, 2 Mchele by mobile, 4 Sukari on credit, 3 Unga less 600.
constexpr qint64 kDaySales = 3 * 3500 + 2 * 3200 + 4 * 3500 + (3 * 4200 - 600); // 42,900
// A refund gives back what was paid for the goods: 1 Mchele, then all 3 Unga
// at their price less the sale's discount.
constexpr qint64 kDayRefunds = 3200 + (3 * 4200 - 600); // 15,200
// Money in: the cash sale, the rice less the bag paid back, the debt payment;
// the flour's money all went back.
constexpr qint64 kDayCashIn = 10500 + (6400 - 3200) + 5000; // 18,700
// Each sale's cost share of its cash, cash × cost of the goods kept ÷ money
// kept: the 3 Sukari (8,400); the rice 3,200 × 2,600 ÷ 3,200 (2,600, the bag
// kept); the credit sale 5,000 × 11,200 ÷ 14,000 (4,000).
constexpr qint64 kDayCogs = 8400 + 2600 + 4000; // 15,000
constexpr qint64 kDayExpenses = 7000;
// 2 Sukari lost, and the 3 Unga that came back damaged, at buying prices.
constexpr qint64 kDayLosses = 2 * 2800 + 3 * 3600; // 16,400
constexpr qint64 kDayProfit = kDayCashIn - kDayCogs - kDayExpenses - kDayLosses; // -19,700
// What Asha still owes: 14,000 on credit, 5,000 paid.
constexpr qint64 kDayNewDebt = 14000 - 5000;

// The goods' stock at this point of the day: Sukari 50 − 3 + 24 − 2 − 4, Mchele
// 40 − 2 + 1, Unga 30 − 3 (back damaged, not into stock), the rest as imported.
qint64 stockNow(const QString& name, qint64 imported)
{
    if (name == QLatin1String("Mchele 1kg")) {
        return 39;
    }
    if (name == QLatin1String("Unga wa Ngano 2kg")) {
        return 27;
    }
    return imported;
}

// The stock's value at selling (or buying) prices: Sukari's 65 and every
// imported good's stock now (every unit bought at the goods' one buying price).
qint64 stockValue(bool selling)
{
    qint64 sum = 65 * (selling ? 3500 : 2800);
    for (const ImportedGood& g : kImported) {
        sum += stockNow(QString::fromUtf8(g.name), g.quantity) * (selling ? g.selling : g.buying);
    }
    return sum;
}

QString tzs(qint64 amount)
{
    return QLocale(QLocale::English).toString(amount);
}

// A figure card of the home tab by its label.
QWidget* metricCard(const QString& label)
{
    return find([&](QWidget* w) {
        if (w->objectName() != QLatin1String("metricCard")) {
            return false;
        }
        QWidget* l = byName(w, QStringLiteral("metricLabel"));
        return l != nullptr && l->accessibleName() == label;
    });
}

// The texts of the home tab's labels named `name`, in reading order.
QStringList labelsNamed(const QString& name)
{
    QStringList texts;
    for (QWidget* label : inReadingOrder(byName(QStringLiteral("dashboardContent")), "QLabel")) {
        if (label->objectName() == name) {
            texts << label->property("text").toString();
        }
    }
    return texts;
}

// The figure a card paints, as it gives it to screen readers ("1,200 TZS"),
// or empty while hidden.
QString shownAmount(QWidget* card, const QString& valueName)
{
    QWidget* value = card != nullptr ? byName(card, valueName) : nullptr;
    return value != nullptr ? value->accessibleName() : QString();
}

void dashboardAgrees(Till&)
{
    openSide(QStringLiteral("dashboard"));
    ASSERT_NE(waitForWidget([] { return byName(QStringLiteral("dashboardPage")); }), nullptr);
    settle(600);
    QWidget* today = waitForWidget([] { return byName(QStringLiteral("todaySalesCard")); });
    QWidget* profit = metricCard(QStringLiteral("Faida ya leo"));
    QWidget* stock = metricCard(QStringLiteral("Thamani ya stock"));
    ASSERT_NE(today, nullptr);
    ASSERT_NE(profit, nullptr);
    ASSERT_NE(stock, nullptr);

    // Amounts stay behind the eye until asked for.
    EXPECT_EQ(shownAmount(today, QStringLiteral("todayAmount")), QString());
    EXPECT_NE(byName(today, QStringLiteral("hiddenBar")), nullptr);
    EXPECT_EQ(shownAmount(profit, QStringLiteral("metricValue")), QString());
    EXPECT_NE(byName(profit, QStringLiteral("hiddenBar")), nullptr);
    QWidget* recent = byName(QStringLiteral("salesCount"));
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(recent->property("text").toString(), QStringLiteral("4"));
    QStringList amounts = labelsNamed(QStringLiteral("amount"));
    EXPECT_EQ(amounts, QStringList(4, QStringLiteral("TZS ••••")));
    // The stock's value has no eye.
    EXPECT_EQ(
        shownAmount(stock, QStringLiteral("metricValue")), tzs(stockValue(true)) + QStringLiteral(" TZS"));

    click(byName(today, QStringLiteral("eyeButton")));
    settle(300);
    // Refunds are not taken off the day's sales.
    EXPECT_EQ(shownAmount(today, QStringLiteral("todayAmount")), tzs(kDaySales) + QStringLiteral(" TZS"));
    EXPECT_EQ(shownAmount(profit, QStringLiteral("metricValue")), QString()) << "one eye opened both";
    click(byName(profit, QStringLiteral("eyeButton")));
    settle(300);
    EXPECT_EQ(
        shownAmount(profit, QStringLiteral("metricValue")), u'-' + tzs(-kDayProfit) + QStringLiteral(" TZS"));
    amounts = labelsNamed(QStringLiteral("amount"));
    // Newest first.
    EXPECT_EQ(amounts,
        (QStringList{QStringLiteral("TZS 12,000"), QStringLiteral("TZS 14,000"), QStringLiteral("TZS 6,400"),
            QStringLiteral("TZS 10,500")}));
    const QStringList stockCells = labelsNamed(QStringLiteral("stockCount"));
    // Low, expiring, fast: no goods is down to 5 or to under a week of the
    // day's pace, and Sukari expires a month from today.
    ASSERT_EQ(stockCells.size(), 3);
    EXPECT_EQ(stockCells[0], QStringLiteral("0"));
    EXPECT_EQ(stockCells[1], QStringLiteral("0"));

    // The advice: Asha's debt, and an expense that is a quarter of the
    // month's sales less refunds (7,000 of 27,700: 25%).
    const QString owed = QStringLiteral("Unadai TZS ") + tzs(kDayNewDebt);
    const QString expenses = QStringLiteral("Matumizi ni 25% ya mauzo");
    QMap<QString, QString> seen;
    waitFor(
        [&] {
            QWidget* card = byName(QStringLiteral("tipCard"));
            if (card != nullptr) {
                seen.insert(card->accessibleName(), card->accessibleDescription());
            }
            return seen.contains(owed) && seen.contains(expenses);
        },
        40000);
    for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
        std::printf("advice: %s — %s\n", qPrintable(it.key()), qPrintable(it.value()));
    }
    EXPECT_EQ(seen.value(owed), QStringLiteral("Mteja 1 anadaiwa. Wakumbushe kupitia Madeni."));
    EXPECT_EQ(seen.value(expenses),
        QStringLiteral("Mwezi huu matumizi ni TZS 7,000. Kubwa zaidi: Usafiri (TZS 7,000)."));

    // The bell: the day's activity, newest first.
    click(byName(QStringLiteral("bellButton")));
    QWidget* list = waitForWidget([] { return byName(QStringLiteral("activityList")); });
    ASSERT_NE(list, nullptr);
    settle(500);
    const QStringList feed = rowsOf(list);
    std::printf("activity: %s\n", qPrintable(feed.join(QStringLiteral(" / "))));
    EXPECT_EQ(feed.value(0), QStringLiteral("LEO"));
    for (const QString& entry : {QStringLiteral("Mauzo mapya TZS 10,500"),
             QStringLiteral("Mauzo mapya TZS 6,400"), QStringLiteral("Deni jipya TZS 14,000"),
             QStringLiteral("Mauzo mapya TZS 12,000"), QStringLiteral("Deni limelipwa TZS 5,000"),
             QStringLiteral("Matumizi TZS 7,000"), QStringLiteral("Stock imeondolewa: Sukari 1kg × 2")}) {
        EXPECT_TRUE(feed.contains(entry)) << entry.toStdString();
    }
    // The expense came after the sales.
    EXPECT_LT(feed.indexOf(QStringLiteral("Matumizi TZS 7,000")),
        feed.indexOf(QStringLiteral("Mauzo mapya TZS 10,500")));
    key(byName(QStringLiteral("activityTitle")), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([] { return byName(QStringLiteral("activitySheet")) == nullptr; }, 5000))
        << "the activity sheet stayed";
    settle(300);
}

// A report figure: the tile's value ("1,200 TZS") by the tile's label.
QString kpiValue(QWidget* page, const QString& label)
{
    for (QWidget* tile : inReadingOrder(page, "QWidget")) {
        if (tile->objectName() == QLatin1String("kpi") && tile->accessibleName() == label) {
            QWidget* value = byName(tile, QStringLiteral("kpiValue"));
            return value != nullptr ? value->property("text").toString() : QString();
        }
    }
    return {};
}

QString heroRow(QWidget* page, const QString& label)
{
    for (QWidget* row : inReadingOrder(page, "QLabel")) {
        if (row->objectName() == QLatin1String("heroRow") && row->accessibleName() == label) {
            return row->property("text").toString();
        }
    }
    return {};
}

// The report opened from the home tab's quick action.
QWidget* openReports()
{
    openSide(QStringLiteral("dashboard"));
    QWidget* tile = waitForWidget([] {
        return find([](QWidget* w) {
            QWidget* title = w->objectName() == QLatin1String("quickAction")
                ? byName(w, QStringLiteral("quickTitle"))
                : nullptr;
            return title != nullptr && title->accessibleName() == QLatin1String("Ripoti");
        });
    });
    if (tile == nullptr) {
        ADD_FAILURE() << "no reports action on the home tab";
        return nullptr;
    }
    click(tile);
    return waitForWidget([] { return byName(QStringLiteral("reportsPage")); });
}

void leoReport(Till&)
{
    QWidget* page = openReports();
    ASSERT_NE(page, nullptr);
    settle(600);
    QWidget* leo = waitForWidget([&] { return byName(page, QStringLiteral("chip_today")); });
    ASSERT_NE(leo, nullptr);
    EXPECT_TRUE(leo->property("checked").toBool()) << "the report does not open on today";
    click(leo);
    settle(600);
    const QString tzsWord = QStringLiteral(" TZS");
    EXPECT_EQ(byName(page, QStringLiteral("heroTitle"))->property("text").toString(),
        QStringLiteral("FAIDA HALISI"));
    EXPECT_EQ(byName(page, QStringLiteral("heroValue"))->property("text").toString(),
        u'-' + tzs(-kDayProfit) + tzsWord);
    const QString minus = QStringLiteral("\u2212");
    EXPECT_EQ(heroRow(page, QStringLiteral("Pesa iliyoingia")), tzs(kDayCashIn) + tzsWord);
    EXPECT_EQ(heroRow(page, QStringLiteral("Gharama ya bidhaa")), minus + tzs(kDayCogs) + tzsWord);
    EXPECT_EQ(heroRow(page, QStringLiteral("Matumizi")), minus + tzs(kDayExpenses) + tzsWord);
    EXPECT_EQ(heroRow(page, QStringLiteral("Hasara ya stock")), minus + tzs(kDayLosses) + tzsWord);
    EXPECT_EQ(kpiValue(page, QStringLiteral("Mauzo (4)")), tzs(kDaySales) + tzsWord);
    EXPECT_EQ(kpiValue(page, QStringLiteral("Wastani kwa mauzo")), tzs(kDaySales / 4) + tzsWord);
    EXPECT_EQ(kpiValue(page, QStringLiteral("Madeni mapya")), tzs(kDayNewDebt) + tzsWord);
    EXPECT_EQ(kpiValue(page, QStringLiteral("Madeni yaliyolipwa")), tzs(5000) + tzsWord);
    EXPECT_EQ(kpiValue(page, QStringLiteral("Matumizi")), tzs(kDayExpenses) + tzsWord);
    QWidget* ratio = text(QStringLiteral("25% ya mauzo"));
    EXPECT_NE(ratio, nullptr) << "no expense ratio under the expenses";
    EXPECT_EQ(kpiValue(page, QStringLiteral("Marejesho")), tzs(kDayRefunds) + tzsWord);

    // Its PDF, saved where the owner keeps documents (not among the receipts).
    QWidget* exportPdf = byName(page, QStringLiteral("exportPdf"));
    ASSERT_NE(exportPdf, nullptr);
    const QString file = sessionEnvironment().home + QStringLiteral("/home/ripoti-leo.pdf");
    ModalHandler save([&](QWidget* modal) { return answerFileDialog(modal, file); });
    click(exportPdf);
    ASSERT_TRUE(waitFor([&] { return save.handled() && QFile::exists(file) && QFileInfo(file).size() > 0; }))
        << "the report was not saved";
    settle(500);
    const QString pdf = pdfText(file);
    std::printf("report pdf:\n%s\n", qPrintable(pdf));
    for (const qint64 figure : {kDaySales, kDayCashIn, kDayExpenses, kDayRefunds, kDayNewDebt, -kDayProfit}) {
        EXPECT_TRUE(pdf.contains(tzs(figure))) << tzs(figure).toStdString() << " not in\n"
                                               << pdf.toStdString();
    }
}

void stockTab(Till&)
{
    // The report's stock tab: the stock's value at both prices.
    QWidget* page = byName(QStringLiteral("reportsPage"));
    if (page == nullptr) {
        page = openReports();
    }
    ASSERT_NE(page, nullptr);
    QWidget* bar = byName(page, QStringLiteral("tabBar"));
    ASSERT_NE(bar, nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() * 3 / 4, bar->height() / 2));
    QWidget* tab = waitForWidget([&] { return byName(page, QStringLiteral("stockTab")); });
    ASSERT_NE(tab, nullptr);
    settle(500);
    auto mini = [&](const QString& name) {
        QWidget* card = byName(tab, name);
        QWidget* value = card != nullptr ? byName(card, QStringLiteral("miniValue")) : nullptr;
        return value != nullptr ? value->property("text").toString() : QString();
    };
    EXPECT_TRUE(mini(QStringLiteral("sellingValue")).contains(tzs(stockValue(true))))
        << mini(QStringLiteral("sellingValue")).toStdString();
    EXPECT_TRUE(mini(QStringLiteral("buyingValue")).contains(tzs(stockValue(false))))
        << mini(QStringLiteral("buyingValue")).toStdString();
    const QStringList goods = rowsOf(byName(tab, QStringLiteral("goodsList")));
    EXPECT_EQ(goods.size(), 21) << goods.join(u'\n').toStdString();
    closePage(page);

    // The stock tab itself: every product, and the stocks the day moved.
    openSide(QStringLiteral("stock"));
    const QStringList rows = rowsOf(waitForWidget([] { return byName(QStringLiteral("stockTable")); }));
    std::printf("stock rows: %s\n", qPrintable(rows.join(u'\n')));
    EXPECT_EQ(rows.size(), 22);
    // A row's stock cell reads "65 Trei · Ipo"; its value cell is stock × price.
    const auto stockOf = [](const QString& product) {
        return stockRow(product).split(QStringLiteral(" | ")).value(4).section(u' ', 0, 0);
    };
    EXPECT_EQ(stockOf(QStringLiteral("Sukari 1kg")), QStringLiteral("65"));
    EXPECT_TRUE(stockRow(QStringLiteral("Sukari 1kg")).contains(tzs(65 * 3500)));
    EXPECT_EQ(stockOf(QStringLiteral("Mchele 1kg")), QStringLiteral("39"));
    EXPECT_EQ(stockOf(QStringLiteral("Unga wa Ngano 2kg")), QStringLiteral("27"));
    EXPECT_EQ(stockOf(QStringLiteral("Chumvi 500g")), QStringLiteral("60"));
    EXPECT_FALSE(stockRow(QStringLiteral("Kusaga Nafaka")).isEmpty());
}

// ---- step 6: people ----------------------------------------------------------

// The text of the label named `name` inside `root`; empty when none shows.
QString labelText(QWidget* root, const QString& name)
{
    QWidget* label = byName(root, name);
    return label == nullptr ? QString() : label->property("text").toString();
}

// Closes the sheet or dialog showing `content` with a tap on its barrier,
// above the panel.
void tapBarrierOf(QWidget* content)
{
    QWidget* route = content;
    while (route != nullptr && !route->inherits("tendaro::ui::OverlayRoute")) {
        route = route->parentWidget();
    }
    ASSERT_NE(route, nullptr) << "no overlay around " << content->objectName().toStdString();
    QPointer<QWidget> shown(content);
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_TRUE(waitFor([&] { return shown.isNull() || !shown->isVisible(); }, 5000)) << "the sheet stayed";
    settle(300);
}

// The supplier the Sukari came from on credit: 24 bags at 2,800 are owed.
void supplierPage(Till& till)
{
    const QString owed = QStringLiteral("67,200 TZS");
    QWidget* tile = moreTile(QStringLiteral("wasambazaji"));
    ASSERT_NE(tile, nullptr);
    click(tile);
    QWidget* page = waitForWidget([] { return byName(QStringLiteral("suppliersPage")); });
    ASSERT_NE(page, nullptr);
    settle(300);
    QWidget* card = waitForWidget([&] {
        return find([&](QWidget* w) {
            return w->objectName() == QLatin1String("supplierCard") && page->isAncestorOf(w)
                && labelText(w, QStringLiteral("cardName")) == QLatin1String("Bakari Said");
        });
    });
    ASSERT_NE(card, nullptr) << "no card of the supplier";
    EXPECT_EQ(labelText(card, QStringLiteral("cardBusiness")), QStringLiteral("Bakari Wholesalers"));
    EXPECT_EQ(labelText(card, QStringLiteral("balanceChip")), owed);
    EXPECT_EQ(labelText(card, QStringLiteral("debtNote")), QStringLiteral("Ana deni"));
    // The shop's only supplier: all it owes suppliers is this.
    EXPECT_EQ(labelText(page, QStringLiteral("totalValue")), owed);

    click(card);
    QWidget* sheet = waitForWidget([] { return byName(QStringLiteral("supplierDetailSheet")); });
    ASSERT_NE(sheet, nullptr) << "the supplier's account did not open";
    settle(500);
    EXPECT_EQ(labelText(sheet, QStringLiteral("detailName")), QStringLiteral("Bakari Said"));
    EXPECT_EQ(labelText(sheet, QStringLiteral("detailPhone")), QStringLiteral("0754111222"));
    // Credit taken, paid, still owed.
    QStringList figures;
    for (QWidget* label : inReadingOrder(sheet, "QLabel")) {
        if (label->objectName() == QLatin1String("statValue")) {
            figures << label->property("text").toString();
        }
    }
    EXPECT_EQ(figures, (QStringList{owed, QStringLiteral("0 TZS"), owed}))
        << figures.join(u'|').toStdString();
    QList<QWidget*> entries;
    for (QWidget* w : visibleWidgets()) {
        if (w->objectName() == QLatin1String("historyEntry") && sheet->isAncestorOf(w)) {
            entries << w;
        }
    }
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(labelText(entries[0], QStringLiteral("entryLabel")), QStringLiteral("Mzigo mpya (deni)"));
    EXPECT_EQ(labelText(entries[0], QStringLiteral("entryAmount")), QStringLiteral("+") + owed);
    EXPECT_NE(byName(sheet, QStringLiteral("payButton")), nullptr) << "nothing offered to pay the debt";
    till.shot(QStringLiteral("supplier_account"));
    tapBarrierOf(sheet);
}

// The seller the owner adds, and how the seller signs in on another till.
const QString kSellerName = QStringLiteral("Neema Juma");
const QString kSellerPhone = QStringLiteral("0765111222");
const QString kSellerUsername = QStringLiteral("neema");
const QString kSellerOwnPin = QStringLiteral("8642");

// Where the owner's till leaves the seller's phone and temporary PIN for the
// second till (whose home lies inside the first till's).
QString sellerFile()
{
    const SessionEnvironment env = sessionEnvironment();
    const QString firstHome
        = env.name.startsWith(QLatin1String("second")) ? env.home + QStringLiteral("/..") : env.home;
    return QDir::cleanPath(firstHome + QStringLiteral("/seller.txt"));
}

// The seller's sign-in as the owner's till left it: key=value lines.
QMap<QString, QString> sellerSignIn()
{
    QMap<QString, QString> out;
    QFile in(sellerFile());
    if (in.open(QIODevice::ReadOnly)) {
        for (const QString& line : QString::fromUtf8(in.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
            const qsizetype at = line.indexOf(u'=');
            if (at > 0) {
                out.insert(line.left(at), line.mid(at + 1).trimmed());
            }
        }
    }
    return out;
}

// Ticks a permission's box, bringing it into view first.
void allow(QWidget* rights, const char* field)
{
    auto* box = qobject_cast<QAbstractButton*>(byName(rights, QString::fromLatin1(field)));
    ASSERT_NE(box, nullptr) << "no permission " << field;
    for (QWidget* p = box->parentWidget(); p != nullptr; p = p->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(p)) {
            scroll->ensureWidgetVisible(box);
            break;
        }
    }
    settle(100);
    EXPECT_FALSE(box->isChecked()) << field << " was allowed already";
    click(box);
    EXPECT_TRUE(box->isChecked()) << field;
}

// A seller added with a temporary PIN (read off the dialog that shows it
// once), allowed to sell, see the sales and the stock, and nothing else.
void sellerWithLimitedRights(Till&)
{
    QWidget* tile = moreTile(QStringLiteral("wauzaji"));
    ASSERT_NE(tile, nullptr);
    click(tile);
    QWidget* page = waitForWidget([] { return byName(QStringLiteral("sellersPage")); });
    ASSERT_NE(page, nullptr);
    settle(300);
    click(byName(page, QStringLiteral("addSeller")));
    QWidget* sheet = waitForWidget([] { return byName(QStringLiteral("addSellerSheet")); });
    ASSERT_NE(sheet, nullptr);
    settle(400);
    typeInto(byName(sheet, QStringLiteral("sellerName")), kSellerName);
    typeInto(byName(sheet, QStringLiteral("sellerPhone")), kSellerPhone);
    typeInto(byName(sheet, QStringLiteral("sellerUsername")), kSellerUsername);
    typeInto(byName(sheet, QStringLiteral("sellerPin")), QStringLiteral("1357"));
    click(byName(sheet, QStringLiteral("saveSeller")));

    QWidget* dialog = waitForWidget([] { return byName(QStringLiteral("temporaryPinDialog")); }, 30000);
    ASSERT_NE(dialog, nullptr) << "no temporary PIN shown";
    settle(400);
    const QString shown = labelText(dialog, QStringLiteral("temporaryPin"));
    const QString prefix = QStringLiteral("PIN ya muda: ");
    ASSERT_TRUE(shown.startsWith(prefix)) << shown.toStdString();
    const QString pin = shown.mid(prefix.size()).trimmed();
    ASSERT_EQ(pin.size(), 4) << shown.toStdString();
    QFile out(sellerFile());
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QStringLiteral("ownerPhone=0712345678\nphone=%1\nusername=%2\npin=%3\n")
                  .arg(kSellerPhone, kSellerUsername, pin)
                  .toUtf8());
    out.close();
    click(byName(dialog, QStringLiteral("pinDialogOk")));
    // The phone's verification is left for later.
    QWidget* skip = waitForWidget([] { return byName(QStringLiteral("skipButton")); });
    ASSERT_NE(skip, nullptr) << "no phone verification offered";
    settle(300);
    click(skip);
    ASSERT_TRUE(waitFor([] { return byName(QStringLiteral("OtpVerifyPage")) == nullptr; }))
        << "the verification page stayed";
    settle(300);

    QWidget* card = waitForWidget([&] {
        return find([&](QWidget* w) {
            return w->objectName() == QLatin1String("sellerCard") && w->accessibleName() == kSellerName;
        });
    });
    ASSERT_NE(card, nullptr) << "the seller is not listed";
    EXPECT_EQ(labelText(card, QStringLiteral("sellerUsername")), QStringLiteral("@") + kSellerUsername);
    EXPECT_EQ(labelText(card, QStringLiteral("sellerPhone")), kSellerPhone);
    click(card);
    QWidget* options = waitForWidget([] { return byName(QStringLiteral("sellerOptions")); });
    ASSERT_NE(options, nullptr);
    settle(400);
    click(byName(options, QStringLiteral("option_permissions")));
    QWidget* rights = waitForWidget([] { return byName(QStringLiteral("permissionsPage")); });
    ASSERT_NE(rights, nullptr) << "no permissions page";
    settle(400);
    for (const char* section : {"header_mauzo", "header_bidhaa"}) {
        QWidget* header = byName(rights, QString::fromLatin1(section));
        ASSERT_NE(header, nullptr) << section;
        // The header's title, not its switch, opens the section.
        QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(header->width() / 4, header->height() / 2));
        settle(300);
    }
    // A new seller may do nothing until allowed: selling, every sale in the
    // history, the stock list. Expenses, debts, reports and adding products
    // stay forbidden.
    allow(rights, "canRecordSales");
    allow(rights, "canViewOtherSales");
    allow(rights, "canViewProducts");
    auto* addProduct = qobject_cast<QAbstractButton*>(byName(rights, QStringLiteral("canAddProduct")));
    ASSERT_NE(addProduct, nullptr);
    EXPECT_FALSE(addProduct->isChecked());
    click(byName(rights, QStringLiteral("footerSave")));
    ASSERT_TRUE(waitFor([] { return byName(QStringLiteral("permissionsPage")) == nullptr; }))
        << "the permissions page stayed";
    settle(500);
}

// ---- step 7: a branch, sign-out and sign-in ---------------------------------

const QString kBranchName = QStringLiteral("Tawi La Mwanga");
// The main shop, as the owner registered it (the app may capitalise it).
const QString kShopName = QStringLiteral("Duka la Juma");

QString stockRow(const QString& product);

// The shell the window shows after a shop switch or a sign-in: a new one
// once `before` (the one shown before) is gone.
QWidget* newShell(const QPointer<QWidget>& before)
{
    if (!waitFor([&] { return before.isNull() || !before->isVisible(); }, 30000)) {
        ADD_FAILURE() << "the shell stayed";
        return nullptr;
    }
    return waitForWidget([] { return byClass(QStringLiteral("AppShell")); }, 30000);
}

// The shell's shop chip, shown to an owner with branches.
QAbstractButton* shopChip()
{
    return qobject_cast<QAbstractButton*>(
        waitForWidget([] { return byName(QStringLiteral("shopSwitcherChip")); }));
}

// The owner opens a new branch from "Maduka yangu": the app moves to it, an
// empty shop of its own; the chip of the side bar names it and offers the
// picker, where the main shop brings the day's goods back.
void branchSwitch(Till& till)
{
    // No branch yet: no chip, and the shops page explains branches.
    EXPECT_EQ(byName(QStringLiteral("shopSwitcherChip")), nullptr);
    QWidget* tile = moreTile(QStringLiteral("maduka"));
    ASSERT_NE(tile, nullptr);
    click(tile);
    QWidget* shops = waitForWidget([] { return byName(QStringLiteral("shopsPage")); });
    ASSERT_NE(shops, nullptr);
    ASSERT_NE(waitForWidget([] { return byName(QStringLiteral("shopsIntro")); }), nullptr);
    settle(300);
    click(byName(shops, QStringLiteral("addBranch")));
    QWidget* page = waitForWidget([] { return byName(QStringLiteral("createBranchPage")); });
    ASSERT_NE(page, nullptr);
    settle(400);
    typeInto(byName(page, QStringLiteral("branchName")), QStringLiteral("tawi la Mwanga"));
    EXPECT_EQ(byName(page, QStringLiteral("branchName"))->property("text").toString(), kBranchName);
    // The same business, starting without goods: the page's first choices.
    QPointer<QWidget> before(byClass(QStringLiteral("AppShell")));
    click(byName(page, QStringLiteral("createBranch")));
    ASSERT_TRUE(waitFor([] { return byName(QStringLiteral("createBranchPage")) == nullptr; }, 30000))
        << "the branch page stayed";
    ASSERT_NE(newShell(before), nullptr);
    settle(500);

    // In the branch: its name on the amber chip, its own empty stock.
    QAbstractButton* chip = shopChip();
    ASSERT_NE(chip, nullptr) << "no shop chip in the branch";
    EXPECT_EQ(chip->text(), kBranchName);
    openSide(QStringLiteral("stock"));
    EXPECT_NE(waitForWidget([] { return byName(QStringLiteral("emptyAction")); }), nullptr)
        << "the new branch shows stock: "
        << rowsOf(byName(QStringLiteral("stockTable"))).join(u'\n').toStdString();
    EXPECT_TRUE(stockRow(QStringLiteral("Sukari 1kg")).isEmpty());
    settle(300);
    till.shot(QStringLiteral("in_the_branch"));

    // Back to the main shop through the chip's picker.
    chip = shopChip();
    ASSERT_NE(chip, nullptr);
    before = byClass(QStringLiteral("AppShell"));
    click(chip);
    QWidget* sheet = waitForWidget([] { return byName(QStringLiteral("shopSheet")); });
    ASSERT_NE(sheet, nullptr) << "the chip opened no picker";
    QWidget* main = waitForWidget([&] {
        return find([&](QWidget* w) {
            return w->objectName() == QLatin1String("shopEntry")
                && w->property("text").toString().compare(kShopName, Qt::CaseInsensitive) == 0;
        });
    });
    ASSERT_NE(main, nullptr) << "the picker lists no main shop";
    EXPECT_NE(find([](QWidget* w) {
        return w->objectName() == QLatin1String("shopEntry") && w->property("text").toString() == kBranchName;
    }),
        nullptr)
        << "the picker lists no branch";
    click(main);
    ASSERT_NE(newShell(before), nullptr);
    settle(500);
    chip = shopChip();
    ASSERT_NE(chip, nullptr) << "the owner with a branch has no chip";
    EXPECT_EQ(chip->text().compare(kShopName, Qt::CaseInsensitive), 0) << chip->text().toStdString();
    openSide(QStringLiteral("stock"));
    EXPECT_TRUE(
        waitFor([] { return stockRow(QStringLiteral("Sukari 1kg")).contains(QStringLiteral("65")); }, 30000))
        << stockRow(QStringLiteral("Sukari 1kg")).toStdString();
    EXPECT_EQ(rowsOf(byName(QStringLiteral("stockTable"))).size(), 22);
}

// The owner signs out from the desktop's More, confirming the question.
void signOut(Till&)
{
    openSide(QStringLiteral("more"));
    QWidget* out = waitForWidget([] { return byName(QStringLiteral("desktopSignOut")); });
    ASSERT_NE(out, nullptr);
    click(out);
    QAbstractButton* yes
        = qobject_cast<QAbstractButton*>(waitForWidget([] { return button(QStringLiteral("Toka")); }));
    ASSERT_NE(yes, nullptr) << "no confirmation asked";
    EXPECT_NE(text(QStringLiteral("Toka kwenye App?")), nullptr);
    settle(300);
    click(yes);
    ASSERT_NE(waitForWidget([] { return byName(QStringLiteral("loginPage")); }, 30000), nullptr)
        << "no sign-in page after the sign-out";
    EXPECT_EQ(byClass(QStringLiteral("AppShell")), nullptr);
    settle(300);
}

// On the sign-in page: the owner's phone, then the PIN; the shell opens with
// the shop's goods back from the backend.
// On the sign-in page: the owner's card, phone and PIN, into the shell.
void ownerSignsIn()
{
    QWidget* owner = waitForWidget([] { return byName(QStringLiteral("ownerCard")); });
    ASSERT_NE(owner, nullptr);
    settle(300);
    click(owner);
    QWidget* phone = waitForWidget([] { return byName(QStringLiteral("ownerPhone")); });
    ASSERT_NE(phone, nullptr);
    typeInto(inReadingOrder(phone, "QLineEdit").value(0, phone), QStringLiteral("0712345678"));
    click(byName(QStringLiteral("ownerContinue")));
    ASSERT_NE(waitForWidget([] { return byName(QStringLiteral("pinEntryPage")); }, 30000), nullptr);
    settle(600);
    typePin(kPin);
    ASSERT_NE(waitForWidget([] { return byClass(QStringLiteral("AppShell")); }, 30000), nullptr);
}

void signInWithPin(Till&)
{
    ownerSignsIn();
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    // The owner's branch is known again once the shop list came back.
    QAbstractButton* chip = shopChip();
    ASSERT_NE(chip, nullptr) << "no shop chip for the owner with a branch";
    EXPECT_EQ(chip->text().compare(kShopName, Qt::CaseInsensitive), 0) << chip->text().toStdString();
    openSide(QStringLiteral("stock"));
    EXPECT_TRUE(
        waitFor([] { return stockRow(QStringLiteral("Sukari 1kg")).contains(QStringLiteral("65")); }, 30000))
        << stockRow(QStringLiteral("Sukari 1kg")).toStdString();
    EXPECT_EQ(rowsOf(byName(QStringLiteral("stockTable"))).size(), 22);
    QWidget* list = salesHistory();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(waitFor([&] { return rowsOf(list).size() >= 4; })) << rowsOf(list).join(u'\n').toStdString();
}

// ---- the second till, on the first till's backend ---------------------------------

QString appFolderIn(const QString& home)
{
    return home + QStringLiteral("/xdg/") + QString::fromUtf8(app_info::kCompanyName) + u'/'
        + QString::fromUtf8(app_info::kProductName);
}

// The stock tab's row of the product (the tab open).
QString stockRow(const QString& product)
{
    for (const QString& row : rowsOf(waitForWidget([] { return byName(QStringLiteral("stockTable")); }))) {
        if (row.contains(product)) {
            return row;
        }
    }
    return {};
}

// Runs the second till's process on its data folder as session `session`;
// this till keeps serving its backend while the other one walks.
void runSecondTill(const QString& session)
{
    const QString home = sessionEnvironment().home + QStringLiteral("/second");
    ASSERT_TRUE(QFile::exists(appFolderIn(home) + QStringLiteral("/settings.ini")))
        << "the second till has no settings";
    QProcess second;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TENDARO_E2E_HOME"), home);
    env.insert(QStringLiteral("TENDARO_E2E_SESSION"), session);
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(QStringLiteral(TENDARO_E2E_PROGRAM), QStringList{QStringLiteral("--session=") + session});
    ASSERT_TRUE(second.waitForStarted(10000));
    const bool ended = waitFor([&] { return second.state() == QProcess::NotRunning; }, 400000);
    if (!ended) {
        second.kill();
        second.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << "the second till did not end";
    ASSERT_EQ(second.exitCode(), 0) << "the second till's walk failed";
}

// A second till process with its own data folder, attached through the till
// link to this till's backend: the owner signs in there and sells one
// Sukari; this till hears the sale and its stock follows.
void secondTill(Till&)
{
    const QString home = sessionEnvironment().home + QStringLiteral("/second");
    const QString folder = appFolderIn(home);
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile settings(folder + QStringLiteral("/settings.ini"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[cloud]\nbackend=remote-embedded\n[remoteEmbedded]\nlinkFile=");
    settings.write(appFolderIn(sessionEnvironment().home).toUtf8() + "/cloud/till-link.json\n");
    settings.close();
    runSecondTill(QStringLiteral("second"));
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    // 65 after this till's day, one sold there.
    openSide(QStringLiteral("stock"));
    EXPECT_TRUE(
        waitFor([] { return stockRow(QStringLiteral("Sukari 1kg")).contains(QStringLiteral("64")); }, 30000))
        << stockRow(QStringLiteral("Sukari 1kg")).toStdString();
    // The seller's Chumvi, heard from the other till: 60 imported, 1 sold.
    EXPECT_TRUE(waitFor(
        [] { return stockRow(QStringLiteral("Chumvi 500g")).contains(QStringLiteral("| 59 PCS")); }, 30000))
        << stockRow(QStringLiteral("Chumvi 500g")).toStdString();
    QWidget* history = salesHistory();
    ASSERT_NE(history, nullptr);
    EXPECT_TRUE(waitFor([&] { return rowsOf(history).join(u'\n').contains(QStringLiteral("Chumvi 500g")); }))
        << rowsOf(history).join(u'\n').toStdString();
}

void ownerSignsInOnTheSecondTill(Till&)
{
    click(waitForWidget([] { return byName(QStringLiteral("haveAccountButton")); }));
    ASSERT_NE(waitForWidget([] { return byName(QStringLiteral("loginPage")); }), nullptr);
    settle(500);
    ownerSignsIn();
}

// The sale just opened from the history: its receipt shared as PDF into this
// till's receipts folder, for the books' check that receipts make the money.
void shareOpenedReceipt(const QString& file, const QString& product, const QString& amount)
{
    QWidget* detail = waitForWidget([] { return byName(QStringLiteral("orderDetailPage")); });
    ASSERT_NE(detail, nullptr);
    settle(300);
    ASSERT_TRUE(QDir().mkpath(receiptsFolder()));
    const QString text = shareReceiptAsPdf(detail, receiptsFolder() + u'/' + file);
    EXPECT_TRUE(text.contains(QStringLiteral("JUMLA KUBWA"))) << text.toStdString();
    EXPECT_TRUE(text.contains(product) && text.contains(amount)) << text.toStdString();
    closePage(detail);
}

// The order number each row of the sales history stands for (the rows show
// the goods only; the list's model carries the number one role past the
// user roles).
QStringList orderNumbersOf(QWidget* view)
{
    QStringList out;
    auto* items = qobject_cast<QAbstractItemView*>(view);
    if (items == nullptr || items->model() == nullptr) {
        return out;
    }
    for (int r = 0; r < items->model()->rowCount(); ++r) {
        out << items->model()->index(r, 0).data(Qt::UserRole + 1).toString();
    }
    return out;
}

void secondTillSale(Till&)
{
    // The shop's goods came from the first till's backend.
    openSide(QStringLiteral("stock"));
    ASSERT_TRUE(
        waitFor([] { return stockRow(QStringLiteral("Sukari 1kg")).contains(QStringLiteral("65")); }, 30000))
        << stockRow(QStringLiteral("Sukari 1kg")).toStdString();
    // Every sale of this walk is dated the same moment, so the history lists
    // them by order number: this till's sale is found as the one that is new.
    QWidget* before = salesHistory();
    ASSERT_NE(before, nullptr);
    settle(300);
    const QStringList earlier = orderNumbersOf(before);
    cashSaleAtTheDesk(QStringLiteral("Sukari 1kg"), 1, QStringLiteral("3,500"));
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    settle(1000);
    openSide(QStringLiteral("stock"));
    EXPECT_TRUE(stockRow(QStringLiteral("Sukari 1kg")).contains(QStringLiteral("64")));

    // Its receipt, for the books' check that the receipts make the day's money.
    ASSERT_TRUE(QDir().mkpath(receiptsFolder()));
    QWidget* list = salesHistory();
    ASSERT_NE(list, nullptr);
    settle(300);
    const QStringList now = orderNumbersOf(list);
    int added = -1;
    for (int r = 0; r < now.size(); ++r) {
        if (!earlier.contains(now[r])) {
            added = r;
        }
    }
    ASSERT_GE(added, 0) << rowsOf(list).join(u'\n').toStdString();
    ASSERT_TRUE(clickRowAt(list, added)) << rowsOf(list).join(u'\n').toStdString();
    shareOpenedReceipt(
        QStringLiteral("risiti-pili.pdf"), QStringLiteral("Sukari 1kg"), QStringLiteral("3,500"));
}

// The owner leaves the second till through the app's own sign-out.
void ownerSignsOutOnTheSecondTill(Till&)
{
    openSide(QStringLiteral("more"));
    QWidget* out = waitForWidget([] { return byName(QStringLiteral("desktopSignOut")); });
    ASSERT_NE(out, nullptr);
    click(out);
    QAbstractButton* yes = qobject_cast<QAbstractButton*>(waitForWidget([] {
        return find([](QWidget* w) {
            auto* b = qobject_cast<QAbstractButton*>(w);
            return b != nullptr && b->objectName() == QLatin1String("dialogButton")
                && b->text().trimmed() == QLatin1String("Toka");
        });
    }));
    ASSERT_NE(yes, nullptr) << "no sign-out confirmation";
    settle(300);
    click(yes);
    ASSERT_NE(waitForWidget([] { return byName(QStringLiteral("loginPage")); }, 30000), nullptr)
        << "the sign-in page did not follow";
    settle(500);
}

// The seller signs in with the owner's number, the user name and the
// temporary PIN, and must choose a PIN of one's own before the shell opens.
void sellerSignsInAndChangesPin(Till&)
{
    const QMap<QString, QString> seller = sellerSignIn();
    ASSERT_EQ(seller.value(QStringLiteral("pin")).size(), 4) << "no temporary PIN left by the owner's till";
    click(waitForWidget([] { return byName(QStringLiteral("sellerCard")); }));
    QWidget* owner = waitForWidget([] { return byName(QStringLiteral("seller_admin_phone")); });
    ASSERT_NE(owner, nullptr);
    settle(300);
    typeInto(owner, seller.value(QStringLiteral("ownerPhone")));
    click(byName(QStringLiteral("sellerContinue")));
    QWidget* username = waitForWidget([] { return byName(QStringLiteral("seller_username")); });
    ASSERT_NE(username, nullptr);
    settle(400);
    typeInto(username, seller.value(QStringLiteral("username")));
    click(byName(QStringLiteral("sellerContinue")));
    ASSERT_NE(waitForWidget([] { return byName(QStringLiteral("pinEntryPage")); }, 30000), nullptr);
    settle(600);
    typePin(seller.value(QStringLiteral("pin")));
    QWidget* sheet = waitForWidget([] { return byName(QStringLiteral("newPinSheet")); }, 30000);
    ASSERT_NE(sheet, nullptr) << "the temporary PIN was not to be changed";
    settle(400);
    typeInto(byName(sheet, QStringLiteral("newPin")), kSellerOwnPin);
    typeInto(byName(sheet, QStringLiteral("repeatPin")), kSellerOwnPin);
    click(byName(sheet, QStringLiteral("newPinSave")));
    ASSERT_NE(waitForWidget([] { return byClass(QStringLiteral("AppShell")); }, 30000), nullptr);
    EXPECT_NE(waitForWidget([] { return text(kSellerName); }), nullptr) << "the shell is not the seller's";
}

// The seller sells one Chumvi for cash at the desktop point of sale and
// shares its receipt.
void sellerSellsOnTheSecondTill(Till&)
{
    openSide(QStringLiteral("stock"));
    ASSERT_TRUE(waitFor(
        [] { return stockRow(QStringLiteral("Chumvi 500g")).contains(QStringLiteral("| 60 PCS")); }, 30000))
        << stockRow(QStringLiteral("Chumvi 500g")).toStdString();
    cashSaleAtTheDesk(QStringLiteral("Chumvi 500g"), 1, QStringLiteral("600"));
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    settle(1000);
    openSide(QStringLiteral("stock"));
    EXPECT_TRUE(stockRow(QStringLiteral("Chumvi 500g")).contains(QStringLiteral("| 59 PCS")))
        << stockRow(QStringLiteral("Chumvi 500g")).toStdString();

    QWidget* list = salesHistory();
    ASSERT_NE(list, nullptr);
    settle(300);
    // The day's only Chumvi sale is the seller's.
    ASSERT_TRUE(clickRow(list, QStringLiteral("Chumvi 500g"))) << rowsOf(list).join(u'\n').toStdString();
    shareOpenedReceipt(
        QStringLiteral("risiti-muuzaji.pdf"), QStringLiteral("Chumvi 500g"), QStringLiteral("600"));
}

// What the rights forbid is not there for the seller: no expenses or debts
// area, no adding products on the stock tab, no reports, sellers or
// suppliers among the More entries.
void sellerRefusedWhatIsForbidden(Till&)
{
    for (const char* offered : {"sideItem_sales", "sideItem_stock", "sideItem_more"}) {
        EXPECT_NE(byName(QString::fromLatin1(offered)), nullptr) << offered;
    }
    EXPECT_EQ(byName(QStringLiteral("sideItem_analytics")), nullptr) << "expenses are offered";
    openSide(QStringLiteral("stock"));
    ASSERT_NE(waitForWidget([] { return byName(QStringLiteral("stockTable")); }), nullptr);
    settle(300);
    EXPECT_EQ(byName(QStringLiteral("addButton")), nullptr) << "adding products is offered";
    openSide(QStringLiteral("more"));
    ASSERT_NE(waitForWidget([] { return byName(QStringLiteral("desktopSignOut")); }), nullptr);
    settle(300);
    QStringList tiles;
    for (QWidget* w : visibleWidgets()) {
        if (w->objectName() == QLatin1String("navTile")) {
            tiles << w->property("entryKey").toString();
        }
    }
    EXPECT_TRUE(tiles.contains(QStringLiteral("kumbukumbu"))) << tiles.join(u',').toStdString();
    for (const char* forbidden : {"ripoti", "wauzaji", "wasambazaji"}) {
        EXPECT_FALSE(tiles.contains(QString::fromLatin1(forbidden))) << forbidden << " is offered";
    }
    // The sign-out names the seller, who stays signed in.
    EXPECT_TRUE(byName(QStringLiteral("desktopSignOut"))->accessibleName().contains(kSellerName));
}

} // namespace

// ---- both tills again ----------------------------------------------------------

namespace {

void secondTillAgain(Till&)
{
    runSecondTill(QStringLiteral("second_again"));
}

// Whoever stayed signed in on the second till: the shop's goods and the
// sales that person may see are there without a sign-in.
void secondTillDataThere(Till&)
{
    openSide(QStringLiteral("stock"));
    QWidget* table = waitForWidget([] { return byName(QStringLiteral("stockTable")); });
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(rowsOf(table).size(), 22) << rowsOf(table).join(u'\n').toStdString();
    EXPECT_TRUE(stockRow(QStringLiteral("Sukari 1kg")).contains(QStringLiteral("64")))
        << stockRow(QStringLiteral("Sukari 1kg")).toStdString();
    QWidget* list = salesHistory();
    ASSERT_NE(list, nullptr);
    settle(300);
    const QStringList rows = rowsOf(list);
    ASSERT_FALSE(rows.isEmpty()) << "an empty sales history";
    // Each till's clock starts the day afresh, so the order tells nothing:
    // a sale of this till is among them.
    const QString all = rows.join(u'\n');
    EXPECT_TRUE(all.contains(QStringLiteral("Sukari 1kg")) || all.contains(QStringLiteral("Chumvi 500g")))
        << all.toStdString();
    QWidget* ownOnly = byName(QStringLiteral("ownSalesBadge"));
    if (ownOnly == nullptr) {
        // The whole shop's day: four sales on the first till, more here.
        EXPECT_GE(rows.size(), 5) << rows.join(u'\n').toStdString();
    }
}

// The first till after the restart: the day's sales, the customer's debt,
// the expense and the note.
void everythingStillThere(Till&)
{
    QWidget* list = salesHistory();
    ASSERT_NE(list, nullptr);
    settle(300);
    const QString sales = rowsOf(list).join(u'\n');
    // Four on this till, at least one on the second.
    EXPECT_GE(rowsOf(list).size(), 5) << sales.toStdString();
    for (const char* good : {"Mchele 1kg", "Unga wa Ngano 2kg", "Sukari 1kg"}) {
        EXPECT_TRUE(sales.contains(QString::fromUtf8(good))) << good << " not in\n" << sales.toStdString();
    }

    openSide(QStringLiteral("analytics"));
    QWidget* debts = waitForWidget([] { return byName(QStringLiteral("debtList")); });
    ASSERT_NE(debts, nullptr);
    settle(300);
    ASSERT_EQ(rowsOf(debts).size(), 1) << rowsOf(debts).join(u'\n').toStdString();
    EXPECT_NE(waitForWidget([] { return text(QStringLiteral("Usafiri")); }), nullptr) << "no expense";
    // The debt's own page: whose it is and what is left of it.
    ASSERT_TRUE(clickRowAt(debts, 0));
    QWidget* debt = waitForWidget([] { return byName(QStringLiteral("debtDetailPage")); });
    ASSERT_NE(debt, nullptr);
    settle(300);
    EXPECT_NE(text(QStringLiteral("Asha Mwinyi"), false), nullptr) << "the debt names no customer";
    // 14,000 owed, 5,000 paid.
    QWidget* rest = byName(debt, QStringLiteral("bottomRest"));
    ASSERT_NE(rest, nullptr);
    EXPECT_TRUE(rest->property("text").toString().contains(QStringLiteral("9,000")))
        << rest->property("text").toString().toStdString();
    closePage(debt);

    QWidget* tile = moreTile(QStringLiteral("kumbukumbu"));
    ASSERT_NE(tile, nullptr);
    click(tile);
    QWidget* page = waitForWidget([] { return byName(QStringLiteral("notesPage")); });
    ASSERT_NE(page, nullptr);
    settle(300);
    EXPECT_NE(waitForWidget([] { return text(QStringLiteral("Oda ya kesho")); }), nullptr) << "no note";
    // The notes page stays for the step's picture.
    EXPECT_NE(text(QStringLiteral("Agiza sukari mifuko 20")), nullptr);
}

} // namespace

TEST(Till, second_again)
{
    Till till(QStringLiteral("second_again"));
    walk(till,
        {
            {"start_again", startAgain},
            {"data_still_there", secondTillDataThere},
        });
}

TEST(Till, second)
{
    Till till(QStringLiteral("second"));
    walk(till,
        {
            {"first_start", firstStart},
            {"owner_signs_in", ownerSignsInOnTheSecondTill},
            {"second_till_sale", secondTillSale},
            {"owner_signs_out", ownerSignsOutOnTheSecondTill},
            {"seller_signs_in", sellerSignsInAndChangesPin},
            {"seller_sale", sellerSellsOnTheSecondTill},
            {"seller_refused", sellerRefusedWhatIsForbidden},
        });
}

TEST(Till, day)
{
    // The counter's receipt printer behind a private print server, there
    // before the app starts.
    test::PrivateCups cups;
    const QString why = cups.start();
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    test::SocketPrinter printer;
    ASSERT_TRUE(printer.listen());
    ASSERT_EQ(cups.addRawQueue(kReceiptQueue, printer.port()), QString()) << cups.log().toStdString();
    ASSERT_EQ(cups.setDefault(kReceiptQueue), QString());
    qputenv("CUPS_SERVER", QFile::encodeName(cups.socket()));
    cupsSetServer(QFile::encodeName(cups.socket()).constData());
    receiptPrinter = &printer;

    Till till(QStringLiteral("day"));
    walk(till,
        {
            {"first_start", firstStart},
            {"registration", registration},
            {"business_type", businessType},
            {"create_pin", createPin},
            {"product_form", productForm},
            {"desktop_pos_cash_sale", desktopPosCashSale},
            {"service_form", serviceForm},
            {"csv_import", csvImport},
            {"price_tag_roll", priceTagRoll},
            {"stock_from_supplier_on_credit", stockFromSupplierOnCredit},
            {"stock_loss", stockLoss},
            {"phone_order_mobile", phoneOrderMobile},
            {"phone_order_credit_to_new_customer", phoneOrderCreditToNewCustomer},
            {"phone_order_discounted", phoneOrderDiscounted},
            {"receipt_printer_chosen", receiptPrinterChosen},
            {"receipt_printed_and_shared", receiptPrintedAndShared},
            {"sales_in_history", salesInHistory},
            {"partial_refund", partialRefund},
            {"full_refund", fullRefund},
            {"debt_payment_and_reminder", debtPaymentAndReminder},
            {"expense_with_new_category", expenseWithNewCategory},
            {"note", note},
            {"dashboard_agrees", dashboardAgrees},
            {"leo_report", leoReport},
            {"stock_tab", stockTab},
            {"supplier_page", supplierPage},
            {"seller_with_limited_rights", sellerWithLimitedRights},
            {"branch_switch", branchSwitch},
            {"sign_out", signOut},
            {"sign_in_with_pin", signInWithPin},
        });
}

// After the restart: the product and its stock after the day's sale.
void stockStillThere(Till&)
{
    openSide(QStringLiteral("stock"));
    const QStringList rows = rowsOf(waitForWidget([] { return byName(QStringLiteral("stockTable")); }));
    ASSERT_EQ(rows.size(), 22);
    bool seen = false;
    for (const QString& row : rows) {
        if (row.contains(QStringLiteral("Sukari 1kg"))) {
            seen = true;
            // 50 opened, 24 from the supplier, 2 lost, 3 sold at the desk, 4 on
            // credit, 1 on the second till.
            EXPECT_TRUE(row.contains(QStringLiteral("64"))) << row.toStdString();
        }
    }
    EXPECT_TRUE(seen);
}

TEST(Till, restart)
{
    Till till(QStringLiteral("restart"));
    walk(till,
        {
            {"start_again", startAgain},
            // Its listeners run once it starts with a signed-in owner.
            {"second_till", secondTill},
            {"second_till_again", secondTillAgain},
            {"stock_still_there", stockStillThere},
            {"everything_still_there", everythingStillThere},
        });
}

} // namespace tendaro::e2e
