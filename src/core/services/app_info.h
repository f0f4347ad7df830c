#pragma once
// Facts about this build of the app: the names that make up the per-user
// application folder, and the compiled defaults of every deployment setting
// (overridable per installation, see Settings).

#include <QList>
#include <QString>

namespace tendaro::app_info {

// Company and product names; together they name the per-user folder.
inline constexpr const char* kCompanyName = "Tendaro";
inline constexpr const char* kProductName = "Tendaro";

// One deployment setting: its INI key ("group/name") and compiled default.
struct SettingDefault
{
    const char* key;
    const char* value;
};

// Every setting the app knows, in a fixed order.
const QList<SettingDefault>& settingDefaults();

} // namespace tendaro::app_info
