// The counter devices screen over a real ledger, with a fake printing
// service, fake serial port calls and a fake spooler.

#include "pos_devices_test_support.h"

namespace tendaro::test {
namespace {

// ---- printers ----------------------------------------------------------------------------

TEST_F(PosDevicesScreen, OpeningWithNoSavedPrinterSavesTheSystemDefaultAndShowsItSelected)
{
    // The flag marks the system default. It stands on the second entry, so picking the first one
    // would fail. The list has to be in place before open(), which asks for it.
    printing.list = {{QStringLiteral("HP LaserJet"), false}, {QStringLiteral("Epson"), true}};
    open();
    // The list arrives after the screen is up; until then the box has nothing to select.
    waitSettled();
    EXPECT_EQ(PosSettings::printerName(), QStringLiteral("Epson"));
    EXPECT_EQ(entries("printerBox"), (QStringList{"HP LaserJet", "Epson"}));
    EXPECT_EQ(box("printerBox")->currentText(), QStringLiteral("Epson"));
}

TEST_F(PosDevicesScreen, WithNoDefaultNothingIsSelectedAndTheHintShows)
{
    // One printer, but not the default: the page must not pick it just because it is alone.
    printing.list = {{QStringLiteral("HP LaserJet"), false}};
    open();
    waitSettled();
    EXPECT_EQ(PosSettings::printerName(), QString());
    // An index of -1 means no selection, which is when a combo box shows its placeholder.
    EXPECT_EQ(box("printerBox")->currentIndex(), -1);
    EXPECT_EQ(box("printerBox")->placeholderText(), QStringLiteral("Uliza kila mara (dirisha)"));
    EXPECT_FALSE(button("drawerTestButton")->isEnabled()) << "no printer: no drawer";

    choose("printerBox", QStringLiteral("HP LaserJet"));
    EXPECT_EQ(PosSettings::printerName(), QStringLiteral("HP LaserJet")) << "a choice is saved at once";
    // The drawer is opened through the printer, so the choice must enable its button without
    // reopening the screen.
    EXPECT_TRUE(button("drawerTestButton")->isEnabled());
}

TEST_F(PosDevicesScreen, ASavedPrinterNoLongerInstalledIsListedLastAndStaysSelected)
{
    // A saved name wins over the system default, even when the system no longer lists it. It is
    // added after the two found printers so that the box can show it as selected.
    PosSettings::setPrinterName(QStringLiteral("Old Receipt"));
    printing.list = {{QStringLiteral("Epson"), true}, {QStringLiteral("HP LaserJet"), false}};
    open();
    waitSettled();
    EXPECT_EQ(entries("printerBox"), (QStringList{"Epson", "HP LaserJet", "Old Receipt"}));
    EXPECT_EQ(box("printerBox")->currentText(), QStringLiteral("Old Receipt"));
    EXPECT_EQ(PosSettings::printerName(), QStringLiteral("Old Receipt")) << "the default does not replace it";
}

TEST_F(PosDevicesScreen, PaperAndSwitchesAreSavedAtOnce)
{
    // Nothing is saved beforehand, so this also pins the starting values: 80 mm paper and both
    // switches on.
    open();
    waitSettled();
    EXPECT_EQ(find<ui::SegmentedControl>("paperChoice")->currentIndex(), 0);
    // Goes to 58 first, since pressing the segment that is already selected would prove nothing.
    tapSegment("paperChoice", 1);
    EXPECT_EQ(PosSettings::receiptMm(), 58);
    tapSegment("paperChoice", 0);
    EXPECT_EQ(PosSettings::receiptMm(), 80);

    auto* autoPrint = find<more::DeviceSwitch>("autoPrintSwitch");
    EXPECT_TRUE(autoPrint->isChecked());
    click(autoPrint);
    EXPECT_FALSE(PosSettings::autoPrint());
    EXPECT_FALSE(autoPrint->isChecked());
    auto* drawerSwitch = find<more::DeviceSwitch>("drawerSwitch");
    // Off and on again: a switch that saved a fixed value would fail one of the two checks.
    click(drawerSwitch);
    EXPECT_FALSE(PosSettings::drawerOnCash());
    click(drawerSwitch);
    EXPECT_TRUE(PosSettings::drawerOnCash());
}

// ---- customer display ----------------------------------------------------------------------

TEST_F(PosDevicesScreen, KindOffShowsNoLinkControlsAndDisconnects)
{
    // The automatic connection needs both a kind and a saved port; with either missing, opening
    // leaves the display alone.
    PosSettings::setDisplayType(QStringLiteral("vfd"));
    PosSettings::setDisplayPort(QStringLiteral("COM3"));
    open();
    waitSettled();
    ASSERT_TRUE(QTest::qWaitFor([&] { return display->connected(); })) << "opening connects automatically";
    for (const char* name : {"portBox", "baudBox", "connectButton", "displayTestButton", "displayStatus"}) {
        EXPECT_TRUE(find<QWidget>(name)->isVisible()) << name;
    }
    // Segment 0 is "off" and segment 1 is "led8".
    tapSegment("displayKind", 0);
    EXPECT_EQ(PosSettings::displayType(), QStringLiteral("off"));
    for (const char* name : {"portBox", "baudBox", "connectButton", "displayTestButton", "displayStatus"}) {
        EXPECT_FALSE(find<QWidget>(name)->isVisible()) << name;
    }
    // Asks the transport, not the display, because the point is that the port itself is closed.
    // That happens after the tap has returned, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !transport->connected(); })) << "\"Sina\" disconnects";

    tapSegment("displayKind", 1);
    // COM3 is still saved, so a connection would be possible. Settling first gives a wrongly
    // started one the chance to show.
    settleUi();
    EXPECT_EQ(PosSettings::displayType(), QStringLiteral("led8"));
    EXPECT_FALSE(transport->connected()) << "choosing a kind does not connect";
    EXPECT_EQ(chip()->text(), QStringLiteral("Haijaunganishwa"));
}

// No port is saved, so the box stays without a selection. The fake keeps listing and opening
// apart: clearing `existing` stops ports from opening while COM3 and COM4 are still listed.
TEST_F(PosDevicesScreen, PortListAndHints)
{
    PosSettings::setDisplayType(QStringLiteral("led8"));
    ports->existing.clear(); // nothing opens: the automatic connection fails quietly
    open();
    waitSettled();
    EXPECT_EQ(entries("portBox"), (QStringList{"COM3", "COM4"}));
    EXPECT_EQ(box("portBox")->currentIndex(), -1);
    EXPECT_EQ(box("portBox")->placeholderText(), QStringLiteral("Chagua"));
    EXPECT_EQ(entries("baudBox"), (QStringList{"2400", "4800", "9600"}));
    // The lowest speed is the one used when none was saved.
    EXPECT_EQ(box("baudBox")->currentText(), QStringLiteral("2400"));
    EXPECT_TRUE(snackBar().isEmpty()) << "the automatic connection shows nothing";
}

// A listing that throws must end as an empty list, not as a screen that never settles. With no
// port saved either, there is nothing to add to the box, so it falls back to the hint.
TEST_F(PosDevicesScreen, NoPortsFoundShowsTheSavedOneOrTheNoPortHint)
{
    PosSettings::setDisplayType(QStringLiteral("vfd"));
    ports->throwOnList = true; // the registry tool is missing
    open();
    waitSettled();
    EXPECT_EQ(box("portBox")->count(), 0);
    EXPECT_EQ(box("portBox")->placeholderText(), QStringLiteral("Hakuna COM port"));
}

TEST_F(PosDevicesScreen, ChangingPortOrSpeedWhileConnectedDisconnects)
{
    // The two settings differ in type, so each case brings its own check of the saved value.
    struct Case
    {
        const char* box;
        QString entry;
        std::function<bool()> saved;
    };
    const std::vector<Case> cases{
        {"portBox", QStringLiteral("COM4"),
            [] { return PosSettings::displayPort() == QLatin1String("COM4"); }},
        {"baudBox", QStringLiteral("9600"), [] { return PosSettings::displayBaud() == 9600; }},
    };
    // No port is saved yet, so opening does not connect; each case makes its own connection.
    PosSettings::setDisplayType(QStringLiteral("vfd"));
    open();
    waitSettled();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        // Both settings go back before each case. The first leaves COM4 behind, and the second
        // needs 2400 so that 9600 is a real change.
        PosSettings::setDisplayPort(QStringLiteral("COM3"));
        PosSettings::setDisplayBaud(2400);
        // Connects through the display and not through the button, so the chip has to follow the
        // display's state, whoever changed it.
        ASSERT_TRUE(QCoro::waitFor(display->connect()));
        settleUi();
        ASSERT_EQ(chip()->text(), QStringLiteral("Imeunganishwa"));
        choose(c.box, c.entry);
        EXPECT_TRUE(c.saved());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !transport->connected(); })) << "the transport was closed";
        EXPECT_EQ(chip()->text(), QStringLiteral("Haijaunganishwa"));
    }
}

