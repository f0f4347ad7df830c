#pragma once
// QR codes and Code 128 barcodes, encoded by libzint and kept as the dark
// rectangles of the symbol, so documents draw them as vectors at any size.

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace tendaro::docs {

// An encoded symbol. Rectangles are in module units: a QR code of version 1
// is 21 x 21; a linear symbol has one row and its bars span it.
struct BarcodeSymbol
{
    int columns = 0;
    int rows = 0;
    QList<QRectF> dark;

    // Whether the module at (column, row) is dark.
    bool isDark(int column, int row) const;
};

// QR error-correction levels.
enum class QrLevel { L = 1, M = 2, Q = 3, H = 4 };

// The text (UTF-8) as a QR code of the smallest version that holds it, with
// no quiet zone. Nothing, with a log line, when zint refuses the text (too long).
std::optional<BarcodeSymbol> encodeQr(const QString& text, QrLevel level);

// The text as Code 128 with code sets A, B and C all allowed and the shortest
// combination chosen; bars only, no quiet zone, no text under the bars.
// Nothing, with a log line, for an empty text or one zint cannot encode.
std::optional<BarcodeSymbol> encodeCode128(const QString& text);

// Fills the symbol's dark modules, stretched over `target`, as one path (no
// hairline seams between neighbouring modules).
void paintSymbol(QPainter& painter, const BarcodeSymbol& symbol, const QRectF& target, const QColor& color);

} // namespace tendaro::docs
