// The PIN pieces: the row of dots with its shake, the round-key keypad, and
// the rule for digits and Backspace on the physical keyboard.
#pragma once

#include "core/widgets/animation.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QAbstractButton;
class QKeyEvent;

namespace tendaro::ui {

class PinDots : public QWidget
{
    Q_OBJECT
public:
    explicit PinDots(int length = 4, QWidget* parent = nullptr);

    int length() const { return static_cast<int>(m_fill.size()); }
    int filled() const { return m_filled; }
    void setFilled(int count);
    // The colour of filled dots (navy for the owner, purple for a seller,
    // amber while confirming).
    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    // While set every dot is red.
    void setError(bool error);
    bool hasError() const { return m_error; }
    // Swings the row sideways once (400 ms, strongest at the end); the row
    // stands still otherwise.
    void shake();
    qreal shakeOffset() const { return m_shakeOffset; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_filled = 0;
    bool m_error = false;
    QColor m_color = QColor::fromRgba(0xFF1B2E6B);
    std::vector<AnimatedValue*> m_fill;
    AnimatedValue* m_red;
    qreal m_shakeOffset = 0;
    QPointer<QVariantAnimation> m_shake;
};

class PinKeypad : public QWidget
{
    Q_OBJECT
public:
    explicit PinKeypad(QWidget* parent = nullptr);

    QAbstractButton* digitKey(QChar digit) const;
    QAbstractButton* deleteKey() const { return m_delete; }
    void setKeyColor(const QColor& ink);

signals:
    void digitPressed(QChar digit);
    void deletePressed();

private:
    std::vector<QAbstractButton*> m_digits;
    QAbstractButton* m_delete = nullptr;
};

// The physical keyboard rule of the PIN screens: a key press whose text is
// exactly one digit 0 to 9 is that digit; Backspace is delete.
enum class PinKey { None, Digit, Delete };
PinKey pinKeyOf(const QKeyEvent& event, QChar* digit);

// Registers `screen` with the key filter for PIN entry: digits and Backspace
// go to the actions and are handled, unless `busy` answers true.
int registerPinKeys(QWidget* screen, std::function<void(QChar)> onDigit, std::function<void()> onDelete,
    std::function<bool()> busy = {});

} // namespace tendaro::ui
