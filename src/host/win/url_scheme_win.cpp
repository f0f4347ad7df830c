// Whether Windows has a handler registered for a link's scheme. Compiled into
// the program on Windows; the MinGW check compiles it here.
#include "host/url_scheme.h"

#ifdef _WIN32

#include <windows.h>

#include <shlwapi.h>

namespace tendaro::host {

std::optional<bool> windowsSchemeHasHandler(const std::string& scheme)
{
    if (!isPlainScheme(scheme)) {
        return false;
    }
    const std::wstring wide(scheme.begin(), scheme.end()); // ASCII only, checked above
    wchar_t command[MAX_PATH * 2];
    DWORD length = MAX_PATH * 2;
    const HRESULT result
        = AssocQueryStringW(ASSOCF_IS_PROTOCOL, ASSOCSTR_COMMAND, wide.c_str(), L"open", command, &length);
    // A command too long for the buffer is still a handler.
    return SUCCEEDED(result) || result == E_POINTER;
}

} // namespace tendaro::host

#else

namespace tendaro::host {

std::optional<bool> windowsSchemeHasHandler(const std::string&)
{
    return std::nullopt;
}

} // namespace tendaro::host

#endif
