// The kit's label for names users type: it never makes a row wider than its
// window, and it shows as much of the name as fits, ending in "…".
#include "kit_test_support.h"

#include "core/theme/colors.h"
#include "core/theme/theme.h"
#include "core/widgets/labels.h"
#include "core/widgets/text_fit.h"

#include <QHBoxLayout>
#include <QPushButton>

#include <memory>

using namespace tendaro::ui;
using namespace tendaro::ui::test;

namespace {

const QString kEllipsis = QStringLiteral("\u2026");

QString longName()
{
    return QStringLiteral("Kategoria").repeated(34).left(300);
}

class LabelsTest : public KitTest
{
};

TEST_F(LabelsTest, AnElidedLabelFitsItsRowAndEndsInAnEllipsis)
{
    struct Case
    {
        const char* what;
        QString text;
        bool cut;
    };
    const Case cases[] = {
        {"a 300-character name", longName(), true},
        {"a name with spaces", QStringLiteral("Duka la Mama Neema ").repeated(16), true},
        {"a short name", QStringLiteral("Chakula"), false},
    };
    for (const Case& c : cases) {
        QWidget row;
        auto* layout = new QHBoxLayout(&row);
        auto* label = elidedLabel(c.text, 15, QFont::Medium, color::kInk, &row);
        layout->addWidget(label, 1);
        auto* save = new QPushButton(QStringLiteral("Hifadhi"), &row);
        layout->addWidget(save);
        row.resize(360, 60);
        row.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));

        EXPECT_LE(row.minimumSizeHint().width(), 360) << c.what;
        EXPECT_TRUE(row.rect().contains(save->geometry())) << c.what;
        EXPECT_EQ(label->text(), c.text) << c.what; // the full name stays readable by code
        EXPECT_EQ(label->shownText().endsWith(kEllipsis), c.cut) << c.what;
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->shownText()), label->contentsRect().width())
            << c.what;
        if (!c.cut) {
            EXPECT_EQ(label->shownText(), c.text) << c.what;
        }
    }
}

TEST_F(LabelsTest, APlainLabelWouldWidenTheRow)
{
    // What the elided label is for: a plain label asks for its whole text.
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    layout->addWidget(textLabel(longName(), 15, QFont::Medium, color::kInk, &row), 1);
    EXPECT_GT(row.minimumSizeHint().width(), 1366);
    QWidget elided;
    auto* other = new QHBoxLayout(&elided);
    other->addWidget(elidedLabel(longName(), 15, QFont::Medium, color::kInk, &elided), 1);
    EXPECT_LT(elided.minimumSizeHint().width(), 100);
}

TEST_F(LabelsTest, ARowThatKeepsItsSizeHintStaysNarrow)
{
    // A tappable row will not shrink below its size hint: the name must not
    // ask for all of its 300 characters.
    QPushButton row;
    auto* layout = new QHBoxLayout(&row);
    auto* label = elidedLabel(longName(), 15, QFont::Medium, color::kInk, &row);
    layout->addWidget(label, 1);
    EXPECT_LT(row.sizeHint().width(), 360);
    // A short name asks for its own width, as a plain label does.
    const std::unique_ptr<QLabel> plain(textLabel(QStringLiteral("Chakula"), 15, QFont::Medium, color::kInk));
    label->setText(QStringLiteral("Chakula"));
    EXPECT_EQ(label->sizeHint(), plain->sizeHint());
}

} // namespace

TEST_F(LabelsTest, TheKitsTextLabelShowsMarkupAsTyped)
{
    const QString typed = QStringLiteral("<b>x</b> <img src=x>");
    QLabel* label = textLabel(typed, 14, QFont::Normal, color::kInk);
    std::unique_ptr<QLabel> owner(label);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), typed);
    // Drawn as its characters: as wide as the typed text, not a bold x and a picture.
    EXPECT_GE(label->sizeHint().width(), label->fontMetrics().horizontalAdvance(typed));
    EXPECT_EQ(plainToolTip(QString()), QString());
    EXPECT_FALSE(plainToolTip(typed).contains(typed)) << "the tool tip carries it escaped";
}

TEST_F(LabelsTest, ElidedLinesHoldAsMuchAsTheirLinesAndNoMore)
{
    const QFont font = tendaro::ui::styleFont(14, QFont::Normal);
    const QFontMetrics metrics(font);
    struct Case
    {
        const char* what;
        QString text;
        int width;
        int lines;
        int shownLines;
        bool cut;
    };
    const Case cases[] = {
        {"a short note", QStringLiteral("Soda kreti 3"), 300, 3, 1, false},
        {"a line break read as a space", QStringLiteral("Soda\nMaji"), 300, 3, 1, false},
        {"100,000 characters of words", QStringLiteral("Soda kreti tatu ").repeated(6250), 300, 3, 3, true},
        {"one 100,000-character word", QString(100000, QLatin1Char('m')), 300, 3, 3, true},
        {"zero-width characters past the bound", QString(5000, QChar(0x200B)) + QStringLiteral("mwisho"), 300,
            3, 1, true},
        {"two lines of a long title", QStringLiteral("Kichwa ").repeated(1000), 800, 2, 2, true},
    };
    for (const Case& c : cases) {
        const QString shown = elidedLines(c.text, font, c.width, c.lines);
        const QStringList lines = shown.split(QLatin1Char('\n'));
        EXPECT_EQ(lines.size(), c.shownLines) << c.what;
        EXPECT_EQ(shown.endsWith(QStringLiteral("\u2026")), c.cut) << c.what;
        EXPECT_LE(shown.size(), c.lines * (c.width + 2)) << c.what;
        for (const QString& line : lines) {
            EXPECT_LE(metrics.horizontalAdvance(line), c.width) << c.what;
        }
    }
    EXPECT_EQ(cutText(QStringLiteral("a\U0001F600b"), 2), QStringLiteral("a\u2026")) << "no half a pair";
    EXPECT_EQ(cutText(QStringLiteral("Juma"), 4), QStringLiteral("Juma"));
}
