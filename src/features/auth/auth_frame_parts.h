// Small pieces the sign-in screens share: labels in an ink, the error box,
// the loading row and the tinted icon badge.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace tendaro::auth {

// Sets the text colour of a label or any widget that draws with WindowText.
void setInk(QWidget* widget, const QColor& ink);
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& ink, bool wrap = false,
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);

// A light red box with an error icon and the message in red, wrapping.
class ErrorBox : public QWidget
{
    Q_OBJECT
public:
    explicit ErrorBox(QWidget* parent = nullptr);
    // Hidden while the text is empty.
    void setMessage(const QString& text);
    QString message() const;

private:
    QLabel* m_text;
};

// A small navy progress ring followed by a grey text.
class LoadingRow : public QWidget
{
    Q_OBJECT
public:
    explicit LoadingRow(QWidget* parent = nullptr);
    // Hidden while the text is empty.
    void setText(const QString& text);
    QString text() const;

private:
    QLabel* m_text;
};

// An icon on a tinted square (or circle) in a role colour.
class IconBadge : public QWidget
{
    Q_OBJECT
public:
    IconBadge(const QString& icon, const QColor& color, int side, bool round, QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(m_side, m_side); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    QColor m_color;
    int m_side;
    bool m_round;
};

// A full-width filled button in a role colour with an optional trailing
// icon; light grey while inactive; a small white ring instead of its label
// while busy. It reacts only while active and not busy.
class RoleButton : public QAbstractButton
{
    Q_OBJECT
public:
    RoleButton(const QString& text, const QColor& color, const QString& trailingIcon = {},
        QWidget* parent = nullptr);
    void setActive(bool active);
    bool isActive() const { return m_active; }
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    QColor m_color;
    QString m_icon;
    bool m_active = true;
    bool m_busy = false;
    QWidget* m_ring = nullptr;
};

// A text button drawn as a link (underlined, in a colour).
class LinkButton : public QAbstractButton
{
    Q_OBJECT
public:
    LinkButton(const QString& text, const QColor& color, bool underline, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    bool m_underline;
};

} // namespace tendaro::auth
