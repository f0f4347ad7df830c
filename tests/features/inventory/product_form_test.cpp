/*
 * Drives the add-product form the way a shopkeeper would, with synthetic clicks and key presses,
 * then reads the result back from the ledger, the toasts and the form's own widgets. A case
 * usually opens the page, picks a unit from its sheet, fills the fields, presses save and looks
 * the product up by name. The fixture's ledger, disk, clock, window and app folder are shared
 * state: filling the disk makes saves fail, and the toast list keeps growing during a test.
 * Widgets are looked at after pending UI work has settled, because sheets, dialogs and page
 * closing do not finish inside the click. Some rules, such as stock tracking, the packing summary
 * and the expiry text, are also checked directly through static functions.
 */
#include "file_dialog_answer.h"
#include "files_cannot_grow.h"
#include "forms_test_support.h"
#include "overlay_typing.h"
#include "owner_only_files.h"
#include "screenshots.h"

#include "core/widgets/buttons.h"
#include "core/widgets/date_picker.h"
#include "features/inventory/add_product_page.h"
#include "features/inventory/category_sheet.h"
#include "features/inventory/form_parts.h"
#include "features/inventory/inventory_routes.h"
#include "features/inventory/option_list.h"
#include "features/inventory/track_stock_switch.h"
#include "models/name_text.h"
#include "widgets/image_picker.h"
#include "widgets/money_field.h"
#include "widgets/top_bar.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>

using namespace tendaro;
using namespace tendaro::inventory;
using namespace tendaro::test;
using tendaro::ui::closeRoute;
using tendaro::ui::isRouteClosed;

namespace {
// Closed and possibly already deleted.
template <class Page> bool closed(const QPointer<Page>& page)
{
    // The null test comes first: a QPointer turns null when its page is destroyed, and then there
    // is no page left to ask about its route.
    return page.isNull() || isRouteClosed(page);
}
} // namespace

namespace {

// Texts come in the order findChildren walks the object tree, not by position on screen. Tests
// compare this order, so it stands for the display order only while entries are created in that
// order.
QStringList entryTexts(QWidget* sheet)
{
    QStringList out;
    for (auto* entry : sheet->findChildren<OptionEntry*>()) {
        out << entry->text();
    }
    return out;
}

// The comparison is exact, including case and spaces. The result is null when no entry matches,
// which chooseUnit turns into a readable failure.
OptionEntry* entryNamed(QWidget* sheet, const QString& text)
{
    for (auto* entry : sheet->findChildren<OptionEntry*>()) {
        if (entry->text() == text) {
            return entry;
        }
    }
    return nullptr;
}

// A file chooser that answers at once without any dialog. The path is taken by value so that it
// lives in the coroutine's own frame and does not depend on the caller's string.
QCoro::Task<std::optional<QString>> chooseFile(std::optional<QString> path)
{
    co_return path;
}

} // namespace

// Adds the two gestures nearly every case needs. Both settle the UI before returning, so the
// caller can check results straight away.
class ProductFormTest : public FormsTest
{
protected:
    // Opens the unit sheet from its row and taps `unit`.
    void chooseUnit(AddProductPage* page, const QString& unit)
    {
        QTest::mouseClick(page->unitRow(), Qt::LeftButton);
        settleUi();
        QWidget* sheet = overlay("unitSheet");
        // ASSERT leaves only this helper, not the test that called it. The failure is recorded,
        // but the test runs on with no unit chosen, so look at the first failure reported rather
        // than the later ones.
        ASSERT_NE(sheet, nullptr);
        OptionEntry* entry = entryNamed(sheet, unit);
        ASSERT_NE(entry, nullptr) << unit.toStdString();
        QTest::mouseClick(entry, Qt::LeftButton);
        settleUi();
    }
    void pressSave(AddProductPage* page)
    {
        // After a save that succeeds the page closes and may already be deleted on return, so
        // callers hold it in a QPointer and read its fields only where the save was refused.
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        settleUi();
    }
};

// Errors stay hidden until the first save. That save shows both at once, and from then on each
// error follows its own field without another press.
TEST_F(ProductFormTest, OneSaveShowsEveryErrorAndEachClearsWhenItsFieldIsValid)
{
    QPointer page = open<AddProductPage>();
    EXPECT_FALSE(page->unitError()->isVisible()) << "nothing is red before the first save";
    EXPECT_FALSE(page->nameError()->isVisible());

    pressSave(page);
    // The whole list is compared, so this also proves that two missing fields give one toast, the
    // one about the unit.
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("Tafadhali chagua kipimo cha bidhaa")});
    EXPECT_TRUE(page->unitError()->isVisible());
    EXPECT_EQ(page->unitError()->text(), QStringLiteral("Kipimo au Kifungashio kinahitajika"));
    EXPECT_TRUE(page->nameError()->isVisible()) << "both errors from one save";
    EXPECT_EQ(page->nameError()->text(), QStringLiteral("Jina linahitajika"));
    EXPECT_TRUE(device->ledger->products().isEmpty());
    EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("product_form_empty_save.png")));

    // Each error follows its own field from then on.
    QTest::keyClicks(page->nameField(), QStringLiteral("Sukari"));
    EXPECT_FALSE(page->nameError()->isVisible());
    EXPECT_TRUE(page->unitError()->isVisible());
    // Replaces "Sukari" with three spaces. No save is pressed in between, so the error has to
    // return from the text change alone, and setText emits textChanged but not textEdited.
    page->nameField()->setText(QStringLiteral("   "));
    EXPECT_TRUE(page->nameError()->isVisible()) << "a name of spaces is still empty";
    chooseUnit(page, QStringLiteral("KG"));
    EXPECT_EQ(page->unit(), QStringLiteral("KG"));
    EXPECT_FALSE(page->unitError()->isVisible());

    // The unit is valid now and the name is still spaces. The toast list still holds the first
    // save's message, so a size of 1 means this refusal added none.
    pressSave(page);
    EXPECT_TRUE(page->nameError()->isVisible());
    EXPECT_EQ(toasts().size(), 1) << "no second toast";
    EXPECT_TRUE(device->ledger->products().isEmpty());
    EXPECT_FALSE(isRouteClosed(page));
}

