#pragma once
// The dashboard's advice cards: short Swahili tips read from the active
// shop's sales, stock, expenses and debts. Read-only; nothing is stored,
// sent or notified.

#include "models/date_time.h"

#include <QList>
#include <QString>
#include <QtGlobal>

namespace tendaro {

class BusinessState;

// Where a tap on a card leads.
enum class InsightAction {
    none, // the dashboard's own tips; not tappable
    lowStock, // the stock list filtered to low stock
    reports,
    debts, // nothing yet
    stock, // the stock list of all available products
};

// "InsightAction." and the value's name, e.g. "InsightAction.lowStock".
QString insightActionName(InsightAction action);

// A symbol of the Material icon font by name; the UI maps it to its icon set.
struct InsightIcon
{
    enum class Style { rounded, outlined };
    QString name;
    Style style = Style::rounded;

    friend bool operator==(const InsightIcon&, const InsightIcon&) = default;
};

struct TdrInsight
{
    InsightIcon icon;
    QString title;
    QString message;
    // Higher comes first; no two cards share one.
    int priority = 0;
    InsightAction action = InsightAction::none;
};

// At most six cards, highest priority first. The flags say what the viewer
// may see: the owner passes true for all five; a seller passes false for
// isAdmin and their rights to see all debts, profit figures, products and
// other sellers' sales. Without the last no card made from the whole shop's
// sales is given (the week's trend and leader, the most requested service,
// the best weekday, the three goods carrying the profit).
QList<TdrInsight> businessInsights(const BusinessState& state, bool canSeeDebts, bool isAdmin,
    bool canSeeProfit, bool canSeeStock, bool canSeeAllSales);

// The local midnight starting the calendar day of `d`.
DateTime _day(const DateTime& d);
// "TZS " and the amount with its thousands commas.
QString _tzs(qint64 amount);

} // namespace tendaro
