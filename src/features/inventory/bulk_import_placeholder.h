// Stands in for the CSV import screen until it is built: a page titled
// "Pakia CSV" reached through the route "/bulk-import".
#pragma once

#include <QWidget>

namespace tendaro::inventory {

class BulkImportPlaceholder : public QWidget
{
    Q_OBJECT
public:
    static QString routeName() { return QStringLiteral("/bulk-import"); }
    static QString title() { return QStringLiteral("Pakia CSV"); }

    explicit BulkImportPlaceholder(QWidget* parent = nullptr);
};

// Opens the CSV import over `context`: the page registered under
// "/bulk-import", or this placeholder when no route is registered.
void openBulkImport(QWidget* context);

} // namespace tendaro::inventory
