// The receipt: its geometry, rows, texts and QR code, the PDF it gives and
// printing through a fake printing service.

#include "core/pos/receipt_pdf.h"
#include "core/pos/receipt_printer.h"

#include "core/documents/pdf_tools.h"
#include "core/state/ledger_test_support.h"
#include "fakes.h"
#include "log_capture.h"
#include "screenshots.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>

using namespace tendaro;
using tendaro::test::ScopedPosStore;

namespace {

// Derives what the tests don't care about from what they do: the id is the name in lower case and
// the buying price is half the selling price in whole numbers, so 2500 gives 1250.
SaleItemEntry line(const QString& name, const QString& unit, qint64 quantity, qint64 price)
{
    SaleItemEntry l;
    l.productId = name.toLower();
    l.productName = name;
    l.unit = unit;
    l.quantity = quantity;
    l.sellingPrice = price;
    l.buyingPrice = price / 2;
    return l;
}

// A sale with the customer, phone, discount, payment method and note filled in. Its three lines
// come to 7,500, 6,000 and 3,200. That makes a subtotal of 16,700 and, less the discount of 700, a
// total of 16,000, the figures the layout and PDF tests look for.
SaleEntry fullSale()
{
    SaleEntry s;
    s.orderNumber = QStringLiteral("TDR7KQ2M9X");
    // The one-digit day and month and the early hour show that the receipt pads the time but not
    // the date: 5/3/2025 and 09:07.
    s.date = *DateTime::local(2025, 3, 5, 9, 7);
    s.sellerName = QStringLiteral("Asha");
    s.customerName = QStringLiteral("Juma Hamisi");
    s.customerPhone = QStringLiteral("0712 345 678");
    s.items = {line("Mchele", "kg", 3, 2500), line("Kunyoa nywele", "SERVICE", 2, 3000),
        line("Sukari", "kg", 1, 3200)};
    s.discount = 700;
    s.amount = 7500 + 6000 + 3200 - 700;
    s.paid = true;
    s.paidAmount = s.amount;
    s.paymentMethod = QStringLiteral("cash");
    s.note = QStringLiteral("Mteja atarudi kesho kuchukua mchele uliobaki");
    return s;
}

// A sale with nothing optional.
SaleEntry bareSale()
{
    SaleEntry s;
    s.orderNumber = QStringLiteral("TDRB2C3D4E");
    s.date = *DateTime::local(2025, 11, 23, 18, 45);
    s.sellerName = QStringLiteral("Asha");
    s.items = {line("Mchele", "kg", 3, 2500)};
    s.amount = 7500;
    return s;
}

// The members are filled by position: name, phone, address, TIN and logo. The TIN is already
// grouped here, as receiptHeaderFrom delivers it.
ReceiptHeader shopHeader()
{
    return {QStringLiteral("Duka la Mama Neema"), QStringLiteral("255712345678"),
        QStringLiteral("Kariakoo, Dar es Salaam"), QStringLiteral("123-456-789"), std::nullopt};
}

// Encodes a plain picture in memory, so the logo tests need no file on disk.
QByteArray pngBytes(QSize size, QColor color)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// Squeezes runs of blanks and tabs into one blank but keeps line breaks, so a label and its value
// match as "Muuzaji: Asha" only when they stand on the same line.
QString collapsed(QString text)
{
    return text.replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
}

// Finds the nth word with exactly this text, counting from 0. The count drops only on a matching
// word: with nth = 1 the first match is passed over and the second returned. The result points
// into the caller's list, so that list must outlive it, and it is null when there are too few
// matches.
const tendaro::test::PdfWord* findWord(
    const QList<tendaro::test::PdfWord>& words, const QString& text, int nth = 0)
{
    for (const auto& w : words) {
        if (w.text == text && nth-- == 0) {
            return &w;
        }
    }
    return nullptr;
}

// Records every call; answers as told.
class FakePrinting final : public platform::Printing
{
public:
    QCoro::Task<platform::PrintResult<QStringList>> printerNames() override
    {
        co_return QStringList{QStringLiteral("Receipt")};
    }
    QCoro::Task<platform::PrintResult<QString>> defaultPrinter() override
    {
        co_return QStringLiteral("Receipt");
    }
    // The two PDF ways are recorded and refused, so a receipt sent through them shows up when a
    // test compares the calls.
    QCoro::Task<platform::PrintResult<int>> printPdf(QString, QByteArray, QString) override
    {
        calls << QStringLiteral("pdf");
        co_return refusal();
    }
    QCoro::Task<platform::PrintResult<int>> showPrintDialog(QByteArray, QString) override
    {
        calls << QStringLiteral("pdf dialog");
        co_return refusal();
    }
    // Notes the call and keeps the job before answering, so a refused attempt can be inspected
    // like a successful one.
    QCoro::Task<platform::PrintResult<int>> printDocument(
        QString printerName, platform::PaintedDocument document) override
    {
        calls << QStringLiteral("print ") + printerName;
        jobs << document;
        // Fails with the kind set in printerFailure, because what the receipt code does next
        // depends on that kind.
        if (!printerAnswer) {
            co_return tl::unexpected(platform::PrintFailure{printerFailure, QStringLiteral("told to")});
        }
        // The tests compare the route taken, never this number.
        co_return 7;
    }
    // Answers as if the user had closed the dialog. The printing tests still expect a result with
    // the Dialog route, so a cancelled dialog is not an error to the caller.
    QCoro::Task<platform::PrintResult<int>> showDocumentPrintDialog(
        platform::PaintedDocument document) override
    {
        calls << QStringLiteral("dialog");
        jobs << document;
        co_return tl::unexpected(platform::PrintFailure{platform::PrintFailure::Kind::Cancelled, QString()});
    }

