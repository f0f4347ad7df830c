// Sizes, radii, durations and width breakpoints shared by the kit and the
// screens (logical pixels, milliseconds).
#pragma once

#include <chrono>

namespace tendaro::ui {

namespace radius {
inline constexpr int kSheet = 20;
inline constexpr int kDialog = 16;
inline constexpr int kSnackBar = 10;
inline constexpr int kToast = 12;
inline constexpr int kPopupMenu = 12;
inline constexpr int kButton = 10;
inline constexpr int kField = 10;
inline constexpr int kCard = 14;
inline constexpr int kChip = 18;
} // namespace radius

namespace breakpoint {
// Window or body widths at which layouts change.
inline constexpr int kPanel = 700; // profile panel placement, shop picker as a dialog
inline constexpr int kThreeColumns = 760; // three overview columns in the desktop More menu
inline constexpr int kDashboardWide = 860; // the dashboard body's wide layout
inline constexpr int kDesktop = 900; // sign-in frame, welcome layouts, the root's minimum height
inline constexpr int kSideBar = 1000; // the shell's side bar and the wide screens
} // namespace breakpoint

namespace size {
inline constexpr int kFramedPageMaxWidth = 980; // a pushed desktop page
inline constexpr int kMinHeightWide = 540; // root content below which it scrolls (wide window)
inline constexpr int kMinHeightNarrow = 720; // same on a narrow window
inline constexpr int kSheetMaxWidth = 640;
inline constexpr int kDialogMaxWidth = 440;
inline constexpr int kDialogMinWidth = 280;
inline constexpr int kSnackBarMaxWidth = 560;
inline constexpr int kToastMaxWidth = 520;
inline constexpr int kHandleWidth = 40;
inline constexpr int kHandleHeight = 4;
inline constexpr int kButtonHeight = 48;
inline constexpr int kIcon = 24;
inline constexpr int kProductImageIcon = 28;
inline constexpr int kRefreshIndicatorOffset = 20; // the pull-to-refresh ring below the top
inline constexpr int kPullThreshold = 80; // pull distance that starts a refresh
inline constexpr int kInitialsTileFullMin = 64; // below this a tile shows its symbol only
} // namespace size

namespace duration {
using std::chrono::milliseconds;
inline constexpr milliseconds kPageTransition{300};
inline constexpr milliseconds kSheetEnter{250};
inline constexpr milliseconds kSheetExit{200};
inline constexpr milliseconds kDialog{150};
inline constexpr milliseconds kPanel{220};
inline constexpr milliseconds kSnackBar{4000};
inline constexpr milliseconds kSnackBarAnimation{250};
inline constexpr milliseconds kToast{3000};
inline constexpr milliseconds kToastAnimation{400};
inline constexpr milliseconds kShake{400};
inline constexpr milliseconds kDots{250};
inline constexpr milliseconds kCrossFade{900};
inline constexpr milliseconds kSpinnerTurn{1333};
} // namespace duration

} // namespace tendaro::ui