TEST_F(ProductFormTest, APastedLongNameIsCutInTheFieldAndHiddenCharactersAreNotSaved)
{
    QPointer page = open<AddProductPage>();
    chooseUnit(page, QStringLiteral("PCS"));
    page->nameField()->setFocus();
    // Far longer than a name may be, so the field has to cut it to exactly kNameLength characters
    // at the moment of pasting, not later when saving.
    QGuiApplication::clipboard()->setText(QString(100000, QLatin1Char('S')));
    QTest::keyClick(page->nameField(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(page->nameField()->text(), QString(kNameLength, QLatin1Char('S'))) << "cut where it is seen";

    // A reversing override and a bell, typed or pasted, are not kept.
    page->nameField()->clear();
    // Nine characters go in: U+202E, "Kal", the bell U+0007, "ima" and U+2069. The three invisible
    // ones are dropped and the six letters are saved as "Kalima".
    QGuiApplication::clipboard()->setText(QStringLiteral("\u202EKal\u0007ima\u2069"));
    QTest::keyClick(page->nameField(), Qt::Key_V, Qt::ControlModifier);
    page->buyingField()->setFocus();
    QTest::keyClicks(page->buyingField(), QStringLiteral("1000"));
    QTest::keyClicks(page->sellingField(), QStringLiteral("1500"));
    pressSave(page);
    // Must stop the test when nothing was saved, since constFirst on an empty list is not allowed.
    ASSERT_EQ(device->ledger->products().size(), 1);
    EXPECT_EQ(device->ledger->products().constFirst()->name, QStringLiteral("Kalima"));
}

// Each row sets up a business, opens the form, optionally taps the switch, and then checks the
// same answer in four places: the switch, the stock field, the price labels and the saved product.
TEST_F(ProductFormTest, StockTrackingFollowsTheBusinessTypeDishesAndTheChoice)
{
    struct Case
    {
        const char* type;
        // When true, a dish is already in the ledger before the form opens, which is enough to
        // bring up the switch for a business that does not sell food.
        bool existingDish;
        std::optional<bool> tap; // a card tapped on the switch
        bool switchShown;
        bool tracked;
        // Number of entries expected in the unit sheet. In these rows it is 18 where the switch is
        // shown and 15 where it is not.
        int units;
    };
    // A plain shop gets no switch and always tracks. The food businesses get the switch and start
    // untracked until the tracking card is tapped. A clothes shop with a dish gets the switch too
    // but starts tracked, until a tap turns it off.
    const Case cases[] = {
        {"Duka la Mangi & Supermarket", false, std::nullopt, false, true, 15},
        {"Chakula & Bakery", false, std::nullopt, true, false, 18},
        {"Chakula & Bakery", false, true, true, true, 18},
        {"Mgahawa wa Mama", false, std::nullopt, true, false, 18},
        {"Fashion & Nguo", true, std::nullopt, true, true, 18},
        {"Fashion & Nguo", true, false, true, false, 18},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Every row needs a fresh ledger. The framework already ran SetUp before the first row and
        // runs TearDown after the last, so the pair is called by hand only between rows.
        if (n > 0) {
            TearDown();
            SetUp();
        }
        device->ledger->updateTdrType(QString::fromUtf8(c.type));
        if (c.existingDish) {
            addProduct(QStringLiteral("dish-1"), QStringLiteral("Chipsi"), QStringLiteral("Vyakula"), true);
        }
        QPointer page = open<AddProductPage>();
        EXPECT_EQ(page->trackStockSwitch()->isVisible(), c.switchShown);
        // Tests whether a tap is given, not its value: the last row holds false and still clicks,
        // on the card for not tracking.
        if (c.tap) {
            QTest::mouseClick(page->trackStockSwitch()->card(*c.tap), Qt::LeftButton);
            settleUi();
        }
        EXPECT_EQ(page->tracksStock(), c.tracked);
        // tracksStock answers for the form in either case; the switch's own value is compared only
        // where the user can see it.
        if (c.switchShown) {
            EXPECT_EQ(page->trackStockSwitch()->value(), c.tracked);
        }
        EXPECT_EQ(page->stockField()->isVisible(), c.tracked);
        // Without tracking, the buying price turns into an optional cost, and the caption explains
        // what leaving it at 0 means.
        EXPECT_EQ(page->buyingLabel()->text(), c.tracked ? "Bei Kununua" : "Gharama (hiari)");
        EXPECT_EQ(
            page->buyingCaption()->text(), c.tracked ? "Bei ya bidhaa moja" : "0 = iko kwenye Matumizi");

        QTest::mouseClick(page->unitRow(), Qt::LeftButton);
        settleUi();
        QWidget* sheet = overlay("unitSheet");
        ASSERT_NE(sheet, nullptr);
        const QStringList units = entryTexts(sheet);
        EXPECT_EQ(units.size(), c.units);
        EXPECT_EQ(units.first(), QStringLiteral("PCS"));
        // "Seti" is in both the short and the long unit list, so one choice works for every row.
        QTest::mouseClick(entryNamed(sheet, QStringLiteral("Seti")), Qt::LeftButton);
        settleUi();

        const QString name = QStringLiteral("Bidhaa %1").arg(++n);
        page->nameField()->setText(name);
        // setText works on a hidden field as well. The untracked rows therefore really carry a 7
        // into the save, and the 0 found afterwards shows that saving drops it.
        page->stockField()->setText(QStringLiteral("7"));
        pressSave(page);
        const auto saved = productNamed(name);
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(saved->trackStock, c.tracked);
        EXPECT_EQ(saved->stock, c.tracked ? 7 : 0) << "an untracked product keeps no stock";
        EXPECT_EQ(saved->unit, QStringLiteral("Seti"));
    }
    // The rule on its own.
    EXPECT_TRUE(AddProductPage::tracksStockFor(false, true, false)) << "no dish options: always tracked";
    EXPECT_FALSE(AddProductPage::tracksStockFor(true, true, std::nullopt));
    EXPECT_TRUE(AddProductPage::tracksStockFor(true, false, std::nullopt));
    EXPECT_FALSE(AddProductPage::tracksStockFor(true, false, false));
}

// A failed write must neither lose what was typed nor claim success, and the same form must be
// able to save once there is room.
TEST_F(ProductFormTest, AProductTheDiskCannotHoldKeepsTheFormOpen)
{
    QPointer page = open<AddProductPage>();
    chooseUnit(page, QStringLiteral("PCS"));
    page->nameField()->setText(QStringLiteral("Mchele"));
    page->stockField()->setText(QStringLiteral("10"));
    page->buyingField()->setText(QStringLiteral("2000"));
    page->sellingField()->setText(QStringLiteral("2500"));
    // Filled only after the form is complete, so the save is the step that meets the full disk.
    disk->fill();
    pressSave(page);
    EXPECT_EQ(productNamed(QStringLiteral("Mchele")), nullptr);
    EXPECT_FALSE(closed(page)) << "what was typed stays";
    EXPECT_EQ(lastToast(), BusinessState::storageErrorText());
    // Searches the whole list rather than the last entry, because a success message shown just
    // before the error would be hidden by it.
    EXPECT_FALSE(toasts().contains(QStringLiteral("Bidhaa mpya imehifadhiwa — barcode imetengenezwa")));
    EXPECT_EQ(page->nameField()->text(), QStringLiteral("Mchele"));

    // Nothing is typed again before the second press, so this save succeeds only if the form kept
    // its values and the unit.
    disk->free();
    pressSave(page);
    ASSERT_NE(productNamed(QStringLiteral("Mchele")), nullptr);
    EXPECT_TRUE(closed(page));
}

TEST_F(ProductFormTest, OpeningStockBecomesBatchOneAndPricesAreSavedAsNumbers)
{
    struct Case
    {
        const char* stock;
        qint64 savedStock;
        bool batch;
    };
    // An opening stock of 25 gives one batch of 25. An empty field and a typed "0" both mean no
    // stock, and no batch is made for them, not even one of quantity 0.
    const Case cases[] = {{"25", 25, true}, {"", 0, false}, {"0", 0, false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stock);
        QPointer page = open<AddProductPage>();
        chooseUnit(page, QStringLiteral("PCS"));
        const QString name = QStringLiteral("Sukari %1").arg(++n);
        page->nameField()->setText(name);
        page->stockField()->setFocus();
        QTest::keyClicks(page->stockField(), QString::fromUtf8(c.stock));
        page->buyingField()->setFocus();
        // Typed key by key, so the grouping runs while the number grows and "1500000" ends as
        // "1,500,000".
        QTest::keyClicks(page->buyingField(), QStringLiteral("1500000"));
        EXPECT_EQ(page->buyingField()->text(), QStringLiteral("1,500,000"));
        // The cursor has to be moved to the end, position 9, each time commas are put in. If it
        // stayed behind, the following digits would land in the middle of the number.
        EXPECT_EQ(page->buyingField()->cursorPosition(), page->buyingField()->text().size());
        QTest::keyClicks(page->sellingField(), QStringLiteral("1800000"));
        pressSave(page);

        const auto saved = productNamed(name);
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(saved->stock, c.savedStock);
        EXPECT_EQ(saved->buyingPrice, 1500000);
        EXPECT_EQ(saved->sellingPrice, 1800000);
        // The id is the time of saving in milliseconds, written as decimal text, and can be
        // predicted here because the fixture's clock is fixed.
        EXPECT_EQ(saved->id, QString::number(fixedNow.millisecondsSinceEpoch()));
        EXPECT_EQ(saved->category, QStringLiteral("General"));
        EXPECT_EQ(saved->description, QString());
        EXPECT_FALSE(saved->expiryDate.has_value());
        EXPECT_FALSE(saved->imagePath.has_value());
        // Stops before first() is called on an empty list, and for the rows without stock checks
        // that no batch exists.
        ASSERT_EQ(saved->batches.size(), c.batch ? 1 : 0);
        if (c.batch) {
            const StockBatch& b = *saved->batches.first();
            EXPECT_EQ(b.batchNumber, 1);
            EXPECT_EQ(b.quantity, 25);
            EXPECT_EQ(b.remainingStock, 25);
            EXPECT_EQ(b.buyingPrice, 1500000);
            EXPECT_EQ(b.sellingPrice, 1800000);
            EXPECT_FALSE(b.expiryDate.has_value());
        }
        EXPECT_TRUE(closed(page)) << "the form closes itself";
        EXPECT_TRUE(toasts().contains(QStringLiteral("Bidhaa mpya imehifadhiwa — barcode imetengenezwa")));
        // Lets the closed form finish its pending work before the next round opens another one.
        settleUi();
    }
    // An empty price is saved as 0.
    QPointer page = open<AddProductPage>();
    chooseUnit(page, QStringLiteral("PCS"));
    page->nameField()->setText(QStringLiteral("Bure"));
    pressSave(page);
    ASSERT_NE(productNamed(QStringLiteral("Bure")), nullptr);
    EXPECT_EQ(productNamed(QStringLiteral("Bure"))->buyingPrice, 0);
    EXPECT_EQ(productNamed(QStringLiteral("Bure"))->sellingPrice, 0);
}

// A new group the full disk refused: the dialog says so and keeps the name
// typed; once there is room the next press stores it and picks it.
TEST_F(ProductFormTest, ANewGroupTheDiskRefusedStaysTypedInItsDialog)
{
    QPointer page = open<AddProductPage>();
    QTest::mouseClick(page->categoryRow(), Qt::LeftButton);
    settleUi();
    QWidget* sheet = overlay("kundiSheet");
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("kundiCreate")), Qt::LeftButton);
    settleUi();
    QWidget* dialog = overlay("kundiDialog");
    ASSERT_NE(dialog, nullptr);
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("kundiName"));
    QTest::keyClicks(field, QStringLiteral("Viungo"));
    // The name is typed before the disk fills, so the press on save is what fails, and the field
    // still has something to keep.
    disk->fill();
    // Pressed twice to show that a refusal leaves the dialog able to try again and to report
    // again.
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        // Counted anew in each round. Both refusals show the same text, so the last toast alone
        // could not tell a second message from the first.
        const qsizetype shown = toasts().size();
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("kundiSave")), Qt::LeftButton);
        settleUi();
        EXPECT_EQ(toasts().size(), shown + 1);
        EXPECT_EQ(lastToast(), BusinessState::storageErrorText());
        // Compares the pointer, so a dialog that closed and was replaced by a new one would fail
        // here.
        ASSERT_EQ(overlay("kundiDialog"), dialog) << "the dialog stays";
        EXPECT_EQ(field->text(), QStringLiteral("Viungo"));
        EXPECT_TRUE(device->ledger->customCategories().isEmpty());
    }
    disk->free();
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("kundiSave")), Qt::LeftButton);
    settleUi();
    // Only the addresses are compared and the old dialog is not touched, since it may already have
    // been deleted.
    EXPECT_NE(overlay("kundiDialog"), dialog);
    EXPECT_EQ(device->ledger->customCategories(), QStringList{QStringLiteral("Viungo")});
    EXPECT_EQ(page->category(), QStringLiteral("Viungo"));
}

