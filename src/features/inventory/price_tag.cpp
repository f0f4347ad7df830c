/*
 * Turns one PriceTag into three outputs: a printed roll, an on-screen preview and a PNG of that
 * preview. PriceTagCard keeps the tag and hands it to PriceTagPreview; saving and sharing render
 * the preview widget, while printing lays out a separate document from the stored tag. The actions
 * are coroutines that a button press starts detached, so the card can be destroyed while one
 * waits. For that reason they read the tag before their first wait and touch the card afterwards
 * only behind a lifetime guard.
 */
#include "features/inventory/price_tag.h"

#include "core/documents/barcodes.h"
#include "core/documents/blocks.h"
#include "core/documents/text_format.h"
#include "core/io_compat/share_bytes.h"
#include "core/services/notification_service.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/theme/theme.h"
#include "core/util/file_names.h"
#include "core/widgets/fitted_text.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/labels.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/text_fit.h"
#include "features/inventory/barcode_painter.h"
#include "features/inventory/detail_parts.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QDateTime>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

namespace tendaro::inventory {

using namespace tendaro::ui;

namespace {

constexpr qreal kRollWidthMm = 58;
// Taken off both sides, so the tags get 58 - 2 * 3 = 52 mm of the roll's width.
constexpr qreal kRollMarginMm = 3;
constexpr qreal kBarHeight = 28;
// Light modules kept on each side of the printed bars: a reader needs this
// quiet zone, and the tag's border would otherwise stand 4 pt from the bars.
constexpr int kQuietModules = 10;
// With the padding on both sides this leaves 100 - 2 * 4 = 92 px for the price, the room
// PriceTagPreview::setTag measures against.
constexpr int kPanelWidth = 100;
constexpr int kPanelPadding = 4;
// The price's type, and the smallest it shrinks to so that a long price
// still shows whole on the tag before it is cut with "…".
constexpr int kPricePixels = 18;
constexpr int kPriceMinPixels = 9;
constexpr int kPreviewRadius = 10;

// Used by the roll, the preview and the shared text, so that all three group the digits alike. The
// currency is added by each of them.
QString priceText(qint64 price)
{
    return docs::groupThousands(price);
}

// The text in at most `maxLines` lines of `width`, the last one cut with an
// ellipsis when more would be needed.
QString elideToLines(const QString& text, const QFont& font, int width, int maxLines)
{
    // A width of zero or less cannot hold a line; the text goes back uncut, and the preview's
    // paintEvent cuts it again at the real width.
    if (width <= 0) {
        return text;
    }
    QTextLayout layout(text, font);
    layout.beginLayout();
    QList<QPair<int, int>> lines;
    // Lays out the whole text, also past maxLines, since the number of lines tells whether a cut
    // is needed at all. createLine gives an invalid line once the text is used up.
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // The width must be set before the line's start and length are read: it decides where the
        // line breaks.
        line.setLineWidth(width);
        lines.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    if (lines.size() <= maxLines) {
        return text;
    }
    // Everything from the start of the last allowed line is elided as one piece. With maxLines 2
    // and a second line starting at character 18, the first 18 characters stay as they are and the
    // rest is cut to one line's width. maxLines must be at least 1 for this index to exist.
    const auto& last = lines.at(maxLines - 1);
    const QString head = text.left(last.first);
    // Line breaks and runs of spaces become single spaces, so that the remainder is measured and
    // shown as one line.
    const QString rest = text.mid(last.first).simplified();
    return head + QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
}

// An icon over a small label in the button's colour, on a light tint of it.
class ActionButton : public QAbstractButton
{
public:
    ActionButton(const QString& label, const QString& icon, QRgb ink, QWidget* parent = nullptr)
        : QAbstractButton(parent)
        , m_icon(icon)
        , m_ink(ink)
    {
        setText(label);
        setCursor(Qt::PointingHandCursor);
        // The width stretches so that the three buttons of a row share it, while the height stays
        // at the size hint's 62 px.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {96, 62}; }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink = color::of(m_ink);
        // Border and fill both grow stronger while the button is held down, which is its only
        // pressed feedback.
        painter.setPen(QPen(color::of(m_ink, isDown() ? 140 : 90), 1));
        painter.setBrush(color::of(m_ink, isDown() ? 46 : 22));
        // Half a pixel inwards puts the 1 px border on whole pixels; on the widget's edge half of
        // it would be clipped away.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        // Icon and label are placed for the 62 px height: the icon takes 8 to 32, the label 36 to
        // 54.
        paintIcon(painter, QRectF(0, 8, width(), 24), m_icon, 22, ink);
        painter.setFont(styleFont(12, QFont::DemiBold));
        painter.setPen(ink);
        painter.drawText(QRect(0, 36, width(), 18), Qt::AlignCenter, text());
    }

private:
    QString m_icon;
    QRgb m_ink;
};

// Without a platform the options keep their defaults, and it is left to shareBytes what to do with
// them.
ShareOptions shareOptionsOf(const ScreenContext& context)
{
    ShareOptions options;
    if (context.platform) {
        options.files = context.platform->fileSelector;
        options.urls = context.platform->urlLauncher;
        options.share = context.platform->share;
    }
    return options;
}

} // namespace

// ---- the printed roll ---------------------------------------------------------

docs::Document priceTagRoll(const PriceTag& tag)
{
    // Encoded once for all the tags. There is no symbol when the code holds text outside Code 128
    // or when encoding fails; both end in the printed notice below instead of bars.
    const std::optional<docs::BarcodeSymbol> symbol
        = isCode128BText(tag.barcodeId) ? docs::encodeCode128(tag.barcodeId) : std::nullopt;
    QList<docs::BlockPtr> flow;
    for (int i = 0; i < kTagsPerRoll; ++i) {
        QList<docs::BlockPtr> content;
        content << docs::text(tag.businessName, docs::TextStyle{6, false, color::of(color::kPrintGrey)});
        content << docs::space(2);
        content << docs::text(tag.productName, docs::TextStyle{9, true});
        content << docs::space(4);
        content << docs::text(
            QStringLiteral("TZS ") + priceText(tag.sellingPrice), docs::TextStyle{14, true});
        content << docs::space(6);
        if (symbol) {
            // The painting function captures its own copy of the symbol, so it does not depend on
            // this function's locals when the document is painted.
            const docs::BarcodeSymbol bars = *symbol;
            content << docs::custom([](qreal) { return kBarHeight; },
                [bars](QPainter& painter, const QRectF& r) {
                    // The box is divided into the bars' modules plus the quiet zone on both sides.
                    // A symbol of 90 columns in a box 110 wide gives modules of 1: the bars start
                    // 10 in and are 90 wide.
                    const qreal module = r.width() / (bars.columns + 2 * kQuietModules);
                    docs::paintSymbol(painter, bars,
                        QRectF(r.x() + kQuietModules * module, r.y(), bars.columns * module, r.height()),
                        Qt::black);
                });
        } else {
            // The code itself is still printed below, so the product can be typed in by hand.
            content << docs::text(unscannableBarcodeText(), docs::TextStyle{6, true},
                docs::TextOptions{.align = docs::Align::Center});
        }
        content << docs::space(2);
        content << docs::text(
            tag.barcodeId, docs::TextStyle{5}, docs::TextOptions{.align = docs::Align::Center});
        content << docs::space(3);
        content << docs::text(tag.tagCode, docs::TextStyle{5, false, color::of(color::kPrintFaintGrey)},
            docs::TextOptions{.align = docs::Align::Right});
        flow << docs::box(docs::stack(content),
            docs::BoxStyle{
                .padding = QMarginsF(4, 4, 4, 4), .borderWidth = 0.5, .borderColor = Qt::black, .radius = 3});
        flow << docs::space(3);
    }
    docs::PageSetup setup;
    setup.width = docs::mmToPoints(kRollWidthMm);
    setup.height = std::nullopt;
    const qreal margin = docs::mmToPoints(kRollMarginMm);
    setup.margins = QMarginsF(margin, margin, margin, margin);
    return docs::Document::layout(
        flow, setup, docs::DocumentInfo{QStringLiteral("PriceTag_") + tag.productName, {}});
}

// No time in the name: sharing the same barcode again gives the same file name, whereas
// savedTagFileName tells saves apart by their time.
QString sharedTagFileName(const QString& barcodeId)
{
    return safeFileName(QStringLiteral("pricetag_") + barcodeId, QStringLiteral(".png"));
}

QString savedTagFileName(const QString& barcodeId, qint64 nowMs)
{
    // The time stays whole however long the code is.
    return safeFileName(QStringLiteral("pricetag_") + barcodeId, QStringLiteral("_%1.png").arg(nowMs));
}

// ---- the preview --------------------------------------------------------------

PriceTagPreview::PriceTagPreview(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("priceTagPreview"));
    auto* row = new QHBoxLayout(this);
    // One pixel on each side keeps the children off the border that paintEvent draws.
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);

    auto* left = new QWidget;
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(4);
    m_business = textLabel(QString(), 9, QFont::Normal, color::kMutedInk);
    QFont spaced = m_business->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    m_business->setFont(spaced);
    column->addWidget(m_business);
    m_name = textLabel(QString(), 14, QFont::Bold, color::kInk);
    m_name->setWordWrap(true);
    column->addWidget(m_name);
    m_barcode = new BarcodeWidget;
    column->addWidget(m_barcode);
    // One font object serves both code labels. setFont takes a copy, so changing the letter
    // spacing afterwards affects only the label set next: 1 px for the barcode, 1.5 px for the tag
    // code.
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(8);
    m_code = textLabel(QString(), 8, QFont::Normal, color::kInk);
    mono.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    m_code->setFont(mono);
    column->addWidget(m_code);
    m_tagCode = textLabel(QString(), 8, QFont::Normal, color::kFaintInk);
    mono.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    m_tagCode->setFont(mono);
    column->addWidget(m_tagCode);
    row->addWidget(left, 1);

    auto* rule = new QWidget;
    rule->setFixedWidth(1);
    // A plain widget shows its palette's window colour only with this on; without it the divider
    // would be invisible.
    rule->setAutoFillBackground(true);
    QPalette rulePalette = rule->palette();
    rulePalette.setColor(QPalette::Window, color::of(color::kDivider));
    rule->setPalette(rulePalette);
    row->addWidget(rule);

    // The panel does not fill itself. Its yellow is painted by the preview's paintEvent underneath
    // it, where it can be clipped to the rounded corners.
    m_panel = new QWidget;
    m_panel->setObjectName(QStringLiteral("pricePanel"));
    m_panel->setFixedWidth(kPanelWidth);
    auto* panel = new QVBoxLayout(m_panel);
    panel->setContentsMargins(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding);
    panel->setSpacing(0);
    panel->addStretch(1);
    auto* unit = textLabel(QStringLiteral("TZS"), kPricePixels, QFont::Bold, color::kBlack);
    unit->setAlignment(Qt::AlignCenter);
    panel->addWidget(unit);
    m_price = amountLabel(QString(), kPricePixels, QFont::Bold, color::kBlack);
    m_price->setObjectName(QStringLiteral("tagPrice"));
    m_price->setAlignment(Qt::AlignCenter);
    panel->addWidget(m_price);
    panel->addStretch(1);
    row->addWidget(m_panel);
}

