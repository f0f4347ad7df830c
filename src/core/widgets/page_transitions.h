// `DesktopPageTransitions`: how the desktop theme frames and moves pages.
#pragma once

#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

class QPainter;

namespace tendaro::ui {

class DesktopPageTransitions
{
public:
    DesktopPageTransitions() = delete;

    // The route name that takes the whole width on the desktop.
    static QString fullRouteName() { return QStringLiteral("full"); }

    // A page is framed unless it is the first route of its navigator or its
    // route is named "full".
    static bool isFramed(bool isFirstRoute, const QString& routeName);

    // The framed page's box inside `area`: centred, at most 980 wide, full height.
    static QRect frameRect(const QRect& area);

    // Draws `page` (a picture of the route's area) at animation value `t`
    // (0 = not shown, 1 = in place; closing runs it backwards): it fades in and
    // slides from 1.5 % of its width to the right, both on a cubic ease-out.
    // The page beneath does not move.
    static void paint(QPainter& painter, const QPixmap& page, const QRect& area, qreal t);
};

// The frame of a pushed desktop page: the page centred at most 980 wide
// between one-pixel light lines, the rest of the width in the page background.
// When not framed the page takes the whole area.
class DesktopPageFrame : public QWidget
{
    Q_OBJECT
public:
    explicit DesktopPageFrame(QWidget* page, QWidget* parent = nullptr);

    QWidget* page() const { return m_page; }
    bool isFramed() const { return m_framed; }
    void setFramed(bool framed);
    // The page's geometry inside this frame.
    QRect pageRect() const;

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    QWidget* m_page;
    bool m_framed = false;
};

} // namespace tendaro::ui
