/*
 * Keeps the main-till messages and repeats the first one as a navy snack bar while the cloud
 * reports itself unreachable. It stores no state: the text on screen tells whether the reminder is
 * already up.
 */
#include "features/common/main_till_notice.h"

#include "cloud/cloud_api.h"
#include "core/widgets/snack_bar.h"

namespace tendaro {

QString mainTillUnreachableText()
{
    return QStringLiteral("Kaunta kuu haipatikani. Mauzo yanaendelea kuhifadhiwa hapa na yatatumwa "
                          "itakapopatikana.");
}

QString mainTillAwayText()
{
    return QStringLiteral("Kaunta kuu haipatikani. Jaribu tena itakapopatikana.");
}

void remindMainTillUnreachable(QWidget* screen, const cloud::CloudApi* cloud)
{
    if (screen == nullptr || cloud == nullptr || !cloud->cloudUnreachable()) {
        return;
    }
    const QString text = mainTillUnreachableText();
    // Several saves in a row would otherwise restart the same message each time.
    if (ui::currentSnackBarText(screen) == text) {
        return;
    }
    ui::SnackBarOptions options = ui::SnackBarOptions::navy();
    options.duration = 4 * ui::duration::kSnackBar; // the cashier must be able to read it through
    ui::showSnackBar(screen, text, options);
}

} // namespace tendaro
