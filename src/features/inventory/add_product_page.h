// `AddProductPage`: the form "Ongeza Bidhaa Mpya" on which a new product is
// entered and handed to the ledger. Opened by the route "/add-product", the
// dashboard's quick action and the stock screens; closes itself after a
// successful save.
#pragma once

#include "features/common/screen_context.h"
#include "models/date_time.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QCheckBox;

namespace tendaro::ui {
class MoneyField;
class TopBar;
} // namespace tendaro::ui

namespace tendaro::inventory {

class PictureBox;
class ScannerField;
class SectionToggle;
class SelectorRow;
class TrackStockSwitch;

class AddProductPage : public QWidget
{
    Q_OBJECT
public:
    static QString routeName() { return QStringLiteral("/add-product"); }

    explicit AddProductPage(const ScreenContext& context, QWidget* parent = nullptr);

    // The units offered: 15 always, and the three dish units when the shop
    // has dish options.
    static QStringList unitOptions(bool dishOptions);
    // Whether the new product tracks stock: always without dish options; else
    // the choice made, or by default not for a food business.
    static bool tracksStockFor(bool dishOptions, bool foodBusiness, std::optional<bool> choice);
    // "Box 1 = Mikanda 10 × Vidonge 10 = Vidonge 100"; "" unless both counts
    // give at least one tablet.
    static QString pharmacySummary(qint64 stripsPerBox, qint64 tabletsPerStrip);
    // "Tarehe ya Kuharibika (hiari)", or "Tarehe ya Kuharibika: 5/3/2027".
    static QString expiryText(const std::optional<DateTime>& date);
    // The whole number of a digits field; 0 when empty, none when unreadable
    // or too large for a quantity.
    static std::optional<qint64> countValue(const QString& text);

    // Actions, as the buttons run them.
    void save();
    QCoro::Task<> showUnitSheet();
    QCoro::Task<> showKundiSheet();
    QCoro::Task<> pickExpiryDate();
    QCoro::Task<> pickPicture();
    void setExpiryDate(const std::optional<DateTime>& date);

    // What the form holds now.
    bool tracksStock() const;
    bool dishOptions() const;
    bool pharmacyBusiness() const;
    const std::optional<QString>& unit() const { return m_unit; }
    void setUnit(const QString& unit);
    const QString& category() const { return m_category; }
    void setCategory(const QString& category);
    const QString& autoBarcodeId() const { return m_autoBarcodeId; }
    const std::optional<DateTime>& expiryDate() const { return m_expiryDate; }

    // The pieces, for tests.
    QLineEdit* nameField() const { return m_name; }
    QLabel* nameError() const { return m_nameError; }
    QLabel* unitError() const { return m_unitError; }
    SelectorRow* categoryRow() const { return m_categoryRow; }
    SelectorRow* unitRow() const { return m_unitRow; }
    QLineEdit* stockField() const { return m_stock; }
    QLabel* buyingLabel() const { return m_buyingLabel; }
    QLabel* buyingCaption() const { return m_buyingCaption; }
    ui::MoneyField* buyingField() const { return m_buying; }
    ui::MoneyField* sellingField() const { return m_selling; }
    QWidget* expiryRow() const { return m_expiryRow; }
    QLabel* expiryLabel() const { return m_expiryLabel; }
    SectionToggle* descriptionToggle() const { return m_descriptionToggle; }
    QPlainTextEdit* descriptionField() const { return m_description; }
    SectionToggle* barcodeToggle() const { return m_barcodeToggle; }
    ScannerField* barcodeField() const { return m_barcode; }
    TrackStockSwitch* trackStockSwitch() const { return m_trackSwitch; }
    QWidget* pharmacyCard() const { return m_pharmacyCard; }
    QCheckBox* pharmacySwitch() const { return m_pharmacySwitch; }
    QLineEdit* stripsField() const { return m_strips; }
    QLineEdit* tabletsField() const { return m_tablets; }
    ui::MoneyField* stripPriceField() const { return m_stripPrice; }
    ui::MoneyField* tabletPriceField() const { return m_tabletPrice; }
    QLabel* pharmacySummaryLabel() const { return m_summary; }
    PictureBox* pictureBox() const { return m_picture; }
    QPushButton* saveButton() const { return m_save; }

private:
    QWidget* buildPharmacyCard();
    QWidget* buildExpiryRow();
    void refresh();
    // Shows the error of each field that fails; true when none does.
    bool checkFields();
    // False, after refusing the first of them, when a number field holds
    // more than the shop's records take.
    bool checkNumbers();
    void refreshBarcodeToggle();
    void refreshSummary();

    ScreenContext m_context;
    QString m_category;
    std::optional<QString> m_unit;
    std::optional<bool> m_trackChoice;
    std::optional<DateTime> m_expiryDate;
    QString m_autoBarcodeId;

    ui::TopBar* m_bar = nullptr;
    PictureBox* m_picture = nullptr;
    QLineEdit* m_name = nullptr;
    QLabel* m_nameError = nullptr;
    SelectorRow* m_categoryRow = nullptr;
    SelectorRow* m_unitRow = nullptr;
    QLabel* m_unitError = nullptr;
    // Set by the first save: from then on each error follows its field.
    bool m_checked = false;
    QWidget* m_pharmacyCard = nullptr;
    QCheckBox* m_pharmacySwitch = nullptr;
    QWidget* m_pharmacyFields = nullptr;
    QLineEdit* m_strips = nullptr;
    QLineEdit* m_tablets = nullptr;
    ui::MoneyField* m_stripPrice = nullptr;
    ui::MoneyField* m_tabletPrice = nullptr;
    QLabel* m_summary = nullptr;
    QWidget* m_summaryRow = nullptr;
    TrackStockSwitch* m_trackSwitch = nullptr;
    QWidget* m_stockBlock = nullptr;
    QLineEdit* m_stock = nullptr;
    QLabel* m_buyingLabel = nullptr;
    QLabel* m_buyingCaption = nullptr;
    ui::MoneyField* m_buying = nullptr;
    ui::MoneyField* m_selling = nullptr;
    QWidget* m_expiryRow = nullptr;
    QLabel* m_expiryLabel = nullptr;
    QWidget* m_expiryClear = nullptr;
    SectionToggle* m_descriptionToggle = nullptr;
    QPlainTextEdit* m_description = nullptr;
    SectionToggle* m_barcodeToggle = nullptr;
    QWidget* m_barcodePanel = nullptr;
    ScannerField* m_barcode = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace tendaro::inventory
