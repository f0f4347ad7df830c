// The document layer: fonts, blocks, page flows, the PDF it writes, the
// preview and the pages handed to a printer.

#include "core/documents/document.h"
#include "core/documents/document_fonts.h"
#include "core/documents/pdf_finish.h"
#include "core/documents/text_format.h"

#include "core/documents/pdf_tools.h"

#include <QBuffer>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <limits>

using namespace tendaro::docs;

// googletest finds PrintTo by the argument's type, so it has to live in QString's own namespace.
// These macros open that namespace when Qt is built inside one and expand to nothing otherwise.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// The bundled fonts, registered from the build's data folder before any
// document is made (as the program does at start).
class BundledFonts : public ::testing::Environment
{
public:
    // googletest runs this before the first test, so the fonts are in place for each layout. The
    // report is kept because a second registration loads nothing new and could not tell what
    // happened the first time.
    void SetUp() override { report = registerDocumentFonts({QStringLiteral(TENDARO_FONTS_DIR)}); }
    static inline FontRegistration report;
};
// Registered while globals are initialised, which is before the tests run. googletest takes
// ownership of the object, so it must not be deleted here; the pointer exists just to make the
// call happen.
[[maybe_unused]] auto* const kFonts = ::testing::AddGlobalTestEnvironment(new BundledFonts);

// A receipt roll: without a height the single page grows with its content. The margins of 10 leave
// 180 points of width by default, the figure many expectations below are built on.
PageSetup roll(qreal width = 200)
{
    PageSetup page;
    page.width = width;
    page.height = std::nullopt;
    page.margins = QMarginsF(10, 10, 10, 10);
    return page;
}

// Pages of a fixed height that force breaks. The margins take 40 points, so a height of 200 leaves
// 160 for content and a width of 300 leaves 260.
PageSetup smallPages(qreal height)
{
    PageSetup page;
    page.width = 300;
    page.height = height;
    page.margins = QMarginsF(20, 20, 20, 20);
    return page;
}

// Columns [first, last] of the dark pixels of an image's rows [top, bottom).
std::pair<int, int> inkColumns(const QImage& image, int top, int bottom)
{
    // Starts with the bounds crossed over, so rows without a dark pixel give {width, -1}, which a
    // caller can tell from real ink.
    int first = image.width();
    int last = -1;
    // Both ends are clamped to the image, so a caller may pass a generous bottom such as 99 for a
    // lower image.
    for (int y = std::max(0, top); y < std::min(bottom, image.height()); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Half of full brightness is the limit, so the faint edge pixels of smoothed text do
            // not count as ink.
            if (qGray(image.pixel(x, y)) < 128) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    return {first, last};
}

// Every object the cross-reference table names starts where it says.
bool crossReferencesHold(const QByteArray& pdf)
{
    // The last startxref is the one that counts in a PDF. The 9 skipped below is the length of
    // that word, and the number after it is the offset of the table.
    const qsizetype startxref = pdf.lastIndexOf("startxref");
    const qsizetype xref = pdf.mid(startxref + 9).trimmed().split('\n').value(0).toLongLong();
    // Steps over the line "xref" to the subsection's header, which holds the first object number
    // and the count of entries.
    qsizetype at = pdf.indexOf('\n', xref) + 1;
    const QList<QByteArray> head = pdf.mid(at, pdf.indexOf('\n', at) - at).split(' ');
    const int first = head.value(0).toInt();
    const int count = head.value(1).toInt();
    at = pdf.indexOf('\n', at) + 1;
    int checked = 0;
    // A classic table entry takes exactly 20 bytes, line ending included, so entries are reached
    // by stepping and not by searching.
    for (int i = 0; i < count; ++i, at += 20) {
        const QByteArray entry = pdf.mid(at, 20);
        // Ten digits, a space, five digits and a space put the kind at index 17. 'n' is an object
        // in use; the others are free entries whose number is not the place of an object.
        if (entry[17] != 'n') {
            continue;
        }
        const qsizetype offset = entry.left(10).toLongLong();
        // Compares the object's number as well, so an offset that lands on some other object's
        // start is caught too.
        if (!pdf.mid(offset).startsWith(QByteArray::number(first + i) + " 0 obj")) {
            return false;
        }
        ++checked;
    }
    // A table from which no entry could be checked counts as a failure, or a misread header would
    // pass unnoticed.
    return checked > 0;
}

// Picks one value out of pdfinfo's "Key:   value" lines. The colon is part of the match, so a key
// cannot match a longer one that begins with it. A missing key gives an empty text.
QString pdfInfoValue(const QString& info, const QString& key)
{
    for (const QString& line : info.split(u'\n')) {
        if (line.startsWith(key + u':')) {
            return line.mid(key.size() + 1).trimmed();
        }
    }
    return {};
}

} // namespace

