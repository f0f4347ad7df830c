// The whole road to a new branch on the embedded backend and the app's own
// screens: the owner picks two products on the create-branch page, the
// server makes the branch, the app starts again at the splash screen in the
// branch and the copies arrive from the cloud with no stock.

#include "app/app_shell.h"
#include "app/root_ui.h"
#include "app/splash_screen.h"
#include "app_device.h"
#include "core/services/firestore_service.h"
#include "features/shops/create_branch_page.h"
#include "features/shops/shop_switcher.h"
#include "features/shops/shops_page.h"
#include "models/product.h"

#include <QLineEdit>
#include <QListView>
#include <QPushButton>

#include <functional>

namespace tendaro::test {
namespace {

const QString kSugar = QStringLiteral("prodsukari01");
const QString kRice = QStringLiteral("prodmchele02");
const QString kSoap = QStringLiteral("prodsabuni03");

// Runs the event loop until `done` holds or about ten seconds pass.
bool waitUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 1000 && !done(); ++i) {
        QTest::qWait(10);
    }
    return done();
}

ui::Navigator* rootNavigatorIn(QWidget* window)
{
    for (ui::Navigator* navigator : window->findChildren<ui::Navigator*>()) {
        if (ui::Navigator::rootOf(navigator) == navigator) {
            return navigator;
        }
    }
    return nullptr;
}

class NewBranchEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ui::Animations::setInstant(true);
        AppShell::setUpdateCheckDoneForTesting(true);
    }
    void TearDown() override
    {
        window.reset();
        ui::Animations::setInstant(false);
    }

    // The owner signed in on the device and in the cloud, the main shop's
    // document written, and three stocked products sent to the cloud.
    void ownerWithProducts()
    {
        d.start();
        d.signInOwner();
        ASSERT_TRUE(QCoro::waitFor(FirebaseInit::ensureReady()));
        const QString token
            = d.services->embeddedCloud()->mintCustomToken(QString::fromLatin1(kOwnerUid), {});
        ASSERT_TRUE(QCoro::waitFor(d.services->cloud()->signInWithCustomToken(token)).has_value());
        QCoro::waitFor(d.auth()->postLoginCloudTasks());
        ASSERT_TRUE(
            d.services->embeddedCloud()->serverGet(QStringLiteral("businesses/uid-owner")).has_value());
        const std::pair<QString, QString> products[] = {{kSugar, QStringLiteral("Sukari")},
            {kRice, QStringLiteral("Mchele")}, {kSoap, QStringLiteral("Sabuni")}};
        for (const auto& [id, name] : products) {
            Product p;
            p.id = id;
            p.name = name;
            p.unit = QStringLiteral("kg");
            p.buyingPrice = 2000;
            p.sellingPrice = 3000;
            p.stock = 40;
            d.business()->addProduct(p);
        }
        settle();
        QCoro::waitFor(d.services->firestore()->flushPending());
        for (const auto& [id, name] : products) {
            ASSERT_TRUE(d.services->embeddedCloud()
                            ->serverGet(QStringLiteral("businesses/uid-owner/products/") + id)
                            .has_value())
                << name.toStdString();
        }
    }

    // The app's own root UI; the splash screen decides quickly.
    ui::Navigator* startRootUi()
    {
        window.reset(createRootUi(*d.services, d.folder.path(), nullptr));
        const ScreenContext context = d.context();
        ui::Navigator::registerRoute(QStringLiteral("/splash"), [context] {
            SplashScreen::Options options;
            options.delay = std::chrono::milliseconds(50);
            return new SplashScreen(context, options);
        });
        window->resize(1366, 768);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ui::Navigator* root = rootNavigatorIn(window.get());
        EXPECT_NE(root, nullptr);
        return root;
    }

    // Ticks a product by a click on its row, as the owner does.
    void clickRow(shops::CreateBranchPage* page, const QString& id)
    {
        QAbstractItemModel* model = page->productModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (index.data(shops::BranchProductModel::IdRole).toString() == id) {
                QListView* list = page->productList();
                list->scrollTo(index);
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
                return;
            }
        }
        ADD_FAILURE() << "no row for " << id.toStdString();
    }

    AppDevice d;
    std::unique_ptr<QWidget> window;
};

