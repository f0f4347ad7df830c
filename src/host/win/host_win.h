#pragma once
// Windows-only steps of the program, in plain C++ so they build without Qt.
// On other systems these do nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tendaro::host::win {

// Attaches to the parent's console, or creates one under a debugger.
void setUpConsole();
// COM for the UI thread (apartment-threaded); undone by uninitializeCom.
void initializeCom();
void uninitializeCom();
// The command line after the program name, each argument as UTF-8.
std::vector<std::string> commandLineArguments();
// The user's "apps use the dark theme" setting; none when it is not set.
std::optional<bool> appsUseDarkTheme();
// Dark title bar exactly when the user's apps use the dark theme.
void applyTitleBarTheme(std::uintptr_t windowHandle);

} // namespace tendaro::host::win
