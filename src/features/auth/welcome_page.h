// The first screen of a new installation: a showcase of four sample
// businesses and the two ways on, "Anza Safari Yako" (a new business) and
// "Nina Akaunti Tayari" (sign in). A phone-style layout below 900 pixels, a
// two-pane layout from 900 up.
#pragma once

#include "features/common/screen_context.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <array>
#include <chrono>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace tendaro {
class Timer;
}
namespace tendaro::ui {
class BreakpointWatcher;
class CrossFadePicture;
} // namespace tendaro::ui

namespace tendaro::auth {

struct TdrCard
{
    QString picture; // asset path
    QString label;
    QString place;
    QRgb accent;
};

class WelcomePage : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRotation{4500};

    explicit WelcomePage(const ScreenContext& context, QWidget* parent = nullptr);
    ~WelcomePage() override;

    static const std::array<TdrCard, 4>& cards();

    int featured() const { return m_featured; }
    bool isDesktopLayout() const { return m_desktop; }
    QPushButton* startButton() const;
    QPushButton* haveAccountButton() const;

    void _start();
    void _haveAccount();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _buildNarrow();
    QWidget* _buildDesktop();
    void useLayout(bool desktop);
    void tick();
    void preload();
    void replaceWith(QWidget* page);
    void replaceWithNamed(const QString& route);

    ScreenContext m_context;
    int m_featured = 0;
    bool m_desktop = false;
    bool m_preloaded = false;
    std::array<QImage, 4> m_pictures;
    Timer* m_timer = nullptr;
    ui::BreakpointWatcher* m_watcher = nullptr;
    QPointer<QWidget> m_layoutWidget;
    QPushButton* m_start = nullptr;
    QPushButton* m_haveAccount = nullptr;
    // Desktop pane parts that follow the featured card.
    ui::CrossFadePicture* m_featuredPicture = nullptr;
    QLabel* m_featuredLabel = nullptr;
    QLabel* m_featuredPlace = nullptr;
    QWidget* m_bars = nullptr;
};

} // namespace tendaro::auth
