#pragma once
// The operating system's serial port calls behind one small seam, write-only:
// the customer display is never read. Plain C++ so the Windows code can use it
// without Qt.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tendaro {

// An open port as the system's handle value (a file descriptor on POSIX).
using PortHandle = std::intptr_t;
inline constexpr PortHandle kNoPort = -1;

// Line settings and write time-outs every open port gets: 8 data bits, no
// parity, one stop bit at the requested speed; a write of n bytes gives up
// after kWriteTimeoutConstantMs + kWriteTimeoutPerByteMs * n milliseconds.
inline constexpr int kWriteTimeoutConstantMs = 1500;
inline constexpr int kWriteTimeoutPerByteMs = 10;

class SerialPortApi
{
public:
    virtual ~SerialPortApi() = default;
    // Opens the named port for writing, exclusively. kNoPort when the name is
    // not a serial port name of this platform, the port does not exist, is
    // held by another program or cannot be opened.
    virtual PortHandle open(const std::string& portName) = 0;
    // Applies the line settings at baud and the write time-outs. False when the
    // driver refuses either; the caller then closes the port.
    virtual bool configure(PortHandle handle, std::int64_t baud) = 0;
    // Writes the whole buffer within the write time-out. Called from a worker
    // thread, never concurrently with close() of the same handle.
    virtual bool write(PortHandle handle, const std::uint8_t* data, std::size_t size) = 0;
    virtual void close(PortHandle handle) = 0;
    // The serial ports of this computer, sorted by number; empty on any error.
    // May run in a worker thread.
    virtual std::vector<std::string> listPorts() = 0;
};

// The port calls of this platform (Windows kernel calls, or POSIX).
std::unique_ptr<SerialPortApi> makePlatformSerialPortApi();

// "COM" and one to three digits: the only names opened on Windows (under the
// device prefix \\.\), so a stored setting cannot name another device.
bool isWindowsPortName(std::string_view name);
// /dev/ttyS<n>, /dev/ttyUSB<n> or /dev/ttyACM<n>: the only paths opened on Linux.
bool isLinuxPortPath(std::string_view path);

// The port names in the registry tool's listing of the serial devices: every
// "COM<digits>" (case-sensitive), repeats dropped, sorted by the number.
std::vector<std::string> parseSerialCommListing(std::string_view output);

} // namespace tendaro
