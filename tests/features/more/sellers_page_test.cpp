// The sellers page on an owner's device with the embedded cloud and the
// server's functions: the list and the reset switch, the add sheet's checks,
// what an added seller's outcome shows, the options sheet, and how each
// change of a seller's document is reported.

#include "sellers_test_support.h"

#include "core/state/business_state.h"
#include "core/widgets/navigator.h"

#include <QCheckBox>
#include <QPointer>

namespace tendaro {
namespace {

using test::SellersTest;
using test::settleUi;

// Drives the sellers page by clicks and typing, then compares what the widgets and toasts say with
// what auth() holds and what the embedded cloud stores. A typical test opens the page, reaches a
// sheet from it, presses a button and waits in the event loop for the outcome, because saving and
// asking the server finish later. Faults come from shared state: the backend's reachability,
// server functions replaced by refusing ones, full disks, a lost session. A loop over cases
// therefore has to undo a fault before a later case needs a working cloud.
class SellersPageTest : public SellersTest
{
};

QString labelText(const QWidget* w, const char* name)
{
    // A null parent or a missing label gives the marker text, so a lookup such as onTop that found
    // nothing ends in a failed comparison and not in a crash.
    const auto* l = w ? w->findChild<QLabel*>(QLatin1String(name)) : nullptr;
    return l ? l->text() : QStringLiteral("<none>");
}

QStringList optionTitles(const QWidget* sheet)
{
    // The caller compares the whole list, so the order of the rows counts as well as their titles.
    // The sheet must not be null here.
    QStringList out;
    for (const auto* row : sheet->findChildren<more::OptionRow*>()) {
        out << row->title();
    }
    return out;
}

// ---- the list ------------------------------------------------------------------------------------------

TEST_F(SellersPageTest, WithoutSellersTheEmptyStateShowsAndNoSwitch)
{
    more::SellersPage* page = openSellers();
    EXPECT_TRUE(page->emptyState()->isVisible());
    EXPECT_EQ(labelText(page->emptyState(), "emptyHeading"), "Hakuna wauzaji bado");
    // The switch is expected to be absent altogether, not merely hidden, so code that uses
    // resetSwitch() has to allow for null while there are no sellers.
    EXPECT_EQ(page->resetSwitch(), nullptr);
    EXPECT_TRUE(page->listItems().isEmpty());
    EXPECT_TRUE(page->addButton()->isVisible());
    EXPECT_EQ(page->addButton()->text(), "Ongeza Muuzaji");
}

TEST_F(SellersPageTest, OneSellerListsTheSwitchCardFirstThenTheSeller)
{
    addSellerDirectly("Asha Mwinyi", "asha");
    more::SellersPage* page = openSellers();
    EXPECT_FALSE(page->emptyState()->isVisible());
    const QList<QWidget*> items = page->listItems();
    // An assertion, because the entries are indexed next. One seller gives two items: the switch
    // card at 0 and the seller at 1.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->objectName(), "resetCard");
    EXPECT_EQ(items[1]->objectName(), "sellerCard");
    EXPECT_EQ(labelText(items[1], "sellerName"), "Asha Mwinyi");
    EXPECT_EQ(labelText(items[1], "sellerUsername"), "@asha");
    EXPECT_EQ(labelText(items[1], "sellerPhone"), "755000111");
    EXPECT_EQ(items[1]->findChild<more::LetterTile*>()->letter(), "A");
    EXPECT_EQ(items[1]->findChild<more::RoleChip*>()->text(), "Muuzaji");
    EXPECT_EQ(items[1]->findChild<QWidget*>("verifiedMark"), nullptr);
    EXPECT_TRUE(page->resetSwitch()->value());
}

TEST_F(SellersPageTest, AVerifiedSellerWithAnEmptyMaskedNumberShowsTheMark)
{
    const AppUser asha = addSellerDirectly("Asha", "asha");
    // The server's answer names the seller verified, with no masked number.
    backend->registerFunction(QStringLiteral("getSellerSecurity"),
        [id = asha.id](
            const cloud::AuthContext&, const cloud::FieldMap&) -> cloud::CloudResult<cloud::FieldValue> {
            return cloud::FieldValue(
                cloud::FieldMap{{"verified", cloud::FieldMap{{id, QString()}}}, {"resetEnabled", true}});
        });
    // The page opens only after the function is replaced, so a request made on opening already
    // gets the answer above. The seller's id is a key in that answer with an empty string as its
    // value: being in the map is what counts, not having a number.
    more::SellersPage* page = openSellers();
    ASSERT_TRUE(QTest::qWaitFor([&] { return auth().verifiedPhones().contains(asha.id); }, 5000));
    settleUi();
    EXPECT_NE(cardOf(page, "Asha")->findChild<QWidget*>("verifiedMark"), nullptr);
    QWidget* sheet = openOptions(page, "Asha");
    ASSERT_NE(sheet, nullptr);
    const auto* verify = sheet->findChild<more::OptionRow*>("option_verify");
    ASSERT_NE(verify, nullptr);
    EXPECT_EQ(verify->title(), "Namba Imethibitishwa");
    // The masked number would stand before the separator; as it is empty, the subtitle starts with
    // the space and the dot.
    EXPECT_EQ(verify->subtitle(), " · gusa kubadilisha");
}

TEST_F(SellersPageTest, TheResetSwitchMovesOnlyWhenTheServerStoredIt)
{
    addSellerDirectly("Asha", "asha");
    more::SellersPage* page = openSellers();
    ASSERT_NE(page->resetSwitch(), nullptr);

    // Refused: it stays where it was, with the toast.
    backend->setReachable(false);
    click(page->resetSwitch());
    ASSERT_TRUE(waitForToast("Imeshindikana kubadilisha. Angalia mtandao."));
    // Widget and state are both read after the failure: the switch must not run ahead of the value
    // in auth(), which is still on.
    EXPECT_TRUE(page->resetSwitch()->value());
    EXPECT_TRUE(auth().sellerResetEnabled());

    backend->setReachable(true);
    click(page->resetSwitch());
    // The state changes first and the widget follows, so the test waits for the state and lets the
    // screen settle before reading the switch.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !auth().sellerResetEnabled(); }, 5000));
    settleUi();
    EXPECT_FALSE(page->resetSwitch()->value());
}

// ---- the add sheet ----------------------------------------------------------------------------------------

TEST_F(SellersPageTest, TheUserNameIsCheckedAsItIsTyped)
{
    addSellerDirectly("Juma", "juma");
    more::SellersPage* page = openSellers();
    more::SellerAddSheet* sheet = openAddSheet(page);
    ASSERT_NE(sheet, nullptr);
    struct Case
    {
        const char* typed;
        const char* error;
    };
    // The rows separate the rules. "a-b" has three characters, so it passes the length check and
    // fails on the hyphen. "JuMa" clashes with the stored "juma" because case is ignored, and
    // "ADMIN" is taken although no seller here has it. "Juma_2" shows that capitals may be typed,
    // and "  neema  " that spaces around the name do not count, while the one inside "asha mwinyi"
    // does.
    const Case cases[] = {
        {"", ""},
        {"ab", "Angalau herufi 3"},
        {"a-b", "Herufi ndogo, nambari, na underscore tu"},
        {"asha mwinyi", "Herufi ndogo, nambari, na underscore tu"},
        {"ADMIN", "Username hii tayari inatumika"},
        {"JuMa", "Username hii tayari inatumika"},
        {"Juma_2", ""},
        {"  neema  ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        typeInto(sheet->usernameField(), QString::fromUtf8(c.typed));
        EXPECT_EQ(sheet->usernameErrorText(), QString::fromUtf8(c.error));
        // No error is not yet acceptance: the empty field shows no error, so that it does not
        // complain before typing starts, but it must not count as accepted either.
        EXPECT_EQ(sheet->usernameAccepted(), QString::fromUtf8(c.error).isEmpty() && *c.typed != '\0');
    }
}

TEST_F(SellersPageTest, MissingOrShortInputKeepsTheSheetOpen)
{
    more::SellersPage* page = openSellers();
    struct Case
    {
        const char* name;
        const char* phone;
        const char* username;
        const char* pin;
    };
    // Each row breaks one requirement and keeps the others valid: a PIN of three digits, a name of
    // spaces only, no phone, a user name of spaces only. Blank text therefore has to be treated as
    // missing.
    const Case cases[] = {
        {"Asha", "755000111", "asha", "123"},
        {"   ", "755000111", "asha", "1234"},
        {"Asha", "", "asha", "1234"},
        {"Asha", "755000111", "   ", "1234"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.phone + "/" + c.username + "/" + c.pin);
        more::SellerAddSheet* sheet = openAddSheet(page);
        ASSERT_NE(sheet, nullptr);
        fillSheet(sheet, c.name, c.phone, c.username, c.pin);
        click(sheet->saveButton());
        EXPECT_EQ(snack(), "Jaza sehemu zote");
        EXPECT_EQ(onTop<more::SellerAddSheet>("addSellerSheet"), sheet);
        // All rows expect the same message, so the old one is removed; otherwise the next case
        // could pass on the text left from this one. The pop then gives the next case a new, empty
        // sheet.
        ui::hideCurrentSnackBar(window.get());
        root->pop();
        settleUi();
    }
    EXPECT_TRUE(auth().sellers().isEmpty());
}

TEST_F(SellersPageTest, AUserNameOfAnotherBranchIsRefusedInTheSheet)
{
    // A second shop with the same owner, written straight into the cloud. Its seller is not in
    // auth().sellers(), so the check made while typing cannot find him; the clash comes to light
    // only when saving asks the other shops. The typed "Mariam" matches through the lower-cased
    // field "mariam".
    ASSERT_TRUE(
        backend->serverSet("businesses/branch_1", cloud::FieldMap{{"ownerUid", shop}}, {}).has_value());
    ASSERT_TRUE(backend
                    ->serverSet("businesses/branch_1/sellers/s9",
                        cloud::FieldMap{{"id", "s9"}, {"usernameLower", "mariam"}}, {})
                    .has_value());
    more::SellersPage* page = openSellers();
    more::SellerAddSheet* sheet = openAddSheet(page);
    fillSheet(sheet, "Mariam", "755000222", "Mariam", "4821");
    click(sheet->saveButton());
    // The answer arrives later, so the error text is read only once the sheet has stopped
    // checking.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->isChecking(); }, 5000));
    settleUi();
    EXPECT_EQ(sheet->usernameErrorText(), "Username hii inatumika kwenye tawi jingine");
    EXPECT_EQ(onTop<more::SellerAddSheet>("addSellerSheet"), sheet);
    EXPECT_TRUE(auth().sellers().isEmpty());
}

TEST_F(SellersPageTest, ASavedSellerIsTrimmedLowerCasedWithoutRightsAndAddedOnce)
{
    more::SellersPage* page = openSellers();
    more::SellerAddSheet* sheet = openAddSheet(page);
    fillSheet(sheet, "  asha mwinyi ", "755000333", "  Juma_2  ", "4821");
    // The field capitalises each word as it is typed but leaves the outer spaces alone. They go
    // when the seller is saved, which is why the stored name below is "Asha Mwinyi".
    EXPECT_EQ(sheet->nameField()->text(), "  Asha Mwinyi ");
    // A second press while the other shops are asked does nothing.
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return onTop<QWidget>("temporaryPinDialog") != nullptr; }, 5000));
    // An assertion, because constFirst() must not be called on an empty list. The count of one
    // also shows that the two presses made a single seller.
    ASSERT_EQ(auth().sellers().size(), 1);
    const AppUser& s = auth().sellers().constFirst();
    EXPECT_EQ(s.ownerName, "Asha Mwinyi");
    EXPECT_EQ(s.username, "juma_2");
    EXPECT_EQ(s.phone, "755000333");
    EXPECT_FALSE(s.isAdmin());
    EXPECT_TRUE(s.id.startsWith("seller_"));
    EXPECT_EQ(s.permissions, SellerPermissions::none());
    EXPECT_TRUE(s.mustChangePinOnFirstLogin);
    EXPECT_TRUE(s.pinMatches("4821"));
    // The stored value differs from the typed digits while pinMatches accepts them, so a PIN has
    // to be checked through pinMatches and not by comparing strings.
    EXPECT_NE(s.pin, "4821");
    const cloud::FieldMap doc = cloudDoc(QStringLiteral("businesses/%1/sellers/%2").arg(shop, s.id));
    EXPECT_EQ(doc.value("usernameLower").toString(), "juma_2");
    // The seller's document must not carry the PIN in any form. The server keeps that in a record
    // of its own, under the path the disk test further down watches for.
    EXPECT_FALSE(doc.contains("pin"));
}

