/*
 * Checks the business profile sheet against a real ledger: what it shows on opening, what it
 * refuses, and what saving writes back. Most cases build a sheet directly on the business state,
 * set its fields and call save(), then read the ledger. A sheet reads the stored values when it is
 * built, so the ledger has to be prepared first and a new sheet made after a change. Only the file
 * dialog case and the screenshot need the sheet open in a window.
 */
#include "core/state/business_state.h"
#include "core/widgets/snack_bar.h"
#include "features/common/business_profile_sheet.h"
#include "file_dialog_answer.h"
#include "screenshots.h"
#include "shops_fixture.h"
#include "widgets/phone_field.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace tendaro::test {
namespace {

class ProfileSheetTest : public ShopsFixture
{
protected:
    // Signs the owner in, puts an empty page in the window and opens the sheet over it. The sheet
    // is looked up under the root navigator, and the result is null if none opened, so callers
    // assert on it before use.
    BusinessProfileSheet* open(QSize size = {800, 700})
    {
        d.signInOwner();
        ui::Navigator* root = d.showInWindow(new QWidget, size);
        showBusinessProfileSheet(root->currentPage(), d.business());
        settle(10);
        return root->findChild<BusinessProfileSheet*>();
    }
    BusinessState& ledger() { return *d.business(); }
};

TEST(BusinessProfileSheetPhone, TheStoredPhoneOpensAsItsNationalDigits)
{
    // The country code 255 and a leading 0 both go, so two spellings give 712345678. Text without
    // digits gives an empty field, and +1555, which fits neither form, is shown as it is stored.
    const std::pair<const char*, const char*> cases[] = {
        {"255712345678", "712345678"},
        {"---", ""},
        {"  ", ""},
        {"0712345678", "712345678"},
        {"+1555", "+1555"},
    };
    for (const auto& [stored, shown] : cases) {
        EXPECT_EQ(BusinessProfileSheet::localPhone(QString::fromLatin1(stored)), QString::fromLatin1(shown))
            << stored;
    }
}

TEST_F(ProfileSheetTest, EmailAndTinAreCheckedInOrderAndStoreNothingWhenRefused)
{
    struct Case
    {
        const char* email;
        const char* tin;
        const char* emailError;
        const char* tinError;
    };
    // The email is checked before the TIN. In the last row both are wrong, yet only the email has
    // an error, because the check stops at the first refusal. 12345 fails with five digits where
    // nine are needed.
    const Case cases[] = {
        {"a@b", "", "Email si sahihi", ""},
        {"a b@c.d", "", "Email si sahihi", ""},
        {"a@b@c.d", "", "Email si sahihi", ""},
        {"mama@duka.co.tz", "12345", "", "TIN ina tarakimu 9"},
        {"a@b", "12345", "Email si sahihi", ""},
    };
    // A known address is stored first, so a refused save that wrote anyway would show up as a
    // changed email.
    ledger().updateBusinessEmail(QStringLiteral("old@duka.co.tz"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.email);
        BusinessProfileSheet sheet(d.business());
        sheet.emailField()->setText(QString::fromLatin1(c.email));
        sheet.tinField()->setText(QString::fromLatin1(c.tin));
        EXPECT_FALSE(sheet.save());
        EXPECT_EQ(sheet.emailError(), QString::fromLatin1(c.emailError));
        EXPECT_EQ(sheet.tinError(), QString::fromLatin1(c.tinError));
        EXPECT_EQ(ledger().businessEmail(), QStringLiteral("old@duka.co.tz"));
        // An edit clears the error it is about.
        sheet.emailField()->setText(QStringLiteral("x"));
        // The new texts "x" and "1" are no more valid than the old ones. The errors still go, so
        // an edit clears them without checking again; the next save does that.
        sheet.tinField()->setText(QStringLiteral("1"));
        EXPECT_TRUE(sheet.emailError().isEmpty());
        EXPECT_TRUE(sheet.tinError().isEmpty());
    }
}

TEST_F(ProfileSheetTest, SavingStoresTheFieldsAndKeepsTheNameAndPhoneWhenEmptied)
{
    // This first sheet serves the screenshot only. The ledger is changed after it opened, so a
    // second sheet is built below to start from the new values.
    BusinessProfileSheet* sheet = open();
    ASSERT_NE(sheet, nullptr);
    if (screenshotsWanted()) {
        keepScreenshot(d.window->grab().toImage(), QStringLiteral("profile_sheet_800x700.png"));
    }
    ledger().updateBusinessProfile(
        QStringLiteral("Kariakoo"), QStringLiteral("Duka la Amani"), QStringLiteral("0712345678"));
    ledger().updateBusinessTin(QStringLiteral("123456789"));
    BusinessProfileSheet again(d.business());
    EXPECT_EQ(again.phoneField()->text(), QStringLiteral("712345678"));
    EXPECT_TRUE(again.isNameLocked());
    // The name is locked against the user, but clear() works on a disabled field too, which lets
    // the test reach an empty name.
    again.nameField()->clear();
    again.phoneField()->clear();
    again.addressField()->clear();
    again.emailField()->setText(QStringLiteral("  Mama@Duka.CO.tz "));
    again.tinField()->clear();
    EXPECT_TRUE(again.save());
    // An emptied name or phone keeps the stored value, while an emptied address or TIN is erased.
    // The email is trimmed and put in lower case, and the phone reads back with 255 in front.
    EXPECT_EQ(ledger().businessName(), QStringLiteral("Duka la Amani"));
    EXPECT_EQ(ledger().businessPhone(), QStringLiteral("255712345678"));
    EXPECT_EQ(ledger().businessAddress(), QString());
    EXPECT_EQ(ledger().businessEmail(), QStringLiteral("mama@duka.co.tz"));
    EXPECT_EQ(ledger().businessTin(), QString());

    BusinessProfileSheet typed(d.business());
    // A number typed with spaces and a leading 0 ends in the same form, 255712345678. An email of
    // spaces alone counts as empty and erases the stored one.
    typed.phoneField()->setText(QStringLiteral("0712 345 678"));
    typed.emailField()->setText(QStringLiteral("   "));
    EXPECT_TRUE(typed.save());
    EXPECT_EQ(ledger().businessPhone(), QStringLiteral("255712345678"));
    EXPECT_EQ(ledger().businessEmail(), QString());
}

TEST_F(ProfileSheetTest, AShopWithoutItsOwnNameOpensUnlocked)
{
    d.signInOwner();
    // The first name is the placeholder text and the second is blank. Neither counts as the shop's
    // own name, so the field starts open for typing.
    for (const char* name : {"Jina la Biashara", "  ", "Duka la Amani"}) {
        ledger().updateBusinessProfile(QString(), QString::fromLatin1(name), QString());
        BusinessProfileSheet sheet(d.business());
        const bool own = QString::fromLatin1(name) == QStringLiteral("Duka la Amani");
        EXPECT_EQ(sheet.isNameLocked(), own) << name;
        // isHidden() reads the widget's own flag. The sheet is not shown here, so isVisible()
        // would be false in every row.
        EXPECT_EQ(sheet.unlockNameButton()->isHidden(), !own) << name;
        EXPECT_EQ(sheet.nameField()->isEnabled(), !own) << name;
    }
}

TEST_F(ProfileSheetTest, TheLogoIsStoredOnlyWhenChangedAndLimitedTo300KiB)
{
    d.signInOwner();
    ledger().updateBusinessLogo(QByteArray("logo-bytes"));
    {
        BusinessProfileSheet sheet(d.business());
        // The spy starts after the sheet is built, so it counts only what save() causes.
        QSignalSpy changes(d.business(), &BusinessState::changed);
        EXPECT_TRUE(sheet.save());
        EXPECT_EQ(changes.count(), 1) << "only the profile's own write; the logo is not touched";
        EXPECT_EQ(ledger().businessLogo(), std::optional<QByteArray>(QByteArray("logo-bytes")));
    }
    {
        BusinessProfileSheet sheet(d.business());
        QTest::mouseClick(sheet.removeLogoButton(), Qt::LeftButton);
        EXPECT_TRUE(sheet.logoChanged());
        EXPECT_TRUE(sheet.save());
        EXPECT_FALSE(ledger().businessLogo().has_value());
    }
    // The block above removed the stored logo, so this sheet starts without one and a refused
    // picture leaves logo() empty.
    BusinessProfileSheet sheet(d.business());
    // The limit is 300 * 1024 = 307200 bytes. One byte more is refused even with the status
    // Picked, so the sheet measures the bytes itself; exactly 307200 is accepted further down.
    sheet.takePicked({ui::ImagePickStatus::Picked, QByteArray(307201, 'x')});
    EXPECT_FALSE(sheet.logo().has_value());
    EXPECT_FALSE(sheet.logoChanged());
    sheet.takePicked({ui::ImagePickStatus::TooLarge, QByteArray(400000, 'x')});
    EXPECT_FALSE(sheet.logo().has_value());
    sheet.takePicked({ui::ImagePickStatus::Picked, QByteArray(307200, 'x')});
    ASSERT_TRUE(sheet.logo().has_value());
    EXPECT_EQ(sheet.logo()->size(), 307200);
    EXPECT_EQ(sheet.pickButton()->text(), QStringLiteral("Badilisha"));
}

TEST_F(ProfileSheetTest, WekaLogoShowsThePictureOrSaysWhyAndComesBack)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("logo.png"));
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(QColor(0xE0, 0x6A, 0x1B));
    ASSERT_TRUE(image.save(picture));
    // The name ends in .png but the content is plain text, so the picture has to fail on its
    // content.
    const QString notPicture = dir.filePath(QStringLiteral("bei.png"));
    {
        QFile text(notPicture);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("Sukari 3,000\nOmo 2,500\n");
    }
    struct Case
    {
        std::optional<QString> typed; // none: Escape
        const char* snackBar;
        bool logo;
    };
    // The rows share one sheet and must run in this order. Escape comes while there is no logo
    // yet, and the last row needs the logo picked in the row before it to show that a bad file
    // does not remove it.
    const Case cases[] = {
        {std::nullopt, "", false}, {picture, "", true},
        {notPicture, "Imeshindikana kufungua picha", true}, // the logo shown stays
    };
    BusinessProfileSheet* sheet = open({1366, 768});
    ASSERT_NE(sheet, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.value_or(QStringLiteral("Escape")).toStdString());
        QTest::mouseClick(sheet->pickButton(), Qt::LeftButton);
        // The click returns while the dialog is still waiting for its answer, so the disabled
        // button can be seen here. It must be enabled again once the dialog is answered.
        EXPECT_FALSE(sheet->pickButton()->isEnabled()) << "one dialog at a time";
        ASSERT_TRUE(answerFileDialog(c.typed));
        settle(20);
        EXPECT_TRUE(sheet->pickButton()->isEnabled());
        EXPECT_FALSE(sheet->isPicking());
        EXPECT_EQ(ui::currentSnackBarText(d.window.get()), QString::fromUtf8(c.snackBar));
        EXPECT_EQ(sheet->logo().has_value(), c.logo);
        const auto* preview = sheet->findChild<QLabel*>(QStringLiteral("logoPreview"));
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->pixmap().isNull(), !c.logo);
        EXPECT_EQ(
            sheet->pickButton()->text(), c.logo ? QStringLiteral("Badilisha") : QStringLiteral("Weka logo"));
        if (c.typed == picture) {
            EXPECT_TRUE(keepScreenshot(d.window.get(), QStringLiteral("business-profile-picked-logo.png")));
        }
    }
}

} // namespace
} // namespace tendaro::test
