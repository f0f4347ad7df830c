#pragma once
// Facts about this build of the app: the names that make up the per-user
// application folder, and the compiled defaults of every deployment setting
// (overridable per installation, see Settings).

#include "platform/app_info.h"

#include <QList>
#include <QString>

namespace tendaro::app_info {

// One deployment setting: its INI key ("group/name") and compiled default.
struct SettingDefault
{
    const char* key;
    const char* value;
};

// Every setting the app knows, in a fixed order.
const QList<SettingDefault>& settingDefaults();

} // namespace tendaro::app_info
