/*
 * Lets the user take a quantity of one product out of stock for a chosen reason. Each change of
 * the quantity or reason clears the error and runs refreshInfo, which either refuses the quantity
 * or describes the loss. Saving checks everything again, hands the loss to the ledger and, only if
 * it was recorded, closes the sheet and announces it on the host widget. The sheet works on its
 * own copy of the product, so the stock shown and checked is that of the moment it opened.
 */
#include "features/inventory/stock_loss_sheet.h"

#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/state/seller_name.h"
#include "core/theme/colors.h"
#include "core/theme/fonts.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/buttons.h"
#include "core/widgets/navigator.h"
#include "core/widgets/snack_bar.h"
#include "features/inventory/form_parts.h"
#include "features/inventory/stock_rights.h"
#include "models/value_limits.h"
#include "widgets/chips.h"
#include "widgets/money_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace tendaro::inventory {

using namespace tendaro::ui;

// Each text is at once the chip's label, its key and the reason recorded. correctionReason takes
// the last entry, so a new reason must go before it.
QStringList StockLossSheet::reasons()
{
    return {QStringLiteral("Imeharibika"), QStringLiteral("Imeisha muda (expired)"),
        QStringLiteral("Imepotea / Wizi"), QStringLiteral("Matumizi ya ndani"),
        QStringLiteral("Marekebisho ya hesabu (si hasara)")};
}

