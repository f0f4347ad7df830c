// `TrackStockSwitch`: two cards side by side that decide whether a product
// tracks stock ("Ina idadi") or is a dish sold while marked available
// ("Sahani / chakula"). It keeps no choice of its own: it shows `value` and
// reports taps; the form sets the value it decided on.
#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;

namespace tendaro::inventory {

class TrackStockSwitch : public QWidget
{
    Q_OBJECT
public:
    TrackStockSwitch(bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);

    bool value() const { return m_value; }
    void setValue(bool value);
    // The card of an option (true: tracks stock), for tests and focus.
    QAbstractButton* card(bool option) const { return option ? m_tracked : m_dish; }

private:
    bool m_value;
    std::function<void(bool)> m_onChanged;
    QAbstractButton* m_tracked;
    QAbstractButton* m_dish;
};

} // namespace tendaro::inventory
