// Pieces the product screen, its price tag and its sales section share: the
// white card, the section heading, the label-and-value row and the amount
// text.
#pragma once

#include <QFont>
#include <QRgb>
#include <QString>
#include <QWidget>

class QLabel;

namespace tendaro::inventory {

// A whole amount grouped by commas and " TZS": 7500 -> "7,500 TZS".
QString tzsText(qint64 amount);

// A rounded card painted in one fill with a thin border.
class DetailCard : public QWidget
{
    Q_OBJECT
public:
    explicit DetailCard(QWidget* parent = nullptr);
    void setColors(QRgb fill, QRgb border);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRgb m_fill;
    QRgb m_border;
};

// A bold navy heading over a section.
QLabel* sectionHeading(const QString& text, QWidget* parent = nullptr);

struct InfoRowStyle
{
    QRgb valueInk;
    bool italic = false;
    QFont::Weight valueWeight = QFont::DemiBold;
};
InfoRowStyle defaultRowStyle();

// The label grey on the left, the value on the right, on one row. The value
// label carries the property "rowLabel" (the label's text) for lookups.
QWidget* infoRow(const QString& label, const QString& value, InfoRowStyle style = defaultRowStyle(),
    QWidget* parent = nullptr);

// The value label of the row called `label` inside `container`; null when
// there is none.
QLabel* rowValue(const QWidget* container, const QString& label);

// A thin horizontal divider.
QWidget* divider(QWidget* parent = nullptr);

} // namespace tendaro::inventory
