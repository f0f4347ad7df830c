// The CSV product import: the template, the decoding, the reader, the
// heading lookup and the row checks as pure functions; then the screen with
// a fake file dialog over a real ledger (pick, preview, confirm, import).

#include "forms_test_support.h"
#include "screenshots.h"

#include "core/services/notification_service.h"
#include "features/inventory/bulk_import_page.h"
#include "features/inventory/import_rows.h"
#include "features/inventory/inventory_routes.h"
#include "features/inventory/product_csv.h"
#include "platform/platform_services.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

#include <sys/stat.h>

using namespace tendaro;
using namespace tendaro::inventory;
using namespace tendaro::test;

namespace {

// Checks the CSV import in two layers. The ProductCsvTest cases pass bytes or a path to the
// productCsv functions and compare the columns, rows, error or products that come back. The
// BulkImportTest cases drive the page: choose() writes a file and makes it the fake dialog's
// answer, pick() runs the page's read to its end, and tapDialog() answers the confirmation. They
// then look at the ledger, the toasts and the labels. A file has to be chosen before the pick,
// because without one the dialog answers as if cancelled.
ImportOutcome parse(const char* utf8)
{
    return productCsv::parseBytes(QByteArray(utf8));
}

QStringList names(const QList<ParsedRow>& rows)
{
    QStringList out;
    for (const auto& r : rows) {
        out << r.name;
    }
    return out;
}

} // namespace

// ---- the template ----------------------------------------------------------------------

TEST(ProductCsvTest, TheTemplateIsByteExactAndReadsBackAsFiveValidRows)
{
    // Lines are separated by CRLF, and the last one has no line break after it.
    const QByteArray expected = "Jina La Bidhaa,Idadi,Bei ya kununua (Ya bidhaa Moja),Bei ya kuuza (Ya "
                                "bidhaa Moja),Kundi,Packages\r\n"
                                "Sukari,50,2500,3000,Vyakula,KG\r\n"
                                "Unga wa Ngano,30,1800,2200,Vyakula,KG\r\n"
                                "Sabuni ya Kufulia,100,500,800,Vipodozi,PCS\r\n"
                                "Kalamu,200,200,500,Ofisi,PCS\r\n"
                                "Coca-Cola 500ml,48,600,1000,Vinywaji,PCS";
    EXPECT_EQ(productCsv::templateBytes(), expected);
    EXPECT_EQ(productCsv::templateFileName(), QStringLiteral("tendaro_template.csv"));

    const ImportOutcome read = productCsv::parseBytes(productCsv::templateBytes());
    ASSERT_FALSE(read.error.has_value());
    EXPECT_EQ(read.columns.name, 0);
    EXPECT_EQ(read.columns.quantity, 1);
    EXPECT_EQ(read.columns.buyingPrice, 2);
    EXPECT_EQ(read.columns.sellingPrice, 3);
    EXPECT_EQ(read.columns.category, 4);
    EXPECT_EQ(read.columns.unit, 5);
    ASSERT_EQ(read.rows.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(read.rows[i].line, i + 2);
        EXPECT_TRUE(read.rows[i].isValid()) << i;
    }
    EXPECT_EQ(read.rows[0],
        (ParsedRow{.line = 2,
            .name = QStringLiteral("Sukari"),
            .quantity = 50,
            .buyingPrice = 2500,
            .sellingPrice = 3000,
            .category = QStringLiteral("Vyakula"),
            .unit = QStringLiteral("KG"),
            .error = std::nullopt}));
}

// ---- headings -------------------------------------------------------------------------

TEST(ProductCsvTest, EachPriceComesFromItsOwnColumn)
{
    // Several files are the same table with the two price columns swapped, and both orders must
    // give buying 400 and selling 600. In "Cost Price,Price" both headings contain "Price", yet
    // the first is the buying price. A file without a quantity column reads as quantity 0.
    const struct
    {
        const char* file;
        qint64 quantity;
        qint64 buying;
        qint64 selling;
    } cases[] = {
        {"Product Name,Qty,Cost,Price\nSoda,3,400,600", 3, 400, 600},
        {"Name,Buying Price,Selling Price\nSoda,400,600", 0, 400, 600},
        {"Name,Selling Price,Buying Price\nSoda,600,400", 0, 400, 600},
        {"Name,Buying Price (TZS),Selling Price (TZS)\nSoda,400,600", 0, 400, 600},
        {"Name,Selling Price (TZS),Buying Price (TZS)\nSoda,600,400", 0, 400, 600},
        {"Name,Cost Price,Price\nSoda,400,600", 0, 400, 600},
        {"Bidhaa,Bei ya kuuza (TZS),Bei ya kununua (TZS),Stock\nSoda,600,400,7", 7, 400, 600},
    };
    for (const auto& c : cases) {
        const ImportOutcome read = parse(c.file);
        ASSERT_FALSE(read.error.has_value()) << c.file;
        ASSERT_EQ(read.rows.size(), 1) << c.file;
        const ParsedRow& row = read.rows[0];
        EXPECT_EQ(row.quantity, c.quantity) << c.file;
        EXPECT_EQ(row.buyingPrice, c.buying) << c.file;
        EXPECT_EQ(row.sellingPrice, c.selling) << c.file;
        // None of these files has a category or unit column, so the rows carry the defaults.
        EXPECT_EQ(row.category, QStringLiteral("General")) << c.file;
        EXPECT_EQ(row.unit, QStringLiteral("PCS")) << c.file;
    }
    const ImportOutcome four = parse("Product Name,Qty,Cost,Price\nSoda,3,400,600");
    EXPECT_EQ(four.columns.name, 0);
    EXPECT_EQ(four.columns.quantity, 1);
    EXPECT_EQ(four.columns.buyingPrice, 2);
    EXPECT_EQ(four.columns.sellingPrice, 3);
    // A heading that is not found leaves its column empty rather than pointing at some index.
    EXPECT_FALSE(four.columns.category.has_value());
    EXPECT_FALSE(four.columns.unit.has_value());
}

