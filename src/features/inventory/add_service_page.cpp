/*
 * Builds the form for a new service and turns what is typed into a `Product` that the business
 * state stores. Name, price, description and picture stay in their widgets until `save()` reads
 * them, while the category is held in `m_category` and mirrored by its row. A press on the save
 * button checks name and price, fills the product, hands it over and closes the route once storage
 * has not refused it. The two pickers are coroutines started by clicks.
 */
#include "features/inventory/add_service_page.h"

#include "core/state/business_state.h"
#include "core/theme/metrics.h"
#include "core/widgets/buttons.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/navigator.h"
#include "core/widgets/text_fit.h"
#include "core/widgets/toast.h"
#include "features/common/storage_refusal.h"
#include "features/inventory/category_sheet.h"
#include "features/inventory/form_parts.h"
#include "features/inventory/product_picture.h"
#include "models/name_text.h"
#include "models/product.h"
#include "widgets/money_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tendaro::inventory {

using namespace tendaro::ui;

namespace {
constexpr int kPictureSide = 120;
}

// Grouping commas are dropped before the text is judged, so "12,500" is read as "12500" and a text
// of commas alone counts as empty. An empty result means the price is acceptable.
QString AddServicePage::priceError(const QString& text)
{
    QString plain = text;
    plain.remove(u',');
    if (plain.isEmpty()) {
        return QStringLiteral("Bei inahitajika");
    }
    return parseMoney(plain) ? QString() : QStringLiteral("Weka namba sahihi");
}

AddServicePage::AddServicePage(const ScreenContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_category(generalCategory())
{
    setObjectName(QStringLiteral("addServicePage"));
    QVBoxLayout* body = makeFormScaffold(this, QStringLiteral("Ongeza Huduma"));

    m_picture = new PictureBox(kPictureSide);
    m_picture->setObjectName(QStringLiteral("servicePicture"));
    connect(m_picture, &QAbstractButton::clicked, this, [this] {
        // The coroutine starts at the call and runs on after this local task object is gone;
        // nothing waits for its result.
        auto task = pickPicture();
        Q_UNUSED(task);
    });
    body->addWidget(m_picture, 0, Qt::AlignHCenter);

    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("serviceName"));
    limitToName(m_name);
    m_name->setPlaceholderText(QStringLiteral("Mf. Ujenzi, Usafi, Ushauri..."));
    m_nameError = makeErrorText();
    body->addWidget(labelled(QStringLiteral("Jina la Huduma"), m_name, m_nameError));

    m_categoryRow = new SelectorRow(QStringLiteral("folder"));
    m_categoryRow->setObjectName(QStringLiteral("categoryRow"));
    m_categoryRow->setValue(m_category);
    connect(m_categoryRow, &QAbstractButton::clicked, this, [this] {
        auto task = showKundiSheet();
        Q_UNUSED(task);
    });
    body->addWidget(labelled(QStringLiteral("Kundi la Huduma"), m_categoryRow));

    m_price = new MoneyField;
    m_price->setObjectName(QStringLiteral("servicePrice"));
    m_priceError = makeErrorText();
    body->addWidget(labelled(QStringLiteral("Bei ya Huduma"), m_price, m_priceError));

    m_descriptionToggle = new SectionToggle(QStringLiteral("add"), QStringLiteral("notes"));
    m_descriptionToggle->setObjectName(QStringLiteral("descriptionToggle"));
    m_descriptionToggle->setText(QStringLiteral("Maelezo ya Ziada (hiari)"));
    m_description = makeDescriptionField(QStringLiteral("Andika maelezo ya huduma hii..."));
    m_description->setObjectName(QStringLiteral("description"));
    m_description->hide();
    connect(m_descriptionToggle, &QAbstractButton::toggled, m_description, &QWidget::setVisible);
    body->addWidget(m_descriptionToggle);
    body->addWidget(m_description);

    m_save
        = makeButton(QStringLiteral("Hifadhi Huduma"), ButtonVariant::Filled, QStringLiteral("check_circle"));
    m_save->setObjectName(QStringLiteral("saveService"));
    m_save->setMinimumHeight(size::kButtonHeight);
    m_save->setAutoDefault(false);
    connect(m_save, &QPushButton::clicked, this, &AddServicePage::save);
    body->addSpacing(6);
    body->addWidget(m_save);
    body->addStretch(1);

    if (m_context.business) {
        // A change in the business redraws the row from `m_category`; the choice itself stays as
        // it was.
        connect(m_context.business, &BusinessState::changed, this,
            [this] { m_categoryRow->setValue(m_category); });
    }
}

void AddServicePage::setCategory(const QString& category)
{
    m_category = category;
    m_categoryRow->setValue(category);
}

QCoro::Task<> AddServicePage::showKundiSheet()
{
    // The page may be destroyed while the sheet is open, so the guard is tested before any member
    // is touched again. A sheet closed without a choice leaves the category alone.
    LifetimeGuard guard(this);
    const auto chosen = co_await pickCategory(
        this, m_context.business, m_category, QStringLiteral("Mf. Ushauri, Ujenzi..."));
    if (!guard || !chosen) {
        co_return;
    }
    setCategory(*chosen);
}

QCoro::Task<> AddServicePage::pickPicture()
{
    // No member is used after the wait, so unlike the category sheet this needs no guard of its
    // own.
    co_await choosePicture(this, m_context.appFolder, m_picture);
}

void AddServicePage::save()
{
    // Both errors show together.
    const QString name = cleanName(m_name->text());
    // The name is judged after cleaning, so a text that cleans to nothing counts as missing.
    setErrorText(m_nameError, name.isEmpty() ? QStringLiteral("Jina linahitajika") : QString());
    const QString priceProblem = priceError(m_price->text());
    setErrorText(m_priceError, priceProblem);
    if (name.isEmpty() || !priceProblem.isEmpty() || !m_context.business) {
        return;
    }
    Product service;
    service.id = QString::number(DateTime::now().millisecondsSinceEpoch());
    service.name = name;
    service.category = m_category;
    // The unit is what marks this product as a service; buying price and stock stay at 0.
    service.unit = QString::fromUtf16(kServiceUnit);
    service.buyingPrice = 0;
    // The value is taken without a test because `priceError` has already passed the same text. The
    // two must go on accepting the same texts.
    service.sellingPrice = *m_price->value();
    service.stock = 0;
    service.imagePath = m_picture->path();
    service.description = m_description->toPlainText().trimmed();
    m_context.business->addService(service);
    // On a refusal the page stays open with its entries, so nothing has to be typed again.
    if (refusedByStorage(this, *m_context.business)) {
        return;
    }
    showToast(this, QStringLiteral("Huduma mpya imehifadhiwa"), ToastKind::Success);
    closeRoute(this);
}

} // namespace tendaro::inventory
