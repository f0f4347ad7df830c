/*
 * Checks that a wheel turn over a value control scrolls the page around it instead of changing the
 * control. A table describes each control by a factory and the property to compare, and a
 * parameterised fixture puts it at the top of a tall scrolling page, once with focus and once
 * without. Two further tests mark the limits of the rule: an open drop-down list still scrolls,
 * and scroll bars and plain widgets are not classed as value controls.
 */
#include "kit_test_support.h"
#include "wheel_events.h"

#include "core/widgets/wheel_guard.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateEdit>
#include <QDial>
#include <QDoubleSpinBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>

#include <functional>
#include <optional>

using namespace tendaro::ui;
using namespace tendaro::ui::test;
using tendaro::test::turnWheel;

namespace {

// A control that the wheel would change, at a value from which one notch
// down moves it, and the property that holds its value.
struct ControlCase
{
    // Becomes part of the generated test name, so it must be unique and hold only letters, digits
    // or underscores.
    const char* name;
    std::function<QWidget*()> make;
    // A misspelt name would read as an invalid QVariant before and after the wheel; the two
    // compare equal, so the test would pass without checking anything.
    const char* property;
};

// googletest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const ControlCase& c, std::ostream* out)
{
    *out << c.name;
}

QComboBox* comboBox(bool editable)
{
    auto* box = new QComboBox;
    box->setEditable(editable);
    box->addItems({QStringLiteral("PCS"), QStringLiteral("KG"), QStringLiteral("BOX")});
    // The first of three entries leaves room below: an unguarded notch down would go from 0 to 1,
    // whereas the last entry could not move.
    box->setCurrentIndex(0);
    return box;
}

const ControlCase kControls[] = {
    {"DropDown", [] { return comboBox(false); }, "currentIndex"},
    {"EditableDropDown", [] { return comboBox(true); }, "currentIndex"},
    {"SpinBox",
        [] {
            auto* box = new QSpinBox;
            box->setRange(0, 100);
            // Mid-range, so a step in either direction would show rather than be clamped at a
            // bound.
            box->setValue(50);
            return box;
        },
        "value"},
    {"DecimalSpinBox",
        [] {
            auto* box = new QDoubleSpinBox;
            box->setRange(0, 100);
            box->setValue(50.5);
            return box;
        },
        "value"},
    {"DateEdit", [] { return new QDateEdit(QDate(2026, 3, 10)); }, "date"},
    {"Slider",
        [] {
            auto* slider = new QSlider(Qt::Horizontal);
            slider->setRange(0, 100);
            slider->setValue(50);
            return slider;
        },
        "value"},
    {"Dial",
        [] {
            auto* dial = new QDial;
            dial->setRange(0, 100);
            dial->setValue(50);
            return dial;
        },
        "value"},
    {"TabBar",
        [] {
            auto* tabs = new QTabBar;
            for (const char* label : {"Bidhaa", "Huduma", "Stock"}) {
                tabs->addTab(QString::fromLatin1(label));
            }
            tabs->setCurrentIndex(0);
            return tabs;
        },
        "currentIndex"},
};

} // namespace

// The control at the top of a page that scrolls, pushed over the home page;
// the second parameter gives it the focus first, as a click or a choice from
// its list leaves it.
class WheelGuardTest : public KitTest, public ::testing::WithParamInterface<std::tuple<ControlCase, bool>>
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        control = kind().make();
        layout->addWidget(control);
        auto* rest = new QWidget;
        rest->setMinimumHeight(3000);
        layout->addWidget(rest);
        scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setWidget(column);
        pushTask.emplace(root->push(scroll, RouteSettings{QString(), RouteTransition::None}));
        settle();
        // A fatal failure in SetUp keeps the test body from running on a half-built page.
        ASSERT_TRUE(control->isVisible());
        // Without a scroll range the page could not move, and the later scroll check would fail
        // for the wrong reason.
        ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
        ASSERT_EQ(scroll->verticalScrollBar()->value(), 0);
    }

    static const ControlCase& kind() { return std::get<0>(GetParam()); }
    static bool focused() { return std::get<1>(GetParam()); }
    QVariant value() const { return control->property(kind().property); }

    // Not owned here: the layout makes it a child of the column, which the scroll area takes over.
    QWidget* control = nullptr;
    QScrollArea* scroll = nullptr;
    std::optional<QCoro::Task<RouteResult>> pushTask;
};

TEST_P(WheelGuardTest, WheelOverTheControlScrollsThePageAndKeepsTheValue)
{
    ASSERT_TRUE(changesValueOnWheel(*control));
    if (focused()) {
        control->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(control->hasFocus());
    }
    const QVariant before = value();
    turnWheel(control);
    EXPECT_EQ(value(), before);
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0) << "the page scrolls instead";
    EXPECT_EQ(control->hasFocus(), focused()) << "the wheel neither gives nor takes the focus";
    EXPECT_NE(control->focusPolicy(), Qt::WheelFocus);
}

INSTANTIATE_TEST_SUITE_P(Controls, WheelGuardTest,
    ::testing::Combine(::testing::ValuesIn(kControls), ::testing::Bool()), [](const auto& param) {
        // For example, "Slider" with true gives "SliderFocused".
        return std::string(std::get<0>(param.param).name)
            + (std::get<1>(param.param) ? "Focused" : "Unfocused");
    });

// An open drop-down list is not the control: the wheel scrolls through it.
class WheelGuardListTest : public KitTest
{
};

TEST_F(WheelGuardListTest, WheelScrollsAnOpenDropDownList)
{
    auto* box = new QComboBox;
    for (int i = 0; i < 60; ++i) {
        box->addItem(QStringLiteral("Kundi %1").arg(i));
    }
    auto pushed = root->push(box, RouteSettings{QString(), RouteTransition::None});
    settle();
    box->setFocus(Qt::MouseFocusReason);
    box->showPopup();
    settle();
    auto* list = box->view();
    ASSERT_TRUE(list->isVisible());
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const int before = bar->value();
    // An item view receives its wheel events on the viewport, not on its frame.
    turnWheel(list->viewport());
    EXPECT_GT(bar->value(), before);
    // Adding the first item to the empty box selected index 0, so scrolling must leave it there.
    EXPECT_EQ(box->currentIndex(), 0);
    box->hidePopup();
}

TEST(WheelGuard, LeavesScrollBarsAndPlainWidgetsToTheWheel)
{
    // QScrollBar shares the base QAbstractSlider with QSlider and QDial, so a test for that base
    // alone would wrongly include it.
    QScrollBar bar(Qt::Vertical);
    QWidget plain;
    EXPECT_FALSE(changesValueOnWheel(bar));
    EXPECT_FALSE(changesValueOnWheel(plain));
}
