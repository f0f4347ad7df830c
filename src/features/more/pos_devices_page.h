// `PosDevicesPage`: "Vifaa vya POS", where this computer's counter devices are
// set up: the receipt printer and paper, automatic printing, the cash drawer,
// the barcode scanner (a note only) and the customer display. Every control
// stores its value in PosSettings at once; there is no save button.
//
// The printer and port lists are read asynchronously (the print service is
// bounded and works off the UI thread); until they arrive the lists are
// empty. Leaving the screen closes nothing: a connected display stays
// connected for the point of sale.
#pragma once

#include "features/common/screen_context.h"
#include "platform/platform_services.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

namespace tendaro {
class CustomerDisplay;
class DisplayTransport;
struct SaleEntry;
} // namespace tendaro

namespace tendaro::ui {
class SegmentedControl;
}

namespace tendaro::more {

class DeviceStatusChip;
class DeviceSwitch;

// The devices the screen drives. Each one left empty gets the real one: the
// process-wide customer display, the platform's serial port list, the cash
// drawer on the saved printer and the context's printing service.
struct PosDevicesPageDevices
{
    CustomerDisplay* display = nullptr;
    std::shared_ptr<DisplayTransport> ports;
    std::function<QCoro::Task<bool>()> openDrawer;
    platform::Printing* printing = nullptr;
};

class PosDevicesPage : public QWidget
{
    Q_OBJECT
public:
    static QString routeName() { return QStringLiteral("/pos-devices"); }
    static constexpr int kMaxBodyWidth = 680;

    // Starts reading the printer and port lists and the display's automatic
    // connection; none is waited for. The context's state objects and the
    // devices must outlive the screen.
    explicit PosDevicesPage(
        const ScreenContext& context, PosDevicesPageDevices devices = {}, QWidget* parent = nullptr);

    // ---- the screen's state ------------------------------------------------------------

    const QList<platform::PrinterInfo>& printers() const { return m_printers; }
    const QStringList& ports() const { return m_ports; }
    bool connecting() const { return m_connecting; }
    // The sale the test print uses: the newest one the signed-in user may see.
    std::optional<SaleEntry> testSale() const;
    // The drawer test is for the owner and sellers who record sales.
    bool mayOpenDrawer() const;

    // ---- actions (the controls run these) -----------------------------------------------

    // Reads both lists again; each is stored when it arrives (an error gives an
    // empty list). With no saved printer, the system's default one is saved.
    void refresh();
    void connectDisplay();
    void testDisplay();
    void testDrawer();
    void printTestReceipt();

    // How many times each list was read and stored (an error stores an empty list).
    int printerListings() const { return m_printerListings; }
    int portListings() const { return m_portListings; }

private:
    QWidget* buildBody();
    QWidget* buildPrinterCard();
    QWidget* buildDrawerCard();
    QWidget* buildScannerCard();
    QWidget* buildDisplayCard();
    // Brings every control in line with the settings, the lists and the ledger.
    void sync();
    void syncPrinterBox();
    void syncPortBox();
    void snack(const QString& text);
    // Stores a port or speed, then drops the connection so it takes effect
    // at the next connect.
    void changeLink(const std::function<void()>& store);

    QCoro::Task<> loadPrinters();
    QCoro::Task<> loadPorts();
    QCoro::Task<> runConnect();
    QCoro::Task<> runTest();
    QCoro::Task<> runDrawer();

    ScreenContext m_context;
    PosDevicesPageDevices m_devices;
    QList<platform::PrinterInfo> m_printers;
    QStringList m_ports;
    bool m_connecting = false;
    int m_printerListings = 0;
    int m_portListings = 0;

    QComboBox* m_printerBox = nullptr;
    ui::SegmentedControl* m_paper = nullptr;
    DeviceSwitch* m_autoPrint = nullptr;
    QPushButton* m_testPrint = nullptr;
    DeviceSwitch* m_drawerOnCash = nullptr;
    QPushButton* m_drawerTest = nullptr;
    ui::SegmentedControl* m_kind = nullptr;
    QWidget* m_linkControls = nullptr;
    QComboBox* m_portBox = nullptr;
    QComboBox* m_baudBox = nullptr;
    QPushButton* m_connect = nullptr;
    QPushButton* m_displayTest = nullptr;
    DeviceStatusChip* m_status = nullptr;
};

} // namespace tendaro::more