TEST(DocumentFonts, TheBundledFilesAreRegisteredFromTheDataFolder)
{
    const FontRegistration& r = BundledFonts::report;
    EXPECT_TRUE(r.ready);
    EXPECT_TRUE(r.missing.isEmpty()) << r.missing.join(u',').toStdString();
    // Fatal and compared with the full list, so the loop below cannot pass by looping over too few
    // files.
    ASSERT_EQ(r.loaded.size(), documentFontFiles().size()) << r.loaded.join(u',').toStdString();
    for (const QString& path : r.loaded) {
        EXPECT_TRUE(path.startsWith(QStringLiteral(TENDARO_FONTS_DIR))) << path.toStdString();
    }
    EXPECT_TRUE(registerDocumentFonts({QStringLiteral(TENDARO_FONTS_DIR)}).loaded.isEmpty())
        << "a second registration adds nothing";
}

// The sign must not count as a digit, or -999 would become "-,999". The smallest 64-bit value is
// included because its positive counterpart does not fit the type, so simply negating it would
// fail.
TEST(TextFormat, GroupsOfThreeFromTheRight)
{
    const std::pair<qint64, const char*> cases[] = {{0, "0"}, {999, "999"}, {1000, "1,000"},
        {12500, "12,500"}, {1234567, "1,234,567"}, {-1234, "-1,234"}, {-999, "-999"},
        {std::numeric_limits<qint64>::min(), "-9,223,372,036,854,775,808"},
        {std::numeric_limits<qint64>::max(), "9,223,372,036,854,775,807"}};
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(groupThousands(value), QString::fromLatin1(text)) << value;
    }
}

TEST(Layout, LetterSpacingAddsItsPointsAfterEachCharacter)
{
    TextStyle plain;
    plain.size = 10;
    for (const qreal spacing : {0.8, 1.0}) {
        TextStyle spaced = plain;
        spaced.letterSpacing = spacing;
        const QString title = QStringLiteral("RIPOTI YA BIASHARA");
        // The difference cancels the glyph widths and leaves the spacing. The title has 18
        // characters, so 0.8 adds about 14.4 points and 1.0 adds 18; the space after the last
        // character counts as well.
        const qreal added = textWidth(title, spaced) - textWidth(title, plain);
        EXPECT_NEAR(added, spacing * title.size(), 0.5) << spacing;
    }
}

TEST(Layout, ARollIsExactlyAsLongAsItsContent)
{
    const Document doc = Document::layout({space(100), rule(0.5), space(3.5)}, roll());
    ASSERT_EQ(doc.pageCount(), 1);
    EXPECT_DOUBLE_EQ(doc.pageSize().width(), 200);
    // The sum is 10 + 100 + 16 + 3.5 + 10 = 139.5, and the last 0.5 is the rounding up to 140. The
    // 16 is the full height taken by rule(0.5), clearly more than the line's own thickness.
    EXPECT_DOUBLE_EQ(doc.pageSize().height(), 10 + 100 + 16 + 3.5 + 10 + 0.5)
        << "rounded up to a whole point";
}

// Checks wrapping twice: by the heights the block reports, and by the ink on the finished page,
// where a line running past the margin would show.
TEST(Layout, TextWrapsInItsWidthAndEveryLineIsDrawn)
{
    const QString words
        = QStringLiteral("Maelezo marefu ya mteja yanayozidi upana wa karatasi moja ya risiti");
    auto one = text(QStringLiteral("Maelezo"), {10});
    auto many = text(words, {10});
    // 180 is the content width of roll(). The short text gives the height of one line, which the
    // bounds below use as their unit.
    const qreal lineHeight = one->layout(180);
    const qreal height = many->layout(180);
    const qreal natural = many->naturalWidth();
    EXPECT_GT(natural, 180);
    // Breaking at words leaves space unused at line ends, so the text may need one line more than
    // its plain width divided by 180, and that is the upper bound below.
    EXPECT_GE(height, std::ceil(natural / 180) * lineHeight - 0.01) << "as many lines as the width needs";
    EXPECT_LE(height, (std::ceil(natural / 180) + 1) * lineHeight + 0.01);
    // The small amount added keeps a height a hair under a whole multiple from leaving nearly a
    // full line as the remainder.
    EXPECT_NEAR(std::fmod(height + 0.005, lineHeight), 0, 0.01) << "whole lines";

    const Document doc = Document::layout({many}, roll());
    EXPECT_EQ(doc.texts(), QStringList{words});
    const QImage image = doc.toImage(0, 144);
    const auto [left, right] = inkColumns(image, 0, image.height());
    // At 144 dots per inch a point is two pixels, hence the factor 2: the right margin begins at
    // 190 points, which is pixel 380.
    EXPECT_LE(right, (200 - 10) * 2) << "nothing beyond the right margin";
    EXPECT_GE(left, 10 * 2 - 2);
}

