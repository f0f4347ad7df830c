// `SummaryCard`: a small figure card of the expenses and debts tabs: the icon
// and the value in the card's colour, the label in small grey text under
// them, on a white rounded card with a light shadow. Cards in one row take
// equal shares of its width (add them with stretch 1).
#pragma once

#include <QRgb>
#include <QString>
#include <QWidget>

class QLabel;

namespace tendaro::analytics {

class SummaryCard : public QWidget
{
    Q_OBJECT
public:
    // `value` is already formatted ("15,000 TZS"); `icon` a Material icon name.
    SummaryCard(const QString& label, const QString& value, const QString& icon, QRgb colour,
        QWidget* parent = nullptr);

    void setValue(const QString& value);
    QString value() const;
    QString label() const;
    QLabel* valueLabel() const { return m_value; }

private:
    QLabel* m_value = nullptr;
    QLabel* m_label = nullptr;
};

} // namespace tendaro::analytics