// Connecting writes a reset first and the test frame after it. With one good write the port opens
// and takes the reset, but the test frame fails, so the press must count as failed. With 100 good
// writes the link does not run out during the case.
TEST_F(PosDevicesScreen, ConnectOutcomes)
{
    struct Case
    {
        const char* name;
        QString port; // saved before the press
        int goodWrites; // writes the link takes before it fails
        QString snack;
        bool connected;
    };
    const std::vector<Case> cases{
        {"no port", QString(), 100, QStringLiteral("Chagua port ya display kwanza."), false},
        {"test write fails", QStringLiteral("COM3"), 1,
            QStringLiteral("Haikuunganishwa kwenye COM3. Jaribu port nyingine."), false},
        {"connected", QStringLiteral("COM3"), 100,
            QStringLiteral("Display imeunganishwa. Inapaswa kuonyesha 12345."), true},
        {"port missing", QStringLiteral("COM9"), 100,
            QStringLiteral("Haikuunganishwa kwenye COM9. Jaribu port nyingine."), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test starts with the fixture already set up, so each case takes it down first and
        // builds it anew. Otherwise settings, link and snack bar of one case would leak into the
        // next. The last SetUp is matched by the framework's own TearDown.
        TearDown();
        SetUp();
        // Must come before open(), so that the screen works with this link.
        makeDisplay(
            std::make_shared<FailingAfterTransport>(std::make_shared<SerialTransport>(ports), c.goodWrites));
        PosSettings::setDisplayType(QStringLiteral("vfd"));
        // Empty while opening, so that no automatic connection uses up the good writes. The case's
        // port is saved afterwards and read at the press.
        PosSettings::setDisplayPort(QString());
        open();
        waitSettled();
        PosSettings::setDisplayPort(c.port);
        // Opening the screen may already have logged calls, so the count is compared and not
        // expected to be zero.
        const std::size_t opensBefore = ports->eventLog().size();
        click(button("connectButton"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !snackBar().isEmpty(); }));
        EXPECT_EQ(snackBar(), c.snack);
        EXPECT_EQ(display->connected(), c.connected);
        EXPECT_EQ(chip()->connected(), c.connected);
        // The button must come back after a failure too, or the user could not try another port.
        EXPECT_TRUE(button("connectButton")->isEnabled());
        if (c.port.isEmpty()) {
            EXPECT_EQ(ports->eventLog().size(), opensBefore) << "no transport call";
        }
    }
}