// Finds the ink of a short word for each alignment and compares it with the place worked out from
// the word's own width, so the test does not depend on the font's exact measures.
TEST(Layout, AlignmentPlacesLinesAndRowsPutTheValueAtTheRightEdge)
{
    struct Case
    {
        Align align;
        int expectLeftAbout; // points
    };
    const TextStyle style{12, true};
    const qreal w = textWidth(QStringLiteral("IDADI"), style);
    // The content runs from 10 to 190. A centred word starts after half of the unused width, 10 +
    // (180 - w) / 2, and a right-aligned one at 190 - w.
    const Case cases[]
        = {{Align::Left, 10}, {Align::Center, qRound(10 + (180 - w) / 2)}, {Align::Right, qRound(190 - w)}};
    for (const Case& c : cases) {
        const Document doc = Document::layout({text(QStringLiteral("IDADI"), style, {c.align})}, roll());
        // At 72 dots per inch a pixel is a point, so columns can be compared with the expected
        // points directly.
        const QImage image = doc.toImage(0, 72);
        EXPECT_NEAR(inkColumns(image, 0, image.height()).first, c.expectLeftAbout, 2) << int(c.align);
    }

    const Document doc = Document::layout({row(text(QStringLiteral("Muuzaji:"), {10}),
                                              text(QStringLiteral("Asha"), {10, true}, {Align::Right}))},
        roll());
    const QImage image = doc.toImage(0, 144);
    const auto [left, right] = inkColumns(image, 0, image.height());
    EXPECT_NEAR(left, 10 * 2, 3) << "label at the left margin";
    EXPECT_NEAR(right, 190 * 2, 3) << "value ends at the right margin";
}

// A label keeps its line whole, its colon included, at every receipt size:
// the value is what wraps.
TEST(Layout, ARowLabelNeverBreaksOffItsColon)
{
    const QStringList labels{QStringLiteral("Muuzaji:"), QStringLiteral("Mteja:"), QStringLiteral("Simu:"),
        QStringLiteral("Jumla Ndogo:"), QStringLiteral("Punguzo:"), QStringLiteral("JUMLA KUBWA:"),
        QStringLiteral("Malipo:"), QStringLiteral("Njia:")};
    // The content widths of a 58 mm roll with 4 mm margins and an 80 mm roll with 3 mm margins,
    // about 142 and 210 points, and two plain widths beside them.
    const qreal widths[] = {mmToPoints(58) - 2 * mmToPoints(4), mmToPoints(80) - 2 * mmToPoints(3), 100, 150};
    int broken = 0;
    for (const qreal size : {7.0, 7 * 1.3, 8.0, 8 * 1.3, 9.0, 10.0, 11.0}) {
        for (const bool bold : {false, true}) {
            for (const QString& label : labels) {
                const TextStyle style{size, bold};
                // The height at a width where the label cannot wrap. The same height in a narrow
                // row means the label stayed on one line.
                const qreal oneLine = text(label, style)->layout(1000);
                for (const qreal width : widths) {
                    // A label over 55 percent of the row may wrap, so such combinations prove
                    // nothing: at a width of 100 that means labels wider than 55 points.
                    if (textWidth(label, style) > width * 0.55) {
                        continue; // a label this wide may wrap
                    }
                    // The value is short and in the same size, so a row higher than one line
                    // points to the label.
                    auto block
                        = row(text(label, style), text(QStringLiteral("Asha"), {size, true}, {Align::Right}));
                    if (block->layout(width) > oneLine + 0.01) {
                        ++broken;
                        ADD_FAILURE() << label.toStdString() << " at " << size << (bold ? " bold" : "")
                                      << " in " << width;
                    }
                }
            }
        }
    }
    EXPECT_EQ(broken, 0);
    // A long value wraps beside the label instead.
    auto block = row(text(QStringLiteral("Muuzaji:"), {7}),
        text(QStringLiteral("Mwanaisha Abdallah Mohamedi wa Kariakoo"), {7, true}, {Align::Right}));
    // Half a line above a single one is enough to show a second line without depending on the
    // exact line height.
    EXPECT_GT(block->layout(mmToPoints(58) - 2 * mmToPoints(4)),
        text(QStringLiteral("x"), {7})->layout(1000) * 1.5);
}

