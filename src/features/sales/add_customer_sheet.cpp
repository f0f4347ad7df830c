/*
 * Shows a form for a new customer, stores what was entered through the business state and hands
 * the same record back to whoever opened the sheet. Opening it suspends the caller until the sheet
 * closes; saving closes it with the customer as the result, and other ways of closing give no
 * customer. The phone is typed without its country code, which is added only on saving. If storage
 * refuses the record, the sheet stays open with its fields as they were.
 */
#include "features/sales/add_customer_sheet.h"

#include "core/state/business_state.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/theme.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/buttons.h"
#include "core/widgets/navigator.h"
#include "core/widgets/text_fit.h"
#include "features/common/storage_refusal.h"
#include "models/date_time.h"
#include "models/name_text.h"
#include "widgets/money_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tendaro::sales {

namespace {

namespace color = ui::color;

QLabel* fieldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(ui::styleFont(13, QFont::DemiBold));
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(color::css(color::kNavy)));
    return label;
}

// The shared look of the sheet's four inputs. The border turns navy on focus, and the name becomes
// the object name by which the input can be found.
QLineEdit* field(const QString& name, const QString& hint, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(hint);
    edit->setMinimumHeight(44);
    edit->setFont(ui::styleFont(14, QFont::Normal));
    edit->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: 1px solid %2;"
                       " border-radius: 10px; padding: 0 12px; }"
                       "QLineEdit:focus { border-color: %3; }")
            .arg(color::css(color::kPageBackground), color::css(color::kDivider), color::css(color::kNavy)));
    return edit;
}

} // namespace

// The three ways of typing a number give the same result: "0712345678", "255712345678" and
// "712345678" all become "+255712345678". There is no branch for text that already starts with
// "+", so the caller has to pass it without one.
QString AddCustomerSheet::internationalPhone(const QString& typed)
{
    if (typed.startsWith(QLatin1Char('0'))) {
        return QStringLiteral("+255") + typed.mid(1);
    }
    if (typed.startsWith(QLatin1String("255"))) {
        return QLatin1Char('+') + typed;
    }
    return QStringLiteral("+255") + typed;
}

AddCustomerSheet::AddCustomerSheet(const ScreenContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("addCustomerSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(8);

    auto* title = new QLabel(QStringLiteral("Mteja Mpya"), this);
    title->setFont(ui::styleFont(20, QFont::Bold));
    title->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(color::css(color::kNavy)));
    column->addWidget(title);
    column->addSpacing(8);

    column->addWidget(fieldLabel(QStringLiteral("Jina la Mteja"), this));
    m_name = field(QStringLiteral("customerName"), QStringLiteral("Mf. Asha Juma"), this);
    ui::limitToName(m_name);
    column->addWidget(m_name);
    column->addSpacing(6);

    column->addWidget(fieldLabel(QStringLiteral("Namba ya Simu"), this));
    auto* phoneRow = new QHBoxLayout;
    phoneRow->setSpacing(8);
    // Only a label: the code shown here is not part of the phone field's text.
    // internationalPhone() puts it in front when the customer is saved.
    auto* prefix = new QLabel(QStringLiteral("🇹🇿 +255"), this);
    prefix->setObjectName(QStringLiteral("phonePrefix"));
    // The same minimum height that field() gives the input beside it, so the two line up in the
    // row.
    prefix->setMinimumHeight(44);
    prefix->setFont(ui::styleFont(14, QFont::DemiBold));
    prefix->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 10px;"
                                         " padding: 0 12px; }")
                              .arg(color::css(color::kNavyTint), color::css(color::kNavy)));
    m_phone = field(QStringLiteral("customerPhone"), QStringLiteral("712345678"), this);
    ui::makeDigitsOnly(m_phone);
    phoneRow->addWidget(prefix);
    phoneRow->addWidget(m_phone, 1);
    column->addLayout(phoneRow);
    column->addSpacing(6);

    m_toggle = new QPushButton(QStringLiteral("Taarifa za Ziada (hiari)"), this);
    m_toggle->setObjectName(QStringLiteral("detailsToggle"));
    m_toggle->setCursor(Qt::PointingHandCursor);
    // Mirrors the button so that the arrow icon comes after the text instead of before it.
    m_toggle->setLayoutDirection(Qt::RightToLeft);
    column->addWidget(m_toggle);
    connect(m_toggle, &QPushButton::clicked, this, [this] { setDetailsShown(!m_detailsShown); });

    // The optional inputs are children of this one widget, so a single setVisible() shows or hides
    // them with their labels. They exist, and keep their text, while hidden.
    m_details = new QWidget(this);
    auto* details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 4, 0, 0);
    details->setSpacing(8);
    details->addWidget(fieldLabel(QStringLiteral("Barua Pepe (hiari)"), m_details));
    m_email = field(QStringLiteral("customerEmail"), QStringLiteral("Mf. asha@mfano.co.tz"), m_details);
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    details->addWidget(m_email);
    details->addWidget(fieldLabel(QStringLiteral("Anwani (hiari)"), m_details));
    m_address = field(QStringLiteral("customerAddress"), QStringLiteral("Mf. Kigoma Mjini"), m_details);
    details->addWidget(m_address);
    column->addWidget(m_details);

    column->addSpacing(10);
    m_save = ui::makeButton(
        QStringLiteral("Hifadhi Mteja"), ui::ButtonVariant::Filled, QStringLiteral("check"), this);
    m_save->setObjectName(QStringLiteral("saveCustomer"));
    m_save->setMinimumHeight(48);
    column->addWidget(m_save);
    connect(m_save, &QPushButton::clicked, this, &AddCustomerSheet::saveCustomer);
    // Enter moves from the name to the phone, and Enter in the phone field saves, so the required
    // part can be filled in without the mouse.
    connect(m_name, &QLineEdit::returnPressed, m_phone, [this] { m_phone->setFocus(); });
    connect(m_phone, &QLineEdit::returnPressed, this, &AddCustomerSheet::saveCustomer);

    // Besides hiding the optional part, this call gives the toggle its first icon and style, so it
    // has to come after both widgets are created.
    setDetailsShown(false);
    // The focus is requested from the event loop, after the constructor has returned and the
    // caller could place the sheet. With the field as the context object, the call is dropped if
    // the field is destroyed first.
    QTimer::singleShot(0, m_name, [name = m_name] { name->setFocus(); });
}

