#pragma once
// A TCP proxy on 127.0.0.1 between a device and the emulator, for faults the
// network causes: it can be switched off (connections refused and cut), and
// it can lose the reply of the next call. It reads the server's HTTP/2
// frames to know when a call's reply is complete: a HEADERS frame that ends
// its stream (the trailers).

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

namespace tendaro::cloud::test {

class FaultProxy : public QObject
{
    Q_OBJECT
public:
    // Forwards to 127.0.0.1:targetPort; listens on a free port.
    explicit FaultProxy(quint16 targetPort, QObject* parent = nullptr);
    ~FaultProxy() override;

    QString endpoint() const;
    bool isListening() const { return server_.isListening(); }

    // Off: every connection is cut and new ones are refused.
    void setOnline(bool online);
    // The next reply the server completes is withheld, and its connection cut,
    // as when a reply is lost on the way back. The call itself reaches the
    // server (and is committed there).
    void loseNextReply() { loseNextReply_ = true; }
    int lostReplies() const { return lostReplies_; }

private:
    struct Link
    {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> server;
        QByteArray serverFrames; // server bytes not yet forwarded (a partial frame)
        QByteArray withheld; // server bytes held back while a reply is being lost
    };
    void onNewConnection();
    void forwardFromServer(Link& link);
    void cut(Link& link);

    quint16 targetPort_;
    quint16 port_ = 0;
    QTcpServer server_;
    std::vector<std::unique_ptr<Link>> links_;
    bool loseNextReply_ = false;
    int lostReplies_ = 0;
};

} // namespace tendaro::cloud::test