// Weights 4, 2 and 3 divide the 180 points into 80, 40 and 60, so B's column runs from 90 to 130
// with its centre at 110.
TEST(Layout, ColumnsShareTheWidthByWeight)
{
    auto block = columns(
        {{4, text(QStringLiteral("A"), {10})}, {2, text(QStringLiteral("B"), {10}, {Align::Center})},
            {3, text(QStringLiteral("C"), {10}, {Align::Right})}});
    const Document doc = Document::layout({block}, roll(190 + 10)); // content 180 wide
    const QImage image = doc.toImage(0, 72);
    const qreal bCentre = 10 + 180 * 4 / 9 + 180 * 2 / 9 / 2;
    // Cuts out B's column, 40 pixels wide from x = 90, so the ink of A and C cannot disturb the
    // measurement. The columns found are relative to the cut, which is why the offset is added
    // back below.
    const auto [firstB, lastB]
        = inkColumns(image.copy(qRound(10 + 180 * 4 / 9.0), 0, 40, image.height()), 0, 99);
    EXPECT_NEAR(10 + 180 * 4 / 9.0 + (firstB + lastB) / 2.0, bCentre, 2);
    EXPECT_NEAR(inkColumns(image, 0, image.height()).second, 190, 2) << "C ends at the right edge";
    EXPECT_EQ(doc.texts(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
}

TEST(Layout, ElidedTextKeepsItsLineLimit)
{
    auto label = text(
        QStringLiteral("Bidhaa yenye jina refu sana kuliko safu yake"), {9}, {.maxLines = 1, .elide = true});
    auto plain = text(QStringLiteral("x"), {9});
    // A cut text must be as high as a one-line text of the same size, however long the original
    // was.
    EXPECT_DOUBLE_EQ(label->layout(60), plain->layout(60));
    QStringList texts;
    // Collected after layout(60), so the list holds the text as cut for that width, ending in the
    // ellipsis character.
    label->collectText(texts);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].endsWith(QChar(0x2026))) << texts[0].toStdString();
}

// Reads the pages back as lists of texts. A page holds its running header or the title, then the
// three headings, the cells of its rows and last the footer, and the loop below depends on that
// order.
TEST(PageFlow, TablesSplitBetweenRowsWithTheirHeaderOnEveryPageAndPageNumbersInTheFooter)
{
    TableSpec spec;
    spec.headings = {QStringLiteral("#"), QStringLiteral("Bidhaa"), QStringLiteral("Mauzo (TZS)")};
    spec.rightAligned = {2};
    for (int i = 1; i <= 40; ++i) {
        spec.rows.append({QString::number(i), QStringLiteral("Bidhaa %1").arg(i), groupThousands(i * 1000)});
    }
    PageSetup page = smallPages(300);
    // A null block means no header, so the first page begins with the title and the later ones
    // with the shop line.
    page.header = [](int index) -> BlockPtr {
        return index == 0 ? nullptr : text(QStringLiteral("Duka - Ripoti"), {8});
    };
    // Receives the index from 0 and the total. The total is known once the pages are broken, so
    // the text has to match the finished document's count.
    page.footer = [](int index, int count) {
        return text(QStringLiteral("Ukurasa %1/%2").arg(index + 1).arg(count), {7.5}, {Align::Right});
    };
    const Document doc
        = Document::layout({text(QStringLiteral("MAUZO KWA BIDHAA"), {10, true}), table(spec)}, page);

    // Three pages give at least one that is neither first nor last. Fatal because the checks after
    // it need pages to look at.
    ASSERT_GE(doc.pageCount(), 3);
    QStringList rowsSeen;
    for (int p = 0; p < doc.pageCount(); ++p) {
        const QStringList t = doc.texts(p);
        const int headerAt = t.indexOf(QStringLiteral("#"));
        ASSERT_GE(headerAt, 0) << "page " << p;
        EXPECT_EQ(t.mid(headerAt, 3), spec.headings) << "header row on page " << p;
        EXPECT_EQ(t.last(), QStringLiteral("Ukurasa %1/%2").arg(p + 1).arg(doc.pageCount()));
        EXPECT_EQ(t.first(), p == 0 ? QStringLiteral("MAUZO KWA BIDHAA") : QStringLiteral("Duka - Ripoti"));
        // Takes the first cell of each row, three texts apart, and stops before the footer. With
        // 11 texts and the headings at 1, i is 4 and 7: 7 + 2 is still below 10, and i = 10 would
        // be the footer.
        for (int i = headerAt + 3; i + 2 < t.size() - 1; i += 3) {
            rowsSeen << t[i];
        }
    }
    QStringList expected;
    for (int i = 1; i <= 40; ++i) {
        expected << QString::number(i);
    }
    // The numbers 1 to 40 in sequence show that no row was lost, repeated or moved at a page
    // break.
    EXPECT_EQ(rowsSeen, expected) << "every row once, in order";
}

// The words are numbered and so all different, which makes a word lost or doubled at a page break
// show up in the comparison.
TEST(PageFlow, LongTextSplitsBetweenLinesAndGapsVanishAtAPageTop)
{
    QStringList words;
    for (int i = 0; i < 300; ++i) {
        words << QStringLiteral("neno%1").arg(i);
    }
    const QString paragraph = words.join(u' ');
    const Document doc = Document::layout(
        {text(paragraph, {10}), space(40), text(QStringLiteral("MWISHO"), {10})}, smallPages(200));
    ASSERT_GE(doc.pageCount(), 3);
    QStringList parts;
    for (int p = 0; p < doc.pageCount(); ++p) {
        parts << doc.texts(p);
    }
    // The closing text must be a part of its own; it is then removed so that what is left is the
    // paragraph alone.
    EXPECT_EQ(parts.last(), QStringLiteral("MWISHO"));
    parts.removeLast();
    // A split paragraph comes back as one part per page. Joining them with spaces and folding
    // white space removes the traces of the breaks before comparing.
    EXPECT_EQ(parts.join(u' ').simplified(), paragraph) << "no word lost or repeated";
}

