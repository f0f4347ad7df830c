// The program: opens the main window, registers the platform services and
// hands both to the app library from the "data" folder.
#include "host/host_helpers.h"
#include "host/host_window.h"
#include "host/plugins.h"
#include "host/quit_on_signal.h"
#include "host/win/host_win.h"
#include "platform/app_info.h"
#include "platform/platform_services.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLibrary>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

using namespace tendaro;

namespace {

QStringList argumentsFor(int argc, char** argv)
{
#ifdef _WIN32
    (void)argc;
    (void)argv;
    const auto args = host::win::commandLineArguments();
#else
    const auto args = host::programArguments(argc, argv);
#endif
    QStringList out;
    for (const auto& a : args) {
        out << QString::fromUtf8(a);
    }
    return out;
}

// Shows the start-up failure, writes it to stderr, and ends the loop with 1.
void failStartUp(const QString& message, QWidget* parent, bool& failed)
{
    if (failed) {
        return;
    }
    failed = true;
    std::fprintf(stderr, "%s\n", qUtf8Printable(message));
    std::fflush(stderr);
    auto* box = new QMessageBox(
        QMessageBox::Critical, QString::fromUtf8(app_info::kWindowTitle), message, QMessageBox::Ok, parent);
    // A folder's name in the text is shown as written, never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, qApp, [] { QCoreApplication::exit(1); });
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        // Nobody can press OK on a headless run.
        QTimer::singleShot(500, box, [box] { box->done(QMessageBox::Ok); });
    }
    box->open();
}

} // namespace

int main(int argc, char** argv)
{
    host::win::setUpConsole();
    host::win::initializeCom();

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QString::fromUtf8(app_info::kCompanyName));
    QApplication::setApplicationName(QString::fromUtf8(app_info::kProductName));
    QApplication::setApplicationVersion(QString::fromUtf8(app_info::kProductVersion));
    host::quitOnTerminationSignals();

    host::HostWindow window;
    host::Plugins plugins(&window);
    bool failed = false;

    platform::HostContext context;
    context.window = &window;
    context.plugins = &plugins.registry();
    context.arguments = argumentsFor(argc, argv);
    context.dataFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/data");
    context.setContent = [&window](QWidget* root) { window.setContent(root); };
    context.fail = [&window, &failed](const QString& message) { failStartUp(message, &window, failed); };

    QLibrary library(QDir(context.dataFolder).filePath(QString::fromUtf8(app_info::kAppLibraryFile)));
    auto entry = reinterpret_cast<platform::AppEntryPoint>(library.resolve(app_info::kAppEntryPoint));
    if (entry == nullptr) {
        // What the loader said is for the log; the owner reads the sentence.
        std::fprintf(stderr, "Start-up: the app library cannot be loaded: %s\n",
            qUtf8Printable(library.errorString()));
        failStartUp(
            QStringLiteral("Tendaro haikuweza kuanza: sehemu ya programu haipatikani."), nullptr, failed);
    } else {
        entry(&context);
    }

    const int code = QApplication::exec();
    host::win::uninitializeCom();
    return failed ? 1 : code;
}