// Holds the write back to keep the connection half done for as long as the checks need.
TEST_F(PosDevicesScreen, TheConnectButtonIsDisabledWhileConnecting)
{
    PosSettings::setDisplayType(QStringLiteral("vfd"));
    open();
    waitSettled();
    // Saved after opening, so the press is what starts the connection.
    PosSettings::setDisplayPort(QStringLiteral("COM3"));
    ports->blockWrites();
    click(button("connectButton"));
    // Once a write has begun, the page is surely in the middle of connecting; checking right after
    // the click could come too early.
    ASSERT_TRUE(ports->waitWritesStarted(1));
    EXPECT_TRUE(page->connecting());
    EXPECT_FALSE(button("connectButton")->isEnabled());
    ports->releaseWrites();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !snackBar().isEmpty(); }));
    EXPECT_FALSE(page->connecting());
    EXPECT_TRUE(button("connectButton")->isEnabled());
}

// With no port saved the display stays unconnected. The test button must say so and not try to
// connect by itself, which the empty list of frames shows.
TEST_F(PosDevicesScreen, TestOnADisplayThatIsNotConnected)
{
    PosSettings::setDisplayType(QStringLiteral("vfd"));
    open();
    waitSettled();
    click(button("displayTestButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !snackBar().isEmpty(); }));
    EXPECT_EQ(snackBar(), QStringLiteral("Display haijaunganishwa."));
    EXPECT_TRUE(ports->writtenFrames().empty());
}

TEST_F(PosDevicesScreen, TestOnAConnectedDisplaySendsTheTestFrame)
{
    PosSettings::setDisplayType(QStringLiteral("vfd"));
    PosSettings::setDisplayPort(QStringLiteral("COM3"));
    open();
    waitSettled();
    ASSERT_TRUE(QTest::qWaitFor([&] { return display->connected(); }));
    click(button("displayTestButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !snackBar().isEmpty(); }));
    EXPECT_EQ(snackBar(), QStringLiteral("Imetumwa: display inapaswa kuonyesha 12345."));
    // Only the last frame is compared, because connecting on opening has already written to the
    // port. The expected frame is built with the display's own functions: two rows, each with a
    // text and the amount 12,345.
    EXPECT_EQ(ports->writtenFrames().back(),
        CustomerDisplay::textFrame(CustomerDisplay::row(QStringLiteral("TENDARO"), QStringLiteral("12,345")),
            CustomerDisplay::row(QStringLiteral("JUMLA"), QStringLiteral("12,345"))));
}

// ---- cash drawer -----------------------------------------------------------------------------

TEST_F(PosDevicesScreen, DrawerOutcomes)
{
    // An empty `snack` belongs to the case whose button is disabled, where nothing can be pressed.
    struct Case
    {
        const char* name;
        QString printer;
        FakeSpooler::Fail fail;
        bool enabled;
        QString snack;
    };
    const std::vector<Case> cases{
        {"no printer", QString(), FakeSpooler::Fail::None, false, QString()},
        {"refused job", QStringLiteral("Epson"), FakeSpooler::Fail::Open, true,
            QStringLiteral("Imeshindwa. Hakikisha printer imechaguliwa na droo imechomekwa kwenye printer.")},
        {"success", QStringLiteral("Epson"), FakeSpooler::Fail::None, true,
            QStringLiteral("Amri imetumwa. Droo inapaswa kufunguka.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case, so that the printer name, the spooler and the last
        // message do not carry over.
        TearDown();
        SetUp();
        PosSettings::setPrinterName(c.printer);
        spooler->fail = c.fail;
        open();
        waitSettled();
        EXPECT_EQ(button("drawerTestButton")->isEnabled(), c.enabled);
        if (!c.enabled) {
            continue;
        }
        click(button("drawerTestButton"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !snackBar().isEmpty(); }));
        EXPECT_EQ(snackBar(), c.snack);
        if (c.fail == FakeSpooler::Fail::None) {
            // The spooler keeps plain bytes, so they are viewed as a QByteArray to compare them
            // with the kick sequence. Comparing the whole content also rules out extra bytes
            // before or after it.
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(spooler->bytes.data()),
                          static_cast<qsizetype>(spooler->bytes.size())),
                kDrawerKick);
        }
    }
}

// The owner needs no flag; a seller needs canRecordSales. The page's own answer and the button are
// both checked, so that they cannot drift apart.
TEST_F(PosDevicesScreen, DrawerTestFollowsTheRightToRecordSales)
{
    struct Case
    {
        const char* name;
        QString signedIn;
        std::optional<AppUser> seller;
        bool enabled;
    };
    SellerPermissions records;
    records.canRecordSales = true;
    SellerPermissions none;
    none.canRecordSales = false;
    const std::vector<Case> cases{
        {"owner", QStringLiteral("owner-1"), std::nullopt, true},
        {"seller who records sales", QStringLiteral("seller_1"), seller(records), true},
        {"seller without the right", QStringLiteral("seller_1"), seller(none), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // With a printer saved, the right is the one thing left that can disable the button.
        PosSettings::setPrinterName(QStringLiteral("Epson"));
        signIn(c.signedIn, c.seller);
        open();
        waitSettled();
        EXPECT_EQ(button("drawerTestButton")->isEnabled(), c.enabled);
        EXPECT_EQ(page->mayOpenDrawer(), c.enabled);
    }
}

// The right goes away while the screen is open. The button must follow without reopening, and
// testDrawer() must check the right again itself, because a press may already be on its way when
// the button is disabled.
TEST_F(PosDevicesScreen, ARightWithdrawnBeforeThePressSendsNothing)
{
    SellerPermissions records;
    records.canRecordSales = true;
    PosSettings::setPrinterName(QStringLiteral("Epson"));
    signIn(QStringLiteral("seller_1"), seller(records));
    int kicks = 0;
    // Counts the calls and still opens the drawer for real, so a wrong kick would show both here
    // and in the spooler. It has to be set before open().
    drawer = [&kicks] {
        ++kicks;
        return openCashDrawer();
    };
    open();
    waitSettled();
    ASSERT_TRUE(button("drawerTestButton")->isEnabled());
    SellerPermissions withdrawn = records;
    withdrawn.canRecordSales = false;
    ASSERT_TRUE(test::ownerSetsRights(*cloud, *auth, QStringLiteral("seller_1"), withdrawn));
    settleUi();
    EXPECT_FALSE(button("drawerTestButton")->isEnabled());
    // Called directly, since a click on the disabled button would not get this far.
    page->testDrawer(); // a press that raced the change
    settleUi();
    EXPECT_EQ(kicks, 0);
    EXPECT_TRUE(spooler->calls.empty());
    EXPECT_TRUE(snackBar().isEmpty());
}

// ---- test print ------------------------------------------------------------------------------

TEST_F(PosDevicesScreen, TestPrintUsesTheNewestSaleTheUserMaySee)
{
    // Expected results per case: without sales the button is disabled, with one sale that one is
    // printed, and a seller who may not see others' sales gets their own, although two others were
    // recorded after it.
    struct Case
    {
        const char* name;
        std::optional<AppUser> seller; // none: the owner is signed in
        int sales; // by others, newest first; one more by the seller when signed in
        bool sellerSale;
    };
    SellerPermissions ownOnly;
    ownOnly.canRecordSales = true;
    ownOnly.canViewOtherSales = false;
    const std::vector<Case> cases{
        {"no sales", std::nullopt, 0, false},
        {"one sale", std::nullopt, 1, false},
        {"seller seeing own sales only", seller(ownOnly), 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        PosSettings::setPrinterName(QStringLiteral("Epson"));
        // The owner's id is used when the case has no seller.
        signIn(c.seller ? c.seller->id : QStringLiteral("owner-1"), c.seller);
        QString expected;
        if (c.sellerSale) {
            expected = sell(QStringLiteral("Juma"), 30);
        }
        for (int i = 0; i < c.sales; ++i) {
            // Numbers run 10, 9 and so on. Unless the seller has a sale of their own, `expected`
            // ends as the number of the last sale made here.
            const QString number = sell(QStringLiteral("Mama Neema"), 10 - i);
            if (!c.sellerSale) {
                expected = number;
            }
        }
        open();
        waitSettled();
        QPushButton* print = button("testPrintButton");
        if (expected.isEmpty()) {
            EXPECT_EQ(print->text(), QStringLiteral("Hakuna mauzo ya kujaribu bado"));
            EXPECT_FALSE(print->isEnabled());
            continue;
        }
        EXPECT_EQ(print->text(), QStringLiteral("Jaribu: chapisha mauzo ya mwisho"));
        click(print);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !printing.jobs.isEmpty(); }));
        // Compares the whole list, so a second job or another printer would fail as well.
        EXPECT_EQ(printing.jobs, QStringList{QStringLiteral("Epson: ") + expected});
        EXPECT_TRUE(snackBar().isEmpty()) << "no message";
    }
}

TEST_F(PosDevicesScreen, TheTestPrintButtonFollowsTheLedger)
{
    open();
    waitSettled();
    EXPECT_FALSE(button("testPrintButton")->isEnabled());
    // Sold while the screen is open: the button has to react to the ledger, not just to the state
    // at opening.
    sell(QStringLiteral("Admin"), 1);
    settleUi();
    EXPECT_TRUE(button("testPrintButton")->isEnabled());
    EXPECT_EQ(button("testPrintButton")->text(), QStringLiteral("Jaribu: chapisha mauzo ya mwisho"));
}

// ---- waits on the outside world ----------------------------------------------------------------

TEST_F(PosDevicesScreen, ABlockedPrintServiceLeavesTheScreenUsable)
{
    // Held before open(), so the printer request is already stuck when the screen appears.
    printing.holdList();
    printing.list = {{QStringLiteral("Epson"), true}};
    PosSettings::setDisplayType(QStringLiteral("vfd"));
    open();
    // Waits for the ports alone, as the printers cannot arrive yet. The zero below shows that the
    // two lists load independently.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->portListings() > 0; })) << "the port list arrives";
    EXPECT_EQ(entries("portBox"), (QStringList{"COM3", "COM4"}));
    EXPECT_EQ(page->printerListings(), 0);
    tapSegment("paperChoice", 1);
    EXPECT_EQ(PosSettings::receiptMm(), 58) << "the screen answers meanwhile";

    printing.releaseList();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->printerListings() > 0; }));
    // A late list is handled like a prompt one: the default is still saved.
    EXPECT_EQ(PosSettings::printerName(), QStringLiteral("Epson"));
}

