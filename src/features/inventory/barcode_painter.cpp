/*
 * Turns text into a Code 128 set B module string and paints its bars, with a widget that shows
 * either those bars or a notice line. The encoder joins a start symbol, one symbol per character,
 * a check symbol and a stop, and gives nothing for text outside space to tilde. The painter
 * encodes its data afresh at each paint, while the widget keeps its own encoding to choose between
 * bars and notice, so both have to be replaced together when the data changes.
 */
#include "features/inventory/barcode_painter.h"

#include "core/theme/colors.h"
#include "core/theme/theme.h"

#include <QPainter>

#include <array>
#include <cmath>

namespace tendaro::inventory {

namespace {

// The published Code 128 symbols by value, as the widths of bar, space, bar,
// space, bar, space (and the final bar of Stop) in modules.
constexpr std::array<const char*, 107> kSymbols
    = {"212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
        "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
        "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
        "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
        "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
        "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
        "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
        "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
        "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
        "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
        "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};
constexpr int kStartB = 104;
constexpr int kStop = 106;
// The remainder runs from 0 to 102, so a check symbol cannot land on the start or stop entries of
// the table.
constexpr int kCheckModulus = 103;
constexpr char16_t kFirst = u' ';
constexpr char16_t kLast = u'~';

// Each width digit becomes that many characters, beginning with a bar and then alternating. Value
// 0, "212222", appends 11011001100. The table is read without a bounds check, so `value` must lie
// between 0 and 106.
void appendSymbol(QString& out, int value)
{
    bool bar = true;
    for (const char* w = kSymbols[static_cast<size_t>(value)]; *w != '\0'; ++w) {
        out.append(QString(*w - '0', bar ? QLatin1Char('1') : QLatin1Char('0')));
        bar = !bar;
    }
}

} // namespace

QString unscannableBarcodeText()
{
    return QStringLiteral("Barcode hii haisomeki kwa scanner");
}

// Empty text passes. The test looks at single UTF-16 units, so both halves of a surrogate pair
// fail it.
bool isCode128BText(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < kFirst || c.unicode() > kLast) {
            return false;
        }
    }
    return true;
}

BarcodePainter::BarcodePainter(QString data, QColor color)
    : m_data(std::move(data))
    , m_color(std::move(color))
{ }

std::optional<QString> BarcodePainter::encode(const QString& text)
{
    if (!isCode128BText(text)) {
        return std::nullopt;
    }
    QString out;
    // 35 is the start symbol's 11 modules, the check symbol's 11 and the stop's 13.
    out.reserve(35 + 11 * text.size());
    appendSymbol(out, kStartB);
    qint64 checksum = kStartB;
    qint64 position = 1;
    for (const QChar c : text) {
        const int value = c.unicode() - kFirst;
        appendSymbol(out, value);
        // Positions count from 1 and the start value goes in unweighted. For "AB" the sum is 104 +
        // 33 × 1 + 34 × 2 = 205, and 205 mod 103 gives check value 102.
        checksum += value * position;
        ++position;
    }
    appendSymbol(out, static_cast<int>(checksum % kCheckModulus));
    appendSymbol(out, kStop);
    return out;
}

void BarcodePainter::paint(QPainter& painter, QSizeF size) const
{
    if (!std::isfinite(size.width()) || size.width() <= 0 || !std::isfinite(size.height())) {
        return;
    }
    const std::optional<QString> modules = encode(m_data);
    if (!modules) {
        return;
    }
    // The division is safe from zero because even empty text encodes to 35 modules. The width need
    // not be a whole pixel: "A" has 46 modules, about 5.2 pixels each at a width of 240.
    const qreal module = size.width() / static_cast<qreal>(modules->size());
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    // A run of bar modules is one rectangle, so no seam shows between them.
    qsizetype i = 0;
    while (i < modules->size()) {
        if (modules->at(i) != QLatin1Char('1')) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < modules->size() && modules->at(end) == QLatin1Char('1')) {
            ++end;
        }
        painter.drawRect(
            QRectF(static_cast<qreal>(i) * module, 0, static_cast<qreal>(end - i) * module, size.height()));
        i = end;
    }
    painter.restore();
}

bool BarcodePainter::shouldRepaint(const BarcodePainter& previous) const
{
    return previous.m_data != m_data || previous.m_color != m_color;
}

BarcodeWidget::BarcodeWidget(const QString& data, QWidget* parent)
    : QWidget(parent)
    , m_painter(data)
    , m_modules(BarcodePainter::encode(data))
{
    // Maximum makes the hinted 240 pixels the upper limit, while a layout may still make the
    // widget narrower.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void BarcodeWidget::setData(const QString& data)
{
    BarcodePainter next(data);
    if (!next.shouldRepaint(m_painter)) {
        return;
    }
    m_painter = std::move(next);
    // Must follow the painter's data, since paintEvent tests this value but draws through the
    // painter.
    m_modules = BarcodePainter::encode(data);
    update();
}

QSize BarcodeWidget::sizeHint() const
{
    return {kWidth, kHeight};
}

QSize BarcodeWidget::minimumSizeHint() const
{
    return {0, kHeight};
}

void BarcodeWidget::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    // The painter draws nothing for data it cannot encode, so that case is caught here and gets
    // the notice instead of a blank area.
    if (m_modules) {
        m_painter.paint(painter, QSizeF(width(), height()));
        return;
    }
    painter.setFont(ui::styleFont(11, QFont::DemiBold));
    painter.setPen(ui::color::of(ui::color::kErrorInk));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, unscannableBarcodeText());
}

} // namespace tendaro::inventory
