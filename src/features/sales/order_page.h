// `OrderPage` ("Oda Mpya"): the phone-style sale screen. The seller picks
// what was sold one item at a time (the product picker, then the quantity
// sheet), may choose a customer, a past day (with the right), a discount and
// a note, and saves through the payment sheet. The screen keeps the whole
// sale in its own state and writes nothing before that.
//
// In a window at least 1000 pixels wide it shows the desktop point of sale
// (stand-alone) in its place, checked again at every resize; this screen's
// state survives the switch, the desktop screen is made afresh each time.
#pragma once

#include "features/common/screen_context.h"
#include "features/sales/pos_devices.h"
#include "models/sale.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tendaro {
class SaleDateChoice;
}

namespace tendaro::ui {
class BreakpointWatcher;
class IconButton;
} // namespace tendaro::ui

namespace tendaro::sales {

class DesktopPosPage;
class OrderPaymentSheet;

enum class PaymentType { paid, unpaid };
enum class PaymentMethod { cash, mobile, bank };

// The stored key: "cash", "mobile", "bank".
QString paymentKey(PaymentMethod method);

class OrderPage : public QWidget
{
    Q_OBJECT
public:
    static QString routeName() { return QStringLiteral("/order"); }

    // `devices` go to the desktop point of sale when it takes this place.
    explicit OrderPage(const ScreenContext& context, PosDevices devices = {}, QWidget* parent = nullptr);
    ~OrderPage() override;

    // ---- state ----
    const QList<OrderItem>& items() const { return m_items; }
    const QString& customerName() const { return m_customerName; }
    const std::optional<QString>& customerPhone() const { return m_customerPhone; }
    SaleDateChoice* dateChoice() const { return m_date; }
    bool showsDiscount() const { return m_showDiscount; }
    bool showsNote() const { return m_showNote; }
    const std::optional<PaymentType>& paymentType() const { return m_paymentType; }
    const std::optional<PaymentMethod>& paymentMethod() const { return m_paymentMethod; }
    bool saving() const { return m_saving; }

    qint64 subtotal() const;
    // The discount text read as a whole number; 0 when empty or unreadable.
    qint64 discount() const;
    // Subtotal less discount, never below 0.
    qint64 total() const;
    // False while the discount is too large to read or the cart is worth more
    // than any amount: the totals show the refusal and the sale is not saved.
    bool totalsFit() const;

    // ---- what the seller does ----
    QCoro::Task<> selectCustomer();
    void clearCustomer();
    QCoro::Task<> selectProduct();
    QCoro::Task<> showQuantityDialog(std::shared_ptr<Product> product);
    // The quantity sheet's outcome: merged into the first line of the same
    // product with the same price override, else a new line at the end.
    void addItem(const std::shared_ptr<Product>& product, qint64 quantity, qint64 price);
    // Stops silently at the line's stock for a tracked good.
    void increment(int line);
    // Only above 1.
    void decrement(int line);
    void removeItem(int line);
    QCoro::Task<> pickDate();
    void toggleDiscount();
    void toggleNote();
    // Nothing with an empty cart; otherwise the payment sheet, opened again
    // after a customer chosen from it.
    QCoro::Task<> showPaymentSheet();
    void setPaymentType(PaymentType type);
    // A method tile: saves at once.
    void payAndSave(PaymentMethod method, QWidget* sheet);
    // The checks, then the sale; `sheet` is the open payment sheet.
    void saveOrder(QWidget* sheet);

    // ---- parts, for the tests ----
    // The desktop point of sale while it takes this place, else null.
    DesktopPosPage* desktopPage() const;
    QWidget* phoneBody() const { return m_phone; }
    QLineEdit* discountField() const { return m_discount; }
    QLineEdit* noteField() const { return m_note; }
    // The cart cards in order.
    QList<QWidget*> cards() const;
    QLabel* dateLabel() const { return m_dateLabel; }
    QLabel* customerLabel() const { return m_customerLabel; }
    QPushButton* productButton() const { return m_productButton; }
    QPushButton* discountToggle() const { return m_discountToggle; }
    QPushButton* noteToggle() const { return m_noteToggle; }
    QPushButton* saveButton() const { return m_save; }
    QWidget* totalsBox() const { return m_totals; }
    OrderPaymentSheet* paymentSheet() const;

    // One row of the totals: label left in small grey, value right in
    // `color` (the accent colour when none), larger and bolder when `bold`.
    static QWidget* summaryRow(const QString& label, const QString& value, bool bold = false,
        std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);
    // The totals box of the order (the screen's and the sheet's).
    QWidget* makeTotalsBox(QWidget* parent) const;

private:
    void buildPhone();
    void applyBand(int band);
    void rebuild();
    QWidget* card(int line);
    void toast(QWidget* context, const QString& message, bool error);

    ScreenContext m_context;
    PosDevices m_devices;
    QList<OrderItem> m_items;
    QString m_customerName;
    std::optional<QString> m_customerPhone;
    SaleDateChoice* m_date = nullptr;
    bool m_showDiscount = false;
    bool m_showNote = false;
    std::optional<PaymentType> m_paymentType;
    std::optional<PaymentMethod> m_paymentMethod;
    bool m_saving = false;

    ui::BreakpointWatcher* m_watcher = nullptr;
    QPointer<DesktopPosPage> m_desktop;
    QPointer<OrderPaymentSheet> m_sheet;
    QWidget* m_phone = nullptr;
    QVBoxLayout* m_cards = nullptr;
    QWidget* m_cartHeading = nullptr;
    QWidget* m_extras = nullptr;
    QLabel* m_customerLabel = nullptr;
    ui::IconButton* m_customerClear = nullptr;
    QLabel* m_customerArrow = nullptr;
    QLabel* m_dateLabel = nullptr;
    QPushButton* m_productButton = nullptr;
    QPushButton* m_discountToggle = nullptr;
    QLineEdit* m_discount = nullptr;
    QPushButton* m_noteToggle = nullptr;
    QLineEdit* m_note = nullptr;
    QVBoxLayout* m_totalsHolder = nullptr;
    QWidget* m_totals = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace tendaro::sales