TEST(ProductCsvTest, AByteOrderMarkBeforeTheFirstHeadingIsNoObstacle)
{
    // The hex escape ends at "J", which is not a hex digit. A letter from A to F directly after it
    // would be swallowed into the escape.
    const ImportOutcome read = parse("\xEF\xBB\xBFJina La Bidhaa,Bei ya kuuza\nSoda,600");
    ASSERT_FALSE(read.error.has_value());
    EXPECT_EQ(read.columns.name, 0);
    ASSERT_EQ(read.rows.size(), 1);
    EXPECT_EQ(read.rows[0].name, QStringLiteral("Soda"));
}

TEST(ProductCsvTest, AMissingRequiredColumnGivesTheMessageExactly)
{
    const QString message = QStringLiteral(
        "Faili haina columns muhimu: \"Jina La Bidhaa\" na \"Bei ya kuuza\".\nTumia template yetu.");
    // The three files lack the price, the name and both. A lone line break counts as a heading row
    // without the needed columns, whereas zero bytes, or a byte order mark with nothing after it,
    // count as an empty file.
    for (const char* file : {"Jina,Idadi\nSoda,3", "Bei ya kuuza,Idadi\n600,3", "\n"}) {
        const ImportOutcome read = parse(file);
        EXPECT_EQ(read.error, message) << file;
        EXPECT_TRUE(read.rows.isEmpty());
    }
    EXPECT_EQ(parse("").error, QStringLiteral("Faili ni tupu"));
    EXPECT_EQ(parse("\xEF\xBB\xBF").error, QStringLiteral("Faili ni tupu"));
}

// ---- decoding -------------------------------------------------------------------------

TEST(ProductCsvTest, AccentedNamesArriveIntactFromUtf8AndWindows1252)
{
    // The first four inputs are UTF-8, each name with and without a byte order mark. In the last
    // two, E9 and 92 stand alone, which is not valid UTF-8, so they have to be read as
    // Windows-1252, where 92 is the curly apostrophe.
    const struct
    {
        QByteArray bytes;
        QString name;
    } cases[] = {
        {"Jina,Bei ya kuuza\nCaf\xC3\xA9,600", QStringLiteral("Café")},
        {"\xEF\xBB\xBFJina,Bei ya kuuza\nCaf\xC3\xA9,600", QStringLiteral("Café")},
        {"Jina,Bei ya kuuza\nNg\xE2\x80\x99ombe,600", QStringLiteral("Ng’ombe")},
        {"\xEF\xBB\xBFJina,Bei ya kuuza\nNg\xE2\x80\x99ombe,600", QStringLiteral("Ng’ombe")},
        {"Jina,Bei ya kuuza\nCaf\xE9,600", QStringLiteral("Café")},
        {"Jina,Bei ya kuuza\nNg\x92ombe,600", QStringLiteral("Ng’ombe")},
    };
    for (const auto& c : cases) {
        const ImportOutcome read = productCsv::parseBytes(c.bytes);
        // The bytes are printed as hex because some inputs are not valid UTF-8 text.
        ASSERT_EQ(read.rows.size(), 1) << c.bytes.toHex().toStdString();
        EXPECT_EQ(read.rows[0].name, c.name) << c.bytes.toHex().toStdString();
    }
    // The bytes Windows-1252 leaves undefined stay Latin-1.
    EXPECT_EQ(productCsv::decodeText(QByteArray("\x81\xFF", 2)), QString(QChar(0x81)) + QChar(0xFF));
}

// ---- numbers -------------------------------------------------------------------------

