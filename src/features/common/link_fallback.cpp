/*
 * Copies first and reports second, so the text reaches the clipboard even when the screen can no
 * longer show a message.
 */
#include "features/common/link_fallback.h"

#include "core/widgets/lifetime_guard.h"
#include "core/widgets/navigator.h"
#include "core/widgets/snack_bar.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QWidget>

#include <chrono>

namespace tendaro {

namespace {

constexpr std::chrono::milliseconds kFailureShown{4000};

} // namespace

void copyAfterFailedLink(QWidget* screen, const QString& copied, const QString& message)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(copied);
    }
    // The alive check comes first because the other two use `screen`.
    if (ui::LifetimeGuard(screen).isAlive() && screen->isVisible() && !ui::isCovered(screen)) {
        ui::SnackBarOptions shown;
        shown.duration = kFailureShown;
        ui::showSnackBar(screen, message, shown);
    }
}

} // namespace tendaro