// A block of 500 points can never fit the 160 available, so a flow that kept looking for a page
// with room would not end. It gets one page to itself between the two texts, which makes three
// pages.
TEST(PageFlow, ABlockTallerThanAPageIsPlacedOnceAndTheFlowGoesOn)
{
    auto tall
        = custom([](qreal) { return 500.0; }, [](QPainter& p, const QRectF& r) { p.fillRect(r, Qt::black); });
    const Document doc = Document::layout(
        {text(QStringLiteral("KWANZA"), {10}), tall, text(QStringLiteral("BAADAYE"), {10})}, smallPages(200));
    EXPECT_EQ(doc.pageCount(), 3);
    EXPECT_EQ(doc.texts(2), QStringList{QStringLiteral("BAADAYE")});
}

// A title kept with the next never ends a page: in a stack or in the flow
// it goes over with the first line of what follows; with room it stays.
TEST(PageFlow, ATitleKeptWithTheNextGoesOverWithTheStartOfItsContent)
{
    // An invisible block of an exact height, used to bring the flow to a chosen distance from the
    // foot of the page. It has no text, so it leaves no trace in the lists compared below.
    const auto filler = [](qreal height) {
        return custom([height](qreal) { return height; }, [](QPainter&, const QRectF&) {});
    };
    const auto lines = [](int count) {
        QStringList out;
        for (int i = 1; i <= count; ++i) {
            out << QStringLiteral("mstari %1").arg(i);
        }
        return out;
    };
    const QString title = QStringLiteral("KICHWA");
    // The white space after the number is required, so "mstari 10" cannot pass for the first line.
    const QRegularExpression firstLine(QStringLiteral("^mstari 1\\s"));
    // 160 points of room: after `filler`, 20 points hold the title and the
    // gap but not a line more; 40 points hold two lines as well.
    const struct
    {
        // Goes into the failure messages, since the same checks run for all the cases.
        const char* name;
        qreal filler;
        int lines;
        bool inStack;
        // Counted from 0: with a filler of 140 the title is expected on the second page, with 120
        // it stays on the first.
        int titlePage;
    } cases[] = {{"at the foot, in a stack", 140, 5, true, 1}, {"at the foot, in the flow", 140, 5, false, 1},
        {"room for two lines, in a stack", 120, 5, true, 0},
        {"room for two lines, in the flow", 120, 5, false, 0},
        {"content longer than a page", 140, 40, true, 1}};
    for (const auto& c : cases) {
        const BlockPtr heading = keepWithNext(text(title, {10, true}));
        const BlockPtr body = text(lines(c.lines).join(u'\n'), {10});
        QList<BlockPtr> flow{filler(c.filler)};
        // The same blocks are laid out either nested in a stack or directly in the flow, as the
        // two must break pages in the same way.
        if (c.inStack) {
            flow << stack({heading, space(4), body});
        } else {
            flow << heading << space(4) << body;
        }
        flow << text(QStringLiteral("MWISHO"), {10});
        const Document doc = Document::layout(flow, smallPages(200));
        // -1 stays if the title is nowhere, and then the comparison with the expected page fails.
        int titlePage = -1;
        QStringList seen;
        for (int p = 0; p < doc.pageCount(); ++p) {
            const QStringList t = doc.texts(p);
            if (const qsizetype at = t.indexOf(title); at >= 0) {
                titlePage = p;
                // The text right after the title must be the part of the body that holds its first
                // line, so the title has its content with it and is not alone on the page.
                EXPECT_TRUE(firstLine.match(t.value(at + 1)).hasMatch())
                    << c.name << ": " << t.join('|').toStdString();
            }
            seen << t;
        }
        EXPECT_EQ(titlePage, c.titlePage) << c.name;
        const QString expected = title + u' ' + lines(c.lines).join(u' ') + QStringLiteral(" MWISHO");
        // Line breaks inside a part become spaces, so the whole document can be compared as one
        // line of text wherever it was split.
        EXPECT_EQ(seen.join(u' ').replace(u'\n', u' '), expected) << c.name << ": everything once, in order";
    }

    // A first block taller than a page that cannot be split: the title stays
    // with it (cut as before) and the flow goes on.
    const Document tall
        = Document::layout({filler(140), stack({keepWithNext(text(title, {10, true})), filler(500)}),
                               text(QStringLiteral("MWISHO"), {10})},
            smallPages(200));
    // The filler takes the first page, the title and the block of 500 points the second, and the
    // closing text the third. The title moves over although the block could not fit there either.
    EXPECT_EQ(tall.pageCount(), 3);
    EXPECT_EQ(tall.texts(1), QStringList{title});
    EXPECT_EQ(tall.texts(2), QStringList{QStringLiteral("MWISHO")});
}