TEST_F(SellersPageTest, EnterInThePinSavesTheFilledSheetOrRefusesAsTheButton)
{
    more::SellersPage* page = openSellers();
    more::SellerAddSheet* sheet = openAddSheet(page);
    // Too short a PIN: refused as a click is, the sheet stays.
    fillSheet(sheet, "Asha Mwinyi", "755000333", "asha_duka", "48");
    // Keys are sent to whatever has the focus, so the test first makes sure that filling the sheet
    // left it in the PIN field.
    ASSERT_EQ(QApplication::focusWidget(), sheet->pinField());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settleUi();
    EXPECT_EQ(onTop<more::SellerAddSheet>("addSellerSheet"), sheet);
    EXPECT_TRUE(auth().sellers().isEmpty());

    // Typed after the "48" that is still in the field, giving "4821". This works only because the
    // refusal neither closed the sheet nor cleared the PIN nor moved the focus.
    QTest::keyClicks(QApplication::focusWidget(), "21");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return onTop<QWidget>("temporaryPinDialog") != nullptr; }, 5000));
    ASSERT_EQ(auth().sellers().size(), 1);
    EXPECT_EQ(auth().sellers().constFirst().username, "asha_duka");
}

// ---- what an added seller's outcome shows
// ---------------------------------------------------------------------

