#pragma once
// StockLoss: units that left the stock without a sale. Stored as JSON text
// (the "stock_losses" box holds the compact text of toMap under the id) and
// sent to the cloud as the same map.

#include "models/date_time.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace tendaro {

// The reasons the app writes.
inline constexpr char16_t kLossReasonDamaged[] = u"Imeharibika";
inline constexpr char16_t kLossReasonExpired[] = u"Imeisha muda (expired)";
inline constexpr char16_t kLossReasonLost[] = u"Imepotea / Wizi";
inline constexpr char16_t kLossReasonInternalUse[] = u"Matumizi ya ndani";
// A correction of the count, not a loss: its cost and selling values are 0.
inline constexpr char16_t kLossReasonCountCorrection[] = u"Marekebisho ya hesabu (si hasara)";
// Damaged goods returned on a refund.
inline constexpr char16_t kLossReasonReturnedDamaged[] = u"Imerudishwa mbovu";

struct StockLoss
{
    QString id{};
    QString productId{};
    QString productName{};
    QString unit{};
    qint64 quantity = 0;
    qint64 costValue = 0;
    qint64 sellingValue = 0;
    QString reason{};
    std::optional<QString> note{};
    QString recordedBy{};
    DateTime date{};
    // The refunded sale's order number for a loss booked by a refund.
    std::optional<QString> refundOrderNumber{};

    // The twelve members in their fixed order: "id", "productId",
    // "productName", "unit", "quantity", "costValue", "sellingValue",
    // "reason", "note" (null when none), "recordedBy", "date" (ISO text),
    // "refundOrderNumber" (null when none).
    nlohmann::ordered_json toMap() const;
    // toMap as compact JSON: no white space, standard escapes, every other
    // character as it is.
    QString toJsonText() const;

    // Reads a map from the box's JSON or a cloud document. Missing or null
    // members take defaults ("" texts, unit "PCS", numbers 0, reason
    // "Imeharibika", recordedBy "Admin", date now); text members take the text
    // form of any value; a date that is not parseable text reads as now.
    // Throws morv::TypeError when quantity, costValue or sellingValue is
    // present but not a number, or when `map` is not an object.
    static StockLoss fromMap(const nlohmann::ordered_json& map);
    // Parses JSON text and reads it with fromMap. Throws
    // nlohmann::json::parse_error for text that is not JSON, and the errors of
    // fromMap.
    static StockLoss fromJsonText(const QString& text);

    friend bool operator==(const StockLoss&, const StockLoss&) = default;
};

} // namespace tendaro
