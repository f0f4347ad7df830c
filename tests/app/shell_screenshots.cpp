// Pictures of the splash and the shell for a signed-in owner, taken from the
// real root UI: run under a display server (xvfb-run) with an output folder
// (the argument, else TENDARO_SCREENSHOTS, else /tmp/shots).
//   shell_screenshots /tmp/shots
#include "../support/screenshots.h"
#include "app/app_services.h"
#include "app/root_ui.h"
#include "app/shell_parts.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "store/morv.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// Pending layout and paint events are run before the grab, so the picture shows the window's
// current state. A failed write is printed and returned, and main turns it into the exit code.
bool save(QWidget* window, const QString& folder, const QString& name)
{
    QCoreApplication::processEvents();
    const QString path = QDir(folder).filePath(name);
    const bool ok = window->grab().save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

// A display server may apply a resize later than the call returns, so this polls up to 3 seconds
// for both dimensions. A size that never arrives is only printed and the run goes on with the size
// it got. The last wait gives the new layout time to settle before a picture.
void resizeAndWait(QWidget* window, int width, int height)
{
    window->resize(width, height);
    if (!QTest::qWaitFor([&] { return window->width() == width && window->height() == height; }, 3000)) {
        std::fprintf(stderr, "resize to %dx%d not seen\n", width, height);
    }
    QTest::qWait(700);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tendaro::test::screenshotFolder();
    if (out.isEmpty()) {
        out = QStringLiteral("/tmp/shots");
    }
    QDir().mkpath(out);
    // The services keep their files in a temporary folder, so a run starts without earlier data
    // and leaves none behind.
    QTemporaryDir folder;
    tendaro::AppServices services(morv::Morv());
    tendaro::AppServices::Options options;
    options.appFolder = folder.path();
    options.inMemoryCloud = true;
    const auto started = QCoro::waitFor(services.start(options));
    if (!started) {
        std::fprintf(stderr, "start failed: %s\n", qPrintable(started.error()));
        return 1;
    }
    // The owner is registered and the shop named before the root UI is built, so the pictures show
    // a signed-in shop.
    QCoro::waitFor(services.auth()->registerAdmin(QStringLiteral("Neema Mushi"), QStringLiteral("0712345678"),
        QStringLiteral("1234"), QStringLiteral("uid-owner")));
    services.business()->updateBusinessProfile(QStringLiteral("Kariakoo, Dar es Salaam"),
        QStringLiteral("Neema Supermarket"), QStringLiteral("0712345678"));

    QWidget* root = tendaro::createRootUi(services, folder.path(), nullptr);
    root->resize(1366, 768);
    root->show();
    if (!QTest::qWaitForWindowExposed(root)) {
        std::fprintf(stderr, "window not exposed\n");
    }
    QTest::qWait(1500);
    bool ok = save(root, out, QStringLiteral("splash_1366x768.png"));
    // The splash was taken 1.5 seconds after the window appeared; with this wait the shell is
    // taken about 4.1 seconds after it.
    QTest::qWait(2600);
    // The save stands left of the && so that an earlier failure does not skip this picture.
    ok = save(root, out, QStringLiteral("shell_1366x768.png")) && ok;
    resizeAndWait(root, 800, 700);
    ok = save(root, out, QStringLiteral("shell_800x700.png")) && ok;
    // The whole app scrolls as one page below 720 pixels: the bar at the end.
    if (auto* scroll = qobject_cast<QAbstractScrollArea*>(root)) {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    }
    ok = save(root, out, QStringLiteral("shell_800x700_scrolled.png")) && ok;
    resizeAndWait(root, 1366, 768);
    // F2 opens the point of sale.
    root->activateWindow();
    // The key goes to the focused widget, as a real key press would, or to the root when nothing
    // has the focus.
    QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : root, Qt::Key_F2);
    QTest::qWait(700);
    ok = save(root, out, QStringLiteral("shell_1366x768_sale.png")) && ok;
    if (auto* stock = root->findChild<QAbstractButton*>(QStringLiteral("sideItem_stock"))) {
        stock->click();
        QTest::qWait(700);
        ok = save(root, out, QStringLiteral("shell_1366x768_stock.png")) && ok;
    }
    // The root UI uses the services, which live until main returns, so it is deleted while they
    // still exist.
    delete root;
    QCoreApplication::processEvents();

    // The screen a switched-off seller sees instead of the shell.
    tendaro::AccessRevokedScreen revoked;
    revoked.resize(1366, 768);
    revoked.show();
    QTest::qWait(300);
    ok = save(&revoked, out, QStringLiteral("access_revoked_1366x768.png")) && ok;
    QCoreApplication::processEvents();
    return ok ? 0 : 1;
}
