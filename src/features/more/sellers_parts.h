// Small pieces of the sellers and permissions screens: a switch whose value
// its owner sets, the letter tile of a seller, the role chip, a tappable
// card and an option row.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace tendaro::more {

// A track with a knob. A click does not move it: it asks for the other
// value (flipRequested) and shows whatever its owner sets afterwards.
class ValueSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ValueSwitch(QWidget* parent = nullptr);
    void setValue(bool on);
    bool value() const { return isChecked(); }
    QSize sizeHint() const override;

signals:
    void flipRequested(bool wanted);

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override { }
};

// A rounded square with one letter (none for an empty name).
class LetterTile : public QWidget
{
    Q_OBJECT
public:
    LetterTile(const QString& name, int side, QWidget* parent = nullptr);
    QString letter() const { return m_letter; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_letter;
    int m_side;
};

// A small pill with a text on a light tint.
class RoleChip : public QWidget
{
    Q_OBJECT
public:
    RoleChip(const QString& text, QRgb ink, QRgb fill, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QRgb m_ink;
    QRgb m_fill;
};

// A white rounded card that acts as one button. (A plain widget: a button
// would hand its own palette to the labels inside.)
class TapCard : public QWidget
{
    Q_OBJECT
public:
    explicit TapCard(QWidget* parent = nullptr);
    void setTappable(bool tappable);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_tappable = true;
    bool m_pressed = false;
    bool m_hover = false;
};

// One entry of an options sheet: a tinted icon, a title in the entry's
// colour, a grey subtitle.
class OptionRow : public QAbstractButton
{
    Q_OBJECT
public:
    OptionRow(const QString& icon, const QString& title, const QString& subtitle, QRgb colour,
        QWidget* parent = nullptr);
    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    QColor colour() const { return QColor::fromRgba(m_colour); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    QString m_title;
    QString m_subtitle;
    QRgb m_colour;
};

// A PIN input: digits only, at most four, shown as dots.
QLineEdit* pinInput(QWidget* parent = nullptr);

} // namespace tendaro::more
