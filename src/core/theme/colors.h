// The app's colours as 0xAARRGGBB. Screens take colours from here (or from the
// theme in force), never as literals of their own.
#pragma once

#include <QColor>
#include <QRgb>

namespace tendaro::ui::color {

// Brand and meaning.
inline constexpr QRgb kNavy = 0xFF1B2E6B; // owner, primary actions, titles
inline constexpr QRgb kDeepNavy = 0xFF111E4A; // behind the onboarding
inline constexpr QRgb kAmber = 0xFFF5A623; // accents, unpaid, low stock, confirming a PIN
inline constexpr QRgb kDarkAmber = 0xFFB7791F; // amber text on a light amber tint
inline constexpr QRgb kSellerPurple = 0xFF7C3AED; // sellers
inline constexpr QRgb kGreen = 0xFF22C55E; // paid, success
inline constexpr QRgb kMoneyGreen = 0xFF15803D; // money received in the reports
inline constexpr QRgb kRed = 0xFFDC2626; // losses, debts, deletions
inline constexpr QRgb kErrorRed = 0xFFEF4444; // error toasts and error snack bars

// Surfaces and lines.
inline constexpr QRgb kWhite = 0xFFFFFFFF;
inline constexpr QRgb kPageBackground = 0xFFF5F7FB; // desktop page background (light grey-blue)
inline constexpr QRgb kRootPageBackground = 0xFFF6F7F9; // very light grey of the base theme
inline constexpr QRgb kFrameBorder = 0xFFE8ECF4; // the framed desktop page's side lines
inline constexpr QRgb kDivider = 0xFFE6EAF2;
inline constexpr QRgb kFieldBorder = 0xFFD6DCE8;
inline constexpr QRgb kNavyTint = 0xFFE8ECF6; // selected rows, light navy fills
inline constexpr QRgb kSuccessTint = 0xFFDCFCE7; // light green behind a "connected" chip
inline constexpr QRgb kNeutralTint = 0xFFF1F5F9; // light grey behind a neutral chip

// Text.
inline constexpr QRgb kInk = 0xFF1F2937; // body text
inline constexpr QRgb kMutedInk = 0xFF64748B; // muted grey-blue
inline constexpr QRgb kFaintInk = 0xFF94A3B8; // hints, disabled text

// Placeholder tiles.
inline constexpr QRgb kProductTint = 0xFFEDF2FC;
inline constexpr QRgb kServiceTint = 0xFFFFF3DC;
inline constexpr QRgb kServiceInk = 0xFF8A560A;

// Overlays.
inline constexpr QRgb kSnackBarBackground = 0xFF323232;
inline constexpr QRgb kSheetBarrier = 0x8A000000; // black at 54 %
inline constexpr QRgb kDialogBarrier = 0x8A000000; // black at 54 %
inline constexpr QRgb kPanelBarrier = 0x73000000; // black at 45 %
inline constexpr QRgb kHandle = 0xFFD1D5DB; // the grab handle of sheets

inline QColor of(QRgb rgba)
{
    return QColor::fromRgba(rgba);
}

} // namespace tendaro::ui::color
