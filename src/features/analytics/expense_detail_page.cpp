/*
 * Builds a page that shows one expense from a copy taken at construction, and runs its deletion.
 * The constructor lays out a top bar and a scrolled column of two cards and a delete button, whose
 * visibility follows canDelete() as AuthState changes. A click starts confirmDelete(), a coroutine
 * that asks, checks the right again, deletes through BusinessState, then closes the page and shows
 * a toast. rowLabels() and rowValue() read the details back from the widgets infoRow() made,
 * finding them by object name, so those names have to stay in step.
 */
#include "features/analytics/expense_detail_page.h"

#include "core/reports/report_data.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/labels.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/navigator.h"
#include "core/widgets/surfaces.h"
#include "core/widgets/toast.h"
#include "features/analytics/expense_list.h"
#include "features/common/day_format.h"
#include "features/common/storage_refusal.h"
#include "widgets/top_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tendaro::analytics {

using namespace tendaro::ui;

namespace {
constexpr int kPad = 16;
constexpr int kTintAlpha = 30;
constexpr int kMaxWidth = 720;

QFrame* card(const QString& name, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    // The #name selector keeps the border on the frame itself; a bare rule would also style the
    // labels inside. The radius needs its own arg() call because the multi-argument form takes
    // only strings.
    frame->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
                             .arg(name, color::css(color::kWhite), color::css(color::kDivider))
                             .arg(radius::kCard));
    return frame;
}

QLabel* tintedIcon(const QString& icon, QRgb colour, int box, int size, int corner, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFixedSize(box, box);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(iconPixmap(icon, size, color::of(colour)));
    // The pixmap is drawn in the full colour, the background in the same colour at alpha 30 of
    // 255. A corner of half the box makes a circle, as in the header (box 64, corner 32).
    label->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                             .arg(color::css(color::withAlpha(colour, kTintAlpha)))
                             .arg(corner));
    return label;
}
} // namespace

