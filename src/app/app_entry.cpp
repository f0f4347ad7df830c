// The app library's exported entry point: brings the system up in its fixed
// order and puts the root UI into the program's window.
#include "app/app_services.h"
#include "app/root_ui.h"
#include "app/start_up.h"
#include "core/state/detached.h"
#include "core/util/clock.h"
#include "platform/platform_services.h"
#include "store/log.h"
#include "store/morv.h"

#include <QCoreApplication>
#include <QDebug>
#include <QString>

#include <filesystem>
#include <system_error>

namespace {

// The clock the host asks for, installed before anything reads the time.
void installClock(const tendaro::platform::HostContext& context)
{
    if (context.plugins == nullptr || !context.plugins->clockStart) {
        return;
    }
    // Lives as long as the process: timers may still point at it at exit.
    static auto* clock = new tendaro::ShiftedClock(
        std::chrono::time_point_cast<tendaro::Micros>(*context.plugins->clockStart));
    tendaro::Clock::setCurrent(clock);
}

QCoro::Task<> runApp(tendaro::platform::HostContext* context)
{
    installClock(*context);
    // Lives until the event loop ends; torn down while Qt is still up.
    auto* services = new tendaro::AppServices(morv::Morv());
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [services] { delete services; });
    tendaro::AppServices::Options options;
    options.appFolder = tendaro::applicationFolder();
    auto started = co_await services->start(options);
    if (!started) {
        context->fail(tendaro::AppServices::startUpFailureMessage(started.error()));
        co_return;
    }
    context->setContent(tendaro::createRootUi(*services, options.appFolder, context->plugins));
}

} // namespace

extern "C" Q_DECL_EXPORT void tendaro_app_main(tendaro::platform::HostContext* context)
{
    morv::setLogSink([](std::string_view line) {
        qDebug().noquote() << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    });
    tendaro::launchDetached(
        runApp(context), [] {}, QStringLiteral("main"));
}
