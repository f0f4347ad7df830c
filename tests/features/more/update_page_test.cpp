// The update prompt and the update page over a real update service (its
// snooze in the ledger's record store; no manifest reachable).
#include "../inventory/stock_test_support.h"

#include "core/state/detached.h"
#include "core/widgets/buttons.h"
#include "core/widgets/navigator.h"
#include "core/widgets/snack_bar.h"
#include "features/more/update_page.h"
#include "http_stand_in.h"
#include "platform/platform_services.h"
#include "support/screenshots.h"
#include "widgets/top_bar.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>

using namespace tendaro;
using namespace tendaro::more;
using namespace tendaro::test;

namespace {

// Takes the place of the platform's launcher, so no browser opens. It keeps each address it was
// asked to open, also when it then answers that it couldn't.
class RecordingLauncher : public platform::UrlLauncher
{
public:
    bool launch(const QUrl& url) override
    {
        opened << url;
        return answer;
    }
    // Set to false to act as a platform that can't open links; tests may change it between two
    // clicks.
    bool answer = true;
    QList<QUrl> opened;
};

QString labelText(const QWidget* w, const char* name)
{
    const auto* l = w->findChild<QLabel*>(QLatin1String(name));
    return l ? l->text() : QStringLiteral("<none>");
}

} // namespace

class UpdatePageTest : public StockScreenTest
{
protected:
    // The base runs first because the service needs the store of its device. The context holds
    // plain pointers, so the service, the registry and the launcher stay members of the fixture
    // and outlive the test body.
    void SetUp() override
    {
        StockScreenTest::SetUp();
        UpdateService::Dependencies deps;
        // Nothing listens there: a fetch fails at once.
        deps.manifestUrl = QUrl(QStringLiteral("http://127.0.0.1:9/app-update.json"));
        deps.defaultInstallerUrl = QUrl(QStringLiteral("https://tendaro.co.tz/download/Tendaro-Setup.exe"));
        // The service and the tests share this store, so a test can read or clear the snooze there
        // directly.
        deps.store = device->store.get();
        // The part after the plus is the installed build, 14, which offers are compared with; the
        // pages show just 1.12.2.
        deps.productVersion = QStringLiteral("1.12.2+14");
        updates = std::make_unique<UpdateService>(deps);
        context.updates = updates.get();
        plugins.urlLauncher = &launcher;
        context.platform = &plugins;
    }
    void TearDown() override
    {
        StockScreenTest::TearDown();
        // Released after the base has torn down, since the context handed to the pages points at
        // this service.
        updates.reset();
    }

    // Build 20 is newer than the installed 14 and build 14 is the same. The default size of 45.5
    // appears as "MB 46" on the page.
    static AppUpdateInfo offer(qint64 build, double sizeMb = 45.5)
    {
        AppUpdateInfo info;
        info.build = build;
        info.version = QStringLiteral("1.13.0");
        info.sizeMb = sizeMb;
        info.apkUrl = QStringLiteral("https://tendaro.co.tz/download/Tendaro-Setup-1.13.0.exe");
        info.notes = {QStringLiteral("Ripoti mpya ya wiki"), QStringLiteral("Uchapishaji wa haraka")};
        return info;
    }

    UpdatePage* openPage(std::optional<AppUpdateInfo> entry, bool required)
    {
        auto* page = new UpdatePage(context, std::move(entry), required);
        // The result of the push isn't awaited: it would come when the page is left, and the
        // caller wants the page while it is open.
        auto task = root->push(page, ui::RouteSettings{QString(), ui::RouteTransition::None});
        Q_UNUSED(task);
        // Without an entry the page asks the manifest, so loading ends some time after the push. A
        // timeout is reported, but the page is still returned.
        EXPECT_TRUE(QTest::qWaitFor([page] { return !page->isLoading(); }, 5000));
        settleUi();
        return page;
    }

    // Visibility is judged relative to the window, so this works whether or not the window itself
    // is shown. The text must match in full, with the size where the button carries one; null
    // means no such button.
    QPushButton* visibleButton(const QString& text) const
    {
        for (QPushButton* b : window->findChildren<QPushButton*>()) {
            if (b->isVisibleTo(window.get()) && b->text() == text) {
                return b;
            }
        }
        return nullptr;
    }

    std::unique_ptr<UpdateService> updates;
    RecordingLauncher launcher;
    platform::PluginRegistry plugins;
};