// May be called before the preview has been laid out. The name is then cut for a provisional
// width, and paintEvent corrects it.
void PriceTagPreview::setTag(const PriceTag& tag)
{
    m_business->setText(tag.businessName);
    m_fullName = tag.productName;
    m_name->setText(elideToLines(m_fullName, m_name->font(), m_name->width(), 2));
    // The tooltip carries the whole name, as the label may show only part of it.
    m_name->setToolTip(plainToolTip(m_fullName));
    m_barcode->setData(tag.barcodeId);
    m_code->setText(tag.barcodeId);
    m_tagCode->setText(tag.tagCode);
    const QString price = priceText(tag.sellingPrice);
    // Starts from the full size at each call, so a short price that follows a long one is large
    // again. The loop goes down a pixel at a time until the price fits in 92 px or the font
    // reaches 9 px.
    QFont font = styleFont(kPricePixels, QFont::Bold);
    const int room = kPanelWidth - 2 * kPanelPadding;
    while (font.pixelSize() > kPriceMinPixels && QFontMetrics(font).horizontalAdvance(price) > room) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    m_price->setFont(font);
    m_price->setText(price);
}

void PriceTagPreview::paintEvent(QPaintEvent* /*event*/)
{
    // The name is cut for the width it has now.
    const QString shown = elideToLines(m_fullName, m_name->font(), m_name->width(), 2);
    // Setting the text during a paint asks for another paint, so it is done only when the cut has
    // changed; the next paint finds the same cut and the sequence ends. Cutting from m_fullName
    // rather than from the label brings words back when the preview widens.
    if (shown != m_name->text()) {
        m_name->setText(shown);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addRoundedRect(outer, kPreviewRadius, kPreviewRadius);
    painter.fillPath(clip, color::of(color::kWhite));
    // The clip gives the panel's right corners the curve of the border. It is undone before the
    // border is drawn, as it would shave the pen's outer half.
    painter.save();
    painter.setClipPath(clip);
    painter.fillRect(m_panel->geometry(), color::of(color::kPriceTagYellow));
    painter.restore();
    painter.setPen(QPen(color::of(color::kFieldBorder), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(outer, kPreviewRadius, kPreviewRadius);
}

// ---- the card -------------------------------------------------------------------

PriceTagCard::PriceTagCard(const ScreenContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("priceTagCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new DetailCard;
    outer->addWidget(card);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 12, 14, 14);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new IconView(QStringLiteral("label"), 20, color::of(color::kNavy)));
    header->addWidget(textLabel(QStringLiteral("Price Tag ya Bidhaa"), 14, QFont::DemiBold, color::kNavy));
    header->addStretch(1);
    layout->addLayout(header);

    m_preview = new PriceTagPreview;
    layout->addWidget(m_preview);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    auto* print = new ActionButton(QStringLiteral("Print PDF"), QStringLiteral("print"), color::kNavy);
    print->setObjectName(QStringLiteral("printTags"));
    auto* save
        = new ActionButton(QStringLiteral("Save Image"), QStringLiteral("download"), color::kMoneyGreen);
    save->setObjectName(QStringLiteral("saveTag"));
    auto* share = new ActionButton(QStringLiteral("Share"), QStringLiteral("share"), color::kDarkAmber);
    share->setObjectName(QStringLiteral("shareTag"));
    actions->addWidget(print, 1);
    actions->addWidget(save, 1);
    actions->addWidget(share, 1);
    layout->addLayout(actions);
    // The members are plain QWidget pointers for the accessors; the layout's parent widget owns
    // the buttons.
    m_print = print;
    m_save = save;
    m_share = share;
    // Each tap starts its action anew, even while an earlier one still runs.
    connect(print, &QAbstractButton::clicked, this, [this] {
        launchDetached(
            printPdf(), [] {}, QStringLiteral("PriceTagCard print"));
    });
    connect(save, &QAbstractButton::clicked, this, [this] {
        launchDetached(
            saveImage(), [](const std::optional<QString>&) {}, QStringLiteral("PriceTagCard save"));
    });
    connect(share, &QAbstractButton::clicked, this, [this] {
        launchDetached(
            shareImage(), [](const std::optional<QString>&) {}, QStringLiteral("PriceTagCard share"));
    });
}

// Both copies must change together: the image comes from the preview, but file names, shared text
// and the printed roll come from m_tag.
void PriceTagCard::setTag(const PriceTag& tag)
{
    m_tag = tag;
    m_preview->setTag(tag);
}

std::optional<QByteArray> PriceTagCard::captureImage() const
{
    // A replacement capture comes before the size check, so it also works on a card that was never
    // laid out.
    if (m_capture) {
        return m_capture();
    }
    // A preview without a size would give a null image, which cannot be painted on or saved.
    if (m_preview->width() <= 0 || m_preview->height() <= 0) {
        return std::nullopt;
    }
    QImage image(m_preview->size(), QImage::Format_ARGB32_Premultiplied);
    // With a ratio of 1 a preview of 300 by 120 gives a PNG of 300 by 120, whatever the screen's
    // scaling.
    image.setDevicePixelRatio(1);
    // A new QImage has undefined pixels. The clear fill also remains outside the rounded border,
    // because the render below leaves out the window background.
    image.fill(Qt::transparent);
    m_preview->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        return std::nullopt;
    }
    return bytes;
}

// Resolves to the file's path, or to none after either failure. The image, name and text are all
// taken before the wait, so a setTag in the meantime cannot mix two products.
QCoro::Task<std::optional<QString>> PriceTagCard::shareImage()
{
    LifetimeGuard guard(this);
    const std::optional<QByteArray> png = captureImage();
    if (!png) {
        NotificationService::show(
            this, QStringLiteral("Imeshindwa kutengeneza image"), NotificationType::error);
        co_return std::nullopt;
    }
    ShareOptions options = shareOptionsOf(m_context);
    options.text = QStringLiteral("🏷️ ") + m_tag.productName + QStringLiteral("\n💰 TZS ")
        + priceText(m_tag.sellingPrice) + QStringLiteral("\n📦 ") + m_tag.businessName;
    auto sharing = shareBytes(*png, sharedTagFileName(m_tag.barcodeId), QStringLiteral("image/png"), options);
    const auto shared = co_await std::move(sharing);
    if (!shared) {
        qWarning("PriceTagCard share error: %s", qUtf8Printable(shared.error()));
        // The card may have been destroyed during the wait. The log line needs nothing from it,
        // but the toast needs it as its anchor.
        if (guard) {
            NotificationService::show(
                this, QStringLiteral("Imeshindwa kushare image"), NotificationType::error);
        }
        co_return std::nullopt;
    }
    QString path = shared->path;
    co_return path;
}

// Goes through the same shareBytes as sharing, but with a subject instead of a text and with the
// time in the file name. Unlike a failure, a closed dialog shows no toast.
QCoro::Task<std::optional<QString>> PriceTagCard::saveImage()
{
    LifetimeGuard guard(this);
    const std::optional<QByteArray> png = captureImage();
    if (!png) {
        NotificationService::show(
            this, QStringLiteral("Imeshindwa kutengeneza image"), NotificationType::error);
        co_return std::nullopt;
    }
    ShareOptions options = shareOptionsOf(m_context);
    options.subject = QStringLiteral("Price Tag — ") + m_tag.productName;
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    auto sharing
        = shareBytes(*png, savedTagFileName(m_tag.barcodeId, nowMs), QStringLiteral("image/png"), options);
    const auto saved = co_await std::move(sharing);
    if (!saved) {
        qWarning("PriceTagCard save error: %s", qUtf8Printable(saved.error()));
        if (guard) {
            NotificationService::show(
                this, QStringLiteral("Imeshindwa kuhifadhi image"), NotificationType::error);
        }
        co_return std::nullopt;
    }
    // Success with nothing delivered has to be told apart before the path is read, or a dismissed
    // dialog would look like a saved file.
    if (!saved->delivered) {
        co_return std::nullopt; // the save dialog was closed: the user's choice
    }
    QString path = saved->path;
    co_return path;
}

// Needs no lifetime guard: the tag is read before the wait, and after it only the dialog's result
// is used.
QCoro::Task<> PriceTagCard::printPdf()
{
    platform::Printing* printing = m_context.platform ? m_context.platform->printing : nullptr;
    if (printing == nullptr) {
        co_return;
    }
    // Kept in the coroutine's frame, so the document lives until the dialog has answered.
    const docs::Document roll = priceTagRoll(m_tag);
    auto dialog
        = printing->showDocumentPrintDialog(roll.toPrintJob(QStringLiteral("PriceTag_") + m_tag.productName));
    const auto shown = co_await std::move(dialog);
    // Cancelling is an ordinary outcome and is not logged. Other errors go to the log only.
    if (!shown && shown.error().kind != platform::PrintFailure::Kind::Cancelled) {
        qWarning("PriceTagCard print dialog error: %s", qUtf8Printable(shown.error().reason));
    }
}

} // namespace tendaro::inventory
