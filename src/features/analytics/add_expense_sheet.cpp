/*
 * Shows the form for recording an expense in a bottom sheet: date, category, amount, optional note
 * and, for the owner, a private switch. paintRows() redraws the tappable rows from m_date,
 * m_category and m_noteOpen after a change. Date and category are picked in coroutines started by
 * clicks on their rows; the category sheet hands its choice back as a route result, and a new
 * category goes through a dialog that stores it. save() checks the form, adds the expense to the
 * business state and, unless storage refuses it, shows a toast and closes the sheet.
 */
#include "features/analytics/add_expense_sheet.h"

#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/buttons.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/labels.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/navigator.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/surfaces.h"
#include "core/widgets/toast.h"
#include "features/analytics/expense_list.h"
#include "features/common/day_format.h"
#include "features/common/sale_date_choice.h"
#include "features/common/storage_refusal.h"
#include "models/customer.h"
#include "widgets/money_field.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace tendaro::analytics {

using namespace tendaro::ui;

namespace {

constexpr int kPad = 20;
constexpr int kNoteLines = 3;
constexpr int kTintAlpha = 30;
// The category sheet's result for its last row. Category names come back with a leading =, so a
// category that is itself called + arrives as =+ and is not taken for this.
const QString kNewCategory = QStringLiteral("+");

// A tappable row with a bordered rounded box; its content is laid out inside.
class BoxRow : public QAbstractButton
{
public:
    explicit BoxRow(bool boxed, QWidget* parent = nullptr)
        : QAbstractButton(parent)
        , m_boxed(boxed)
    {
        setCursor(Qt::PointingHandCursor);
        // A click on a row leaves the keyboard focus where it is, for example in the amount field.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_boxed) {
            p.setPen(QPen(color::of(color::kFieldBorder), 1));
            p.setBrush(color::of(underMouse() ? color::kTileHover : color::kWhite));
            // The 1 pixel pen is centred on the path; moving half a pixel inwards keeps the whole
            // border inside the widget.
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius::kField, radius::kField);
        } else if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(color::of(color::kSideBarHover));
            p.drawRoundedRect(QRectF(rect()), radius::kField, radius::kField);
        }
    }

private:
    bool m_boxed;
};

// The owner's private switch: a track with a sliding knob.
class PrivateSwitch : public QAbstractButton
{
public:
    explicit PrivateSwitch(QWidget* parent = nullptr)
        : QAbstractButton(parent)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(46, 26);
        setObjectName(QStringLiteral("privateSwitch"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color::of(isChecked() ? color::kNavy : color::kFieldBorder));
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.setBrush(color::of(color::kWhite));
        // At the fixed size of 46 by 26 the knob is 20 across and 3 from the edges: its left side
        // is at 3 when off and at 46 - 20 - 3 = 23 when on.
        const qreal d = height() - 6;
        p.drawEllipse(QRectF(isChecked() ? width() - d - 3 : 3, 3, d, d));
    }
};

