#pragma once
// Customer, Expense, Supplier (with its account entries) and AppNote: plain
// values with public fields in field order (record_schemas.h gives the stored
// numbers). Money is whole shillings.

#include "models/date_time.h"
#include "models/numbers.h"
#include "models/value_limits.h"

#include <QList>
#include <QString>

#include <optional>
#include <string_view>

namespace tendaro {

struct Customer
{
    static constexpr std::string_view kTypeName = "Customer";

    QString id{};
    QString name{};
    QString phone{};
    std::optional<QString> email{};
    std::optional<QString> address{};

    friend bool operator==(const Customer&, const Customer&) = default;
};

struct Expense
{
    static constexpr std::string_view kTypeName = "Expense";

    QString id{};
    QString category{};
    qint64 amount = 0;
    DateTime date{};
    QString recordedBy{};
    std::optional<QString> note{};
    // Seen and counted only by the owner.
    bool isPrivate = false;

    friend bool operator==(const Expense&, const Expense&) = default;
};

// The method of an account entry for goods taken on credit; payments carry
// "cash", "mobile" or "bank".
inline constexpr char16_t kSupplierCreditMethod[] = u"mzigo";

// One entry of a supplier's account: goods taken on credit or a payment.
struct SupplierPayment
{
    static constexpr std::string_view kTypeName = "SupplierPayment";

    QString id{};
    qint64 amount = 0;
    QString method{};
    DateTime date{};

    friend bool operator==(const SupplierPayment&, const SupplierPayment&) = default;
};

struct Supplier
{
    static constexpr std::string_view kTypeName = "Supplier";

    QString id{};
    QString name{};
    QString phone{};
    QString businessName{};
    // The opening debt plus every delivery taken on credit.
    qint64 totalDebt = 0;
    qint64 paidAmount = 0;
    QList<SupplierPayment> payments{};

    // What the shop still owes: totalDebt - paidAmount, negative when overpaid.
    qint64 balance() const { return figureSub(totalDebt, paidAmount); }

    friend bool operator==(const Supplier&, const Supplier&) = default;
};

struct AppNote
{
    static constexpr std::string_view kTypeName = "AppNote";

    QString id{};
    QString title{};
    QString content{};
    DateTime createdAt{};

    friend bool operator==(const AppNote&, const AppNote&) = default;
};

} // namespace tendaro
