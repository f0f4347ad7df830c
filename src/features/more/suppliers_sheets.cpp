/*
 * Builds the forms through which a supplier is added, viewed, edited, deleted, charged for goods
 * and paid. The detail sheet is the hub: it hands its current copy of the supplier to the credit
 * sheet, the pay sheet and the edit dialog, and redraws itself when BusinessState signals a
 * change, so those forms report nothing back to it. Each save checks its input, makes one
 * BusinessState call and then asks refusedByStorage about the outcome before closing. That order
 * keeps a refused form open with its text still in place. A saved or deleting flag in each stops
 * the same change from being booked twice.
 */
#include "features/more/suppliers_sheets.h"

#include "core/reports/report_data.h"
#include "core/reports/report_figures.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/buttons.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/fitted_text.h"
#include "core/widgets/labels.h"
#include "core/widgets/surfaces.h"
#include "core/widgets/text_fit.h"
#include "features/common/day_format.h"
#include "features/common/number_refusal.h"
#include "features/common/sale_date_choice.h"
#include "features/common/storage_refusal.h"
#include "features/more/people_form.h"
#include "models/name_text.h"
#include "models/value_limits.h"
#include "widgets/avatar_badge.h"
#include "widgets/money_field.h"
#include "widgets/phone_field.h"
#include "widgets/stat_tile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace tendaro::more {

namespace color = ui::color;

namespace {

constexpr int kHeaderSquare = 54;
constexpr int kEntryIcon = 22;
// The typographic minus sign, not the ASCII hyphen that supplierMoney puts before a negative
// amount. Code that compares the texts of payment entries has to use this character.
const QString kMinus = QString(QChar(0x2212));

// Day, month and year without zero padding: 5 March 2024 gives "5/3/2024". The date rows of the
// credit and pay sheets share this form.
QString dayText(const QDate& day)
{
    return QStringLiteral("%1/%2/%3").arg(day.day()).arg(day.month()).arg(day.year());
}

// A mark at the right end of `button` (a down arrow, a check), hidden until shown.
QLabel* trailingMark(QPushButton* button, QStringView icon, const QString& name)
{
    // The button paints its own icon and text; this layout only places the mark, and the stretch
    // pushes it to the right end. A widget holds one layout, so a button can take one mark.
    // Nothing here hides the mark: the date arrow stays visible, while SupplierPaySheet::choose()
    // switches the method checks on and off.
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(0, 0, 12, 0);
    row->addStretch(1);
    auto* mark = new QLabel(button);
    mark->setObjectName(name);
    // Mouse events go through the label to the button beneath, so the area of the mark acts as
    // part of the button.
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    mark->setPixmap(ui::iconPixmap(icon, 20, color::of(color::kNavy), button->devicePixelRatioF()));
    row->addWidget(mark);
    return mark;
}

// The row that shows the chosen day and opens the picker.
QPushButton* dateRowButton(QWidget* parent, bool arrow)
{
    auto* row = new QPushButton(parent);
    row->setObjectName(QStringLiteral("dateRow"));
    row->setCursor(Qt::PointingHandCursor);
    row->setMinimumHeight(46);
    row->setIcon(ui::icon(QStringLiteral("calendar_today"), color::of(color::kNavy), 20));
    // Each arg() call fills the lowest placeholder numbers still left, so the chain follows the
    // numbers and not their place in the text: the first call fills %1 and %2, the next %3, the
    // last %4. Moving a call changes which value lands where.
    row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0 12px; border: 1px solid %1;"
                                      " border-radius: %3px; background: %2; color: %4; font-weight: 600; }")
                           .arg(color::css(color::kFieldBorder), color::css(color::kPageBackground))
                           .arg(ui::radius::kField)
                           .arg(color::css(color::kNavy)));
    // The pay sheet asks for the arrow, the credit sheet does without it.
    if (arrow) {
        trailingMark(row, u"keyboard_arrow_down", QStringLiteral("dateArrow"));
    }
    return row;
}

} // namespace

QString supplierMoney(qint64 amount)
{
    return fmtTzs(amount);
}

// Only the credit method is labelled here. The rest go to ReportData::methodLabel, which also
// names the pay sheet's method buttons, so a payment reads the same in the history as on the
// button that chose it.
QString supplierEntryLabel(const QString& method)
{
    if (method == QStringView(kSupplierCreditMethod)) {
        return QStringLiteral("Mzigo mpya (deni)");
    }
    return ReportData::methodLabel(method);
}

// ---- adding --------------------------------------------------------------------------

