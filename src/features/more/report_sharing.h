// Handing a period's report on: its file name, the e-mail check and the map
// the server's "emailReport" takes, and the document itself.
#pragma once

#include "cloud/field_value.h"
#include "core/reports/report_figures.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <tl/expected.hpp>

#include <utility>

namespace tendaro {
class AuthState;
class BusinessState;
} // namespace tendaro

namespace tendaro::more {

// "Ripoti-" + the period's label with every run of characters other than
// ASCII letters and digits made one "-", trailing "-" dropped, + ".pdf".
QString reportFileName(const ReportData& data);

// One or more characters that are neither "@" nor blank, "@", the same,
// ".", the same; nothing else.
bool isValidReportEmail(const QString& address);

// What the document and the e-mail take from one rebuild of the tab.
struct ReportShareInput
{
    ReportShareInput(ReportData data_, ReportData previous_)
        : data(std::move(data_))
        , previous(std::move(previous_))
    { }

    ReportData data;
    ReportData previous;
    QStringList highlights;
    bool showProducts = false;
    bool showCustomers = false;
    bool showStock = false;
    bool showExpenses = false;
    bool showProfit = false;
    bool showSellers = false;
};

// "to", "pdfBase64" (standard Base64 on one line), "filename", "period" and
// "lines": sales and money received, expenses with showExpenses, net profit
// with showProfit.
cloud::FieldMap emailReportArguments(const QString& to, const QByteArray& pdf, const ReportShareInput& input);

// The report document of the input, with the shop's details and the name of
// whoever is signed in ("Admin" when nobody is). The business must outlive
// the task.
QCoro::Task<tl::expected<QByteArray, QString>> buildReportDocument(
    const BusinessState* business, QString generatedBy, ReportShareInput input);

} // namespace tendaro::more
