/*
 * Lets the user pick a category from a bottom sheet or create one in a dialog, as coroutines that
 * resume when the sheet or dialog closes. The sheet answers through its route result: a text for a
 * category, an integer for the create button. The combined picker turns that answer into either
 * the chosen name or a second step, the dialog. The dialog stores the new name while it is still
 * open, and each step yields none when nothing was chosen.
 */
#include "features/inventory/category_sheet.h"

#include "core/state/business_state.h"
#include "core/theme/colors.h"
#include "core/theme/theme.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/buttons.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/lifetime_guard.h"
#include "features/common/storage_refusal.h"
#include "features/inventory/option_list.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace tendaro::inventory {

using namespace tendaro::ui;

namespace {
// The sheet's answer for its "Tengeneza Kundi Jipya" button; a category
// comes back as its text.
constexpr int kCreateNew = 1;
// Beyond this many entries the list scrolls inside the sheet.
constexpr int kVisibleEntries = 7;
constexpr int kEntryHeight = 48;
} // namespace

// Puts the default first and skips it in the ledger's own list, so the result is never empty.
// Categories "Vinywaji", "General", "Sabuni" come out as "General", "Vinywaji", "Sabuni". The
// comparison is exact, so "general" would stay as an entry of its own.
QStringList categoryChoices(const BusinessState& business)
{
    QStringList out{generalCategory()};
    for (const QString& name : business.categories()) {
        if (name != generalCategory()) {
            out.append(name);
        }
    }
    return out;
}

QCoro::Task<std::optional<KundiChoice>> showKundiSheet(
    QWidget* context, BusinessState* business, QString current)
{
    // The list is fixed when the sheet opens.
    const QStringList choices = business ? categoryChoices(*business) : QStringList{generalCategory()};
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("kundiSheet"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 4, 20, 18);
    layout->setSpacing(8);
    layout->addWidget(makeSheetTitle(QStringLiteral("Chagua Kundi")));

    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(2);
    for (const QString& name : choices) {
        // When `current` matches no choice, no entry is marked as selected.
        auto* entry = new OptionEntry(QStringLiteral("folder"), name, name == current);
        entry->setObjectName(QStringLiteral("kundiEntry"));
        QObject::connect(entry, &QAbstractButton::clicked, entry, [entry, name] { closeRoute(entry, name); });
        listLayout->addWidget(entry);
    }
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(list);
    // Each entry counts with its 2 pixels of list spacing: 3 choices give 3 * 50 = 150, while 7 or
    // more stay at 350 and scroll.
    const int shown = std::min<int>(static_cast<int>(choices.size()), kVisibleEntries);
    scroll->setFixedHeight(shown * (kEntryHeight + 2));
    layout->addWidget(scroll);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1").arg(color::css(color::kDivider)));
    layout->addWidget(divider);
    QPushButton* create
        = makeButton(QStringLiteral("Tengeneza Kundi Jipya"), ButtonVariant::Outlined, QStringLiteral("add"));
    create->setObjectName(QStringLiteral("kundiCreate"));
    QObject::connect(create, &QPushButton::clicked, create, [create] { closeRoute(create, kCreateNew); });
    layout->addWidget(create);

    SheetOptions options;
    options.showHandle = true;
    const RouteResult result = co_await showBottomSheet(context, content, options);
    if (!result) {
        co_return std::nullopt;
    }
    // The type is checked before the value because a category named "1" would also convert to the
    // integer 1 and be mistaken for the create button.
    if (result->typeId() == QMetaType::Int && result->toInt() == kCreateNew) {
        co_return KundiChoice{KundiChoice::Kind::CreateNew, {}};
    }
    co_return KundiChoice{KundiChoice::Kind::Category, result->toString()};
}

QCoro::Task<std::optional<QString>> createKundiDialog(QWidget* context, BusinessState* business, QString hint)
{
    // Both pointers become null if their object is destroyed while the dialog is open, so the save
    // step and the code after the wait can test them.
    QPointer<BusinessState> ledger(business);
    QPointer<QWidget> where(context);
    TextFieldDialogSpec spec;
    spec.title = QStringLiteral("Tengeneza Kundi Jipya");
    spec.hint = hint;
    spec.confirmLabel = QStringLiteral("Hifadhi");
    spec.blankMessage = QStringLiteral("Weka jina la kundi");
    spec.name = true;
    spec.dialogName = QStringLiteral("kundiDialog");
    spec.fieldName = QStringLiteral("kundiName");
    spec.cancelName = QStringLiteral("kundiCancel");
    spec.confirmName = QStringLiteral("kundiSave");
    // Stored while the dialog is open: a refusal keeps the name typed there.
    spec.save = [ledger, where](const QString& name) {
        // True lets the dialog close. With no name or no ledger nothing is stored, and the check
        // after the wait turns this case into none.
        if (name.isEmpty() || !ledger) {
            return true;
        }
        ledger->addCustomCategory(name);
        // Asked only after the add, since it reports whether storage refused that change; false
        // keeps the dialog open.
        return !refusedByStorage(where, *ledger);
    };
    auto asking = showTextFieldDialog(context, std::move(spec));
    const std::optional<QString> result = co_await std::move(asking);
    if (!result || result->isEmpty() || !ledger) {
        co_return std::nullopt;
    }
    co_return *result;
}

QCoro::Task<std::optional<QString>> pickCategory(
    QWidget* context, BusinessState* business, QString current, QString newCategoryHint)
{
    // `context` can be destroyed during either wait, so the guard is tested after each one, and
    // the dialog never opens over a widget that is gone.
    LifetimeGuard guard(context);
    const auto choice = co_await showKundiSheet(context, business, current);
    if (!guard || !choice) {
        co_return std::nullopt;
    }
    if (choice->kind == KundiChoice::Kind::Category) {
        co_return choice->category;
    }
    const auto made = co_await createKundiDialog(context, business, newCategoryHint);
    if (!guard) {
        co_return std::nullopt;
    }
    co_return made;
}

} // namespace tendaro::inventory
