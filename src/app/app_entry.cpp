// The app library's exported entry point: brings the system up in its fixed
// order and puts the root UI into the program's window.
#include "app/start_up.h"
#include "platform/app_info.h"
#include "platform/platform_services.h"
#include "store/log.h"
#include "store/morv.h"

#include <QDebug>
#include <QLabel>
#include <QString>

#include <exception>
#include <filesystem>
#include <system_error>

namespace {

QString startUpFailure(const std::exception& e)
{
    const QString detail = QString::fromUtf8(e.what());
    if (const auto* fsError = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
        const auto code = fsError->code();
        if (code == std::errc::resource_unavailable_try_again || code == std::errc::operation_would_block) {
            return QStringLiteral("Tendaro haikuweza kuanza: Tendaro tayari inatumika kwenye kompyuta hii. "
                                  "Funga dirisha lingine la Tendaro kisha ujaribu tena. (%1)")
                .arg(detail);
        }
    }
    return QStringLiteral("Tendaro haikuweza kuanza: %1").arg(detail);
}

} // namespace

extern "C" Q_DECL_EXPORT void tendaro_app_main(tendaro::platform::HostContext* context)
{
    morv::setLogSink([](std::string_view line) {
        qDebug().noquote() << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    });
    try {
        tendaro::openRecordStore(morv::Morv(), tendaro::applicationFolder());
    } catch (const std::exception& e) {
        context->fail(startUpFailure(e));
        return;
    }
    auto* root = new QLabel(QString::fromUtf8(tendaro::app_info::kAppTitle));
    root->setAlignment(Qt::AlignCenter);
    context->setContent(root);
}
