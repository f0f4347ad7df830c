#pragma once
// Serial ports through POSIX calls: exclusive, non-blocking opens with the
// write time-out enforced by poll().

#include "core/pos/serial_port.h"

#include <string>
#include <vector>

namespace tendaro {

class PosixSerialPortApi final : public SerialPortApi
{
public:
    // open() accepts /dev/ttyS<n>, /dev/ttyUSB<n>, /dev/ttyACM<n> and the exact
    // paths in extraPaths (stand-in terminals such as pseudo-terminals).
    explicit PosixSerialPortApi(std::vector<std::string> extraPaths = {});

    PortHandle open(const std::string& portName) override;
    bool configure(PortHandle handle, std::int64_t baud) override;
    bool write(PortHandle handle, const std::uint8_t* data, std::size_t size) override;
    void close(PortHandle handle) override;
    // The serial devices the system has a driver for, as device paths.
    std::vector<std::string> listPorts() override;

private:
    std::vector<std::string> extraPaths_;
};

} // namespace tendaro
