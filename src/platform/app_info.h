#pragma once
// Release facts shared by the program and the app library. They change only
// together with a new release (and with the Windows version resource).

#include "platform/version.h"

namespace tendaro::app_info {

inline constexpr const char* kCompanyName = TENDARO_COMPANY_NAME;
inline constexpr const char* kProductName = TENDARO_PRODUCT_NAME;
inline constexpr const char* kInternalName = TENDARO_INTERNAL_NAME;
inline constexpr const char* kFileDescription = TENDARO_FILE_DESCRIPTION;
inline constexpr const char* kProductVersion = TENDARO_PRODUCT_VERSION;
inline constexpr const char* kWindowTitle = "Tendaro";
inline constexpr const char* kAppTitle = "Tendaro | Simamia Biashara";

inline constexpr int kWindowX = 10;
inline constexpr int kWindowY = 10;
inline constexpr int kWindowWidth = 1366;
inline constexpr int kWindowHeight = 768;

// The app library's file inside the program's "data" folder, and its entry point.
#ifdef _WIN32
inline constexpr const char* kAppLibraryFile = "app.dll";
#else
inline constexpr const char* kAppLibraryFile = "app.so";
#endif
inline constexpr const char* kAppEntryPoint = "tendaro_app_main";

} // namespace tendaro::app_info