// Categories come from the products as well as from the list of custom ones, so the products below
// are chosen to cover spaces, a repeated "General", a service and a lower-case name.
TEST_F(ProductFormTest, CategorySheetListsGeneralFirstOnceAndTheDialogAddsATrimmedCategory)
{
    addProduct(QStringLiteral("p1"), QStringLiteral("Soda"), QStringLiteral("Vinywaji"));
    addProduct(QStringLiteral("p2"), QStringLiteral("Maharage"), QStringLiteral("  Nafaka "));
    addProduct(QStringLiteral("p3"), QStringLiteral("Mchele"), QStringLiteral("General"));
    addProduct(QStringLiteral("s1"), QStringLiteral("Usafi"), QStringLiteral("Huduma"), false,
        QStringLiteral("SERVICE"));
    addProduct(QStringLiteral("p4"), QStringLiteral("Sabuni"), QStringLiteral("bidhaa za nyumbani"));
    // "General" leads and appears once although a product carries it too, "  Nafaka " has lost its
    // spaces, and the service's category is included. The rest sort by character code, so capitals
    // come before lower case and "bidhaa za nyumbani" is last.
    const QStringList expected{QStringLiteral("General"), QStringLiteral("Huduma"), QStringLiteral("Nafaka"),
        QStringLiteral("Vinywaji"), QStringLiteral("bidhaa za nyumbani")};
    EXPECT_EQ(categoryChoices(*device->ledger), expected);

    device->ledger->updateTdrType(QStringLiteral("Duka la Mangi & Supermarket"));
    QPointer page = open<AddProductPage>();
    EXPECT_EQ(page->categoryRow()->value(), QStringLiteral("General"));
    QTest::mouseClick(page->categoryRow(), Qt::LeftButton);
    settleUi();
    QWidget* sheet = overlay("kundiSheet");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(entryTexts(sheet), expected);
    EXPECT_TRUE(entryNamed(sheet, QStringLiteral("General"))->isCurrent());
    QTest::mouseClick(entryNamed(sheet, QStringLiteral("Nafaka")), Qt::LeftButton);
    settleUi();
    EXPECT_EQ(page->category(), QStringLiteral("Nafaka"));
    EXPECT_EQ(page->categoryRow()->value(), QStringLiteral("Nafaka"));

    // The sheet's button leads to the dialog, with the business type's hint.
    const auto createWith = [&](const QString& typed, bool save) {
        // Runs the whole path from the row through the sheet to the dialog on every call, so no
        // earlier dialog may be open. An ASSERT in here ends the lambda only, not the test.
        QTest::mouseClick(page->categoryRow(), Qt::LeftButton);
        settleUi();
        QWidget* s = overlay("kundiSheet");
        ASSERT_NE(s, nullptr);
        QTest::mouseClick(s->findChild<QPushButton*>(QStringLiteral("kundiCreate")), Qt::LeftButton);
        settleUi();
        QWidget* dialog = overlay("kundiDialog");
        ASSERT_NE(dialog, nullptr);
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("kundiName"));
        // This example text belongs to the business type set before the page was opened.
        EXPECT_EQ(field->placeholderText(), QStringLiteral("Mf. Nafaka, Vinywaji, Sabuni..."));
        field->setText(typed);
        QTest::mouseClick(dialog->findChild<QPushButton*>(
                              save ? QStringLiteral("kundiSave") : QStringLiteral("kundiCancel")),
            Qt::LeftButton);
        settleUi();
    };
    // The two spaces at each end are removed before the name is stored, and the new category is
    // also chosen on the form at once.
    createWith(QStringLiteral("  Mboga za Majani  "), true);
    EXPECT_EQ(page->category(), QStringLiteral("Mboga za Majani"));
    EXPECT_EQ(device->ledger->customCategories(), QStringList{QStringLiteral("Mboga za Majani")});
    EXPECT_TRUE(categoryChoices(*device->ledger).contains(QStringLiteral("Mboga za Majani")));

    createWith(QStringLiteral("   "), true); // spaces only: refused, the dialog stays
    QWidget* refused = overlay("kundiDialog");
    ASSERT_NE(refused, nullptr);
    auto* error = refused->findChild<QLabel*>(QStringLiteral("textFieldError"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("Weka jina la kundi"));
    // The refused dialog is still on top and would block the next round, so it is cancelled here.
    // Cancelling must leave the category chosen earlier in place.
    QTest::mouseClick(refused->findChild<QPushButton*>(QStringLiteral("kundiCancel")), Qt::LeftButton);
    settleUi();
    EXPECT_EQ(overlay("kundiDialog"), nullptr);
    EXPECT_EQ(page->category(), QStringLiteral("Mboga za Majani"));
    EXPECT_EQ(device->ledger->customCategories().size(), 1);

    createWith(QStringLiteral("Viungo"), false); // "Ghairi"
    EXPECT_EQ(page->category(), QStringLiteral("Mboga za Majani"));
    EXPECT_EQ(device->ledger->customCategories().size(), 1);

    // "Vinywaji" comes from the soda product. Typing it again selects it, and the choices still
    // list it once.
    createWith(QStringLiteral("Vinywaji"), true); // already a category: chosen, not refused
    EXPECT_EQ(page->category(), QStringLiteral("Vinywaji"));
    EXPECT_EQ(categoryChoices(*device->ledger).count(QStringLiteral("Vinywaji")), 1);
}