// Samples single pixels for the fill, the border and the rounded corner, then checks that a box
// too tall for one page is divided without losing text.
TEST(Boxes, RoundedBoxDrawsBorderAndFillAndSplitsAcrossPages)
{
    BoxStyle style{QMarginsF(10, 10, 10, 10), 1, Qt::black, QColor(0xF4, 0xF7, 0xFD), 8};
    const Document one = Document::layout({box(text(QStringLiteral("Mambo muhimu"), {9.5}), style)}, roll());
    const QImage image = one.toImage(0, 72);
    EXPECT_EQ(
        image.pixelColor(100, qRound(one.pageSize().height() / 2) - 8).rgb(), QColor(0xF4, 0xF7, 0xFD).rgb())
        << "filled inside";
    // At one pixel per point the box's corner is at the roll's margins, (10, 10). The middle of
    // the top edge is dark there, while the corner itself must still be white.
    EXPECT_LT(qGray(image.pixel(100, 10)), 128) << "border along the top";
    EXPECT_EQ(image.pixelColor(10, 10).rgb(), QColor(Qt::white).rgb()) << "corner rounded off";

    QList<BlockPtr> lines;
    for (int i = 0; i < 30; ++i) {
        lines << text(QStringLiteral("Jambo %1").arg(i), {9.5});
    }
    const Document split = Document::layout({box(stack(lines), style)}, smallPages(200));
    ASSERT_GE(split.pageCount(), 2);
    // The total over the pages: 30 means that splitting the box neither dropped a line nor drew
    // one twice.
    EXPECT_EQ(split.texts().size(), 30);
}

// Saves and decodes a plain red picture in each format first, so what is laid out is an image as
// it would come from a file.
TEST(Images, PngAndJpegAreScaledToFitAndEmbedded)
{
    for (const char* format : {"PNG", "JPEG"}) {
        QImage picture(40, 20, QImage::Format_RGB32);
        picture.fill(QColor(200, 0, 0));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(picture.save(&buffer, format));
        const QImage decoded = QImage::fromData(bytes);
        ASSERT_FALSE(decoded.isNull());
        // The height is the tighter limit: 34 / 20 = 1.7, so the 40 x 20 picture becomes 68 x 34
        // and keeps its proportions, far from the allowed width of 1000.
        const Document doc = Document::layout({image(decoded, QSizeF(1000, 34))}, roll());
        // 34 points of picture and two margins of 10.
        EXPECT_DOUBLE_EQ(doc.pageSize().height(), 54);
        const QImage preview = doc.toImage(0, 72);
        // Compares with a threshold and not with the exact 200, as JPEG may change colours
        // slightly.
        EXPECT_GT(qRed(preview.pixel(100, 27)), 150) << format << ": centred";
        // Centred at 100 and 68 wide, the picture begins at 66, so the pixel at 63 has to be
        // paper.
        EXPECT_EQ(preview.pixelColor(100 - 34 - 3, 27).rgb(), QColor(Qt::white).rgb())
            << format << ": 68 points wide at 34 high";
        EXPECT_TRUE(doc.toPdf().contains("/Subtype /Image")) << format;
    }
}

// Compares pdfinfo's own wording, so a page size rounded to whole points on its way into the file
// would be noticed.
TEST(Pdf, PagesHaveTheExactSizeAndTheFileStaysWellFormed)
{
    struct Case
    {
        qreal width;
        std::optional<qreal> height;
        QString pdfinfoSize; // "%1": the roll's length
    };
    // The two margins of 8, the gap of 40 and one line of text, rounded up as a roll's length is.
    // The width of 100 just has to hold the word on one line.
    const qreal length = std::ceil(8 + 40 + text(QStringLiteral("Hello"), {9})->layout(100) + 8);
    const Case cases[] = {
        {mmToPoints(58), std::nullopt, QStringLiteral("164.409 x %1 pts").arg(length)},
        {mmToPoints(80), std::nullopt, QStringLiteral("226.772 x %1 pts").arg(length)},
        {595.28, 841.89, QStringLiteral("595.28 x 841.89 pts (A4)")},
    };
    for (const Case& c : cases) {
        PageSetup page;
        page.width = c.width;
        page.height = c.height;
        page.margins = QMarginsF(8, 8, 8, 8);
        const QByteArray pdf
            = Document::layout({space(40), text(QStringLiteral("Hello"), {9})}, page).toPdf();
        // Checked for each size because a changed page size of another length would shift the
        // objects after it, and the table would then point beside them.
        EXPECT_TRUE(crossReferencesHold(pdf)) << c.pdfinfoSize.toStdString();
        const auto info = tendaro::test::pdfTool(QStringLiteral("pdfinfo"), pdf);
        ASSERT_TRUE(info.has_value()) << "pdfinfo (poppler-utils) is missing";
        EXPECT_EQ(pdfInfoValue(*info, QStringLiteral("Page size")), c.pdfinfoSize);
    }
}

