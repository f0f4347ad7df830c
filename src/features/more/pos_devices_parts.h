// The devices screen's own pieces: a card with an icon and a bold title over
// its controls, the connection chip and a switch row with a subtitle.
#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace tendaro::more {

// A white rounded box: the icon and the bold title in a header row, then the
// controls one under the other.
class DeviceCard : public QWidget
{
    Q_OBJECT
public:
    DeviceCard(const QString& icon, const QString& title, QWidget* parent = nullptr);
    QString title() const { return m_title; }
    // Puts `control` below the earlier ones; the card owns it.
    void addControl(QWidget* control);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QVBoxLayout* m_controls;
};

// A small rounded chip: "Imeunganishwa" in green on light green when
// connected, "Haijaunganishwa" in grey on light grey when not.
class DeviceStatusChip : public QWidget
{
    Q_OBJECT
public:
    explicit DeviceStatusChip(bool connected, QWidget* parent = nullptr);
    bool connected() const { return m_connected; }
    void setConnected(bool connected);
    QString text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_connected;
};

// A title, a grey subtitle and an on/off switch at the right; a click
// anywhere on the row toggles it and reports the new value.
class DeviceSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    DeviceSwitch(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
    QString title() const { return m_title; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_subtitle;
};

} // namespace tendaro::more