// Leaves the screen with two answers outstanding, the drawer's and the printer list's, and lets
// both arrive afterwards. Neither may show a message or save a setting.
TEST_F(PosDevicesScreen, NothingShowsOnceTheScreenIsClosed)
{
    QPromise<void> gate;
    gate.start();
    const QFuture<void> opened = gate.future();
    // The drawer call stays unfinished until the gate opens, which keeps it pending beyond the
    // pop.
    drawer = [opened] { return trueAfter(opened); };
    printing.holdList();
    printing.list = {{QStringLiteral("Epson"), true}};
    // A saved printer enables the drawer button although the list is still held.
    PosSettings::setPrinterName(QStringLiteral("Epson"));
    open();
    click(button("drawerTestButton"));
    ASSERT_TRUE(root->pop());
    settleUi();
    gate.finish();
    // With the saved name cleared and a new default listed, a screen still at work would save
    // "Other", and the last check would see it.
    printing.list = {{QStringLiteral("Other"), true}};
    PosSettings::setPrinterName(QString());
    printing.releaseList();
    // There is no event to wait for when nothing should happen, so late answers get five rounds of
    // 20 ms, 100 ms in all, to do harm.
    for (int i = 0; i < 5; ++i) {
        QTest::qWait(20);
        settleUi();
    }
    EXPECT_TRUE(snackBar().isEmpty());
    EXPECT_EQ(PosSettings::printerName(), QString()) << "a closed screen saves no default";
}

