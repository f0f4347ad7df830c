// The program's Windows steps that need no window: the theme setting read
// from the user's registry and the UI thread's COM apartment.
#include "host/win/host_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>

#include <optional>
#include <string>

using namespace tendaro::host::win;

namespace {

// Each registry case stores AppsUseLightTheme through setLightTheme and then compares what
// appsUseDarkTheme() returns, so writer and reader meet only in the user's registry hive. The
// expected answer has three states: true for a DWORD of 0, false for another DWORD, and no value
// when the entry is absent or has a different type. The COM test brackets its checks between
// initializeCom() and uninitializeCom(), and asks COM itself which apartment the thread got.
const wchar_t* const kPersonalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Sets (or with no data, deletes) the user's AppsUseLightTheme value.
void setLightTheme(DWORD type, const void* data, DWORD size)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(
                  HKEY_CURRENT_USER, kPersonalize, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    if (data == nullptr) {
        const LSTATUS deleted = RegDeleteValueW(key, L"AppsUseLightTheme");
        // A value that was already absent counts as success, because the caller only needs it
        // gone.
        EXPECT_TRUE(deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND) << deleted;
    } else {
        EXPECT_EQ(RegSetValueExW(key, L"AppsUseLightTheme", 0, type, static_cast<const BYTE*>(data), size),
            ERROR_SUCCESS);
    }
    RegCloseKey(key);
}

} // namespace

TEST(HostStepsWin, TheDarkThemeSettingIsReadFromTheUsersRegistry)
{
    const DWORD dark = 0;
    const DWORD light = 1;
    const DWORD other = 7;
    // With its terminator this is 4 bytes, the size of a DWORD, so only the type tells it apart.
    // Misread as a number it would be 0x30, giving false instead of no value.
    const wchar_t text[] = L"0";
    const unsigned long long wide = 0;
    struct Case
    {
        const char* what;
        DWORD type;
        const void* data;
        DWORD size;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {"dark", REG_DWORD, &dark, sizeof dark, true},
        {"light", REG_DWORD, &light, sizeof light, false},
        {"any other number is light", REG_DWORD, &other, sizeof other, false},
        {"text is not the setting", REG_SZ, text, sizeof text, std::nullopt},
        {"a 64-bit number is not the setting", REG_QWORD, &wide, sizeof wide, std::nullopt},
        {"missing", REG_NONE, nullptr, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        setLightTheme(c.type, c.data, c.size);
        EXPECT_EQ(appsUseDarkTheme(), c.expected) << c.what;
    }
    setLightTheme(REG_NONE, nullptr, 0);
}

TEST(HostStepsWin, TheUiThreadGetsASingleThreadedApartment)
{
    initializeCom();
    // A second, different request on the same thread is refused: the first held.
    const HRESULT again = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EXPECT_EQ(again, RPC_E_CHANGED_MODE);
    // Only a successful CoInitializeEx needs a matching CoUninitialize; the expected refusal
    // leaves nothing to undo.
    if (SUCCEEDED(again)) {
        CoUninitialize();
    }
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    ASSERT_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
    // COM reports the first single-threaded apartment of a process as MAINSTA and later ones as
    // STA, so either proves the point.
    EXPECT_TRUE(type == APTTYPE_STA || type == APTTYPE_MAINSTA) << type;
    uninitializeCom();
}