// Looks in the raw bytes for the bare document, since an entry that is present but empty matters
// here, and asks pdfinfo for the real values in the second one.
TEST(Pdf, NoTitleOrAuthorUnlessGiven)
{
    const Document plain = Document::layout({text(QStringLiteral("Risiti"), {9})}, roll());
    const QByteArray bare = plain.toPdf();
    EXPECT_FALSE(bare.contains("/Title")) << "not even an empty one";
    EXPECT_FALSE(bare.contains("/Author"));
    EXPECT_FALSE(bare.contains("/Creator ()"));

    // The author holds a letter outside ASCII, so the test also covers how such text is encoded in
    // the file's information.
    const Document report = Document::layout({text(QStringLiteral("Ripoti"), {9})}, roll(),
        {QStringLiteral("Ripoti Machi 2025"), QStringLiteral("Tendaro - Duka la Ümit")});
    const QByteArray pdf = report.toPdf();
    // Putting in a title and an author can move what follows, so the offsets are checked again
    // here.
    EXPECT_TRUE(crossReferencesHold(pdf));
    const auto info = tendaro::test::pdfTool(QStringLiteral("pdfinfo"), pdf);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(pdfInfoValue(*info, QStringLiteral("Title")), QStringLiteral("Ripoti Machi 2025"));
    EXPECT_EQ(pdfInfoValue(*info, QStringLiteral("Author")), QStringLiteral("Tendaro - Duka la Ümit"));
    EXPECT_EQ(pdfInfoValue(*info, QStringLiteral("Page size")),
        QStringLiteral("200 x %1 pts").arg(report.pageSize().height()));
}

// The three inputs are an empty file, one with no startxref, and one whose startxref points past
// its end. A title is passed each time, and still the bytes must come back unchanged.
TEST(Pdf, AFileNotLaidOutAsExpectedIsLeftAlone)
{
    for (const QByteArray& odd : {QByteArray(), QByteArray("%PDF-1.4\nnot really\n%%EOF\n"),
             QByteArray("%PDF-1.4\n1 0 obj\n<<>>\nendobj\nstartxref\n999999\n%%EOF\n")}) {
        EXPECT_EQ(finishPdf(odd, QSizeF(100, 100), QStringLiteral("T"), QString()), odd);
    }
}

// Lists the fonts the file really uses. Regular and bold text with symbols each bring two, one for
// the letters and one for characters the first lacks, so four names are expected and any
// substitute would stand out.
TEST(Pdf, OnlyTheBundledFontsAreEmbeddedAndTheirTextReadsBack)
{
    const Document doc = Document::layout(
        {text(QStringLiteral("Habari ★ ✦"), {9}), text(QStringLiteral("JUMLA ★ Ω"), {9, true})}, roll());
    const QByteArray pdf = doc.toPdf();
    const auto fonts = tendaro::test::pdfFonts(pdf);
    ASSERT_TRUE(fonts.has_value()) << "pdffonts (poppler-utils) is missing";
    QStringList names;
    for (const auto& f : *fonts) {
        // A font that is named but not embedded would be replaced by whatever the reader's machine
        // has.
        EXPECT_TRUE(f.embedded) << f.name.toStdString();
        names << f.name;
    }
    names.sort();
    EXPECT_EQ(names,
        (QStringList{QStringLiteral("DejaVuSans"), QStringLiteral("DejaVuSans-Bold"),
            QStringLiteral("NimbusSans-Bold"), QStringLiteral("NimbusSans-Regular")}));
    // Extracting the text checks something the font list cannot: that the glyphs in the file map
    // back to the right characters.
    const auto text = tendaro::test::pdfText(pdf);
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->contains(QStringLiteral("Habari ★ ✦"))) << text->toStdString();
    EXPECT_TRUE(text->contains(QStringLiteral("JUMLA ★ Ω"))) << text->toStdString();
}

