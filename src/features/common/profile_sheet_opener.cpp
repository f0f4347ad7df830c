#include "features/common/profile_sheet_opener.h"

#include <QDebug>

namespace tendaro {

namespace {

ProfileSheetOpener& opener()
{
    static ProfileSheetOpener slot;
    return slot;
}

} // namespace

void setProfileSheetOpener(ProfileSheetOpener fn)
{
    opener() = std::move(fn);
}

void openProfileSheet(QWidget* context)
{
    if (!opener()) {
        qDebug().noquote() << "No profile panel to open";
        return;
    }
    opener()(context);
}

} // namespace tendaro
