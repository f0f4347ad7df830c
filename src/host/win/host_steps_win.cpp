// Windows steps of the program. Compiled into the program on Windows; the
// MinGW check compiles it here.
#include "host/win/host_win.h"

#ifdef _WIN32

#include <windows.h>

#include <dwmapi.h>
#include <fcntl.h>
#include <io.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>

namespace tendaro::host::win {

namespace {

std::string toUtf8(const wchar_t* text)
{
    if (text == nullptr) {
        return {};
    }
    // The length of -1 makes the count include the terminating null, so "é" needs 3 and the string
    // gets 2 bytes. A count of 1 is an empty text and 0 a failure, such as an unpaired surrogate,
    // which WC_ERR_INVALID_CHARS rejects; both give an empty string.
    const int needed
        = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 1) {
        return {};
    }
    std::string out(static_cast<std::size_t>(needed - 1), '\0');
    // An explicit length leaves the terminator out of this second conversion, so it fills exactly
    // the needed - 1 bytes allotted.
    const int length = static_cast<int>(wcslen(text));
    if (WideCharToMultiByte(
            CP_UTF8, WC_ERR_INVALID_CHARS, text, length, out.data(), needed - 1, nullptr, nullptr)
        == 0) {
        return {};
    }
    return out;
}

void createAndBindConsole()
{
    // Fails when the process already has a console; the streams then stay as they are.
    if (!AllocConsole()) {
        return;
    }
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0) {
        _dup2(_fileno(stdout), 1);
    }
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) {
        _dup2(_fileno(stdout), 2);
    }
    std::ios::sync_with_stdio();
}

} // namespace

void setUpConsole()
{
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) {
        createAndBindConsole();
    }
}

void initializeCom()
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

// COM is initialised per thread, so this belongs on the thread that called initializeCom.
void uninitializeCom()
{
    CoUninitialize();
}

std::vector<std::string> commandLineArguments()
{
    std::vector<std::string> out;
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv == nullptr) {
        return out;
    }
    for (int i = 1; i < count; ++i) {
        // An argument that cannot be converted stays in the list as an empty string, so the later
        // ones keep their positions.
        out.push_back(toUtf8(argv[i]));
    }
    LocalFree(argv);
    return out;
}

std::optional<bool> appsUseDarkTheme()
{
    DWORD light = 1;
    DWORD size = sizeof(light);
    // The type filter makes a value that is not a DWORD fail like a missing one.
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
            L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size)
        != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return light == 0;
}

void applyTitleBarTheme(std::uintptr_t windowHandle)
{
    const std::optional<bool> darkTheme = appsUseDarkTheme();
    if (!darkTheme) {
        return;
    }
    // FALSE is written too, so a call after the user goes back to light undoes an earlier dark
    // title bar.
    const BOOL dark = *darkTheme ? TRUE : FALSE;
    DwmSetWindowAttribute(reinterpret_cast<HWND>(windowHandle), 20, &dark, sizeof(dark));
}

} // namespace tendaro::host::win

#else

namespace tendaro::host::win {
void setUpConsole()
{ }
void initializeCom()
{ }
void uninitializeCom()
{ }
std::vector<std::string> commandLineArguments()
{
    return {};
}
std::optional<bool> appsUseDarkTheme()
{
    return std::nullopt;
}
void applyTitleBarTheme(std::uintptr_t)
{ }
} // namespace tendaro::host::win

#endif