TEST(ProductCsvTest, CellIntReadsWholeNumbersOnly)
{
    const struct
    {
        const char* cell;
        std::optional<qint64> value;
    } cases[] = {
        {"1500", 1500},
        {"1,500", 1500},
        {"1 500", 1500},
        {"1\u00A0500", 1500},
        {" -5 ", -5},
        {"+7", 7},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808", std::nullopt},
        {"1500.00", std::nullopt},
        {"TZS 1500", std::nullopt},
        {"0x10", std::nullopt},
        {"1234567890123456789012345", std::nullopt},
        {"-", std::nullopt},
        {",", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) {
        const QStringList row{QStringLiteral("x"), QString::fromUtf8(c.cell)};
        EXPECT_EQ(productCsv::cellInt(row, 1), c.value) << c.cell;
    }
    // Two ways to have no cell: the column was not found, or, in the next check, the row is
    // shorter than the column index.
    EXPECT_EQ(productCsv::cellInt({QStringLiteral("5")}, std::nullopt), std::nullopt);
    EXPECT_EQ(productCsv::cellInt({QStringLiteral("5")}, 1), std::nullopt);
}

TEST(ProductCsvTest, RowProblemsAreListedInOrder)
{
    // Problems are joined in the order name, selling price, quantity, buying price. An empty
    // quantity or a missing buying price is accepted, but an empty selling price is an error:
    // "S,," therefore reports two problems, not four. A selling price of 0 is refused as well. The
    // quotes in "3,000" keep its comma from splitting the cell, and the number then reads as 3000.
    const struct
    {
        const char* line;
        std::optional<QString> error;
    } cases[] = {
        {"S,,", QStringLiteral("Jina fupi sana, Bei ya kuuza haifai")},
        {"Soda,3000.00,1", QStringLiteral("Bei ya kuuza haifai")},
        {"Soda,0,1", QStringLiteral("Bei ya kuuza haifai")},
        {"Soda,\"3,000\",1", std::nullopt},
        {"Soda,600,-5", QStringLiteral("Idadi haifai")},
        {"Soda,600,2.5", QStringLiteral("Idadi haifai")},
        {"Soda,600,", std::nullopt},
        {"Soda,600,3,-1", QStringLiteral("Bei ya kununua haifai")},
        {"Soda,600,3,abc", QStringLiteral("Bei ya kununua haifai")},
        {"S,x,x,x",
            QStringLiteral("Jina fupi sana, Bei ya kuuza haifai, Idadi haifai, Bei ya kununua haifai")},
    };
    for (const auto& c : cases) {
        const QByteArray file = QByteArray("Jina,Bei ya kuuza,Idadi,Bei ya kununua\n") + c.line;
        const ImportOutcome read = productCsv::parseBytes(file);
        ASSERT_EQ(read.rows.size(), 1) << c.line;
        EXPECT_EQ(read.rows[0].error, c.error) << c.line;
    }
}

// ---- rows ----------------------------------------------------------------------------

TEST(ProductCsvTest, RowsKeepTheirNumbersWhenOthersAreSkipped)
{
    const ImportOutcome read = parse("Jina,Bei ya kuuza,Packages\r\n"
                                     "Sukari,3000,kg\r\n"
                                     ",500,PCS\r\n"
                                     "\r\n"
                                     "\"Unga, wa\nNgano\",2200,\r\n"
                                     "Huduma ya Kunyoa,5000,service\r\n"
                                     "Chumvi,300,\"a \"\"b\"\"\"\r\n");
    ASSERT_FALSE(read.error.has_value());
    // A row with an empty name yields no ParsedRow at all, unlike a one-letter name, which yields
    // a row with an error.
    ASSERT_EQ(read.rows.size(), 4);
    // A name is one line: the quoted break is read as a space.
    EXPECT_EQ(names(read.rows),
        (QStringList{QStringLiteral("Sukari"), QStringLiteral("Unga, wa Ngano"),
            QStringLiteral("Huduma ya Kunyoa"), QStringLiteral("Chumvi")}));
    EXPECT_EQ(read.rows[0].line, 2);
    EXPECT_EQ(read.rows[1].line, 5) << "the empty name and the blank line count, the quoted break does not";
    EXPECT_EQ(read.rows[2].line, 6);
    EXPECT_EQ(read.rows[3].line, 7);
    // Units are put in upper case, and an empty unit cell falls back to PCS. A doubled quote
    // inside a quoted cell stands for one quote, so the last unit is A "B".
    EXPECT_EQ(read.rows[0].unit, QStringLiteral("KG"));
    EXPECT_EQ(read.rows[1].unit, QStringLiteral("PCS"));
    EXPECT_EQ(read.rows[2].unit, QStringLiteral("SERVICE"));
    EXPECT_EQ(read.rows[3].unit, QStringLiteral("A \"B\""));
}

TEST(ProductCsvTest, NamesAndCategoriesArriveWithoutHiddenCharacters)
{
    // The name carries a right-to-left override in front and a bell at its end; the category is
    // wrapped in a pair of directional isolates. They would not show on screen but would make the
    // text differ from the same word typed plainly.
    const ImportOutcome read = parse("Jina,Bei ya kuuza,Kundi\r\n"
                                     "\u202EKalima\a,3000,\u2066Vyakula\u2069\r\n");
    ASSERT_EQ(read.rows.size(), 1);
    EXPECT_EQ(read.rows[0].name, QStringLiteral("Kalima"));
    EXPECT_EQ(read.rows[0].category, QStringLiteral("Vyakula"));
}

TEST(ProductCsvTest, AQuoteOpenAtTheEndFailsTheRead)
{
    const ImportOutcome read = parse("Jina,Bei ya kuuza\nSukari,3000\n\"Unga,2200\nChumvi,300\n");
    EXPECT_EQ(read.error, QStringLiteral("CSV haiwezi kusomeka: nukuu haijafungwa (mstari 3)"));
    EXPECT_TRUE(read.rows.isEmpty());
    // A stray quote inside a field is only text.
    const ImportOutcome lenient = parse("Jina,Bei ya kuuza\nInchi 5\" ,3000\n\"Soda\"x,600");
    ASSERT_EQ(lenient.rows.size(), 2);
    // The space before the comma is trimmed, while the quote in the middle stays.
    EXPECT_EQ(lenient.rows[0].name, QStringLiteral("Inchi 5\""));
    // Text after a closing quote is joined to the quoted part.
    EXPECT_EQ(lenient.rows[1].name, QStringLiteral("Sodax"));
}

TEST(ProductCsvTest, AHeadingRowOnlyGivesNoRowsAndNoMessage)
{
    // The third file does have lines below its heading, but one has no name and the other is
    // blank, so both are skipped without becoming invalid rows.
    for (const char* file : {"Jina,Bei ya kuuza", "Jina,Bei ya kuuza\n", "Jina,Bei ya kuuza\n,600\n\n"}) {
        const ImportOutcome read = parse(file);
        EXPECT_FALSE(read.error.has_value()) << file;
        EXPECT_TRUE(read.rows.isEmpty()) << file;
    }
}

TEST(ProductCsvTest, AFileAboveTenMegabytesIsRefusedUnread)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kubwa.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.write("Jina,Bei ya kuuza\nSoda,600\n") > 0);
    // Growing the file pads it with zero bytes, so it passes the limit by one byte without ten
    // megabytes being written by hand.
    ASSERT_TRUE(file.resize(productCsv::kMaxFileBytes + 1));
    file.close();
    std::atomic<int> progress{0};
    const ImportOutcome read = productCsv::parseFile(path, &progress);
    EXPECT_EQ(read.error, QStringLiteral("Imeshindikana kusoma faili: faili ni kubwa mno (zaidi ya MB 10)"));
    EXPECT_TRUE(read.rows.isEmpty());
    EXPECT_EQ(progress.load(), 0) << "nothing was read";

    // The limit is inclusive: a file of exactly this size is read.
    ASSERT_TRUE(file.resize(productCsv::kMaxFileBytes));
    const ImportOutcome limit = productCsv::parseFile(path, &progress);
    EXPECT_FALSE(limit.error.has_value());
    // Progress ends at 1000 for a file read in full.
    EXPECT_EQ(progress.load(), 1000);
    // The compared prefix is 28 characters long. The reason that follows it is left out of the
    // comparison.
    EXPECT_EQ(productCsv::parseFile(dir.filePath(QStringLiteral("hakuna.csv"))).error->left(28),
        QStringLiteral("Imeshindikana kusoma faili: "));
}

