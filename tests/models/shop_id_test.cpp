/*
 * Checks isValidShopId against one list of ids it must accept and one it must refuse, printing the
 * id that fails.
 */
#include "models/shop_id.h"

#include <QString>

#include <gtest/gtest.h>

using namespace tendaro;

TEST(ShopId, AcceptsLettersDigitsUnderscoreAndDashUpTo128)
{
    const QString accepted[] = {
        QStringLiteral("B7"),
        QStringLiteral("a"),
        QStringLiteral("shop_01-main"),
        QStringLiteral("XyZ09_-"),
        QString(128, QLatin1Char('k')),
    };
    for (const auto& id : accepted) {
        EXPECT_TRUE(isValidShopId(id)) << id.toStdString();
    }
}

TEST(ShopId, RefusesWhatCouldEscapeABoxNameOrPath)
{
    // 129 characters is one past the longest accepted id, and the accented letter shows that only
    // ASCII letters count. The explicit length 3 keeps the NUL inside the string; without it the
    // text would end at "a", a valid id.
    const QString refused[] = {
        QString(),
        QStringLiteral(""),
        QString(129, QLatin1Char('k')),
        QStringLiteral(".."),
        QStringLiteral("a/b"),
        QStringLiteral("a\\b"),
        QStringLiteral("shop 1"),
        QStringLiteral(" shop"),
        QStringLiteral("duka."),
        QStringLiteral("caf\u00e9"),
        QStringLiteral("a\nb"),
        QString::fromUtf16(u"a\u0000b", 3),
        QStringLiteral("businesses/x"),
    };
    for (const auto& id : refused) {
        EXPECT_FALSE(isValidShopId(id)) << id.toStdString();
    }
}