// The icon is transparent to the mouse, so the row it sits in takes clicks there directly.
QLabel* iconLabel(const QString& name, int size, QRgb colour, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(iconPixmap(name, size, color::of(colour)));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QHBoxLayout* rowLayout(QWidget* row)
{
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(10);
    return layout;
}

QLabel* passiveText(const QString& text, qreal size, QFont::Weight weight, QRgb ink, QWidget* parent)
{
    QLabel* label = textLabel(text, size, weight, ink, parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A category row of the category sheet: the icon in a tinted square and the name.
QAbstractButton* categoryOption(const QString& name, QWidget* parent)
{
    auto* row = new BoxRow(false, parent);
    row->setObjectName(QStringLiteral("categoryOption"));
    // The name is drawn by a child label, so the button has no text of its own for assistive tools
    // to read.
    row->setAccessibleName(name);
    QHBoxLayout* layout = rowLayout(row);
    const QRgb colour = categoryColor(name);
    auto* tile = iconLabel(categoryIcon(name), 20, colour, row);
    tile->setFixedSize(36, 36);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;")
                            .arg(color::css(color::withAlpha(colour, kTintAlpha))));
    layout->addWidget(tile);
    QLabel* text = elidedLabel(name, 15, QFont::Medium, color::kInk, row);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(text, 1);
    return row;
}

} // namespace

// Builds the form from top to bottom. paintRows() comes last because it fills widgets made on the
// way: the date and category texts, the category icon and the note toggle.
AddExpenseSheet::AddExpenseSheet(
    const ScreenContext& context, bool isOwner, QWidget* toastContext, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_owner(isOwner)
    , m_toastContext(toastContext)
{
    setObjectName(QStringLiteral("addExpenseSheet"));
    m_date = new SaleDateChoice(this, context.auth, false);
    connect(m_date, &SaleDateChoice::changed, this, &AddExpenseSheet::paintRows);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPad, 4, kPad, kPad);
    layout->setSpacing(12);
    auto* title = textLabel(QStringLiteral("Rekodi Matumizi"), 19, QFont::Bold, color::kNavy, this);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    // Date.
    m_dateRow = new BoxRow(true, this);
    m_dateRow->setObjectName(QStringLiteral("expenseDateRow"));
    QHBoxLayout* date = rowLayout(m_dateRow);
    date->addWidget(iconLabel(QStringLiteral("calendar_today"), 20, color::kNavy, m_dateRow));
    m_dateText = passiveText(QString(), 15, QFont::Medium, color::kInk, m_dateRow);
    m_dateText->setObjectName(QStringLiteral("expenseDateText"));
    date->addWidget(m_dateText, 1);
    date->addWidget(iconLabel(QStringLiteral("expand_more"), 22, color::kMutedInk, m_dateRow));
    // The slot cannot wait for the picker, so the coroutine runs detached; a new date reaches the
    // row through the changed signal rather than through a result.
    connect(m_dateRow, &QAbstractButton::clicked, this, [this] {
        launchDetached(
            m_date->pick(), [] {}, QStringLiteral("AddExpenseSheet date"));
    });
    layout->addWidget(m_dateRow);

    // Category.
    m_categoryRow = new BoxRow(true, this);
    m_categoryRow->setObjectName(QStringLiteral("expenseCategoryRow"));
    QHBoxLayout* category = rowLayout(m_categoryRow);
    m_categoryIcon = iconLabel(QStringLiteral("category"), 20, color::kMutedInk, m_categoryRow);
    category->addWidget(m_categoryIcon);
    m_categoryText = elidedLabel(QString(), 15, QFont::Medium, color::kFaintInk, m_categoryRow);
    m_categoryText->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_categoryText->setObjectName(QStringLiteral("expenseCategoryText"));
    category->addWidget(m_categoryText, 1);
    category->addWidget(iconLabel(QStringLiteral("expand_more"), 22, color::kMutedInk, m_categoryRow));
    connect(m_categoryRow, &QAbstractButton::clicked, this, [this] {
        launchDetached(
            showCategorySheet(), [] {}, QStringLiteral("AddExpenseSheet categories"));
    });
    layout->addWidget(m_categoryRow);

    // Amount.
    layout->addWidget(textLabel(QStringLiteral("Kiasi"), 14, QFont::DemiBold, color::kInk, this));
    m_amount = new QLineEdit(this);
    m_amount->setObjectName(QStringLiteral("expenseAmount"));
    m_amount->setPlaceholderText(QStringLiteral("0"));
    m_amount->setMinimumHeight(50);
    m_amount->setFont(styleFont(18, QFont::Bold));
    makeDigitsOnly(m_amount);
    auto* suffix = textLabel(MoneyField::suffix(), 14, QFont::DemiBold, color::kMutedInk, m_amount);
    // This layout sits inside the line edit itself; the stretch pushes the suffix to its right
    // end.
    auto* amountLayout = new QHBoxLayout(m_amount);
    amountLayout->setContentsMargins(0, 0, 14, 0);
    amountLayout->addStretch(1);
    amountLayout->addWidget(suffix);
    connect(m_amount, &QLineEdit::returnPressed, this, [this] { save(); });
    layout->addWidget(m_amount);

    // Note.
    m_noteToggle = new BoxRow(false, this);
    m_noteToggle->setObjectName(QStringLiteral("noteToggle"));
    layout->addWidget(m_noteToggle);
    connect(m_noteToggle, &QAbstractButton::clicked, this, [this] { setNoteOpen(!m_noteOpen); });
    m_note = new QPlainTextEdit(this);
    m_note->setObjectName(QStringLiteral("expenseNote"));
    m_note->setPlaceholderText(QStringLiteral("Andika maelezo ya ziada..."));
    // Tab moves on to the next widget instead of typing a tab into the note.
    m_note->setTabChangesFocus(true);
    // The height is fixed from the font: a line spacing of 18 gives 18 * 3 + 24 = 78 pixels, and a
    // longer note scrolls.
    const int lineHeight = QFontMetrics(m_note->font()).lineSpacing();
    m_note->setFixedHeight(lineHeight * kNoteLines + 24);
    m_note->setVisible(false);
    layout->addWidget(m_note);

    // Private, for the owner.
    if (m_owner) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("privateRow"));
        QHBoxLayout* line = rowLayout(row);
        auto* lock = iconLabel(QStringLiteral("lock_open"), 22, color::kNavy, row);
        lock->setObjectName(QStringLiteral("privateLock"));
        line->addWidget(lock);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(
            textLabel(QStringLiteral("Matumizi Binafsi"), 15, QFont::DemiBold, color::kInk, row));
        auto* sub = textLabel(QStringLiteral("Wauzaji hawataona haya. Yanabaki kwenye ripoti zako."), 12,
            QFont::Normal, color::kMutedInk, row);
        sub->setWordWrap(true);
        texts->addWidget(sub);
        line->addLayout(texts, 1);
        // Made for the owner only, so save() tests m_private before reading it.
        m_private = new PrivateSwitch(row);
        connect(m_private, &QAbstractButton::toggled, lock, [lock](bool on) {
            lock->setPixmap(iconPixmap(on ? u"lock" : u"lock_open", 22, color::of(color::kNavy)));
        });
        line->addWidget(m_private);
        layout->addWidget(row);
    }

    m_save
        = makeButton(QStringLiteral("Hifadhi Matumizi"), ButtonVariant::Danger, QStringLiteral("save"), this);
    m_save->setObjectName(QStringLiteral("saveExpense"));
    m_save->setMinimumHeight(size::kButtonHeight + 4);
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    layout->addWidget(m_save);
    paintRows();
}

