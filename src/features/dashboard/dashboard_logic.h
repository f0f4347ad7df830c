// What the home dashboard shows, computed from the ledger and the signed-in
// user without widgets: the viewer's rights, the header texts, the week's
// sums, today's sales for the panel, the figure cards and the advice list.
#pragma once

#include "core/insights/business_insights.h"
#include "models/date_time.h"
#include "models/sale.h"
#include "models/seller_permissions.h"

#include <QList>
#include <QRgb>
#include <QString>

#include <array>
#include <memory>
#include <optional>

namespace tendaro {
class AuthState;
class BusinessState;
} // namespace tendaro

namespace tendaro::dashboard {

// The signed-in user as the dashboard sees them; nobody signed in counts as a
// seller without any right.
struct Viewer
{
    bool isAdmin = false;
    SellerPermissions permissions = SellerPermissions::none();
    bool signedIn = false;
    QString userName; // the user's ownerName; empty with nobody signed in
    QString displayName; // the user's name, else the business name

    bool may(bool SellerPermissions::*flag) const { return isAdmin || permissions.*flag; }
    bool maySell() const { return may(&SellerPermissions::canRecordSales); }
    bool seesStock() const { return may(&SellerPermissions::canViewProducts); }
    bool seesRecentSales() const
    {
        return isAdmin || permissions.canRecordSales || permissions.canViewOtherSales;
    }
    bool seesOtherSales() const { return may(&SellerPermissions::canViewOtherSales); }
    // Whose sales the sales figures sum: nullopt for the whole shop, else
    // the user's own name (empty with nobody signed in, a name the sale
    // screens never record).
    std::optional<QString> salesSeller() const
    {
        return seesOtherSales() ? std::nullopt : std::optional<QString>(signedIn ? userName : QString());
    }
    bool seesProfit() const { return may(&SellerPermissions::canViewProfitAnalytics); }
    bool mayAddProduct() const { return may(&SellerPermissions::canAddProduct); }
    bool seesReports() const
    {
        return isAdmin || permissions.canViewDailyReport || permissions.canViewSalesReport
            || permissions.canViewProductReport;
    }
};

Viewer viewerOf(const BusinessState* business, const AuthState* auth);

// "Jumatano, 5 Machi": weekday, day of the month, month; no year.
QString swDate(const DateTime& date);
// The first word of the trimmed name; the name unchanged when there is none.
QString firstName(const QString& name);
// The bell's badge: "" at 0 (no badge), "1" … "9", then "9+".
QString badgeText(int unread);
// The "Taarifa" tile's subtitle.
QString activitySubtitle(int unread);

// Today's and the week's sums, Monday first; none for the days after today.
// With `onlySeller` only the sales recorded under that name count.
using WeekSums = std::array<std::optional<qint64>, 7>;
WeekSums weekSales(const BusinessState& business, const DateTime& now,
    const std::optional<QString>& onlySeller = std::nullopt);

// Today's sales for the panel: the newest 8 the viewer may see, and how many
// there are in all.
struct TodaySales
{
    QList<std::shared_ptr<SaleEntry>> shown;
    int count = 0;
};
inline constexpr int kRecentSalesShown = 8;
TodaySales todaysSales(const BusinessState& business, const Viewer& viewer, const DateTime& now);

// The figures section: the profit card beside a second figure, beside the
// notes card, or the notes card alone.
enum class FiguresKind { profitAndFigure, profitAndNotes, notesOnly };
struct SecondFigure
{
    QString label;
    qint64 value = 0;
    QRgb accent = 0;
};
FiguresKind figuresKind(const Viewer& viewer);
// The owner's second card: stock value, else this month's dish sales, else
// this month's service sales.
SecondFigure secondFigure(const BusinessState& business, const DateTime& now);

// One piece of advice in the carousel.
struct Tip
{
    InsightIcon icon;
    QString title;
    QString message;
    InsightAction action = InsightAction::none;

    friend bool operator==(const Tip&, const Tip&) = default;
};
const QList<Tip>& builtInTips();
inline constexpr int kFirstTipPage = 5000;
inline constexpr int kMinTips = 3;

// The non-negative remainder of page by count (0 for an empty list).
int tipIndexOf(int page, int count);

// The carousel's list, recomputed only when its key changes.
class TipList
{
public:
    // The key of the list's inputs at `now`, the viewer's rights included.
    static QString keyFor(const BusinessState& business, const Viewer& viewer, const DateTime& now);
    // Updates the list (and the shown tip's index for `shownPage`) when the
    // key changed; returns the list.
    const QList<Tip>& tipsFor(
        const BusinessState& business, const Viewer& viewer, const DateTime& now, int shownPage);
    const QList<Tip>& tips() const { return m_tips; }
    const QString& key() const { return m_key; }
    int index() const { return m_index; }
    void setShownPage(int page) { m_index = tipIndexOf(page, static_cast<int>(m_tips.size())); }

private:
    QList<Tip> m_tips = builtInTips();
    QString m_key;
    int m_index = 0;
};

// The route an advice card's action opens; empty for none and debts.
QString insightRoute(InsightAction action);

// Route names of the pages the dashboard opens.
namespace route {
inline const QString kOrder = QStringLiteral("/order");
inline const QString kAddProduct = QStringLiteral("/add-product");
inline const QString kReports = QStringLiteral("/reports");
inline const QString kNotes = QStringLiteral("/notes");
inline const QString kLowStock = QStringLiteral("/stock/lowStock");
inline const QString kExpiringSoon = QStringLiteral("/stock/expiringSoon");
inline const QString kFastMoving = QStringLiteral("/stock/fastMoving");
inline const QString kAvailable = QStringLiteral("/stock/available");
// The route name under which the sale screen covers the whole window.
inline const QString kFull = QStringLiteral("full");
} // namespace route

} // namespace tendaro::dashboard
