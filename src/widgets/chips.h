// Choice chips and the two- or three-way segmented control.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <vector>

namespace tendaro::ui {

// A pill with a label and an optional icon. Selected: filled (navy, white
// text); not selected: white with a light border and navy text. No check mark.
class ChoiceChip : public QAbstractButton
{
    Q_OBJECT
public:
    struct Colors
    {
        QColor selectedBackground = QColor::fromRgba(0xFF1B2E6B);
        QColor selectedInk = QColor::fromRgba(0xFFFFFFFF);
        QColor background = QColor::fromRgba(0xFFFFFFFF);
        QColor ink = QColor::fromRgba(0xFF1B2E6B);
        QColor border = QColor::fromRgba(0xFFD6DCE8);
    };

    explicit ChoiceChip(const QString& label, const QString& icon = {}, QWidget* parent = nullptr);
    void setColors(const Colors& colors);
    QString icon() const { return m_icon; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    Colors m_colors;
};

// A row of chips of which one is selected. Every tap reports its key, also
// on the chip already selected; the row wraps when narrow.
class ChipGroup : public QWidget
{
    Q_OBJECT
public:
    explicit ChipGroup(QWidget* parent = nullptr);

    ChoiceChip* addChip(const QString& key, const QString& label, const QString& icon = {});
    void setSelectedKey(const QString& key);
    QString selectedKey() const { return m_selected; }
    ChoiceChip* chip(const QString& key) const;
    void setSpacing(int spacing);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void chipTapped(const QString& key);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int place(int width, bool apply) const;

    std::vector<std::pair<QString, ChoiceChip*>> m_chips;
    QString m_selected;
    int m_spacing = 8;
};

// A row of chips that scrolls sideways without a visible bar: the mouse wheel
// (either direction) and a drag move it; a drag never taps the chip it
// started on.
class ChipScroller : public QScrollArea
{
    Q_OBJECT
public:
    explicit ChipScroller(QWidget* parent = nullptr);
    // The row; its children (added now or later) take part in the drag.
    void setRow(QWidget* row);

protected:
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(QObject* object);

    QPoint m_pressAt;
    int m_pressValue = 0;
    bool m_pressed = false;
    bool m_dragging = false;
};

// Segments side by side in a light grey rounded frame; the current one is
// navy with white text, the others plain with grey text.
class SegmentedControl : public QWidget
{
    Q_OBJECT
public:
    struct Item
    {
        QString label;
        QString icon;
    };

    explicit SegmentedControl(std::vector<Item> items, QWidget* parent = nullptr);

    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    int count() const { return static_cast<int>(m_items.size()); }
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;

signals:
    // Every tap, also on the current segment.
    void segmentTapped(int index);
    void currentIndexChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::vector<Item> m_items;
    int m_current = 0;
};

} // namespace tendaro::ui
