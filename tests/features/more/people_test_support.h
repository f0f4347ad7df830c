// The customers and suppliers pages over a real ledger and accounts state,
// "now" fixed at 10 March 2026, 09:30.
#pragma once

#include "../inventory/stock_test_support.h"

#include "core/widgets/snack_bar.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace tendaro::test {

class PeopleTest : public StockScreenTest
{
protected:
    static SellerPermissions permissions(std::initializer_list<bool SellerPermissions::*> flags)
    {
        SellerPermissions p = SellerPermissions::none();
        for (auto flag : flags) {
            p.*flag = true;
        }
        return p;
    }

    // A day of March 2026 at `hour`.
    static DateTime march(int day, int hour = 10) { return *DateTime::local(2026, 3, day, hour, 0); }

    QString snack() const { return ui::currentSnackBarText(window.get()); }

    // The button showing `text` in the route on top (a dialog's "Futa").
    QAbstractButton* buttonOnTop(const QString& text) const
    {
        QWidget* top = root->topContent();
        if (!top) {
            return nullptr;
        }
        for (auto* b : top->findChildren<QAbstractButton*>()) {
            if (b->text() == text && b->isVisible()) {
                return b;
            }
        }
        return nullptr;
    }

    void click(QAbstractButton* button)
    {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        settleUi();
    }

    void type(QWidget* field, const QString& text)
    {
        QTest::keyClicks(field, text);
        settleUi();
    }
};

} // namespace tendaro::test
