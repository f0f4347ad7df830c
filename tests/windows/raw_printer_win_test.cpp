// Raw jobs through the Windows print spooler to a socket printer. The test run
// provides the queue (TENDARO_TEST_PRINTER) whose device is a raw socket on
// 127.0.0.1 at TENDARO_TEST_PRINTER_PORT; this test is the printer there.
#include "core/pos/raw_spooler.h"

#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace tendaro;

namespace {

// The drawer test plays both ends of a print job: it listens on the loopback port given by the
// environment, sends kDrawerKick to the named queue through the platform spooler, and compares
// what arrives with what was sent. The listener has to exist before the job is sent; a connection
// made early then waits in the backlog until receive() accepts it. An unset variable reads as an
// empty string, which the test's assertions reject. The other test uses no socket and expects
// unusable queue names to be refused.
std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A listening socket on 127.0.0.1 that collects one connection's bytes.
class SocketPrinter
{
public:
    explicit SocketPrinter(unsigned short port)
    {
        WSADATA data{};
        // Winsock must be started before socket() can work. The result is kept so that the
        // destructor calls WSACleanup only for a start that succeeded.
        started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (listener_ == INVALID_SOCKET) {
            return;
        }
        // Set before bind, this keeps another socket from binding the same port and taking the
        // printer's connection.
        BOOL exclusive = TRUE;
        setsockopt(listener_, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
            sizeof exclusive);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listening_ = bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
            && listen(listener_, 1) == 0;
    }
    ~SocketPrinter()
    {
        // The socket is closed first, while Winsock is still running.
        if (listener_ != INVALID_SOCKET) {
            closesocket(listener_);
        }
        if (started_) {
            WSACleanup();
        }
    }
    SocketPrinter(const SocketPrinter&) = delete;
    SocketPrinter& operator=(const SocketPrinter&) = delete;

    bool listening() const { return listening_; }

    // Everything the first connection sends until it closes; waits at most
    // `seconds` for the connection and for each piece of data.
    std::vector<std::uint8_t> receive(long seconds)
    {
        std::vector<std::uint8_t> bytes;
        // Waiting here first keeps accept() from blocking forever when no job arrives; the result
        // is then empty.
        if (!readable(listener_, seconds)) {
            return bytes;
        }
        SOCKET peer = accept(listener_, nullptr, nullptr);
        if (peer == INVALID_SOCKET) {
            return bytes;
        }
        char chunk[4096];
        // The time limit starts afresh for each chunk. A closed connection counts as readable and
        // makes recv return 0, which ends the loop; a timeout or an error also ends it, keeping
        // the bytes read so far.
        while (readable(peer, seconds)) {
            const int n = recv(peer, chunk, sizeof chunk, 0);
            if (n <= 0) {
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        closesocket(peer);
        return bytes;
    }

private:
    static bool readable(SOCKET s, long seconds)
    {
        // select() rewrites the set, so it is built anew on each call. Its first argument is
        // ignored on Windows, and both a timeout (0) and an error (-1) count as not readable.
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s, &set);
        timeval limit{seconds, 0};
        return select(0, &set, nullptr, nullptr, &limit) == 1;
    }

    bool started_ = false;
    bool listening_ = false;
    SOCKET listener_ = INVALID_SOCKET;
};

} // namespace

TEST(RawPrinterWin, TheDrawerKickReachesTheSocketPrinterUnchanged)
{
    const std::string queue = environment("TENDARO_TEST_PRINTER");
    // atoi gives 0 for empty or non-numeric text, which the check for a port above 0 catches.
    const int port = std::atoi(environment("TENDARO_TEST_PRINTER_PORT").c_str());
    ASSERT_FALSE(queue.empty()) << "TENDARO_TEST_PRINTER names no queue";
    ASSERT_GT(port, 0) << "TENDARO_TEST_PRINTER_PORT is not a port";
    SocketPrinter printer(static_cast<unsigned short>(port));
    ASSERT_TRUE(printer.listening()) << "cannot listen on 127.0.0.1:" << port;

    auto spooler = makePlatformRawSpooler();
    ASSERT_TRUE(sendRawJob(*spooler, queue, kDrawerKick)) << "the spooler refused the job for " << queue;
    // The whole array is compared, so missing, altered or additional bytes all fail the test.
    const std::vector<std::uint8_t> expected(std::begin(kDrawerKick), std::end(kDrawerKick));
    EXPECT_EQ(printer.receive(60), expected);
}

TEST(RawPrinterWin, AnUnknownPrinterIsRefused)
{
    auto spooler = makePlatformRawSpooler();
    EXPECT_FALSE(sendRawJob(*spooler, "Hakuna printa hii", kDrawerKick));
    EXPECT_FALSE(sendRawJob(*spooler, "", kDrawerKick));
}
