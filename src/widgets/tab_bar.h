// A row of text tabs under a page's title: the selected one navy and
// underlined in amber (3 px), the others grey.
#pragma once

#include <QStringList>
#include <QWidget>

namespace tendaro::ui {

class UnderlineTabBar : public QWidget
{
    Q_OBJECT
public:
    explicit UnderlineTabBar(const QStringList& labels, QWidget* parent = nullptr);

    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    int count() const { return static_cast<int>(m_labels.size()); }
    QRect tabRect(int index) const;

    QSize sizeHint() const override;

signals:
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QStringList m_labels;
    int m_current = 0;
};

} // namespace tendaro::ui
