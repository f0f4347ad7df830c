// QR and Code 128 symbols from zint, drawn as vectors and read back by zbarimg.

#include "core/documents/barcodes.h"
#include "core/documents/document.h"

#include "core/documents/pdf_tools.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace tendaro::docs;

namespace {

// The symbol drawn on white with a quiet zone around it, as a reader needs.
QImage drawn(const BarcodeSymbol& symbol, QSize size, int quiet)
{
    // The quiet zone is added on each side, outside the requested size: 200 x 200 with 40 gives an
    // image of 280 x 280 and leaves the symbol its full 200.
    QImage image(size + QSize(2 * quiet, 2 * quiet), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintSymbol(painter, symbol, QRectF(quiet, quiet, size.width(), size.height()), Qt::black);
    return image;
}

// Gives one text per symbol found, with the kind in front, such as "QR-Code:..." or
// "CODE-128:...", so comparing it also checks the kind of symbol.
QStringList read(const QImage& image)
{
    const auto symbols = tendaro::test::decodeSymbols(image);
    if (!symbols) {
        // A missing tool counts as a failure and not as a skip. The empty list then fails the
        // caller's comparison too, and this message says why.
        ADD_FAILURE() << "zbarimg (zbar-tools) is missing";
        return {};
    }
    return *symbols;
}

} // namespace

TEST(QrCode, ShortOrderNumberIsAVersionOneSymbolWithItsFinderPatterns)
{
    const auto qr = encodeQr(QStringLiteral("TDR7KQ2M9X"), QrLevel::L);
    ASSERT_TRUE(qr.has_value());
    // Version 1 is the smallest QR size, 21 modules a side. Ten capitals and digits fit in it at
    // level L.
    EXPECT_EQ(qr->columns, 21);
    EXPECT_EQ(qr->rows, 21);
    // Finder patterns: dark rings with a dark 3 x 3 centre, a light ring between.
    for (auto [c, r] : {std::pair{0, 0}, {14, 0}, {0, 14}}) {
        // c and r are the top left corner of a 7 x 7 pattern, and 14 = 21 - 7 puts the others
        // against the far edges. The probes hit two opposite corners of the dark ring, the centre,
        // and two places in the light ring.
        EXPECT_TRUE(qr->isDark(c, r));
        EXPECT_TRUE(qr->isDark(c + 6, r + 6));
        EXPECT_TRUE(qr->isDark(c + 3, r + 3));
        EXPECT_FALSE(qr->isDark(c + 1, r + 1));
        EXPECT_FALSE(qr->isDark(c + 5, r + 3));
    }
    // The light module diagonally outside the top left pattern, which ends at column and row 6.
    EXPECT_FALSE(qr->isDark(7, 7)) << "separator";
}

// Level H carries more error correction for the same text, so it needs more modules. Both sizes
// are read back to show that the larger one is not just bigger but still valid.
TEST(QrCode, ReadsBackAndAHigherLevelNeedsABiggerSymbol)
{
    const QString text = QStringLiteral("https://tendaro.co.tz/r/TDR7KQ2M9X");
    const auto low = encodeQr(text, QrLevel::L);
    const auto high = encodeQr(text, QrLevel::H);
    ASSERT_TRUE(low && high);
    EXPECT_GT(high->columns, low->columns);
    EXPECT_EQ(read(drawn(*low, QSize(200, 200), 40)), QStringList{QStringLiteral("QR-Code:") + text});
    EXPECT_EQ(read(drawn(*high, QSize(250, 250), 40)), QStringList{QStringLiteral("QR-Code:") + text});
}

// The star lies outside Latin-1, so the text reads back whole just when the symbol carries it in a
// wider encoding that the reader recognises.
TEST(QrCode, NonLatinTextRoundTripsAsUtf8)
{
    const QString text = QStringLiteral("Duka la Ümit ★");
    const auto qr = encodeQr(text, QrLevel::L);
    ASSERT_TRUE(qr.has_value());
    EXPECT_EQ(read(drawn(*qr, QSize(250, 250), 40)), QStringList{QStringLiteral("QR-Code:") + text});
}

TEST(QrCode, TextTooLongForAnySymbolGivesNothing)
{
    // Even at the lowest correction level the largest QR symbol holds 7,089 digits, so 8,000 at
    // level H cannot fit. An empty text gives no symbol either, and both cases are reported by an
    // empty result.
    EXPECT_FALSE(encodeQr(QString(8000, u'9'), QrLevel::H).has_value());
    EXPECT_FALSE(encodeQr(QString(), QrLevel::L).has_value());
}

// The width tells which code sets were chosen, because set C packs two digits into one symbol of
// 11 modules.
TEST(Code128, ModuleCountsShowTheShortestCodeSet)
{
    struct Case
    {
        QString text;
        // The fixed part of 35 is start 11, check 11 and stop 13. "12345678" as four pairs gives
        // 35 + 44 = 79; as eight single characters it would be 123.
        int modules;
    };
    // Start, one symbol per character (per digit pair in code set C), check, stop.
    const Case cases[] = {
        {QStringLiteral("abc"), 35 + 11 * 3},
        {QStringLiteral("TDR1234567890"), 35 + 11 * (3 + 1 + 5)}, // B, a switch to C, five pairs
        {QStringLiteral("12345678"), 35 + 11 * 4},
    };
    for (const Case& c : cases) {
        const auto symbol = encodeCode128(c.text);
        ASSERT_TRUE(symbol.has_value()) << c.text.toStdString();
        EXPECT_EQ(symbol->columns, c.modules) << c.text.toStdString();
        EXPECT_EQ(symbol->rows, 1);
        EXPECT_TRUE(symbol->isDark(0, 0)) << "starts with a bar";
        // Together with the exact column count, this shows that no light modules are counted in at
        // the end as a quiet zone.
        EXPECT_TRUE(symbol->isDark(c.modules - 1, 0)) << "ends with the stop's final bar";
    }
}

TEST(Code128, BarsReadBackAndNothingIsMadeOfAnEmptyText)
{
    for (const QString& text : {QStringLiteral("abc"), QStringLiteral("TDR1234567890")}) {
        const auto symbol = encodeCode128(text);
        ASSERT_TRUE(symbol.has_value());
        // Three pixels per module, a whole number, so the bars keep their proportions: the 68
        // modules of "abc" are drawn 204 pixels wide.
        EXPECT_EQ(read(drawn(*symbol, QSize(symbol->columns * 3, 80), 40)),
            QStringList{QStringLiteral("CODE-128:") + text});
    }
    EXPECT_FALSE(encodeCode128(QString()).has_value());
}

// Lays out both kinds of symbol in one PDF, checks that no image object is in it, and reads the
// rendered page back to show that the vector drawing can be scanned.
TEST(Barcodes, InAPdfTheyAreVectorsThatReadBack)
{
    const auto qr = encodeQr(QStringLiteral("TDR7KQ2M9X"), QrLevel::L);
    const auto bars = encodeCode128(QStringLiteral("TDR0000123456"));
    ASSERT_TRUE(qr && bars);
    PageSetup page;
    page.width = 200;
    page.height = std::nullopt;
    // Leaves 160 points of content width on the 200 point roll, enough for the 150 point bar code.
    page.margins = QMarginsF(20, 20, 20, 20);
    const Document doc
        = Document::layout({barcode(*qr, QSizeF(72, 72)), space(30), barcode(*bars, QSizeF(150, 28))}, page);
    const QByteArray pdf = doc.toPdf();
    EXPECT_FALSE(pdf.contains("/Subtype /Image")) << "no picture of the symbols";
    const auto image = tendaro::test::pdfPageImage(pdf, 200);
    ASSERT_TRUE(image.has_value()) << "pdftoppm (poppler-utils) is missing";
    QStringList found = read(*image);
    // Sorted so that the comparison does not depend on which symbol the reader reports first.
    found.sort();
    EXPECT_EQ(
        found, (QStringList{QStringLiteral("CODE-128:TDR0000123456"), QStringLiteral("QR-Code:TDR7KQ2M9X")}));
}