TEST(ProductCsvTest, ProductsAreNumberedFromZeroOverTheValidRowsOnly)
{
    // "A" is too short a name, so its row is invalid and takes no number: Sukari gets suffix 0 and
    // Chumvi 1.
    const ImportOutcome read = parse("Jina,Bei ya kuuza,Idadi\nA,1\nSukari,3000,5\nChumvi,300,0");
    const QList<Product> products = productCsv::productsFrom(read.rows, 1'700'000'000'123);
    ASSERT_EQ(products.size(), 2);
    EXPECT_EQ(products[0].id, QStringLiteral("p_1700000000123_0"));
    EXPECT_EQ(products[1].id, QStringLiteral("p_1700000000123_1"));
    EXPECT_EQ(products[0].stock, 5);
    // Sukari has stock 5 but no batch at this stage. The batch shows up in the ledger after an
    // import, as the first screen test checks.
    EXPECT_TRUE(products[0].batches.isEmpty());
    EXPECT_TRUE(products[0].trackStock);
    EXPECT_TRUE(products[0].barcodeId.startsWith(QStringLiteral("TDR")));
}

// ---- the screen ----------------------------------------------------------------------

namespace {

// Stands in for the system file dialogs. Each call records what it was asked for and returns the
// answer the test has put in the matching field.
class FakeFiles final : public platform::FileSelector
{
public:
    std::optional<QString> openFile(const QString&, const QStringList& extensions) override
    {
        asked = extensions;
        return open;
    }
    std::optional<QString> saveFile(const QString& title, const QString& suggestedName) override
    {
        saveTitle = title;
        suggested = suggestedName;
        return save;
    }
    // No value means the user cancelled, which is also the state before a test sets it.
    std::optional<QString> open;
    std::optional<QString> save;
    QStringList asked;
    QString saveTitle;
    QString suggested;
};

} // namespace

// Runs the import page with fake file dialogs and its own notification service, on top of the
// forms fixture.
class BulkImportTest : public FormsTest
{
protected:
    void SetUp() override
    {
        FormsTest::SetUp();
        // The registry gets a pointer to the fixture's own member, so a test can change the
        // dialog's answer at any time, even with the page open.
        plugins.fileSelector = &files;
        context.platform = &plugins;
        // Toasts without sounds.
        NotificationService::Dependencies deps;
        deps.makePlayer = [] { return std::unique_ptr<platform::AudioPlayer>(); };
        notifications = std::make_unique<NotificationService>(deps);
        // The global instance is a plain pointer; ownership stays with the fixture.
        NotificationService::setInstance(notifications.get());
    }
    void TearDown() override
    {
        // The base is torn down while the notification service is still registered. The instance
        // is cleared afterwards, before the member that owns the service is destroyed.
        FormsTest::TearDown();
        NotificationService::setInstance(nullptr);
    }

