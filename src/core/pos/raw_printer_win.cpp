// Raw jobs through the Windows print spooler. The spooler library is loaded
// from the system folder at first use, so a machine without it (or a planted
// copy beside the program) cannot break or hijack the till.
#ifdef _WIN32

#include "core/pos/raw_spooler.h"

#include <windows.h>
#include <winspool.h>

#include <string>
#include <vector>

namespace tendaro {

namespace {

using OpenPrinterFn = BOOL(WINAPI*)(LPWSTR, LPHANDLE, LPPRINTER_DEFAULTSW);
using StartDocPrinterFn = DWORD(WINAPI*)(HANDLE, DWORD, LPBYTE);
using HandleFn = BOOL(WINAPI*)(HANDLE);
using WritePrinterFn = BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD);

// GetProcAddress gives null for a missing export and the casts keep it null, so a failed lookup
// shows up in Winspool::complete() rather than here.
template <class Fn> Fn symbol(HMODULE module, const char* name)
{
    // void(*)() converts to and from every function pointer type without a warning.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Every pointer starts null, so a library that did not load and an export that was not found look
// the same to complete().
struct Winspool
{
    OpenPrinterFn openPrinter = nullptr;
    StartDocPrinterFn startDocPrinter = nullptr;
    HandleFn startPagePrinter = nullptr;
    WritePrinterFn writePrinter = nullptr;
    HandleFn endPagePrinter = nullptr;
    HandleFn endDocPrinter = nullptr;
    HandleFn closePrinter = nullptr;

    bool complete() const
    {
        return openPrinter && startDocPrinter && startPagePrinter && writePrinter && endPagePrinter
            && endDocPrinter && closePrinter;
    }
};

const Winspool& winspool()
{
    // A function-local static is filled once, even when several threads arrive together. A failed
    // load is kept too: the empty table stays until the process ends, and openPrinter refuses each
    // call.
    static const Winspool api = [] {
        Winspool w;
        // The module is not freed after the lookups, since the pointers in the table are valid
        // only while it stays loaded.
        HMODULE module = LoadLibraryExW(L"winspool.drv", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module) {
            return w;
        }
        w.openPrinter = symbol<OpenPrinterFn>(module, "OpenPrinterW");
        w.startDocPrinter = symbol<StartDocPrinterFn>(module, "StartDocPrinterW");
        w.startPagePrinter = symbol<HandleFn>(module, "StartPagePrinter");
        w.writePrinter = symbol<WritePrinterFn>(module, "WritePrinter");
        w.endPagePrinter = symbol<HandleFn>(module, "EndPagePrinter");
        w.endDocPrinter = symbol<HandleFn>(module, "EndDocPrinter");
        w.closePrinter = symbol<HandleFn>(module, "ClosePrinter");
        return w;
    }();
    return api;
}

// UTF-8 to a NUL-terminated UTF-16 buffer; empty on malformed input.
std::vector<wchar_t> wide(const std::string& text)
{
    // MultiByteToWideChar fails on a length of zero, so empty text is handled apart. It yields a
    // single NUL, which keeps it distinct from the empty vector that stands for malformed input.
    if (text.empty()) {
        return {L'\0'};
    }
    // The first call only measures. The length is passed explicitly, so the count leaves out a
    // terminator: "RAW" gives 3 and a buffer of 4, whose last element stays NUL.
    const int n = MultiByteToWideChar(
        CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) {
        return {};
    }
    std::vector<wchar_t> out(static_cast<std::size_t>(n) + 1, L'\0');
    MultiByteToWideChar(
        CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

HANDLE native(RawSpooler::Handle h)
{
    return reinterpret_cast<HANDLE>(h);
}

// Only openPrinter checks the function table. The other methods call through it unchecked and so
// rely on a handle that a successful openPrinter gave out.
class WindowsRawSpooler final : public RawSpooler
{
public:
    bool openPrinter(const std::string& printerName, Handle& handle) override
    {
        const Winspool& api = winspool();
        if (!api.complete() || printerName.empty()) {
            return false;
        }
        std::vector<wchar_t> name = wide(printerName);
        if (name.empty()) {
            return false;
        }
        HANDLE h = nullptr;
        if (!api.openPrinter(name.data(), &h, nullptr) || !h) {
            return false;
        }
        handle = reinterpret_cast<Handle>(h);
        return true;
    }

    bool startDoc(Handle handle, const RawDocInfo& info) override
    {
        // The record below holds bare pointers into these buffers, so they have to live until the
        // spooler call returns.
        std::vector<wchar_t> docName = wide(info.docName);
        std::vector<wchar_t> dataType = wide(info.dataType);
        std::vector<wchar_t> outputFile = info.outputFile ? wide(*info.outputFile) : std::vector<wchar_t>{};
        // An empty outputFile buffer means either that no file was asked for or that its name was
        // malformed; testing info.outputFile tells the two apart.
        if (docName.empty() || dataType.empty() || (info.outputFile && outputFile.empty())) {
            return false;
        }
        DOC_INFO_1W doc{};
        doc.pDocName = docName.data();
        doc.pOutputFile = info.outputFile ? outputFile.data() : nullptr;
        doc.pDatatype = dataType.data();
        // Level 1 tells the spooler that the record is a DOC_INFO_1W. The call returns a job
        // number, or 0 on failure.
        return winspool().startDocPrinter(native(handle), 1, reinterpret_cast<LPBYTE>(&doc)) != 0;
    }

    bool startPage(Handle handle) override { return winspool().startPagePrinter(native(handle)) != 0; }

    bool writePrinter(
        Handle handle, const std::uint8_t* data, std::uint32_t size, std::uint32_t& written) override
    {
        // The spooler's signature takes a non-const buffer; give it a copy.
        std::vector<std::uint8_t> buffer(data, data + size);
        DWORD count = 0;
        const BOOL ok = winspool().writePrinter(native(handle), buffer.data(), size, &count);
        // The count is passed on even when the call fails; sendRawJob wants both success and a
        // count equal to size.
        written = count;
        return ok != 0;
    }

    void endPage(Handle handle) override { winspool().endPagePrinter(native(handle)); }
    void endDoc(Handle handle) override { winspool().endDocPrinter(native(handle)); }
    void closePrinter(Handle handle) override { winspool().closePrinter(native(handle)); }
};

} // namespace

std::unique_ptr<RawSpooler> makePlatformRawSpooler()
{
    return std::make_unique<WindowsRawSpooler>();
}

} // namespace tendaro

#endif // _WIN32