// Checks that the new-category dialog can be used from the keyboard alone while its animations
// really run.
TEST_F(ProductFormTest, NewCategoryIsTypedOnceTheDialogOpenedAndEnterSavesIt)
{
    QPointer page = open<AddProductPage>();
    // Turned off only after the page is open, so real animations begin with the sheet. From here
    // on the test waits for states to be reached instead of calling settleUi.
    ui::ScopedInstantAnimations animations(false);
    QTest::mouseClick(page->categoryRow(), Qt::LeftButton);
    ASSERT_TRUE(waitForOverlayOpened(window.get()));
    QWidget* sheet = overlay("kundiSheet");
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("kundiCreate")), Qt::LeftButton);
    // Looked up by name first, because the sheet was already on screen and only the name tells the
    // new dialog from it.
    ASSERT_TRUE(waitWithTimers([this] { return overlay("kundiDialog") != nullptr; }));
    ASSERT_TRUE(waitForOverlayOpened(window.get()));

    // Enter with nothing typed: the refusal, and the dialog stays.
    pressInFocus(Qt::Key_Return);
    // The Enter above went to whatever held the focus, and the test never focused the field
    // itself. The refusal shows that the dialog took the focus when it opened.
    QWidget* dialog = overlay("kundiDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("textFieldError"))->isVisible());
    EXPECT_TRUE(device->ledger->customCategories().isEmpty());

    // Failed assertions inside the helper would end only the helper, so this wrapper passes them
    // on and stops the test.
    ASSERT_NO_FATAL_FAILURE(typeAndEnter(window.get(), QStringLiteral("Mboga")));
    EXPECT_EQ(device->ledger->customCategories(), QStringList{QStringLiteral("Mboga")});
    EXPECT_EQ(page->category(), QStringLiteral("Mboga"));
    // With real animations the dialog does not vanish at once, so its removal is waited for.
    ASSERT_TRUE(waitWithTimers([this] { return overlay("kundiDialog") == nullptr; }));
}