    // Writes the file and has the dialog answer with it.
    void choose(const QByteArray& bytes, const QString& name = QStringLiteral("bidhaa.csv"))
    {
        const QString path = appFolder.filePath(name);
        QFile file(path);
        // An ASSERT leaves just this helper, not the test. The dialog's answer is set last, so
        // after a failed write it keeps its former value.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
        files.open = path;
    }
    void pick(BulkImportPage* page)
    {
        // Calls the page's coroutine directly and runs the event loop until it ends, so the body
        // and rows are final when this returns.
        QCoro::waitFor(page->pickAndParseFile());
        settleUi();
    }
    QString labelText(const char* name) const
    {
        // A missing label, a hidden one and one without text all give an empty string. Checks for
        // "no message" rely on that, but a mistyped name would pass them as well.
        auto* label = window->findChild<QLabel*>(QLatin1String(name));
        return label && label->isVisibleTo(window.get()) ? label->text() : QString();
    }
    // Taps the dialog button with this text.
    void tapDialog(const QString& text)
    {
        QWidget* top = root->topContent();
        ASSERT_NE(top, nullptr);
        for (auto* b : top->findChildren<QPushButton*>()) {
            if (b->text() == text) {
                // The click may close the dialog and delete the buttons in this list, so the loop
                // is left straight after it.
                QTest::mouseClick(b, Qt::LeftButton);
                settleUi();
                return;
            }
        }
        FAIL() << "no button " << text.toStdString();
    }
    QString dialogText() const
    {
        QStringList texts;
        if (QWidget* top = root->topContent()) {
            for (auto* l : top->findChildren<QLabel*>()) {
                texts << l->text();
            }
        }
        // Texts follow the order of the child labels, title first, as in "Thibitisha|Utapakia
        // ...". Without any top content the result is empty.
        return texts.join(u'|');
    }
    void shot(const QString& name)
    {
        const QImage picture = window->grab().toImage();
        // A picture with four colours or fewer is taken as blank or unpainted.
        EXPECT_GT(distinctColours(picture), 4) << name.toStdString();
        EXPECT_TRUE(keepScreenshot(picture, name));
    }

    FakeFiles files;
    platform::PluginRegistry plugins;
    std::unique_ptr<NotificationService> notifications;
};

TEST_F(BulkImportTest, ThreeValidAndTwoInvalidRowsImportTheThreeAndClose)
{
    // Counted first so that the checks below hold whatever the shop already contains.
    const qint64 home = device->ledger->products().size();
    // Rows 2 and 4 are invalid: "S" has too short a name and no selling price, and Mchele has
    // "abc" as its quantity. The other three are valid, although Chumvi has quantity 0 and no
    // category.
    choose("Jina La Bidhaa,Idadi,Bei ya kununua,Bei ya kuuza,Kundi,Packages\n"
           "Sukari,50,2500,3000,Vyakula,kg\n"
           "S,1,1,,Vyakula,\n"
           "Chumvi,0,200,300,,\n"
           "Mchele,abc,1000,1500,Vyakula,KG\n"
           "Maji,12,400,600,Vinywaji,PCS\n");
    auto* page = open<BulkImportPage>();
    EXPECT_EQ(page->body(), BulkImportPage::Body::initial);
    pick(page);
    EXPECT_EQ(files.asked, QStringList{QStringLiteral("csv")});
    ASSERT_EQ(page->body(), BulkImportPage::Body::preview);
    EXPECT_EQ(labelText("importFileName"), QStringLiteral("bidhaa.csv"));
    EXPECT_EQ(labelText("chipAll"), QStringLiteral("Zote: 5"));
    EXPECT_EQ(labelText("chipValid"), QStringLiteral("Sahihi: 3"));
    EXPECT_EQ(labelText("chipInvalid"), QStringLiteral("Zenye Hitilafu: 2"));
    EXPECT_EQ(page->previewList()->model()->rowCount(), 5);
    auto* button = window->findChild<QPushButton*>(QStringLiteral("importButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Pakia Bidhaa 3"));
    EXPECT_TRUE(button->isEnabled());

    // The spy is set up before the click so that it sees every change from the import.
    QSignalSpy changed(device->ledger.get(), &BusinessState::changed);
    QTest::mouseClick(button, Qt::LeftButton);
    settleUi();
    EXPECT_EQ(dialogText(),
        QStringLiteral(
            "Thibitisha|Utapakia bidhaa 3 kwenye stock yako.\n\nZenye hitilafu 2 zitarukwa.\n\nEndelea?"));
    shot(QStringLiteral("bulk_import_confirm.png"));
    tapDialog(QStringLiteral("Pakia"));

    EXPECT_EQ(changed.count(), 1) << "one notification for the whole import";
    const auto& products = device->ledger->products();
    ASSERT_EQ(products.size(), home + 3);
    // The id is the fixed time in milliseconds plus the position among the valid rows. Maji is the
    // fifth row of the file but the third valid one, so it ends in 2.
    const QString stem = QStringLiteral("p_%1_").arg(fixedNow.millisecondsSinceEpoch());
    EXPECT_EQ(products[home]->id, stem + QStringLiteral("0"));
    EXPECT_EQ(products[home + 1]->id, stem + QStringLiteral("1"));
    EXPECT_EQ(products[home + 2]->id, stem + QStringLiteral("2"));
    EXPECT_EQ(products[home]->unit, QStringLiteral("KG"));
    // Quantity 50: stock 50 and one batch of 50; quantity 0: no batch.
    EXPECT_EQ(products[home]->stock, 50);
    ASSERT_EQ(products[home]->batches.size(), 1);
    EXPECT_EQ(products[home]->batches[0]->batchNumber, 1);
    EXPECT_EQ(products[home]->batches[0]->quantity, 50);
    EXPECT_EQ(products[home]->batches[0]->remainingStock, 50);
    // Chumvi directly follows Sukari because the invalid row between them was skipped.
    EXPECT_EQ(products[home + 1]->name, QStringLiteral("Chumvi"));
    EXPECT_EQ(products[home + 1]->category, QStringLiteral("General"));
    EXPECT_TRUE(products[home + 1]->batches.isEmpty());
    EXPECT_TRUE(toasts().contains(QStringLiteral("✓ Bidhaa 3 zimeongezwa!")));
    EXPECT_EQ(root->currentPage()->objectName(), QStringLiteral("home")) << "the page closed";
}