TEST_F(NewBranchEndToEnd, TheOwnerCopiesTwoProductsAndTheAppRestartsInTheBranchWithNoStock)
{
    ownerWithProducts();
    ui::Navigator* root = startRootUi();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(waitUntil([&] { return root->routeNames() == QStringList{QStringLiteral("/shell")}; }))
        << root->routeNames().join(u',').toStdString();

    // "Maduka yangu", then "Ongeza tawi".
    launchDetached(
        shops::openShopsPage(root->currentPage(), d.context()), [] {}, QStringLiteral("openShopsPage"));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<shops::ShopsPage*>(root->currentPage()) != nullptr; }));
    auto* shopsPage = qobject_cast<shops::ShopsPage*>(root->currentPage());
    ASSERT_TRUE(waitUntil([&] { return shopsPage->addButton() != nullptr; }));
    QTest::mouseClick(shopsPage->addButton(), Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return qobject_cast<shops::CreateBranchPage*>(root->currentPage()) != nullptr; }));
    auto* page = qobject_cast<shops::CreateBranchPage*>(root->currentPage());

    // Typed words start with a capital letter.
    QTest::keyClicks(page->nameField(), QStringLiteral("tawi la mwanga"));
    QTest::mouseClick(page->copyTile(), Qt::LeftButton);
    ASSERT_EQ(page->productModel()->rowCount(), 3);
    clickRow(page, kSoap);
    clickRow(page, kSugar);
    ASSERT_EQ(page->selectedIds(), (QStringList{kSoap, kSugar}));
    QTest::mouseClick(page->createButton(), Qt::LeftButton);

    // The switch starts the app again at the splash screen, which goes on
    // to the shell in the new branch.
    bool sawSplash = false;
    ASSERT_TRUE(waitUntil([&] {
        sawSplash = sawSplash || root->routeNames() == QStringList{QStringLiteral("/splash")};
        return sawSplash && root->routeNames() == QStringList{QStringLiteral("/shell")};
    })) << root->routeNames().join(u',').toStdString();
    const std::optional<QString> branch = d.business()->activeShopId();
    ASSERT_TRUE(branch.has_value());
    EXPECT_NE(*branch, QString::fromLatin1(kOwnerUid));
    EXPECT_EQ(d.services->firestore()->shopId(), branch);
    const auto branchDoc = d.services->embeddedCloud()->serverGet(QStringLiteral("businesses/") + *branch);
    ASSERT_TRUE(branchDoc.has_value());
    EXPECT_EQ(
        branchDoc->data.value(QStringLiteral("businessName")).toString(), QStringLiteral("Tawi La Mwanga"));
    EXPECT_EQ(branchDoc->data.value(QStringLiteral("ownerUid")).toString(), QString::fromLatin1(kOwnerUid));

    // The copies come from the branch's own cloud documents, stock 0.
    ASSERT_TRUE(waitUntil([&] { return d.business()->products().size() == 2; }))
        << d.business()->products().size();
    QStringList names;
    for (const auto& product : d.business()->products()) {
        names << product->name;
        EXPECT_EQ(product->stock, 0) << product->name.toStdString();
        EXPECT_EQ(product->sellingPrice, 3000);
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Sabuni"), QStringLiteral("Sukari")}));
    // The main shop keeps its stock.
    const auto mainSugar
        = d.services->embeddedCloud()->serverGet(QStringLiteral("businesses/uid-owner/products/") + kSugar);
    ASSERT_TRUE(mainSugar.has_value());
    EXPECT_EQ(mainSugar->data.value(QStringLiteral("stock")).toInteger(), 40);
}

} // namespace
} // namespace tendaro::test
