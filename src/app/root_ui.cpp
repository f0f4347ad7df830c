#include "root_ui.h"

#include "app/app_services.h"
#include "core/documents/document_fonts.h"
#include "core/theme/theme.h"
#include "core/widgets/responsive.h"
#include "platform/app_info.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace tendaro {

namespace {

// Stands in for the splash screen until the screens exist.
QWidget* firstScreen()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* title = new QLabel(QString::fromUtf8(app_info::kAppTitle), page);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    return page;
}

} // namespace

QWidget* createRootUi(AppServices& services)
{
    Q_UNUSED(services);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        ui::installRootTheme(*app);
    }
    // Printed documents use their own bundled fonts on every computer.
    docs::registerDocumentFonts();
    auto* wrapper = new ui::MinHeightWrapper;
    wrapper->setWindowTitle(QString::fromUtf8(app_info::kAppTitle));
    wrapper->setContent(firstScreen());
    return wrapper;
}

} // namespace tendaro
