// The permissions page of one seller: the six sections over every flag, the
// section switches and single flags on the working copy, opening and
// closing, leaving without saving and the two save buttons.

#include "sellers_test_support.h"

#include "core/state/business_state.h"

#include <QCheckBox>

#include <set>

namespace tendaro {
namespace {

using test::SellersTest;
using test::settleUi;

// Adds to SellersTest a way to open the page on its own and two logs of what it does. `saves`
// grows as soon as the page hands a save back, `outcomes` only when that save has finished. A test
// may therefore check `saves` right after settling but has to wait for `outcomes`.
class PermissionsPageTest : public SellersTest
{
protected:
    // The page for a seller, pushed on the root navigator; `saves` counts
    // what it hands back.
    more::PermissionsPage* openFor(const AppUser& seller)
    {
        auto* page = new more::PermissionsPage(
            context, seller, [this](QCoro::Task<SellerWrite> saving, bool fromBar) {
                // Noted before the task is launched, so a save counts even while its write is
                // still running.
                saves.push_back(fromBar);
                launchDetached(
                    std::move(saving), [this](SellerWrite w) { outcomes.push_back(w); },
                    QStringLiteral("test save"));
            });
        // Without a transition there is no animation between the push and a page that can be
        // clicked. The returned task is not awaited, since no test here needs the page's result.
        auto task = root->push(page, ui::RouteSettings{QString(), ui::RouteTransition::None});
        Q_UNUSED(task);
        settleUi();
        return page;
    }