ExpenseDetailPage::ExpenseDetailPage(const ScreenContext& context, const Expense& expense, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_expense(expense)
{
    setObjectName(QStringLiteral("expenseDetailPage"));
    fillBackground(this, color::kRootPageBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new TopBar(QStringLiteral("Taarifa za Matumizi"), true, this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    fillBackground(body, color::kRootPageBackground);
    body->setMaximumWidth(kMaxWidth);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(kPad, kPad, kPad, kPad);
    layout->setSpacing(16);

    const QRgb colour = categoryColor(expense.category);
    const QString amount = fmtTzs(expense.amount) + QStringLiteral(" TZS");

    QFrame* header = card(QStringLiteral("expenseHeader"), body);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(16, 22, 16, 22);
    headerLayout->setSpacing(8);
    headerLayout->addWidget(
        tintedIcon(categoryIcon(expense.category), colour, 64, 32, 32, header), 0, Qt::AlignHCenter);
    auto* name = elidedLabel(expense.category, 16, QFont::DemiBold, color::kInk, header);
    name->setObjectName(QStringLiteral("expenseCategoryName"));
    name->setAlignment(Qt::AlignCenter);
    headerLayout->addWidget(name);
    m_amount = textLabel(amount, 28, QFont::Bold, colour, header);
    m_amount->setObjectName(QStringLiteral("expenseAmount"));
    m_amount->setAlignment(Qt::AlignCenter);
    headerLayout->addWidget(m_amount);
    layout->addWidget(header);

    QFrame* details = card(QStringLiteral("expenseDetails"), body);
    // Set before the rows are built, since infoRow() parents each row to m_rows.
    m_rows = details;
    auto* rows = new QVBoxLayout(details);
    rows->setContentsMargins(14, 6, 14, 6);
    rows->setSpacing(0);
    const DateTime local = expense.date.toLocal();
    struct Line
    {
        QRgb colour;
        QString icon;
        QString label;
        QString value;
        bool bold;
        bool wraps = false;
    };
    // The order here is the order on screen and the order rowLabels() returns, because the rows
    // are created, and later found, in turn.
    std::vector<Line> lines = {
        {colour, categoryIcon(expense.category), QStringLiteral("Aina ya Matumizi"), expense.category, false},
        {color::kNavy, QStringLiteral("calendar_today"), QStringLiteral("Tarehe"), fmtDay(local), false},
        {color::kNavy, QStringLiteral("access_time"), QStringLiteral("Muda"), timeText(local), false},
        {colour, QStringLiteral("payments"), QStringLiteral("Kiasi"), amount, true},
        {color::kNavy, QStringLiteral("person"), QStringLiteral("Aliyerekodi"), expense.recordedBy, false},
    };
    // The note is optional. Absent or empty, it gets no row, and rowValue("Maelezo") then gives an
    // empty string.
    if (expense.note && !expense.note->isEmpty()) {
        lines.push_back({color::kMutedInk, QStringLiteral("notes"), QStringLiteral("Maelezo"), *expense.note,
            false, true});
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            auto* divider = new QFrame(details);
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: %1;").arg(color::css(color::kDivider)));
            rows->addWidget(divider);
        }
        const Line& l = lines[i];
        rows->addWidget(infoRow(l.colour, l.icon, l.label, l.value, l.bold, l.wraps));
    }
    layout->addWidget(details);

    m_delete = makeButton(QStringLiteral("Futa Matumizi Haya"), ButtonVariant::Outlined,
        QStringLiteral("delete_outline"), body);
    m_delete->setObjectName(QStringLiteral("deleteExpense"));
    m_delete->setIcon(icon(u"delete_outline", color::of(color::kRed), 20));
    m_delete->setMinimumHeight(size::kButtonHeight);
    m_delete->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: 1.5px solid %1; border-radius: %2px;"
                       " background: transparent; font-weight: 700; }")
            .arg(color::css(color::kRed))
            .arg(radius::kButton));
    // The outcome is dropped here because confirmDelete() shows its own toasts and closes the page
    // itself.
    connect(m_delete, &QPushButton::clicked, this, [this] {
        launchDetached(
            confirmDelete(), [](bool) {}, QStringLiteral("ExpenseDetailPage delete"));
    });
    layout->addWidget(m_delete);
    layout->addStretch(1);

    // body stops growing at 720 px, so it sits in a wrapper that fills the viewport and centres
    // it: at 1000 px, 140 stay free on each side. Placed directly in the scroll area it would stay
    // at the left edge. setWidget() gives the wrapper, and body with it, to the scroll area.
    auto* centre = new QWidget;
    fillBackground(centre, color::kRootPageBackground);
    auto* centreLayout = new QHBoxLayout(centre);
    centreLayout->setContentsMargins(0, 0, 0, 0);
    centreLayout->addWidget(body);
    scroll->setWidget(centre);
    outer->addWidget(scroll, 1);

    // Without an AuthState nothing can grant the right: canDelete() stays false and the button
    // hidden. With one, the button comes and goes as the accounts change while the page is open.
    if (m_context.auth) {
        connect(m_context.auth, &AuthState::changed, this, &ExpenseDetailPage::paintDelete);
    }
    paintDelete();
}

