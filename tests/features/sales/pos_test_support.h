// A till for the point-of-sale tests: a window with a root navigator over a
// real ledger (record store in a temporary folder, embedded cloud in
// memory), an accounts state, a fixed "now", a manual clock for the
// scanner's key timing, fake counter devices that record what they were
// asked to do and sounds that are only recorded.
#pragma once

#include "../../core/state/ledger_test_support.h"
#include "fake_audio.h"
#include "till_screen.h"

#include "core/pos/usb_scanner.h"
#include "core/services/cloud_functions.h"
#include "core/state/auth_state.h"
#include "core/theme/theme.h"
#include "core/util/clock.h"
#include "core/widgets/animation.h"
#include "core/widgets/buttons.h"
#include "core/widgets/navigator.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/toast.h"
#include "features/common/screen_context.h"
#include "features/sales/desktop_pos_page.h"
#include "features/sales/pos_cart_panel.h"
#include "features/sales/pos_product_grid.h"
#include "widgets/empty_illustration.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace tendaro::test {

// Counter devices that only record.
struct FakeDevices
{
    // One entry per call, in the order the calls came, so a test can check the sequence across
    // devices, such as the drawer before the print.
    QStringList events;
    // This flag and the next are read each time the page asks, so a test may change them after the
    // page is open.
    bool autoPrint = true;
    bool drawerOnCash = true;
    QList<SaleEntry> printed;
    std::function<void(const QString&)> receiptFailed; // the last receipt's failure report
    int drawerKicks = 0;

    // Every callback captures this object by its address. It must therefore stay where it is and
    // outlive any page that was given the devices.
    sales::PosDevices devices()
    {
        sales::PosDevices d;
        d.displayAutoConnect = [this] { events << QStringLiteral("connect"); };
        d.displayCart = [this](std::optional<QString> name, std::optional<qint64> price, qint64 total) {
            // A missing name is written as "-" and a missing price as -1, so a call with neither
            // and a total of 0 gives "cart - -1 0".
            events << QStringLiteral("cart %1 %2 %3")
                          .arg(name.value_or(QStringLiteral("-")))
                          .arg(price.value_or(-1))
                          .arg(total);
        };
        d.displayPaid = [this](qint64 total) { events << QStringLiteral("paid %1").arg(total); };
        d.displayIdle = [this] { events << QStringLiteral("idle"); };
        d.openDrawer = [this] {
            ++drawerKicks;
            events << QStringLiteral("drawer");
        };
        d.printReceipt = [this](const SaleEntry& sale, std::function<void(const QString&)> failed) {
            printed << sale;
            // Kept instead of called, so a test can report a printer failure later, at a moment it
            // chooses. The next receipt replaces it.
            receiptFailed = std::move(failed);
            events << QStringLiteral("print");
        };
        d.autoPrint = [this] { return autoPrint; };
        d.drawerOnCash = [this] { return drawerOnCash; };
        return d;
    }
    // The display events only.
    QStringList display() const
    {
        QStringList out;
        for (const QString& e : events) {
            // The trailing space belongs to the match, as these two entries carry values after the
            // word. Connect, drawer and print entries are dropped, and the order of the rest is
            // kept.
            if (e == QLatin1String("idle") || e.startsWith(QLatin1String("cart "))
                || e.startsWith(QLatin1String("paid "))) {
                out << e;
            }
        }
        return out;
    }
};

// The fixture for the point-of-sale tests. SetUp opens the till and its window but no page: a test
// adds its products and then calls openPos, and the helpers that go through pos work only after
// that.
class PosTest : public TillScreenTest
{
protected:
    void SetUp() override
    {
        openTill();
        openWindow();
    }

    void TearDown() override { closeTill(); }

    // ---- accounts ----

    static AppUser owner() { return tillOwner(); }

    // ---- products ----

