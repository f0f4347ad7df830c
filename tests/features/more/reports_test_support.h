// The reports screen over a real ledger and accounts state, "now" fixed at
// 13 December 2026, 15:00.
#pragma once

#include "../inventory/stock_test_support.h"

#include "core/reports/report_data.h"
#include "core/widgets/snack_bar.h"
#include "features/more/report_tab.h"
#include "features/more/reports_page.h"
#include "features/more/stock_tab.h"

#include <QLabel>
#include <QPushButton>

namespace tendaro::test {

// Puts a reports page on the navigator and reads back the strings it shows. A test fills the
// ledger with stocked and sell, calls openReports, then compares what texts, sectionTitles or
// named return. The ledger, the navigator and the overridden clock are shared by these steps, so
// sales dated from today fall in known periods.
class ReportsTest : public StockScreenTest
{
protected:
    // Every text of the labels under `w`, the full text of shortened ones.
    static QStringList texts(const QWidget* w)
    {
        QStringList out;
        for (const QLabel* l : w->findChildren<QLabel*>()) {
            // Visibility is judged relative to the window, so a label hidden by itself or by a
            // parent is skipped even if the window is not on screen.
            if (!l->isVisibleTo(w->window())) {
                continue;
            }
            out << (l->accessibleName().isEmpty() ? l->text() : l->accessibleName());
        }
        return out;
    }
    static QStringList sectionTitles(const QWidget* w)
    {
        QStringList out;
        for (const QWidget* s : w->findChildren<QWidget*>(QStringLiteral("section"))) {
            out << s->accessibleName();
        }
        return out;
    }
    static QString named(const QWidget* w, const char* name)
    {
        const auto* l = w->findChild<QLabel*>(QLatin1String(name));
        // A missing label gives a marker, so the comparison fails with readable text and no null
        // is followed.
        return l ? (l->accessibleName().isEmpty() ? l->text() : l->accessibleName())
                 : QStringLiteral("<none>");
    }

    more::ReportsPage* openReports()
    {
        auto* page = new more::ReportsPage(context);
        auto task = root->push(page, ui::RouteSettings{QString(), ui::RouteTransition::None});
        Q_UNUSED(task);
        settleUi();
        return page;
    }

    // A goods product in the ledger, priced as given.
    std::shared_ptr<const Product> stocked(
        const QString& id, const QString& name, qint64 buying, qint64 selling, qint64 stock = 100)
    {
        put(Product{.id = id,
            .name = name,
            .category = QStringLiteral("Vyakula"),
            .unit = QStringLiteral("PCS"),
            .buyingPrice = buying,
            .sellingPrice = selling,
            .stock = stock});
        return productNamed(name);
    }

    // A paid sale through the ledger's own operation.
    void sell(const std::shared_ptr<const Product>& p, qint64 qty, const DateTime& when,
        const QString& seller = QStringLiteral("Mama Neema"), const QString& method = QStringLiteral("cash"),
        bool paid = true, std::optional<QString> customer = std::nullopt)
    {
        // The assertion returns only from this helper: a refused order marks the test failed, but
        // the caller goes on.
        ASSERT_TRUE(device->ledger->recordOrder(customer, std::nullopt, when, 0,
            {OrderItem{.product = p, .quantity = qty}}, std::nullopt, paid, method, seller));
    }

    QString snack() const { return ui::currentSnackBarText(window.get()); }

    DateTime today = *DateTime::local(2026, 12, 13, 15, 0);
    // Built from today, so it must stay declared after it: members are initialised in declaration
    // order.
    ScopedNow reportNow{today};
};

} // namespace tendaro::test
