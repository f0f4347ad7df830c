// The shop's day, step by step, on the owner's till.
#include "driver.h"
#include "till.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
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
        });
}

TEST(Till, restart)
{
    Till till(QStringLiteral("restart"));
    walk(till,
        {
            {"start_again", startAgain},
        });
}

} // namespace tendaro::e2e
