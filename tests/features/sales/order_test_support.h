// The order screen's fixture: the till of the point-of-sale tests with a
// narrow window, a quiet notification service and helpers that drive the
// picker and the quantity sheet as a seller would.
#pragma once

#include "pos_test_support.h"

#include "core/services/notification_service.h"
#include "features/common/sale_date_choice.h"
#include "features/sales/order_page.h"
#include "features/sales/order_payment_sheet.h"
#include "features/sales/order_quantity_sheet.h"
#include "features/sales/select_customer_page.h"
#include "features/sales/select_product_page.h"
#include "platform/platform_services.h"

#include <QListView>

namespace tendaro::test {

// Extends the point-of-sale fixture so that tests can use the order screen as a seller would.
// openOrder has to come first: it stores the page whose buttons openPicker and openPayment click.
// From there add goes through sheetFor, which opens the picker, taps a card and finds the quantity
// sheet in the window. The helpers that click settle the UI before they return, so the caller can
// read the result at once. Notifications go to a player that reports success and makes no sound.
class SilentPlayer final : public platform::AudioPlayer
{
public:
    bool play(const QString&) override { return true; }
    void stop() override { }
};

class OrderTest : public PosTest
{
protected:
    void SetUp() override
    {
        // The base comes first: the window resized below is created there.
        PosTest::SetUp();
        NotificationService::Dependencies deps;
        deps.makePlayer = [] { return std::make_unique<SilentPlayer>(); };
        notifications = std::make_unique<NotificationService>(deps);
        // The global instance is a plain pointer to the object this fixture owns, so it must be
        // cleared before that object goes.
        NotificationService::setInstance(notifications.get());
        window->resize(420, 760);
        settleUi();
    }
    void TearDown() override
    {
        // The order matters. The base is torn down while the service still exists, then the global
        // pointer is cleared, and only then is the service destroyed, so the pointer is not left
        // dangling.
        PosTest::TearDown();
        NotificationService::setInstance(nullptr);
        notifications.reset();
    }

    // Dereferences without a check, so call it only after a sale has been recorded.
    const SaleEntry& lastSale() const { return *device->ledger->lastRecordedSale(); }
    qsizetype salesCount() const { return device->ledger->salesHistory().size(); }

    sales::OrderPage* openOrder()
    {
        order = new sales::OrderPage(context, fakes.devices());
        auto task = root->push(order, ui::RouteSettings{QString(), ui::RouteTransition::None});
        Q_UNUSED(task);
        settleUi();
        return order;
    }

    sales::SelectProductPage* openPicker()
    {
        QTest::mouseClick(order->productButton(), Qt::LeftButton);
        settleUi();
        // The cast gives null when the click did not bring the picker to the top, so callers check
        // the result.
        return qobject_cast<sales::SelectProductPage*>(root->currentPage());
    }

    // Taps the picker's card of `name`.
    void tapCard(sales::SelectProductPage* picker, const QString& name)
    {
        // The position in shown() is also the row number, so a card hidden by the search cannot be
        // tapped. If two products share a name, the first one is used.
        for (int i = 0; i < picker->shown().size(); ++i) {
            if (picker->shown().at(i)->name == name) {
                QTest::mouseClick(
                    picker->list()->viewport(), Qt::LeftButton, {}, picker->rowRect(i).center());
                settleUi();
                return;
            }
        }
        ADD_FAILURE() << "no card " << name.toStdString();
    }

    sales::OrderQuantitySheet* sheetFor(const QString& name)
    {
        auto* picker = openPicker();
        if (!picker) {
            ADD_FAILURE() << "no picker";
            return nullptr;
        }
        tapCard(picker, name);
        // Null when the tap opened no sheet, as with a sold out product.
        return window->findChild<sales::OrderQuantitySheet*>();
    }

    // Adds through picker and sheet; `price` typed over the selling price.
    void add(const QString& name, const QString& quantity, const std::optional<QString>& price = std::nullopt)
    {
        auto* sheet = sheetFor(name);
        // A failed ASSERT leaves only this helper; the calling test goes on unless it checks for
        // fatal failures itself.
        ASSERT_NE(sheet, nullptr);
        if (price) {
            sheet->startPriceEdit();
            settleUi();
            // Selected first, so the typed price replaces the one shown instead of being added to
            // its end.
            sheet->priceField()->selectAll();
            QTest::keyClicks(sheet->priceField(), *price);
            QTest::keyClick(sheet->priceField(), Qt::Key_Return);
        }
        QTest::keyClicks(sheet->quantityField(), quantity);
        // A click on a disabled button does nothing, so a refused quantity is reported here and
        // not later as a missing line.
        ASSERT_TRUE(sheet->addButton()->isEnabled());
        QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
        settleUi();
    }

    sales::OrderPaymentSheet* openPayment()
    {
        QTest::mouseClick(order->saveButton(), Qt::LeftButton);
        settleUi();
        return window->findChild<sales::OrderPaymentSheet*>();
    }
    void tap(QWidget* scope, const char* name)
    {
        // Looks by object name inside `scope` only, so a button of the same name elsewhere in the
        // window is not hit.
        auto* button = scope->findChild<QAbstractButton*>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        settleUi();
    }
    void addCustomer(const QString& name)
    {
        Customer c;
        // answerCustomerPicker builds the same id from the name to find the card, so the two must
        // change together, and names must differ within a test.
        c.id = QStringLiteral("c-") + name;
        c.name = name;
        c.phone = QStringLiteral("+255700000001");
        device->ledger->addCustomer(c);
    }
    // On the customer picker now on top: taps `name`, or leaves by back.
    void answerCustomerPicker(const std::optional<QString>& name)
    {
        auto* page = qobject_cast<sales::SelectCustomerPage*>(root->currentPage());
        ASSERT_NE(page, nullptr);
        if (!name) {
            root->pop();
            settleUi();
            return;
        }
        for (QWidget* card : page->cards()) {
            if (card->property("customerId").toString() == QStringLiteral("c-") + *name) {
                QTest::mouseClick(card, Qt::LeftButton);
                settleUi();
                return;
            }
        }
        ADD_FAILURE() << "no customer " << name->toStdString();
    }

    std::unique_ptr<NotificationService> notifications;
    // Null until openOrder runs, and replaced by each further call. The fixture does not delete
    // it.
    sales::OrderPage* order = nullptr;
};

} // namespace tendaro::test
