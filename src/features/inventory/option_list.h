// A tappable entry of a choice sheet: an icon and a name; the current one is
// bold with a check mark at the right.
#pragma once

#include <QAbstractButton>

namespace tendaro::inventory {

class OptionEntry : public QAbstractButton
{
    Q_OBJECT
public:
    OptionEntry(const QString& icon, const QString& text, bool current, QWidget* parent = nullptr);
    bool isCurrent() const { return m_current; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    bool m_current;
};

// A sheet's grab-handle title line.
QWidget* makeSheetTitle(const QString& text);

} // namespace tendaro::inventory