TEST_F(SellersPageTest, AnAddedSellerGetsThePinDialogThenTheCodePage)
{
    // Created before anything else, so the log of the whole flow, from typing the PIN to the
    // verified phone, is searched for it at the end.
    test::LogCapture log;
    more::SellersPage* page = openSellers();
    more::SellerAddSheet* sheet = openAddSheet(page);
    fillSheet(sheet, "Asha", "755000444", "asha", "4821");
    click(sheet->saveButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return onTop<QWidget>("temporaryPinDialog") != nullptr; }, 5000));
    settleUi();
    QWidget* dialog = onTop<QWidget>("temporaryPinDialog");
    EXPECT_EQ(labelText(dialog, "pinDialogTitle"), "Asha amesajiliwa!");
    EXPECT_EQ(labelText(dialog, "temporaryPin"), "PIN ya muda: 4821");
    test::keepScreenshot(window.get(), "sellers_pin_dialog.png");

    // Neither Escape nor a tap outside closes it; only "Sawa" does.
    QTest::keyClick(dialog, Qt::Key_Escape);
    settleUi();
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    settleUi();
    ASSERT_EQ(onTop<QWidget>("temporaryPinDialog"), dialog);
    // The code page must wait for the dialog: the PIN is shown there, and a page pushed over it
    // could hide it before the owner has read it.
    EXPECT_EQ(qobject_cast<auth::OtpVerifyPage*>(root->currentPage()), nullptr);
    click(dialog->findChild<QPushButton*>("pinDialogOk"));

    ASSERT_TRUE(
        QTest::qWaitFor([&] { return qobject_cast<auth::OtpVerifyPage*>(root->currentPage()); }, 5000));
    auto* code = qobject_cast<auth::OtpVerifyPage*>(root->currentPage());
    ASSERT_NE(code->skipButton(), nullptr);
    EXPECT_EQ(code->skipButton()->text(), "Ruka — nitathibitisha baadaye");
    // Both conditions are needed. Before the message is sent lastCode() is empty, and typing it
    // would enter nothing; while the page is still sending, it is not yet ready for the code.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !code->isSending() && !messages->lastCode().isEmpty(); }, 5000));
    // Only the end is compared, so a country prefix in front of the typed number is allowed.
    EXPECT_TRUE(messages->sent.constLast().to.endsWith("755000444"));
    QTest::keyClicks(code->codeField(), messages->lastCode());
    click(code->verifyButton());
    ASSERT_TRUE(waitForToast("Namba ya Asha imethibitishwa"));
    // The same page object as at the start: the code page was popped, and no second sellers page
    // was pushed.
    EXPECT_EQ(root->currentPage(), page);
    EXPECT_TRUE(auth().verifiedPhones().contains(auth().sellers().constFirst().id));

    // The dialog is the one place where the PIN may appear. Toasts and the log are both searched,
    // as either could outlast it.
    for (const QString& toast : toasts()) {
        EXPECT_FALSE(toast.contains("4821")) << toast.toStdString();
    }
    EXPECT_FALSE(log.mentions("4821"));
}

