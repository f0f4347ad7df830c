// Choosing a category: the picker sheet ("Chagua Kundi") and the dialog that
// makes a new one ("Tengeneza Kundi Jipya"). Categories are free texts shared
// by products and services; "General" is the default and always first.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace tendaro {
class BusinessState;
}

namespace tendaro::inventory {

inline QString generalCategory()
{
    return QStringLiteral("General");
}

// "General" followed by the ledger's categories without it: first and once.
QStringList categoryChoices(const BusinessState& business);

// What the picker sheet hands back.
struct KundiChoice
{
    enum class Kind { Category, CreateNew };
    Kind kind = Kind::Category;
    QString category;
};

// The picker sheet; `current` is drawn bold with a check mark. None when it
// was closed without a choice.
QCoro::Task<std::optional<KundiChoice>> showKundiSheet(
    QWidget* context, BusinessState* business, QString current);

// The new-category dialog with `hint` in its field. On "Hifadhi" with a name
// that is not blank after trimming, the name is added to the shop's custom
// categories (kept as it is when already there) and handed back trimmed; a
// blank name is refused with a line under the field. None on "Ghairi" or a
// dismissal.
QCoro::Task<std::optional<QString>> createKundiDialog(
    QWidget* context, BusinessState* business, QString hint);

// The sheet, then the dialog when the sheet's button asked for it: the
// category the form should take, or none.
QCoro::Task<std::optional<QString>> pickCategory(
    QWidget* context, BusinessState* business, QString current, QString newCategoryHint);

} // namespace tendaro::inventory
