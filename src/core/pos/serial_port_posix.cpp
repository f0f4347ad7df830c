/*
 * Opens, sets up and writes to serial ports through POSIX calls, and lists ports with the help of
 * QSerialPortInfo. A port goes through open(), configure(), write() and close() in that order,
 * carried between them as a file descriptor inside the handle. The descriptor is non-blocking, so
 * write() itself waits for room in the driver and keeps the time limit. A failed configure() or
 * write() leaves the descriptor open, and the caller still has to close it.
 */
#include "serial_port_posix.h"

#include <QSerialPortInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace tendaro {

namespace {

int fdOf(PortHandle h)
{
    return static_cast<int>(h);
}

// B0 stands for a speed outside this list. configure() turns it down before use, because termios
// reads B0 as a request to hang up the line.
speed_t speedFor(std::int64_t baud)
{
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B0;
    }
}

// "/dev/ttyUSB10" -> ("/dev/ttyUSB", "10") for a natural order.
std::pair<std::string, std::string> splitNumber(const std::string& path)
{
    std::size_t cut = path.size();
    while (cut > 0 && path[cut - 1] >= '0' && path[cut - 1] <= '9') {
        --cut;
    }
    return {path.substr(0, cut), path.substr(cut)};
}

} // namespace

PosixSerialPortApi::PosixSerialPortApi(std::vector<std::string> extraPaths)
    : extraPaths_(std::move(extraPaths))
{ }

PortHandle PosixSerialPortApi::open(const std::string& portName)
{
    const bool allowed = isLinuxPortPath(portName)
        || std::find(extraPaths_.begin(), extraPaths_.end(), portName) != extraPaths_.end();
    if (!allowed) {
        return kNoPort;
    }
    // O_NONBLOCK keeps the open from waiting for a carrier signal and makes a full driver buffer
    // show up as EAGAIN, which write() relies on. O_NOCTTY stops the port from becoming the
    // program's controlling terminal.
    const int fd = ::open(portName.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return kNoPort;
    }
    // A terminal only, and ours alone: flock keeps out cooperating programs,
    // TIOCEXCL any further open of the terminal.
    if (!::isatty(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        ::close(fd);
        return kNoPort;
    }
    return fd;
}

bool PosixSerialPortApi::configure(PortHandle handle, std::int64_t baud)
{
    const int fd = fdOf(handle);
    const speed_t speed = speedFor(baud);
    termios t{};
    if (speed == B0 || ::tcgetattr(fd, &t) != 0) {
        return false;
    }
    // 8N1 at the speed; flow control and the other flags keep the driver's
    // values. Output post-processing is switched off so the frames' bytes
    // (0C, 0D ...) leave the port unchanged.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
    t.c_cflag |= CS8;
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    if (::cfsetospeed(&t, speed) != 0 || ::cfsetispeed(&t, speed) != 0 || ::tcsetattr(fd, TCSANOW, &t) != 0) {
        return false;
    }
    // tcsetattr succeeds when any part applied: check that all of it did.
    termios applied{};
    if (::tcgetattr(fd, &applied) != 0) {
        return false;
    }
    return (applied.c_cflag & CSIZE) == CS8 && !(applied.c_cflag & PARENB) && !(applied.c_cflag & CSTOPB)
        && !(applied.c_oflag & OPOST) && ::cfgetospeed(&applied) == speed;
}

bool PosixSerialPortApi::write(PortHandle handle, const std::uint8_t* data, std::size_t size)
{
    using Clock = std::chrono::steady_clock;
    const int fd = fdOf(handle);
    // One deadline covers the whole buffer and is not restarted after a partial write: 40 bytes
    // get 1500 + 10 * 40 = 1900 ms.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWriteTimeoutConstantMs)
        + std::chrono::milliseconds(kWriteTimeoutPerByteMs) * static_cast<std::int64_t>(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // EAGAIN and a write of zero bytes both go on to the wait below; other errors end the
        // call.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // This test must come before poll(), which takes a negative time-out as a wait without
        // end.
        if (left <= 0) {
            return false; // the write time-out passed
        }
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the time ran out. A hang-up or error is reported in revents even though only
        // POLLOUT was asked for.
        if (ready <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            return false;
        }
    }
    return true;
}

void PosixSerialPortApi::close(PortHandle handle)
{
    // The exclusive mark belongs to the terminal and not to this descriptor, so it is cleared
    // while the descriptor is still open.
    const int fd = fdOf(handle);
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
}

std::vector<std::string> PosixSerialPortApi::listPorts()
{
    std::vector<std::string> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        std::string path = info.systemLocation().toStdString();
        // Leaves out devices whose path open() would refuse.
        if (isLinuxPortPath(path) && std::find(ports.begin(), ports.end(), path) == ports.end()) {
            ports.push_back(std::move(path));
        }
    }
    // Groups by path prefix, then orders by number: ttyUSB2 comes before ttyUSB10 because its
    // digit text is shorter.
    std::sort(ports.begin(), ports.end(), [](const std::string& a, const std::string& b) {
        const auto [pa, na] = splitNumber(a);
        const auto [pb, nb] = splitNumber(b);
        if (pa != pb) {
            return pa < pb;
        }
        return na.size() != nb.size() ? na.size() < nb.size() : na < nb;
    });
    return ports;
}

std::unique_ptr<SerialPortApi> makePlatformSerialPortApi()
{
    return std::make_unique<PosixSerialPortApi>();
}

} // namespace tendaro