TEST_F(SellersPageTest, AFailedAddKeepsTheSellerAndSaysWhy)
{
    struct Case
    {
        const char* name;
        bool cloudUp;
        bool pinRefused;
        const char* toast;
    };
    // The refusing row has to stay last: the function it registers replaces the server's own and
    // is not put back within this test, so a later row would be refused too.
    const Case cases[] = {
        {"Asha", false, false,
            "Asha ameongezwa, lakini PIN haijawekwa (hakuna mtandao). Tumia \"Weka PIN Mpya\"."},
        {"Neema", true, true, "Imeshindikana kuweka PIN ya Neema. Tumia \"Weka PIN Mpya\"."},
    };
    more::SellersPage* page = openSellers();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.pinRefused) {
            backend->registerFunction(QStringLiteral("setSellerPin"),
                [](const cloud::AuthContext&,
                    const cloud::FieldMap&) -> cloud::CloudResult<cloud::FieldValue> {
                    return tl::make_unexpected(
                        cloud::makeError(cloud::code::kFailedPrecondition, "pin_refused"));
                });
        }
        owner->cloudReady = c.cloudUp;
        more::SellerAddSheet* sheet = openAddSheet(page);
        // The user name is the name in lower case, "asha" and then "neema". They differ, so the
        // second case is not stopped by the first seller, who was kept.
        fillSheet(sheet, c.name, "755000555", QString::fromUtf8(c.name).toLower(), "4821");
        click(sheet->saveButton());
        ASSERT_TRUE(waitForToast(QString::fromUtf8(c.toast)));
        EXPECT_NE(sellerNamed(c.name), nullptr);
        EXPECT_EQ(onTop<QWidget>("temporaryPinDialog"), nullptr);
        EXPECT_EQ(root->currentPage(), page);
        // Set back at the end of each round, so opening the next sheet does not start from a cloud
        // that is down.
        owner->cloudReady = true;
    }
}

// The cloud's disk full to the last page; false if it never filled.
bool fillTheCloudsDisk(cloud::EmbeddedCloud& backend)
{
    // From here the cloud's storage may not grow, so the writes below use up the room it still has
    // until one is refused. The refusal is the signal that the disk is full.
    backend.capGrowthForTesting();
    // The bound keeps the loop from running on if the cap has no effect. The caller then gets
    // false and fails on its assertion, and does not go on with a disk that still has room.
    for (int filler = 0; filler < 10000; ++filler) {
        if (!backend
                 .serverSet(QStringLiteral("fill/%1").arg(filler),
                     cloud::FieldMap{{"text", QString(200, u'x')}}, cloud::SetOptions{})
                 .has_value()) {
            return true;
        }
    }
    return false;
}

// A full disk refuses the new seller: the sheet says so and stays open as
// typed, every press tries again, and once there is room one press stores
// one seller and closes the sheet.
TEST_F(SellersPageTest, ASellerTheDiskRefusedKeepsTheSheetAsTypedUntilStored)
{
    more::SellersPage* page = openSellers();
    more::SellerAddSheet* sheet = openAddSheet(page);
    ASSERT_NE(sheet, nullptr);
    fillSheet(sheet, "Asha Mwinyi", "755000333", "asha_duka", "4821");
    // This is the disk of the owner's device, not the cloud's. It is filled after the typing, so
    // the save is the step that meets it.
    owner->disk->fill();
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        // Both presses produce the same text, so waiting for that text would be satisfied by the
        // first toast. Counting the toasts before each press proves that this press was answered.
        const qsizetype shown = toasts().size();
        click(sheet->saveButton());
        ASSERT_TRUE(QTest::qWaitFor([&] { return toasts().size() > shown; }, 5000));
        settleUi();
        EXPECT_EQ(toasts().constLast(), BusinessState::storageErrorText());
        EXPECT_TRUE(auth().sellers().isEmpty());
        ASSERT_EQ(onTop<more::SellerAddSheet>("addSellerSheet"), sheet) << "the sheet stays open";
        EXPECT_EQ(sheet->nameField()->text(), "Asha Mwinyi");
        EXPECT_EQ(sheet->phoneField()->digits(), "755000333");
        EXPECT_EQ(sheet->usernameField()->text(), "asha_duka");
        EXPECT_EQ(sheet->pinField()->text(), "4821");
        // The button has to be usable again after the refusal, or the second press would do
        // nothing.
        EXPECT_TRUE(sheet->saveButton()->isEnabled());
    }
    test::keepScreenshot(window.get(), "sellers_add_refused.png");

    owner->disk->free();
    // The sheet closes after this press and may be deleted with it. A QPointer turns null in that
    // case, where the plain pointer would dangle, so both outcomes can be checked below.
    const QPointer<more::SellerAddSheet> kept(sheet);
    click(sheet->saveButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return onTop<QWidget>("temporaryPinDialog") != nullptr; }, 5000));
    EXPECT_EQ(auth().sellers().size(), 1);
    ASSERT_NE(sellerNamed("Asha Mwinyi"), nullptr);
    EXPECT_TRUE(sellerNamed("Asha Mwinyi")->pinMatches("4821"));
    EXPECT_TRUE(kept.isNull() || !kept->isVisible()) << "stored: the sheet closed";
}