// Keeps the flag, the visibility and the toggle's look in step: open gives an up arrow and an
// amber border, closed a down arrow and a divider coloured one. Changing m_detailsShown elsewhere
// would leave the others behind.
void AddCustomerSheet::setDetailsShown(bool shown)
{
    m_detailsShown = shown;
    m_details->setVisible(shown);
    m_toggle->setIcon(
        ui::icon(shown ? QStringLiteral("keyboard_arrow_up") : QStringLiteral("keyboard_arrow_down"),
            color::of(color::kNavy), 20));
    m_toggle->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; padding: 10px 12px; border-radius: 10px; color: %1;"
                       " font-weight: 600; background: %2; border: 1px solid %3; }")
            .arg(color::css(color::kNavy), color::css(color::kWhite),
                color::css(shown ? color::kAmber : color::kDivider)));
}

// Checks the required fields, builds the customer, stores it and closes the sheet, in that order.
void AddCustomerSheet::saveCustomer()
{
    const QString name = cleanName(m_name->text());
    const QString phone = m_phone->text().trimmed();
    // The phone is trimmed first, so spaces alone count as empty. Without a business state there
    // is nowhere to store the customer, and the sheet simply stays open.
    if (name.isEmpty() || phone.isEmpty() || !m_context.business) {
        return;
    }
    Customer customer;
    // Set before the customer is stored, so the record given to the business state and the one
    // returned to the caller carry the same id.
    customer.id = QString::number(DateTime::now().millisecondsSinceEpoch());
    customer.name = name;
    customer.phone = internationalPhone(phone);
    // Read whether or not the optional part is open now.
    const QString email = m_email->text().trimmed();
    const QString address = m_address->text().trimmed();
    // An input left blank is stored as no value, not as an empty string, so readers can test for
    // presence alone.
    customer.email = email.isEmpty() ? std::nullopt : std::optional<QString>(email);
    customer.address = address.isEmpty() ? std::nullopt : std::optional<QString>(address);
    m_context.business->addCustomer(customer);
    // addCustomer() gives no result that is used here, so a refusal is looked for right after it.
    // Returning early keeps the sheet and the typed text for another try.
    if (refusedByStorage(this, *m_context.business)) {
        return;
    }
    // The customer travels as a QVariant, which show() unpacks into the value it returns.
    ui::closeRoute(this, QVariant::fromValue(customer));
}

QCoro::Task<std::optional<Customer>> AddCustomerSheet::show(QWidget* over, ScreenContext context)
{
    ui::SheetOptions options;
    options.scrollControlled = true;
    auto sheet = ui::showBottomSheet(over, new AddCustomerSheet(context), options);
    const ui::RouteResult result = co_await std::move(sheet);
    // The result is empty when the sheet was closed without one. The type is checked too, so a
    // result of another kind also ends as no customer.
    if (result && result->canConvert<Customer>()) {
        co_return result->value<Customer>();
    }
    co_return std::nullopt;
}

} // namespace tendaro::sales
