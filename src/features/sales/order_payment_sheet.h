// The order screen's payment sheet ("Hali ya Malipo"): paid (and how: each
// method tile saves at once) or on credit to a named customer. Its contents
// follow only the order screen's state, so closing and reopening it loses
// nothing. The customer tile closes it with the text "customer".
#pragma once

#include <QWidget>

class QVBoxLayout;

namespace tendaro::sales {

class OrderPage;

class OrderPaymentSheet : public QWidget
{
    Q_OBJECT
public:
    static QString customerResult() { return QStringLiteral("customer"); }

    explicit OrderPaymentSheet(OrderPage* page, QWidget* parent = nullptr);
    // Builds the contents again from the order screen's state.
    void rebuild();

private:
    OrderPage* m_page;
    QVBoxLayout* m_column;
    QWidget* m_body = nullptr;
};

} // namespace tendaro::sales