// Covers a business that is no pharmacy, a pharmacy with the switch turned on and off again, and
// one with it left on.
TEST_F(ProductFormTest, PharmacyCardShowsThePackingSummaryAndSavesTheCounts)
{
    // 10 strips of 10 tablets make 100. A count of zero on either side gives an empty text instead
    // of a sum that says nothing.
    EXPECT_EQ(AddProductPage::pharmacySummary(10, 10),
        QStringLiteral("Box 1 = Mikanda 10 × Vidonge 10 = Vidonge 100"));
    EXPECT_EQ(AddProductPage::pharmacySummary(0, 10), QString());
    EXPECT_EQ(AddProductPage::pharmacySummary(3, 0), QString());
    // Twice the largest 64-bit number does not fit, and signed overflow is undefined in C++, so
    // the function has to detect it and return an empty text.
    EXPECT_EQ(AddProductPage::pharmacySummary(INT64_MAX, 2), QString()) << "no overflowing product";

    // Not a pharmacy: no card, never isPharmacy.
    auto* plain = open<AddProductPage>();
    EXPECT_FALSE(plain->pharmacyCard()->isVisible());
    closeRoute(plain);
    settleUi();

    // Changed before the next form is opened, so the second page starts as a pharmacy's form.
    device->ledger->updateTdrType(QStringLiteral("Pharmacy & Dawa"));
    QPointer page = open<AddProductPage>();
    EXPECT_EQ(page->nameField()->placeholderText(), QStringLiteral("Mf. Panadol, Amoxicillin..."));
    ASSERT_TRUE(page->pharmacyCard()->isVisible());
    EXPECT_FALSE(page->stripsField()->isVisible()) << "the switch starts off";
    page->pharmacySwitch()->click();
    settleUi();
    ASSERT_TRUE(page->stripsField()->isVisible());
    QTest::keyClicks(page->stripsField(), QStringLiteral("10"));
    EXPECT_FALSE(page->pharmacySummaryLabel()->isVisible()) << "one count empty: no line";
    QTest::keyClicks(page->tabletsField(), QStringLiteral("10"));
    EXPECT_TRUE(page->pharmacySummaryLabel()->isVisible());
    EXPECT_EQ(page->pharmacySummaryLabel()->text(),
        QStringLiteral("Box 1 = Mikanda 10 × Vidonge 10 = Vidonge 100"));
    QTest::keyClicks(page->stripPriceField(), QStringLiteral("5000"));
    EXPECT_EQ(page->stripPriceField()->text(), QStringLiteral("5,000"));
    QTest::keyClicks(page->tabletPriceField(), QStringLiteral("500"));

    // Off again: fields hidden, counts kept and saved, isPharmacy false.
    page->pharmacySwitch()->click();
    settleUi();
    EXPECT_FALSE(page->stripsField()->isVisible());
    chooseUnit(page, QStringLiteral("BOX"));
    page->nameField()->setText(QStringLiteral("Panadol"));
    pressSave(page);
    auto saved = productNamed(QStringLiteral("Panadol"));
    ASSERT_NE(saved, nullptr);
    // The flag follows the switch alone. The counts and prices are saved whether it is on or off,
    // so turning it off by mistake loses nothing that was typed.
    EXPECT_FALSE(saved->isPharmacy);
    EXPECT_EQ(saved->stripsPerBox, 10);
    EXPECT_EQ(saved->tabletsPerStrip, 10);
    EXPECT_EQ(saved->stripPrice, 5000);
    EXPECT_EQ(saved->tabletPrice, 500);
    settleUi();

    auto* second = open<AddProductPage>();
    // The reverse case: the switch is on and no counts are typed, which is still enough to save
    // the product as a pharmacy one.
    second->pharmacySwitch()->click();
    chooseUnit(second, QStringLiteral("BOX"));
    second->nameField()->setText(QStringLiteral("Amoxicillin"));
    pressSave(second);
    ASSERT_NE(productNamed(QStringLiteral("Amoxicillin")), nullptr);
    EXPECT_TRUE(productNamed(QStringLiteral("Amoxicillin"))->isPharmacy);
}

