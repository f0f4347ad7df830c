// The shelf tag: the on-screen Code 128 encoder, the tag codes, the printed
// roll of ten tags (read back with a barcode reader) and the card's print,
// save and share actions on the product screen.
#include "../../support/plain_text.h"
#include "detail_test_support.h"

#include "core/io_compat/share_bytes.h"
#include "core/widgets/labels.h"
#include "features/inventory/barcode_painter.h"

#include <QDir>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

namespace tendaro::test {
namespace {

using inventory::BarcodePainter;

// The 11 modules of the symbol of `value` (0..94 are the characters space to tilde).
QString symbolOf(int value)
{
    // Adding to the space character turns a Code B value into its character: 0 gives a space, 65
    // gives "a", 94 gives the tilde.
    const QString one = QString(QChar(static_cast<char16_t>(u' ' + value)));
    // The start symbol fills modules 0 to 10, so the first character's symbol is the eleven
    // modules from index 11. The optional is dereferenced unchecked, so `value` must stay in the
    // printable range that the encoder accepts.
    return BarcodePainter::encode(one)->mid(11, 11);
}

// One text and what the encoder must make of it. A case without `modules` expects a refusal, and a
// case without `check` leaves the check symbol uncompared.
struct EncodeCase
{
    const char* name;
    QString text;
    std::optional<qsizetype> modules; // none: no bars
    std::optional<int> check;
};

// The length is 11 modules for the start, 11 for each character, 11 for the check symbol and 13
// for the stop. "abc" gives 11 + 33 + 11 + 13 = 68, and an empty text still gives 35.
TEST(BarcodeEncoderTest, ModuleCountsAndCheckSymbols)
{
    // The check value is the start value 104 plus each character value times its position, modulo
    // 103. For "abc" that is 104 + 65 + 2 * 66 + 3 * 67 = 502, which leaves 90. The empty text has
    // only 104, which leaves 1.
    const std::vector<EncodeCase> cases = {
        {"abc", QStringLiteral("abc"), 68, 90},
        {"empty", QString(), 35, 1},
        {"product code", QStringLiteral("TDR0123456789"), 178, std::nullopt},
        {"25 characters all kept", QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXY"), 310, std::nullopt},
        {"accented letter", QStringLiteral("Caf\u00e9"), std::nullopt, std::nullopt},
        {"control character", QStringLiteral("A\tB"), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QString> modules = BarcodePainter::encode(c.text);
        // This has to be an ASSERT on both sides at once, because the code below dereferences
        // `modules` and `c.modules` as soon as the text was encoded.
        ASSERT_EQ(modules.has_value(), c.modules.has_value());
        if (!modules) {
            continue;
        }
        EXPECT_EQ(modules->size(), *c.modules);
        // These are the fixed patterns of Start B and of the stop symbol. The stop is 13 modules
        // long because it ends in an extra two-module bar.
        EXPECT_TRUE(modules->startsWith(QStringLiteral("11010010000")));
        EXPECT_TRUE(modules->endsWith(QStringLiteral("1100011101011")));
        if (c.check) {
            // Stepping back 24 modules skips the 13 of the stop and the 11 of the check symbol
            // itself. symbolOf covers values 0 to 94 only, so a case whose check value is 95 to
            // 102 could not be compared this way.
            EXPECT_EQ(modules->mid(modules->size() - 24, 11), symbolOf(*c.check));
        }
    }
}

TEST(BarcodeEncoderTest, EverySymbolHasThreeBarsInElevenModulesAndIsUnique)
{
    QSet<QString> seen;
    for (int value = 0; value < 95; ++value) {
        const QString symbol = symbolOf(value);
        ASSERT_EQ(symbol.size(), 11) << value;
        EXPECT_EQ(symbol.front(), QLatin1Char('1')) << value;
        EXPECT_EQ(symbol.back(), QLatin1Char('0')) << value;
        int bars = 0;
        for (qsizetype i = 0; i < symbol.size(); ++i) {
            // A bar is counted where it begins, at a 1 that is first or follows a 0, so a wide bar
            // such as 111 counts once.
            if (symbol[i] == QLatin1Char('1') && (i == 0 || symbol[i - 1] == QLatin1Char('0'))) {
                ++bars;
            }
        }
        EXPECT_EQ(bars, 3) << value;
        seen.insert(symbol);
    }
    // The set drops duplicates, so two values sharing one symbol would leave fewer than 95
    // entries.
    EXPECT_EQ(seen.size(), 95);
}

// A round trip through paint() and an independent reader. The last three texts together hold each
// of the 95 printable characters once, so one wrong row in the symbol table makes a text
// unreadable or different.
TEST(BarcodeEncoderTest, AReaderReadsWhatThePainterDraws)
{
    const QStringList texts
        = {QStringLiteral("TDR0123456789"), QStringLiteral(" !\"#$%&'()*+,-./0123456789:;<=>?@"),
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"),
            QStringLiteral("abcdefghijklmnopqrstuvwxyz{|}~")};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const qsizetype modules = BarcodePainter::encode(text)->size();
        // Each module is three pixels wide, and 60 more pixels leave 30 on either side. That is a
        // quiet zone of ten modules, which a reader needs to find the code. The 13-character text
        // has 178 modules and gives an image 594 pixels wide.
        QImage image(static_cast<int>(modules * 3 + 60), 90, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.translate(30, 10);
        BarcodePainter(text).paint(painter, QSizeF(static_cast<qreal>(modules * 3), 70));
        // Painting has to be finished before the image is handed to the reader.
        painter.end();
        EXPECT_EQ(scanCode128(image), QStringList{text});
    }
}

TEST(BarcodeEncoderTest, NothingIsDrawnOnAnEmptyOrEndlessWidth)
{
    // A zero width leaves no room for a module, and an infinite side gives no usable bar size.
    // Each of them must leave the picture untouched instead of dividing or looping on it.
    for (const QSizeF size : {QSizeF(0, 48), QSizeF(qInf(), 48), QSizeF(240, qInf())}) {
        QImage image(50, 50, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        BarcodePainter(QStringLiteral("abc")).paint(painter, size);
        painter.end();
        // Just one colour is left when nothing was painted over the white fill.
        EXPECT_EQ(distinctColours(image, 1), 1);
    }
}

TEST(TagCodeTest, TheLastBatchNamesTheTag)
{
    // Builds a product whose batches carry nothing but their numbers, in the order given.
    const auto withBatches = [](QList<qint64> numbers) {
        Product p;
        for (qint64 n : numbers) {
            p.batches.append(std::make_shared<StockBatch>(StockBatch{.batchNumber = n}));
        }
        return p;
    };
    // The number is padded to four digits but not cut to them: 3 becomes 0003, while 12345 keeps
    // all five. A product without batches takes the number 1.
    EXPECT_EQ(inventory::productTagCode(withBatches({1, 2, 3})), QStringLiteral("#TDRB0003"));
    EXPECT_EQ(inventory::productTagCode(withBatches({})), QStringLiteral("#TDRB0001"));
    EXPECT_EQ(inventory::productTagCode(withBatches({12345})), QStringLiteral("#TDRB12345"));
    EXPECT_EQ(inventory::batchTagCode(7), QStringLiteral("#TDRB0007"));
}

// ---- the roll and the card ------------------------------------------------------------

class PriceTagTest : public DetailScreenTest
{
protected:
    // Saves the product in the ledger as well as returning it, so a test can open it by the id p1
    // straight away. The defaults give the price "TZS 2,500" and a code that can be scanned.
    Product soda(const QString& barcode = QStringLiteral("TDR0123456789"))
    {
        Product p = goodsNamed(QStringLiteral("p1"), QStringLiteral("Soda Baridi"), 12, 2500);
        p.barcodeId = barcode;
        put(p);
        return p;
    }
};

TEST_F(PriceTagTest, PrintingHandsTenReadableTagsOnA58MillimetreRollToTheDialog)
{
    device->ledger->updateBusinessProfile(
        QString(), QStringLiteral("Duka la Neema"), QStringLiteral("0712345678"));
    soda();
    inventory::ProductDetailPage* page = openDetail(QStringLiteral("p1"));
    QTest::mouseClick(page->priceTag()->printButton(), Qt::LeftButton);
    settleUi();

    // The job is named after the product, and "dialog" records that it went by way of the print
    // dialog. The count is asserted next because the first document is then taken by reference.
    ASSERT_EQ(printing.jobs, QStringList{QStringLiteral("dialog: PriceTag_Soda Baridi")});
    ASSERT_EQ(printing.documents.size(), 1);
    const platform::PaintedDocument& job = printing.documents.first();
    // Page sizes are in points: 58 mm * 72 / 25.4 = 164.41.
    EXPECT_NEAR(job.pageSize.width(), 164.41, 0.01);
    ASSERT_EQ(job.pageCount, 1);
    // A reader reports a code once per picture: each tag is read on its own band.
    const QImage page300 = paintedPage(job, 0, 300);
    // The 3 mm margin in pixels of the 300 dpi picture, about 35.4. The ten tags share the height
    // left between the top and bottom margins equally, so the pitch is a tenth of it.
    const qreal margin = docs::mmToPoints(3) * 300 / 72;
    const qreal pitch = (page300.height() - 2 * margin) / 10;
    QStringList codes;
    for (int i = 0; i < 10; ++i) {
        // Each band starts a whole number of pitches below the margin. It is rounded only here, so
        // rounding errors do not add up down the roll.
        codes << scanCode128(page300.copy(0, qRound(margin + i * pitch), page300.width(), qRound(pitch)));
    }
    EXPECT_EQ(codes, QStringList(10, QStringLiteral("TDR0123456789")));

    // A painted page holds no text to compare, so the roll is built again from the same tag and
    // asked for its texts.
    const docs::Document roll = inventory::priceTagRoll(page->priceTag()->tag());
    QStringList oneTag = {QStringLiteral("Duka la Neema"), QStringLiteral("Soda Baridi"),
        QStringLiteral("TZS 2,500"), QStringLiteral("TDR0123456789"), QStringLiteral("#TDRB0001")};
    QStringList tenTags;
    for (int i = 0; i < 10; ++i) {
        tenTags << oneTag;
    }
    // The texts come tag by tag and from top to bottom within a tag, so this also pins the order
    // of the five lines.
    EXPECT_EQ(roll.texts(), tenTags);
    if (screenshotsWanted()) {
        EXPECT_TRUE(keepScreenshot(roll.toImage(0, 200), QStringLiteral("price-tag-roll.png")));
    }
}

TEST_F(PriceTagTest, APriceAtTheBoundShowsWholeOnTheTagInsideItsPanel)
{
    const QString amount = QStringLiteral("999,999,999,999");
    Product p = goodsNamed(QStringLiteral("p1"), QStringLiteral("Dhahabu"), 1, 999'999'999'999);
    p.barcodeId = QStringLiteral("TDR0123456789");
    put(p);
    // The preview is laid out anew in a wide and a narrow window, as the room for the price
    // depends on the width.
    for (const QSize size : {QSize(1366, 768), QSize(800, 700)}) {
        SCOPED_TRACE(size.width());
        setWidth(size.width(), size.height());
        inventory::ProductDetailPage* page = openDetail(QStringLiteral("p1"));
        inventory::PriceTagPreview* preview = page->priceTag()->preview();
        // The cast gives access to shownText(), the text after eliding. text() would return the
        // full amount even if the label had cut it.
        auto* price = qobject_cast<ui::ElidedLabel*>(preview->priceLabel());
        ASSERT_NE(price, nullptr);
        EXPECT_EQ(price->text(), amount);
        // Whole: the type shrinks before the price is cut.
        EXPECT_EQ(price->shownText(), amount);
        // An unelided text could still run past the label, so its width is measured in the font
        // the label ended up with.
        EXPECT_LE(price->fontMetrics().horizontalAdvance(price->shownText()), price->contentsRect().width());
        QWidget* panel = preview->findChild<QWidget*>(QStringLiteral("pricePanel"));
        ASSERT_NE(panel, nullptr);
        // The label's corner is mapped into the panel's coordinates first, because rect() starts
        // at the panel's own origin.
        EXPECT_TRUE(panel->rect().contains(QRect(price->mapTo(panel, QPoint(0, 0)), price->size())));
        EXPECT_TRUE(keepScreenshot(
            window.get(), QStringLiteral("price-tag-bound-%1x%2.png").arg(size.width()).arg(size.height())));
        // priceTagRoll is given the tag and not the window, so the roll is checked at one size
        // only.
        if (size.width() == 800) {
            const docs::Document roll = inventory::priceTagRoll(page->priceTag()->tag());
            EXPECT_TRUE(roll.texts().contains(QStringLiteral("TZS ") + amount));
            if (screenshotsWanted()) {
                EXPECT_TRUE(keepScreenshot(roll.toImage(0, 200), QStringLiteral("price-tag-roll-bound.png")));
            }
        }
        // The page is closed so that the next size opens a new one instead of stacking on this
        // one.
        root->pop();
        settleUi();
    }
}

// Both names hold markup. A label that read it as rich text would show something other than what
// was typed.
TEST_F(PriceTagTest, TheCardShowsNamesAsTyped)
{
    device->ledger->updateBusinessProfile(
        QString(), markupText(QStringLiteral("duka")), QStringLiteral("0712345678"));
    Product p = goodsNamed(QStringLiteral("p1"), markupText(QStringLiteral("soda")), 12, 2500);
    put(p);
    inventory::ProductDetailPage* page = openDetail(QStringLiteral("p1"));
    expectShownAsTyped(page->priceTag(), markupText(QStringLiteral("duka")), "business name on the tag");
    expectShownAsTyped(page->priceTag(), markupText(QStringLiteral("soda")), "product name on the tag");
}

TEST_F(PriceTagTest, ThePdfIsOfferedUnderANameSafeForAFileWhateverTheProductIsCalled)
{
    // The dialog offers the job's name as the PDF's: no folder part, no
    // markup, and what stood between two words still parts them.
    const struct
    {
        const char* id;
        QString name;
        QString jobName;
        const char* shot;
    } cases[] = {
        {"p1", markupText(QStringLiteral("x")), QStringLiteral("PriceTag_b-x-b img src=x"),
            "price-tag-markup-name_1366x768.png"},
        {"p2", QStringLiteral("Chai 1/2 kg"), QStringLiteral("PriceTag_Chai 1-2 kg"), nullptr},
    };
    setWidth(1366, 768);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Product p = goodsNamed(QString::fromLatin1(c.id), c.name, 12, 2500);
        p.barcodeId = QStringLiteral("TDR0123456789");
        put(p);
        // The list is emptied so that the count of one and first() below refer to this product's
        // job.
        printing.documents.clear();
        inventory::ProductDetailPage* page = openDetail(QString::fromLatin1(c.id));
        QTest::mouseClick(page->priceTag()->printButton(), Qt::LeftButton);
        settleUi();
        ASSERT_EQ(printing.documents.size(), 1);
        EXPECT_EQ(printing.documents.first().jobName, c.jobName);
        if (c.shot && screenshotsWanted()) {
            EXPECT_TRUE(keepScreenshot(window.get(), QString::fromLatin1(c.shot)));
        }
    }
}

// The accented letter cannot be encoded. The notice therefore stands on each of the ten tags, and
// a reader finds no code anywhere on the roll.
TEST_F(PriceTagTest, AnUnscannableCodeDrawsNoBarsButSaysSo)
{
    soda(QStringLiteral("Caf\u00e9-1"));
    inventory::ProductDetailPage* page = openDetail(QStringLiteral("p1"));
    EXPECT_FALSE(page->priceTag()->preview()->barcode()->drawsBars());
    const docs::Document roll = inventory::priceTagRoll(page->priceTag()->tag());
    EXPECT_EQ(roll.texts().count(inventory::unscannableBarcodeText()), 10);
    EXPECT_TRUE(scanCode128(roll.toImage(0, 300)).isEmpty());
    // The 25-character code is encoded whole on the preview.
    auto product = *device->ledger->products().first();
    // `product` is a copy, so the ledger's own object changes only through updateProduct. The page
    // stays open and has to take up the new code by itself.
    product.barcodeId = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXY");
    device->ledger->updateProduct(product, false);
    settleUi();
    EXPECT_TRUE(page->priceTag()->preview()->barcode()->drawsBars());
    EXPECT_EQ(page->priceTag()->preview()->barcode()->data(), product.barcodeId);
}

TEST_F(PriceTagTest, ShareAndSaveWriteOneFileInsideTheTemporaryFolder)
{
    device->ledger->updateBusinessProfile(
        QString(), QStringLiteral("Duka la Neema"), QStringLiteral("0712345678"));
    const QString unique = QString::number(QDateTime::currentMSecsSinceEpoch());
    // The slashes would lead out of the folder if the code went into a path unchanged. In the file
    // name each becomes a dash, which leaves ".." as two plain characters. The time in
    // milliseconds keeps names of separate runs apart.
    const QString barcode = QStringLiteral("../A/B") + unique;
    soda(barcode);
    inventory::ProductDetailPage* page = openDetail(QStringLiteral("p1"));
    inventory::PriceTagCard* card = page->priceTag();

    const auto shared = QCoro::waitFor(card->shareImage());
    ASSERT_TRUE(shared.has_value());
    const auto saved = QCoro::waitFor(card->saveImage());
    ASSERT_TRUE(saved.has_value());
    // Both sides are made canonical, because a temporary folder reached through a symbolic link
    // would otherwise compare as different.
    const QString temp = QDir(privateTempFolder()).canonicalPath();
    for (const QString& path : {*shared, *saved}) {
        const QFileInfo file(path);
        EXPECT_TRUE(file.exists()) << path.toStdString();
        EXPECT_EQ(QDir(file.absolutePath()).canonicalPath(), temp) << path.toStdString();
    }
    EXPECT_EQ(
        QFileInfo(*shared).fileName(), QStringLiteral("pricetag_..-A-B") + unique + QStringLiteral(".png"));
    // A saved file has a further part after an underscore, so only the beginning of its name is
    // fixed.
    EXPECT_TRUE(QFileInfo(*saved).fileName().startsWith(
        QStringLiteral("pricetag_..-A-B") + unique + QStringLiteral("_")));
    // Sharing and saving each handed one file to the fake share service.
    ASSERT_EQ(share.files.size(), 2);
    EXPECT_EQ(share.texts.first(), QStringLiteral("🏷️ Soda Baridi\n💰 TZS 2,500\n📦 Duka la Neema"));
    // The picture is the preview, one pixel per logical pixel.
    QImage picture;
    ASSERT_TRUE(picture.load(*shared));
    EXPECT_EQ(picture.size(), card->preview()->size());
    EXPECT_TRUE(toasts().isEmpty());
    if (screenshotsWanted()) {
        EXPECT_TRUE(keepScreenshot(picture, QStringLiteral("price-tag-image.png")));
    }
    QFile::remove(*shared);
    QFile::remove(*saved);
}

TEST_F(PriceTagTest, FailuresShowTheirMessages)
{
    soda();
    inventory::ProductDetailPage* page = openDetail(QStringLiteral("p1"));
    inventory::PriceTagCard* card = page->priceTag();

    // A capture that returns nothing stops the action before any file exists, so the share service
    // is not reached and the message is about making the image.
    card->setCapture([] { return std::nullopt; });
    QTest::mouseClick(card->shareButton(), Qt::LeftButton);
    settleUi();
    EXPECT_TRUE(share.files.isEmpty());
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("Imeshindwa kutengeneza image")});

    // An empty function lifts the override. The image can be made again, and the refusal now comes
    // from the share service, with a separate message for each action.
    card->setCapture({});
    share.answer = false;
    EXPECT_FALSE(QCoro::waitFor(card->shareImage()).has_value());
    EXPECT_FALSE(QCoro::waitFor(card->saveImage()).has_value());
    settleUi();
    EXPECT_TRUE(toasts().contains(QStringLiteral("Imeshindwa kushare image")));
    EXPECT_TRUE(toasts().contains(QStringLiteral("Imeshindwa kuhifadhi image")));
}

TEST_F(PriceTagTest, ASaveDialogClosedWithoutSavingIsNoFailure)
{
    soda();
    FakeFiles files; // answers none: closed
    // With a file selector registered, saving asks it for a path. An empty answer means the user
    // closed the dialog, so there is no result and no failure message either.
    registry.fileSelector = &files;
    inventory::ProductDetailPage* page = openDetail(QStringLiteral("p1"));
    EXPECT_FALSE(QCoro::waitFor(page->priceTag()->saveImage()).has_value());
    settleUi();
    ASSERT_EQ(files.suggested.size(), 1);
    EXPECT_TRUE(files.suggested.first().startsWith(QStringLiteral("pricetag_TDR0123456789_")));
    EXPECT_TRUE(toasts().isEmpty());
    // `files` lives on this function's stack, so the registry must let go of it before the
    // function returns.
    registry.fileSelector = nullptr;
}

} // namespace
} // namespace tendaro::test