    // One entry per save handed back: true from the bar button, false from the footer button.
    std::vector<bool> saves;
    // Filled by the detached task, so it can lag behind `saves`.
    std::vector<SellerWrite> outcomes;
};

// Rows are collected in a multiset, so a flag listed in two sections shows up as a count of 2
// instead of being merged. The sizes add up to 7 + 8 + 2 + 5 + 8 + 5 = 35, which must also be the
// number of permission flags.
TEST_F(PermissionsPageTest, EveryFlagStandsInExactlyOneSection)
{
    const auto& sections = more::permissionSections();
    // Has to stop the test on failure: the loop indexes `sizes` and `keys`, which hold six
    // entries.
    ASSERT_EQ(sections.size(), 6u);
    const std::vector<std::size_t> sizes{7, 8, 2, 5, 8, 5};
    const QStringList keys{"mauzo", "bidhaa", "madeni", "matumizi", "ripoti", "analytics"};
    std::multiset<std::string_view> seen;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        EXPECT_EQ(sections[i].key, keys[static_cast<qsizetype>(i)]);
        EXPECT_EQ(sections[i].rows.size(), sizes[i]) << sections[i].key.toStdString();
        for (const auto& row : sections[i].rows) {
            seen.insert(row.field);
            EXPECT_NE(more::permissionMember(row.field), nullptr) << row.field;
        }
    }
    for (const PermissionFlag& flag : kPermissionFlags) {
        EXPECT_EQ(seen.count(flag.name), 1u) << flag.name;
    }
    // With each flag counted once above, equal totals also rule out a row whose name is not a
    // known flag.
    EXPECT_EQ(seen.size(), kPermissionFlags.size());
    // Pins the order inside the section too, since a size check would not notice a moved row.
    EXPECT_EQ(sections[4].rows.back().field, "canViewTeamActivity");
    EXPECT_EQ(sections[4].rows.back().label, "Kuona taarifa za wauzaji (kufuta, madeni, refund)");
}

TEST_F(PermissionsPageTest, ANewSellerShowsSixSwitchesOffAndEmptyBoxes)
{
    const AppUser asha = addSellerDirectly("Asha", "asha");
    more::PermissionsPage* page = openFor(asha);
    for (const auto& section : more::permissionSections()) {
        SCOPED_TRACE(section.key.toStdString());
        EXPECT_FALSE(page->sectionSwitch(section.key)->value());
        EXPECT_FALSE(page->isOpen(section.key));
        // The boxes of a closed section exist and can be looked up; they are merely hidden.
        for (const auto& row : section.rows) {
            EXPECT_FALSE(page->flagBox(row.field)->isVisible());
        }
        click(page->sectionHeader(section.key));
        EXPECT_TRUE(page->isOpen(section.key));
        for (const auto& row : section.rows) {
            EXPECT_TRUE(page->flagBox(row.field)->isVisible());
            EXPECT_FALSE(page->flagBox(row.field)->isChecked());
        }
    }
    // Six headers were pressed by now, so this also shows that opening a section grants nothing.
    EXPECT_EQ(page->perms(), SellerPermissions::none());
}

// Starts with six of the seven "mauzo" flags, canRefund being the missing one, and with canPayDebt
// from another section. The switch is on only for a full section, so a part-filled one counts as
// off and its first press grants the rest instead of clearing it.
TEST_F(PermissionsPageTest, TheSectionSwitchSetsTheWholeSectionAlsoWhenClosed)
{
    AppUser asha = addSellerDirectly("Asha", "asha");
    asha.permissions = SellerPermissions::none().copyWith({.canRecordSales = true,
        .canDeleteOwnSales = true,
        .canViewOtherSales = true,
        .canDeleteOtherSales = true,
        .canBackdateSales = true,
        .canDeleteBackdatedSales = true,
        .canPayDebt = true});
    more::PermissionsPage* page = openFor(asha);
    ASSERT_FALSE(page->isOpen("mauzo"));
    struct Step
    {
        bool expectedSwitch;
        bool refund;
    };
    // Six of seven on: off. Turned on: all seven. Turned off: none.
    EXPECT_FALSE(page->sectionSwitch("mauzo")->value());
    click(page->sectionSwitch("mauzo"));
    EXPECT_TRUE(page->sectionSwitch("mauzo")->value());
    // The one flag that was missing; the six granted before must survive the same press.
    EXPECT_TRUE(page->perms().canRefund);
    EXPECT_TRUE(page->perms().canRecordSales);
    EXPECT_FALSE(page->isOpen("mauzo"));
    click(page->sectionSwitch("mauzo"));
    EXPECT_FALSE(page->sectionSwitch("mauzo")->value());
    // Index 0 is "mauzo", as the section order test pins.
    for (const auto& row : more::permissionSections()[0].rows) {
        EXPECT_FALSE(page->perms().*more::permissionMember(row.field)) << row.field;
    }
    // Other sections untouched; a fully granted one shows on while closed.
    EXPECT_TRUE(page->perms().canPayDebt);
    // One of the two "madeni" flags is set, so its switch is off until the press adds the other.
    EXPECT_FALSE(page->sectionSwitch("madeni")->value());
    click(page->sectionSwitch("madeni"));
    EXPECT_TRUE(page->sectionSwitch("madeni")->value());
    EXPECT_FALSE(page->isOpen("madeni"));
    // An unknown key answers false and does not fail.
    EXPECT_FALSE(page->sectionValue("nothing"));
}

// Opens two sections of eight rows, ticks the 16 visible boxes one by one and compares the whole
// set after each tick, so a box wired to a second flag would be caught.
TEST_F(PermissionsPageTest, OneCheckboxChangesOneFlagAndSectionsOpenApart)
{
    const AppUser asha = addSellerDirectly("Asha", "asha");
    more::PermissionsPage* page = openFor(asha);
    click(page->sectionHeader("bidhaa"));
    EXPECT_TRUE(page->isOpen("bidhaa"));
    EXPECT_FALSE(page->isOpen("mauzo"));
    EXPECT_EQ(page->perms(), SellerPermissions::none());
    click(page->sectionHeader("ripoti"));
    EXPECT_TRUE(page->isOpen("bidhaa"));
    EXPECT_TRUE(page->isOpen("ripoti"));
    for (const PermissionFlag& flag : kPermissionFlags) {
        // Boxes of the four closed sections are hidden and cannot be pressed by a user.
        if (!page->flagBox(flag.name)->isVisible()) {
            continue;
        }
        SCOPED_TRACE(std::string(flag.name));
        // Taken anew for each box, because the ticks add up from round to round.
        const SellerPermissions before = page->perms();
        click(page->flagBox(flag.name));
        SellerPermissions expected = before;
        expected.*(flag.member) = true;
        EXPECT_EQ(page->perms(), expected);
        EXPECT_TRUE(page->flagBox(flag.name)->isChecked());
    }
    // The switch itself was not pressed: it turned on because its eight flags were ticked singly.
    EXPECT_TRUE(page->sectionSwitch("bidhaa")->value());
    click(page->sectionHeader("bidhaa"));
    EXPECT_FALSE(page->isOpen("bidhaa"));
    // Closing hides the boxes but keeps what was ticked.
    EXPECT_TRUE(page->perms().canViewProducts);
    EXPECT_TRUE(page->isOpen("ripoti"));
    if (test::screenshotsWanted()) {
        // Opens the section closed above again, so that the picture shows two open ones.
        click(page->sectionHeader("bidhaa"));
        EXPECT_TRUE(test::keepScreenshot(window.get(), "permissions_two_open.png"));
    }
}

TEST_F(PermissionsPageTest, BackLeavesTheSellerAsItWas)
{
    const AppUser asha = addSellerDirectly("Asha", "asha");
    more::PermissionsPage* page = openFor(asha);
    click(page->sectionSwitch("mauzo"));
    click(page->sectionSwitch("ripoti"));
    // Proves that the clicks reached the working copy; otherwise an unchanged seller would say
    // nothing about leaving.
    ASSERT_TRUE(page->perms().canRefund);
    auto* bar = page->findChild<ui::TopBar*>();
    click(reinterpret_cast<QWidget*>(bar->backButton()));
    // `page` is only compared as an address here and is not used after it was left.
    EXPECT_NE(root->currentPage(), page);
    EXPECT_TRUE(saves.empty());
    EXPECT_EQ(sellerNamed("Asha")->permissions, SellerPermissions::none());
}

// Each round presses its button twice and expects one save. The rounds switch different sections,
// so the cloud check of the second looks at a flag the first did not set.
TEST_F(PermissionsPageTest, EachSaveButtonSavesTheWholeSetOnce)
{
    const AppUser asha = addSellerDirectly("Asha", "asha");
    for (const bool fromBar : {true, false}) {
        SCOPED_TRACE(fromBar ? "bar" : "footer");
        saves.clear();
        outcomes.clear();
        // Read again by name: `asha` still holds the rights from before the first round's save.
        more::PermissionsPage* page = openFor(*sellerNamed("Asha"));
        click(page->sectionSwitch(fromBar ? "matumizi" : "analytics"));
        const SellerPermissions wanted = page->perms();
        QPushButton* button = fromBar ? page->barSave() : page->footerSave();
        // Two presses with no settling in between, as in a double click; the second must not hand
        // back another save.
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseClick(button, Qt::LeftButton);
        settleUi();
        EXPECT_NE(root->currentPage(), page);
        ASSERT_EQ(saves.size(), 1u);
        EXPECT_EQ(saves.front(), fromBar);
        EXPECT_EQ(sellerNamed("Asha")->permissions, wanted);
        // The write runs detached, so its outcome may come after the page has closed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.size() == 1; }, 5000));
        EXPECT_EQ(outcomes.front(), SellerWrite::sent);
        const cloud::FieldMap doc = cloudDoc(QStringLiteral("businesses/%1/sellers/%2").arg(shop, asha.id));
        EXPECT_EQ(
            doc.value("permissions").toMap().value(fromBar ? "canRecordExpenses" : "canViewSalesAnalytics"),
            cloud::FieldValue(true));
    }
}

// A set the full disk refused keeps the page open as switched; each press
// says why and tries again, and once there is room one press saves it.
TEST_F(PermissionsPageTest, ASetTheDiskRefusedKeepsThePageAsSwitched)
{
    const AppUser asha = addSellerDirectly("Asha", "asha");
    more::PermissionsPage* page = openFor(asha);
    click(page->sectionSwitch("mauzo"));
    const SellerPermissions wanted = page->perms();
    // If the two sets were equal, the checks below could not tell the page's copy from the stored
    // one.
    ASSERT_NE(wanted, SellerPermissions::none());
    owner->disk->fill();
    for (const bool fromBar : {true, false}) {
        SCOPED_TRACE(fromBar ? "bar" : "footer");
        // Both buttons give the same text, so the count is what shows that this press raised its
        // own toast.
        const qsizetype shown = toasts().size();
        click(fromBar ? page->barSave() : page->footerSave());
        EXPECT_EQ(toasts().size(), shown + 1);
        EXPECT_EQ(lastToast(), BusinessState::storageErrorText());
        EXPECT_EQ(root->currentPage(), page) << "the page stays";
        EXPECT_EQ(page->perms(), wanted) << "as switched";
        EXPECT_EQ(sellerNamed("Asha")->permissions, SellerPermissions::none());
        // A refused set does not reach the callback, so the caller never sees it as a save.
        EXPECT_TRUE(saves.empty());
    }
    owner->disk->free();
    // The same page is pressed again without switching anything, so the set must come from the
    // kept working copy.
    click(page->footerSave());
    EXPECT_NE(root->currentPage(), page);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(sellerNamed("Asha")->permissions, wanted);
}

// Goes through the sellers page and its options sheet, so that page's own callback is tested, not
// the one in openFor. Nothing is switched before saving: an unchanged set is still saved and
// confirmed.
TEST_F(PermissionsPageTest, TheSellersPageToastsEachSaveButtonsOwnText)
{
    addSellerDirectly("Asha", "asha");
    more::SellersPage* sellers = openSellers();
    for (const bool fromBar : {true, false}) {
        SCOPED_TRACE(fromBar ? "bar" : "footer");
        QWidget* sheet = openOptions(sellers, "Asha");
        ASSERT_NE(sheet, nullptr);
        click(sheet->findChild<QWidget*>("option_permissions"));
        auto* page = qobject_cast<more::PermissionsPage*>(root->currentPage());
        // The cast gives null if the option led to some other page.
        ASSERT_NE(page, nullptr);
        click(fromBar ? page->barSave() : page->footerSave());
        // The bar text is general, while the footer text names the seller.
        ASSERT_TRUE(waitForToast(fromBar ? "Ruhusa zimehifadhiwa" : "Ruhusa za Asha zimehifadhiwa"));
    }
}

} // namespace
} // namespace tendaro
