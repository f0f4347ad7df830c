/*
 * Builds a full-page notice with a titled top bar, an icon and a line of text, and opens the page
 * for this route. Opening prefers whatever page is registered under the route name and falls back
 * to the notice built here, so callers need not know which one appears.
 */
#include "features/inventory/bulk_import_placeholder.h"

#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/navigator.h"
#include "widgets/top_bar.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tendaro::inventory {

using namespace tendaro::ui;

BulkImportPlaceholder::BulkImportPlaceholder(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("bulkImportPage"));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new TopBar(title(), true, this));
    // The spare height is split 1 to 2 between this stretch and the last one, so the icon and text
    // sit above the middle.
    layout->addStretch(1);
    auto* icon = new IconView(QStringLiteral("upload_file"), 56, color::of(color::kFaintInk), this);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    auto* text = new QLabel(QStringLiteral("Kupakia bidhaa nyingi kwa CSV kunakuja hivi karibuni."), this);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, color::of(color::kMutedInk));
    text->setPalette(palette);
    layout->addWidget(text);
    layout->addStretch(2);
}

void openBulkImport(QWidget* context)
{
    Navigator* nav = Navigator::of(context);
    if (nav == nullptr) {
        return;
    }
    // Exactly one branch runs, so the fallback page is created only when the route name is
    // unknown. The page's result is dropped by the empty callback.
    auto task = Navigator::hasRoute(BulkImportPlaceholder::routeName())
        ? nav->pushNamed(BulkImportPlaceholder::routeName())
        : nav->push(new BulkImportPlaceholder);
    launchDetached(
        std::move(task), [](const RouteResult&) {}, QStringLiteral("Pakia CSV"));
}

} // namespace tendaro::inventory