TEST_F(UpdatePageTest, ARequiredUpdateCannotBeDismissedAndItsPageCannotBeLeft)
{
    // Outlives the test body: the prompt completes only when the window goes.
    auto closed = std::make_shared<bool>(false);
    launchDetached(
        showUpdatePrompt(root->currentPage(), context, offer(20), true), [closed] { *closed = true; },
        QStringLiteral("test"));
    settleUi();
    EXPECT_NE(visibleButton(QStringLiteral("Update sasa")), nullptr);
    EXPECT_EQ(visibleButton(QStringLiteral("Baadaye")), nullptr);
    // Checks the result and not just the screen: false says that the prompt turned the back action
    // down, and its button is looked up again below.
    EXPECT_FALSE(root->maybePop()) << "a back action leaves a required prompt open";
    settleUi();
    ASSERT_NE(visibleButton(QStringLiteral("Update sasa")), nullptr);
    visibleButton(QStringLiteral("Update sasa"))->click();
    settleUi();
    auto* page = qobject_cast<UpdatePage*>(root->currentPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([page] { return !page->isLoading(); }, 5000));
    settleUi();
    // The duty to update passes from the prompt to the page: its back button is hidden and a back
    // action is refused here as well.
    EXPECT_TRUE(page->isBlocked());
    EXPECT_FALSE(page->findChild<ui::TopBar*>()->backButton()->isVisibleTo(window.get()));
    EXPECT_FALSE(root->maybePop());
    settleUi();
    EXPECT_EQ(root->currentPage(), page);
    EXPECT_FALSE(*closed) << "the prompt lasts as long as its page";
}

TEST_F(UpdatePageTest, LaterOrDismissedSnoozesTheBuildAndOpensNothing)
{
    for (const bool dismiss : {false, true}) {
        // Clears the snooze left by the round before, which would otherwise satisfy the checks
        // even if this round stored nothing.
        device->store->openBox<morv::Value>("profile")->deleteKey("updateSnoozeBuild");
        bool closed = false;
        launchDetached(
            showUpdatePrompt(root->currentPage(), context, offer(20), false), [&] { closed = true; },
            QStringLiteral("test"));
        settleUi();
        if (dismiss) {
            // An optional prompt lets a back action close it, and that has to leave the same
            // snooze as pressing "Baadaye".
            EXPECT_TRUE(root->maybePop());
        } else {
            visibleButton(QStringLiteral("Baadaye"))->click();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, 2000));
        auto profile = device->store->openBox<morv::Value>("profile");
        const morv::Value build = profile->get("updateSnoozeBuild");
        // getIf() gives null when the value is missing or of another type, so it is checked before
        // it is dereferenced below.
        ASSERT_NE(build.getIf<std::int64_t>(), nullptr) << dismiss;
        EXPECT_EQ(*build.getIf<std::int64_t>(), 20);
        EXPECT_FALSE(profile->get("updateSnoozeUntil").isNull());
        EXPECT_EQ(qobject_cast<UpdatePage*>(root->currentPage()), nullptr);
    }
}

TEST_F(UpdatePageTest, SizesRoundHalfUpAndAMissingSizeShowsADash)
{
    // The pair lies on both sides of the half: 45.5 goes up to 46 and 45.4 down to 45.
    EXPECT_EQ(roundedMegabytes(45.5), 46);
    EXPECT_EQ(roundedMegabytes(45.4), 45);
    // A size of 0 stands for unknown: the tile shows a dash, and the button leaves the size out
    // instead of offering "MB 0".
    auto* page = openPage(offer(20, 0), false);
    EXPECT_EQ(labelText(page, "statSize"), QString::fromUtf8("\u2014"));
    EXPECT_NE(visibleButton(QStringLiteral("Pakua toleo jipya")), nullptr);
    EXPECT_EQ(labelText(page, "statVersion"), "1.13.0");
    EXPECT_EQ(labelText(page, "installedLine"), "Toleo lako sasa: 1.12.2");
    EXPECT_EQ(labelText(page, "notesHeading"), "Mapya kwenye toleo hili");
    root->pop();
    settleUi();
    page = openPage(offer(20, 45.5), false);
    EXPECT_EQ(labelText(page, "statSize"), "MB 46");
    EXPECT_NE(visibleButton(QString::fromUtf8("Pakua toleo jipya \u00b7 MB 46")), nullptr);
    EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("update_page_offered.png")));
}

TEST_F(UpdatePageTest, TheSameBuildIsUpToDateWithItsNotes)
{
    // The offer has the installed build number, 14, though its version text differs. The number
    // decides, so the page counts as up to date.
    auto* page = openPage(offer(14), false);
    EXPECT_TRUE(page->isUpToDate());
    EXPECT_NE(page->findChild<QWidget*>(QStringLiteral("upToDatePill")), nullptr);
    EXPECT_EQ(labelText(page, "installedLine"), "Una toleo la karibuni (1.12.2)");
    EXPECT_EQ(labelText(page, "notesHeading"), "Mapya kwenye toleo 1.13.0");
    // The tile shows the installed version, while the heading above the notes names the version of
    // the entry, 1.13.0.
    EXPECT_EQ(labelText(page, "statVersion"), "1.12.2");
    EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("update_page_up_to_date.png")));

    // Without an entry and with no manifest reachable: up to date, no notes.
    root->pop();
    settleUi();
    page = openPage(std::nullopt, false);
    // This also holds after a failed check, as no newer build is known then. checkFailed() tells
    // the two apart, and the next test relies on it.
    EXPECT_TRUE(page->isUpToDate());
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("notesHeading")), nullptr);
}

