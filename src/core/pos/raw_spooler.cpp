#include "raw_spooler.h"

#include <limits>

namespace tendaro {

namespace {

// Ends what was started, in reverse order, also when a step throws.
class JobCleanup
{
public:
    JobCleanup(RawSpooler& spooler, RawSpooler::Handle handle)
        : spooler_(spooler)
        , handle_(handle)
    { }
    JobCleanup(const JobCleanup&) = delete;
    JobCleanup& operator=(const JobCleanup&) = delete;
    ~JobCleanup()
    {
        // Clean-up must not throw over a pending exception; a spooler that
        // fails here has nothing more we could do about it.
        try {
            if (pageStarted) {
                spooler_.endPage(handle_);
            }
        } catch (...) { }
        try {
            if (docStarted) {
                spooler_.endDoc(handle_);
            }
        } catch (...) { }
        try {
            spooler_.closePrinter(handle_);
        } catch (...) { }
    }

    bool docStarted = false;
    bool pageStarted = false;

private:
    RawSpooler& spooler_;
    RawSpooler::Handle handle_;
};

} // namespace

bool sendRawJob(RawSpooler& spooler, const std::string& printerName, std::span<const std::uint8_t> bytes)
{
    if (printerName.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    RawSpooler::Handle handle = 0;
    if (!spooler.openPrinter(printerName, handle)) {
        return false;
    }
    JobCleanup cleanup(spooler, handle);
    if (!spooler.startDoc(handle, RawDocInfo{kRawJobName, std::nullopt, kRawDataType})) {
        return false;
    }
    cleanup.docStarted = true;
    if (!spooler.startPage(handle)) {
        return false;
    }
    cleanup.pageStarted = true;
    const auto size = static_cast<std::uint32_t>(bytes.size());
    std::uint32_t written = 0;
    const bool ok = spooler.writePrinter(handle, bytes.data(), size, written) && written == size;
    return ok;
}

} // namespace tendaro
