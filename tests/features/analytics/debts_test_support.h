// A till for the debts screens: a window with a root navigator over a real
// ledger (record store in a temporary folder, embedded cloud in memory), an
// accounts state, a manual clock fixed on Wednesday 12 March 2025 10:00 local
// time and a URL launcher that records what it was asked.
#pragma once

#include "../../core/state/ledger_test_support.h"
#include "../../support/fake_platform.h"
#include "../../support/till_screen.h"

#include "core/services/cloud_functions.h"
#include "core/state/auth_state.h"
#include "core/theme/theme.h"
#include "core/util/clock.h"
#include "core/widgets/animation.h"
#include "core/widgets/navigator.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/toast.h"
#include "features/common/screen_context.h"
#include "platform/platform_services.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

namespace tendaro::test {

inline DateTime localAt(int year, int month, int day, int hour = 0, int minute = 0)
{
    return *DateTime::local(year, month, day, hour, minute);
}

class DebtsTest : public TillScreenTest
{
protected:
    void SetUp() override
    {
        Clock::setCurrent(&clock);
        setNow(localAt(2025, 3, 12, 10, 0));
        openTill();
        plugins.urlLauncher = &urls;
        context.platform = &plugins;
        ASSERT_NO_FATAL_FAILURE(openWindow());
        signIn(QString::fromLatin1(Device::kOwner));
    }

    void TearDown() override { closeTill(); }

    void setNow(const DateTime& at) { clock.setNow(Instant(Micros(at.microsecondsSinceEpoch()))); }

    // A sale on credit of one service line worth `amount`, dated `date`;
    // returns its order number.
    QString credit(qint64 amount, const DateTime& date,
        std::optional<QString> customer = QStringLiteral("Bi Asha"),
        std::optional<QString> phone = std::nullopt, const QString& sellerName = QStringLiteral("Mama Neema"),
        qint64 discount = 0)
    {
        Product p;
        p.id = QStringLiteral("s-") + QString::number(++m_ids);
        p.name = QStringLiteral("Huduma ") + QString::number(m_ids);
        p.category = QStringLiteral("Huduma");
        p.unit = QStringLiteral("SERVICE");
        p.sellingPrice = amount + discount;
        p.trackStock = false;
        p.barcodeId = QStringLiteral("SV%1").arg(m_ids);
        device->ledger->addService(p);
        std::shared_ptr<Product> product;
        for (const auto& each : device->ledger->products()) {
            if (each->id == p.id) {
                product = each;
            }
        }
        EXPECT_TRUE(device->ledger->recordOrder(customer, phone, date, discount,
            {OrderItem{product, 1, std::nullopt}}, std::nullopt, false, std::nullopt, sellerName));
        return device->ledger->lastRecordedSale()->orderNumber;
    }
    void pay(const QString& order, qint64 amount, const DateTime& date,
        const QString& method = QStringLiteral("cash"))
    {
        EXPECT_TRUE(device->ledger->makePartialPayment(amount, date, order, method));
    }
    SaleEntry saleOf(const QString& order) const { return *device->ledger->saleByOrderNumber(order); }

    // Clicks the visible button with that text on the window.
    bool clickText(const QString& label)
    {
        settleUi();
        for (QPushButton* b : window->findChildren<QPushButton*>()) {
            if (b->text() == label && b->isVisible()) {
                b->click();
                settleUi();
                return true;
            }
        }
        return false;
    }

    // DateTime::now() reads the manual clock too.
    ScopedNow nowFollowsClock{
        NowFunction([this] { return static_cast<qint64>(clock.now().time_since_epoch().count()); })};
    FakeUrlLauncher urls;
    platform::PluginRegistry plugins;

private:
    int m_ids = 0;
};

} // namespace tendaro::test