TEST_F(ProductFormTest, ExpiryDateIsPickedWithinFiveYearsAndShownWithoutLeadingZeros)
{
    EXPECT_EQ(AddProductPage::expiryText(std::nullopt), QStringLiteral("Tarehe ya Kuharibika (hiari)"));
    // Day, month and year without padding: 5 March 2027 reads 5/3/2027, not 05/03/2027.
    EXPECT_EQ(AddProductPage::expiryText(DateTime::local(2027, 3, 5)),
        QStringLiteral("Tarehe ya Kuharibika: 5/3/2027"));
    EXPECT_EQ(AddProductPage::expiryText(DateTime::local(2027, 12, 25)),
        QStringLiteral("Tarehe ya Kuharibika: 25/12/2027"));

    QPointer page = open<AddProductPage>();
    EXPECT_EQ(page->expiryLabel()->text(), QStringLiteral("Tarehe ya Kuharibika (hiari)"));
    // Without a point QTest clicks the centre of a widget; this click is aimed at 40, 10 from the
    // row's top left corner.
    QTest::mouseClick(page->expiryRow(), Qt::LeftButton, {}, QPoint(40, 10));
    settleUi();
    QWidget* top = root->topContent();
    // The top content may be the picker itself or a wrapper around it, so both are tried. Nothing
    // on top gives null, which the next assertion catches.
    auto* picker = top ? (qobject_cast<ui::DatePickerPanel*>(top) ? qobject_cast<ui::DatePickerPanel*>(top)
                                                                  : top->findChild<ui::DatePickerPanel*>())
                       : nullptr;
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->calendar()->minimumDate(), QDate(2026, 3, 10));
    // 1825 is 5 × 365. As 29 February 2028 lies in between, the last day offered is 9 March 2031,
    // one day short of five calendar years.
    EXPECT_EQ(picker->calendar()->maximumDate(), QDate(2026, 3, 10).addDays(1825));
    // Selecting a day in the calendar does not finish the pick; the date reaches the form through
    // the confirm button.
    picker->calendar()->setSelectedDate(QDate(2027, 3, 5));
    picker->confirmButton()->click();
    settleUi();
    EXPECT_EQ(page->expiryLabel()->text(), QStringLiteral("Tarehe ya Kuharibika: 5/3/2027"));

    // The close mark removes it; a second pick sets it again and it is saved.
    auto* clear = page->expiryRow()->findChild<QAbstractButton*>(QStringLiteral("expiryClear"));
    // The pointer is tested before its visibility, so a missing button fails the assertion instead
    // of crashing.
    ASSERT_TRUE(clear && clear->isVisible());
    clear->click();
    EXPECT_FALSE(page->expiryDate().has_value());
    EXPECT_EQ(page->expiryLabel()->text(), QStringLiteral("Tarehe ya Kuharibika (hiari)"));
    page->setExpiryDate(DateTime::local(2027, 3, 5));
    chooseUnit(page, QStringLiteral("PCS"));
    page->nameField()->setText(QStringLiteral("Maziwa"));
    pressSave(page);
    ASSERT_NE(productNamed(QStringLiteral("Maziwa")), nullptr);
    EXPECT_EQ(productNamed(QStringLiteral("Maziwa"))->expiryDate, DateTime::local(2027, 3, 5));
}

