// Serial ports through the Windows kernel calls. Only names of the form COM<n>
// are opened, under the device prefix \\.\ that lets COM10 and above open too.
#ifdef _WIN32

#include "core/pos/serial_port.h"

#include <windows.h>

#include <string>

namespace tendaro {

namespace {

HANDLE native(PortHandle h)
{
    return reinterpret_cast<HANDLE>(h);
}

// The registry tool lives in the system folder; it is started by that full
// path, never looked up, with fixed arguments.
std::wstring registryToolPath()
{
    wchar_t dir[MAX_PATH] = {};
    // On success the result is the length without the terminator; when the buffer is too small it
    // is the size needed, so a value of MAX_PATH or more is a failure too.
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        return {};
    }
    return std::wstring(dir, n) + L"\\reg.exe";
}

// Runs the registry query and gives its standard output; empty on failure.
// Bounded: a tool that has not finished after a few seconds is stopped.
std::string serialCommListing()
{
    constexpr DWORD kLimitMs = 5000;
    const std::wstring program = registryToolPath();
    if (program.empty()) {
        return {};
    }
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof(sa);
    // The tool can write into the pipe only if it inherits the write end, so the handles are made
    // inheritable.
    sa.bInheritHandle = TRUE;
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) {
        return {};
    }
    // The read end stays with this process; the tool has no use for it.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    // CreateProcessW may change the command line in place, hence a writable string. The quotes
    // keep a path with spaces together as one argument.
    std::wstring commandLine = L"\"" + program + L"\" query HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    si.hStdInput = nullptr;
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
        CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    // The child holds its own copy by now. Once this one is closed, the pipe breaks when the
    // child's copy goes, and peeking then fails instead of finding an open, empty pipe.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        return {};
    }

    std::string output;
    const ULONGLONG deadline = GetTickCount64() + kLimitMs;
    bool finished = false;
    for (;;) {
        DWORD available = 0;
        // Looks before reading, since ReadFile on an empty pipe would block past the time limit.
        // Emptying the pipe on each pass also keeps the tool from stalling on a full one.
        while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            char buffer[4096];
            DWORD got = 0;
            const DWORD want = available < sizeof(buffer) ? available : static_cast<DWORD>(sizeof(buffer));
            if (!ReadFile(readEnd, buffer, want, &got, nullptr) || got == 0) {
                break;
            }
            output.append(buffer, got);
        }
        // Tested after the drain, so output written between the last look and the tool's exit is
        // collected by one more pass.
        if (finished) {
            break;
        }
        finished = WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0;
        if (!finished && GetTickCount64() > deadline) {
            TerminateProcess(pi.hProcess, 1);
            // A cut-off listing is dropped, so a time-out gives an empty list and not some of the
            // ports.
            output.clear();
            break;
        }
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(readEnd);
    return output;
}

class WindowsSerialPortApi final : public SerialPortApi
{
public:
    PortHandle open(const std::string& portName) override
    {
        if (!isWindowsPortName(portName)) {
            return kNoPort;
        }
        // The name check has let through ASCII letters and digits alone, so widening character by
        // character is exact.
        const std::wstring path = L"\\\\.\\" + std::wstring(portName.begin(), portName.end());
        // A share mode of 0 makes the open exclusive. Without the overlapped flag, WriteFile
        // returns when the write is finished or its time-out has passed.
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            return kNoPort;
        }
        return reinterpret_cast<PortHandle>(h);
    }

    bool configure(PortHandle handle, std::int64_t baud) override
    {
        if (baud <= 0 || baud > 0x7FFFFFFF) {
            return false;
        }
        DCB dcb{};
        dcb.DCBlength = sizeof(DCB);
        // Starts from the driver's current state, so fields not set below, such as flow control,
        // keep their values.
        if (!GetCommState(native(handle), &dcb)) {
            return false;
        }
        dcb.BaudRate = static_cast<DWORD>(baud);
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        if (!SetCommState(native(handle), &dcb)) {
            return false;
        }
        COMMTIMEOUTS timeouts{};
        timeouts.WriteTotalTimeoutMultiplier = kWriteTimeoutPerByteMs;
        timeouts.WriteTotalTimeoutConstant = kWriteTimeoutConstantMs;
        return SetCommTimeouts(native(handle), &timeouts) != 0;
    }

    bool write(PortHandle handle, const std::uint8_t* data, std::size_t size) override
    {
        // WriteFile takes a 32-bit length; a larger size would be cut down by the cast.
        if (size > 0xFFFFFFFFu) {
            return false;
        }
        DWORD written = 0;
        const BOOL ok = WriteFile(native(handle), data, static_cast<DWORD>(size), &written, nullptr);
        // A write that times out can report success with fewer bytes, so the count is compared as
        // well.
        return ok && written == size;
    }

    void close(PortHandle handle) override { CloseHandle(native(handle)); }

    std::vector<std::string> listPorts() override { return parseSerialCommListing(serialCommListing()); }
};

} // namespace

std::unique_ptr<SerialPortApi> makePlatformSerialPortApi()
{
    return std::make_unique<WindowsSerialPortApi>();
}

} // namespace tendaro

#endif // _WIN32
