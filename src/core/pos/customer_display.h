#pragma once
// The pole display facing the customer at the counter. It shows the cart's
// last line and total, the paid total, or a welcome, on a two-line text
// display ("vfd", 2 x 20 characters) or an eight-digit LED display ("led8");
// "off" means no display. Kind, port and speed come from PosSettings.

#include "core/pos/display_transport.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>

#include <deque>
#include <memory>
#include <optional>

namespace tendaro {

// UI thread only. Frames are written one at a time, in the order they were
// queued. Operations report success as values and show nothing themselves.
class CustomerDisplay : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)

public:
    // The process-wide display over the platform's serial transport.
    static CustomerDisplay& instance();

    explicit CustomerDisplay(std::shared_ptr<DisplayTransport> transport, QObject* parent = nullptr);
    ~CustomerDisplay() override;

    // The connection state the screens show; connectedChanged on every change.
    bool connected() const { return connected_; }
    // The display kind is not "off".
    bool enabled() const;

    // Enabled and no port open: connect(); otherwise only refreshes connected().
    QCoro::Task<> autoConnect();
    // Opens the saved port at the saved speed; on success resets the display
    // (ESC @) and waits until that frame is written. False when the port
    // cannot be opened, the settings cannot be read, or the reset frame could
    // not be written (the port is closed then).
    QCoro::Task<bool> connect();
    QCoro::Task<> disconnect();
    // No port open: false, nothing sent. Else shows TENDARO / 12,345 and
    // JUMLA / 12,345, waits for the write and gives whether the port is still open.
    QCoro::Task<bool> test();

    // Each gives the future of its write: true once the frame was written,
    // false when it failed (the port is closed then, connected() turns false
    // and one line is logged) or nothing was sent (display off or no port
    // open: already finished). Callers need not wait for it.
    QFuture<bool> showCart(std::optional<QString> name, std::optional<qint64> unitPrice, qint64 total);
    QFuture<bool> showPaid(qint64 total);
    QFuture<bool> showIdle();

    // Frame building, exposed for the devices screen and tests.
    // A 20-character line: left text upper-cased and cut to fit, right text at the end.
    static QString row(const QString& left, const QString& right);
    // Digits grouped by commas: 1234567 -> "1,234,567", -1234 -> "-1,234".
    static QString money(qint64 amount);
    // Exactly 20 bytes: the first 20 UTF-16 code units, anything outside
    // printable ASCII as '?', padded with blanks.
    static QByteArray asciiLine(const QString& text);
    // 0C, ESC Q A, line 1, 0D, ESC Q B, line 2, 0D.
    static QByteArray textFrame(const QString& line1, const QString& line2);
    // ESC s lamp, ESC Q A, the last (up to) 8 digits of |number|, 0D.
    static QByteArray ledFrame(qint64 number, char lamp);
    // ESC @: resets the display.
    static QByteArray initFrame();

signals:
    void connectedChanged(bool connected);

private:
    struct Pending
    {
        QByteArray frame;
        std::shared_ptr<QPromise<bool>> done;
    };

    bool isLed() const;
    QFuture<bool> show(QByteArray ledFrame, const QString& line1, const QString& line2);
    QFuture<bool> send(QByteArray frame);
    QCoro::Task<> pump();
    void setConnected(bool value);

    std::shared_ptr<DisplayTransport> transport_;
    bool connected_ = false;
    std::deque<Pending> queue_;
    bool pumping_ = false;
};

} // namespace tendaro
