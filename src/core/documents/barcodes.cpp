/*
 * Turns text into a grid of dark module rectangles with zint and fills those rectangles with a
 * QPainter. The QR and Code 128 entry points differ only in the symbology, option and linear flag
 * they hand to one shared encoder, which returns nothing on failure. The result holds no zint data
 * and no device units, so it can be kept, queried by module or painted at another size later.
 */
#include "core/documents/barcodes.h"

#include <QPainter>
#include <QPainterPath>

#include <zint.h>

#include <cmath>
#include <memory>

namespace tendaro::docs {

namespace {

struct SymbolDeleter
{
    // Frees the symbol together with its vector output, so the rectangles must be copied out
    // before the SymbolPtr goes out of scope.
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};
using SymbolPtr = std::unique_ptr<zint_symbol, SymbolDeleter>;

// Encodes with zint and turns its vector output into module rectangles.
std::optional<BarcodeSymbol> encode(int symbology, int option1, const QString& text, bool linear)
{
    const QByteArray data = text.toUtf8();
    if (data.isEmpty()) {
        qWarning("Barcode: nothing to encode");
        return std::nullopt;
    }
    SymbolPtr symbol(ZBarcode_Create());
    if (!symbol) {
        return std::nullopt;
    }
    symbol->symbology = symbology;
    symbol->input_mode = UNICODE_MODE;
    symbol->show_hrt = 0;
    symbol->output_options |= BARCODE_NO_QUIET_ZONES;
    // Zero leaves zint's own default; Code 128 passes 0, QR its level from 1 to 4.
    if (option1 > 0) {
        symbol->option_1 = option1;
    }
    const int encoded = ZBarcode_Encode_and_Buffer_Vector(symbol.get(),
        reinterpret_cast<const unsigned char*>(data.constData()), static_cast<int>(data.size()), 0);
    // Codes below ZINT_ERROR are warnings and still come with a symbol.
    if (encoded >= ZINT_ERROR || !symbol->vector || symbol->width <= 0) {
        qWarning("Barcode: zint could not encode the text (%s)", symbol->errtxt);
        return std::nullopt;
    }
    const zint_vector* vector = symbol->vector;
    BarcodeSymbol out;
    out.columns = symbol->width;
    out.rows = linear ? 1 : symbol->rows;
    // The vector's size over the module count gives its units per module: 42 units for 21 columns
    // make 2, so a rectangle at x = 6 lands on column 3.
    const double unitX = static_cast<double>(vector->width) / out.columns;
    const double unitY
        = linear ? static_cast<double>(vector->height) : static_cast<double>(vector->height) / out.rows;
    if (unitX <= 0 || unitY <= 0) {
        return std::nullopt;
    }
    for (const zint_vector_rect* r = vector->rectangles; r; r = r->next) {
        if (r->colour != -1 && r->colour != 7) { // foreground or black only
            continue;
        }
        // zint's coordinates are whole modules; round away float noise.
        const double x = std::round(r->x / unitX);
        const double w = std::round(r->width / unitX);
        const double y = linear ? 0.0 : std::round(r->y / unitY);
        const double h = linear ? 1.0 : std::round(r->height / unitY);
        if (w > 0 && h > 0) {
            out.dark.append(QRectF(x, y, w, h));
        }
    }
    return out;
}

} // namespace

bool BarcodeSymbol::isDark(int column, int row) const
{
    // The centre is tested because contains() also accepts points on an edge, where a neighbour
    // would match.
    const QPointF centre(column + 0.5, row + 0.5);
    for (const QRectF& r : dark) {
        if (r.contains(centre)) {
            return true;
        }
    }
    return false;
}

std::optional<BarcodeSymbol> encodeQr(const QString& text, QrLevel level)
{
    return encode(BARCODE_QRCODE, static_cast<int>(level), text, false);
}

std::optional<BarcodeSymbol> encodeCode128(const QString& text)
{
    return encode(BARCODE_CODE128, 0, text, true);
}

void paintSymbol(QPainter& painter, const BarcodeSymbol& symbol, const QRectF& target, const QColor& color)
{
    if (symbol.columns <= 0 || symbol.rows <= 0 || target.isEmpty()) {
        return;
    }
    const qreal mx = target.width() / symbol.columns;
    const qreal my = target.height() / symbol.rows;
    QPainterPath path;
    // Overlapping rectangles stay filled; the default odd-even rule would leave holes where they
    // cross.
    path.setFillRule(Qt::WindingFill);
    for (const QRectF& r : symbol.dark) {
        path.addRect(target.x() + r.x() * mx, target.y() + r.y() * my, r.width() * mx, r.height() * my);
    }
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(path);
    painter.restore();
}

} // namespace tendaro::docs
