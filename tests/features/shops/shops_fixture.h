// A started app with the owner signed in, the shops area registered and a
// stand-in splash screen, for the shops area's tests.
#pragma once

#include "app_device.h"
#include "core/services/shop_service.h"
#include "core/theme/theme.h"
#include "core/widgets/navigator.h"
#include "features/shops/shops_routes.h"
#include "log_capture.h"
#include "store/value.h"

#include <QLabel>

namespace tendaro::test {

inline const QString kBranchA = QStringLiteral("brancha0000000000001");
inline const QString kBranchB = QStringLiteral("branchb0000000000002");

inline ShopInfo mainShop(const QString& name = QStringLiteral("Duka la Amani"))
{
    return ShopInfo{QString::fromLatin1(kOwnerUid), name, true, QString()};
}

inline ShopInfo branch(const QString& id, const QString& name)
{
    return ShopInfo{id, name, false, QStringLiteral("2024-01-01T00:00:00")};
}

class ShopsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ui::Animations::setInstant(true);
        // The kit's look, as the app's root UI installs it.
        ui::installRootTheme(*qApp);
        d.start();
        ui::Navigator::registerRoute(QStringLiteral("/splash"), [] {
            auto* page = new QLabel(QStringLiteral("splash"));
            page->setObjectName(QStringLiteral("splashStandIn"));
            return page;
        });
        shops::registerShopsRoutes(d.context());
    }

    void cacheShops(const QList<ShopInfo>& list)
    {
        d.store.box<morv::Value>("auth")->put(
            ShopService::kShopsCacheKey, morv::Value(ShopService::encodeList(list).toStdString()));
    }

    void TearDown() override { ui::Animations::setInstant(false); }

    QString rootTopName(ui::Navigator* root) const
    {
        const QStringList names = root->routeNames();
        return names.isEmpty() ? QString() : names.constLast();
    }

    AppDevice d;
};

} // namespace tendaro::test
