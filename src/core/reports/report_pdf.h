#pragma once
// The business report of one period as an A4 document: the shop's banner,
// the comparison with the period before, the money summary, charts drawn in
// the document, ranked tables and, when a ledger is given, the state of the
// stock today. Laid out with the document layer; the reports screen shares
// or e-mails the bytes. Nothing here stores or prints the document.

#include "core/documents/document.h"
#include "core/reports/report_figures.h"
#include "models/date_time.h"
#include "models/product.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <tl/expected.hpp>

#include <memory>
#include <optional>

namespace tendaro {

class BusinessState;

// The maker's site printed in every page footer unless the deployment gives
// another.
inline constexpr auto kReportMakerSite = "tendaro.co.tz";

// Row caps of the tables: the document stays bounded however long the period.
inline constexpr qsizetype kReportProductRows = 60;
inline constexpr qsizetype kReportCustomerRows = 15;
inline constexpr qsizetype kReportHourRows = 6;
inline constexpr qsizetype kReportStockRows = 25;

struct ReportPdfInput
{
    QString businessAddress;
    QString businessName;
    QString businessPhone; // as displayed; "---" when not set
    QString generatedBy;
    QStringList highlights;
    std::optional<QByteArray> logo; // PNG or JPEG bytes
    ReportData previousData;
    ReportData data;
    bool showCustomers = false;
    bool showExpenses = false;
    bool showProducts = false;
    bool showProfit = false;
    bool showSellers = false;
    // The ledger whose products and sales give the stock section; read once,
    // while the document is laid out. Not owned; nullptr leaves the section out.
    const BusinessState* stockState = nullptr;
    // The time of generation; nullopt: DateTime::now() when building starts.
    std::optional<DateTime> generatedAt = std::nullopt;
    QString makerSite = QString::fromLatin1(kReportMakerSite);
};

// The laid-out report. Fails only when the logo's bytes are not a picture
// (Swahili message).
tl::expected<docs::Document, QString> layoutReport(const ReportPdfInput& input);

// The report's PDF bytes, or the Swahili reason it could not be made.
QCoro::Task<tl::expected<QByteArray, QString>> buildReportPdf(QString businessAddress, QString businessName,
    QString businessPhone, QString generatedBy, QStringList highlights, std::optional<QByteArray> logo,
    ReportData previousData, ReportData data, bool showCustomers, bool showExpenses, bool showProducts,
    bool showProfit, bool showSellers, const BusinessState* stockState);

// The change cell of the comparison table: "+12%", "-8%", "+0%", or "-" when
// the previous value is not above 0.
QString reportChangeText(qint64 current, qint64 previous);
// "09:00 - 10:00"; hour 23 gives "23:00 - 00:00".
QString reportHourLabel(int hour);
// The day labels under the daily chart, one per day: every day up to 16
// days, else every ceil(n / 10)-th from the first; the others empty.
QStringList reportDayLabels(const QList<DayPoint>& days);

// The stock section's counts, read from the ledger at `now`.
struct ReportStockFigures
{
    QList<std::shared_ptr<Product>> low; // by days left (else stock), fewest first
    qint64 out = 0; // stock 0 or below
    QList<std::shared_ptr<Product>> idle; // in the products' order
};
// Goods are tracked products that are not services. Low: the ledger's
// isLowStock. Idle: stock of at least 1, not added in the last 30 days (by
// the creation time in the id) and not sold (refunded sales aside) since.
ReportStockFigures reportStockFigures(const BusinessState& state, const DateTime& now);

} // namespace tendaro
