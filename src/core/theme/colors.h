// The app's colours as 0xAARRGGBB. Screens take colours from here (or from the
// theme in force), never as literals of their own.
#pragma once

#include <QColor>
#include <QRgb>
#include <QString>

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
inline constexpr QRgb kErrorInk = 0xFFB91C1C; // error text on a light red tint
inline constexpr QRgb kAmberLight = 0xFFFFB938; // top of the amber gradient (the shell's sell button)
inline constexpr QRgb kAmberDeep = 0xFFF08C00; // foot of the amber gradient
inline constexpr QRgb kBusinessTypeOrange = 0xFFE8890C; // the business types' tiles
inline constexpr QRgb kLowStockOrange = 0xFFEA580C; // low stock in the stock lists
inline constexpr QRgb kServiceIndigo = 0xFF4F46E5; // services in the stock lists
inline constexpr QRgb kPinOrange = 0xFFFF9800; // setting a seller's new PIN
inline constexpr QRgb kSuspendOrange = 0xFFE65100; // suspending a seller

// Surfaces and lines.
inline constexpr QRgb kWhite = 0xFFFFFFFF;
inline constexpr QRgb kPageBackground = 0xFFF5F7FB; // desktop page background (light grey-blue)
inline constexpr QRgb kRootPageBackground = 0xFFF6F7F9; // very light grey of the base theme
inline constexpr QRgb kFrameBorder = 0xFFE8ECF4; // the framed desktop page's side lines
inline constexpr QRgb kDivider = 0xFFE6EAF2;
inline constexpr QRgb kFieldBorder = 0xFFD6DCE8;
inline constexpr QRgb kNavyTint = 0xFFE8ECF6; // selected rows, light navy fills
inline constexpr QRgb kAmberTint = 0xFFFDF0D8; // light amber fills (the onboarding's tags)
inline constexpr QRgb kErrorFill = 0xFFFEF2F2; // the sign-in frame's error box
inline constexpr QRgb kErrorLine = 0xFFFECACA; // its border
inline constexpr QRgb kErrorTint = 0xFFFEE2E2; // the PIN creation's error box
inline constexpr QRgb kSubtleFill = 0xFFEEF1F6; // segment tracks, stock chips, light dividers
inline constexpr QRgb kInactiveFill = 0xFFE5E7EB; // a sign-in role card's icon tile when not chosen
inline constexpr QRgb kDisabledFill = 0xFFC9D1E3; // a disabled filled button
inline constexpr QRgb kTileHover = 0xFFFBFCFF; // a product tile under the pointer
inline constexpr QRgb kSoldOutFill = 0xFFF1F3F6; // a sold-out product tile
inline constexpr QRgb kSideBarHover = 0xFFF3F5FA; // a side-bar item under the pointer
inline constexpr QRgb kPageDotIdle = 0xFFD8DEE9; // the onboarding's page dots not shown
inline constexpr QRgb kPhoneBody = 0xFF0B132E; // the onboarding's drawn phone
inline constexpr QRgb kSuccessTint = 0xFFDCFCE7; // light green behind a "connected" chip
inline constexpr QRgb kNeutralTint = 0xFFF1F5F9; // light grey behind a neutral chip
inline constexpr QRgb kNotesBackground = 0xFFFFFBF0; // the notes page's pale cream
inline constexpr QRgb kNoteYellow = 0xFFFEF9C3; // the note cards in turn after white
inline constexpr QRgb kNoteGreen = 0xFFDCFCE7;
inline constexpr QRgb kNoteBlue = 0xFFDBEAFE;
inline constexpr QRgb kNotePink = 0xFFFFE4E6;
inline constexpr QRgb kAvatarRing = 0x591B2E6B; // the thin ring around a letter avatar (navy, faint)
inline constexpr QRgb kPriceTagYellow = 0xFFFACC15; // the price panel of a shelf tag
inline constexpr QRgb kPrintGrey = 0xFF757575; // secondary text on printed tags
inline constexpr QRgb kPrintFaintGrey = 0xFF9E9E9E; // the tag code on printed tags

// Expense categories (their icon tiles, bars and amounts); other names take navy.
inline constexpr QRgb kExpenseFood = 0xFFEF4444;
inline constexpr QRgb kExpensePower = 0xFFF59E0B;
inline constexpr QRgb kExpenseData = 0xFF3B82F6;
inline constexpr QRgb kExpenseTransport = 0xFF8B5CF6;
inline constexpr QRgb kExpenseCleaning = 0xFF06B6D4;
inline constexpr QRgb kExpenseRent = 0xFF10B981;
inline constexpr QRgb kExpenseWages = 0xFFF97316;
inline constexpr QRgb kExpenseRepairs = 0xFF6366F1;

// Text.
inline constexpr QRgb kInk = 0xFF1F2937; // body text
inline constexpr QRgb kMutedInk = 0xFF64748B; // muted grey-blue
inline constexpr QRgb kFaintInk = 0xFF94A3B8; // hints, disabled text
inline constexpr QRgb kSideBarIdleIcon = 0xFF8A94AD; // grey-blue icons of side-bar items not chosen
inline constexpr QRgb kSideBarIdleLabel = 0xFF4B5675; // their darker grey-blue labels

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
inline constexpr QRgb kBlack = 0xFF000000; // shadows and shades, always with an alpha
inline constexpr QRgb kPhotoShade = 0xC80A1028; // navy shade at the foot of the welcome photos

// The home dashboard.
inline constexpr QRgb kHeroBlue = 0xFF26408F; // middle of the today card's gradient
inline constexpr QRgb kHeroBlueLight = 0xFF3558B8; // end of that gradient
inline constexpr QRgb kWeekBar = 0xFF9DB4F0; // a past day's bar on the today card
inline constexpr QRgb kWeekDots = 0xFF6F8AD0; // dotted columns of days without sales
inline constexpr QRgb kWaveLight = 0xFF8FA9EC; // the decoration's light curve
inline constexpr QRgb kWaveDark = 0xFF4A6CC8; // its darker curve
inline constexpr QRgb kHiddenBar = 0xFFE2E8F3; // an amount hidden on a light card
inline constexpr QRgb kUnreadTint = 0xFFEEF4FF; // an unread activity tile
inline constexpr QRgb kFastMovingBlue = 0xFF2563EB; // fast-moving goods on the stock panel
inline constexpr QRgb kPageDotIdleBlue = 0xFFC7D2EA; // the advice dots not shown
// The colour with its alpha replaced (0 clear ... 255 opaque): white text and
// lines over dark pictures, shadows.
inline constexpr QRgb withAlpha(QRgb rgba, int alpha)
{
    return (rgba & 0x00FFFFFFu) | (static_cast<QRgb>(alpha & 0xFF) << 24);
}

inline QColor of(QRgb rgba)
{
    return QColor::fromRgba(rgba);
}

inline QColor of(QRgb rgba, int alpha)
{
    return QColor::fromRgba(withAlpha(rgba, alpha));
}

// The colour as style-sheet (and rich-text) text: "#rrggbb" when opaque,
// else "#aarrggbb".
inline QString css(QRgb rgba)
{
    return QColor::fromRgba(rgba).name(qAlpha(rgba) == 0xFF ? QColor::HexRgb : QColor::HexArgb);
}

} // namespace tendaro::ui::color