TEST_F(BulkImportTest, RowsWithNumbersTooLargeAreRefusedAndTheOthersImported)
{
    // The rows sit on both sides of the limits. A price of 999999999999 passes and 1000000000000
    // does not; a quantity of 999999999 passes and 1000000000 does not. Dhahabu's price does not
    // even fit in 64 bits. Mchanga's numbers are each within their own limit, but a million pieces
    // at a million make 1000000000000, and the row is refused on its quantity.
    choose("Jina La Bidhaa,Idadi,Bei ya kununua,Bei ya kuuza\n"
           "Sukari,50,2500,3000\n"
           "Dhahabu,1,1000,12345678901234567890\n"
           "Almasi,1,1000,1000000000000\n"
           "Lulu,1,999999999999,999999999999\n"
           "Misumari,1000000000,1,2\n"
           "Pini,999999999,1,1\n"
           "Mchanga,1000000,1000000,1000000\n"
           "Shaba,1,1000000000000,5\n");
    auto* page = open<BulkImportPage>();
    pick(page);
    ASSERT_EQ(page->body(), BulkImportPage::Body::preview);
    QStringList problems;
    for (const ParsedRow& row : page->rows()) {
        problems << row.name + QStringLiteral(": ") + row.error.value_or(QStringLiteral("-"));
    }
    EXPECT_EQ(problems,
        (QStringList{QStringLiteral("Sukari: -"), QStringLiteral("Dhahabu: Bei ya kuuza haifai"),
            QStringLiteral("Almasi: Bei ya kuuza haifai"), QStringLiteral("Lulu: -"),
            QStringLiteral("Misumari: Idadi haifai"), QStringLiteral("Pini: -"),
            QStringLiteral("Mchanga: Idadi haifai"), QStringLiteral("Shaba: Bei ya kununua haifai")}));
    // Row 1 of the model is Dhahabu. The list has to show the same text as the parsed row holds.
    const QModelIndex refused = page->previewList()->model()->index(1, 0);
    EXPECT_EQ(refused.data(ImportRowsModel::ErrorRole).toString(), QStringLiteral("Bei ya kuuza haifai"));

    // The import stops at its confirmation dialog, so the task is kept and awaited after the tap.
    // Waiting for it here would block, with nobody to answer the dialog.
    auto task = page->confirmImport();
    settleUi();
    tapDialog(QStringLiteral("Pakia"));
    QCoro::waitFor(std::move(task));
    QStringList shop;
    for (const auto& p : device->ledger->products()) {
        shop << QStringLiteral("%1 %2 %3 %4")
                    .arg(p->name)
                    .arg(p->stock)
                    .arg(p->buyingPrice)
                    .arg(p->sellingPrice);
    }
    // Comparing the whole shop also shows that no refused row got in with a cut-down number.
    EXPECT_EQ(shop,
        (QStringList{QStringLiteral("Sukari 50 2500 3000"),
            QStringLiteral("Lulu 1 999999999999 999999999999"), QStringLiteral("Pini 999999999 1 1")}));
}

TEST_F(BulkImportTest, CancellingTheConfirmationImportsNothing)
{
    choose("Jina,Bei ya kuuza\nSukari,3000\n");
    auto* page = open<BulkImportPage>();
    pick(page);
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("importButton")), Qt::LeftButton);
    settleUi();
    // With no invalid rows, the sentence about skipped ones is left out of the question.
    EXPECT_EQ(dialogText(), QStringLiteral("Thibitisha|Utapakia bidhaa 1 kwenye stock yako.\n\nEndelea?"));
    tapDialog(QStringLiteral("Ghairi"));
    EXPECT_TRUE(device->ledger->products().isEmpty());
    // Cancelling keeps the page and its preview, so the import can be started again without
    // another read.
    EXPECT_EQ(root->currentPage(), page);
    EXPECT_EQ(page->body(), BulkImportPage::Body::preview);
}

