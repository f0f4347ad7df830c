// The home dashboard's cards: today's sales with the week's bars, the figure
// cards, the notes card, today's sales list, the stock panel, the advice card
// and the small pieces they share (eye toggle, hidden bar, the painted waves
// and dotted columns). Each card shows what the dashboard hands it and can be
// updated in place; none reads the ledger.
#pragma once

#include "features/dashboard/dashboard_logic.h"
#include "models/customer.h"

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QList>
#include <QPointF>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPainter;
class QVBoxLayout;

namespace tendaro::ui {
class AnimatedValue;
class IconView;
} // namespace tendaro::ui

namespace tendaro::dashboard {

class ScaledAmount;

// ---- painters ----------------------------------------------------------------------

// The centres of a dotted column's dots in a canvas w × h: x = w / 2, y from
// h − 1.7 upwards in steps of 6 while y ≥ 1.7.
std::vector<QPointF> dotCentres(qreal w, qreal h);
inline constexpr qreal kDotRadius = 1.7;

// The decoration's two curves over a canvas w × h.
struct WaveCurve
{
    QPointF start, c1, c2, mid, c3, c4, end;
};
WaveCurve waveCurve(qreal w, qreal h, qreal a, qreal b, qreal c);
std::array<WaveCurve, 2> waveCurves(qreal w, qreal h);

// `DotColumnPainter`: the dots of a column in `rect`, in one colour.
void paintDotColumn(QPainter& painter, const QRectF& rect, const QColor& color);
// `WavePainter`: the two blue curves over `rect`.
void paintWaves(QPainter& painter, const QRectF& rect);

// ---- small pieces --------------------------------------------------------------------

class EyeButton : public QAbstractButton
{
    Q_OBJECT
public:
    EyeButton(bool shown, bool boxed, bool onDark, QWidget* parent = nullptr);
    void setShown(bool shown);
    bool isShown() const { return m_shown; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_shown;
    bool m_boxed;
    bool m_onDark;
};

class HiddenBar : public QWidget
{
    Q_OBJECT
public:
    HiddenBar(qreal width, qreal height, QColor color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};

// ---- the cards -------------------------------------------------------------------------

// Seven columns, Monday first, with "Wiki hii" beneath.
class WeekBars : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 9;
    static constexpr int kColumnGap = 5;
    static constexpr int kHeight = 48;

    explicit WeekBars(QWidget* parent = nullptr);
    // `today`: 0 (Monday) to 6.
    void setWeek(const WeekSums& week, int today);
    // The drawn height of day i's column and whether it is dotted.
    qreal columnHeight(int day) const;
    bool isDotted(int day) const { return m_dotted[static_cast<size_t>(day)]; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<bool, 7> m_dotted{};
    std::array<ui::AnimatedValue*, 7> m_heights{};
    int m_today = 0;
};

// "MAUZO YA LEO": today's total (or a hidden bar), the change against
// yesterday and the week's bars.
class TodaySalesCard : public QFrame
{
    Q_OBJECT
public:
    TodaySalesCard(bool large, std::function<void()> onToggle, QWidget* parent = nullptr);
    void update(
        qint64 total, std::optional<double> changePercent, const WeekSums& week, int today, bool showAmounts);

