// The customer and supplier forms on a full disk: each refusal says why and
// keeps the form open as typed; every later press tries again, and once
// there is room one press stores one record and closes the form.
#include "people_test_support.h"
#include "screenshots.h"

#include "core/state/business_state.h"
#include "core/widgets/buttons.h"
#include "features/more/customers_page.h"
#include "features/more/customers_rows.h"
#include "features/more/customers_sheets.h"
#include "features/more/suppliers_page.h"
#include "features/more/suppliers_sheets.h"
#include "widgets/money_field.h"
#include "widgets/phone_field.h"

#include <QLineEdit>
#include <QPushButton>

#include <functional>

using namespace tendaro;
using namespace tendaro::test;

namespace {

// Runs five customer and supplier forms through the same course: open and fill, press save twice
// on a full disk, make room, press once more. What differs between the forms sits in a table of
// FormCase entries, whose functions open the form, find its field and button and look into the
// ledger. A refusal must add a toast, store nothing and leave the form as typed; the last press
// must store exactly one record and close it. All cases share one ledger, so each starts from what
// the ones before it stored, and their order matters.
class PeopleFormsRefusalTest : public PeopleTest
{
protected:
    // Counts exact matches instead of stopping at the first, so a record stored twice by repeated
    // presses shows up as 2.
    qsizetype customersNamed(const QString& name) const
    {
        qsizetype n = 0;
        for (const auto& c : device->ledger->customers()) {
            n += c->name == name ? 1 : 0;
        }
        return n;
    }
    qsizetype suppliersNamed(const QString& name) const
    {
        qsizetype n = 0;
        for (const auto& s : device->ledger->suppliers()) {
            n += s->name == name ? 1 : 0;
        }
        return n;
    }
    // Gives -1 for an unknown id, which can't be taken for a supplier who is owed nothing.
    qint64 supplierTotal(const QString& id) const
    {
        for (const auto& s : device->ledger->suppliers()) {
            if (s->id == id) {
                return s->totalDebt;
            }
        }
        return -1;
    }
    // The form of that class on top, or null.
    template <typename T> T* top(const char* name) const { return qobject_cast<T*>(overlay(name)); }
    // The sheet on top once the page's first card or row is tapped.
    void tapFirstCustomer(more::CustomersPage* page)
    {
        // The rows are painted by the list and aren't widgets of their own, so the click goes to
        // the viewport at the row's centre. The edit case needs Asha in this first row, even
        // though Bakari has been stored by then.
        const QRect rect = page->listView()->visualRect(page->listModel()->index(0));
        QTest::mouseClick(page->listView()->viewport(), Qt::LeftButton, {}, rect.center());
        settleUi();
    }
    void tapFirstSupplier(more::SuppliersPage* page)
    {
        // A failure here leaves only this helper; the caller then finds no detail sheet and stops
        // at its own check. The first card must be Azam, also after Bakhresa has been added.
        ASSERT_FALSE(page->cards().isEmpty());
        QTest::mouseClick(page->cards().first(), Qt::LeftButton);
        settleUi();
    }
};

// A form: how it is opened and filled, the field whose text must survive a
// refusal, its save button, and whether its record is stored (once).
struct FormCase
{
    // Names the case in the trace of a failure; the sheet itself is looked up by overlayName.
    const char* form;
    const char* overlayName;
    std::function<void()> openAndFill;
    // A function and not a pointer, because the form doesn't exist yet when the table is built. It
    // may be called only while the form is on top, as it uses the looked-up form without a null
    // check.
    std::function<QLineEdit*()> keptField;
    QString keptText;
    std::function<QPushButton*()> save;
    std::function<bool()> storedOnce;
    // Not simply the opposite of storedOnce: for a new record it means that none has the name, for
    // an edit that the old name is still there once, and for the credit that the debt is
    // unchanged.
    std::function<bool()> storedNot;
};

TEST_F(PeopleFormsRefusalTest, AFormRefusedForSpaceStaysFilledAndSavesOnceThereIsRoom)
{
    // One customer and one supplier give the edit and credit cases something to open; the debt of
    // 5,000 is what the credit case counts from.
    device->ledger->addCustomer(Customer{
        .id = QStringLiteral("c-1"), .name = QStringLiteral("Asha"), .phone = QStringLiteral("0711")});
    device->ledger->addSupplier(Supplier{.id = QStringLiteral("s-1"),
        .name = QStringLiteral("Azam"),
        .phone = QStringLiteral("0755 000 111"),
        .businessName = QStringLiteral("Azam Traders"),
        .totalDebt = 5000});
    // Building the table runs none of these functions; each is called from the loop below, when
    // the ledger already holds the results of the earlier cases.
    const FormCase cases[] = {
        {"Hifadhi Mteja", "customerAddSheet",
            [this] {
                auto* page = open<more::CustomersPage>();
                click(page->floatingAddButton());
                auto* sheet = top<more::CustomerAddSheet>("customerAddSheet");
                // An ASSERT in a lambda ends only the lambda; if the sheet is missing, the loop's
                // own check on the form then ends the test.
                ASSERT_NE(sheet, nullptr);
                type(sheet->nameField(), QStringLiteral("Bakari"));
                type(sheet->phoneField(), QStringLiteral("0712 345 678"));
            },
            [this] { return top<more::CustomerAddSheet>("customerAddSheet")->nameField(); },
            QStringLiteral("Bakari"),
            [this] { return top<more::CustomerAddSheet>("customerAddSheet")->saveButton(); },
            [this] { return customersNamed(QStringLiteral("Bakari")) == 1; },
            [this] { return customersNamed(QStringLiteral("Bakari")) == 0; }},
        {"Hifadhi Mabadiliko (mteja)", "customerEditSheet",
            [this] {
                auto* page = open<more::CustomersPage>();
                tapFirstCustomer(page);
                auto* detail = top<more::CustomerDetailSheet>("customerDetailSheet");
                ASSERT_NE(detail, nullptr);
                QTest::mouseClick(detail->editButton(), Qt::LeftButton);
                settleUi();
                auto* sheet = top<more::CustomerEditSheet>("customerEditSheet");
                ASSERT_NE(sheet, nullptr);
                // The field already holds "Asha" and the keys are added to it, so only the second
                // part of "Asha Juma" is typed.
                type(sheet->nameField(), QStringLiteral(" Juma"));
            },
            [this] { return top<more::CustomerEditSheet>("customerEditSheet")->nameField(); },
            QStringLiteral("Asha Juma"),
            [this] { return top<more::CustomerEditSheet>("customerEditSheet")->saveButton(); },
            [this] { return customersNamed(QStringLiteral("Asha Juma")) == 1; },
            [this] { return customersNamed(QStringLiteral("Asha")) == 1; }},
        {"Hifadhi Msambazaji", "supplierAddSheet",
            [this] {
                auto* page = open<more::SuppliersPage>();
                click(page->floatingAddButton());
                auto* sheet = top<more::SupplierAddSheet>("supplierAddSheet");
                ASSERT_NE(sheet, nullptr);
                type(sheet->nameField(), QStringLiteral("Bakhresa"));
                type(sheet->phoneField(), QStringLiteral("0713 000 222"));
                type(sheet->debtField(), QStringLiteral("12000"));
            },
            [this] { return top<more::SupplierAddSheet>("supplierAddSheet")->nameField(); },
            QStringLiteral("Bakhresa"),
            [this] { return top<more::SupplierAddSheet>("supplierAddSheet")->saveButton(); },
            [this] { return suppliersNamed(QStringLiteral("Bakhresa")) == 1; },
            [this] { return suppliersNamed(QStringLiteral("Bakhresa")) == 0; }},
        {"Hifadhi (msambazaji)", "supplierEditDialog",
            [this] {
                auto* page = open<more::SuppliersPage>();
                tapFirstSupplier(page);
                auto* detail = top<more::SupplierDetailSheet>("supplierDetailSheet");
                ASSERT_NE(detail, nullptr);
                QTest::mouseClick(detail->editButton(), Qt::LeftButton);
                settleUi();
                auto* dialog = top<more::SupplierEditDialog>("supplierEditDialog");
                ASSERT_NE(dialog, nullptr);
                // Added to the name already in the field: "Azam" becomes "Azam Ltd".
                type(dialog->nameField(), QStringLiteral(" Ltd"));
            },
            [this] { return top<more::SupplierEditDialog>("supplierEditDialog")->nameField(); },
            QStringLiteral("Azam Ltd"),
            [this] { return top<more::SupplierEditDialog>("supplierEditDialog")->saveButton(); },
            [this] { return suppliersNamed(QStringLiteral("Azam Ltd")) == 1; },
            [this] { return suppliersNamed(QStringLiteral("Azam")) == 1; }},
        {"Bidhaa kwa mkopo", "supplierCreditSheet",
            [this] {
                auto* page = open<more::SuppliersPage>();
                tapFirstSupplier(page);
                auto* detail = top<more::SupplierDetailSheet>("supplierDetailSheet");
                ASSERT_NE(detail, nullptr);
                click(detail->creditButton());
                auto* sheet = top<more::SupplierCreditSheet>("supplierCreditSheet");
                ASSERT_NE(sheet, nullptr);
                // Stored once, 3,000 on credit raises the debt from 5,000 to 8,000; stored twice
                // it would be 11,000. The edit before this case must therefore have left the debt
                // as it was.
                type(sheet->amountField(), QStringLiteral("3000"));
            },
            [this] { return top<more::SupplierCreditSheet>("supplierCreditSheet")->amountField(); },
            QStringLiteral("3000"),
            [this] { return top<more::SupplierCreditSheet>("supplierCreditSheet")->saveButton(); },
            [this] { return supplierTotal(QStringLiteral("s-1")) == 8000; },
            [this] { return supplierTotal(QStringLiteral("s-1")) == 5000; }},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.form);
        c.openAndFill();
        QWidget* form = overlay(c.overlayName);
        ASSERT_NE(form, nullptr);

        // Filled only now, so that opening the form and typing into it still happen with room on
        // the disk.
        disk->fill();
        for (int press = 1; press <= 2; ++press) {
            SCOPED_TRACE(press);
            // Taken anew for each press: the second refusal carries the same text as the first, so
            // only the growing count shows that it was answered too.
            const qsizetype shown = toasts().size();
            click(c.save());
            EXPECT_EQ(toasts().size(), shown + 1) << "every press is answered";
            EXPECT_EQ(lastToast(), BusinessState::storageErrorText());
            EXPECT_TRUE(c.storedNot());
            // Must end the test on failure, since the field below and the button of the next press
            // are looked up through the open form.
            ASSERT_EQ(overlay(c.overlayName), form) << "the form stays open";
            EXPECT_EQ(c.keptField()->text(), c.keptText) << "as typed";
        }
        // QLatin1String compares the characters; comparing the two char pointers would only
        // compare addresses.
        if (QLatin1String(c.overlayName) == QLatin1String("customerAddSheet")) {
            EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("customer_form_refused.png")));
        }

        disk->free();
        click(c.save());
        // Checked after three presses in all, so a refused press that was kept somewhere and
        // stored later would be noticed.
        EXPECT_TRUE(c.storedOnce());
        // Compared with this form and not with null, as another sheet, such as the detail sheet it
        // was opened from, may be on top now.
        EXPECT_NE(overlay(c.overlayName), form) << "stored: the form closed";
        // Closes the page and whatever is still open above it, so the next case starts from the
        // first route.
        root->popToFirst();
        settleUi();
    }
}

} // namespace