// The focus call is bound to m_amount, so it is dropped if the field is destroyed before the event
// loop gets to it.
void AddExpenseSheet::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // After the sheet's own route has settled its focus.
    QTimer::singleShot(0, m_amount, [field = m_amount] { field->setFocus(Qt::OtherFocusReason); });
}

// Runs after a change of date, category or note state and redraws all three, so its callers need
// not say which row changed. The content of the note toggle is built anew each time.
void AddExpenseSheet::paintRows()
{
    const QDate day = m_date->shownDay();
    // No leading zeros: day 5 of month 3 starts as 5/3.
    m_dateText->setText(QStringLiteral("%1/%2/%3").arg(day.day()).arg(day.month()).arg(day.year()));
    if (m_category) {
        m_categoryIcon->setPixmap(
            iconPixmap(categoryIcon(*m_category), 20, color::of(categoryColor(*m_category))));
        m_categoryText->setText(*m_category);
        m_categoryText->setFont(styleFont(15, QFont::Bold));
        QPalette palette = m_categoryText->palette();
        palette.setColor(QPalette::WindowText, color::of(color::kInk));
        m_categoryText->setPalette(palette);
    } else {
        // chooseCategory() sets a category and nothing here clears it, so this branch need not
        // undo the bold font and the ink set above.
        m_categoryText->setText(QStringLiteral("Chagua Aina ya Matumizi"));
    }
    // A widget holds one layout at a time, so rowLayout() runs on the first call only and later
    // calls reuse what it made.
    auto* layout = m_noteToggle->layout() ? static_cast<QHBoxLayout*>(m_noteToggle->layout())
                                          : rowLayout(m_noteToggle);
    // Deleting a layout item does not delete its widget, so both are deleted. The toggle itself
    // stays, as a click on it leads here through setNoteOpen().
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout->setContentsMargins(4, 6, 4, 6);
    layout->addWidget(iconLabel(
        m_noteOpen ? QStringLiteral("notes") : QStringLiteral("add"), 20, color::kNavy, m_noteToggle));
    auto* text = passiveText(
        QStringLiteral("+ Maelezo ya Ziada (hiari)"), 14, QFont::Medium, color::kNavy, m_noteToggle);
    text->setObjectName(QStringLiteral("noteToggleText"));
    layout->addWidget(text, 1);
    layout->addWidget(iconLabel(m_noteOpen ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
        22, color::kNavy, m_noteToggle));
}

