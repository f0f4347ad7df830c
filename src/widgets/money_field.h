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
// holds anything but digits or does not fit a signed 64-bit integer.
std::optional<qint64> parseMoney(const QString& text);
// The same, 0 when it cannot be read (what a form saves for such a field).
qint64 moneyValue(const QString& text);

class MoneyField : public QLineEdit
{
    Q_OBJECT
public:
    explicit MoneyField(QWidget* parent = nullptr);

    // 0 when the text cannot be read.
    qint64 value() const { return moneyValue(text()); }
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
