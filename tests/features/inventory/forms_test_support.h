// A window with a root navigator over a real ledger (record store in a
// temporary folder, embedded cloud in memory) and a fixed "now", for the
// inventory forms.
#pragma once

#include "../../core/state/ledger_test_support.h"

#include "core/theme/theme.h"
#include "core/widgets/animation.h"
#include "core/widgets/navigator.h"
#include "core/widgets/toast.h"
#include "features/common/screen_context.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace tendaro::test {

inline void settleUi()
{
    for (int i = 0; i < 6; ++i) {
        QApplication::processEvents();
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

class FormsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ui::installRootTheme(*qApp); }

    void SetUp() override
    {
        cloud = memoryCloud();
        device = std::make_unique<Device>(*cloud);
        device->init();
        context.business = device->ledger.get();
        context.appFolder = appFolder.path();
        window = std::make_unique<QWidget>();
        window->resize(1366, 768);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        root = new ui::Navigator;
        layout->addWidget(root);
        auto* home = new QWidget;
        home->setObjectName(QStringLiteral("home"));
        root->setInitialPage(home);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        window.reset();
        settleUi();
        device.reset();
    }

    template <class Page> Page* open()
    {
        auto* page = new Page(context);
        auto task = root->push(page, ui::RouteSettings{QString(), ui::RouteTransition::None});
        Q_UNUSED(task);
        settleUi();
        return page;
    }

    // The content of the sheet or dialog on top, or null.
    QWidget* overlay(const char* name) const
    {
        QWidget* top = root->topContent();
        if (!top) {
            return nullptr;
        }
        if (top->objectName() == QLatin1String(name)) {
            return top;
        }
        return top->findChild<QWidget*>(QLatin1String(name));
    }

    QStringList toasts() const { return ui::toastTexts(window.get()); }

    void addProduct(const QString& id, const QString& name, const QString& category, bool dish = false,
        const QString& unit = QStringLiteral("PCS"))
    {
        Product p;
        p.id = id;
        p.name = name;
        p.category = category;
        p.unit = unit;
        p.trackStock = !dish;
        if (unit == QStringLiteral("SERVICE")) {
            device->ledger->addService(p);
        } else {
            device->ledger->addProduct(p);
        }
    }

    std::shared_ptr<Product> productNamed(const QString& name) const
    {
        for (const auto& p : device->ledger->products()) {
            if (p->name == name) {
                return p;
            }
        }
        return nullptr;
    }

    DateTime fixedNow = *DateTime::local(2026, 3, 10, 9, 30);
    ScopedNow now{fixedNow};
    ui::ScopedInstantAnimations instant{true};
    QTemporaryDir appFolder;
    std::unique_ptr<cloud::EmbeddedCloud> cloud;
    std::unique_ptr<Device> device;
    ScreenContext context;
    std::unique_ptr<QWidget> window;
    ui::Navigator* root = nullptr;
};

} // namespace tendaro::test
