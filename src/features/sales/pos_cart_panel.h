// The point of sale's cart panel, 400 pixels wide at the right: customer and
// date pills, the cart's lines, discount and note, the summary, paid or
// credit, the payment method and the save button. It shows the page's state
// and calls the page's operations; it holds no state of its own beyond the
// discount and note texts.
#pragma once

#include <QFrame>
#include <QList>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tendaro::ui {
class IconButton;
class ProgressRing;
} // namespace tendaro::ui

namespace tendaro::sales {

class DesktopPosPage;

// A rounded button with an icon and a label cut with an ellipsis; with a
// clear mark when clearable. Tinted navy with a bold label when active.
class PosPillButton : public QFrame
{
    Q_OBJECT
public:
    PosPillButton(const QString& icon, QWidget* parent = nullptr);
    void set(const QString& label, bool active, bool clearable);
    QString label() const { return m_text; }
    bool isActive() const { return m_active; }
    ui::IconButton* clearButton() const { return m_clear; }

signals:
    void tapped();
    void cleared();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QLabel* m_icon;
    QLabel* m_label;
    ui::IconButton* m_clear;
    QString m_text;
    bool m_active = false;
};

class PosCartPanel : public QFrame
{
    Q_OBJECT
public:
    explicit PosCartPanel(DesktopPosPage* page, QWidget* parent = nullptr);

    // Shows the page's state again.
    void render();

    QLineEdit* discountField() const { return m_discount; }
    QLineEdit* noteField() const { return m_note; }
    PosPillButton* customerPill() const { return m_customer; }
    PosPillButton* datePill() const { return m_date; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* clearAllButton() const { return m_clearAll; }
    QLabel* countLabel() const { return m_count; }
    QLabel* totalLabel() const { return m_total; }
    // The cart's rows, in cart order.
    QList<QWidget*> rows() const;
    QWidget* emptyState() const { return m_empty; }
    QWidget* discountRow() const { return m_discountRow; }
    QLabel* creditNote() const { return m_creditNote; }
    QWidget* methodRow() const { return m_methods; }

private:
    QWidget* buildLines();
    QWidget* buildCheckout();
    void renderRows();

    DesktopPosPage* m_page;
    PosPillButton* m_customer = nullptr;
    PosPillButton* m_date = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_clearAll = nullptr;
    QStackedWidget* m_linesStack = nullptr;
    QScrollArea* m_linesScroll = nullptr;
    QWidget* m_linesHost = nullptr;
    QVBoxLayout* m_linesLayout = nullptr;
    QWidget* m_empty = nullptr;
    QLineEdit* m_discount = nullptr;
    QLineEdit* m_note = nullptr;
    QLabel* m_subtotal = nullptr;
    QWidget* m_discountRow = nullptr;
    QLabel* m_discountValue = nullptr;
    QLabel* m_total = nullptr;
    QPushButton* m_paid = nullptr;
    QPushButton* m_credit = nullptr;
    QWidget* m_methods = nullptr;
    QList<QPushButton*> m_methodChips;
    QLabel* m_creditNote = nullptr;
    QPushButton* m_save = nullptr;
    ui::ProgressRing* m_saveRing = nullptr;
    // What the rows were last built from.
    QString m_rowsKey;
};

} // namespace tendaro::sales
