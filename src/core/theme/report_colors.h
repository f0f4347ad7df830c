// Colours that carry meaning in the reports (0xAARRGGBB): the charts, the
// payment methods, the expense palette and the summary card's light texts.
#pragma once

#include "core/theme/colors.h"

#include <array>

namespace tendaro::ui::color::report {

inline constexpr QRgb kSales = kNavy; // the sales line and its legend
inline constexpr QRgb kProfit = 0xFF16A34A; // the profit line and its legend
inline constexpr QRgb kFirstBar = kAmber; // the first bar of a ranked list
inline constexpr QRgb kSky = 0xFF0EA5E9; // bank, busy hours
inline constexpr QRgb kSlate = 0xFF64748B; // another payment method
inline constexpr QRgb kViolet = 0xFF8B5CF6;
inline constexpr QRgb kBrown = 0xFFB45309; // expenses, goods running out within a week
inline constexpr QRgb kServiceAccent = 0xFF8A560A; // the services list
inline constexpr QRgb kChangeUp = kMoneyGreen;
inline constexpr QRgb kChangeDown = kRed;
inline constexpr QRgb kOnNavyUp = 0xFF86EFAC; // light green on the summary card
inline constexpr QRgb kOnNavyDown = 0xFFFCA5A5; // light red on the summary card
inline constexpr QRgb kOnNavyMinus = 0xFFFCD9A8; // light amber deductions on the card
inline constexpr QRgb kGrid = 0xFFEEF1F6; // chart grid lines and bar tracks
inline constexpr QRgb kZeroLine = 0xFFB8C0CC;
inline constexpr QRgb kMutedText = kMutedInk;
// The stock tab.
inline constexpr QRgb kStockRed = kErrorRed; // low or out of stock
inline constexpr QRgb kStockGreen = kGreen; // value at selling prices
inline constexpr QRgb kStockGrey = 0xFF9E9E9E;
inline constexpr QRgb kStockTitleGrey = 0xFF757575;
inline constexpr QRgb kStockEmpty = 0xFFBDBDBD;

// Expense categories by position, repeating.
inline constexpr std::array<QRgb, 7> kExpensePalette{kNavy, kAmber, kSky, kProfit, kRed, kViolet, kSlate};

} // namespace tendaro::ui::color::report