TEST_F(BulkImportTest, ANameAlreadyInTheShopBecomesASecondProduct)
{
    // The import does not match by name: the existing Sukari is neither merged nor replaced.
    addProduct(QStringLiteral("1"), QStringLiteral("Sukari"), QStringLiteral("Vyakula"));
    choose("Jina,Bei ya kuuza\nSukari,3000\n");
    auto* page = open<BulkImportPage>();
    pick(page);
    auto task = page->confirmImport();
    settleUi();
    tapDialog(QStringLiteral("Pakia"));
    QCoro::waitFor(std::move(task));
    QStringList shop;
    for (const auto& p : device->ledger->products()) {
        shop << p->name;
    }
    EXPECT_EQ(shop, (QStringList{QStringLiteral("Sukari"), QStringLiteral("Sukari")}));
}

TEST_F(BulkImportTest, NoValidRowGivesAToastAndKeepsThePreview)
{
    // Sukari has no price and "A" is too short, so both rows are shown but neither can be
    // imported.
    choose("Jina,Bei ya kuuza\nSukari,\nA,300\n");
    auto* page = open<BulkImportPage>();
    pick(page);
    ASSERT_EQ(page->body(), BulkImportPage::Body::preview);
    EXPECT_FALSE(labelText("chipInvalid").isEmpty());
    // This can be awaited directly because the call ends with the toast and opens no dialog.
    QCoro::waitFor(page->confirmImport());
    settleUi();
    EXPECT_TRUE(toasts().contains(QStringLiteral("Hakuna bidhaa halali za kupakia")));
    for (auto* label : window->findChildren<QLabel*>()) {
        EXPECT_NE(label->text(), QStringLiteral("Thibitisha")) << "no dialog";
    }
    EXPECT_EQ(page->body(), BulkImportPage::Body::preview);
}

TEST_F(BulkImportTest, ReadsThatEndWithoutRowsShowTheInitialView)
{
    const struct
    {
        QByteArray file;
        QString error; // empty: no message
    } cases[] = {
        {"Jina,Bei ya kuuza\n", QString()},
        {"", QStringLiteral("Faili ni tupu")},
        {"Jina,Idadi\nSoda,3",
            QStringLiteral("Faili haina columns muhimu: \"Jina La Bidhaa\" na \"Bei ya kuuza\".\n"
                           "Tumia template yetu.")},
        {"Jina,Bei ya kuuza\n\"Soda,600\n",
            QStringLiteral("CSV haiwezi kusomeka: nukuu haijafungwa (mstari 2)")},
    };
    // One page serves all the cases, so every read also has to replace the message left by the one
    // before.
    auto* page = open<BulkImportPage>();
    for (const auto& c : cases) {
        choose(c.file);
        pick(page);
        EXPECT_EQ(page->body(), BulkImportPage::Body::initial) << c.file.toStdString();
        // No error is turned into an empty string, to match the table and what labelText() gives
        // for a hidden label.
        EXPECT_EQ(page->error().value_or(QString()), c.error) << c.file.toStdString();
        EXPECT_EQ(labelText("importError"), c.error) << c.file.toStdString();
    }
}

TEST_F(BulkImportTest, ATooLargeFileIsRefusedWithTheMessage)
{
    // The content is valid, which leaves the size as the one reason for the refusal.
    choose("Jina,Bei ya kuuza\nSoda,600\n");
    QFile file(*files.open);
    ASSERT_TRUE(file.resize(productCsv::kMaxFileBytes + 1));
    auto* page = open<BulkImportPage>();
    pick(page);
    EXPECT_EQ(page->body(), BulkImportPage::Body::initial);
    EXPECT_EQ(labelText("importError"),
        QStringLiteral("Imeshindikana kusoma faili: faili ni kubwa mno (zaidi ya MB 10)"));
}

TEST_F(BulkImportTest, ACancelledDialogAfterAPreviewShowsTheInitialView)
{
    choose("Jina,Bei ya kuuza\nSukari,3000\n");
    auto* page = open<BulkImportPage>();
    pick(page);
    ASSERT_EQ(page->body(), BulkImportPage::Body::preview);
    // From here on the dialog answers as if cancelled.
    files.open.reset();
    QSignalSpy finished(page, &BulkImportPage::readFinished);
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("changeFileButton")), Qt::LeftButton);
    settleUi();
    // The signal is sent for a cancelled dialog too, so a listener is not left waiting.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(page->body(), BulkImportPage::Body::initial);
    EXPECT_TRUE(page->rows().isEmpty());
    EXPECT_TRUE(labelText("importError").isEmpty());
}

