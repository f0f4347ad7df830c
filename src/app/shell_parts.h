// The pieces of the navigation shell: the side bar's items, its start-sale
// button and user card, the bottom navigation bar and the access-revoked
// screen.
#pragma once

#include "app/shell_tabs.h"

#include <QAbstractButton>
#include <QWidget>

#include <vector>

class QPushButton;

namespace tendaro {

// One tab in the side bar: icon and label in a 46-pixel row; the selected
// one filled and navy on a light navy tint with an amber bar on its left.
class SideItem : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int kHeight = 46;

    SideItem(ShellTab tab, bool selected, QWidget* parent = nullptr);
    const ShellTab& tab() const { return m_tab; }
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    ShellTab m_tab;
    bool m_selected;
    bool m_hover = false;
};

// "Uza Sasa": 50 high, an amber gradient with a soft amber shadow, a cart
// icon and the key-cap badge "F2".
class StartSaleButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int kHeight = 50;

    explicit StartSaleButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The signed-in user at the foot of the side bar: a navy circle with the
// name's first letter, the name and the role ("Mmiliki" or "Muuzaji").
QWidget* makeUserCard(const QString& name, bool isOwner, QWidget* parent = nullptr);
// The letter in the circle: the trimmed name's first character in capitals,
// "?" for a blank name.
QString userCardLetter(const QString& name);

// The bottom navigation bar of narrow windows.
class BottomNavBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 64;

    explicit BottomNavBar(QWidget* parent = nullptr);
    void setTabs(std::vector<ShellTab> tabs, int shown);
    int count() const { return static_cast<int>(m_tabs.size()); }
    int shown() const { return m_shown; }
    // The centre of item `index`, for taps.
    QPoint itemCentre(int index) const;
    QSize sizeHint() const override;

signals:
    void tapped(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRect itemRect(int index) const;

    std::vector<ShellTab> m_tabs;
    int m_shown = 0;
};

// Shown instead of the shell while a seller's account is switched off.
class AccessRevokedScreen : public QWidget
{
    Q_OBJECT
public:
    explicit AccessRevokedScreen(QWidget* parent = nullptr);
    QPushButton* signOutButton() const { return m_signOut; }

signals:
    void signOutRequested();

private:
    QPushButton* m_signOut = nullptr;
};

} // namespace tendaro
