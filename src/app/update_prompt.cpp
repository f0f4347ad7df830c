/*
 * Asks the user about a newer build and acts on the answer. The coroutine fills a dialog
 * description from the offer, suspends until the dialog closes, then either pushes the update
 * route or puts the offer off through the update service. Whether the update is required is
 * decided by the caller, so isUpdateRequired() has to be asked first.
 */
#include "update_prompt.h"

#include "core/state/detached.h"
#include "core/widgets/dialogs.h"

#include <QPointer>

namespace tendaro {

namespace {

const QString kUpdateRoute = QStringLiteral("/update");
constexpr int kAccept = 1;
constexpr int kLater = 0;

QString promptText(const AppUpdateInfo& info, bool required)
{
    QString text = QStringLiteral("Toleo jipya la Tendaro (%1) liko tayari.").arg(info.version);
    for (const QString& note : info.notes) {
        text += QStringLiteral("\n• ") + note;
    }
    if (required) {
        text += QStringLiteral("\n\nToleo ulilonalo halitumiki tena: sasisha ili uendelee.");
    }
    return text;
}

} // namespace

bool isUpdateRequired(const AppUpdateInfo& info, qint64 installedBuild)
{
    // A minimum of 0 or less means the offer names none. With a minimum of 120, build 119 must
    // update and build 120 may go on.
    return info.minBuild > 0 && installedBuild < info.minBuild;
}

QCoro::Task<void> showUpdatePrompt(
    QWidget* context, AppUpdateInfo info, bool required, UpdateService* updates)
{
    // The widget can be destroyed while the dialog is open; the guard then reads null and no
    // navigation is tried.
    QPointer<QWidget> guard(context);
    ui::MessageDialogSpec spec;
    spec.title = QStringLiteral("Sasisha Tendaro");
    spec.text = promptText(info, required);
    spec.icon = QStringLiteral("system_update");
    spec.dismissible = !required;
    if (!required) {
        spec.buttons.push_back({QStringLiteral("Baadaye"), kLater, ui::ButtonVariant::Text});
    }
    spec.buttons.push_back({QStringLiteral("Sasisha"), kAccept, ui::ButtonVariant::Filled});
    auto dialog = ui::showMessageDialog(context, std::move(spec));
    const ui::RouteResult answer = co_await std::move(dialog);
    // A dialog closed without a button gives an empty answer, which takes the same path as kLater.
    if (answer && answer->toInt() == kAccept) {
        if (guard && ui::Navigator::hasRoute(kUpdateRoute)) {
            if (ui::Navigator* root = ui::Navigator::rootOf(guard)) {
                launchDetached(
                    root->pushNamed(kUpdateRoute), [](const ui::RouteResult&) {},
                    QStringLiteral("update page"));
            }
        }
        co_return;
    }
    if (updates != nullptr) {
        auto snooze = updates->snoozeFor(info);
        const auto snoozed = co_await std::move(snooze);
        if (!snoozed) {
            debugLog(QStringLiteral("showUpdatePrompt: ") + snoozed.error());
        }
    }
}

} // namespace tendaro
