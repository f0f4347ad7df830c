// Screens reached by name ("/login", "/tab/stock", …): the areas register
// them with the navigator as they arrive. Until a name is registered its
// place is taken by a plain page that names the screen.
#pragma once

#include <QString>
#include <QWidget>

namespace tendaro {

// The page registered under `name`, made afresh and owned by the caller;
// nullptr when no such name is registered.
QWidget* createNamedPage(const QString& name);

// The page registered under `name`, else a placeholder titled `title`.
QWidget* namedPageOr(const QString& name, const QString& title);

// A page that stands in for a screen still to come: the title and a short
// notice, centred.
class PlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    explicit PlaceholderPage(const QString& title, QWidget* parent = nullptr);
    QString title() const { return m_title; }

private:
    QString m_title;
};

// Replaces everything on the window's root navigator with the sign-in
// screen ("/login"), once: nothing happens when the sign-in screen is
// already on top. `context` is any widget in the window.
void replaceAllWithSignIn(QWidget* context);

// Replaces everything on the window's root navigator with the splash screen
// ("/splash"): the app starts again, bound to the shop now active.
void replaceAllWithSplash(QWidget* context);

} // namespace tendaro
