// The counter devices screen's fixture: a window with a root navigator over
// a real ledger, a fake printing service, fake serial port calls, a fake
// spooler and an in-memory box "pos".
#pragma once

#include "../../core/pos/fakes.h"
#include "../../core/state/ledger_test_support.h"
#include "fake_platform.h"
#include "navigator_window.h"
#include "screenshots.h"
#include "till_accounts.h"

#include "core/pos/cash_drawer.h"
#include "core/pos/customer_display.h"
#include "core/pos/pos_settings.h"
#include "core/services/cloud_functions.h"
#include "core/state/auth_state.h"
#include "core/theme/dui.h"
#include "core/theme/fonts.h"
#include "core/theme/theme.h"
#include "core/widgets/animation.h"
#include "core/widgets/navigator.h"
#include "core/widgets/snack_bar.h"
#include "features/more/pos_devices_page.h"
#include "features/more/pos_devices_parts.h"
#include "widgets/chips.h"

#include <QApplication>
#include <QComboBox>
#include <QCoroFuture>
#include <QPromise>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace tendaro::test {

using more::PosDevicesPage;

// A task that stays pending until `gate` finishes and then gives true. The future is taken by
// value because the coroutine keeps its parameters in its own frame and may resume long after the
// caller's argument is gone.
inline QCoro::Task<bool> trueAfter(QFuture<void> gate)
{
    co_await gate;
    co_return true;
}

// The display's link with writes that fail from the n-th on: the port opens,
// takes the reset and then refuses the test frame (and is closed).
class FailingAfterTransport final : public DisplayTransport
{
public:
    // `goodWrites` is the number of writes let through before the refusals: with 1 the first write
    // reaches `inner_` and the second is refused, with 0 even the first is refused.
    FailingAfterTransport(std::shared_ptr<DisplayTransport> inner, int goodWrites)
        : inner_(std::move(inner))
        , goodWrites_(goodWrites)
    { }
    QCoro::Task<bool> connect(QString portName, qint64 baud) override
    {
        return inner_->connect(portName, baud);
    }
    QCoro::Task<bool> write(QByteArray bytes) override
    {
        // The count is compared before it drops, so 1 passes once and leaves 0. It is not set
        // again by connect(), so a link that has begun to refuse keeps refusing after a reconnect.
        if (goodWrites_-- > 0) {
            auto writing = inner_->write(std::move(bytes));
            co_return co_await std::move(writing);
        }
        // The refused bytes never reach `inner_`. The inner link is closed before false is
        // returned, so the caller learns of the failure when the disconnect has already run.
        auto closing = inner_->disconnect();
        co_await std::move(closing);
        co_return false;
    }
    QCoro::Task<> disconnect() override { return inner_->disconnect(); }
    bool connected() const override { return inner_->connected(); }
    QCoro::Task<QStringList> listPorts() override { return inner_->listPorts(); }

private:
    std::shared_ptr<DisplayTransport> inner_;
    int goodWrites_;
};

