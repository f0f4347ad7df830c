// `PosKeyHint`: a small key cap followed by what the key does ("Enter"
// "ongeza"). The point of sale's full-page header and the sales hub's header
// show three of them.
#pragma once

#include <QWidget>

class QLabel;

namespace tendaro::sales {

class PosKeyHint : public QWidget
{
    Q_OBJECT
public:
    PosKeyHint(const QString& keys, const QString& label, QWidget* parent = nullptr);

    QString keys() const;
    QString label() const;

private:
    QLabel* m_keys;
    QLabel* m_label;
};

} // namespace tendaro::sales
