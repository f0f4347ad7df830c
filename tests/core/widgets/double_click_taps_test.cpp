// Quick clicks on rows as the window system delivers them: the second press
// of a quick pair comes as a double-click. Every click is one tap.
#include "kit_test_support.h"
#include "quick_clicks.h"

#include "core/widgets/double_click_taps.h"
#include "core/widgets/row_list_view.h"

#include <QListView>
#include <QStringListModel>

#include <functional>

using namespace tendaro::ui;
using namespace tendaro::ui::test;

namespace {

class Rows : public RowListView
{
public:
    Rows()
        : RowListView(true)
    { }

protected:
    // Draws nothing, as the model here always has two rows.
    void paintEmpty(QPainter&) override { }
};

struct SurfaceCase
{
    const char* name;
    // Makes a new view for each test, so no clicks or state carry over from another.
    std::function<QListView*()> make;
};

// GoogleTest finds this by the argument's type and shows the name instead of the raw bytes of the
// struct.
void PrintTo(const SurfaceCase& c, std::ostream* out)
{
    *out << c.name;
}

const SurfaceCase kSurfaces[] = {
    {"KitRowList", [] { return new Rows; }},
    {"ItemView",
        [] {
            auto* view = new QListView;
            // String list rows can be edited, and by default a double-click opens an editor, which
            // would get in the way of the clicks.
            view->setEditTriggers(QAbstractItemView::NoEditTriggers);
            // Set on the viewport because that is the widget that receives an item view's mouse
            // events.
            countDoubleClicksAsTaps(view->viewport());
            return view;
        }},
};

} // namespace

class DoubleClickTapsTest : public KitTest, public ::testing::WithParamInterface<SurfaceCase>
{
protected:
    void SetUp() override
    {
        // Has to come first: root is used below to show the view.
        KitTest::SetUp();
        view = GetParam().make();
        view->setModel(new QStringListModel({QStringLiteral("Sukari"), QStringLiteral("Chai")}, view));
        pushTask.emplace(root->push(view, RouteSettings{QString(), RouteTransition::None}));
        settle();
        ASSERT_TRUE(view->isVisible());
        QObject::connect(view, &QAbstractItemView::clicked, view,
            [this](const QModelIndex& index) { taps << index.row(); });
    }

    QListView* view = nullptr;
    QList<int> taps;
    // Keeps the task of the pushed route beyond SetUp, for as long as the test runs.
    std::optional<QCoro::Task<RouteResult>> pushTask;
};

TEST_P(DoubleClickTapsTest, EveryQuickClickOnARowIsATap)
{
    // visualRect is in viewport coordinates, the same widget the clicks go to.
    const QPoint at = view->visualRect(view->model()->index(1, 0)).center();
    for (const int clicks : {1, 2, 3}) {
        SCOPED_TRACE(clicks);
        taps.clear();
        tendaro::test::quickClicks(view->viewport(), at, clicks);
        settle();
        // One entry for each click, all for row 1: three clicks must give 1, 1, 1. A lost
        // double-click would leave the list short.
        EXPECT_EQ(taps, QList<int>(clicks, 1));
    }
}

// The names become part of the test names, so they must be unique and hold no blanks.
INSTANTIATE_TEST_SUITE_P(Surfaces, DoubleClickTapsTest, ::testing::ValuesIn(kSurfaces),
    [](const auto& param) { return std::string(param.param.name); });