SupplierAddSheet::SupplierAddSheet(const ScreenContext& context, QWidget* page, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_page(page)
{
    setObjectName(QStringLiteral("supplierAddSheet"));
    auto* column = formColumn(this, QStringLiteral("Msambazaji Mpya"));
    const NameAndPhone required
        = addNameAndPhone(column, QStringLiteral("Jina la Msambazaji *"), QStringLiteral("supplier"), this);
    m_name = required.name;
    m_phone = required.phone;
    column->addWidget(fieldCaption(QStringLiteral("Jina la Biashara yake"), this));
    m_business = formField(QStringLiteral("supplierBusiness"), QString(), QStringLiteral("store"), this);
    ui::limitToName(m_business);
    column->addWidget(m_business);
    column->addWidget(fieldCaption(QStringLiteral("Deni la Sasa (kama ana)"), this));
    m_debt = new ui::MoneyField(this);
    m_debt->setObjectName(QStringLiteral("supplierDebt"));
    m_debt->setPlaceholderText(QStringLiteral("0"));
    styleField(m_debt);
    column->addWidget(m_debt);

    column->addSpacing(8);
    m_save = makeSaveButton(QStringLiteral("Hifadhi Msambazaji"), QStringLiteral("saveSupplier"), this);
    connect(m_save, &QPushButton::clicked, this, &SupplierAddSheet::save);
    column->addWidget(m_save);
}

// The checks run from cheap to specific: already saved, name and phone filled, a ledger present, a
// readable debt. No supplier is built until all of them pass. m_saved is set only once storage has
// accepted the supplier, so a refused try can be repeated, while a second click during closing
// does nothing.
void SupplierAddSheet::save()
{
    if (m_saved) {
        return;
    }
    if (!namePhoneFilled({m_name, m_phone}, incompleteText(), this) || !m_context.business) {
        return;
    }
    // No value means the typed amount is too large to hold. It is refused at the field, since
    // falling back to 0 would record a supplier without the debt that was typed.
    const std::optional<qint64> debt = m_debt->value();
    if (!debt) {
        refuseTooBig(m_debt);
        return;
    }
    const QString name = cleanName(m_name->text());
    const QString phone = m_phone->text().trimmed();
    const QString business = cleanName(m_business->text());
    Supplier supplier;
    // The current time in milliseconds, written as decimal digits. The detail sheet finds the
    // supplier by this text, and credits, payments, edits and deletion pass it to the ledger.
    supplier.id = QString::number(DateTime::now().millisecondsSinceEpoch());
    supplier.name = name;
    supplier.phone = phone;
    supplier.businessName = business.isEmpty() ? name : business;
    // The opening debt has no history entry: it lives in the total only.
    supplier.totalDebt = *debt;
    // The call itself reports nothing back here; refusedByStorage reads the outcome from the
    // ledger. It therefore has to follow directly, before anything closes the sheet or announces
    // success.
    m_context.business->addSupplier(supplier);
    if (refusedByStorage(this, *m_context.business)) {
        // Nothing was kept: the form stays as typed for another try.
        return;
    }
    m_saved = true;
    // The widget that carries the toast is worked out while this sheet is still open, because the
    // sheet itself is one of the inputs; the toast is shown after closing. m_page is a QPointer,
    // so it reads as null if the page has been destroyed in the meantime.
    QWidget* toastOver = toastContext(m_page, this);
    ui::closeRoute(this);
    showSuccessToast(toastOver, name + QStringLiteral(" amesajiliwa!"));
}

// The page serves twice: the sheet opens over it, and it is kept for placing the success toast.
void SupplierAddSheet::open(QWidget* page, const ScreenContext& context)
{
    openFormSheet(page, new SupplierAddSheet(context, page), QStringLiteral("SupplierAddSheet"));
}

// ---- the detail sheet ------------------------------------------------------------------

SupplierDetailSheet::SupplierDetailSheet(
    const ScreenContext& context, const Supplier& supplier, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_opened(supplier)
    , m_shown(supplier)
{
    // The constructor creates labels and tiles with empty texts and leaves all figures to
    // rebuild(), which touches every one of them. That is why rebuild() is called last, after the
    // buttons exist too.
    setObjectName(QStringLiteral("supplierDetailSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    m_letter = letterSquare(QString(), color::kWhite, color::kAmber, kHeaderSquare, this);
    header->addWidget(m_letter);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    m_name = ui::elidedLabel(QString(), 18, QFont::Bold, color::kNavy, this);
    m_name->setObjectName(QStringLiteral("detailName"));
    m_business = ui::elidedLabel(QString(), 13, QFont::Normal, color::kMutedInk, this);
    m_business->setObjectName(QStringLiteral("detailBusiness"));
    m_phone = ui::textLabel(QString(), 13, QFont::Normal, color::kMutedInk, this);
    m_phone->setObjectName(QStringLiteral("detailPhone"));
    names->addWidget(m_name);
    names->addWidget(m_business);
    names->addWidget(m_phone);
    header->addLayout(names, 1);
    m_edit = headerButton(
        QStringLiteral("edit"), color::kNavy, QStringLiteral("editSupplier"), QStringLiteral("Hariri"), this);
    // edit() is a coroutine and a click handler cannot await it, so it is started detached. The
    // delete button below does the same with confirmDelete().
    connect(m_edit, &QAbstractButton::clicked, this, [this] {
        launchDetached(
            edit(), [] {}, QStringLiteral("SupplierDetailSheet.edit"));
    });
    header->addWidget(m_edit);
    m_delete = headerButton(QStringLiteral("delete"), color::kRed, QStringLiteral("deleteSupplier"),
        QStringLiteral("Futa"), this);
    connect(m_delete, &QAbstractButton::clicked, this, [this] {
        launchDetached(
            confirmDelete(), [] {}, QStringLiteral("SupplierDetailSheet.confirmDelete"));
    });
    header->addWidget(m_delete);
    column->addLayout(header);

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    m_total = new ui::StatTile(QStringLiteral("Jumla ya Mkopo"), QString(), color::of(color::kNavy), this);
    m_paid = new ui::StatTile(QStringLiteral("Kimelipwa"), QString(), color::of(color::kGreen), this);
    m_balance = new ui::StatTile(QStringLiteral("Kinabaki"), QString(), color::of(color::kAmber), this);
    tiles->addWidget(m_total, 1);
    tiles->addWidget(m_paid, 1);
    tiles->addWidget(m_balance, 1);
    column->addLayout(tiles);

    column->addWidget(
        ui::textLabel(QStringLiteral("Historia ya Mizigo na Malipo"), 16, QFont::Bold, color::kNavy, this));
    // Only the history scrolls. The scroll area gets the column's stretch, so header, tiles and
    // buttons keep their place however many entries there are.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("supplierHistory"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent because setWidget() below makes the scroll area its owner.
    m_entries = new QWidget;
    m_entries->setObjectName(QStringLiteral("historyEntries"));
    ui::fillBackground(m_entries, color::kWhite);
    m_entryColumn = new QVBoxLayout(m_entries);
    m_entryColumn->setContentsMargins(0, 0, 0, 0);
    m_entryColumn->setSpacing(8);
    scroll->setWidget(m_entries);
    column->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_creditButton = ui::makeButton(
        QStringLiteral("Mzigo mpya"), ui::ButtonVariant::Outlined, QStringLiteral("local_shipping"), this);
    m_creditButton->setObjectName(QStringLiteral("creditButton"));
    m_creditButton->setMinimumHeight(ui::size::kButtonHeight);
    connect(m_creditButton, &QPushButton::clicked, this, &SupplierDetailSheet::openCredit);
    m_payButton
        = ui::makeButton(QStringLiteral("Lipia"), ui::ButtonVariant::Amber, QStringLiteral("payment"), this);
    m_payButton->setObjectName(QStringLiteral("payButton"));
    m_payButton->setMinimumHeight(ui::size::kButtonHeight);
    connect(m_payButton, &QPushButton::clicked, this, &SupplierDetailSheet::openPayment);
    buttons->addWidget(m_creditButton, 1);
    buttons->addWidget(m_payButton, 1);
    column->addLayout(buttons);

    // Without a ledger there is nothing to follow, and the sheet stays on the supplier it was
    // opened with. With one, a change made by any of the forms comes back through this signal.
    if (m_context.business) {
        connect(m_context.business, &BusinessState::changed, this, &SupplierDetailSheet::rebuild);
    }
    rebuild();
}

// Takes a fresh copy of the supplier and redraws everything from it, history rows included,
// instead of working out what changed. It runs once from the constructor and then on each ledger
// change.
void SupplierDetailSheet::rebuild()
{
    // Starting from the opened copy each time means a supplier no longer in the ledger shows its
    // state at opening, not the last one seen. Opened with a debt of 5,000 that later grew to
    // 8,000, it goes back to 5,000 once it is deleted.
    m_shown = m_opened;
    if (m_context.business) {
        for (const auto& s : m_context.business->suppliers()) {
            if (s && s->id == m_opened.id) {
                // Copied by value, so m_shown stays usable after the ledger's list changes or
                // drops this supplier.
                m_shown = *s;
                break;
            }
        }
    }
    const Supplier& s = m_shown;
    const qint64 balance = s.balance();
    m_letter->setText(ui::avatarLetter(s.name, QString()));
    m_name->setText(s.name);
    m_business->setText(s.businessName);
    m_phone->setText(s.phone);
    m_total->setValue(supplierMoney(s.totalDebt) + QStringLiteral(" TZS"), color::of(color::kNavy));
    m_paid->setValue(supplierMoney(s.paidAmount) + QStringLiteral(" TZS"), color::of(color::kGreen));
    // A balance of 0 or less counts as settled: the tile turns green and the pay button below is
    // hidden. From 1 TZS upwards the tile is amber and the button shows. For whole amounts the two
    // tests are exact opposites, so they must be changed together.
    m_balance->setValue(supplierMoney(balance) + QStringLiteral(" TZS"),
        color::of(balance < 1 ? color::kGreen : color::kAmber));
    m_payButton->setVisible(balance > 0);

    // takeAt() gives up the layout item but does not delete its widget, so both are released here.
    // The closing stretch is an item without a widget, hence the test. deleteLater() keeps the old
    // rows alive as children of m_entries until the event loop gets to them, although they have
    // already left the layout.
    while (QLayoutItem* item = m_entryColumn->takeAt(0)) {
        if (item->widget()) {
            item->widget()->deleteLater();
        }
        delete item;
    }
    // The old label is among the widgets just scheduled for deletion, so the pointer is dropped at
    // once. emptyHistory() then returns null whenever there are entries.
    m_emptyHistory = nullptr;
    if (s.payments.isEmpty()) {
        m_emptyHistory = ui::textLabel(
            QStringLiteral("Hakuna historia bado"), 14, QFont::Normal, color::kMutedInk, m_entries);
        m_emptyHistory->setObjectName(QStringLiteral("emptyHistory"));
        m_emptyHistory->setAlignment(Qt::AlignCenter);
        m_entryColumn->addWidget(m_emptyHistory);
    }
    // Newest recorded first, whatever their dates.
    for (auto it = s.payments.crbegin(); it != s.payments.crend(); ++it) {
        // The method alone decides the look and the sign of an entry. Goods on credit of 20,000
        // read "+20,000 TZS" in red with the truck icon; a payment of 20,000 gets kMinus, green
        // and the check icon.
        const bool credit = it->method == QStringView(kSupplierCreditMethod);
        const QRgb ink = credit ? color::kRed : color::kGreen;
        auto* entry = new QWidget(m_entries);
        entry->setObjectName(QStringLiteral("historyEntry"));
        entry->setAttribute(Qt::WA_StyledBackground);
        // The selector names the object so that the background and rounded corners stay on the row
        // and are not inherited by the labels inside it.
        entry->setStyleSheet(QStringLiteral("#historyEntry { background: %1; border-radius: 12px; }")
                                 .arg(color::css(color::kPageBackground)));
        auto* row = new QHBoxLayout(entry);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(12);
        auto* icon = new QLabel(entry);
        icon->setPixmap(ui::iconPixmap(
            credit ? u"local_shipping" : u"check_circle", kEntryIcon, color::of(ink), devicePixelRatioF()));
        row->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* label = ui::textLabel(supplierEntryLabel(it->method), 14, QFont::DemiBold, color::kInk, entry);
        label->setObjectName(QStringLiteral("entryLabel"));
        auto* day = ui::textLabel(fmtDay(it->date), 12, QFont::Normal, color::kMutedInk, entry);
        day->setObjectName(QStringLiteral("entryDay"));
        texts->addWidget(label);
        texts->addWidget(day);
        row->addLayout(texts, 1);
        auto* amount = ui::textLabel(
            (credit ? QStringLiteral("+") : kMinus) + supplierMoney(it->amount) + QStringLiteral(" TZS"), 14,
            QFont::Bold, ink, entry);
        amount->setObjectName(QStringLiteral("entryAmount"));
        row->addWidget(amount);
        m_entryColumn->addWidget(entry);
    }
    // Takes up the spare height, so a short history stays at the top instead of spreading over the
    // whole area.
    m_entryColumn->addStretch(1);
}

// Reads the texts back from the labels on show, not from the payments. It walks the layout and not
// the children of m_entries, because rows replaced by rebuild() can still be children while they
// wait for deletion.
QList<QStringList> SupplierDetailSheet::historyTexts() const
{
    QList<QStringList> out;
    for (int i = 0; i < m_entryColumn->count(); ++i) {
        QWidget* entry = m_entryColumn->itemAt(i)->widget();
        // Skips the closing stretch, which has no widget, and the label of an empty history, so a
        // supplier without payments gives an empty list.
        if (!entry || entry->objectName() != QLatin1String("historyEntry")) {
            continue;
        }
        // The three names must match those set in rebuild(): findChild() returns null for an
        // unknown name, and the result is used unchecked.
        out << QStringList{entry->findChild<QLabel*>(QStringLiteral("entryDay"))->text(),
            entry->findChild<QLabel*>(QStringLiteral("entryLabel"))->text(),
            entry->findChild<QLabel*>(QStringLiteral("entryAmount"))->text()};
    }
    return out;
}

void SupplierDetailSheet::open(QWidget* page, const ScreenContext& context, const Supplier& supplier)
{
    openFormSheet(page, new SupplierDetailSheet(context, supplier), QStringLiteral("SupplierDetailSheet"),
        ui::SheetExtent{0.8, 0.5, 0.95});
}

// The credit sheet opens over this one and keeps its own copy of the supplier. When it saves, this
// sheet is still beneath it and catches up through rebuild().
void SupplierDetailSheet::openCredit()
{
    SupplierCreditSheet::open(this, m_context, m_shown);
}

void SupplierDetailSheet::openPayment()
{
    // Passed twice on purpose: the pay sheet opens over this sheet and also keeps it as the page
    // for its toast, so the message appears where the new balance is seen.
    SupplierPaySheet::open(this, this, m_context, m_shown);
}

// Waits until the dialog is closed and uses no result from it. Saved texts reach this sheet
// through the ledger's changed signal.
QCoro::Task<> SupplierDetailSheet::edit()
{
    QPointer<SupplierDetailSheet> self(this);
    auto dialog = ui::showDialog(this, new SupplierEditDialog(m_context, m_shown));
    co_await std::move(dialog);
    Q_UNUSED(self);
}

// Asks first, then deletes by id and closes the sheet. m_deleting is tested both before the
// question and after the answer, because a second call can start while the first is still waiting
// and the flag is not yet set.
QCoro::Task<> SupplierDetailSheet::confirmDelete()
{
    if (m_deleting) {
        co_return;
    }
    // A copy held by the coroutine, since rebuild() may overwrite m_shown while the question is
    // open.
    const Supplier supplier = m_shown;
    auto asked = askToDelete(this, QStringLiteral("Futa Msambazaji?"),
        QStringLiteral("Futa %1 kutoka orodha?").arg(supplier.name));
    const bool confirmed = co_await std::move(asked);
    if (!confirmed || m_deleting || !m_context.business) {
        co_return;
    }
    // Stays set after a successful deletion while the sheet closes. It is cleared only when
    // storage refuses, so the user can try again.
    m_deleting = true;
    m_context.business->deleteSupplier(supplier.id);
    if (refusedByStorage(this, *m_context.business)) {
        m_deleting = false;
        co_return;
    }
    ui::closeRoute(this);
}

// ---- goods on credit -------------------------------------------------------------------

SupplierCreditSheet::SupplierCreditSheet(
    const ScreenContext& context, const Supplier& supplier, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_supplier(supplier)
{
    setObjectName(QStringLiteral("supplierCreditSheet"));
    // Made before the date row, whose click handler and text both depend on it.
    m_date = new SaleDateChoice(this, context.auth, false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(8);
    column->addWidget(sheetTitle(QStringLiteral("Mzigo mpya kwa mkopo"), this));
    auto* line = ui::wrapLabel(
        supplier.name + QStringLiteral(" — deni litaongezeka"), 13, QFont::Normal, color::kMutedInk, this);
    line->setObjectName(QStringLiteral("creditLine"));
    column->addWidget(line);
    column->addSpacing(6);

    column->addWidget(fieldCaption(QStringLiteral("Thamani ya mzigo (TZS)"), this));
    m_amount = formField(QStringLiteral("creditAmount"), QString(), QString(), this);
    // The hint only selects the on-screen keypad; makeDigitsOnly() is what restricts the field
    // itself.
    m_amount->setInputMethodHints(Qt::ImhDigitsOnly);
    ui::makeDigitsOnly(m_amount);
    column->addWidget(m_amount);
    m_error = ui::textLabel(QString(), 12, QFont::Normal, color::kRed, this);
    m_error->setObjectName(QStringLiteral("creditError"));
    m_error->hide();
    column->addWidget(m_error);
    // Any edit removes the message, so it never stands beside an amount other than the one that
    // was refused.
    connect(m_amount, &QLineEdit::textChanged, this, [this] {
        m_error->clear();
        m_error->hide();
    });

    m_dateRow = dateRowButton(this, false);
    connect(m_dateRow, &QPushButton::clicked, this, [this] {
        launchDetached(
            m_date->pick(), [] {}, QStringLiteral("SupplierCreditSheet.pick"));
    });
    connect(m_date, &SaleDateChoice::changed, this, &SupplierCreditSheet::showDay);
    column->addWidget(m_dateRow);

    auto* note = ui::textLabel(
        QStringLiteral("Kumbuka: ongeza bidhaa zenyewe kwenye Stock kama kawaida. Hapa ni deni la "
                       "msambazaji tu."),
        12, QFont::Normal, color::kDarkAmber, this);
    note->setObjectName(QStringLiteral("creditNote"));
    note->setWordWrap(true);
    note->setContentsMargins(10, 8, 10, 8);
    note->setStyleSheet(
        QStringLiteral("QLabel { background: %1; border-radius: 8px; }").arg(color::css(color::kAmberTint)));
    column->addWidget(note);

    column->addSpacing(8);
    m_save = makeSaveButton(QStringLiteral("Hifadhi"), QStringLiteral("saveCredit"), this);
    connect(m_save, &QPushButton::clicked, this, &SupplierCreditSheet::save);
    connect(m_amount, &QLineEdit::returnPressed, this, &SupplierCreditSheet::save);
    column->addWidget(m_save);
    showDay();
    // Focus is set on the next turn of the event loop, when the constructor has returned and the
    // sheet has been handed over for opening. With the field as context object, the call is
    // dropped if the field is destroyed first.
    QTimer::singleShot(0, m_amount, [field = m_amount] { field->setFocus(); });
}

void SupplierCreditSheet::showDay()
{
    m_dateRow->setText(dayText(m_date->shownDay()));
}

// Reached from the button and from Enter in the amount field. It refuses an amount that is not
// above 0, then one that would push the balance past what money values may hold, and only then
// books the credit.
void SupplierCreditSheet::save()
{
    if (m_saved || !m_context.business) {
        return;
    }
    // Too large to read is no amount either.
    const qint64 amount = ui::moneyValue(m_amount->text().trimmed()).value_or(0);
    if (amount <= 0) {
        m_error->setText(invalidText());
        m_error->show();
        return;
    }
    // The balance as held now (another delivery may have been booked
    // meanwhile) stays an amount, as the field's own refusal says.
    qint64 balance = m_supplier.balance();
    for (const auto& supplier : m_context.business->suppliers()) {
        balance = supplier->id == m_supplier.id ? supplier->balance() : balance;
    }
    if (!sumFitsMoney(balance, amount)) {
        m_error->setText(invalidText());
        m_error->show();
        return;
    }
    // Set before the ledger call, so that a second Enter or click finds it set and stops. A
    // storage refusal lifts it again, leaving the amount in place for another try.
    m_saved = true;
    // The date is asked for at this moment and not taken from the text on the row.
    m_context.business->addSupplierCredit(amount, m_date->dateAtSave(), m_supplier.id);
    if (refusedByStorage(this, *m_context.business)) {
        m_saved = false;
        return;
    }
    ui::closeRoute(this);
}

void SupplierCreditSheet::open(QWidget* over, const ScreenContext& context, const Supplier& supplier)
{
    openFormSheet(over, new SupplierCreditSheet(context, supplier), QStringLiteral("SupplierCreditSheet"));
}

// ---- payment -----------------------------------------------------------------------------

SupplierPaySheet::SupplierPaySheet(
    const ScreenContext& context, const Supplier& supplier, QWidget* page, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_supplier(supplier)
    , m_page(page)
{
    setObjectName(QStringLiteral("supplierPaySheet"));
    m_date = new SaleDateChoice(this, context.auth, false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(8);

    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(sheetTitle(QStringLiteral("Lipia Msambazaji"), this), 1);
    // Worked out once from the copy passed at opening. The chip does not follow later ledger
    // changes.
    m_chip = ui::textLabel(
        QStringLiteral("Kinabaki: ") + supplierMoney(supplier.balance()) + QStringLiteral(" TZS"), 12,
        QFont::Bold, color::kDarkAmber, this);
    m_chip->setObjectName(QStringLiteral("balanceChip"));
    m_chip->setContentsMargins(10, 4, 10, 4);
    m_chip->setStyleSheet(
        QStringLiteral("QLabel { background: %1; border-radius: 12px; }").arg(color::css(color::kAmberTint)));
    titleRow->addWidget(m_chip);
    column->addLayout(titleRow);
    column->addSpacing(4);

    m_dateRow = dateRowButton(this, true);
    connect(m_dateRow, &QPushButton::clicked, this, [this] {
        launchDetached(
            m_date->pick(), [] {}, QStringLiteral("SupplierPaySheet.pick"));
    });
    connect(m_date, &SaleDateChoice::changed, this, &SupplierPaySheet::showDay);
    column->addWidget(m_dateRow);

    column->addWidget(fieldCaption(QStringLiteral("Kiasi Kinacholipwa"), this));
    m_amount = new ui::MoneyField(this);
    m_amount->setObjectName(QStringLiteral("payAmount"));
    m_amount->setPlaceholderText(QStringLiteral("0"));
    styleField(m_amount);
    connect(m_amount, &QLineEdit::textChanged, this, &SupplierPaySheet::syncSave);
    column->addWidget(m_amount);
    // The text is fixed; syncSave() only shows or hides it.
    m_amountError = ui::textLabel(ui::tooBigText(), 12, QFont::Normal, color::kRed, this);
    m_amountError->setObjectName(QStringLiteral("payAmountError"));
    m_amountError->hide();
    column->addWidget(m_amountError);

    column->addWidget(fieldCaption(QStringLiteral("Njia ya Malipo"), this));
    // Each pair is a method key and its icon name. The key is what save() passes to the ledger and
    // what methodButton() searches for; the visible label comes from ReportData.
    const QList<QPair<QString, QString>> methods{{QStringLiteral("cash"), QStringLiteral("payments")},
        {QStringLiteral("mobile"), QStringLiteral("phone_android")},
        {QStringLiteral("bank"), QStringLiteral("account_balance")}};
    for (const auto& [key, icon] : methods) {
        auto* choice = new QPushButton(ReportData::methodLabel(key), this);
        choice->setObjectName(QStringLiteral("method_") + key);
        choice->setCursor(Qt::PointingHandCursor);
        choice->setMinimumHeight(46);
        // A click chooses and leaves the typing in the amount, where Enter saves.
        choice->setFocusPolicy(Qt::TabFocus);
        choice->setIcon(ui::icon(icon, color::of(color::kNavy), 20));
        trailingMark(choice, u"check_circle", QStringLiteral("methodCheck"));
        // The key is copied into the handler because the loop variable refers to a list that is
        // gone when the constructor returns.
        connect(choice, &QPushButton::clicked, this, [this, k = key] { choose(k); });
        m_methods.append({key, choice});
        column->addWidget(choice);
    }

    column->addSpacing(8);
    m_save = makeSaveButton(QStringLiteral("Hifadhi Malipo"), QStringLiteral("savePayment"), this);
    connect(m_save, &QPushButton::clicked, this, &SupplierPaySheet::save);
    column->addWidget(m_save);

    // An empty key matches no button: all three are drawn as not chosen, no method is set, and
    // syncSave() turns the save button off. It has to come after m_save is created, because
    // syncSave() uses it.
    choose(QString());
    showDay();
    QTimer::singleShot(0, m_amount, [field = m_amount] { field->setFocus(); });
}

// Gives null for a key outside the three, the empty one included.
QPushButton* SupplierPaySheet::methodButton(const QString& key) const
{
    for (const auto& [k, button] : m_methods) {
        if (k == key) {
            return button;
        }
    }
    return nullptr;
}

// With 5 March 2024 as today, that day reads "Leo — 5/3/2024" and the day before reads "4/3/2024".
void SupplierPaySheet::showDay()
{
    // "Leo — " only while the row shows today.
    const QDate day = m_date->shownDay();
    m_dateRow->setText(
        (day == SaleDateChoice::today() ? QStringLiteral("Leo — ") : QString()) + dayText(day));
}

// Restyles all the buttons on each call, so the previous choice loses its thick border, tint and
// check mark without being remembered. It ends in syncSave(), since the method is half of what
// saving needs.
void SupplierPaySheet::choose(const QString& key)
{
    m_method = key;
    for (const auto& [k, button] : m_methods) {
        const bool chosen = k == key;
        button->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; padding: 0 12px; border-radius: %1px;"
                           " border: %2px solid %3; background: %4; color: %5; }")
                .arg(ui::radius::kField)
                .arg(chosen ? 2 : 1)
                .arg(color::css(chosen ? color::kNavy : color::kFieldBorder),
                    color::css(chosen ? color::kNavyTint : color::kWhite), color::css(color::kNavy)));
        // The check mark at the right end of the chosen one.
        button->findChild<QLabel*>(QStringLiteral("methodCheck"))->setVisible(chosen);
    }
    syncSave();
}

// Runs on each change of the amount and of the method, and keeps the save button in step with
// both. An amount of 5,000 with no method leaves it off; choosing "cash" then turns it on.
void SupplierPaySheet::syncSave()
{
    // An amount too large to read keeps the button off and says why.
    const std::optional<qint64> amount = m_amount->value();
    // Only an unreadable amount shows the message. An amount of 0 also keeps the button off, but
    // silently.
    m_amountError->setVisible(!amount);
    const bool ready = !m_method.isEmpty() && amount.value_or(0) > 0;
    m_save->setEnabled(ready);
    // When saving is not possible the empty style sheet takes the green away, so the button does
    // not look ready.
    m_save->setStyleSheet(ready ? QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                                                 " border-radius: %3px; font-weight: 600; }")
                                      .arg(color::css(color::kGreen), color::css(color::kWhite))
                                      .arg(ui::radius::kButton)
                                : QString());
}

// Repeats the conditions of syncSave() because save() is public and can be called without the
// button. Here they end the call silently, as syncSave() has already shown the reason for an
// unreadable amount.
void SupplierPaySheet::save()
{
    const qint64 amount = m_amount->value().value_or(0);
    if (m_saved || m_method.isEmpty() || amount <= 0 || !m_context.business) {
        return;
    }
    // Set before the ledger call to stop a second payment, and cleared if storage refuses, so the
    // form can be sent again.
    m_saved = true;
    m_context.business->paySupplier(amount, m_date->dateAtSave(), m_method, m_supplier.id);
    if (refusedByStorage(this, *m_context.business)) {
        m_saved = false;
        return;
    }
    // Same order as in adding: find the toast's place, close, then show the message with the
    // amount read at the start.
    QWidget* toastOver = toastContext(m_page, this);
    ui::closeRoute(this);
    showSuccessToast(toastOver, QStringLiteral("Malipo ya %1 TZS yamehifadhiwa!").arg(supplierMoney(amount)));
}

// `over` is what the sheet opens above and `page` is what it keeps for the toast; they may be the
// same widget.
void SupplierPaySheet::open(
    QWidget* over, QWidget* page, const ScreenContext& context, const Supplier& supplier)
{
    openFormSheet(over, new SupplierPaySheet(context, supplier, page), QStringLiteral("SupplierPaySheet"));
}

// ---- editing -------------------------------------------------------------------------

SupplierEditDialog::SupplierEditDialog(
    const ScreenContext& context, const Supplier& supplier, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_id(supplier.id)
{
    // Of the supplier only the id is kept. The three texts go into the fields, and the debt and
    // history never pass through this dialog.
    setObjectName(QStringLiteral("supplierEditDialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(sheetTitle(QStringLiteral("Hariri Msambazaji"), this));
    const auto add = [&](const QString& caption, const QString& name, const QString& value) {
        return addFilledField(column, caption, name, QString(), value, this);
    };
    m_name = add(QStringLiteral("Jina"), QStringLiteral("editName"), supplier.name);
    m_phone = add(QStringLiteral("Simu"), QStringLiteral("editPhone"), supplier.phone);
    // Only a hint for the on-screen keypad. This is a plain line edit, and save() does no more
    // than trim its text.
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_business
        = add(QStringLiteral("Jina la Biashara"), QStringLiteral("editBusiness"), supplier.businessName);
    ui::limitToName(m_name);
    ui::limitToName(m_business);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = ui::makeButton(QStringLiteral("Ghairi"), ui::ButtonVariant::Text, QString(), this);
    m_cancel->setObjectName(QStringLiteral("cancelEdit"));
    // Closes without a ledger call, so whatever was typed is dropped.
    connect(m_cancel, &QPushButton::clicked, this, [this] { ui::closeRoute(this); });
    m_save = ui::makeButton(QStringLiteral("Hifadhi"), ui::ButtonVariant::Filled, QString(), this);
    m_save->setObjectName(QStringLiteral("saveEdit"));
    connect(m_save, &QPushButton::clicked, this, &SupplierEditDialog::save);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    column->addSpacing(8);
    column->addLayout(buttons);
}

void SupplierEditDialog::save()
{
    // The name is cleaned before the emptiness test, so the test judges the text that would
    // actually be stored.
    const QString name = cleanName(m_name->text());
    if (m_saved || name.isEmpty() || !m_context.business) {
        return;
    }
    // Blocks a second save until the ledger has answered; a refusal clears it. In the call below
    // the business name comes before the person's name. All four arguments are texts, so a swapped
    // pair would still compile.
    m_saved = true;
    // Unlike adding, an empty business name is kept empty.
    m_context.business->updateSupplierInfo(
        cleanName(m_business->text()), name, m_phone->text().trimmed(), m_id);
    if (refusedByStorage(this, *m_context.business)) {
        m_saved = false;
        return;
    }
    // No toast here: the detail sheet beneath shows the new texts through its own rebuild().
    ui::closeRoute(this);
}

} // namespace tendaro::more
