#pragma once
// Real system devices standing in for the counter's hardware (POSIX only): a
// pseudo-terminal pair in place of a serial port, and a network receipt
// printer's raw socket that keeps what print jobs send.

#include <QByteArray>
#include <QCoreApplication>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <chrono>
#include <string>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

namespace tendaro::test {

// A pseudo-terminal pair; the test reads what is written to the far end.
struct Pty
{
    int master = -1;
    int slave = -1;
    std::string path;

    Pty() = default;
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool open()
    {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
            return false;
        }
        path = name;
        return true;
    }
    ~Pty()
    {
        if (master >= 0) {
            ::close(master);
        }
        if (slave >= 0) {
            ::close(slave);
        }
    }

    // Reads exactly n bytes, or what came within a few seconds. The event
    // loop keeps running meanwhile: a writer may need a turn of the UI
    // thread between two frames.
    QByteArray read(qsizetype n)
    {
        QByteArray got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
            if (QCoreApplication::instance() != nullptr) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) {
                continue;
            }
            char buffer[256];
            const ssize_t r = ::read(master, buffer, std::min<qsizetype>(sizeof(buffer), n - got.size()));
            if (r > 0) {
                got.append(buffer, r);
            }
        }
        return got;
    }
    bool nothingMore()
    {
        pollfd p{master, POLLIN, 0};
        return ::poll(&p, 1, 50) == 0;
    }
};

// A network receipt printer's raw port: keeps whatever the jobs send.
class SocketPrinter : public QObject
{
public:
    SocketPrinter()
    {
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { received += s->readAll(); });
                QObject::connect(s, &QTcpSocket::disconnected, this, [this, s] {
                    received += s->readAll();
                    ++jobsEnded;
                    s->deleteLater();
                });
            }
        });
    }
    bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return server_.serverPort(); }

    QByteArray received;
    int jobsEnded = 0;

private:
    QTcpServer server_;
};

} // namespace tendaro::test