// The automatic code is fixed when the form opens. It is what gets saved unless the field holds
// something other than spaces.
TEST_F(ProductFormTest, BarcodeIsTheAutomaticOneUnlessTypedAndAScannersEnterDoesNotSubmit)
{
    QPointer page = open<AddProductPage>();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^TDR\\d{10}$")).match(page->autoBarcodeId()).hasMatch());
    EXPECT_EQ(page->barcodeField()->text(), page->autoBarcodeId());
    // The toggle carries the code in its text, so it can be read while the field itself is still
    // folded away.
    EXPECT_EQ(page->barcodeToggle()->text(), QStringLiteral("Barcode (hiari) · ") + page->autoBarcodeId());
    EXPECT_FALSE(page->barcodeField()->isVisible());
    QTest::mouseClick(page->barcodeToggle(), Qt::LeftButton);
    settleUi();
    ASSERT_TRUE(page->barcodeField()->isVisible());

    chooseUnit(page, QStringLiteral("PCS"));
    page->nameField()->setText(QStringLiteral("Kalamu"));
    // A wedge scanner types the code and Enter into the focused field.
    page->barcodeField()->selectAll();
    page->barcodeField()->setFocus();
    // The automatic code was selected just before, so these thirteen digits replace it instead of
    // being added to it.
    QTest::keyClicks(page->barcodeField(), QStringLiteral("6201234567890"));
    // Qt reports the main Enter key as Key_Return and the keypad's as Key_Enter. Both are sent,
    // since handling one does not cover the other, and neither may save or close the form.
    QTest::keyClick(page->barcodeField(), Qt::Key_Return);
    QTest::keyClick(page->barcodeField(), Qt::Key_Enter);
    settleUi();
    EXPECT_FALSE(isRouteClosed(page));
    EXPECT_TRUE(device->ledger->products().isEmpty());
    EXPECT_EQ(page->barcodeToggle()->text(), QStringLiteral("Barcode (hiari) · 6201234567890"));
    pressSave(page);
    ASSERT_NE(productNamed(QStringLiteral("Kalamu")), nullptr);
    EXPECT_EQ(productNamed(QStringLiteral("Kalamu"))->barcodeId, QStringLiteral("6201234567890"));
    settleUi();

    // Cleared: the automatic code made when the form opened.
    auto* second = open<AddProductPage>();
    // Copied before saving, because the page may be gone when the comparison is made.
    const QString automatic = second->autoBarcodeId();
    second->barcodeField()->setText(QStringLiteral("   "));
    chooseUnit(second, QStringLiteral("PCS"));
    second->nameField()->setText(QStringLiteral("Daftari"));
    pressSave(second);
    ASSERT_NE(productNamed(QStringLiteral("Daftari")), nullptr);
    EXPECT_EQ(productNamed(QStringLiteral("Daftari"))->barcodeId, automatic);
}