void AddExpenseSheet::chooseCategory(const QString& name)
{
    m_category = name;
    paintRows();
}

// Closing only hides the field: the text stays in it, and save() reads it either way.
void AddExpenseSheet::setNoteOpen(bool open)
{
    m_noteOpen = open;
    m_note->setVisible(open);
    paintRows();
    if (open) {
        m_note->setFocus(Qt::OtherFocusReason);
    }
}

void AddExpenseSheet::fail(const QString& text)
{
    showSnackBar(this, text, SnackBarOptions::error());
}

// Returns true only when the expense was added and not refused; the sheet is then closing. The
// category is checked before the amount, so an empty form reports the missing category first.
bool AddExpenseSheet::save()
{
    // Disabling the button does not stop Enter in the amount field, which also calls save(); this
    // flag keeps a second expense from being added.
    if (m_saved) {
        return false;
    }
    // Unreadable or too large for an amount counts as nothing typed.
    const qint64 amount = parseMoney(m_amount->text()).value_or(0);
    if (!m_category) {
        fail(noCategoryText());
        return false;
    }
    if (amount <= 0) {
        fail(badAmountText());
        return false;
    }
    if (!m_context.business) {
        return false;
    }
    m_saved = true;
    m_save->setEnabled(false);
    const QString note = m_note->toPlainText().trimmed();
    Expense expense;
    expense.id = QString::number(DateTime::now().millisecondsSinceEpoch());
    expense.category = *m_category;
    expense.amount = amount;
    expense.date = m_date->dateAtSave();
    expense.recordedBy = expenseUserName(m_context.auth);
    // A note of nothing but spaces or line breaks is trimmed to empty and stored as no note.
    expense.note = note.isEmpty() ? std::nullopt : std::optional<QString>(note);
    expense.isPrivate = m_owner && m_private && m_private->isChecked();
    m_context.business->addExpense(expense);
    // The expense is added first and a refusal is looked for afterwards. On a refusal the flag and
    // the button go back, so the form stays open with its input and can be saved again.
    if (refusedByStorage(this, *m_context.business)) {
        m_saved = false;
        m_save->setEnabled(true);
        return false;
    }
    // The sheet closes next, so the toast is shown for the widget given at construction, with the
    // sheet as the fallback when that pointer is null.
    QWidget* toastAt = m_toastContext ? m_toastContext.data() : this;
    showToast(
        toastAt, QStringLiteral("Matumizi ya %1 yamehifadhiwa").arg(expense.category), ToastKind::Success);
    closeRoute(this, QVariant(true));
    return true;
}