// A test first prepares what the page will read (signIn(), makeDisplay(), `drawer`, the fakes),
// then calls open() and, where the lists matter, waitSettled(). The helpers that look up widgets
// go through `page`, so they need open() first.
class PosDevicesScreen : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ui::installRootTheme(*qApp); }

    void SetUp() override
    {
        // The order follows the dependencies: the device is built on the cloud, the functions on
        // the device, and the context borrows the ledger by plain pointer.
        cloud = memoryCloud();
        device = std::make_unique<Device>(*cloud);
        device->init();
        functions = tillFunctions(*device);
        context.business = device->ledger.get();
        context.auth = nullptr;
        settings.store->values.clear();
        printing.jobs.clear();
        ports->listing = "COM3\nCOM4\n";
        spooler = std::make_shared<FakeSpooler>();
        // The spooler is set through a free function and not held by the page, so it outlasts this
        // fixture unless TearDown() takes it away again.
        setRawSpooler(spooler);

        window = std::make_unique<QWidget>();
        window->resize(1366, 768);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        root = new ui::Navigator;
        layout->addWidget(ui::DUI::wrap(root));
        // An empty first page lies at the bottom, so the page under test is pushed over something
        // as it would be in a running window.
        root->setInitialPage(new QWidget);
        window->show();
        // Keyboard focus needs an active window; choose() depends on it when it sends arrow keys.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void TearDown() override
    {
        // The window goes first, while the display, the fakes and the ledger its page points to
        // still exist. Then the held printer list is released and the event loop runs, so that
        // pending work ends before the objects under it are destroyed.
        window.reset();
        printing.releaseList();
        settleUi();
        setRawSpooler(nullptr);
        if (display) {
            // The link is closed and waited for before the display is destroyed, so no disconnect
            // is left running on it.
            QCoro::waitFor(display->disconnect());
        }
        display.reset();
        auth.reset();
        functions.reset();
        device.reset();
    }

    // The display over the fake port calls (or `link` when given).
    void makeDisplay(std::shared_ptr<DisplayTransport> link = nullptr)
    {
        transport = link ? std::move(link) : std::make_shared<SerialTransport>(ports);
        display = std::make_unique<CustomerDisplay>(transport);
    }

    more::PosDevicesPageDevices devices()
    {
        // The display is made on first use. A test that wants its own link calls makeDisplay(link)
        // before open(); otherwise the fake serial ports are used.
        if (!display) {
            makeDisplay();
        }
        more::PosDevicesPageDevices d;
        d.display = display.get();
        // The port list and the display share one transport, so a link given to makeDisplay()
        // serves both.
        d.ports = transport;
        d.printing = &printing;
        d.openDrawer = drawer;
        return d;
    }

    PosDevicesPage* open()
    {
        page = new PosDevicesPage(context, devices());
        auto task = root->push(page, ui::RouteSettings{QString(), ui::RouteTransition::None});
        Q_UNUSED(task);
        settleUi();
        return page;
    }
    // Waits for the automatic connection and both lists.
    void waitSettled()
    {
        // Both counters must have left 0, meaning that each list was read at least once. A timeout
        // ends just this helper: a fatal assertion returns from the function it stands in, not
        // from the test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->printerListings() > 0 && page->portListings() > 0; }));
        settleUi();
    }

    template <class T> T* find(const char* name) const
    {
        T* w = page->findChild<T*>(QLatin1String(name));
        // The non-fatal check is needed because a fatal one cannot be used in a function that
        // returns a value. The caller still receives the null pointer.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QComboBox* box(const char* name) const { return find<QComboBox>(name); }
    QPushButton* button(const char* name) const { return find<QPushButton>(name); }
    more::DeviceStatusChip* chip() const { return find<more::DeviceStatusChip>("displayStatus"); }
    QStringList entries(const char* name) const
    {
        QStringList out;
        for (int i = 0; i < box(name)->count(); ++i) {
            out << box(name)->itemText(i);
        }
        return out;
    }
    QString snackBar() const { return ui::currentSnackBarText(window.get()); }

    void click(QWidget* w)
    {
        // A click sent to a hidden or disabled widget could pass unnoticed, so it is ruled out by
        // name before the event is sent.
        ASSERT_TRUE(w->isVisible() && w->isEnabled()) << w->objectName().toStdString();
        QTest::mouseClick(w, Qt::LeftButton);
        settleUi();
    }
    void tapSegment(const char* name, int index)
    {
        auto* control = find<ui::SegmentedControl>(name);
        // The segments are areas of one widget, so the click is aimed at the middle of the
        // segment's rectangle.
        QTest::mouseClick(control, Qt::LeftButton, {}, control->segmentRect(index).center());
        settleUi();
    }
    // Chooses an entry with the keyboard, as a person at the counter would.
    void choose(const char* name, const QString& entry)
    {
        QComboBox* b = box(name);
        const int target = b->findText(entry);
        ASSERT_GE(target, 0) << entry.toStdString();
        b->setFocus();
        // One key press moves one entry, so the box passes through the entries between: from 0 to
        // 3 takes three Down keys, and each step counts as a choice for the page.
        while (b->currentIndex() != target) {
            QTest::keyClick(b, b->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
        }
        settleUi();
    }

    // ---- accounts and sales ----

    static AppUser owner() { return tillOwner(); }
    static AppUser seller(const SellerPermissions& permissions) { return tillSeller(permissions); }
    // A fresh accounts state with the owner stored and `signedIn` (an id, or
    // "" for nobody) signed in; `extra` is stored as a seller.
    void signIn(const QString& signedIn, std::optional<AppUser> extra = std::nullopt)
    {
        // Call this before open(), because the page is built with the context as it stands then.
        auth = signInOnTill(*device, functions.get(), signedIn, std::move(extra));
        ASSERT_TRUE(auth);
        context.auth = auth.get();
    }
    // Records a paid sale by `sellerName` and gives its order number.
    QString sell(const QString& sellerName, int minutesAgo)
    {
        // The product is added by the first sale and reused by later ones, which draw on the same
        // stock of 100.
        if (device->ledger->products().isEmpty()) {
            Product p;
            p.id = QStringLiteral("p-1");
            p.name = QStringLiteral("Sukari");
            p.category = QStringLiteral("Vyakula");
            p.unit = QStringLiteral("PCS");
            p.sellingPrice = 3000;
            p.stock = 100;
            p.barcodeId = QStringLiteral("BC000001");
            device->ledger->addProduct(p);
        }
        OrderItem line;
        line.product = device->ledger->products().first();
        line.quantity = 1;
        // Minutes become microseconds: 5 gives 300,000,000. The widening to qint64 comes before
        // the multiplication because 36 minutes would already overflow a 32-bit int.
        const DateTime when = DateTime::fromMicrosecondsSinceEpoch(
            DateTime::now().microsecondsSinceEpoch() - qint64{minutesAgo} * 60'000'000);
        EXPECT_TRUE(device->ledger->recordOrder(std::nullopt, std::nullopt, when, 0, {line}, std::nullopt,
            true, QStringLiteral("cash"), sellerName));
        return device->ledger->lastRecordedSale()->orderNumber;
    }

    ui::ScopedInstantAnimations instant{true};
    ScopedPosStore settings;
    // Members are destroyed in reverse order, so the cloud, declared ahead of the device, outlives
    // it even if TearDown() did not reset anything.
    std::unique_ptr<cloud::EmbeddedCloud> cloud;
    std::unique_ptr<Device> device;
    std::unique_ptr<CloudFunctions> functions;
    std::unique_ptr<AuthState> auth;
    ScreenContext context;
    FakePrinting printing;
    std::shared_ptr<FakePortApi> ports = std::make_shared<FakePortApi>();
    std::shared_ptr<DisplayTransport> transport;
    std::unique_ptr<CustomerDisplay> display;
    std::shared_ptr<FakeSpooler> spooler;
    std::function<QCoro::Task<bool>()> drawer; // empty: the real drawer over the fake spooler
    std::unique_ptr<QWidget> window;
    ui::Navigator* root = nullptr;
    PosDevicesPage* page = nullptr;
};

// The length is given because the third byte is zero; without it the array would end after two
// bytes.
inline const QByteArray kDrawerKick("\x1B\x70\x00\x19\xFA", 5);

} // namespace tendaro::test
