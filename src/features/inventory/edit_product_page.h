// `EditProductPage`: changes one stored product or service ("Hariri Bidhaa",
// "Hariri Huduma") and deletes it. Its stock field only adds: a quantity is
// booked as a delivery (the add-stock screen takes over) or as a count
// correction. Each field needs its right; a field without it is read-only
// and saved with the stored value.
#pragma once

#include "features/common/screen_context.h"
#include "features/inventory/stock_rights.h"
#include "models/product.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tendaro::ui {
class IconButton;
class MoneyField;
class TopBar;
} // namespace tendaro::ui

namespace tendaro::inventory {

class PictureBox;
class SectionToggle;
class TrackStockSwitch;

class EditProductPage : public QWidget
{
    Q_OBJECT
public:
    // Deletes a cloud picture by its address; the result does not matter.
    using PictureDeleter = std::function<QCoro::Task<bool>(QString)>;
    enum class StockReason { Delivery, Correction };

    EditProductPage(const ScreenContext& context, Product product, QWidget* parent = nullptr);

    // The 28 units, the three dish units when `dishOptions`, then `current`
    // when it is not among them yet.
    static QStringList unitOptions(bool dishOptions, const QString& current);
    // "Stock iliyopo (12) haitahesabiwa tena. ...".
    static QString untrackedNote(qint64 stock);

    // Replaces the image service for tests.
    void setPictureDeleter(PictureDeleter deleter) { m_deletePicture = std::move(deleter); }

    // Actions, as the buttons run them.
    QCoro::Task<> save();
    QCoro::Task<> confirmDelete();
    QCoro::Task<> pickExpiryDate();
    QCoro::Task<> createCategory();
    QCoro::Task<> choosePicture();
    void setExpiryDate(const std::optional<DateTime>& date);
    void setTrackStock(bool value);

    bool isService() const { return m_product.isService(); }
    bool dishOptions() const;
    const StockRights& rights() const { return m_rights; }
    const QString& selectedCategory() const { return m_category; }
    const QString& selectedUnit() const { return m_unit; }
    bool trackStock() const { return m_trackStock; }
    const std::optional<DateTime>& expiryDate() const { return m_expiryDate; }

    // The pieces, for tests.
    ui::TopBar* topBar() const { return m_bar; }
    QPushButton* deleteButton() const { return m_delete; }
    PictureBox* pictureBox() const { return m_picture; }
    QLabel* barcodeLabel() const { return m_barcode; }
    QWidget* barcodeLock() const { return m_lock; }
    QLineEdit* nameField() const { return m_name; }
    QLabel* nameError() const { return m_nameError; }
    QComboBox* categoryBox() const { return m_categoryBox; }
    QPushButton* newCategoryButton() const { return m_newCategory; }
    QComboBox* unitBox() const { return m_unitBox; }
    TrackStockSwitch* trackStockSwitch() const { return m_trackSwitch; }
    QLabel* stockNote() const { return m_stockNote; }
    QLabel* buyingLabel() const { return m_buyingLabel; }
    QWidget* buyingBlock() const { return m_buyingBlock; }
    ui::MoneyField* buyingField() const { return m_buying; }
    ui::MoneyField* sellingField() const { return m_selling; }
    ui::MoneyField* servicePriceField() const { return m_servicePrice; }
    QLabel* servicePriceError() const { return m_servicePriceError; }
    QWidget* stockBlock() const { return m_stockBlock; }
    QLineEdit* stockField() const { return m_stock; }
    QLabel* currentStockLine() const { return m_currentStock; }
    QWidget* expiryRow() const { return m_expiryRow; }
    QLabel* expiryLabel() const { return m_expiryLabel; }
    SectionToggle* descriptionToggle() const { return m_descriptionToggle; }
    QPlainTextEdit* descriptionField() const { return m_description; }
    QPushButton* saveButton() const { return m_save; }

private:
    QWidget* buildExpiryRow();
    void refresh();
    bool checkFields();
    // False, after refusing the first of them, when a price or the added
    // stock holds more than the shop's records take.
    bool checkNumbers();
    QCoro::Task<std::optional<StockReason>> askStockReason(qint64 quantity);

    ScreenContext m_context;
    const Product m_product;
    StockRights m_rights;
    QString m_category;
    QString m_unit;
    bool m_trackStock;
    std::optional<DateTime> m_expiryDate;
    PictureDeleter m_deletePicture;

    ui::TopBar* m_bar = nullptr;
    QPushButton* m_delete = nullptr;
    PictureBox* m_picture = nullptr;
    QLabel* m_barcode = nullptr;
    QWidget* m_lock = nullptr;
    QLineEdit* m_name = nullptr;
    QLabel* m_nameError = nullptr;
    QComboBox* m_categoryBox = nullptr;
    QPushButton* m_newCategory = nullptr;
    QComboBox* m_unitBox = nullptr;
    QWidget* m_unitBlock = nullptr;
    TrackStockSwitch* m_trackSwitch = nullptr;
    QLabel* m_stockNote = nullptr;
    QWidget* m_pricesRow = nullptr;
    QWidget* m_buyingBlock = nullptr;
    QLabel* m_buyingLabel = nullptr;
    ui::MoneyField* m_buying = nullptr;
    ui::MoneyField* m_selling = nullptr;
    QWidget* m_serviceBlock = nullptr;
    ui::MoneyField* m_servicePrice = nullptr;
    QLabel* m_servicePriceError = nullptr;
    QWidget* m_stockBlock = nullptr;
    QLineEdit* m_stock = nullptr;
    QLabel* m_currentStock = nullptr;
    QWidget* m_expiryRow = nullptr;
    QLabel* m_expiryLabel = nullptr;
    ui::IconButton* m_expiryClear = nullptr;
    SectionToggle* m_descriptionToggle = nullptr;
    QPlainTextEdit* m_description = nullptr;
    QPushButton* m_save = nullptr;
    bool m_saving = false;
};

} // namespace tendaro::inventory
