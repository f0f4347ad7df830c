// `DesktopPosPage`: the desktop point of sale. The cashier fills a cart from
// the shop's products by clicking tiles, by typing in the search field or with
// a USB barcode scanner, adjusts quantities and per-sale prices, and saves the
// sale (Ctrl+Enter or the save button) as paid or on credit.
//
// The screen keeps no records: it reads the products and customers from the
// ledger, rebuilds whenever the ledger changes, and hands the finished cart to
// BusinessState::recordOrder. The counter devices come in through PosDevices.
//
// Two forms: embedded in the sales hub (no header of its own), or a full page
// with a back arrow, the title "Mauzo Mapya" and the key hints.
#pragma once

#include "features/common/screen_context.h"
#include "features/sales/pos_catalogue.h"
#include "features/sales/pos_devices.h"
#include "models/date_time.h"
#include "models/product.h"
#include "models/sale.h"

#include <QCoroTask>
#include <QDate>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QTimer;

namespace tendaro {
class SaleDateChoice;
class UsbScanDetector;
} // namespace tendaro

namespace tendaro::ui {
class EmptyIllustration;
class IconButton;
} // namespace tendaro::ui

namespace tendaro::sales {

class PosCartPanel;
class PosProductGrid;

enum class PosPay { paid, credit };

class DesktopPosPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kCartPanelWidth = 400;

    // `devices`: the counter devices; each function left empty gets the real
    // one (PosDevices::defaults). The scanner detector is attached at once and
    // the customer display asked to connect.
    DesktopPosPage(
        const ScreenContext& context, bool embedded, PosDevices devices = {}, QWidget* parent = nullptr);
    ~DesktopPosPage() override;

    bool embedded() const { return m_embedded; }

    // ---- the screen's state --------------------------------------------------------

    // The cart lines in the order they were made. Each line's product is the
    // ledger's own record.
    QList<OrderItem> cart() const;
    const QString& query() const { return m_query; }
    const std::optional<QString>& category() const { return m_category; }
    const std::optional<QString>& customerName() const { return m_customerName; }
    const std::optional<QString>& customerPhone() const { return m_customerPhone; }
    // The day picked for the next sale; none = the moment of saving.
    const std::optional<QDate>& pickedDay() const;
    // The day the date button shows: the picked one, else today.
    QDate shownDay() const;
    PosPay pay() const { return m_pay; }
    const QString& method() const { return m_method; }
    bool saving() const { return m_saving; }
    bool displayShowsPaid() const { return m_displayShowsPaid; }

    qint64 subtotal() const;
    // Units, not lines.
    qint64 count() const;
    // The discount field read as a whole number (commas dropped); 0 when it
    // cannot be read.
    qint64 discount() const;
    // Subtotal less discount, never below 0.
    qint64 total() const;
    // False while the discount is too large to read or the cart is worth more
    // than any amount: the totals show the refusal and the sale is not saved.
    bool totalsFit() const;
    // Units of the product (by id) in the cart, lines at another price included.
    qint64 inCart(const Product& product) const;
    // The products the grid shows: the category chosen and the search text
    // (name or category containing it, or the whole barcode), by name.
    QList<std::shared_ptr<Product>> filtered() const;
    // The products' distinct categories in character-code order.
    const QStringList& categories() const { return m_categories; }

    // ---- what the cashier does ---------------------------------------------------------

    // One more unit of the product, merged into its first line without a
    // price of its own; refused with a toast when it cannot be sold.
    void add(const std::shared_ptr<Product>& product);
    // Quantity of line `line`; 0 or less removes the line.
    void setQty(int line, qint64 quantity);
    void removeLine(int line);
    // "Futa vyote": the lines only; the other choices stay.
    void clearCart();
    // Asks for the line's price for this sale.
    QCoro::Task<> editPrice(int line);
    void setQuery(const QString& text);
    // Empties the search and gives it the focus (the clear button and Esc).
    void clearSearch();
    // None = "Zote".
    void chooseCategory(const std::optional<QString>& category);
    // Enter in the search field.
    void onSearchSubmit();
    // The scanner detector's two callbacks.
    bool scanActive() const;
    void onScan(const QString& code);
    void setPay(PosPay pay);
    void setMethod(const QString& method);
    QCoro::Task<> pickCustomer();
    void clearCustomer();
    QCoro::Task<> pickDate();
    // Records the cart as a sale (Ctrl+Enter, the save button). Runs to its
    // end without waiting; nothing happens with an empty cart.
    void save();
    // Sends the cart to the customer display when its total changed.
    void syncDisplay();

    // ---- parts, for the hub and the tests --------------------------------------------

    QLineEdit* searchField() const { return m_search; }
    PosProductGrid* grid() const { return m_grid; }
    PosCartPanel* cartPanel() const { return m_cartPanel; }
    QLineEdit* discountField() const;
    QLineEdit* noteField() const;
    QWidget* categoryRow() const { return m_categoryRow; }
    // The empty state shown instead of the grid, or null while the grid shows.
    ui::EmptyIllustration* gridEmptyState() const;
    UsbScanDetector* scanner() const { return m_scanner.get(); }

    // The money texts of this screen: "1,234,567".
    static QString fmt(qint64 amount);

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Line
    {
        OrderItem item;
        quint64 id = 0;
    };

    void buildLayout();
    QWidget* buildHeader();
    QWidget* buildProductArea();
    void reloadCatalogue();
    void rebuild();
    void refreshGrid();
    void refreshCategories();
    void toast(const QString& message, bool error = false);
    int lineIndex(quint64 id) const;
    void focusSearch();
    void resetForm();

    ScreenContext m_context;
    bool m_embedded;
    PosDevices m_devices;

    QList<Line> m_cart;
    quint64 m_nextLineId = 1;
    QString m_query;
    std::optional<QString> m_category;
    std::optional<QString> m_customerName;
    std::optional<QString> m_customerPhone;
    SaleDateChoice* m_date = nullptr;
    PosPay m_pay = PosPay::paid;
    QString m_method = QStringLiteral("cash");
    bool m_saving = false;
    std::unique_ptr<UsbScanDetector> m_scanner;
    std::optional<quint64> m_lastTouched;
    std::optional<qint64> m_lastDisplayTotal;
    bool m_displayShowsPaid = false;

    PosCatalogue m_catalogue;
    // The categories the chips show.
    QStringList m_categories;
    // What the grid was last filtered for.
    QString m_gridQuery;
    std::optional<QString> m_gridCategory;
    bool m_gridStale = true;
    bool m_focusedOnce = false;

    QLineEdit* m_search = nullptr;
    ui::IconButton* m_searchClear = nullptr;
    QWidget* m_searchBarcodeIcon = nullptr;
    QWidget* m_categoryRow = nullptr;
    QWidget* m_categoryChips = nullptr;
    QStackedWidget* m_gridStack = nullptr;
    PosProductGrid* m_grid = nullptr;
    QScrollArea* m_emptyScroll = nullptr;
    ui::EmptyIllustration* m_empty = nullptr;
    PosCartPanel* m_cartPanel = nullptr;
};

} // namespace tendaro::sales
