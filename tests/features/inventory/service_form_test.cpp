/*
 * Drives the add-service form by simulated clicks and key presses, then checks what it shows and
 * what lands in the ledger. A test opens a page through the inherited fixture, acts on it, lets
 * the UI settle and reads the widgets or device->ledger. Saving can close and destroy the page, so
 * the save tests hold it in a QPointer. Two tests also open the product form: one to see that a
 * category made on the service form is offered there, the other to render both forms at desktop
 * size.
 */
#include "forms_test_support.h"

#include "screenshots.h"

#include "features/inventory/add_product_page.h"
#include "features/inventory/add_service_page.h"
#include "features/inventory/category_sheet.h"
#include "features/inventory/form_parts.h"
#include "features/inventory/option_list.h"
#include "widgets/money_field.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>

using namespace tendaro;
using namespace tendaro::inventory;
using namespace tendaro::test;
using tendaro::ui::closeRoute;
using tendaro::ui::isRouteClosed;

namespace {
// Closed and possibly already deleted.
template <class Page> bool closed(const QPointer<Page>& page)
{
    // A QPointer turns null once its page is destroyed, so null counts as closed, and the || keeps
    // a dead page from reaching isRouteClosed.
    return page.isNull() || isRouteClosed(page);
}
} // namespace

class ServiceFormTest : public FormsTest
{
protected:
    // Settles after the click so that callers can assert at once. A successful save may leave the
    // page destroyed, so look at it afterwards through closed() and not directly.
    void pressSave(AddServicePage* page)
    {
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        settleUi();
    }
};

TEST_F(ServiceFormTest, NameAndPriceErrorsShowTogether)
{
    EXPECT_EQ(AddServicePage::priceError(QString()), QStringLiteral("Bei inahitajika"));
    // A lone comma holds no digit, so it reads as a missing price and not as a malformed one.
    EXPECT_EQ(AddServicePage::priceError(QStringLiteral(",")), QStringLiteral("Bei inahitajika"));
    // Twenty digits, while the largest qint64 has nineteen, so the text cannot become a stored
    // price.
    EXPECT_EQ(AddServicePage::priceError(QStringLiteral("99999999999999999999")),
        QStringLiteral("Weka namba sahihi"));
    // Zero is a valid price and must stay apart from an empty field, since a free service can be
    // saved.
    EXPECT_EQ(AddServicePage::priceError(QStringLiteral("0")), QString());
    EXPECT_EQ(AddServicePage::priceError(QStringLiteral("25,000")), QString());

    QPointer page = open<AddServicePage>();
    // Saving the untouched form must report both fields in one go and store nothing.
    pressSave(page);
    EXPECT_TRUE(page->nameError()->isVisible());
    EXPECT_EQ(page->nameError()->text(), QStringLiteral("Jina linahitajika"));
    EXPECT_TRUE(page->priceErrorLabel()->isVisible());
    EXPECT_EQ(page->priceErrorLabel()->text(), QStringLiteral("Bei inahitajika"));
    EXPECT_TRUE(device->ledger->products().isEmpty());

    // A price too long for a number.
    page->nameField()->setText(QStringLiteral("Ushauri"));
    // Typed key by key, so the field's own input handling runs and still lets 21 digits through to
    // the check on save.
    QTest::keyClicks(page->priceField(), QStringLiteral("123456789012345678901"));
    pressSave(page);
    // The second save judges both fields afresh: the name error goes away, while the price message
    // changes from missing to invalid and still blocks the save.
    EXPECT_FALSE(page->nameError()->isVisible());
    EXPECT_EQ(page->priceErrorLabel()->text(), QStringLiteral("Weka namba sahihi"));
    EXPECT_TRUE(device->ledger->products().isEmpty());
}

