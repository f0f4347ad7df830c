// The offer of a newer build of the app, once the shell is up.
#pragma once

#include "core/services/update_service.h"

#include <QCoro/QCoroTask>

class QWidget;

namespace tendaro {

// A build below the offer's minimum (when it names one) may not keep running.
bool isUpdateRequired(const AppUpdateInfo& info, qint64 installedBuild);

// The update dialog: "Sasisha" opens the update page ("/update" once it is
// registered); "Baadaye" or closing it puts the build off for a day through
// `updates` (may be null). A required update offers no way round it: the
// dialog cannot be dismissed and has no "Baadaye". Completes when closed.
QCoro::Task<void> showUpdatePrompt(
    QWidget* context, AppUpdateInfo info, bool required, UpdateService* updates);

} // namespace tendaro