    std::shared_ptr<Product> goods(const QString& name, qint64 price, qint64 stock,
        const QString& category = QStringLiteral("Vyakula"), const QString& barcode = {})
    {
        Product p;
        // The three makers share one counter, so a number is never used twice within a test,
        // whatever the prefix. The first product is number 1.
        p.id = QStringLiteral("p-") + QString::number(++m_ids);
        p.name = name;
        p.category = category;
        p.unit = QStringLiteral("PCS");
        // Whole-number division: a price of 1500 gives a cost of 750, and an odd price rounds
        // down.
        p.buyingPrice = price / 2;
        p.sellingPrice = price;
        p.stock = stock;
        // Without a barcode of its own, the product gets one from its number, padded to six
        // digits: number 7 becomes BC000007.
        p.barcodeId
            = barcode.isEmpty() ? QStringLiteral("BC%1").arg(m_ids, 6, 10, QLatin1Char('0')) : barcode;
        device->ledger->addProduct(p);
        // Returns the ledger's own object, not the local copy, so the pointer can be compared with
        // what the grid and the cart hold.
        return byId(p.id);
    }
    std::shared_ptr<Product> service(const QString& name, qint64 price)
    {
        Product p;
        p.id = QStringLiteral("s-") + QString::number(++m_ids);
        p.name = name;
        p.category = QStringLiteral("Huduma");
        p.unit = QStringLiteral("SERVICE");
        p.sellingPrice = price;
        // With no stock to count, the tile shows the service as such and not a number of pieces.
        p.trackStock = false;
        p.barcodeId = QStringLiteral("SV%1").arg(m_ids);
        device->ledger->addService(p);
        return byId(p.id);
    }
    std::shared_ptr<Product> dish(const QString& name, qint64 price, bool available)
    {
        Product p;
        p.id = QStringLiteral("d-") + QString::number(++m_ids);
        p.name = name;
        p.category = QStringLiteral("Vyakula");
        p.unit = QStringLiteral("SAHANI");
        p.sellingPrice = price;
        p.trackStock = false;
        // For a dish this flag takes the place of a stock count: false makes its tile sold out.
        p.available = available;
        p.barcodeId = QStringLiteral("DS%1").arg(m_ids);
        device->ledger->addProduct(p);
        return byId(p.id);
    }
    // Gives null when the ledger holds no product with this id, which is also what the makers
    // above return if theirs did not get in.
    std::shared_ptr<Product> byId(const QString& id) const
    {
        for (const auto& p : device->ledger->products()) {
            if (p->id == id) {
                return p;
            }
        }
        return nullptr;
    }

    // ---- the screen ----

    sales::DesktopPosPage* openPos(bool embedded = false)
    {
        // The page drives the recording devices, so what it asks of them can be read from fakes
        // afterwards. A second call points pos at the new page.
        pos = pushPage(new sales::DesktopPosPage(context, embedded, fakes.devices()));
        return pos;
    }

    sales::PosCartPanel* panel() const { return pos->cartPanel(); }
    QPushButton* button(const char* name) const { return pos->findChild<QPushButton*>(QLatin1String(name)); }

    // Clicks the grid tile of the product, wherever it lies.
    void clickTile(const QString& name)
    {
        sales::PosProductGrid* grid = pos->grid();
        for (int i = 0; i < grid->count(); ++i) {
            if (grid->productAt(i)->name == name) {
                // A tile outside the view cannot be clicked, so the grid scrolls first and the
                // tile's rectangle is read only after that.
                grid->ensureVisible(i);
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->tileRect(i).center());
                settleUi();
                return;
            }
        }
        // Marks the test as failed but does not stop it, so the steps after a missing tile still
        // run.
        ADD_FAILURE() << "no tile " << name.toStdString();
    }

    // Keys typed by a person: far apart in time.
    void type(QWidget* target, const QString& text)
    {
        for (const QChar c : text) {
            // Only the manual clock moves, so nothing really waits. The 300 ms before each key
            // stand against the 5 ms between the keys in scan().
            clock.advance(std::chrono::milliseconds(300));
            QTest::keyClicks(target, QString(c));
        }
    }
    // Pass a short gap to let Enter follow the last key as quickly as a scanner would send it.
    void pressEnter(QWidget* target, std::chrono::milliseconds gap = std::chrono::milliseconds(300))
    {
        clock.advance(gap);
        QTest::keyClick(target, Qt::Key_Return);
        settleUi();
    }
    // A scanner's burst into the focused widget: one character every 5 ms,
    // then Enter.
    void scan(const QString& code)
    {
        // A long pause first, so the burst does not run on from keys typed before it.
        clock.advance(std::chrono::milliseconds(500));
        for (const QChar c : code) {
            // Looked up again for every character, because a key may move the focus. With no
            // focused widget the window itself gets the key.
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClicks(focus ? focus : window.get(), QString(c));
            // Moving the clock after each key puts Enter 5 ms behind the last character too. A
            // code of 8 characters takes 40 ms in all.
            clock.advance(std::chrono::milliseconds(5));
        }
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window.get(), Qt::Key_Return);
        settleUi();
    }

    DateTime fixedNow = *DateTime::local(2026, 3, 10, 9, 30);
    // Members are initialised in the order they are declared, so this has to stay below fixedNow,
    // whose value it takes.
    std::unique_ptr<ScopedNow> now = std::make_unique<ScopedNow>(fixedNow);
    sales::DesktopPosPage* pos = nullptr;
    FakeDevices fakes;
    // The sounds of the toasts and the scanner.
    ScopedRecordedSounds sounds;

private:
    // GoogleTest builds a new fixture for each test, so the numbering starts over every time and
    // ids such as s-16 can be relied on.
    int m_ids = 0;
};

} // namespace tendaro::test