// Builds the list, waits for the sheet's result and acts on it: the new-category marker opens the
// name dialog, a name after = is chosen, and no result leaves the category as it was.
QCoro::Task<> AddExpenseSheet::showCategorySheet()
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("expenseCategorySheet"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(12, 4, 12, 16);
    layout->setSpacing(2);
    auto* title = textLabel(QStringLiteral("Aina ya Matumizi"), 18, QFont::Bold, color::kNavy, content);
    title->setAlignment(Qt::AlignCenter);
    title->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(title);
    auto* scroll = new QScrollArea(content);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* rows = new QWidget;
    fillBackground(rows, color::kWhite);
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(2);
    // With no business state the list is empty, but the row for a new category is still there.
    const QStringList names = m_context.business ? m_context.business->expenseCategories() : QStringList();
    for (const QString& name : names) {
        QAbstractButton* row = categoryOption(name, rows);
        connect(row, &QAbstractButton::clicked, row,
            [row, name] { closeRoute(row, QVariant(QStringLiteral("=") + name)); });
        rowsLayout->addWidget(row);
    }
    auto* divider = new QFrame(rows);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(color::css(color::kDivider)));
    rowsLayout->addWidget(divider);
    auto* add = new BoxRow(false, rows);
    add->setObjectName(QStringLiteral("addCategoryOption"));
    QHBoxLayout* addLayout = rowLayout(add);
    addLayout->addWidget(iconLabel(QStringLiteral("add_circle_outline"), 22, color::kNavy, add));
    addLayout->addWidget(
        passiveText(QStringLiteral("Ongeza Aina Mpya"), 15, QFont::DemiBold, color::kNavy, add), 1);
    connect(add, &QAbstractButton::clicked, add, [add] { closeRoute(add, QVariant(kNewCategory)); });
    rowsLayout->addWidget(add);
    rowsLayout->addStretch(1);
    // `rows` already has its layout and contents here; the scroll area takes ownership of it.
    scroll->setWidget(rows);
    layout->addWidget(scroll, 1);

    auto picking = pickInSheet(this, content);
    const RouteResult result = co_await std::move(picking);
    if (!result) {
        co_return;
    }
    const QString picked = result->toString();
    if (picked == kNewCategory) {
        auto asking = showAddCategoryDialog();
        co_await std::move(asking);
    } else if (picked.startsWith(QLatin1Char('='))) {
        // Drops only the first character: =Dawa selects Dawa, and a name that itself starts with =
        // keeps its own.
        chooseCategory(picked.mid(1));
    }
}

// The save callback stores the name while the dialog is open, so after the wait it only has to be
// chosen. No name, or an empty one, leaves the category alone.
QCoro::Task<> AddExpenseSheet::showAddCategoryDialog()
{
    TextFieldDialogSpec spec;
    spec.title = QStringLiteral("Aina Mpya ya Matumizi");
    spec.hint = QStringLiteral("Mf. Dawa, Matangazo...");
    spec.blankMessage = QStringLiteral("Weka jina la aina");
    spec.name = true;
    spec.dialogName = QStringLiteral("expenseCategoryDialog");
    spec.fieldName = QStringLiteral("expenseCategoryName");
    spec.cancelName = QStringLiteral("expenseCategoryCancel");
    spec.confirmName = QStringLiteral("expenseCategorySave");
    // Stored while the dialog is open: a refusal keeps the name typed there.
    QPointer<BusinessState> business(m_context.business);
    QPointer<AddExpenseSheet> self(this);
    // True accepts the name. That includes an empty name and a business state already destroyed,
    // where there is nothing to store; false reports a refusal.
    spec.save = [business, self](const QString& name) {
        if (name.isEmpty() || !business) {
            return true;
        }
        business->addExpenseCategory(name);
        return !refusedByStorage(self, *business);
    };
    // Taken before the wait, because the sheet may be destroyed while the dialog is open;
    // chooseCategory() touches its widgets and must run only if the guard still holds.
    LifetimeGuard guard(this);
    auto asking = showTextFieldDialog(this, std::move(spec));
    const std::optional<QString> name = co_await std::move(asking);
    if (!guard || !name || name->isEmpty()) {
        co_return;
    }
    chooseCategory(*name);
}

QCoro::Task<> showAddExpenseSheet(QWidget* context, ScreenContext screen, bool isOwner)
{
    // `context` goes in as the place for the success toast, not as the parent.
    auto* content = new AddExpenseSheet(screen, isOwner, context);
    SheetOptions options;
    options.showHandle = true;
    options.scrollControlled = true;
    auto sheet = showBottomSheet(context, content, options);
    // The result is not passed on: save() closes the route with true, but this task has no value.
    co_await std::move(sheet);
}

} // namespace tendaro::analytics