TEST_F(BulkImportTest, TheChooseButtonReadsInAWorkerBehindTheRing)
{
    // A pipe holds the worker until the test writes: the ring shows meanwhile.
    const QString path = appFolder.filePath(QStringLiteral("polepole.csv"));
    // Opening a pipe for reading blocks until someone opens it for writing, which keeps the worker
    // in its read for as long as the test needs.
    ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    files.open = path;
    auto* page = open<BulkImportPage>();
    QSignalSpy finished(page, &BulkImportPage::readFinished);
    // The button is used instead of pick(), which would wait for the read to end and so never
    // reach the writing below.
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("chooseFileButton")), Qt::LeftButton);
    settleUi();
    EXPECT_EQ(page->body(), BulkImportPage::Body::loading);
    EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("importLoading"))->isVisible());
    EXPECT_TRUE(labelText("importProgress").startsWith(QStringLiteral("Inasoma faili")));
    EXPECT_TRUE(finished.isEmpty());
    {
        // The block closes the pipe at its end. The reader sees the end of the file when the
        // writer closes, so the read could not finish without it.
        QFile pipe(path);
        ASSERT_TRUE(pipe.open(QIODevice::WriteOnly));
        pipe.write("Jina,Bei ya kuuza\nSukari,3000\n");
    }
    ASSERT_TRUE(finished.wait(30'000));
    settleUi();
    EXPECT_EQ(page->body(), BulkImportPage::Body::preview);
    EXPECT_EQ(page->rows().size(), 1);
}

TEST_F(BulkImportTest, APageClosedDuringTheReadDropsTheResult)
{
    choose("Jina,Bei ya kuuza\nSukari,3000\n");
    // The guarded pointer turns null once the page is deleted, which is how the end of the test
    // can tell.
    QPointer<BulkImportPage> page = open<BulkImportPage>();
    auto task = page->pickAndParseFile();
    // The page goes away while its read is still pending. The task must nevertheless run to its
    // end, or the wait below would hang.
    root->pop();
    settleUi();
    QCoro::waitFor(std::move(task));
    settleUi();
    EXPECT_TRUE(page.isNull());
    EXPECT_TRUE(device->ledger->products().isEmpty());
}

TEST_F(BulkImportTest, TheTemplateIsSavedByteExactOrTheFailureIsToasted)
{
    auto* page = open<BulkImportPage>();
    files.save = appFolder.filePath(QStringLiteral("template.csv"));
    QCoro::waitFor(page->downloadTemplate());
    EXPECT_EQ(files.suggested, QStringLiteral("tendaro_template.csv"));
    EXPECT_EQ(files.saveTitle, QStringLiteral("Tendaro CSV Template"));
    QFile saved(*files.save);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), productCsv::templateBytes());

    // The folders in this path do not exist, so the file cannot be created and the save fails.
    files.save = appFolder.filePath(QStringLiteral("hakuna/ndani/template.csv"));
    QCoro::waitFor(page->downloadTemplate());
    settleUi();
    bool toasted = false;
    for (const QString& t : toasts()) {
        // Only the start of the toast is compared, since the reason after it may vary.
        toasted |= t.startsWith(QStringLiteral("Imeshindikana kupakua template: "));
    }
    EXPECT_TRUE(toasted) << toasts().join(u'|').toStdString();
}

TEST_F(BulkImportTest, TheRouteOpensTheImport)
{
    // The routes have to be registered before openBulkImport() can find the page.
    registerInventoryRoutes(context);
    auto* home = root->currentPage();
    openBulkImport(home);
    settleUi();
    EXPECT_NE(qobject_cast<BulkImportPage*>(root->currentPage()), nullptr);
}

TEST_F(BulkImportTest, ScreenshotsOfTheInitialViewAndThePreview)
{
    window->resize(1366, 768);
    auto* page = open<BulkImportPage>();
    shot(QStringLiteral("bulk_import_initial.png"));
    // Three rows are valid and three are not: Unga wa Ngano has no selling price, "S" is too
    // short, and 2.5 is not a whole quantity. The long file name puts the preview's heading under
    // strain as well.
    choose(
        "Jina La Bidhaa,Idadi,Bei ya kununua (Ya bidhaa Moja),Bei ya kuuza (Ya bidhaa Moja),Kundi,Packages\n"
        "Sukari,50,2500,3000,Vyakula,KG\n"
        "Unga wa Ngano,30,1800,,Vyakula,KG\n"
        "S,10,100,200,Vinywaji,\n"
        "\"Sabuni ya Kufulia, kubwa\",100,500,800,Vipodozi,PCS\n"
        "Coca-Cola 500ml,2.5,600,1000,Vinywaji,PCS\n"
        "Kalamu,200,200,500,Ofisi,pcs\n",
        QStringLiteral("bidhaa_za_duka_la_mama_neema_machi_2026.csv"));
    pick(page);
    ASSERT_EQ(page->body(), BulkImportPage::Body::preview);
    shot(QStringLiteral("bulk_import_preview.png"));
    // This file has no price column, so the page goes from the preview back to the initial view
    // with an error.
    choose("Jina,Idadi\nSoda,3");
    pick(page);
    auto* initial = window->findChild<QScrollArea*>(QStringLiteral("importInitial"));
    ASSERT_NE(initial, nullptr);
    // Scrolled to the end so that the picture takes in the bottom of the view.
    initial->verticalScrollBar()->setValue(initial->verticalScrollBar()->maximum());
    settleUi();
    shot(QStringLiteral("bulk_import_error.png"));
}
