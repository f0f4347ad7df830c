// `SelectProductPage`: the page on which the seller of the order screen picks
// the next product or service sold. It lists the shop's products by name
// (lower case, character-code order), filters them by name as the seller
// types (the text as typed, in any case), greys out what cannot be sold now
// and closes with the chosen product — the ledger's own record — as its
// result. It follows the ledger, so a product sold elsewhere shows at once.
//
// The list is a model/view list painted row by row: 10,000 products cost no
// more than the rows in view.
#pragma once

#include "features/common/screen_context.h"
#include "features/sales/pos_catalogue.h"
#include "models/product.h"

#include <QList>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;

namespace tendaro::ui {
class IconButton;
}

namespace tendaro::sales {

class ProductPickerModel;

class SelectProductPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 84;
    static constexpr int kPicture = 48;

    explicit SelectProductPage(const ScreenContext& context, QWidget* parent = nullptr);
    ~SelectProductPage() override;

    // Cannot be chosen now: an item made to order switched off, or a tracked
    // good whose stock is exactly 0.
    static bool unavailable(const Product& product);
    // The grey line under the name: "Huduma • Usafi", "Ipo • Vyakula",
    // "12 PCS • Vinywaji".
    static QString detailLine(const Product& product);

    const QString& query() const { return m_query; }
    // The products shown, in order.
    const QList<std::shared_ptr<Product>>& shown() const { return m_shown; }
    QLineEdit* searchField() const { return m_search; }
    ui::IconButton* clearButton() const { return m_clear; }
    QListView* list() const { return m_list; }
    // The empty state's text; meaningful while showsEmptyState().
    QLabel* emptyText() const { return m_emptyText; }
    bool showsEmptyState() const;
    // Where row `row` lies in the list's viewport (scrolled into view first).
    QRect rowRect(int row) const;

    // Closes the page with the row's product, unless it cannot be sold.
    void choose(int row);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setQuery(const QString& text);
    void refresh();

    ScreenContext m_context;
    PosCatalogue m_catalogue;
    QString m_query;
    QList<std::shared_ptr<Product>> m_shown;
    QLineEdit* m_search = nullptr;
    ui::IconButton* m_clear = nullptr;
    QStackedWidget* m_stack = nullptr;
    QListView* m_list = nullptr;
    ProductPickerModel* m_model = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyText = nullptr;
    bool m_focusedOnce = false;
};

} // namespace tendaro::sales
