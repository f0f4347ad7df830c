// The printers of the Windows print spooler. The spooler library is loaded
// from the system folder at first use (a copy planted beside the program is
// never used). Called on the printing service's worker: the spooler may wait
// on a network printer's server for as long as it likes.
#ifdef _WIN32

#include "host/system_printers.h"

#include <windows.h>
#include <winspool.h>

#include <vector>

namespace tendaro::host {

namespace {

using EnumPrintersFn = BOOL(WINAPI*)(DWORD, LPWSTR, DWORD, LPBYTE, DWORD, LPDWORD, LPDWORD);
using GetDefaultPrinterFn = BOOL(WINAPI*)(LPWSTR, LPDWORD);

template <class Fn> Fn symbol(HMODULE module, const char* name)
{
    // void(*)() converts to and from every function pointer type without a warning.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

struct Spooler
{
    EnumPrintersFn enumPrinters = nullptr;
    GetDefaultPrinterFn getDefaultPrinter = nullptr;
};

const Spooler& spooler()
{
    static const Spooler api = [] {
        Spooler s;
        HMODULE module = LoadLibraryExW(L"winspool.drv", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module) {
            s.enumPrinters = symbol<EnumPrintersFn>(module, "EnumPrintersW");
            s.getDefaultPrinter = symbol<GetDefaultPrinterFn>(module, "GetDefaultPrinterW");
        }
        return s;
    }();
    return api;
}

std::string utf8(const wchar_t* text)
{
    if (!text || !*text) {
        return {};
    }
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) {
        return {};
    }
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n) - 1);
    return out;
}

} // namespace

PrintServer currentPrintServer()
{
    return {};
}

PrinterList listSystemPrinters(const PrintServer&, std::chrono::milliseconds)
{
    PrinterList list;
    const Spooler& api = spooler();
    if (!api.enumPrinters || !api.getDefaultPrinter) {
        list.error = "the print spooler is not available";
        return list;
    }
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    DWORD needed = 0;
    DWORD count = 0;
    api.enumPrinters(flags, nullptr, 4, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed);
    if (needed > 0 && !api.enumPrinters(flags, nullptr, 4, buffer.data(), needed, &needed, &count)) {
        list.error = "EnumPrintersW failed: " + std::to_string(GetLastError());
        return list;
    }
    const auto* printers = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
    for (DWORD i = 0; needed > 0 && i < count; ++i) {
        list.names.push_back(utf8(printers[i].pPrinterName));
    }
    DWORD size = 0;
    api.getDefaultPrinter(nullptr, &size);
    if (size > 0) {
        std::vector<wchar_t> name(size, L'\0');
        if (api.getDefaultPrinter(name.data(), &size)) {
            list.defaultName = utf8(name.data());
        }
    }
    return list;
}

} // namespace tendaro::host

#endif
