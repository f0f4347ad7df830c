// "Ongeza tawi": the new branch's name, whether it sells what the main shop
// sells or another kind of business, and whether it starts empty or with
// copies of chosen products (names and prices; stock starts at 0). The
// server makes the branch; on success the app moves to it at once.
#pragma once

#include "core/services/shop_service.h"
#include "features/common/screen_context.h"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace tendaro::shops {

// A selectable option card: icon, title over subtitle, a radio mark.
class ChoiceTile : public QAbstractButton
{
    Q_OBJECT
public:
    ChoiceTile(const QString& icon, const QString& title, QWidget* parent = nullptr);
    void setSubtitle(const QString& subtitle);
    QString subtitle() const { return m_subtitle; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    QString m_subtitle;
    bool m_selected = false;
};

// The products that pass the search, by name without regard to case, each
// ticked while its id is selected. Searching does not touch the selection.
class BranchProductModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1 };

    struct Row
    {
        QString id;
        QString name;
        QString lowerName;
        QString detail; // "TZS 12500 · kg"
    };

    void setRows(std::vector<Row> rows);
    // Trimmed, lower-cased search text; "" shows every row.
    void setQuery(const QString& query);
    void setSelection(const QSet<QString>* selected);
    // Repaints the ticks after the selection changed.
    void selectionChanged();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<Row> m_rows; // sorted by lower-case name
    std::vector<int> m_shown; // indices into m_rows
    const QSet<QString>* m_selected = nullptr;
};

class CreateBranchPage : public QWidget
{
    Q_OBJECT
public:
    // The server call; by default ShopService::createBranch of the context.
    using BranchCreator = std::function<QCoro::Task<BranchResult>(QString name,
        std::optional<QString> fromShopId, QStringList productIds, std::optional<QString> tdrType)>;

    explicit CreateBranchPage(const ScreenContext& screen, QWidget* parent = nullptr);
    CreateBranchPage(const ScreenContext& screen, BranchCreator creator, QWidget* parent = nullptr);

    // Validates, asks, sends and switches (see the page's rules).
    QCoro::Task<void> create();
    // "Uamuzi wa kudumu": true only when confirmed.
    QCoro::Task<bool> confirmOtherType();

    // The main shop's type, "biashara ya duka kuu" when it has none.
    QString mainType() const;
    // The snack bar text of a failed creation.
    static QString errorText(const QString& code);

    // ---- what tests look at and drive ----
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* searchField() const { return m_search; }
    ChoiceTile* sameTypeTile() const { return m_sameTile; }
    ChoiceTile* otherTypeTile() const { return m_otherTile; }
    ChoiceTile* freshTile() const { return m_freshTile; }
    ChoiceTile* copyTile() const { return m_copyTile; }
    QComboBox* typeBox() const { return m_typeBox; }
    QCheckBox* selectAllBox() const { return m_selectAll; }
    QListView* productList() const { return m_list; }
    BranchProductModel* productModel() const { return m_model; }
    QPushButton* createButton() const { return m_create; }
    QLabel* emptyLabel() const { return m_empty; }
    const QStringList& selectedIds() const { return m_selectedIds; }
    int distinctProductCount() const { return static_cast<int>(m_allIds.size()); }
    bool isSaving() const { return m_saving; }
    // Ticks or unticks one product, as a tap on its row does.
    void toggleProduct(const QString& id);
    // The select-all row's change, as a tap on it does.
    void setSelectAll(bool on);

private:
    void loadProducts();
    void setSameType(bool same);
    void setCopyProducts(bool copy);
    void refresh();

    ScreenContext m_screen;
    BranchCreator m_creator;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_search = nullptr;
    ChoiceTile* m_sameTile = nullptr;
    ChoiceTile* m_otherTile = nullptr;
    ChoiceTile* m_freshTile = nullptr;
    ChoiceTile* m_copyTile = nullptr;
    QComboBox* m_typeBox = nullptr;
    QWidget* m_copyArea = nullptr;
    QCheckBox* m_selectAll = nullptr;
    QListView* m_list = nullptr;
    BranchProductModel* m_model = nullptr;
    QLabel* m_empty = nullptr;
    QPushButton* m_create = nullptr;
    QWidget* m_ring = nullptr;
    QStringList m_selectedIds; // in the order they were added
    QSet<QString> m_selected;
    QStringList m_allIds; // distinct, in the ledger's order
    bool m_copyProducts = false;
    bool m_sameType = true;
    std::optional<QString> m_otherType;
    bool m_saving = false;
    QString m_query;
};

} // namespace tendaro::shops
