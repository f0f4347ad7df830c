/*
 * Keeps the live captures as a linked chain, newest first, fed by one static Qt message handler.
 * Constructing a capture puts it at the head and installs the handler; destroying it restores the
 * head and handler it saved. In between, each logged line is stored in every capture on the chain
 * and is not passed on to the earlier handler. The queries read one capture's lines under that
 * capture's own mutex.
 */
#include "log_capture.h"

#include <QMutexLocker>

#include <algorithm>

namespace tendaro::test {

namespace {

// Guards the chain of live captures; code under test may log from any thread.
QMutex& chainMutex()
{
    static QMutex mutex;
    return mutex;
}

LogCapture* innermost = nullptr;

} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&chainMutex());
    outer_ = innermost;
    innermost = this;
    previous_ = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture()
{
    QMutexLocker lock(&chainMutex());
    qInstallMessageHandler(previous_);
    // Captures end in the reverse order they began (they live on the stack).
    innermost = outer_;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    QMutexLocker lock(&chainMutex());
    for (LogCapture* c = innermost; c != nullptr; c = c->outer_) {
        // Taken while the chain lock is held; the readers take this one alone, so the two locks
        // have no opposite order to deadlock on.
        QMutexLocker own(&c->mutex_);
        c->lines_.append(Line{type, message});
    }
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&mutex_);
    QStringList out;
    for (const Line& l : lines_) {
        out.append(l.text);
    }
    return out;
}

QStringList LogCapture::warnings() const
{
    QMutexLocker lock(&mutex_);
    QStringList out;
    for (const Line& l : lines_) {
        if (l.type != QtDebugMsg && l.type != QtInfoMsg) {
            out.append(l.text);
        }
    }
    return out;
}

bool LogCapture::contains(const QString& start) const
{
    // No lock here: count() takes mutex_, which is not recursive, so holding it already would
    // deadlock.
    return count(start) > 0;
}

int LogCapture::count(const QString& start) const
{
    QMutexLocker lock(&mutex_);
    return static_cast<int>(
        std::count_if(lines_.begin(), lines_.end(), [&](const Line& l) { return l.text.startsWith(start); }));
}

bool LogCapture::mentions(const QString& text) const
{
    QMutexLocker lock(&mutex_);
    return std::any_of(lines_.begin(), lines_.end(), [&](const Line& l) { return l.text.contains(text); });
}

void LogCapture::clear()
{
    QMutexLocker lock(&mutex_);
    lines_.clear();
}

} // namespace tendaro::test