// A colour emoji prints blank in a PDF, and embedding its font used to make
// the screen lay the same emoji out narrower than it draws it, over the
// next letter. Documents leave such characters out; the rest prints.
TEST(Pdf, ColourEmojiAreLeftOutAndTheScreenKeepsTheirWidth)
{
    // Starts from the font the program uses on screen and adds the emoji font behind it, so the
    // letters keep their usual shape and the emoji has a colour glyph where that font is
    // installed.
    QFont screen = QGuiApplication::font();
    screen.setFamilies({QFontInfo(screen).family(), QStringLiteral("Noto Color Emoji")});
    screen.setPixelSize(13);
    const QString name = QString::fromUtf8("Embe \U0001F96D Tamu");
    // Draws the name as the screen would. It is called before and after the PDF is written, and
    // the two pictures have to be identical.
    const auto drawn = [&] {
        QImage image(160, 24, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(screen);
        painter.drawText(4, 18, name);
        return image;
    };
    // Measures by laying out the line, so a change in the advance of the emoji is found even if
    // the picture were to look the same.
    const auto width = [&] {
        QTextLayout layout(name, screen);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        return line.naturalTextWidth();
    };
    // Both must be taken before the document below is made, or there would be no undisturbed state
    // to compare with.
    const QImage before = drawn();
    const qreal wide = width();

    // Spaces around a character left out stay, so "Embe" and "Tamu" end up two spaces apart. A
    // family joined from several emoji goes as a whole, its joiners included, and a flag made of
    // two characters does too.
    const struct
    {
        QString given;
        QString printed;
    } cases[] = {
        {name, QStringLiteral("Embe  Tamu")},
        {QString::fromUtf8("\U0001F96D"), QString()},
        {QString::fromUtf8("\U0001F469\u200D\U0001F469\u200D\U0001F467 Familia"), QStringLiteral(" Familia")},
        // A symbol a bundled font has stays, in black.
        {QString::fromUtf8("Chai \u2615\uFE0F \U0001F1F9\U0001F1FF"),
            QString::fromUtf8("Chai \u2615\uFE0F ")},
        {QString::fromUtf8("Habari \u2605 \u2726 \u03A9 \u20AC"),
            QString::fromUtf8("Habari \u2605 \u2726 \u03A9 \u20AC")},
    };
    QList<BlockPtr> blocks;
    QStringList printed;
    for (const auto& c : cases) {
        // Each text is laid out in regular and in bold, so `printed` takes its expectation twice
        // to stay in step.
        blocks << text(c.given, {9}) << text(c.given, {9, true});
        printed << c.printed << c.printed;
    }
    const Document doc = Document::layout(blocks, roll());
    EXPECT_EQ(doc.texts(), printed);
    const QByteArray pdf = doc.toPdf();
    const auto fonts = tendaro::test::pdfFonts(pdf);
    ASSERT_TRUE(fonts.has_value()) << "pdffonts (poppler-utils) is missing";
    for (const auto& f : *fonts) {
        EXPECT_TRUE(f.name.startsWith(QStringLiteral("NimbusSans"))
            || f.name.startsWith(QStringLiteral("DejaVuSans")))
            << f.name.toStdString();
    }
    // Measuring must leave out the same characters as drawing does, or a line with an emoji would
    // be given room for something that is not printed.
    EXPECT_EQ(textWidth(name, {9}), textWidth(cases[0].printed, {9}));

    // Exact comparison on purpose: these come after toPdf(), and nothing that writing the file did
    // may have touched the screen's text.
    EXPECT_EQ(width(), wide);
    EXPECT_EQ(drawn(), before);
}

// Paints the page the way a printing service would and compares it with the preview, so a
// difference between what is shown and what is printed fails here.
TEST(Printing, ThePagesForAPrinterAreTheDrawnPages)
{
    TableSpec spec;
    spec.headings = {QStringLiteral("Njia"), QStringLiteral("Kiasi (TZS)")};
    spec.rows = {{QStringLiteral("Pesa Taslimu"), QStringLiteral("12,500")}};
    // A filled header row puts an area of colour on the page, so the comparison covers more than
    // thin black text.
    spec.headerFill = QColor(0x1B, 0x2E, 0x6B);
    const Document doc
        = Document::layout({text(QStringLiteral("Muhtasari"), {10, true}), table(spec)}, roll());
    const tendaro::platform::PaintedDocument job = doc.toPrintJob(QStringLiteral("TDR7KQ2M9X"));
    EXPECT_EQ(job.jobName, QStringLiteral("TDR7KQ2M9X"));
    EXPECT_EQ(job.pageSize, doc.pageSize());
    EXPECT_EQ(job.pageCount, 1);

    // A device of 144 dots per inch, painted as a printing service does.
    QImage device(qCeil(doc.pageSize().width() * 2), qCeil(doc.pageSize().height() * 2),
        QImage::Format_ARGB32_Premultiplied);
    // Qt keeps the resolution in dots per metre: 144 / 0.0254 is about 5669. It is set before the
    // painter is opened, since scaling to points depends on the device's resolution.
    device.setDotsPerMeterX(qRound(144 / 0.0254));
    device.setDotsPerMeterY(qRound(144 / 0.0254));
    device.fill(Qt::white);
    QPainter painter(&device);
    // The images are compared pixel for pixel, so smoothing has to be switched on here; without it
    // the edges of letters would differ from the preview.
    painter.setRenderHints(
        QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // Must come before paintPage, which draws in points; unscaled, the page would fill just a
    // quarter of the image.
    scaleToPoints(painter);
    job.paintPage(painter, 0);
    // Ends painting before the image is read for the comparison.
    painter.end();
    EXPECT_EQ(device, doc.toImage(0, 144));
}
