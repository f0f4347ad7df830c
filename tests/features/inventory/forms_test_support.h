// A window with a root navigator over a real ledger (record store in a
// temporary folder, embedded cloud in memory) and a fixed "now", for the
// inventory forms.
#pragma once

#include "../../core/state/ledger_test_support.h"
#include "faulty_file_system.h"
#include "navigator_window.h"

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

class FormsTest : public NavigatorWindowTest
{
protected:
    void SetUp() override
    {
        cloud = memoryCloud();
        device = std::make_unique<Device>(*cloud, QString::fromLatin1(Device::kOwner), disk);
        device->init();
        context.business = device->ledger.get();
        context.appFolder = appFolder.path();
        openWindow();
    }
    void TearDown() override
    {
        window.reset();
        settleUi();
        device.reset();
    }

    template <class Page> Page* open() { return pushPage(new Page(context)); }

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
    QTemporaryDir appFolder;
    std::unique_ptr<cloud::EmbeddedCloud> cloud;
    // The till's disk: fill() it to see what a full disk does to a form.
    std::shared_ptr<FaultyFileSystem> disk = std::make_shared<FaultyFileSystem>();
    std::unique_ptr<Device> device;
    ScreenContext context;
};

} // namespace tendaro::test