// Follows one picture from the file dialog to the saved product, after a cancelled try and one
// with an unreadable file.
TEST_F(ProductFormTest, PictureIsScaledStoredInThePicturesFolderAndSavedAsAnAbsolutePath)
{
#ifndef _WIN32
    // Stays in force until the test ends, so the picture is stored and its folder's permissions
    // are checked under the same umask.
    const tendaro::test::UsualUmask umask;
#endif
    QTemporaryDir source;
    const QString big = source.filePath(QStringLiteral("big.png"));
    QImage image(1600, 1200, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(big));
    const QString notPicture = source.filePath(QStringLiteral("orodha.png"));
    {
        // The surrounding braces close the file, which writes out its contents before the dialog
        // is used to open it.
        QFile text(notPicture);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("Sukari, Omo, Maziwa");
    }

    // The real file dialog, answered with keys: Escape, a file that is no
    // picture, then the picture; the tile takes every new try.
    QPointer page = open<AddProductPage>();
    QTest::mouseClick(page->pictureBox(), Qt::LeftButton);
    ASSERT_TRUE(answerFileDialog(std::nullopt));
    settleUi();
    EXPECT_FALSE(page->pictureBox()->path().has_value());
    // Escape is a choice and not an error, so no message appears.
    EXPECT_EQ(lastToast(), QString());
    QTest::mouseClick(page->pictureBox(), Qt::LeftButton);
    ASSERT_TRUE(answerFileDialog(notPicture));
    settleUi();
    EXPECT_FALSE(page->pictureBox()->path().has_value());
    EXPECT_EQ(lastToast(), QStringLiteral("Picha hii haiwezi kusomwa"));
    QTest::mouseClick(page->pictureBox(), Qt::LeftButton);
    ASSERT_TRUE(answerFileDialog(big));
    settleUi();
    ASSERT_TRUE(page->pictureBox()->path().has_value());
    const QString stored = *page->pictureBox()->path();
    EXPECT_TRUE(QDir::isAbsolutePath(stored));
    // The slash is part of the prefix, so a sibling folder whose name merely begins with
    // "pictures" would not pass.
    EXPECT_TRUE(stored.startsWith(QDir(appFolder.path()).filePath(QStringLiteral("pictures")) + u'/'));
    QImageReader reader(stored);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    // 1600 × 1200 shrinks by a factor of four on both sides, so the proportions are kept. The PNG
    // has also become a JPEG, which shows that the stored file is a new one and not a copy.
    EXPECT_EQ(reader.size(), QSize(400, 300));
    EXPECT_TRUE(page->pictureBox()->clearButton()->isVisible());
#ifndef _WIN32
    // This account's alone, as everything in the app folder.
    EXPECT_EQ(tendaro::test::openToOthers(
                  QDir(appFolder.path()).filePath(QStringLiteral("pictures")).toStdString()),
        std::vector<std::string>{});
#endif

    chooseUnit(page, QStringLiteral("PCS"));
    page->nameField()->setText(QStringLiteral("Picha"));
    pressSave(page);
    ASSERT_NE(productNamed(QStringLiteral("Picha")), nullptr);
    EXPECT_EQ(productNamed(QStringLiteral("Picha"))->imagePath, stored);

    // The red mark clears it.
    auto* second = open<AddProductPage>();
    // Set directly, since choosing a file was covered above and only the clearing is of interest
    // here.
    second->pictureBox()->setPath(stored);
    second->pictureBox()->clearButton()->click();
    EXPECT_FALSE(second->pictureBox()->path().has_value());
}

#ifndef _WIN32
// Fails the write of the picture file itself, where the earlier cases fill the fixture's disk
// instead.
TEST_F(ProductFormTest, APictureTheDiskCannotHoldIsSaidAndLeavesNoFile)
{
    QTemporaryDir source;
    const QString small = source.filePath(QStringLiteral("small.png"));
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(small));
    // Replaces the real dialog. The path is captured by value, so the chooser holds its own copy
    // for as long as it is installed.
    ui::setImageFileChooser([small](QWidget*, QString) { return chooseFile(small); });
    QPointer page = open<AddProductPage>();
    {
        // Limited to these braces, so that files can grow again before the screenshot below has to
        // be written.
        FilesCannotGrow full;
        QTest::mouseClick(page->pictureBox(), Qt::LeftButton);
        settleUi();
    }
    // The chooser is not tied to this page, so it is reset here; otherwise later tests would be
    // given this one's picture.
    ui::setImageFileChooser({});
    EXPECT_FALSE(page->pictureBox()->path().has_value());
    EXPECT_EQ(lastToast(), QStringLiteral("Picha haikuweza kuhifadhiwa"));
    EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("product-picture-full-disk.png")));
    // Hidden files are included, so a leftover temporary file with a leading dot would be found as
    // well. A folder that was never created also gives an empty list.
    EXPECT_EQ(QDir(QDir(appFolder.path()).filePath(QStringLiteral("pictures")))
                  .entryList(QDir::Files | QDir::Hidden),
        QStringList{});
}
#endif

// Two behaviours of an open form: it picks up changes made to the ledger from elsewhere, and
// leaving by the back arrow throws away what was typed.
TEST_F(ProductFormTest, BackArrowClosesWithoutSavingAndTheFormFollowsLedgerChanges)
{
    QPointer page = open<AddProductPage>();
    EXPECT_FALSE(page->trackStockSwitch()->isVisible());
    // A dish appears elsewhere: the form redraws with the switch.
    addProduct(QStringLiteral("d1"), QStringLiteral("Wali"), QStringLiteral("Vyakula"), true);
    settleUi();
    // The page was not reopened, so the switch can appear only because the form reacted to the new
    // dish.
    EXPECT_TRUE(page->trackStockSwitch()->isVisible());
    EXPECT_TRUE(page->tracksStock()) << "not a food business: tracked by default";

    page->nameField()->setText(QStringLiteral("Haitahifadhiwa"));
    auto* back = page->findChild<ui::TopBar*>()->backButton();
    QTest::mouseClick(back, Qt::LeftButton);
    settleUi();
    EXPECT_TRUE(closed(page));
    EXPECT_EQ(root->currentPage()->objectName(), QStringLiteral("home"));
    EXPECT_EQ(productNamed(QStringLiteral("Haitahifadhiwa")), nullptr);
}

// The route is registered first, then opened by name, as other parts of the app would reach the
// form without knowing its class.
TEST_F(ProductFormTest, RouteOpensTheForm)
{
    registerInventoryRoutes(context);
    EXPECT_TRUE(ui::Navigator::hasRoute(QStringLiteral("/add-product")));
    // The task is kept but not awaited, because the page has to be examined while it is still
    // open.
    auto task = root->pushNamed(QStringLiteral("/add-product"));
    Q_UNUSED(task);
    settleUi();
    // The cast gives null both when there is no page and when the route opened a page of another
    // type.
    EXPECT_NE(qobject_cast<AddProductPage*>(root->currentPage()), nullptr);
}
