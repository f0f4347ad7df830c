// The building blocks the product, service, edit and add-stock forms share:
// field labels and captions, the tappable selector row, the opening and
// closing section header, the picture box and the barcode field.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QString>

#include <QRgb>

#include <functional>
#include <memory>
#include <optional>

class QLayout;
class QPlainTextEdit;
class QPushButton;

namespace tendaro {
class BusinessState;
struct Product;
} // namespace tendaro

namespace tendaro::ui {
class IconButton;
class ProductImage;
} // namespace tendaro::ui

namespace tendaro::inventory {

// A field's label above it (bold navy) and its small grey caption below.
QLabel* makeFieldLabel(const QString& text);
QLabel* makeCaption(const QString& text);
// The red text under a field; hidden while it has no text.
QLabel* makeErrorText();
void setErrorText(QLabel* label, const QString& text);

// A bordered row: an icon, a text (grey while it is a placeholder) and a down
// arrow. Clicking it opens a chooser.
class SelectorRow : public QAbstractButton
{
    Q_OBJECT
public:
    SelectorRow(const QString& icon, QWidget* parent = nullptr);
    void setValue(const QString& text, bool placeholder = false);
    QString value() const { return text(); }
    bool isPlaceholder() const { return m_placeholder; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    bool m_placeholder = false;
};

// The header of an optional section: its own icons and highlight while open.
// The text is cut with an ellipsis when it does not fit.
class SectionToggle : public QAbstractButton
{
    Q_OBJECT
public:
    SectionToggle(const QString& closedIcon, const QString& openIcon, QWidget* parent = nullptr);
    bool isOpen() const { return isChecked(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_closedIcon;
    QString m_openIcon;
};

// The square picture box: an add-photo icon and "Picha" while empty, else the
// picture as its cover with a small red close mark that clears it.
class PictureBox : public QAbstractButton
{
    Q_OBJECT
public:
    explicit PictureBox(int side, QWidget* parent = nullptr);
    const std::optional<QString>& path() const { return m_path; }
    void setPath(const std::optional<QString>& path);
    QAbstractButton* clearButton() const { return m_clear; }
    QSize sizeHint() const override;

signals:
    void cleared();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int m_side;
    std::optional<QString> m_path;
    ui::ProductImage* m_image = nullptr;
    QAbstractButton* m_clear;
};

// A text field that keeps the Enter key to itself: a barcode scanner that
// types like a keyboard ends each code with Enter, which must neither submit
// nor close the form around it.
class ScannerField : public QLineEdit
{
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// A multi-line description field with a hint, about four lines high.
QPlainTextEdit* makeDescriptionField(const QString& hint);

// Expiry date as the forms show it: day, month and year without leading
// zeros, "5/3/2027".
QString shortDate(int day, int month, qint64 year);

} // namespace tendaro::inventory

namespace tendaro::ui {
class TopBar;
}
class QVBoxLayout;

namespace tendaro::inventory {
// Lays `page` out as a form: the top bar with a back arrow and `title`, and
// a scrolling, centred body column whose layout is returned.
QVBoxLayout* makeFormScaffold(QWidget* page, const QString& title, ui::TopBar** bar = nullptr);
// A label, the field and an optional caption under it, as one block.
QWidget* labelled(const QString& label, QWidget* field, QLabel* below = nullptr);
} // namespace tendaro::inventory

namespace tendaro::inventory {
// The text colour of a label or other plain widget.
void setTextInk(QWidget* widget, QRgb ink);
// `content` in a rounded card with that fill and border.
QWidget* makeFormCard(QLayout* content, QRgb fill, QRgb border);
// Two widgets side by side, equal widths, aligned at the top.
QWidget* sideBySide(QWidget* left, QWidget* right);
// A choice tile of a row of tiles: checkable; the chosen one filled navy
// with white text.
QPushButton* makeChoiceTile(const QString& text);
// Whole shillings with a comma before every group of three digits; a
// negative amount keeps its minus sign: -1234 -> "-1,234".
QString groupedMoney(qint64 amount);
// The ledger's product with that id now, or null when it holds none.
std::shared_ptr<const Product> heldProduct(const BusinessState* business, const QString& id);
} // namespace tendaro::inventory
