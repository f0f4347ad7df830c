/*
 * Keeps one opener for the whole program, where a later set replaces the earlier; a call with none
 * set logs a line and returns.
 */
#include "features/common/profile_sheet_opener.h"

#include "core/state/detached.h"

namespace tendaro {

namespace {

ProfileSheetOpener& opener()
{
    static ProfileSheetOpener slot;
    return slot;
}

} // namespace

void setProfileSheetOpener(ProfileSheetOpener value)
{
    opener() = std::move(value);
}

void openProfileSheet(QWidget* context)
{
    if (!opener()) {
        debugLog(QStringLiteral("openProfileSheet: no profile panel registered"));
        return;
    }
    opener()(context);
}

} // namespace tendaro
