#pragma once
// Collects what the code under test logs through Qt while it lives; the
// handler before it is back afterwards. Captures may nest: every live one
// sees each line.

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

namespace tendaro::test {

class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every line so far, in order.
    QStringList lines() const;
    // The warnings and errors among them (debug and info lines left out).
    QStringList warnings() const;
    // Whether a line starts with `start`.
    bool contains(const QString& start) const;
    // How many lines start with `start`.
    int count(const QString& start) const;
    // Whether any line holds `text` anywhere.
    bool mentions(const QString& text) const;
    // Forgets the lines so far.
    void clear();

private:
    struct Line
    {
        QtMsgType type;
        QString text;
    };
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    mutable QMutex mutex_;
    QList<Line> lines_;
    LogCapture* outer_ = nullptr;
    QtMessageHandler previous_ = nullptr;
};

} // namespace tendaro::test