TEST_F(UpdatePageTest, OnlyAnAnswerOfTheManifestSaysUpToDateAFailedCheckSaysSo)
{
    // The fixture's manifest address: nobody listens there.
    auto* page = openPage(std::nullopt, false);
    EXPECT_TRUE(page->checkFailed());
    EXPECT_EQ(labelText(page, "installedLine"), "Imeshindwa kuangalia toleo jipya. Angalia mtandao.");
    // After a failed check the page may neither claim to be current nor offer a download, so both
    // widgets must be absent.
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("upToDatePill")), nullptr);
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("downloadUpdate")), nullptr);
    EXPECT_EQ(labelText(page, "statVersion"), "1.12.2");
    EXPECT_FALSE(page->isBlocked());
    for (const QSize size : {QSize(1366, 768), QSize(800, 700)}) {
        window->resize(size);
        settleUi();
        EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("installedLine"))->isVisible());
        EXPECT_TRUE(keepScreenshot(window.get(),
            QStringLiteral("update_page_check_failed_%1x%2.png").arg(size.width()).arg(size.height())));
    }

    // A manifest that answers with the installed build.
    QTcpServer host;
    // Port 0 lets the system choose a free port, which is read back for the manifest address
    // below.
    ASSERT_TRUE(host.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&host, &QTcpServer::newConnection, &host, [&host] {
        test::answerPendingConnections(host, &host, [](const test::HttpRequest&) {
            const QByteArray body = R"({"windows": {"build": 14, "version": "1.12.2"}})";
            // The length is computed from the body, so the JSON can be changed without making the
            // reply invalid.
            return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        });
    });
    UpdateService::Dependencies deps;
    deps.manifestUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/app-update.json").arg(host.serverPort()));
    deps.productVersion = QStringLiteral("1.12.2+14");
    // A second service, aimed at the local server, replaces the fixture's in the context before
    // the next page is built. It and the server are locals, so that page is popped while both
    // still exist.
    UpdateService answering(deps);
    context.updates = &answering;
    root->pop();
    settleUi();
    page = openPage(std::nullopt, false);
    EXPECT_FALSE(page->checkFailed());
    EXPECT_TRUE(page->isUpToDate());
    EXPECT_NE(page->findChild<QWidget*>(QStringLiteral("upToDatePill")), nullptr);
    EXPECT_EQ(labelText(page, "installedLine"), "Una toleo la karibuni (1.12.2)");
    root->pop();
    settleUi();
}

TEST_F(UpdatePageTest, ADownloadTheLauncherRefusesShowsTheSnackBarAndNoSteps)
{
    auto* page = openPage(offer(20), false);
    launcher.answer = false;
    visibleButton(QString::fromUtf8("Pakua toleo jipya \u00b7 MB 46"))->click();
    settleUi();
    // The address was handed over once even though the launcher refused it, so the message comes
    // from its answer and not from a skipped attempt.
    ASSERT_EQ(launcher.opened.size(), 1);
    EXPECT_EQ(launcher.opened.constFirst().host(), "tendaro.co.tz");
    EXPECT_EQ(ui::currentSnackBarText(window.get()),
        QString::fromUtf8("Imeshindikana kufungua link \u2014 jaribu tena"));
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("installSteps")), nullptr);

    launcher.answer = true;
    // The same page allows another try, and the installation steps appear once the launcher has
    // accepted the address.
    visibleButton(QString::fromUtf8("Pakua toleo jipya \u00b7 MB 46"))->click();
    settleUi();
    EXPECT_NE(page->findChild<QWidget*>(QStringLiteral("installSteps")), nullptr);
}

TEST_F(UpdatePageTest, ReturningToTheForegroundLoadsAgainWithoutAnotherFetch)
{
    auto* page = openPage(offer(20), false);
    QSignalSpy spy(qApp, &QGuiApplication::applicationStateChanged);
    // Sends the signal by hand, as if the program had come back to the front. The manifest can't
    // be reached in this fixture, so the entry of build 20 has to survive on its own.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    settleUi();
    EXPECT_FALSE(page->isLoading());
    ASSERT_TRUE(page->entry().has_value());
    EXPECT_EQ(page->entry()->build, 20) << "a page with an entry keeps it";
}
