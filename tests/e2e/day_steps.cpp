// The shop's day, step by step, on the owner's till.
#include "driver.h"
#include "platform/app_info.h"
#include "till.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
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

    QProcess second;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TENDARO_E2E_HOME"), home);
    env.insert(QStringLiteral("TENDARO_E2E_SESSION"), QStringLiteral("second"));
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(QStringLiteral(TENDARO_E2E_PROGRAM), QStringList{QStringLiteral("--session=second")});
    ASSERT_TRUE(second.waitForStarted(10000));
    // This till keeps serving while the other one walks.
    const bool ended = waitFor([&] { return second.state() == QProcess::NotRunning; }, 400000);
    if (!ended) {
        second.kill();
        second.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << "the second till did not end";
    ASSERT_EQ(second.exitCode(), 0) << "the second till's walk failed";
    // 47 after this till's sale, one sold there.
    openSide(QStringLiteral("stock"));
    EXPECT_TRUE(
        waitFor([] { return stockRow(QStringLiteral("Sukari 1kg")).contains(QStringLiteral("46")); }, 30000))
        << stockRow(QStringLiteral("Sukari 1kg")).toStdString();
}

void ownerSignsInOnTheSecondTill(Till&)
{
    click(waitForWidget([] { return byName(QStringLiteral("haveAccountButton")); }));
    ASSERT_NE(waitForWidget([] { return byName(QStringLiteral("loginPage")); }), nullptr);
    settle(500);
    click(waitForWidget([] { return byName(QStringLiteral("ownerCard")); }));
    QWidget* phone = waitForWidget([] { return byName(QStringLiteral("ownerPhone")); });
    ASSERT_NE(phone, nullptr);
    QWidget* edit = inReadingOrder(phone, "QLineEdit").value(0, phone);
    typeInto(edit, QStringLiteral("0712345678"));
    click(byName(QStringLiteral("ownerContinue")));
    ASSERT_NE(waitForWidget([] { return byName(QStringLiteral("pinEntryPage")); }, 30000), nullptr);
    settle(600);
    typePin(kPin);
    ASSERT_NE(waitForWidget([] { return byClass(QStringLiteral("AppShell")); }, 30000), nullptr);
}

void secondTillSale(Till&)
{
    // The shop's goods came from the first till's backend.
    openSide(QStringLiteral("stock"));
    ASSERT_TRUE(
        waitFor([] { return stockRow(QStringLiteral("Sukari 1kg")).contains(QStringLiteral("47")); }, 30000))
        << stockRow(QStringLiteral("Sukari 1kg")).toStdString();
    click(waitForWidget([] { return byName(QStringLiteral("startSale")); }));
    ASSERT_NE(waitForWidget([] { return byName(QStringLiteral("desktopPosPage")); }), nullptr);
    settle(500);
    addToCart(QStringLiteral("Sukari 1kg"), 1);
    click(byName(QStringLiteral("method_cash")));
    QTimer::singleShot(2000, [] {
        if (QApplication::activeModalWidget() != nullptr) {
            if (QAbstractButton* cancel = button(QStringLiteral("Cancel"))) {
                click(cancel);
            }
        }
    });
    click(byName(QStringLiteral("saveButton")));
    settle(2500);
    ASSERT_TRUE(waitFor([] {
        QWidget* count = byName(QStringLiteral("cartCount"));
        return count != nullptr && count->property("text").toString() == QLatin1String("0");
    })) << "the cart did not empty after the save";
    openSide(QStringLiteral("stock"));
    EXPECT_TRUE(stockRow(QStringLiteral("Sukari 1kg")).contains(QStringLiteral("46")));
}

} // namespace

TEST(Till, second)
{
    Till till(QStringLiteral("second"));
    walk(till,
        {
            {"first_start", firstStart},
            {"owner_signs_in", ownerSignsInOnTheSecondTill},
            {"second_till_sale", secondTillSale},
        });
}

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
    // 50 opened, 3 sold here, 1 on the second till.
    EXPECT_TRUE(rows[0].contains(QStringLiteral("46"))) << rows[0].toStdString();
}

TEST(Till, restart)
{
    Till till(QStringLiteral("restart"));
    walk(till,
        {
            {"start_again", startAgain},
            // Its listeners run once it starts with a signed-in owner.
            {"second_till", secondTill},
            {"stock_still_there", stockStillThere},
        });
}

} // namespace tendaro::e2e
