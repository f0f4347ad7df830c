/*
 * Turns one rebuild's report figures into what leaves the tab: a file name, the argument map of
 * the e-mail call and the PDF itself. The map takes its "filename" from the same function the tab
 * uses when it shares the file, so both routes give a period the same name. Nothing is kept
 * between calls.
 */
#include "features/more/report_sharing.h"

#include "core/reports/report_pdf.h"
#include "core/state/business_state.h"
#include "core/util/file_names.h"

#include <QRegularExpression>

namespace tendaro::more {

QString reportFileName(const ReportData& data)
{
    // A label "Wiki (hii)" becomes "Wiki-hii-" in the first step and "Wiki-hii" in the second, so
    // no "-" is left standing before ".pdf".
    static const QRegularExpression others(QStringLiteral("[^A-Za-z0-9]+"));
    static const QRegularExpression trailing(QStringLiteral("-+$"));
    QString name = data.period.label();
    name.replace(others, QStringLiteral("-"));
    name.remove(trailing);
    return safeFileName(QStringLiteral("Ripoti-") + name, QStringLiteral(".pdf"));
}

bool isValidReportEmail(const QString& address)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return pattern.match(address).hasMatch();
}

cloud::FieldMap emailReportArguments(const QString& to, const QByteArray& pdf, const ReportShareInput& input)
{
    auto line = [](const char* label, qint64 amount) {
        return cloud::FieldValue(cloud::FieldMap{
            {QStringLiteral("label"), QString::fromUtf8(label)}, {QStringLiteral("amount"), amount}});
    };
    cloud::FieldList lines;
    lines.append(line("Mauzo", input.data.salesTotal));
    lines.append(line("Pesa iliyoingia", input.data.cashIn));
    // A figure the viewer may not see is left out, not sent as 0. With both flags off, "lines"
    // holds two entries.
    if (input.showExpenses) {
        lines.append(line("Matumizi", input.data.expensesTotal));
    }
    if (input.showProfit) {
        lines.append(line("Faida halisi", input.data.netProfit()));
    }
    return cloud::FieldMap{
        {QStringLiteral("to"), to.trimmed()},
        {QStringLiteral("pdfBase64"), QString::fromLatin1(pdf.toBase64(QByteArray::Base64Encoding))},
        {QStringLiteral("filename"), reportFileName(input.data)},
        {QStringLiteral("period"), input.data.period.label()},
        {QStringLiteral("lines"), lines},
    };
}

QCoro::Task<tl::expected<QByteArray, QString>> buildReportDocument(
    const BusinessState* business, QString generatedBy, ReportShareInput input)
{
    if (!business) {
        co_return tl::make_unexpected(QStringLiteral("hakuna data ya biashara"));
    }
    // The business itself is handed over as the last argument only with showStock; otherwise that
    // argument is null.
    auto building = buildReportPdf(business->businessAddress(), business->businessName(),
        business->businessPhoneDisplay(), generatedBy, input.highlights, business->businessLogo(),
        input.previous, input.data, input.showCustomers, input.showExpenses, input.showProducts,
        input.showProfit, input.showSellers, input.showStock ? business : nullptr);
    co_return co_await std::move(building);
}

} // namespace tendaro::more
