// Quick clicks on rows as the window system delivers them: the second press
// of a quick pair comes as a double-click. Every click is one tap.
#include "kit_test_support.h"

#include "core/widgets/double_click_taps.h"
#include "core/widgets/row_list_view.h"

#include <QListView>
#include <QStringListModel>

#include <functional>
#include <vector>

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
    void paintEmpty(QPainter&) override { }
};

struct SurfaceCase
{
    const char* name;
    std::function<QListView*()> make;
};

void PrintTo(const SurfaceCase& c, std::ostream* out)
{
    *out << c.name;
}

const SurfaceCase kSurfaces[] = {
    {"KitRowList", [] { return new Rows; }},
    {"ItemView",
        [] {
            auto* view = new QListView;
            view->setEditTriggers(QAbstractItemView::NoEditTriggers);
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
    std::optional<QCoro::Task<RouteResult>> pushTask;
};

TEST_P(DoubleClickTapsTest, EveryQuickClickOnARowIsATap)
{
    QWidget* surface = view->viewport();
    const QPoint at = view->visualRect(view->model()->index(1, 0)).center();
    const auto press = [&] { QTest::mousePress(surface, Qt::LeftButton, {}, at); };
    const auto release = [&] { QTest::mouseRelease(surface, Qt::LeftButton, {}, at); };
    const auto doubleClick = [&] { QTest::mouseDClick(surface, Qt::LeftButton, {}, at); };
    const struct
    {
        const char* name;
        std::vector<std::function<void()>> events;
        int taps;
    } cases[] = {
        {"one", {press, release}, 1},
        {"two quick", {press, release, doubleClick, release}, 2},
        {"three quick", {press, release, doubleClick, release, press, release}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        taps.clear();
        for (const auto& event : c.events) {
            event();
        }
        settle();
        EXPECT_EQ(taps, QList<int>(c.taps, 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Surfaces, DoubleClickTapsTest, ::testing::ValuesIn(kSurfaces),
    [](const auto& param) { return std::string(param.param.name); });
