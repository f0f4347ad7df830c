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

void productForm(Till&)
{
    openSide(QStringLiteral("stock"));
    ADD_FAILURE() << describeScreen().toStdString();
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
