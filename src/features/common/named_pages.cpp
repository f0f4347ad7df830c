/*
 * Turns route names into pages through the navigator's registry, with a placeholder for names that
 * have none. The two replaceAll functions build on that: they find the root navigator from any
 * widget, make the page and swap out the whole stack without waiting for the result. Without a
 * root navigator they do nothing.
 */
#include "named_pages.h"

#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/widgets/navigator.h"
#include "widgets/empty_illustration.h"

#include <QVBoxLayout>

namespace tendaro {

namespace {

const QString kLoginRoute = QStringLiteral("/login");
const QString kLoginTitle = QStringLiteral("Ingia");
const QString kSplashRoute = QStringLiteral("/splash");

} // namespace

QWidget* createNamedPage(const QString& name)
{
    return ui::Navigator::createPage(name);
}

// `title` is used only for the placeholder; a registered page brings its own.
QWidget* namedPageOr(const QString& name, const QString& title)
{
    if (QWidget* page = createNamedPage(name)) {
        return page;
    }
    return new PlaceholderPage(title);
}

PlaceholderPage::PlaceholderPage(const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
{
    setObjectName(QStringLiteral("placeholderPage"));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    ui::EmptyIllustrationSpec spec;
    spec.icon = QStringLiteral("construction");
    spec.title = title;
    spec.message = QStringLiteral("Sehemu hii inakuja hivi karibuni.");
    spec.size = 120;
    auto* notice = new ui::EmptyIllustration(spec, this);
    notice->setObjectName(QStringLiteral("placeholderNotice"));
    layout->addWidget(notice);
    layout->addStretch(1);
}

void replaceAllWithSignIn(QWidget* context)
{
    ui::Navigator* root = ui::Navigator::rootOf(context);
    if (root == nullptr) {
        return;
    }
    const QStringList names = root->routeNames();
    // The last name is the top route. Without this test a second call would replace a sign-in
    // screen the user may already be typing in.
    if (!names.isEmpty() && names.constLast() == kLoginRoute) {
        return;
    }
    launchDetached(
        root->replaceAll(namedPageOr(kLoginRoute, kLoginTitle), {.name = kLoginRoute}),
        [](const ui::RouteResult&) {}, QStringLiteral("replaceAllWithSignIn"));
}

// Has no test for a splash already on top, unlike replaceAllWithSignIn: each call builds a fresh
// page and starts over. The swap is made without a transition.
void replaceAllWithSplash(QWidget* context)
{
    ui::Navigator* root = ui::Navigator::rootOf(context);
    if (root == nullptr) {
        return;
    }
    launchDetached(
        root->replaceAll(namedPageOr(kSplashRoute, QStringLiteral("Tendaro")),
            {.name = kSplashRoute, .transition = ui::RouteTransition::None}),
        [](const ui::RouteResult&) {}, QStringLiteral("replaceAllWithSplash"));
}

} // namespace tendaro
