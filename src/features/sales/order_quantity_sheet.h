// The order screen's quantity sheet: how many of the picked product were
// sold and, if need be, at which unit price. Its state lives for one opening.
// The add button closes the sheet with QVariantList{quantity, price}; any
// other close hands back nothing.
#pragma once

#include "models/product.h"

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tendaro::sales {

class OrderQuantitySheet : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kLowStock = 5;

    explicit OrderQuantitySheet(std::shared_ptr<const Product> product, QWidget* parent = nullptr);

    // The texts read as whole numbers (0 when empty or unreadable).
    qint64 quantity() const;
    qint64 price() const;
    // Quantity and price at least 1, and for a tracked good no more than its stock.
    bool valid() const;
    // A tracked good's quantity above its stock (or too large to read).
    bool aboveStock() const;
    // The quantity, the price or the line they make is more than the shop
    // records.
    bool tooBig() const;
    bool editingPrice() const { return m_editing; }

    // Tapping the price or its pencil: the price field, focused with its
    // text selected after the next frame.
    void startPriceEdit();
    // Enter in the price field, or a tap on the quantity field: a price below
    // 1 goes back to the selling price.
    void endPriceEdit();

    QLineEdit* quantityField() const { return m_quantity; }
    QLineEdit* priceField() const { return m_priceField; }
    QPushButton* priceButton() const { return m_priceButton; }
    QLabel* stockNote() const { return m_stockNote; }
    QLabel* stockPriceNote() const { return m_stockPrice; }
    QLabel* warning() const { return m_warning; }
    QPushButton* addButton() const { return m_add; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    bool tracked() const;

    std::shared_ptr<const Product> m_product;
    bool m_editing = false;
    QPushButton* m_priceButton = nullptr;
    QWidget* m_priceBox = nullptr;
    QLineEdit* m_priceField = nullptr;
    QLabel* m_stockNote = nullptr;
    QLabel* m_stockPrice = nullptr;
    QLineEdit* m_quantity = nullptr;
    QLabel* m_warning = nullptr;
    QPushButton* m_add = nullptr;
};

} // namespace tendaro::sales