// The right to see buying prices is read once here; a change of rights while the sheet is open
// does not alter what it shows.
StockLossSheet::StockLossSheet(
    const ScreenContext& context, Product product, QWidget* snackHost, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_product(std::move(product))
    , m_snackHost(snackHost)
    , m_viewCost(StockRights::of(context.auth).viewBuyingPrice)
{
    setObjectName(QStringLiteral("stockLossSheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 8, 22, 22);
    layout->setSpacing(10);

    auto* title = new QLabel(QStringLiteral("Ondoa Stock"));
    title->setFont(styleFont(TextStyle::Title));
    setTextInk(title, color::kNavy);
    layout->addWidget(title);
    auto* stockLine = makeCaption(QStringLiteral("%1 · Stock iliyopo: %2 %3")
                                      .arg(m_product.name)
                                      .arg(m_product.stock)
                                      .arg(m_product.unit));
    stockLine->setObjectName(QStringLiteral("stockLine"));
    layout->addWidget(stockLine);

    layout->addWidget(makeFieldLabel(QStringLiteral("Sababu")));
    m_chips = new ChipGroup;
    m_chips->setObjectName(QStringLiteral("reasonChips"));
    m_chips->setSpacing(8);
    for (const QString& reason : reasons()) {
        m_chips->addChip(reason, reason);
    }
    connect(m_chips, &ChipGroup::chipTapped, this, &StockLossSheet::chooseReason);
    layout->addWidget(m_chips);

    layout->addWidget(makeFieldLabel(QStringLiteral("Idadi")));
    // The starting text is set before textChanged is connected, so refreshInfo does not run while
    // the error label and info box are still missing.
    m_quantity = new QLineEdit(QStringLiteral("1"));
    m_quantity->setObjectName(QStringLiteral("lossQuantity"));
    m_quantity->setInputMethodHints(Qt::ImhDigitsOnly);
    makeDigitsOnly(m_quantity);
    // The unit as a suffix inside the field's right end.
    auto* suffixLayout = new QHBoxLayout(m_quantity);
    suffixLayout->setContentsMargins(0, 0, 12, 0);
    suffixLayout->addStretch(1);
    auto* suffix = new QLabel(m_product.unit);
    // The unit is the product's own text; plain format shows signs such as "<" as they are instead
    // of reading them as markup.
    suffix->setTextFormat(Qt::PlainText);
    suffix->setObjectName(QStringLiteral("unitSuffix"));
    suffix->setFont(styleFont(TextStyle::Small));
    setTextInk(suffix, color::kMutedInk);
    suffixLayout->addWidget(suffix);
    // Keeps typed digits from running under the unit: its width plus the 12 of the layout's right
    // margin and a gap of 4, so a unit 30 wide reserves 46. Measured after the font is set, since
    // the width depends on it.
    m_quantity->setTextMargins(0, 0, suffix->sizeHint().width() + 16, 0);
    connect(m_quantity, &QLineEdit::textChanged, this, [this] {
        // Cleared first because refreshInfo may set the refusal again; the other way round that
        // refusal would be wiped at once.
        setError({});
        refreshInfo();
    });
    layout->addWidget(m_quantity);
    m_error = makeErrorText();
    m_error->setObjectName(QStringLiteral("lossError"));
    layout->addWidget(m_error);

    m_note = new QLineEdit;
    m_note->setObjectName(QStringLiteral("lossNote"));
    m_note->setPlaceholderText(QStringLiteral("Maelezo (hiari) — mf. imevunjika wakati wa kushusha"));
    layout->addWidget(m_note);

    m_info = new QLabel;
    m_info->setTextFormat(Qt::PlainText);
    m_info->setObjectName(QStringLiteral("lossInfo"));
    m_info->setWordWrap(true);
    m_info->setFont(styleFont(TextStyle::Small));
    m_info->setStyleSheet(
        QStringLiteral(
            "background: %1; color: %2; border: 1px solid %3; border-radius: %4px; padding: 10px 12px;")
            .arg(color::css(color::kErrorFill), color::css(color::kRed), color::css(color::kErrorLine))
            .arg(radius::kField));
    layout->addWidget(m_info);

    m_save = makeButton(
        QStringLiteral("Ondoa kwenye stock"), ButtonVariant::Danger, QStringLiteral("remove_circle_outline"));
    m_save->setObjectName(QStringLiteral("saveLoss"));
    m_save->setMinimumHeight(size::kButtonHeight);
    // In a dialog, Qt would otherwise let Enter in a text field press this button and record the
    // loss.
    m_save->setAutoDefault(false);
    connect(m_save, &QPushButton::clicked, this, &StockLossSheet::save);
    layout->addWidget(m_save);
    // Fills the info box for the quantity offered; it needs every widget above to exist.
    refreshInfo();
    // Typed digits replace the quantity offered.
    QTimer::singleShot(0, m_quantity, [field = m_quantity] {
        // Runs from the event loop, after the constructor has returned. The field is the timer's
        // context object, so nothing happens if it is destroyed before then.
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
    });
}

void StockLossSheet::chooseReason(const QString& reason)
{
    m_reason = reason;
    m_chips->setSelectedKey(reason);
    // Removes a message about a missing reason. If the quantity is still refused, refreshInfo puts
    // that refusal back.
    setError({});
    refreshInfo();
}

void StockLossSheet::setError(const QString& error)
{
    setErrorText(m_error, error);
}

QString StockLossSheet::refusalText()
{
    return QStringLiteral("Weka idadi sahihi");
}

bool StockLossSheet::quantityFits() const
{
    // Both prices are checked, although the estimate shown uses only the buying price: a quantity
    // can be refused for its worth at the selling price alone.
    const std::optional<qint64> quantity = quantityValue(m_quantity->text().trimmed());
    return quantity && fitsTotal(*quantity, m_product.buyingPrice)
        && fitsTotal(*quantity, m_product.sellingPrice);
}

void StockLossSheet::refreshInfo()
{
    // A quantity too large to read, or worth more than any amount, is refused
    // while it is typed, not shown as a loss of 0.
    const bool fits = quantityFits();
    m_info->setVisible(fits);
    if (!fits) {
        setError(refusalText());
        return;
    }
    // Decided before any estimate, so a count correction names no loss. While no reason is chosen
    // yet, the loss text below is shown.
    if (m_reason == correctionReason()) {
        m_info->setText(QStringLiteral("Marekebisho tu: stock itapungua, lakini faida haiguswi."));
        return;
    }
    const qint64 quantity = quantityValue(m_quantity->text().trimmed()).value_or(0);
    // For example, 3 units bought at 2000 give 6000. A negative result is shown as 0.
    const qint64 estimate = std::max<qint64>(figureMul(quantity, m_product.buyingPrice), 0);
    // Without the right to see costs no cost is shown, as on the stock lists.
    const QString shown = m_viewCost ? groupedMoney(estimate) : QStringLiteral("---");
    m_info->setText(
        QStringLiteral("Hasara (takriban): %1 TZS kwa bei ya kununua. Itaonekana kwenye ripoti na "
                       "kupunguza faida.")
            .arg(shown));
}

void StockLossSheet::save()
{
    // A quantity too large to read, or whose worth is no amount the shop
    // records, is no quantity a shop loses.
    const qint64 quantity = quantityValue(m_quantity->text().trimmed()).value_or(0);
    // Zero is tested on its own, because its worth would fit any limit. The checks stop at the
    // first failure, so one message shows at a time: quantity, then reason, then stock.
    if (quantity <= 0 || !quantityFits()) {
        setError(refusalText());
        return;
    }
    if (m_reason.isEmpty()) {
        setError(QStringLiteral("Chagua sababu ya kuondoa"));
        return;
    }
    // The whole stock may go: with 4 in stock, 4 is accepted and 5 refused. The ledger can still
    // decline the loss below.
    if (m_product.stock < quantity) {
        setError(QStringLiteral("Idadi inazidi stock iliyopo (%1)").arg(m_product.stock));
        return;
    }
    // Without a ledger nothing is called and the result is false, which ends in the general
    // failure message.
    const bool recorded = m_context.business
        && m_context.business->recordStockLoss(
            m_note->text(), m_product.id, quantity, m_reason, sellerName(m_context.auth));
    if (!recorded) {
        // A failed write gets the storage message, any other refusal the general one. The sheet
        // stays open with its entries, so the user can try again.
        setError(m_context.business && m_context.business->lastWriteFailed()
                ? BusinessState::storageErrorText()
                : QStringLiteral("Imeshindikana. Jaribu tena."));
        return;
    }
    // The host and the finished text are put in locals before closing, as closing may destroy this
    // sheet and its members. The guarded pointer turns null if the host goes with it.
    const QPointer<QWidget> host(m_snackHost);
    const QString text = QStringLiteral("%1 × %2 imeondolewa kwenye stock (%3)")
                             .arg(m_product.name)
                             .arg(quantity)
                             .arg(m_reason);
    // Nothing after this call may use a member.
    closeRoute(this);
    if (host) {
        showSnackBar(host, text, SnackBarOptions::navy());
    }
}

// Builds the whole sheet before its first suspension, so this function does not touch `page` or
// `context` again once it waits. `page` also serves as the host of the snack bar.
QCoro::Task<> showStockLossSheet(QWidget* page, ScreenContext context, Product product)
{
    auto* sheet = new StockLossSheet(context, std::move(product), page);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("stockLossScroll"));
    // Only a frame: the sheet's first focus goes to its quantity.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of the sheet and becomes its parent's owner in place of
    // `page`, so only `scroll` is handed on.
    scroll->setWidget(sheet);
    // White under the content too: the sheet's own colour, not the page's.
    for (QWidget* surface : {static_cast<QWidget*>(sheet), scroll->viewport()}) {
        // Both are coloured because the viewport shows wherever the sheet does not reach. The
        // palette colour is painted only with the automatic background fill switched on.
        QPalette palette = surface->palette();
        palette.setColor(QPalette::Window, color::of(color::kWhite));
        surface->setPalette(palette);
        surface->setAutoFillBackground(true);
    }
    // Room for the wrapped chips: the sheet opens showing its button.
    scroll->setMinimumHeight(sheet->sizeHint().height() + size::kButtonHeight);
    SheetOptions options;
    options.showHandle = true;
    options.scrollControlled = true;
    options.topRadius = radius::kSheet;
    auto shown = showBottomSheet(page, scroll, options);
    // Resumes when the bottom sheet's task completes, which is what lets a caller wait for the
    // closing.
    co_await std::move(shown);
}

} // namespace tendaro::inventory