    static tl::unexpected<platform::PrintFailure> refusal()
    {
        return tl::unexpected(platform::PrintFailure{platform::PrintFailure::Kind::Refused, QString()});
    }

    // The job's first page painted as a printer at 144 dots per inch would.
    QImage rendered(int job) const
    {
        // The job must have been recorded already: at() demands a valid index.
        const platform::PaintedDocument& d = jobs.at(job);
        // A point is 1/72 inch, so 144 dots per inch gives two pixels a point. Rounding up keeps
        // the last part of a pixel: a page 164.41 points wide becomes 329 pixels.
        QImage device(qCeil(d.pageSize.width() * 2), qCeil(d.pageSize.height() * 2),
            QImage::Format_ARGB32_Premultiplied);
        // QImage takes its resolution in dots per metre, and an inch is 0.0254 m, which makes 5669
        // here.
        device.setDotsPerMeterX(qRound(144 / 0.0254));
        device.setDotsPerMeterY(qRound(144 / 0.0254));
        device.fill(Qt::white);
        QPainter painter(&device);
        // The picture is later compared with the document's own image pixel for pixel, and
        // smoothing changes pixels, so these hints matter to the result.
        painter.setRenderHints(
            QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        // Must come before painting, since the document draws in points and the device counts in
        // pixels.
        docs::scaleToPoints(painter);
        d.paintPage(painter, 0);
        return device;
    }

    // When false, printDocument fails with the kind in printerFailure; the dialog is not affected.
    bool printerAnswer = true;
    // Holds the calls in the order they came, so one comparison shows both what was called and
    // what was not.
    QStringList calls;
    QList<platform::PaintedDocument> jobs;
    // Refused leads on to the dialog, while NoAnswer ends the attempt without one.
    platform::PrintFailure::Kind printerFailure = platform::PrintFailure::Kind::Refused;
};

} // namespace

// Lets googletest print a string list readably when a comparison fails. It finds PrintTo through
// the namespace of the argument's type, so the function has to stand in Qt's namespace, which may
// be a named one.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}
QT_END_NAMESPACE

// ---- layout ------------------------------------------------------------------

TEST(ReceiptGeometry, PaperBelow80MillimetresIsSmall)
{
    struct Case
    {
        qint64 mm;
        qreal width;
        qreal margin;
        qreal scale;
    };
    // Widths are millimetres times 72 / 25.4: 58 mm gives 164.41 points. The margin is 4 mm (11.34
    // points) on small paper and 3 mm (8.50 points) from 80 mm up. The rows for 79 and 80 stand on
    // either side of the change.
    const Case cases[] = {
        {58, 164.41, 11.34, 1.0},
        {79, 223.94, 11.34, 1.0},
        {80, 226.77, 8.50, 1.3},
        {112, 317.48, 8.50, 1.3},
    };
    for (const Case& c : cases) {
        const ReceiptGeometry g = receiptGeometry(c.mm);
        // The table has two decimals, so half of the last one is allowed.
        EXPECT_NEAR(g.pageWidth, c.width, 0.005) << c.mm;
        EXPECT_NEAR(g.margin, c.margin, 0.005) << c.mm;
        EXPECT_DOUBLE_EQ(g.scale, c.scale) << c.mm;
        // Compared as equal, not near: the laid out page has to have the very width that the
        // geometry gives.
        EXPECT_DOUBLE_EQ(layoutReceipt({shopHeader(), fullSale(), c.mm}).pageSize().width(), g.pageWidth);
    }
}

// Measures the finished PDF with outside tools instead of trusting the layout's own numbers:
// pdfinfo for the page, and word boxes for margins and font sizes.
TEST(ReceiptGeometry, ThePdfPageMarginsAndFontSizesFollowThePaper)
{
    struct Case
    {
        qint64 mm;
        const char* pageWidth; // as pdfinfo prints it
        qreal margin;
        qreal scale;
    };
    for (const Case& c : {Case{58, "164.409", 11.34, 1.0}, Case{80, "226.772", 8.50, 1.3}}) {
        const docs::Document doc = layoutReceipt({shopHeader(), fullSale(), c.mm});
        const QByteArray pdf = doc.toPdf();
        const auto info = tendaro::test::pdfTool(QStringLiteral("pdfinfo"), pdf);
        // Stops the test here, because the checks below read the tool's output.
        ASSERT_TRUE(info.has_value()) << "pdfinfo (poppler-utils) is missing";
        // Compared as text, so both lengths have to be written with the same digits as pdfinfo
        // writes them.
        EXPECT_TRUE(info->contains(QStringLiteral("Page size:       %1 x %2 pts")
                                       .arg(QString::fromLatin1(c.pageWidth))
                                       .arg(doc.pageSize().height())))
            << info->toStdString();
        EXPECT_TRUE(info->contains(QStringLiteral("Pages:           1")));
        // The PDF carries neither a title nor an author.
        EXPECT_FALSE(info->contains(QStringLiteral("Title:")));
        EXPECT_FALSE(info->contains(QStringLiteral("Author:")));

        const auto words = tendaro::test::pdfWords(pdf);
        ASSERT_TRUE(words.has_value());
        const qreal width = receiptGeometry(c.mm).pageWidth;
        const auto* seller = findWord(*words, QStringLiteral("Muuzaji:"));
        const auto* sellerName = findWord(*words, QStringLiteral("Asha"));
        ASSERT_TRUE(seller && sellerName);
        // On 58 mm paper the label starts at 11.34 points and the value ends at 164.41 - 11.34 =
        // 153.07, so the two columns fill the width between the margins.
        EXPECT_NEAR(seller->box.left(), c.margin, 0.05) << "labels start at the margin";
        EXPECT_NEAR(sellerName->box.right(), width - c.margin, 0.05) << "values end at the margin";
        const auto* top = findWord(*words, QStringLiteral("DUKA"));
        ASSERT_TRUE(top);
        EXPECT_GE(top->box.top(), c.margin - 0.01) << "the first line sits below the top margin";
        // Allows at most half the height of the shop name's 10-point font below the margin: 5
        // points on 58 mm paper and 6.5 on 80 mm.
        EXPECT_LE(top->box.top(), c.margin + 0.5 * 10 * c.scale);

        // Every font size is the layout's size times the scale.
        const std::pair<QString, qreal> sizes[] = {{QStringLiteral("DUKA"), 10}, {QStringLiteral("Tel:"), 7},
            {QStringLiteral("Muuzaji:"), 7}, {QStringLiteral("@2,500"), 6}, {QStringLiteral("JUMLA"), 8},
            {QStringLiteral("Asante"), 8}, {QStringLiteral("Powered"), 6}, {QStringLiteral("Simamia"), 5}};
        // A word's box is as high as its font size, so at 80 mm "DUKA" measures 10 * 1.3 = 13
        // points and "Tel:" 9.1. Words end at a blank, which is why "@2,500 /=" is looked up as
        // "@2,500".
        for (const auto& [word, size] : sizes) {
            const auto* w = findWord(*words, word);
            ASSERT_TRUE(w) << word.toStdString();
            EXPECT_NEAR(w->box.height(), size * c.scale, 0.01)
                << word.toStdString() << " at " << c.mm << " mm";
        }
        // The order number stands on the receipt twice, in size 9 near the top and in size 6 under
        // the QR code. Index 1 picks the second.
        const auto* order = findWord(*words, QStringLiteral("TDR7KQ2M9X"));
        const auto* orderUnderQr = findWord(*words, QStringLiteral("TDR7KQ2M9X"), 1);
        ASSERT_TRUE(order && orderUnderQr);
        EXPECT_NEAR(order->box.height(), 9 * c.scale, 0.01);
        EXPECT_NEAR(orderUnderQr->box.height(), 6 * c.scale, 0.01);
    }
}

TEST(ReceiptLayout, AFullSaleShowsEveryRowInOrder)
{
    // The shop name is set in capitals, and the service line shows "2" without a unit. The QR code
    // adds no text of its own: after the note comes the order number printed beneath it.
    const QStringList expected{"DUKA LA MAMA NEEMA", "Tel: 255712345678", "Kariakoo, Dar es Salaam",
        "TIN: 123-456-789", //
        "TDR7KQ2M9X", "5/3/2025  09:07", //
        "Muuzaji:", "Asha", "Mteja:", "Juma Hamisi", "Simu:", "0712 345 678", //
        "BIDHAA", "IDADI", "KIASI", //
        "Mchele", "3 kg", "Tshs 7,500", "@2,500 /=", //
        "Kunyoa nywele", "2", "Tshs 6,000", "@3,000 /=", //
        "Sukari", "1 kg", "Tshs 3,200", "@3,200 /=", //
        "Jumla Ndogo:", "Tshs 16,700 /=", "Punguzo:", "- Tshs 700 /=", //
        "JUMLA KUBWA:", "Tshs 16,000 /=", //
        "Malipo:", "IMELIPWA", "Njia:", "Pesa Taslimu", //
        "Maelezo: Mteja atarudi kesho kuchukua mchele uliobaki", //
        "TDR7KQ2M9X", "★  Asante na Karibu Tena!  ★", "Tunakaribisha kila wakati", "Powered by Tendaro",
        QString::fromUtf8(kReceiptSlogan)};
    // Both papers must give the same list, so neither the width nor the scale may drop, split or
    // reorder a text.
    for (qint64 mm : {58, 80}) {
        EXPECT_EQ(layoutReceipt({shopHeader(), fullSale(), mm}).texts(), expected) << mm;
    }
}

TEST(ReceiptLayout, OptionalRowsAppearOnlyWithTheirData)
{
    struct Case
    {
        const char* name;
        // Changes a fresh shopHeader() and bareSale(), so a case states just how it differs from
        // the bare receipt.
        std::function<void(ReceiptHeader&, SaleEntry&)> change;
        // Texts are matched whole, not in part. An empty list checks nothing.
        QStringList present;
        QStringList absent;
    };
    const Case cases[] = {
        {"bare sale", [](ReceiptHeader&, SaleEntry&) {},
            {"Muuzaji:", "Jumla Ndogo:", "Malipo:", "HAIJALIPIWA"}, {"Mteja:", "Simu:", "Punguzo:", "Njia:"}},
        {"customer only", [](ReceiptHeader&, SaleEntry& s) { s.customerName = QStringLiteral("Juma"); },
            {"Mteja:", "Juma"}, {"Simu:"}},
        {"phone only", [](ReceiptHeader&, SaleEntry& s) { s.customerPhone = QStringLiteral("0712"); },
            {"Simu:", "0712"}, {"Mteja:"}},
        {"empty customer and phone",
            [](ReceiptHeader&, SaleEntry& s) {
                // A field set to an empty string must leave its row out just like one never set.
                s.customerName = QString();
                s.customerPhone = QString();
            },
            {}, {"Mteja:", "Simu:"}},
        {"discount", [](ReceiptHeader&, SaleEntry& s) { s.discount = 500; }, {"Punguzo:", "- Tshs 500 /="},
            {}},
        {"no discount below 1", [](ReceiptHeader&, SaleEntry& s) { s.discount = -5; }, {}, {"Punguzo:"}},
        {"method", [](ReceiptHeader&, SaleEntry& s) { s.paymentMethod = QStringLiteral("bank"); },
            {"Njia:", "Benki"}, {}},
        {"paid", [](ReceiptHeader&, SaleEntry& s) { s.paid = true; }, {"IMELIPWA"}, {"HAIJALIPIWA"}},
        {"part paid is not paid",
            [](ReceiptHeader&, SaleEntry& s) {
                // 5,000 of 7,500 has been paid, yet the receipt says HAIJALIPIWA: the label
                // follows the paid flag, not the amount.
                s.paid = false;
                s.paidAmount = 5000;
            },
            {"HAIJALIPIWA"}, {"IMELIPWA"}},
        {"no address or TIN",
            [](ReceiptHeader& h, SaleEntry&) {
                // Empty texts take the whole line with them, so no "TIN:" is left without a
                // number. The phone line differs: the placeholder "---" in the last case is
                // printed as it stands.
                h.businessAddress.clear();
                h.tinText.clear();
            },
            {"Tel: 255712345678"}, {"Kariakoo, Dar es Salaam", "TIN: 123-456-789"}},
        {"no phone", [](ReceiptHeader& h, SaleEntry&) { h.businessPhone = QStringLiteral("---"); },
            {"Tel: ---"}, {}},
    };
    for (const Case& c : cases) {
        ReceiptHeader h = shopHeader();
        SaleEntry s = bareSale();
        c.change(h, s);
        const QStringList texts = layoutReceipt({h, s, 58}).texts();
        for (const QString& p : c.present) {
            EXPECT_TRUE(texts.contains(p)) << c.name << ": " << p.toStdString();
        }
        for (const QString& a : c.absent) {
            EXPECT_FALSE(texts.contains(a)) << c.name << ": " << a.toStdString();
        }
        // The bare sale has no note and no case adds one, so the note's row must be missing
        // throughout. The label and the note form one text, hence the test on its beginning.
        EXPECT_FALSE(std::any_of(texts.begin(), texts.end(), [](const QString& t) {
            return t.startsWith("Maelezo");
        })) << c.name;
    }
}

// Compares the page heights of two receipts that differ by the customer row alone.
TEST(ReceiptLayout, LeavingOutARowAlsoLeavesOutItsGap)
{
    SaleEntry withCustomer = bareSale();
    withCustomer.customerName = QStringLiteral("Juma");
    const qreal bare = layoutReceipt({shopHeader(), bareSale(), 58}).pageSize().height();
    const qreal more = layoutReceipt({shopHeader(), withCustomer, 58}).pageSize().height();
    // Measures one row of 7-point text by itself. The paper is 58 mm, where the scale is 1.0, so
    // neither the font size nor the gap needs scaling.
    const qreal rowHeight = docs::text(QStringLiteral("Mteja:"), {7})->layout(100);
    // The tolerance of 1 is smaller than the gap of 2, so a gap left behind or forgotten would
    // still be noticed.
    EXPECT_NEAR(more - bare, 2 + rowHeight, 1.0) << "a gap of 2 and the row";
}

TEST(ReceiptTexts, QuantitiesMoneyDatesMethodsAndTin)
{
    // The unit follows the number, except for SERVICE, which marks a service and is not shown.
    EXPECT_EQ(receiptQuantity(line("Mchele", "kg", 3, 2500)), QStringLiteral("3 kg"));
    EXPECT_EQ(receiptQuantity(line("Kunyoa", "SERVICE", 2, 3000)), QStringLiteral("2"));
    EXPECT_EQ(receiptQuantity(line("Soda", "pcs", 12, 700)), QStringLiteral("12 pcs"));

    EXPECT_EQ(receiptDate(*DateTime::local(2025, 3, 5, 9, 7)), QStringLiteral("5/3/2025  09:07"));
    // Seconds are cut off, not rounded: 23:59:59 stays 23:59 on the same day.
    EXPECT_EQ(receiptDate(*DateTime::local(2025, 12, 31, 23, 59, 59)), QStringLiteral("31/12/2025  23:59"));
    EXPECT_EQ(receiptDate(*DateTime::local(2026, 1, 1, 0, 0)), QStringLiteral("1/1/2026  00:00"));

    // Stored codes are matched exactly. An unknown one, or "Cash" with a capital, is shown as it
    // was stored.
    const std::pair<const char*, const char*> methods[] = {{"cash", "Pesa Taslimu"},
        {"mobile", "Simu (M-Pesa/Tigo)"}, {"bank", "Benki"}, {"lipa namba", "lipa namba"}, {"Cash", "Cash"}};
    for (const auto& [stored, shown] : methods) {
        EXPECT_EQ(paymentMethodName(QString::fromUtf8(stored)), QString::fromUtf8(shown)) << stored;
    }

    // Whatever is not a digit is dropped, and nine digits are then grouped in threes. With another
    // count the digits stay together: "12ab34" becomes "1234", and ten digits are left ungrouped.
    const std::pair<const char*, const char*> tins[] = {{"123456789", "123-456-789"},
        {"TIN 123 456 789", "123-456-789"}, {"12ab34", "1234"}, {"1234567890", "1234567890"}, {"", ""}};
    for (const auto& [stored, shown] : tins) {
        EXPECT_EQ(formatTin(QString::fromUtf8(stored)), QString::fromUtf8(shown)) << stored;
    }

    SaleEntry big = bareSale();
    // 40 * 12,500 makes 500,000 on the line, in the subtotal and in the total. Since contains()
    // compares whole texts, the line's "Tshs 500,000" cannot be satisfied by the totals' "Tshs
    // 500,000 /=".
    big.items = {line("Bati", "pcs", 40, 12500)};
    big.amount = 500000;
    const QStringList texts = layoutReceipt({shopHeader(), big, 58}).texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Tshs 500,000"))) << "line amounts have no /=";
    EXPECT_TRUE(texts.contains(QStringLiteral("@12,500 /=")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Tshs 500,000 /=")));
}

TEST(ReceiptLayout, ASaleWithoutLinesPrintsTheHeadsAndANoughtSubtotal)
{
    SaleEntry s = bareSale();
    // The amount is left at 7,500, so a subtotal of 0 proves that it is summed from the lines and
    // not taken from the sale.
    s.items.clear();
    const QStringList texts = layoutReceipt({shopHeader(), s, 58}).texts();
    const qsizetype heads = texts.indexOf(QStringLiteral("KIASI"));
    ASSERT_GE(heads, 0);
    // The subtotal has to follow the last column head directly, with nothing in between.
    EXPECT_EQ(texts.mid(heads + 1, 2), (QStringList{"Jumla Ndogo:", "Tshs 0 /="}));
}

TEST(ReceiptLayout, TheLogoSitsOnTopAndAnUnreadableOneIsLeftOut)
{
    const qreal plain = layoutReceipt({shopHeader(), bareSale(), 80}).pageSize().height();
    ReceiptHeader withLogo = shopHeader();
    // Twice as wide as high, so a logo 34 * 1.3 = 44.2 points high comes out 88.4 points wide.
    withLogo.logo = pngBytes(QSize(120, 60), QColor(200, 0, 0));
    const docs::Document doc = layoutReceipt({withLogo, bareSale(), 80});
    // The logo adds its height of 44.2 points and a gap of 3, about 47.2 in all.
    EXPECT_NEAR(doc.pageSize().height() - plain, 34 * 1.3 + 3, 1.0);
    // At 72 dots per inch a pixel is a point, so positions in the layout serve as pixel positions.
    const QImage preview = doc.toImage(0, 72);
    const qreal middle = doc.pageSize().width() / 2;
    EXPECT_GT(qRed(preview.pixel(qRound(middle), qRound(8.5 + 34 * 1.3 / 2))), 150) << "centred at the top";
    // Looks 4 points to the left of the logo's edge, which lies 44.2 points from the middle, and
    // at a height the logo covers. White there means that the picture was not stretched across the
    // page.
    EXPECT_EQ(
        preview.pixelColor(qRound(middle - 34 * 1.3 - 4), qRound(8.5 + 10)).rgb(), QColor(Qt::white).rgb())
        << "twice as wide as high: 88 points";
    EXPECT_TRUE(doc.toPdf().contains("/Subtype /Image"));

    ReceiptHeader broken = shopHeader();
    broken.logo = QByteArray("not a picture");
    // The same height as without a logo, so neither an empty box nor the gap of 3 is left behind.
    EXPECT_DOUBLE_EQ(layoutReceipt({broken, bareSale(), 80}).pageSize().height(), plain);
}

// ---- the PDF -------------------------------------------------------------------

TEST(ReceiptPdf, ItsTextReadsInOrderWithOnlyTheBundledFonts)
{
    // Goes through the asynchronous builder, where the other PDF tests turn the layout into bytes
    // directly. waitFor runs the event loop until the task is done.
    const QByteArray pdf = QCoro::waitFor(buildReceiptPdf({shopHeader(), fullSale(), 58}));
    const auto text = tendaro::test::pdfText(pdf, true);
    ASSERT_TRUE(text.has_value()) << "pdftotext (poppler-utils) is missing";
    const QString flat = collapsed(*text);
    // Labels and values on one row are joined by a single blank, as collapsed() leaves them. Just
    // the beginning of the note is listed, so the rest may wrap to another line.
    const QStringList lines{"DUKA LA MAMA NEEMA", "Tel: 255712345678", "Kariakoo, Dar es Salaam",
        "TIN: 123-456-789", "TDR7KQ2M9X", "5/3/2025 09:07", "Muuzaji: Asha", "Mteja: Juma Hamisi",
        "Simu: 0712 345 678", "BIDHAA IDADI KIASI", "Mchele 3 kg Tshs 7,500",
        "@2,500 /=", "Kunyoa nywele 2 Tshs 6,000", "@3,000 /=", "Sukari 1 kg Tshs 3,200",
        "@3,200 /=", "Jumla Ndogo: Tshs 16,700 /=", "Punguzo: - Tshs 700 /=", "JUMLA KUBWA: Tshs 16,000 /=",
        "Malipo: IMELIPWA", "Njia: Pesa Taslimu", "Maelezo: Mteja atarudi", "TDR7KQ2M9X",
        "★ Asante na Karibu Tena! ★", "Tunakaribisha kila wakati", "Powered by Tendaro",
        QString::fromUtf8(kReceiptSlogan)};
    // Each search starts behind the previous hit. This checks the order, and it makes the second
    // order number a find of its own after the note, not the first one again.
    qsizetype at = 0;
    for (const QString& l : lines) {
        const qsizetype found = flat.indexOf(l, at);
        ASSERT_GE(found, 0) << "\"" << l.toStdString() << "\" missing or out of order in\n"
                            << text->toStdString();
        at = found + l.size();
    }

    const auto fonts = tendaro::test::pdfFonts(pdf);
    ASSERT_TRUE(fonts.has_value());
    const QStringList bundled{"NimbusSans-Regular", "NimbusSans-Bold", "DejaVuSans", "DejaVuSans-Bold"};
    // Without this an empty list would pass the loop below unchecked.
    ASSERT_FALSE(fonts->isEmpty());
    for (const auto& f : *fonts) {
        EXPECT_TRUE(bundled.contains(f.name)) << f.name.toStdString();
        EXPECT_TRUE(f.embedded) << f.name.toStdString();
    }
}

// A 58 mm receipt with a long seller's name, for a look by eye; written only
// when TENDARO_SCREENSHOTS names a folder.
TEST(ReceiptPdf, A58mmReceiptForALookByEye)
{
    // GTEST_SKIP leaves the test at once, so nothing below runs unless the folder is set.
    if (!tendaro::test::screenshotsWanted()) {
        GTEST_SKIP() << "set TENDARO_SCREENSHOTS to a folder to write the receipt";
    }
    SaleEntry sale = fullSale();
    sale.sellerName = QStringLiteral("Mwanaisha Abdallah Mohamedi");
    QFile file(tendaro::test::screenshotPath(QStringLiteral("receipt_58mm.pdf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(layoutReceipt({shopHeader(), sale, 58}).toPdf());
}

TEST(ReceiptPdf, TheDoubleBlanksAreTwoBlanksWide)
{
    // pdftotext writes any gap between words as one blank; the word boxes show
    // the two blanks around the thanks and between date and time.
    const QByteArray pdf = layoutReceipt({shopHeader(), fullSale(), 80}).toPdf();
    const auto words = tendaro::test::pdfWords(pdf);
    ASSERT_TRUE(words.has_value());
    // The index applies to the left word; the right one is always the first of its kind. A missing
    // word gives -1, which no expected width comes near, so the check fails without reading a null
    // pointer.
    auto gap = [&](const QString& a, const QString& b, int nth = 0) {
        const auto* left = findWord(*words, a, nth);
        const auto* right = findWord(*words, b);
        return left && right ? right->box.left() - left->box.right() : -1.0;
    };
    // Blanks are measured in the sizes these rows are set in, 8 and 7 points times the 1.3 of 80
    // mm paper.
    const qreal blank8 = docs::textWidth(QStringLiteral(" "), {8 * 1.3, true});
    const qreal blank7 = docs::textWidth(QStringLiteral(" "), {7 * 1.3});
    EXPECT_NEAR(gap(QStringLiteral("★"), QStringLiteral("Asante")), 2 * blank8, 0.05);
    // An ordinary gap in the same row, to show that the double width is not just wide spacing of
    // the whole line.
    EXPECT_NEAR(gap(QStringLiteral("na"), QStringLiteral("Karibu")), blank8, 0.05);
    const auto* tena = findWord(*words, QStringLiteral("Tena!"));
    // The closing star is the second one. The lambda takes the first match on its right side, so
    // this gap is measured by hand.
    const auto* star2 = findWord(*words, QStringLiteral("★"), 1);
    ASSERT_TRUE(tena && star2);
    EXPECT_NEAR(star2->box.left() - tena->box.right(), 2 * blank8, 0.05);
    EXPECT_NEAR(gap(QStringLiteral("5/3/2025"), QStringLiteral("09:07")), 2 * blank7, 0.05);
}

TEST(ReceiptPdf, TheQrCodeReadsBackAsTheOrderNumber)
{
    for (qint64 mm : {58, 80}) {
        const QByteArray pdf = layoutReceipt({shopHeader(), fullSale(), mm}).toPdf();
        // Rendered to pixels first, because the code is read back from a picture the way a scanner
        // would see it.
        const auto page = tendaro::test::pdfPageImage(pdf, 150);
        ASSERT_TRUE(page.has_value()) << "pdftoppm (poppler-utils) is missing";
        const auto symbols = tendaro::test::decodeSymbols(*page);
        ASSERT_TRUE(symbols.has_value()) << "zbarimg (zbar-tools) is missing";
        // The whole list is compared, so exactly one symbol may be found. The text before the
        // colon is the kind of symbol that zbarimg reports.
        EXPECT_EQ(*symbols, QStringList{QStringLiteral("QR-Code:TDR7KQ2M9X")}) << mm;
    }
}

// ---- printing --------------------------------------------------------------------

TEST(ReceiptPrinting, ASavedPrinterGetsTheJobNamedAfterTheOrder)
{
    // Gives the settings a store for this test, so it has to exist before the setters below are
    // called.
    ScopedPosStore box;
    PosSettings::setPrinterName(QStringLiteral("Receipt"));
    PosSettings::setReceiptMm(58);
    FakePrinting printing;
    const SaleEntry sale = fullSale();
    const auto result = QCoro::waitFor(printReceiptWith(shopHeader(), &printing, sale));
    ASSERT_TRUE(result.has_value()) << result.error().toStdString();
    EXPECT_EQ(*result, ReceiptRoute::Printer);
    EXPECT_EQ(printing.calls, QStringList{QStringLiteral("print Receipt")}) << "no dialog, no PDF rasterised";
    const platform::PaintedDocument& job = printing.jobs.at(0);
    EXPECT_EQ(job.jobName, QStringLiteral("TDR7KQ2M9X"));
    EXPECT_NEAR(job.pageSize.width(), 164.41, 0.005);
    EXPECT_EQ(job.pageCount, 1);
    const docs::Document drawn = layoutReceipt({shopHeader(), sale, 58});
    EXPECT_DOUBLE_EQ(job.pageSize.height(), drawn.pageSize().height()) << "as long as the content";
    // Compares every pixel at 144 dots per inch, so the job's paint function must draw the same
    // receipt that the layout gives for this sale.
    EXPECT_EQ(printing.rendered(0), drawn.toImage(0, 144)) << "the printer gets the receipt as drawn";
}

// Runs with the fake's default failure, Refused: the printer said no, so nothing is on its way and
// the dialog may take over.
TEST(ReceiptPrinting, TheDialogOpensWithoutASavedPrinterOrAfterItFails)
{
    struct Case
    {
        const char* name;
        QString printer;
        bool printerAnswer;
        QStringList calls;
        ReceiptRoute route;
    };
    const Case cases[] = {
        {"no saved printer", QString(), true, {"dialog"}, ReceiptRoute::Dialog},
        {"printer fails", QStringLiteral("Switched Off"), false, {"print Switched Off", "dialog"},
            ReceiptRoute::Dialog},
        {"printer takes it", QStringLiteral("Receipt"), true, {"print Receipt"}, ReceiptRoute::Printer},
    };
    for (const Case& c : cases) {
        // Each case gets its own store and fake, so its list of calls starts empty.
        ScopedPosStore box;
        PosSettings::setPrinterName(c.printer);
        PosSettings::setReceiptMm(80);
        FakePrinting printing;
        printing.printerAnswer = c.printerAnswer;
        const auto result = QCoro::waitFor(printReceiptWith(shopHeader(), &printing, bareSale()));
        // Holds for the dialog cases too, although the fake reports the dialog as cancelled.
        ASSERT_TRUE(result.has_value()) << c.name;
        EXPECT_EQ(*result, c.route) << c.name;
        EXPECT_EQ(printing.calls, c.calls) << c.name;
        // The failed printer leaves two jobs, one from the attempt and one from the dialog. Both
        // must carry the same name and the 80 mm width.
        for (const auto& job : printing.jobs) {
            EXPECT_EQ(job.jobName, QStringLiteral("TDRB2C3D4E")) << c.name;
            EXPECT_NEAR(job.pageSize.width(), 226.77, 0.005) << c.name;
        }
    }
}

TEST(ReceiptPrinting, ASilentPrintSystemFailsWithTheMessageAndOpensNoDialog)
{
    ScopedPosStore box;
    PosSettings::setPrinterName(QStringLiteral("Receipt"));
    FakePrinting printing;
    printing.printerAnswer = false;
    // The one difference from a printer that fails and hands over to the dialog.
    printing.printerFailure = platform::PrintFailure::Kind::NoAnswer;
    // Has to be in place before printing starts, to catch the line written on failure.
    tendaro::test::LogCapture log;
    const auto result = QCoro::waitFor(printReceiptWith(shopHeader(), &printing, bareSale()));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), QStringLiteral("Printer haijibu"));
    EXPECT_EQ(printing.calls, QStringList{QStringLiteral("print Receipt")}) << "no dialog over a hung till";
    // The log names the order as well as the message, so a failed receipt can be traced to its
    // sale.
    EXPECT_TRUE(log.contains(QStringLiteral("Receipt TDRB2C3D4E not printed: Printer haijibu")));
}

TEST(ReceiptPrinting, NothingIsPrintedWithoutDeviceSettingsOrAPrintingService)
{
    // Shared by the three attempts below, so the final check covers them together.
    FakePrinting printing;
    {
        tendaro::test::LogCapture log;
        PosSettings::setStore(nullptr); // the record store's box "pos", never opened here
        const auto result = QCoro::waitFor(printReceiptWith(shopHeader(), &printing, bareSale()));
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().contains(QStringLiteral("Box not found"))) << result.error().toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Receipt TDRB2C3D4E not printed: ")));
    }
    EXPECT_TRUE(printing.calls.isEmpty());

    // From here on the settings can be read, so the next two failures come from the missing
    // printing service and the missing shop.
    ScopedPosStore box;
    EXPECT_FALSE(QCoro::waitFor(printReceiptWith(shopHeader(), nullptr, bareSale())).has_value());
    EXPECT_FALSE(QCoro::waitFor(printReceipt(nullptr, &printing, bareSale())).has_value());
    EXPECT_TRUE(printing.calls.isEmpty());
}

// Follows the shop's data from the stored profile through the ledger into the header, and then
// prints with that ledger.
TEST(ReceiptPrinting, TheActiveShopGivesTheHeader)
{
    auto backend = tendaro::test::memoryCloud();
    ASSERT_TRUE(backend);
    tendaro::test::Device device(*backend);
    auto profile = device.box<morv::Value>("profile");
    const QByteArray logo = pngBytes(QSize(40, 20), Qt::black);
    // The profile is filled before init(), so the ledger starts with these values in the store.
    profile->put("businessName", morv::Value(std::string("Duka la Neema")));
    profile->put("businessPhone", morv::Value(std::string("0712 345 678")));
    profile->put("businessAddress", morv::Value(std::string("Kariakoo")));
    profile->put("businessTin", morv::Value(std::string("TIN 123456789")));
    profile->put("logoB64", morv::Value(logo.toBase64().toStdString()));
    device.init();

    const ReceiptHeader h = receiptHeaderFrom(*device.ledger);
    EXPECT_EQ(h.businessName, QStringLiteral("Duka la Neema"));
    EXPECT_EQ(h.businessPhone, device.ledger->businessPhone()) << "the phone as stored";
    EXPECT_EQ(h.businessAddress, QStringLiteral("Kariakoo"));
    // The TIN is stored with letters and without hyphens; the header holds it formatted.
    EXPECT_EQ(h.tinText, QStringLiteral("123-456-789"));
    ASSERT_TRUE(h.logo.has_value());
    EXPECT_EQ(*h.logo, logo);

    // Spoils the stored logo and builds a new ledger on the same service and store. The old one is
    // destroyed first, so the two never work on them side by side.
    profile->put("logoB64", morv::Value(std::string("%%% not base64")));
    device.ledger.reset();
    device.ledger = std::make_unique<BusinessState>(*device.service, *device.store);
    device.init();
    // Text that is not base64 must give a header without a logo, not an error.
    EXPECT_FALSE(receiptHeaderFrom(*device.ledger).logo.has_value());

    ScopedPosStore box;
    PosSettings::setPrinterName(QStringLiteral("Receipt"));
    FakePrinting printing;
    // Takes the ledger itself where the tests above pass a ready header. It still holds the spoilt
    // logo, which must not keep the receipt from printing.
    const auto result = QCoro::waitFor(printReceipt(device.ledger.get(), &printing, bareSale()));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, ReceiptRoute::Printer);
}