TEST_F(ServiceFormTest, SavesAServiceWithItsPriceDescriptionAndAFreshBarcode)
{
    struct Case
    {
        const char* name;
        const char* typed;
        const char* shown;
        qint64 price;
    };
    // The field groups digits as they are typed, yet the plain number is stored: 25000 shows as
    // 25,000 and is saved as 25000. The second case takes a zero price all the way to the ledger.
    const Case cases[] = {{"Ushonaji", "25000", "25,000", 25000}, {"Ushauri wa bure", "0", "0", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer page = open<AddServicePage>();
        // The blanks around the name must be gone after saving, because the lookup below uses the
        // bare name.
        page->nameField()->setText(QStringLiteral("  %1 ").arg(QString::fromUtf8(c.name)));
        QTest::keyClicks(page->priceField(), QString::fromUtf8(c.typed));
        EXPECT_EQ(page->priceField()->text(), QString::fromUtf8(c.shown));
        // Typed, then hidden again: still saved.
        QTest::mouseClick(page->descriptionToggle(), Qt::LeftButton);
        settleUi();
        ASSERT_TRUE(page->descriptionField()->isVisible());
        page->descriptionField()->setPlainText(QStringLiteral("  Kwa saa moja  "));
        QTest::mouseClick(page->descriptionToggle(), Qt::LeftButton);
        settleUi();
        EXPECT_FALSE(page->descriptionField()->isVisible());
        pressSave(page);

        const auto saved = productNamed(QString::fromUtf8(c.name));
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(saved->unit, QStringLiteral("SERVICE"));
        EXPECT_TRUE(saved->isService());
        EXPECT_EQ(saved->sellingPrice, c.price);
        // The form has no say in cost or stock for a service: both are saved as 0, with no
        // batches.
        EXPECT_EQ(saved->buyingPrice, 0);
        EXPECT_EQ(saved->stock, 0);
        EXPECT_TRUE(saved->batches.isEmpty());
        // Tracking stays on although a service has no stock, so this flag alone does not tell a
        // service from counted goods.
        EXPECT_TRUE(saved->trackStock);
        EXPECT_EQ(saved->category, QStringLiteral("General"));
        EXPECT_EQ(saved->description, QStringLiteral("Kwa saa moja"));
        // The test enters no barcode, so the form has to supply one: TDR and exactly ten digits.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^TDR\\d{10}$")).match(saved->barcodeId).hasMatch());
        EXPECT_TRUE(closed(page));
        EXPECT_TRUE(toasts().contains(QStringLiteral("Huduma mpya imehifadhiwa")));
        // Lets the closing page finish before the next case opens its own.
        settleUi();
    }
}

TEST_F(ServiceFormTest, ACategoryMadeHereIsOfferedOnTheProductForm)
{
    QPointer page = open<AddServicePage>();
    QTest::mouseClick(page->categoryRow(), Qt::LeftButton);
    settleUi();
    QWidget* sheet = overlay("kundiSheet");
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("kundiCreate")), Qt::LeftButton);
    settleUi();
    QWidget* dialog = overlay("kundiDialog");
    ASSERT_NE(dialog, nullptr);
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("kundiName"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Mf. Ushauri, Ujenzi..."));
    // The blanks around the new name are dropped: the page and, later, the product form both show
    // it without them.
    field->setText(QStringLiteral(" Ukarabati "));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("kundiSave")), Qt::LeftButton);
    settleUi();
    // Creating the category also selects it on the page that asked for it.
    EXPECT_EQ(page->category(), QStringLiteral("Ukarabati"));
    EXPECT_EQ(page->categoryRow()->value(), QStringLiteral("Ukarabati"));
    // The page is closed without saving a service, so the category has to outlive the form with no
    // product using it.
    closeRoute(page);
    settleUi();

    auto* product = open<AddProductPage>();
    QTest::mouseClick(product->categoryRow(), Qt::LeftButton);
    settleUi();
    QWidget* productSheet = overlay("kundiSheet");
    ASSERT_NE(productSheet, nullptr);
    QStringList names;
    for (auto* entry : productSheet->findChildren<OptionEntry*>()) {
        names << entry->text();
    }
    // Comparing the whole list also fixes the order and rules out a duplicate entry.
    EXPECT_EQ(names, (QStringList{QStringLiteral("General"), QStringLiteral("Ukarabati")}));
}

// Both forms at the desktop size as they show, for a person to look at
// (kept only when asked for: TENDARO_SCREENSHOTS).
TEST_F(ServiceFormTest, RendersBothFormsAtDesktopSize)
{
    device->ledger->updateTdrType(QStringLiteral("Pharmacy & Dawa"));
    auto* product = open<AddProductPage>();
    product->pharmacySwitch()->click();
    product->setUnit(QStringLiteral("BOX"));
    product->nameField()->setText(QStringLiteral("Panadol"));
    QTest::keyClicks(product->stripsField(), QStringLiteral("10"));
    QTest::keyClicks(product->tabletsField(), QStringLiteral("10"));
    QTest::keyClicks(product->buyingField(), QStringLiteral("1500000"));
    QTest::keyClicks(product->sellingField(), QStringLiteral("1800000"));
    product->setExpiryDate(DateTime::local(2027, 3, 5));
    settleUi();
    const QImage productShot = window->grab().toImage();
    // A grab is measured in device pixels, so the logical size is scaled: at a ratio of 2 the
    // image must be 2732 by 1536.
    EXPECT_EQ(productShot.size(), QSize(1366, 768) * productShot.devicePixelRatio());
    // A blank or unpainted window would give very few colours, so this is a rough sign that the
    // form was drawn.
    EXPECT_GT(distinctColours(productShot), 8);
    EXPECT_EQ(product->nameField()->text(), QStringLiteral("Panadol"));
    EXPECT_TRUE(keepScreenshot(productShot, QStringLiteral("add_product_page.png")));
    // The lower half: prices, expiry, the open barcode panel and the button.
    QTest::mouseClick(product->barcodeToggle(), Qt::LeftButton);
    auto* scroll = product->findChild<QScrollArea*>(QStringLiteral("formScroll"));
    ASSERT_NE(scroll, nullptr);
    settleUi();
    // Opening the panel makes the form longer, so the maximum is read after settling; read
    // earlier, it could stop short of the new end.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    settleUi();
    // The open barcode panel shows its field, and the form's end is in view.
    EXPECT_TRUE(product->barcodeField()->isVisible());
    // isVisible() stays true for a field that is scrolled out of sight, so its rectangle is mapped
    // into the viewport and tested there. A partial overlap is enough.
    const QRect lowerInView(
        product->barcodeField()->mapTo(scroll->viewport(), QPoint(0, 0)), product->barcodeField()->size());
    EXPECT_TRUE(scroll->viewport()->rect().intersects(lowerInView));
    const QImage lowerShot = window->grab().toImage();
    EXPECT_NE(lowerShot, productShot) << "the scrolled form shows its lower half";
    EXPECT_TRUE(keepScreenshot(lowerShot, QStringLiteral("add_product_page_lower.png")));
    closeRoute(product);
    settleUi();

    auto* service = open<AddServicePage>();
    QTest::mouseClick(service->saveButton(), Qt::LeftButton); // both errors
    QTest::keyClicks(service->nameField(), QStringLiteral("Ushonaji"));
    settleUi();
    // Typing a name does not clear the price error, so the picture below includes it.
    EXPECT_TRUE(service->priceErrorLabel()->isVisible());
    const QImage serviceShot = window->grab().toImage();
    EXPECT_GT(distinctColours(serviceShot), 8);
    EXPECT_TRUE(keepScreenshot(serviceShot, QStringLiteral("add_service_page.png")));
}
