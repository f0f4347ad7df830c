/*
 * Builds the sheets that add, show, change and delete a customer. Each sheet creates its widgets
 * in its constructor and is put on screen by its static open(). Every write follows one path: the
 * business state is changed, refusedByStorage() is asked directly afterwards, and only an accepted
 * change closes the sheet, so a refused one can be tried again. The detail sheet takes its sales
 * and debt once, when it is built, and does not follow later changes. To edit, it closes itself
 * and opens the edit sheet over the same page.
 */
#include "features/more/customers_sheets.h"

#include "core/reports/report_data.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/buttons.h"
#include "core/widgets/labels.h"
#include "core/widgets/text_fit.h"
#include "features/common/day_format.h"
#include "features/common/storage_refusal.h"
#include "features/more/customers_data.h"
#include "features/more/customers_rows.h"
#include "features/more/people_form.h"
#include "models/name_text.h"
#include "models/numbers.h"
#include "models/value_limits.h"
#include "widgets/phone_field.h"
#include "widgets/stat_tile.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace tendaro::more {

namespace color = ui::color;

namespace {

constexpr int kHeaderSquare = 54;
// The same alpha as in the list rows, so a debtor's letter square has the same tint here as there.
constexpr int kTintAlpha = 26;

// Wraps by default, which suits notes and phone numbers; a caller that needs a single line must
// turn wrapping off again.
QLabel* greyLine(const QString& text, QWidget* parent)
{
    auto* label = ui::textLabel(text, 14, QFont::Normal, color::kMutedInk, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// ---- adding --------------------------------------------------------------------------

CustomerAddSheet::CustomerAddSheet(const ScreenContext& context, QWidget* page, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_page(page)
{
    setObjectName(QStringLiteral("customerAddSheet"));
    auto* column = formColumn(this, QStringLiteral("Mteja Mpya"));
    const NameAndPhone required
        = addNameAndPhone(column, QStringLiteral("Jina la Mteja *"), QStringLiteral("customer"), this);
    m_name = required.name;
    m_phone = required.phone;

    m_toggle = new QPushButton(QStringLiteral("Taarifa za ziada (hiari)"), this);
    m_toggle->setObjectName(QStringLiteral("detailsToggle"));
    m_toggle->setCursor(Qt::PointingHandCursor);
    // The first arg() fills %1 and %2 together with the colours, and the second puts the radius
    // into the remaining %3.
    m_toggle->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 10px 12px; border: none;"
                                           " border-radius: %3px; color: %1; background: %2; }")
                                .arg(color::css(color::kMutedInk), color::css(color::kSubtleFill))
                                .arg(ui::radius::kField));
    connect(m_toggle, &QPushButton::clicked, this, [this] { setDetailsShown(!m_detailsShown); });
    column->addWidget(m_toggle);

    // The optional fields are created at once and only hidden, so save() can read them without
    // asking whether they were ever opened.
    m_details = new QWidget(this);
    auto* details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(8);
    details->addWidget(fieldCaption(QStringLiteral("Barua pepe"), m_details));
    m_email = formField(QStringLiteral("customerEmail"), QString(), QStringLiteral("email"), m_details);
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    details->addWidget(m_email);
    details->addWidget(fieldCaption(QStringLiteral("Anwani / Mtaa"), m_details));
    m_address
        = formField(QStringLiteral("customerAddress"), QString(), QStringLiteral("location_on"), m_details);
    details->addWidget(m_address);
    column->addWidget(m_details);

    column->addSpacing(8);
    m_save = makeSaveButton(QStringLiteral("Hifadhi Mteja"), QStringLiteral("saveCustomer"), this);
    connect(m_save, &QPushButton::clicked, this, &CustomerAddSheet::save);
    column->addWidget(m_save);

    // Has to come after the toggle and the details exist, since it touches both. It also gives the
    // toggle its first icon.
    setDetailsShown(false);
}

// Keeps the flag, the visibility and the arrow in step, so change the state only through here.
// Hiding the details does not clear them: an email typed and then folded away is still saved.
void CustomerAddSheet::setDetailsShown(bool shown)
{
    m_detailsShown = shown;
    m_details->setVisible(shown);
    m_toggle->setIcon(
        ui::icon(shown ? QStringLiteral("keyboard_arrow_up") : QStringLiteral("keyboard_arrow_down"),
            color::of(color::kMutedInk), 20));
}

void CustomerAddSheet::save()
{
    // Once a save has been accepted, another click before the sheet is gone must not add the
    // customer a second time.
    if (m_saved) {
        return;
    }
    if (!namePhoneFilled({m_name, m_phone}, incompleteText(), this) || !m_context.business) {
        return;
    }
    const QString name = cleanName(m_name->text());
    const QString phone = m_phone->text().trimmed();
    Customer customer;
    // The id is the current time in milliseconds since the epoch, written as digits. Editing and
    // deleting refer to the customer by this id, so it stays distinct as long as no two customers
    // are created in the same millisecond.
    customer.id = QString::number(DateTime::now().millisecondsSinceEpoch());
    customer.name = name;
    customer.phone = phone;
    // Read whether the extra details are open or not.
    customer.email = optionalText(m_email);
    customer.address = optionalText(m_address);
    m_context.business->addCustomer(customer);
    // Must directly follow the write, because it asks the business state about the outcome;
    // addCustomer() itself gives nothing that is checked here.
    if (refusedByStorage(this, *m_context.business)) {
        // Nothing was kept: the form stays as typed for another try.
        return;
    }
    // Set only after the storage has accepted the customer. Set any earlier, a refusal would leave
    // a form whose save button does nothing.
    m_saved = true;
    // The widget to show the toast over is chosen while this sheet is still open, because the
    // toast appears after closeRoute(). The text uses the local name for the same reason, not the
    // input field.
    QWidget* toastOver = toastContext(m_page, this);
    ui::closeRoute(this);
    showSuccessToast(toastOver, name + QStringLiteral(" amesajiliwa!"));
}

// The page serves twice: the sheet opens over it, and the sheet keeps it to find a place for the
// success toast.
void CustomerAddSheet::open(QWidget* page, const ScreenContext& context)
{
    openFormSheet(page, new CustomerAddSheet(context, page), QStringLiteral("CustomerAddSheet"));
}

// ---- the detail sheet ------------------------------------------------------------------

bool CustomerDetailSheet::maySeeFigures(const ScreenContext& context)
{
    // Without a signed-in state nothing is shown. An admin passes at once; anyone else needs just
    // one of the two permissions, not both.
    const AuthState* auth = context.auth;
    return auth
        && (auth->isAdmin() || auth->hasPermission(&SellerPermissions::canViewCustomerReport)
            || auth->hasPermission(&SellerPermissions::canViewCustomerAnalytics));
}

// Lays the sheet out from top to bottom: header with the edit and delete buttons, figure tiles,
// divider, then the history or a note in its place. The debt is supplied by the caller and not
// worked out from the sales gathered here.
CustomerDetailSheet::CustomerDetailSheet(
    const ScreenContext& context, const Customer& customer, qint64 debt, QWidget* page, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_customer(customer)
    , m_page(page)
{
    setObjectName(QStringLiteral("customerDetailSheet"));

    // The snapshot: the customer's sales as they are now.
    std::vector<CustomerSaleRow> rows;
    qint64 purchases = 0;
    if (m_context.business) {
        // Sales are looked up by the customer's name, not by id. One pass fills the history rows
        // and adds up the purchases, so total and list come from the same sales. Without a
        // business state the rows stay empty and the total 0.
        for (const auto& sale : salesOfCustomer(customer.name, m_context.business->countedSales())) {
            purchases = figureAdd(purchases, sale->amount);
            rows.push_back(CustomerSaleRow{
                sale->orderNumber, sale->productName, fmtDay(sale->date), sale->amount, sale->paid});
        }
    }
    // Counted now because the rows are moved into the history model further down, after which the
    // vector's size no longer tells anything.
    const qsizetype salesCount = static_cast<qsizetype>(rows.size());
    const bool figures = maySeeFigures(context);
    // Zero and negative balances count as no debt: 1 turns the header and tile red, while 0 gives
    // "Hana deni" in green.
    const bool owes = debt >= 1;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(letterSquare(customerLetter(customer.name), owes ? color::kRed : color::kNavy,
        owes ? color::withAlpha(color::kRed, kTintAlpha) : color::kNavyTint, kHeaderSquare, this));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* name = new ui::ElidedLabel(customer.name, this);
    name->setObjectName(QStringLiteral("detailName"));
    name->setFont(ui::styleFont(18, QFont::Bold));
    // Kept as a palette of its own because the history heading below uses it again.
    QPalette navy = name->palette();
    navy.setColor(QPalette::WindowText, color::of(color::kNavy));
    name->setPalette(navy);
    names->addWidget(name);
    auto* phone = greyLine(customer.phone, this);
    phone->setObjectName(QStringLiteral("detailPhone"));
    names->addWidget(phone);
    header->addLayout(names, 1);
    m_edit = headerButton(
        QStringLiteral("edit"), color::kNavy, QStringLiteral("editCustomer"), QStringLiteral("Hariri"), this);
    connect(m_edit, &QAbstractButton::clicked, this, &CustomerDetailSheet::edit);
    header->addWidget(m_edit);
    m_delete = headerButton(QStringLiteral("delete"), color::kRed, QStringLiteral("deleteCustomer"),
        QStringLiteral("Futa"), this);
    // A click handler cannot wait for the answer to a question, so the coroutine is started here
    // and left to finish by itself.
    connect(m_delete, &QAbstractButton::clicked, this, [this] {
        launchDetached(
            confirmDelete(), [] {}, QStringLiteral("CustomerDetailSheet.confirmDelete"));
    });
    header->addWidget(m_delete);
    column->addLayout(header);

    // Without the right to see figures the tiles are not created at all, so code that reaches for
    // them must allow for that.
    if (figures) {
        auto* tiles = new QHBoxLayout;
        tiles->setSpacing(12);
        m_purchases = new ui::StatTile(QStringLiteral("Jumla ya Ununuzi"),
            fmtTzs(purchases) + QStringLiteral(" TZS"), color::of(color::kNavy), this);
        m_purchases->setObjectName(QStringLiteral("purchasesTile"));
        m_debtTile = new ui::StatTile(QStringLiteral("Deni Linalobaki"),
            owes ? fmtTzs(debt) + QStringLiteral(" TZS") : QStringLiteral("Hana deni"),
            color::of(owes ? color::kRed : color::kGreen), this);
        m_debtTile->setObjectName(QStringLiteral("debtTile"));
        tiles->addWidget(m_purchases, 1);
        tiles->addWidget(m_debtTile, 1);
        column->addLayout(tiles);
    }

    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(
        QStringLiteral("QFrame { background: %1; border: none; }").arg(color::css(color::kDivider)));
    column->addWidget(divider);

    auto* heading = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Historia ya Mauzo"), this);
    title->setFont(ui::styleFont(16, QFont::Bold));
    title->setPalette(navy);
    heading->addWidget(title, 1);
    m_count = greyLine(QStringLiteral("%1 orders").arg(salesCount), this);
    m_count->setObjectName(QStringLiteral("ordersCount"));
    // Undoes the wrapping from greyLine(), so the count stays on one line beside the heading,
    // which takes the spare width.
    m_count->setWordWrap(false);
    heading->addWidget(m_count);
    column->addLayout(heading);

    // The sheet gets either a note or a list, not both. A missing right comes first: such a user
    // reads the no-right text even when the customer has no sales. The stretch below the note
    // fills the space the list would take.
    if (!figures || rows.empty()) {
        m_note = greyLine(figures ? QStringLiteral("Hajawahi kununua bado") : noRightText(), this);
        m_note->setObjectName(QStringLiteral("historyNote"));
        m_note->setAlignment(Qt::AlignCenter);
        column->addWidget(m_note);
        column->addStretch(1);
    } else {
        // The sheet is the model's parent and the view is the delegate's, because setModel() and
        // setItemDelegate() do not take ownership.
        m_model = new CustomerHistoryModel(std::move(rows), this);
        m_history = new QListView(this);
        m_history->setObjectName(QStringLiteral("customerHistory"));
        m_history->setFrameShape(QFrame::NoFrame);
        m_history->setSelectionMode(QAbstractItemView::NoSelection);
        m_history->setFocusPolicy(Qt::NoFocus);
        m_history->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        // Lets the view measure one row and reuse the result for a long history. It holds only
        // while CustomerHistoryDelegate::sizeHint() returns one height for every row.
        m_history->setUniformItemSizes(true);
        m_history->viewport()->setAutoFillBackground(false);
        m_history->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
        m_history->setItemDelegate(new CustomerHistoryDelegate(m_history));
        m_history->setModel(m_model);
        column->addWidget(m_history, 1);
    }
}

void CustomerDetailSheet::open(
    QWidget* page, const ScreenContext& context, const Customer& customer, qint64 debt)
{
    openFormSheet(page, new CustomerDetailSheet(context, customer, debt, page),
        QStringLiteral("CustomerDetailSheet"), ui::SheetExtent{0.85, 0.5, 0.95});
}

// Swaps this sheet for the edit sheet; once a delete has begun it does nothing, so a customer
// being removed cannot be opened for editing.
void CustomerDetailSheet::edit()
{
    if (m_deleting) {
        return;
    }
    // Everything needed later is copied to locals first, because closing the route may take this
    // sheet and its members with it. After closeRoute() no member is used.
    QWidget* page = m_page;
    const Customer customer = m_customer;
    const ScreenContext context = m_context;
    ui::closeRoute(this);
    if (page) {
        CustomerEditSheet::open(page, context, customer);
    }
}

// Suspends while the question is open and goes on in the same sheet once it is answered. Declining
// leaves everything as it was.
QCoro::Task<> CustomerDetailSheet::confirmDelete()
{
    if (m_deleting) {
        co_return;
    }
    auto asked = askToDelete(this, QStringLiteral("Futa Mteja?"),
        QStringLiteral("Je, una uhakika wa kufuta %1?").arg(m_customer.name));
    const bool confirmed = co_await std::move(asked);
    // The flag is tested again because other code runs during the wait: if two questions were
    // opened and both confirmed, the first sets the flag and the second ends here.
    if (!confirmed || m_deleting || !m_context.business) {
        co_return;
    }
    // Raised before the delete so that edit() and further deletes are ignored from here on. A
    // refusal lowers it again and leaves the sheet usable; after a success it stays up while the
    // sheet closes.
    m_deleting = true;
    m_context.business->deleteCustomer(m_customer.id);
    if (refusedByStorage(this, *m_context.business)) {
        m_deleting = false;
        co_return;
    }
    ui::closeRoute(this);
}

// ---- editing -------------------------------------------------------------------------

CustomerEditSheet::CustomerEditSheet(
    const ScreenContext& context, const Customer& customer, QWidget* page, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_customer(customer)
    , m_page(page)
{
    setObjectName(QStringLiteral("customerEditSheet"));
    auto* column = formColumn(this, QStringLiteral("Hariri Mteja"));
    // Captures by reference, so it may be used only inside this constructor. The order of the
    // calls is the order of the fields on the sheet.
    const auto add
        = [&](const QString& caption, const QString& objectName, const QString& icon, const QString& text) {
              return addFilledField(column, caption, objectName, icon, text, this);
          };
    m_name = add(
        QStringLiteral("Jina la Mteja"), QStringLiteral("editName"), QStringLiteral("person"), customer.name);
    ui::limitToName(m_name);
    m_phone
        = add(QStringLiteral("Simu"), QStringLiteral("editPhone"), QStringLiteral("phone"), customer.phone);
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    // A missing email or address appears as an empty field, and save() turns the field back into
    // an optional with optionalText().
    m_email = add(QStringLiteral("Barua pepe (hiari)"), QStringLiteral("editEmail"), QStringLiteral("email"),
        customer.email.value_or(QString()));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_address = add(QStringLiteral("Anwani (hiari)"), QStringLiteral("editAddress"),
        QStringLiteral("location_on"), customer.address.value_or(QString()));

    column->addSpacing(8);
    m_save = makeSaveButton(QStringLiteral("Hifadhi Mabadiliko"), QStringLiteral("saveChanges"), this);
    connect(m_save, &QPushButton::clicked, this, &CustomerEditSheet::save);
    column->addWidget(m_save);
}

void CustomerEditSheet::open(QWidget* page, const ScreenContext& context, const Customer& customer)
{
    openFormSheet(page, new CustomerEditSheet(context, customer, page), QStringLiteral("CustomerEditSheet"));
}

void CustomerEditSheet::save()
{
    if (m_saved || !m_context.business) {
        return;
    }
    // Starts from a blank Customer rather than a copy of the old one, so each field that should
    // survive an edit has to be set here. The id is carried over so that the update reaches the
    // same customer.
    Customer changed;
    changed.id = m_customer.id;
    changed.name = cleanName(m_name->text());
    changed.phone = m_phone->text().trimmed();
    changed.email = optionalText(m_email);
    changed.address = optionalText(m_address);
    m_context.business->updateCustomer(changed);
    if (refusedByStorage(this, *m_context.business)) {
        // Nothing was kept: the form stays as typed for another try.
        return;
    }
    // Blocks a second save while the sheet closes, and is set only once the change has been
    // accepted.
    m_saved = true;
    QWidget* toastOver = toastContext(m_page, this);
    ui::closeRoute(this);
    showSuccessToast(toastOver, QStringLiteral("Taarifa zimesasishwa!"));
}

} // namespace tendaro::more