// Unlike choosing "off", leaving the screen must not close the link. Both the display and its
// transport are asked, so a display that merely believes it is connected would not pass.
TEST_F(PosDevicesScreen, LeavingKeepsTheDisplayConnected)
{
    PosSettings::setDisplayType(QStringLiteral("vfd"));
    PosSettings::setDisplayPort(QStringLiteral("COM3"));
    open();
    waitSettled();
    ASSERT_TRUE(QTest::qWaitFor([&] { return display->connected(); }));
    ASSERT_TRUE(root->pop());
    settleUi();
    EXPECT_TRUE(display->connected());
    EXPECT_TRUE(transport->connected());
}

TEST_F(PosDevicesScreen, TheRouteOpensTheScreenAndEveryIconExists)
{
    // An icon is looked up by name, so a misspelt one would not be noticed at build time.
    for (const char* icon : {"refresh", "receipt_long", "print", "point_of_sale", "lock_open",
             "qr_code_scanner", "desktop_windows", "usb"}) {
        EXPECT_TRUE(ui::hasIcon(QString::fromLatin1(icon))) << icon;
    }
    open();
    waitSettled();
    auto* body = find<QWidget>("posDevicesBody");
    EXPECT_LE(body->width(), PosDevicesPage::kMaxBodyWidth);
    // The centre is mapped to window coordinates because the column sits inside other widgets. Up
    // to 12 pixels off the middle is accepted.
    const QPoint centre = body->mapTo(window.get(), body->rect().center());
    EXPECT_NEAR(centre.x(), window->width() / 2, 12) << "the column is centred";
}

} // namespace
} // namespace tendaro::test
