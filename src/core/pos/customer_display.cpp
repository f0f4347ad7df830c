/*
 * Builds byte frames for a text or LED customer display and sends them through a shared transport.
 * The public show methods prepare both forms, show picks one by the saved kind, and send queues it
 * together with a promise. One pump coroutine empties the queue, answers each promise and updates
 * the connected flag after a failed write. The transport must be connected beforehand, or show
 * answers false without queueing. Since the object can be destroyed during a wait, coroutines keep
 * a QPointer and their own share of the transport.
 */
#include "customer_display.h"

#include "core/pos/pos_settings.h"

#include <QCoroFuture>
#include <QDebug>
#include <QFuture>
#include <QPointer>

#include <algorithm>
#include <exception>
#include <utility>

namespace tendaro {

namespace {

constexpr qsizetype kLineWidth = 20;
constexpr int kLedDigits = 8;

QFuture<bool> nothingSent()
{
    return QtFuture::makeReadyFuture(false);
}

// |n| as decimal digits; safe for the most negative value.
QString magnitudeDigits(qint64 n)
{
    // Negating in unsigned arithmetic wraps instead of overflowing: for -5 the cast gives 2^64 -
    // 5, and 0 minus that is 5.
    const quint64 magnitude = n < 0 ? quint64(0) - static_cast<quint64>(n) : static_cast<quint64>(n);
    return QString::number(magnitude);
}

} // namespace

CustomerDisplay& CustomerDisplay::instance()
{
    // Lives until the process ends, like its port.
    static CustomerDisplay* display = new CustomerDisplay(displayTransport());
    return *display;
}

CustomerDisplay::CustomerDisplay(std::shared_ptr<DisplayTransport> transport, QObject* parent)
    : QObject(parent)
    , transport_(std::move(transport))
{ }

CustomerDisplay::~CustomerDisplay() = default;

bool CustomerDisplay::enabled() const
{
    return PosSettings::displayType() != QLatin1String("off");
}

bool CustomerDisplay::isLed() const
{
    return PosSettings::displayType() == QLatin1String("led8");
}

void CustomerDisplay::setConnected(bool value)
{
    if (connected_ != value) {
        // Stored before the signal, so a slot that calls connected() reads the new value.
        connected_ = value;
        emit connectedChanged(value);
    }
}

QString CustomerDisplay::row(const QString& left, const QString& right)
{
    // One column is reserved as a gap before a right text. For "JUMLA" and "12,345" this is 20 - 6
    // - 1 = 13: the word is padded to 13, then come the blank and six characters, 20 in all. A
    // right text of 20 or more makes it negative, and the left text is then dropped entirely.
    const qsizetype space = kLineWidth - right.size() - (right.isEmpty() ? 0 : 1);
    QString l = left.toUpper();
    if (l.size() > space) {
        l.truncate(std::max<qsizetype>(space, 0));
    }
    // Returned unpadded; asciiLine fills the rest of the row when the frame is built.
    if (right.isEmpty()) {
        return l;
    }
    return l.leftJustified(space, QLatin1Char(' ')) + QLatin1Char(' ') + right;
}

QString CustomerDisplay::money(qint64 amount)
{
    const QString digits = magnitudeDigits(amount);
    QString out;
    out.reserve(digits.size() + digits.size() / 3 + 1);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three. For "12345" that
        // is at i = 2 with three left, giving "12,345"; i > 0 prevents a leading comma in
        // "123456".
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += QLatin1Char(',');
        }
        out += digits[i];
    }
    return amount < 0 ? QLatin1Char('-') + out : out;
}

QByteArray CustomerDisplay::asciiLine(const QString& text)
{
    QByteArray line(kLineWidth, ' ');
    const qsizetype n = std::min(text.size(), kLineWidth);
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = text[i].unicode();
        // Replacing control characters also keeps a product name from being read as a display
        // command: an ESC inside it would otherwise start one. A character outside the basic plane
        // takes two code units and so becomes two question marks.
        line[i] = (unit < 32 || unit > 126) ? '?' : static_cast<char>(unit);
    }
    return line;
}

QByteArray CustomerDisplay::textFrame(const QString& line1, const QString& line2)
{
    QByteArray frame;
    // 1 + 3 + 20 + 1 + 3 + 20 + 1 bytes; asciiLine's fixed length keeps this sum constant.
    frame.reserve(49);
    frame += '\x0C';
    frame += QByteArray("\x1B\x51\x41", 3);
    frame += asciiLine(line1);
    frame += '\x0D';
    frame += QByteArray("\x1B\x51\x42", 3);
    frame += asciiLine(line2);
    frame += '\x0D';
    return frame;
}

QByteArray CustomerDisplay::ledFrame(qint64 number, char lamp)
{
    // The sign is lost here and high digits are cut: 123456789 is sent as "23456789". Shorter
    // numbers are not padded, so 0 is sent as "0".
    QString digits = magnitudeDigits(number);
    if (digits.size() > kLedDigits) {
        digits = digits.right(kLedDigits);
    }
    QByteArray frame("\x1B\x73", 2);
    frame += lamp;
    frame += QByteArray("\x1B\x51\x41", 3);
    frame += digits.toLatin1();
    frame += '\x0D';
    return frame;
}

QByteArray CustomerDisplay::initFrame()
{
    return QByteArray("\x1B\x40", 2);
}

QFuture<bool> CustomerDisplay::showCart(
    std::optional<QString> name, std::optional<qint64> unitPrice, qint64 total)
{
    // A name without a price gets the whole row to itself.
    const QString line1
        = name ? row(*name, unitPrice ? money(*unitPrice) : QString()) : QStringLiteral("KARIBU");
    return show(ledFrame(total, '2'), line1, row(QStringLiteral("JUMLA"), money(total)));
}

