#pragma once
// The permission flags an owner grants a seller, declared once here and used
// by the record adapter, the cloud seller document and the permissions screen.
// Each entry: X(field number, name, read rule). The name is the member, the
// key in the cloud's permission map and the named argument of copyWith. The
// read rule is Strict, or DefaultFalse for a flag added later that older
// records lack.

#include <QtGlobal>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#define TENDARO_SELLER_PERMISSION_FLAGS(X)                                                                   \
    X(0, canRecordSales, Strict)                                                                             \
    X(1, canDeleteOwnSales, Strict)                                                                          \
    X(2, canViewOtherSales, Strict)                                                                          \
    X(3, canDeleteOtherSales, Strict)                                                                        \
    X(4, canBackdateSales, Strict)                                                                           \
    X(5, canDeleteBackdatedSales, Strict)                                                                    \
    X(6, canRefund, Strict)                                                                                  \
    X(7, canViewProducts, Strict)                                                                            \
    X(8, canAddProduct, Strict)                                                                              \
    X(9, canAddStock, Strict)                                                                                \
    X(10, canViewBuyingPrice, Strict)                                                                        \
    X(11, canDeleteProduct, Strict)                                                                          \
    X(12, canEditProductPrice, Strict)                                                                       \
    X(13, canEditProductInfo, Strict)                                                                        \
    X(14, canViewProductHistory, Strict)                                                                     \
    X(15, canPayDebt, Strict)                                                                                \
    X(16, canViewAllDebts, Strict)                                                                           \
    X(17, canRecordExpenses, Strict)                                                                         \
    X(18, canDeleteOwnExpenses, Strict)                                                                      \
    X(19, canViewOtherExpenses, Strict)                                                                      \
    X(20, canDeleteOtherExpenses, Strict)                                                                    \
    X(21, canDeleteBackdatedExpenses, Strict)                                                                \
    X(22, canViewDailyReport, Strict)                                                                        \
    X(23, canViewSalesReport, Strict)                                                                        \
    X(24, canViewDebtReport, Strict)                                                                         \
    X(25, canViewProductReport, Strict)                                                                      \
    X(26, canViewExpenseReport, Strict)                                                                      \
    X(27, canViewProfitReport, Strict)                                                                       \
    X(28, canViewCustomerReport, Strict)                                                                     \
    X(29, canViewSalesAnalytics, Strict)                                                                     \
    X(30, canViewProfitAnalytics, Strict)                                                                    \
    X(31, canViewProductAnalytics, Strict)                                                                   \
    X(32, canViewExpenseAnalytics, Strict)                                                                   \
    X(33, canViewCustomerAnalytics, Strict)                                                                  \
    X(34, canViewTeamActivity, DefaultFalse)

namespace tendaro {

// The changes a SellerPermissions::copyWith applies: each flag that is set
// replaces the one of the original. Use designated initialisers:
//   perms.copyWith({.canRefund = true})
struct SellerPermissionChanges
{
#define TENDARO_X(number, name, rule) std::optional<bool> name{};
    TENDARO_SELLER_PERMISSION_FLAGS(TENDARO_X)
#undef TENDARO_X
};

// A seller's permission flags; every flag is false unless granted.
struct SellerPermissions
{
    static constexpr std::string_view kTypeName = "SellerPermissions";

#define TENDARO_X(number, name, rule) bool name = false;
    TENDARO_SELLER_PERMISSION_FLAGS(TENDARO_X)
#undef TENDARO_X

    // The set with every flag false: the default of a new user and the stand-in
    // for a missing set.
    static const SellerPermissions& none();

    SellerPermissions copyWith(const SellerPermissionChanges& changes = {}) const;

    friend bool operator==(const SellerPermissions&, const SellerPermissions&) = default;
};

#define TENDARO_X(number, name, rule) +1
inline constexpr std::size_t kPermissionFlagCount = 0 TENDARO_SELLER_PERMISSION_FLAGS(TENDARO_X);
#undef TENDARO_X

// One flag of the list above, for code that walks all of them.
struct PermissionFlag
{
    int number;
    std::string_view name;
    bool SellerPermissions::*member;
};

inline constexpr std::array<PermissionFlag, kPermissionFlagCount> kPermissionFlags = {{
#define TENDARO_X(number, name, rule) {number, #name, &SellerPermissions::name},
    TENDARO_SELLER_PERMISSION_FLAGS(TENDARO_X)
#undef TENDARO_X
}};

} // namespace tendaro
