// Enter in a sheet's last field presses its confirm, refused as a click is;
// fields that handle their own Enter keep it.
#include "kit_test_support.h"

#include "core/widgets/bottom_sheet.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>

using namespace tendaro::ui;
using namespace tendaro::ui::test;

namespace {

// A form: a name, a phone, a cancel and a save that refuses an empty phone.
struct Form
{
    // The test body fills these in. The widgets belong to `content`, and the struct only points at
    // them.
    QWidget* content = nullptr;
    QLineEdit* name = nullptr;
    QLineEdit* phone = nullptr;
    QPushButton* save = nullptr;
    int saves = 0;
    int refusals = 0;
};

struct EnterCase
{
    const char* name;
    // Changes the form before it opens (fields, buttons, wiring).
    std::function<void(Form&)> arrange;
    // Where the Enter is pressed, after the sheet opened.
    std::function<QWidget*(Form&)> at;
    // Ends up in the phone field in every case; an empty one makes save refuse.
    QString phone;
    int saves;
    int refusals;
    bool stillOpen;
};

void PrintTo(const EnterCase& c, std::ostream* out)
{
    *out << c.name;
}

const auto kNothing = [](Form&) {};
const auto kInPhone = [](Form& f) -> QWidget* { return f.phone; };
const auto kInName = [](Form& f) -> QWidget* { return f.name; };

const EnterCase kCases[] = {
    {"LastFieldSaves", kNothing, kInPhone, QStringLiteral("0712345678"), 1, 0, false},
    {"LastFieldRefusedAsAClick", kNothing, kInPhone, QString(), 0, 1, true},
    {"EarlierFieldDoesNothing", kNothing, kInName, QStringLiteral("0712345678"), 0, 0, true},
    {"DisabledConfirmDoesNothing", [](Form& f) { f.save->setEnabled(false); }, kInPhone,
        QStringLiteral("0712345678"), 0, 0, true},
    {"ATextAreaAfterTheFieldKeepsEnter",
        [](Form& f) {
            auto* note = new QPlainTextEdit(f.content);
            f.content->layout()->addWidget(note);
        },
        kInPhone, QStringLiteral("0712345678"), 0, 0, true},
    {"AFieldsOwnEnterIsKept",
        [](Form& f) {
            // Counts in `refusals` that the field's own handler ran; the save button is not
            // involved, so `saves` must stay 0.
            QObject::connect(f.phone, &QLineEdit::returnPressed, f.content, [&f] { ++f.refusals; });
        },
        kInPhone, QStringLiteral("0712345678"), 0, 1, true},
    {"TheMarkedDefaultWins",
        [](Form& f) {
            // The button added below comes after save, so save is no longer the last one; being
            // marked as default must still make Enter press it.
            f.save->setDefault(true);
            auto* later = new QPushButton(QStringLiteral("Msaada"), f.content);
            f.content->layout()->addWidget(later);
        },
        kInPhone, QStringLiteral("0712345678"), 1, 0, false},
};

} // namespace

class SheetEnterTest : public KitTest, public ::testing::WithParamInterface<EnterCase>
{
};

TEST_P(SheetEnterTest, EnterInTheLastFieldActsAsTheConfirm)
{
    const EnterCase& c = GetParam();
    Form f;
    f.content = new QWidget;
    auto* layout = new QVBoxLayout(f.content);
    f.name = new QLineEdit(f.content);
    f.phone = new QLineEdit(f.content);
    auto* cancel = new QPushButton(QStringLiteral("Ghairi"), f.content);
    f.save = new QPushButton(QStringLiteral("Hifadhi"), f.content);
    // The order counts: phone is the last field, and save comes after cancel.
    for (QWidget* w : {static_cast<QWidget*>(f.name), static_cast<QWidget*>(f.phone),
             static_cast<QWidget*>(cancel), static_cast<QWidget*>(f.save)}) {
        layout->addWidget(w);
    }
    QObject::connect(cancel, &QPushButton::clicked, f.content, [&f] { closeRoute(f.content); });
    QObject::connect(f.save, &QPushButton::clicked, f.content, [&f] {
        if (f.phone->text().isEmpty()) {
            ++f.refusals;
            return;
        }
        ++f.saves;
        closeRoute(f.content, QVariant(true));
    });
    // Has to come before the sheet opens, so that the sheet meets the form as the case wants it.
    c.arrange(f);

    auto task = showBottomSheet(root->currentPage(), f.content);
    settle();
    QWidget* field = c.at(f);
    field->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(QApplication::focusWidget(), c.phone);
    // Enter goes to the name field here. The phone is filled in as well, so an empty phone cannot
    // be the reason that nothing was saved.
    if (field != f.phone) {
        f.phone->setText(c.phone);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_EQ(f.saves, c.saves);
    EXPECT_EQ(f.refusals, c.refusals);
    // Depth 2 is the page plus the sheet. Both sides are booleans, so a sheet that closed when it
    // should have stayed fails as well as the reverse.
    EXPECT_EQ(root->depth() == 2, c.stillOpen);
    // Closes a sheet left open while `f` still exists, as the handlers of its widgets refer to
    // `f`.
    if (c.stillOpen) {
        root->pop();
        settle();
    }
}

// The case's name becomes part of the test's name, so names in `kCases` must be unique and, by
// GoogleTest's rule, hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Sheets, SheetEnterTest, ::testing::ValuesIn(kCases),
    [](const auto& param) { return std::string(param.param.name); });
