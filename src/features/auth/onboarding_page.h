// Three slides that present the product before registration, on a narrow
// window. Finishing or skipping them ("Ruka") stores the onboarding mark and
// opens registration in their place.
#pragma once

#include "features/common/screen_context.h"

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <array>
#include <chrono>

class QLabel;
class QPushButton;
class QVariantAnimation;

namespace tendaro::ui {
class AnimatedValue;
class PageDots;
class PageView;
} // namespace tendaro::ui

namespace tendaro::auth {

class RiseInEffect;

struct OnboardingSlide
{
    QString picture;
    QString tag;
    QString title;
    QString body;
    QString icon;
    QString chip;
    QPointF glow; // -1..1 across and down
};

class OnboardingPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTextEntrance{280};
    // How far below its place the text block starts, as a share of its height.
    static constexpr qreal kTextRise = 0.08;

    explicit OnboardingPage(const ScreenContext& context, QWidget* parent = nullptr);

    static const std::array<OnboardingSlide, 3>& slides();
    // The phone frame's height for the space the pager gives: that height
    // less 28, kept within 160..560.
    static qreal phoneHeightFor(qreal available);

    int index() const { return m_index; }
    bool _isLast() const { return m_index == static_cast<int>(slides().size()) - 1; }
    QPushButton* skipButton() const { return m_skip; }
    QPushButton* nextButton() const { return m_next; }
    ui::PageView* pager() const { return m_pager; }
    // The tag, title and body; after a slide change they fade in and rise
    // from below their place (the offset in pixels, 0 at rest).
    QWidget* textBlock() const { return m_text; }
    qreal textOpacity() const;
    qreal textOffset() const;

    void _next();
    void _finish();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onPage(int page);
    void refresh();
    void playTextEntrance();

    ScreenContext m_context;
    int m_index = 0;
    QPointF m_glow;
    ui::AnimatedValue* m_glowMove = nullptr;
    QPointF m_glowFrom;
    QPointF m_glowTo;
    ui::PageView* m_pager = nullptr;
    QPushButton* m_skip = nullptr;
    ui::AnimatedValue* m_skipOpacity = nullptr;
    QWidget* m_text = nullptr;
    RiseInEffect* m_textEffect = nullptr;
    QPointer<QVariantAnimation> m_textEntrance;
    QLabel* m_tag = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_body = nullptr;
    ui::PageDots* m_dots = nullptr;
    QPushButton* m_next = nullptr;
    bool m_finished = false;
};

} // namespace tendaro::auth
