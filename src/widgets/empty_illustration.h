// `EmptyIllustration`: the empty-state picture with its title, message and an
// optional action button.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include <functional>

class QPushButton;

namespace tendaro::ui {

struct EmptyIllustrationSpec
{
    QString icon;
    QString title;
    QString message;
    QString actionLabel; // optional
    QString actionIcon; // optional; a plus when none is given
    std::function<void()> onAction; // optional
    QColor color = QColor::fromRgba(0xFF1B2E6B);
    qreal size = 130; // the picture's height (the screens use 110 to 150)
};

class EmptyIllustration : public QWidget
{
    Q_OBJECT
public:
    explicit EmptyIllustration(EmptyIllustrationSpec spec, QWidget* parent = nullptr);

    // The button, present only when both the label and the action are given.
    QPushButton* actionButton() const { return m_button; }
    QWidget* picture() const { return m_picture; }

private:
    EmptyIllustrationSpec m_spec;
    QWidget* m_picture = nullptr;
    QPushButton* m_button = nullptr;
};

// The picture alone, 1.35 × size wide and size high; drawn once per colour.
class IllustrationPicture : public QWidget
{
    Q_OBJECT
public:
    IllustrationPicture(const QString& icon, const QColor& color, qreal size, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void render();
    QString m_icon;
    QColor m_color;
    qreal m_size;
    QPixmap m_cache;
};

} // namespace tendaro::ui
