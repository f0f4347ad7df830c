#include "fault_proxy.h"

namespace tendaro::cloud::test {

namespace {

constexpr int kFrameHeader = 9;
constexpr quint8 kHeadersFrame = 0x1;
constexpr quint8 kEndStream = 0x1;

} // namespace

// The port the system picks is kept in port_, because setOnline has to bind the same one again.
FaultProxy::FaultProxy(quint16 targetPort, QObject* parent)
    : QObject(parent)
    , targetPort_(targetPort)
{
    connect(&server_, &QTcpServer::newConnection, this, &FaultProxy::onNewConnection);
    server_.listen(QHostAddress::LocalHost, 0);
    port_ = server_.serverPort();
}

FaultProxy::~FaultProxy()
{
    // The sockets are children of the proxy and would otherwise outlive links_, to which their
    // slots point.
    for (auto& link : links_) {
        cut(*link);
    }
}

QString FaultProxy::endpoint() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port_);
}

// Coming back reuses port_, so endpoint() still holds, but cut links are not revived: clients have
// to connect anew.
void FaultProxy::setOnline(bool online)
{
    if (online && !server_.isListening()) {
        server_.listen(QHostAddress::LocalHost, port_);
    } else if (!online) {
        server_.close();
        for (auto& link : links_) {
            cut(*link);
        }
    }
}

void FaultProxy::onNewConnection()
{
    while (QTcpSocket* client = server_.nextPendingConnection()) {
        auto link = std::make_unique<Link>();
        link->client = client;
        link->server = new QTcpSocket(this);
        client->setParent(this);
        // The vector holds pointers, so its growth moves those and not the Link itself.
        Link* l = link.get();
        links_.push_back(std::move(link));
        // Client bytes wait in the client's buffer until the server is connected.
        connect(client, &QTcpSocket::readyRead, this, [l]() {
            if (l->server && l->server->state() == QAbstractSocket::ConnectedState) {
                l->server->write(l->client->readAll());
            }
        });
        connect(l->server, &QTcpSocket::connected, this, [l]() {
            if (l->client) {
                l->server->write(l->client->readAll());
            }
        });
        connect(l->server, &QTcpSocket::readyRead, this, [this, l]() { forwardFromServer(*l); });
        connect(client, &QTcpSocket::disconnected, this, [this, l]() { cut(*l); });
        connect(l->server, &QTcpSocket::disconnected, this, [this, l]() { cut(*l); });
        l->server->connectToHost(QHostAddress::LocalHost, targetPort_);
    }
}

void FaultProxy::forwardFromServer(Link& link)
{
    if (!link.server || !link.client) {
        return;
    }
    link.serverFrames += link.server->readAll();
    // Forward whole frames only, so that the end of a reply can be seen.
    qsizetype at = 0;
    bool lose = false;
    while (link.serverFrames.size() - at >= kFrameHeader) {
        const auto* h = reinterpret_cast<const quint8*>(link.serverFrames.constData() + at);
        // The length is 24 bits, high byte first, and leaves out the header: bytes 0, 1, 4 give
        // 260, a frame of 269 bytes in all.
        const qsizetype length = (qsizetype{h[0]} << 16) | (qsizetype{h[1]} << 8) | qsizetype{h[2]};
        if (link.serverFrames.size() - at < kFrameHeader + length) {
            break;
        }
        const quint8 type = h[3];
        const quint8 flags = h[4];
        const quint32 stream
            = ((quint32{h[5]} & 0x7f) << 24) | (quint32{h[6]} << 16) | (quint32{h[7]} << 8) | h[8];
        const QByteArray frame = link.serverFrames.mid(at, kFrameHeader + length);
        at += kFrameHeader + length;
        // Frames on stream 0 concern the whole connection and still pass, so it keeps working
        // until the reply is complete.
        if (loseNextReply_ && stream != 0) {
            link.withheld += frame;
            if (type == kHeadersFrame && (flags & kEndStream) != 0) {
                lose = true;
                break;
            }
            continue;
        }
        link.client->write(frame);
    }
    link.serverFrames.remove(0, at);
    if (lose) {
        loseNextReply_ = false;
        ++lostReplies_;
        cut(link);
    }
}

// Each pointer is cleared before abort(), which can emit disconnected and so enter cut again for
// the same link. deleteLater is needed because cut may run inside a signal of that very socket.
void FaultProxy::cut(Link& link)
{
    if (link.client) {
        QTcpSocket* c = link.client;
        link.client = nullptr;
        c->abort();
        c->deleteLater();
    }
    if (link.server) {
        QTcpSocket* s = link.server;
        link.server = nullptr;
        s->abort();
        s->deleteLater();
    }
}

} // namespace tendaro::cloud::test
