#pragma once
// Raw print jobs: bytes handed to a printer queue untouched, as a receipt
// printer's ESC/POS commands need. Plain C++ so the Windows spooler code can
// use it without Qt.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace tendaro {

// ESC p 0 25 250: pulse the drawer kick-out connector pin 2 on for 50 ms, off for 500 ms.
inline constexpr std::uint8_t kDrawerKick[5] = {0x1B, 0x70, 0x00, 0x19, 0xFA};

// Document information of a raw job (the spooler's level-1 record).
struct RawDocInfo
{
    std::string docName; // "Tendaro"
    std::optional<std::string> outputFile; // none: to the printer
    std::string dataType; // "RAW"
};

inline constexpr const char* kRawJobName = "Tendaro";
inline constexpr const char* kRawDataType = "RAW";

// The system print spooler, one call per step of a job, as the operating
// system offers them. Handles are opaque. Calls block; each implementation
// bounds its own waiting so a hung spooler cannot freeze the caller for long.
class RawSpooler
{
public:
    using Handle = std::uintptr_t;

    virtual ~RawSpooler() = default;
    // Opens the printer queue of that name (UTF-8). False: unknown printer or no spooler.
    virtual bool openPrinter(const std::string& printerName, Handle& handle) = 0;
    virtual bool startDoc(Handle handle, const RawDocInfo& info) = 0;
    virtual bool startPage(Handle handle) = 0;
    // True when the spooler took the call; written says how many bytes it accepted.
    virtual bool writePrinter(
        Handle handle, const std::uint8_t* data, std::uint32_t size, std::uint32_t& written)
        = 0;
    virtual void endPage(Handle handle) = 0;
    virtual void endDoc(Handle handle) = 0;
    virtual void closePrinter(Handle handle) = 0;
};

// Sends bytes to the named printer as one raw job ("Tendaro", data type "RAW").
// True when the spooler accepted every byte (not that the printer acted on
// them). An empty name gives false without touching the spooler. Whatever
// fails, every opened printer is closed, every started document and page is
// ended; an exception from the spooler is passed on after that clean-up.
bool sendRawJob(RawSpooler& spooler, const std::string& printerName, std::span<const std::uint8_t> bytes);

// The spooler of this platform: the Windows print spooler, or CUPS elsewhere.
std::unique_ptr<RawSpooler> makePlatformRawSpooler();

} // namespace tendaro