    // What is shown, for tests.
    QString amountText() const; // empty while hidden
    QString pillText() const; // empty without a pill
    bool pillIsUp() const { return m_up; }
    bool isLarge() const { return m_large; }
    EyeButton* eye() const { return m_eye; }
    WeekBars* weekBars() const { return m_bars; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_large;
    bool m_up = true;
    EyeButton* m_eye;
    ScaledAmount* m_amount;
    HiddenBar* m_hidden;
    QFrame* m_pill;
    ui::IconView* m_arrow;
    QLabel* m_pillText;
    WeekBars* m_bars;
};

class MetricCard : public QFrame
{
    Q_OBJECT
public:
    // `onToggle` empty: no eye toggle and always shown.
    MetricCard(const QString& label, QRgb accent, std::function<void()> onToggle, QWidget* parent = nullptr);
    void update(const QString& label, QRgb accent, qint64 value, QRgb valueColour, bool visible);
    QString label() const;
    QString valueText() const; // "-1,200" and the like; empty while hidden
    QColor valueColour() const;
    EyeButton* eye() const { return m_eye; }

private:
    QWidget* m_dot;
    QLabel* m_label;
    EyeButton* m_eye = nullptr;
    ScaledAmount* m_value;
    HiddenBar* m_hidden;
};

class NotesCard : public QFrame
{
    Q_OBJECT
public:
    NotesCard(bool compact, std::function<void()> onTap, QWidget* parent = nullptr);
    void update(const QList<std::shared_ptr<AppNote>>& notes);
    bool isCompact() const { return m_compact; }
    QStringList lines() const;
    QString countText() const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_compact;
    std::function<void()> m_onTap;
    QLabel* m_count;
    QVBoxLayout* m_lines;
};

class RecentSalesPanel : public QFrame
{
    Q_OBJECT
public:
    RecentSalesPanel(std::function<void(const QString& orderNumber)> onOpen, std::function<void()> onSell,
        QWidget* parent = nullptr);
    void update(const QList<std::shared_ptr<SaleEntry>>& sales, int count, bool showAmounts, bool canSell);

    int rowCount() const { return static_cast<int>(m_rows.size()); }
    QWidget* row(int i) const { return m_rows[static_cast<size_t>(i)]; }
    QString countText() const;
    // Each row's texts: time, "#order", customer, seller, status, amount.
    QStringList rowTexts(int i) const;
    bool showsEmptyState() const;
    bool offersSell() const;

private:
    std::function<void(const QString&)> m_onOpen;
    std::function<void()> m_onSell;
    QLabel* m_count;
    QLabel* m_hiddenNote;
    QVBoxLayout* m_body;
    std::vector<QWidget*> m_rows;
    QWidget* m_empty = nullptr;
};

// Three cells: low stock, expiring soon, fast moving.
class StockStatusPanel : public QFrame
{
    Q_OBJECT
public:
    enum Cell { lowStock, expiringSoon, fastMoving };
    explicit StockStatusPanel(std::function<void(Cell)> onOpen, QWidget* parent = nullptr);
    void update(qint64 low, qint64 expiring, qint64 fast);
    QWidget* cell(Cell c) const { return m_cells[static_cast<size_t>(c)]; }
    QString countText(Cell c) const;
    QColor countColour(Cell c) const;

private:
    std::array<QWidget*, 3> m_cells{};
    std::array<QLabel*, 3> m_counts{};
    std::array<QRgb, 3> m_colours{};
};

// One advice card: dark blue, waves, a faint copy of the icon, the icon tile,
// title and message.
class TipCard : public QFrame
{
    Q_OBJECT
public:
    TipCard(const Tip& tip, std::function<void()> onTap, QWidget* parent = nullptr);
    const Tip& tip() const { return m_tip; }
    bool isTappable() const { return static_cast<bool>(m_onTap); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Tip m_tip;
    std::function<void()> m_onTap;
};

// A wide-layout quick action: icon tile, title, subtitle; rises 2 px while
// the pointer is over it.
class QuickActionTile : public QFrame
{
    Q_OBJECT
public:
    QuickActionTile(const QString& icon, const QString& title, bool primary, std::function<void()> onTap,
        QWidget* parent = nullptr);
    void setSubtitle(const QString& subtitle);
    QString title() const;
    QString subtitle() const;
    qreal lift() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    bool m_primary;
    std::function<void()> m_onTap;
    QWidget* m_inner;
    QLabel* m_title;
    QLabel* m_subtitle;
    ui::AnimatedValue* m_hover;
};

// "Admin" or "Muuzaji".
class RoleChip : public QFrame
{
    Q_OBJECT
public:
    explicit RoleChip(bool isAdmin, QWidget* parent = nullptr);
    QString text() const;

private:
    QLabel* m_text;
};

} // namespace tendaro::dashboard
