// The top bar of a page: white, a navy back arrow, a bold navy title and
// actions at the right end.
#pragma once

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;

namespace tendaro::ui {

class IconButton;

class TopBar : public QWidget
{
    Q_OBJECT
public:
    // The back arrow closes the page (a back action: a page that refuses it
    // stays) unless `onBack` is given.
    explicit TopBar(const QString& title, bool showBack = true, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    void setOnBack(std::function<void()> onBack) { m_onBack = std::move(onBack); }
    IconButton* backButton() const { return m_back; }
    // Puts `action` at the right end (after the earlier ones).
    void addAction(QWidget* action);
    // The title's place, for a search field instead of a title.
    void setTitleWidget(QWidget* widget);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* m_layout;
    IconButton* m_back = nullptr;
    QLabel* m_title;
    std::function<void()> m_onBack;
};

} // namespace tendaro::ui
