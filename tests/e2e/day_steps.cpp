// The shop's day, step by step, on the owner's till.
#include "driver.h"
#include "till.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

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
    key(calendar, Qt::Key_PageDown);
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

void desktopPosCashSale(Till&)
{
    click(waitForWidget([] { return byName(QStringLiteral("startSale")); }));
    ASSERT_NE(waitForWidget([] { return byName(QStringLiteral("desktopPosPage")); }), nullptr);
    settle(500);
    addToCart(QStringLiteral("Sukari 1kg"), 3);
    QWidget* total = byName(QStringLiteral("totalValue"));
    ASSERT_NE(total, nullptr);
    EXPECT_TRUE(total->property("text").toString().contains(QStringLiteral("10,500")))
        << total->property("text").toString().toStdString();
    click(byName(QStringLiteral("method_cash")));
    // With no receipt printer chosen the save offers the system's print
    // dialog; the cashier cancels it.
    bool offered = false;
    QTimer::singleShot(2000, [&offered] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            offered = QString::fromLatin1(w->metaObject()->className()) == QLatin1String("QPrintDialog");
            if (QAbstractButton* cancel = button(QStringLiteral("Cancel"))) {
                click(cancel);
            } else {
                w->close();
            }
        }
    });
    click(byName(QStringLiteral("saveButton")));
    settle(2500);
    EXPECT_TRUE(offered);
    ASSERT_TRUE(waitFor([] {
        QWidget* count = byName(QStringLiteral("cartCount"));
        return count != nullptr && count->property("text").toString() == QLatin1String("0");
    })) << "the cart did not empty after the save";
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

// Steps for screens still being built, kept in the walk's order.
void expenseWithNewCategory(Till&)
{ } // an expense under a new category, seen in the expenses tab
void debtPaymentAndReminder(Till&)
{ } // a payment on the credit customer's debt, the reminder link recorded
void note(Till&)
{ } // a note written and found again
void dashboardAgrees(Till&)
{ } // dashboard figures, advice cards and activity feed against the day so far
void supplierPage(Till&)
{ } // the supplier of the credit stock, with the amount owed
void sellerWithLimitedRights(Till&)
{ } // a seller with a temporary PIN and limited rights
void branchSwitch(Till&)
{ } // a branch created, switched to and back

} // namespace

TEST(Till, day)
{
    Till till(QStringLiteral("day"));
    walk(till,
        {
            {"first_start", firstStart},
            {"registration", registration},
            {"business_type", businessType},
            {"create_pin", createPin},
            {"product_form", productForm},
            {"desktop_pos_cash_sale", desktopPosCashSale},
            {"expense_with_new_category", expenseWithNewCategory},
            {"debt_payment_and_reminder", debtPaymentAndReminder},
            {"note", note},
            {"dashboard_agrees", dashboardAgrees},
            {"supplier_page", supplierPage},
            {"seller_with_limited_rights", sellerWithLimitedRights},
            {"branch_switch", branchSwitch},
        });
}

// After the restart: the product and its stock after the day's sale.
void stockStillThere(Till&)
{
    openSide(QStringLiteral("stock"));
    const QStringList rows = rowsOf(waitForWidget([] { return byName(QStringLiteral("stockTable")); }));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].contains(QStringLiteral("Sukari 1kg"))) << rows[0].toStdString();
    EXPECT_TRUE(rows[0].contains(QStringLiteral("47"))) << rows[0].toStdString();
}

TEST(Till, restart)
{
    Till till(QStringLiteral("restart"));
    walk(till,
        {
            {"start_again", startAgain},
            {"stock_still_there", stockStillThere},
        });
}

} // namespace tendaro::e2e