// The cloud's own disk full (the till that hosts it): the PIN record cannot
// be stored, so neither is the seller; the sheet says so and keeps the typing.
TEST_F(SellersPageTest, ASellerWhosePinTheCloudCannotStoreIsNotAddedAndTheSheetStays)
{
    more::SellersPage* page = openSellers();
    more::SellerAddSheet* sheet = openAddSheet(page);
    ASSERT_NE(sheet, nullptr);
    fillSheet(sheet, "Asha Mwinyi", "755000333", "asha_duka", "4821");
    // Filled only after the page is open and the sheet typed, so the first write the cloud refuses
    // belongs to the save.
    ASSERT_TRUE(fillTheCloudsDisk(*backend));
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        const qsizetype shown = toasts().size();
        click(sheet->saveButton());
        ASSERT_TRUE(QTest::qWaitFor([&] { return toasts().size() > shown; }, 5000));
        settleUi();
        EXPECT_EQ(toasts().constLast(), BusinessState::storageErrorText());
        EXPECT_TRUE(auth().sellers().isEmpty());
        // A queued write would reach the cloud once there is room and create a seller there who
        // has no PIN record, so an empty queue matters as much as the empty list.
        EXPECT_EQ(owner->service->pendingCount(), 0) << "no write of the seller waits to be sent";
        ASSERT_EQ(onTop<more::SellerAddSheet>("addSellerSheet"), sheet) << "the sheet stays open";
        EXPECT_EQ(sheet->nameField()->text(), "Asha Mwinyi");
        EXPECT_EQ(sheet->phoneField()->digits(), "755000333");
        EXPECT_EQ(sheet->usernameField()->text(), "asha_duka");
        EXPECT_EQ(sheet->pinField()->text(), "4821");
        EXPECT_TRUE(sheet->saveButton()->isEnabled());
    }
    // Asks the cloud's own store, not the owner's device, whose list was already checked above.
    const auto sellers
        = backend->serverQuery(cloud::Query(QStringLiteral("businesses/%1/sellers").arg(shop)));
    ASSERT_TRUE(sellers.has_value());
    EXPECT_TRUE(sellers->isEmpty()) << "no seller without a PIN record in the cloud";
}

// The cloud's disk fills between the seller's PIN record and his
// document: he is kept with the PIN typed, his document waits to be sent,
// and the owner is told the disk is the cause, not the network nor a PIN
// that was not set. With room again the document reaches the cloud.
TEST_F(SellersPageTest, ASellerDocumentAFullCloudCannotStoreWaitsAndTheDiskIsNamed)
{
    more::SellersPage* page = openSellers();
    more::SellerAddSheet* sheet = openAddSheet(page);
    ASSERT_NE(sheet, nullptr);
    fillSheet(sheet, "Asha Mwinyi", "755000333", "asha_duka", "4821");
    bool filled = false;
    // The hook fills the disk in the middle of the save, at a point no click could hit. The
    // filler's own writes may come through this observer too, while filled is still false; their
    // paths begin with "fill/", so the path check keeps them from starting another round. Once the
    // disk is full, the flag ends the work.
    const int observer = backend->addWriteObserver([&](const cloud::WriteEvent& e) {
        if (filled || !e.path.startsWith(QLatin1String(cloud::server_only::kSellerSecrets))) {
            return;
        }
        // Right after the PIN record, the disk takes nothing more.
        filled = fillTheCloudsDisk(*backend);
    });
    const qsizetype shown = toasts().size();
    click(sheet->saveButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return toasts().size() > shown; }, 10000));
    settleUi();
    // The observer holds references to locals of this test, so it is removed before the later
    // writes and before those locals go away.
    backend->removeWriteObserver(observer);
    // Without this, a save that never wrote a PIN record would leave the disk with room and the
    // checks below would be about another situation.
    ASSERT_TRUE(filled);
    EXPECT_EQ(toasts().constLast(),
        "Asha Mwinyi ameongezwa na PIN yake, lakini hajafika kwenye wingu: diski imejaa. Hakikisha ina "
        "nafasi ya kutosha.");
    ASSERT_NE(sellerNamed("Asha Mwinyi"), nullptr);
    EXPECT_TRUE(sellerNamed("Asha Mwinyi")->pinMatches("4821"));
    EXPECT_GT(owner->service->pendingCount(), 0) << "his document waits to be sent";
    test::keepScreenshot(window.get(), "sellers_document_waits_for_room.png");

    // Room again: the document follows the PIN record.
    backend->uncapGrowthForTesting();
    // Sends the queue now and runs the event loop until it is done, so the counts that follow need
    // no further waiting.
    QCoro::waitFor(owner->service->flushPending());
    EXPECT_EQ(owner->service->pendingCount(), 0);
    const auto sellers
        = backend->serverQuery(cloud::Query(QStringLiteral("businesses/%1/sellers").arg(shop)));
    ASSERT_TRUE(sellers.has_value());
    ASSERT_EQ(sellers->size(), 1);
}

