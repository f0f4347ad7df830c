// Money input: whole shillings, digits only, shown with a comma before every
// group of three digits and a "TZS" suffix at the right end.
#pragma once

#include <QLineEdit>
#include <QString>

#include <optional>

class QLabel;

namespace tendaro::ui {

// The text of a money field shown again as its whole number with commas:
// "1500000" -> "1,500,000", "0012" -> "12". Commas in the text are ignored.
// A text that is not a plain run of digits, or whose number does not fit a
// signed 64-bit integer, comes back unchanged ("" stays "").
QString formatCurrency(const QString& text);

// The whole number of a money text, commas removed; none when it is empty,
// holds anything but digits or is not below kMoneyLimit (models/value_limits.h).
std::optional<qint64> parseMoney(const QString& text);
// The same for a count of units, below kQuantityLimit.
std::optional<qint64> parseQuantity(const QString& text);

// What a form saves for a money or quantity field: 0 when the text is empty,
// none when it cannot be read or is too large. A form refuses none (with the
// field's own message, else tooBigText()); it never saves it as 0.
std::optional<qint64> moneyValue(const QString& text);
std::optional<qint64> quantityValue(const QString& text);

// The refusal of a number no shop has.
QString tooBigText();

class MoneyField : public QLineEdit
{
    Q_OBJECT
public:
    explicit MoneyField(QWidget* parent = nullptr);

    // 0 when empty, none when the text cannot be read or is too large.
    std::optional<qint64> value() const { return moneyValue(text()); }
    void setValue(qint64 value);

    static QString suffix() { return QStringLiteral("TZS"); }

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void reformat(const QString& typed);
    void placeSuffix();
    QLabel* m_suffix;
};

// Keeps only the digits of what is typed or pasted into `field` (opening
// stock, pack counts).
void makeDigitsOnly(QLineEdit* field);

} // namespace tendaro::ui