QFuture<bool> CustomerDisplay::showPaid(qint64 total)
{
    return show(ledFrame(total, '3'), QStringLiteral("ASANTE, KARIBU TENA"),
        row(QStringLiteral("JUMLA"), money(total)));
}

QFuture<bool> CustomerDisplay::showIdle()
{
    return show(ledFrame(0, '0'), QStringLiteral("KARIBU"), QString());
}

QFuture<bool> CustomerDisplay::show(QByteArray led, const QString& line1, const QString& line2)
{
    bool useLed = false;
    try {
        // The transport is asked directly because connected_ changes only through setConnected and
        // can lag behind. The settings reads stay inside the try since they throw on an unreadable
        // value.
        if (!enabled() || !transport_->connected()) {
            return nothingSent();
        }
        useLed = isLed();
    } catch (const std::exception& e) {
        qWarning() << "CustomerDisplay: settings unreadable:" << e.what();
        return nothingSent();
    }
    // Any kind other than "off" and "led8" gets the text frame.
    return send(useLed ? std::move(led) : textFrame(line1, line2));
}

QFuture<bool> CustomerDisplay::send(QByteArray frame)
{
    auto done = std::make_shared<QPromise<bool>>();
    done->start();
    // Taken before the promise moves into the queue, where done can no longer be used.
    QFuture<bool> future = done->future();
    queue_.push_back({std::move(frame), std::move(done)});
    if (!pumping_) {
        // Set before the call: pump runs at once up to its first suspension and may have cleared
        // the flag by the time it returns. While it is set, a running pump picks up new frames, so
        // two writes never overlap.
        pumping_ = true;
        // Runs until the queue is empty; it handles every error itself.
        pump();
    }
    return future;
}

QCoro::Task<> CustomerDisplay::pump()
{
    QPointer<CustomerDisplay> self(this);
    const std::shared_ptr<DisplayTransport> transport = transport_; // outlives its own writes
    while (!queue_.empty()) {
        // Moved out before the wait, during which send may append to the queue.
        Pending next = std::move(queue_.front());
        queue_.pop_front();
        bool ok = false;
        bool threw = false;
        try {
            ok = co_await transport->write(next.frame);
        } catch (const std::exception& e) {
            qWarning() << "CustomerDisplay write error:" << e.what();
            threw = true;
        } catch (...) {
            qWarning() << "CustomerDisplay write error";
            threw = true;
        }
        if (threw) {
            // Counts as a failed write: the port is dropped, later frames are refused.
            try {
                co_await transport->disconnect();
            } catch (...) { }
        }
        // Answered before the check of self, so a caller gets its result even when the display was
        // destroyed during the write. Up to here only locals are used.
        next.done->addResult(ok);
        next.done->finish();
        if (!self) {
            co_return;
        }
        if (!ok) {
            // Once per loss: later frames are refused while the port is closed.
            if (connected_) {
                qWarning("CustomerDisplay: a frame could not be written; the port is closed");
            }
            // Asked rather than assumed false: a connect that overlapped the failed write may have
            // opened a port again.
            setConnected(transport->connected());
        }
    }
    // Nothing suspends between the last look at the queue and this line, so no frame can be left
    // behind.
    pumping_ = false;
}

QCoro::Task<> CustomerDisplay::autoConnect()
{
    QPointer<CustomerDisplay> self(this);
    bool wanted = false;
    try {
        wanted = enabled();
    } catch (const std::exception& e) {
        qWarning() << "CustomerDisplay: settings unreadable:" << e.what();
    }
    // After an unreadable setting wanted is still false, so no port is opened and only the flag is
    // refreshed.
    if (wanted && !transport_->connected()) {
        co_await connect();
        co_return;
    }
    setConnected(transport_->connected());
}

QCoro::Task<bool> CustomerDisplay::connect()
{
    QPointer<CustomerDisplay> self(this);
    const std::shared_ptr<DisplayTransport> transport = transport_;
    QString port;
    qint64 baud = 0;
    try {
        port = PosSettings::displayPort();
        baud = PosSettings::displayBaud();
    } catch (const std::exception& e) {
        qWarning() << "CustomerDisplay: settings unreadable:" << e.what();
        co_return false;
    }
    bool ok = false;
    try {
        ok = co_await transport->connect(port, baud);
    } catch (const std::exception& e) {
        qWarning() << "CustomerDisplay connect error:" << e.what();
    }
    if (!self) {
        co_return ok;
    }
    setConnected(ok);
    if (!ok) {
        co_return false;
    }
    // Uses send, not show, so the reset goes out whatever display kind is saved. It lines up
    // behind frames already queued.
    const QFuture<bool> reset = send(initFrame());
    bool written = false;
    try {
        written = co_await reset;
    } catch (...) { }
    co_return written;
}

QCoro::Task<> CustomerDisplay::disconnect()
{
    QPointer<CustomerDisplay> self(this);
    const std::shared_ptr<DisplayTransport> transport = transport_;
    try {
        co_await transport->disconnect();
    } catch (...) { }
    // The flag turns false even when the transport threw, but only if the display still exists.
    if (self) {
        setConnected(false);
    }
}

QCoro::Task<bool> CustomerDisplay::test()
{
    QPointer<CustomerDisplay> self(this);
    const std::shared_ptr<DisplayTransport> transport = transport_;
    if (!transport->connected()) {
        co_return false;
    }
    co_await showCart(QStringLiteral("TENDARO"), 12345, 12345);
    // A failed write closes the port, so its state after the wait serves as the answer.
    co_return transport->connected();
}

} // namespace tendaro