// The network is named only when it is the cause.
TEST_F(SellersPageTest, AnAddWithoutThePinNamesItsCause)
{
    const QString storage = BusinessState::storageErrorText();
    // The text depends on the cause and on what became of the document. The storage error appears
    // twice: with the document queued the seller exists, so the text says he was added without a
    // PIN and then names the disk; with the document failed he was not added, and only the storage
    // text remains.
    const struct
    {
        const char* cause;
        SellerWrite document;
        QString text;
    } cases[] = {
        {"network", SellerWrite::queued,
            QStringLiteral(
                "Asha ameongezwa, lakini PIN haijawekwa (hakuna mtandao). Tumia \"Weka PIN Mpya\".")},
        {kStorageError, SellerWrite::queued,
            QStringLiteral("Asha ameongezwa, lakini PIN haijawekwa. ") + storage},
        {kStorageError, SellerWrite::failed, storage},
        {kSessionLostError, SellerWrite::queued,
            QStringLiteral(
                "Asha ameongezwa, lakini PIN haijawekwa: kompyuta hii imetolewa kwenye wingu. Toka "
                "na uingie tena kwa PIN, kisha tumia \"Weka PIN Mpya\".")},
        {kRefusedError, SellerWrite::failed,
            QStringLiteral("Imeshindikana kuweka PIN ya Asha. Tumia \"Weka PIN Mpya\".")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        // The result is built by hand and given to the function that words it, so causes that are
        // hard to produce on a device can be tested without opening a page.
        const AddSellerResult result{.document = c.document, .error = QString::fromLatin1(c.cause)};
        const QString text = more::SellersPage::addSellerFailureText(QStringLiteral("Asha"), result);
        EXPECT_EQ(text, c.text);
        // Checks the rule in both directions: the word for the network must appear for the network
        // cause and must be absent from every other text, including the shared storage text.
        EXPECT_EQ(
            text.contains(QStringLiteral("mtandao")), QLatin1String(c.cause) == QLatin1String("network"));
    }
}

// ---- the options sheet
// -------------------------------------------------------------------------------------------

TEST_F(SellersPageTest, RemovalIsOfferedOnlyToASellerWithoutRecords)
{
    addSellerDirectly("Asha", "asha");
    addSellerDirectly("Baraka", "baraka");
    addSellerDirectly("Chausiku", "chausiku");
    Product soap{.id = "p1",
        .name = "Sabuni",
        .category = "Usafi",
        .unit = "PCS",
        .buyingPrice = 500,
        .sellingPrice = 800,
        .stock = 10};
    ledger->addProduct(soap);
    std::shared_ptr<const Product> stocked;
    // The order needs the ledger's own shared pointer to the product, not the local copy in soap,
    // so it is looked up by id after adding.
    for (const auto& p : ledger->products()) {
        if (p->id == "p1") {
            stocked = p;
        }
    }
    // Each record names its seller by plain text: the sale carries "Asha" and the expense
    // "Baraka". Chausiku has neither, so she alone may be removed. One kind of record is enough to
    // withhold the option.
    ASSERT_TRUE(ledger->recordOrder(std::nullopt, std::nullopt, DateTime::now(), 0,
        {OrderItem{.product = stocked, .quantity = 1}}, std::nullopt, true, QStringLiteral("cash"), "Asha"));
    ledger->addExpense(Expense{
        .id = "e1", .category = "Chakula", .amount = 2000, .date = DateTime::now(), .recordedBy = "Baraka"});
    more::SellersPage* page = openSellers();
    const QStringList always{
        "Thibitisha Namba", "Mipaka ya Muuzaji", "Weka PIN Mpya", "Simamisha Muuzaji", "Rejesha Muuzaji"};
    struct Case
    {
        const char* name;
        bool removable;
    };
    for (const Case c : {Case{"Asha", false}, Case{"Baraka", false}, Case{"Chausiku", true}}) {
        SCOPED_TRACE(c.name);
        QWidget* sheet = openOptions(page, c.name);
        ASSERT_NE(sheet, nullptr);
        // The comparison is with the full list, so it also proves that removal comes last and that
        // nothing else changes between the sellers.
        QStringList expected = always;
        if (c.removable) {
            expected << "Futa Muuzaji";
        }
        EXPECT_EQ(optionTitles(sheet), expected);
        root->pop();
        settleUi();
    }
}

// The cloud answers; does not answer; refuses; no longer knows this
// computer's sign-in (its session was lost).
enum class Cloud { up, unreachable, refusing, sessionLost };

// A refused new PIN keeps the sheet open as typed with the reason shown; a
// second press, once the server takes it, sets it and closes the sheet.
TEST_F(SellersPageTest, ANewPinNeedsFourDigitsAndStaysTypedUntilTheServerSetsIt)
{
    const AppUser asha = addSellerDirectly("Asha", "asha");
    more::SellersPage* page = openSellers();
    const QString set = "PIN ya Asha imebadilishwa. Ataweka yake akiingia.";
    struct Case
    {
        const char* typed;
        Cloud cloud;
        const char* snack; // the sheet refused it before asking the server
        const char* toast; // the first press's answer
    };
    // The order matters: the last row's PIN is the one the server holds at the end, and the
    // sign-in on the other device uses it. A row added after it would have to change that sign-in
    // as well.
    const Case cases[] = {
        {"123", Cloud::up, "PIN lazima iwe nambari 4", nullptr},
        {"2580", Cloud::up, nullptr, "PIN ya Asha imebadilishwa. Ataweka yake akiingia."},
        {"8642", Cloud::unreachable, nullptr, "Hakuna mtandao. PIN haijabadilishwa."},
        {"9753", Cloud::refusing, nullptr, "Imeshindikana kubadilisha PIN. Jaribu tena."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Set for each case, not only for the unreachable one, so the state left by an earlier row
        // cannot decide this one.
        backend->setReachable(c.cloud != Cloud::unreachable);
        if (c.cloud == Cloud::refusing) {
            backend->registerFunction(QStringLiteral("setSellerPin"),
                [](const cloud::AuthContext&,
                    const cloud::FieldMap&) -> cloud::CloudResult<cloud::FieldValue> {
                    return tl::make_unexpected(
                        cloud::makeError(cloud::code::kFailedPrecondition, "pin_refused"));
                });
        }
        QWidget* sheet = openOptions(page, "Asha");
        click(sheet->findChild<QWidget*>("option_pin"));
        QWidget* pinSheet = onTop<QWidget>("newPinSheet");
        ASSERT_NE(pinSheet, nullptr);
        auto* pin = pinSheet->findChild<QLineEdit*>("newPin");
        auto* save = pinSheet->findChild<QPushButton*>("saveNewPin");
        typeInto(pin, c.typed);
        click(save);
        // A PIN of three digits is refused in the sheet itself, with a snack bar and no answer
        // from the server to wait for. The sheet stays open, so it is closed by hand before the
        // next case.
        if (c.snack) {
            EXPECT_EQ(snack(), c.snack);
            EXPECT_EQ(onTop<QWidget>("newPinSheet"), pinSheet);
            ui::hideCurrentSnackBar(window.get());
            root->pop();
            settleUi();
            continue;
        }
        ASSERT_TRUE(waitForToast(c.toast));
        settleUi();
        if (c.toast != set) {
            ASSERT_EQ(onTop<QWidget>("newPinSheet"), pinSheet) << "the sheet stays open";
            EXPECT_EQ(pin->text(), c.typed);
            EXPECT_EQ(pinSheet->findChild<QLabel*>("newPinCounter")->text(), "4/4");
            if (c.cloud == Cloud::refusing) {
                test::keepScreenshot(window.get(), "sellers_new_pin_refused.png");
            }
            // The server takes it now: the second press sets what was typed.
            backend->setReachable(true);
            // Puts the server's own functions back in place of the refusing one. After the
            // unreachable case this only repeats the registration.
            server::ServerFunctions::registerWith(*backend, serverFunctions);
            const qsizetype shown = toasts().size();
            click(save);
            ASSERT_TRUE(QTest::qWaitFor([&] { return toasts().size() > shown; }, 5000));
            EXPECT_EQ(toasts().constLast(), set);
        }
        settleUi();
        EXPECT_EQ(onTop<QWidget>("newPinSheet"), nullptr) << "set: the sheet closed";
        // The list holds the toasts of the earlier cases too. None may show the PIN, neither after
        // a success nor after a failure.
        for (const QString& toast : toasts()) {
            EXPECT_FALSE(toast.contains(c.typed));
        }
    }
    // The PIN the server holds now signs the seller in on another device.
    test::AuthDevice counter(*backend);
    counter.init();
    // "9753" was refused at first and set by the second press, so a successful sign-in shows that
    // the server holds the PIN as it stayed typed in the sheet.
    const SellerLoginResult r = QCoro::waitFor(counter.auth->loginSellerRemote(kOwnerPhone, "9753", "asha"));
    EXPECT_EQ(r.kind, SellerLoginKind::success);
    EXPECT_EQ(r.user ? r.user->id : QString(), asha.id);
}

// ---- changes of a seller's document
// ---------------------------------------------------------------------------

TEST_F(SellersPageTest, EachChangeIsReportedAsItTurnedOut)
{
    more::SellersPage* page = openSellers();
    struct Case
    {
        const char* option; // or "permissions" for a save of the permissions page
        Cloud cloud;
        const char* toast; // %1 = the seller's name
    };
    const Case cases[] = {
        {"suspend", Cloud::up, "%1 amesimamishwa"},
        {"suspend", Cloud::unreachable, "Hakuna mtandao: %1 atasimamishwa mtandao ukirudi."},
        {"suspend", Cloud::refusing, "Imeshindikana. Jaribu tena."},
        {"restore", Cloud::up, "%1 amerejeshwa"},
        {"restore", Cloud::unreachable, "Hakuna mtandao: %1 atarejeshwa mtandao ukirudi."},
        {"restore", Cloud::refusing, "Imeshindikana. Jaribu tena."},
        {"remove", Cloud::up, "%1 amefutwa"},
        {"remove", Cloud::unreachable, "Hakuna mtandao: %1 amefutwa hapa; itakamilika mtandao ukirudi."},
        {"remove", Cloud::refusing, "Imeshindikana. Jaribu tena."},
        {"permissions", Cloud::up, "Ruhusa za %1 zimehifadhiwa"},
        {"permissions", Cloud::unreachable, "Hakuna mtandao: ruhusa za %1 zitatumika mtandao ukirudi."},
        {"permissions", Cloud::refusing, "Imeshindikana. Jaribu tena."},
        // The session is the cause, not the network.
        {"suspend", Cloud::sessionLost,
            "Kompyuta hii imetolewa kwenye wingu: %1 atasimamishwa ukiingia tena kwa PIN."},
        {"restore", Cloud::sessionLost,
            "Kompyuta hii imetolewa kwenye wingu: %1 atarejeshwa ukiingia tena kwa PIN."},
        {"remove", Cloud::sessionLost,
            "Kompyuta hii imetolewa kwenye wingu: %1 amefutwa hapa; itakamilika ukiingia tena kwa PIN."},
        {"permissions", Cloud::sessionLost,
            "Kompyuta hii imetolewa kwenye wingu: ruhusa za %1 zitatumika ukiingia tena kwa PIN."},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Every case gets its own seller, such as "Muuzaji 1" with the user name "muuzaji_1". A
        // seller suspended or removed in one case cannot affect the next, and a toast with his
        // name cannot be taken for that of another.
        const QString name = QStringLiteral("Muuzaji %1").arg(++n);
        SCOPED_TRACE(std::string(c.option) + " " + std::to_string(static_cast<int>(c.cloud)));
        const AppUser seller = addSellerDirectly(name, QStringLiteral("muuzaji_%1").arg(n));
        QWidget* sheet = openOptions(page, name);
        ASSERT_NE(sheet, nullptr);
        const bool permissions = QLatin1String(c.option) == QLatin1String("permissions");
        click(sheet->findChild<QWidget*>(QStringLiteral("option_")
            + (permissions ? QStringLiteral("permissions") : QString::fromUtf8(c.option))));
        // The fault begins only now, after the seller was added and the option opened, so the
        // change itself is the first thing to meet it.
        if (c.cloud == Cloud::unreachable) {
            backend->setReachable(false);
        } else if (c.cloud == Cloud::refusing) {
            // Writes go to a shop this owner does not own.
            owner->service->setActiveShop(QStringLiteral("someone_else"));
        } else if (c.cloud == Cloud::sessionLost) {
            // Signing out alone is an ordinary state. Marking the session as missing is what makes
            // the client report it as lost, and the assertion checks that the case really tests
            // this.
            QCoro::waitFor(owner->client->signOut());
            owner->client->noteSessionMissing();
            ASSERT_TRUE(owner->client->sessionLost());
        }
        if (permissions) {
            auto* perms = qobject_cast<more::PermissionsPage*>(root->currentPage());
            ASSERT_NE(perms, nullptr);
            // The seller was added without these rights in mind, so one press on the section is
            // expected to turn on its rights together; two of them are checked at the end of the
            // round.
            click(perms->sectionSwitch("madeni"));
            click(perms->footerSave());
        } else {
            QWidget* dialog = onTop<QWidget>("sellerConfirm");
            ASSERT_NE(dialog, nullptr);
            click(dialog->findChild<QPushButton*>("confirmButton"));
            // The dialog closes on the press and does not wait for the cloud; the result comes
            // later as a toast on the sellers page.
            EXPECT_EQ(onTop<QWidget>("sellerConfirm"), nullptr);
        }
        EXPECT_EQ(root->currentPage(), page);
        ASSERT_TRUE(waitForToast(QString::fromUtf8(c.toast).arg(name)));
        // Undoes the faults whichever one was used, because the next round first has to add a
        // seller to a working cloud. A lost session also needs a new sign-in.
        backend->setReachable(true);
        owner->service->setActiveShop(std::nullopt);
        if (c.cloud == Cloud::sessionLost) {
            ASSERT_TRUE(owner->signInAs(shop));
        }
        // Checked for all four answers of the cloud: the seller leaves the device's list and the
        // page even where the toast speaks of a failure or a delay.
        if (QLatin1String(c.option) == QLatin1String("remove")) {
            EXPECT_EQ(sellerNamed(name), nullptr);
            EXPECT_EQ(cardOf(page, name), nullptr);
        }
        // As with removal, the device holds the new rights whatever the cloud answered.
        if (permissions) {
            ASSERT_NE(sellerNamed(name), nullptr);
            EXPECT_TRUE(sellerNamed(name)->permissions.canPayDebt);
            EXPECT_TRUE(sellerNamed(name)->permissions.canViewAllDebts);
        }
        Q_UNUSED(seller);
    }
}

// ---- two devices
// ----------------------------------------------------------------------------------------------

TEST_F(SellersPageTest, ThePinTheDialogShowedSignsTheSellerInOnAnotherDevice)
{
    more::SellersPage* page = openSellers();
    more::SellerAddSheet* sheet = openAddSheet(page);
    fillSheet(sheet, "Zawadi", "755000999", "Zawadi_1", "8642");
    click(sheet->saveButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return onTop<QWidget>("temporaryPinDialog") != nullptr; }, 5000));
    const QString shown = labelText(onTop<QWidget>("temporaryPinDialog"), "temporaryPin");
    ASSERT_TRUE(shown.startsWith("PIN ya muda: "));
    // The PIN is cut out of the dialog's text and not repeated from the typing above, so the test
    // signs in with what the owner would read out.
    const QString pin = shown.mid(QStringLiteral("PIN ya muda: ").size());

    test::AuthDevice counter(*backend);
    counter.init();
    const SellerLoginResult r
        = QCoro::waitFor(counter.auth->loginSellerRemote("+255 712 345 678", pin, "zawadi_1"));
    // An assertion, because the user is dereferenced next and is there only after a successful
    // sign-in. The phone was given with spaces and the user name in lower case, though it was
    // typed as "Zawadi_1".
    ASSERT_EQ(r.kind, SellerLoginKind::success);
    EXPECT_EQ(r.user->ownerName, "Zawadi");
    // A PIN chosen by the owner is temporary: on the first sign-in the seller has to replace it.
    EXPECT_TRUE(counter.auth->mustChangePin());
}

// ---- pictures
// --------------------------------------------------------------------------------------------------

TEST_F(SellersPageTest, PicturesOfTheListAndTheSheet)
{
    if (!test::screenshotsWanted()) {
        GTEST_SKIP() << "TENDARO_SCREENSHOTS is not set";
    }
    addSellerDirectly("Asha Mwinyi", "asha");
    addSellerDirectly("Baraka Juma", "baraka");
    // A seller without a name is included so that the picture shows how his card and letter tile
    // look when there is no first letter.
    addSellerDirectly("", "bila_jina");
    more::SellersPage* page = openSellers();
    // More than five colours shows that the window was really painted; a blank picture would have
    // one or two.
    EXPECT_GT(test::distinctColours(window->grab().toImage()), 5);
    EXPECT_TRUE(test::keepScreenshot(window.get(), "sellers_list.png"));
    more::SellerAddSheet* sheet = openAddSheet(page);
    // "ne" is one character short of the three required, so the sheet shows the user name error
    // when the picture is taken.
    fillSheet(sheet, "Neema", "755000111", "ne", "12");
    EXPECT_TRUE(test::keepScreenshot(window.get(), "sellers_add_sheet_error.png"));
}

} // namespace
} // namespace tendaro