QWidget* ExpenseDetailPage::infoRow(
    QRgb colour, const QString& icon, const QString& label, const QString& value, bool bold, bool wraps)
{
    auto* row = new QWidget(m_rows);
    row->setObjectName(QStringLiteral("infoRow"));
    // The accessible name doubles as the key by which rowLabels() and rowValue() identify the row.
    row->setAccessibleName(label);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(12);
    layout->addWidget(tintedIcon(icon, colour, 36, 20, 8, row), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(textLabel(label, 12, QFont::Normal, color::kMutedInk, row));
    // Names stay on one line, cut with "…"; the note wraps.
    const qreal size = bold ? 17 : 15;
    const QFont::Weight weight = bold ? QFont::Bold : QFont::Medium;
    QLabel* valueLabel = wraps ? textLabel(value, size, weight, color::kInk, row)
                               : elidedLabel(value, size, weight, color::kInk, row);
    valueLabel->setObjectName(QStringLiteral("infoValue"));
    if (wraps) {
        valueLabel->setWordWrap(true);
        valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    texts->addWidget(valueLabel);
    layout->addLayout(texts, 1);
    return row;
}

bool ExpenseDetailPage::canDelete() const
{
    // The null test comes first, so a missing AuthState means no right. The answer is worked out
    // anew on each call and not stored, which lets confirmDelete() catch a change made since the
    // button was painted.
    return m_context.auth && m_context.auth->canDeleteExpense(m_expense.date, m_expense.recordedBy);
}

void ExpenseDetailPage::paintDelete()
{
    m_delete->setVisible(canDelete());
}

QString ExpenseDetailPage::deleteQuestion() const
{
    // Both values go into one arg() call, so a category that itself contains "%2" is not filled in
    // a second time. The amount is in plain digits, without separators.
    return QStringLiteral("Una uhakika unataka kufuta matumizi ya %1 ya %2 TZS?")
        .arg(m_expense.category, QString::number(m_expense.amount));
}

QStringList ExpenseDetailPage::rowLabels() const
{
    QStringList out;
    for (const QWidget* row : m_rows->findChildren<QWidget*>(QStringLiteral("infoRow"))) {
        out << row->accessibleName();
    }
    return out;
}

QString ExpenseDetailPage::rowValue(const QString& label) const
{
    for (const QWidget* row : m_rows->findChildren<QWidget*>(QStringLiteral("infoRow"))) {
        if (row->accessibleName() == label) {
            return row->findChild<QLabel*>(QStringLiteral("infoValue"))->text();
        }
    }
    return {};
}

// Gives false when the dialog is cancelled or dismissed, the page is destroyed meanwhile, the
// right is lost or storage refuses.
QCoro::Task<bool> ExpenseDetailPage::confirmDelete()
{
    MessageDialogSpec spec;
    spec.title = QStringLiteral("Futa Matumizi");
    spec.titleColor = color::of(color::kRed);
    spec.text = deleteQuestion();
    // The QVariant of the pressed button is what comes back as the answer, so true has to stay
    // with "Futa".
    spec.buttons = {DialogButton{QStringLiteral("Ghairi"), QVariant(false), ButtonVariant::Text},
        DialogButton{QStringLiteral("Futa"), QVariant(true), ButtonVariant::Danger}};
    // Taken before the wait, because the page can be destroyed while the dialog is open. After
    // co_await the guard is tested first, ahead of any use of the page's members; an answer
    // without a value counts as a no.
    LifetimeGuard guard(this);
    auto asking = showMessageDialog(this, std::move(spec));
    const RouteResult answer = co_await std::move(asking);
    if (!guard || !answer || !answer->toBool()) {
        co_return false;
    }
    // The right may have gone while the dialog was open.
    if (!canDelete()) {
        showToast(this, refusedText(), ToastKind::Error);
        paintDelete();
        co_return false;
    }
    if (m_context.business) {
        m_context.business->deleteExpense(m_expense.id);
        // A refusal leaves the page open with the expense still shown, and no toast of success
        // follows.
        if (refusedByStorage(this, *m_context.business)) {
            co_return false;
        }
    }
    const QString done = QStringLiteral("Matumizi ya %1 yamefutwa").arg(m_expense.category);
    // The text and the window are fetched before closeRoute(), as the page is on its way out
    // afterwards. The toast goes to the window, which outlasts the page, and nothing below
    // closeRoute() touches a member.
    QWidget* window = this->window();
    closeRoute(this);
    showToast(window, done, ToastKind::Error);
    co_return true;
}

} // namespace tendaro::analytics
