/*
 * Builds the screen for setting up and trying this computer's receipt printer, cash drawer and
 * customer display, with a plain note on barcode scanners. The settings live in PosSettings, not
 * in the page: a control's handler writes its value and then calls sync, which reads the settings
 * back and redraws the controls from them. sync also runs when the business or auth state changes
 * and when a device listing arrives. Device work runs in detached coroutines that may outlast the
 * page, so each one tests a LifetimeGuard after every co_await before it touches a member again.
 */
#include "features/more/pos_devices_page.h"

#include "core/pos/cash_drawer.h"
#include "core/pos/customer_display.h"
#include "core/pos/display_transport.h"
#include "core/pos/pos_settings.h"
#include "core/pos/receipt_printer.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/surfaces.h"
#include "features/more/pos_devices_parts.h"
#include "widgets/chips.h"
#include "widgets/top_bar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <exception>

namespace tendaro::more {

using namespace tendaro::ui;

namespace {

constexpr int kBodyMargin = 24;
constexpr int kCardGap = 16;
constexpr qint64 kWidePaper = 80;
constexpr qint64 kNarrowPaper = 58;
// The order must match the segments of m_kind: a tapped index is looked up here and sync turns the
// stored kind back into an index. The first entry doubles as "no display" and as the default.
const QStringList kKinds{QStringLiteral("off"), QStringLiteral("led8"), QStringLiteral("vfd")};
// Fills the baud box in this order, so an index here is also an index there. The first speed is
// the default when the setting cannot be read.
const QList<qint64> kSpeeds{2400, 4800, 9600};

const QString kNoSaleYet = QStringLiteral("Hakuna mauzo ya kujaribu bado");
const QString kPrintLastSale = QStringLiteral("Jaribu: chapisha mauzo ya mwisho");

// A setting that cannot be read (the box "pos" not open) shows as its
// default and is logged; the screen stays usable.
template <class T> T readSetting(T (*read)(), T fallback, const char* key)
{
    // The fallback covers only a read that throws; whatever a successful read returns is passed on
    // unchecked, so callers have to cope with values they do not know.
    try {
        return read();
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("PosSettings.%1: %2").arg(QLatin1String(key), QString::fromUtf8(e.what())));
        return fallback;
    }
}

// A failed write is logged and not reported to the caller. The sync that follows in the handlers
// shows what a fresh read gives, not what was pressed. Setters that take const QString& need T
// spelled out at the call, because deduction would get const QString& from the setter and QString
// from the value.
template <class T> void writeSetting(void (*write)(T), T value, const char* key)
{
    try {
        write(value);
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("PosSettings.%1: %2").arg(QLatin1String(key), QString::fromUtf8(e.what())));
    }
}

// Empty means no printer is chosen: the box then shows its hint, the drawer test is disabled and
// the next listing may fill in the system default.
QString savedPrinter()
{
    return readSetting<QString>(&PosSettings::printerName, QString(), "printerName");
}

QString savedPort()
{
    return readSetting<QString>(&PosSettings::displayPort, QString(), "displayPort");
}

QLabel* textLabel(const QString& text, TextStyle style, QRgb ink, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps Qt from reading a caption that looks like markup as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(styleFont(style));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color::of(ink));
    label->setPalette(palette);
    return label;
}

// A caption over its control.
QWidget* labelled(const QString& caption, QWidget* control, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* label = textLabel(caption, TextStyle::Small, color::kMutedInk, box);
    label->setWordWrap(false);
    layout->addWidget(label);
    // Adding the control to this layout makes box its parent, whatever parent it was created with,
    // so hiding or deleting box takes the control along.
    layout->addWidget(control);
    return box;
}

QComboBox* dropDown(const QString& name, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setMinimumHeight(size::kButtonHeight - 8);
    // Sizes the box by a minimum length instead of its longest entry, so a long printer name
    // cannot widen the card.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return box;
}

// Replaces the entries only when they differ, then selects `selected` (or
// nothing, showing `hint`).
void fillDropDown(QComboBox* box, const QStringList& entries, const QString& selected, const QString& hint)
{
    // clear, addItems and setCurrentIndex all move the current index; with signals blocked, a
    // redraw from sync cannot be mistaken for a choice.
    const QSignalBlocker quiet(box);
    QStringList shown;
    for (int i = 0; i < box->count(); ++i) {
        shown << box->itemText(i);
    }
    // sync runs on every business or auth change, mostly with the same list, so an unchanged box
    // is not rebuilt.
    if (shown != entries) {
        box->clear();
        box->addItems(entries);
    }
    box->setPlaceholderText(hint);
    // Set even when nothing is selected, since filling an empty box can select its first entry by
    // itself. Index -1 makes the placeholder show. A name missing from entries also gives -1,
    // which is why the callers append the saved value first.
    box->setCurrentIndex(selected.isEmpty() ? -1 : static_cast<int>(entries.indexOf(selected)));
}

} // namespace

PosDevicesPage::PosDevicesPage(const ScreenContext& context, PosDevicesPageDevices devices, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_devices(std::move(devices))
{
    // Devices handed in win and gaps are filled with the application's own. This has to come
    // before buildBody, which already asks the display whether it is connected, and before
    // refresh, which uses ports without a null check.
    if (!m_devices.display) {
        m_devices.display = &CustomerDisplay::instance();
    }
    if (!m_devices.ports) {
        m_devices.ports = displayTransport();
    }
    if (!m_devices.openDrawer) {
        m_devices.openDrawer = [] { return openCashDrawer(); };
    }
    // May stay null when there is no platform; loadPrinters then takes the list of printers as
    // empty.
    if (!m_devices.printing && m_context.platform) {
        m_devices.printing = m_context.platform->printing;
    }

    setObjectName(QStringLiteral("posDevicesPage"));
    ui::fillBackground(this, color::kPageBackground);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new TopBar(QStringLiteral("Vifaa vya POS"), true, this);
    auto* refreshButton
        = new IconButton(QStringLiteral("refresh"), color::of(color::kNavy), size::kIcon, bar);
    refreshButton->setObjectName(QStringLiteral("refreshButton"));
    refreshButton->setToolTip(QStringLiteral("Tafuta vifaa upya"));
    connect(refreshButton, &QAbstractButton::clicked, this, &PosDevicesPage::refresh);
    bar->addAction(refreshButton);
    layout->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("posDevicesScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns it.
    auto* centre = new QWidget;
    ui::fillBackground(centre, color::kPageBackground);
    auto* row = new QHBoxLayout(centre);
    row->setContentsMargins(kBodyMargin, kBodyMargin, kBodyMargin, kBodyMargin);
    row->addStretch(1);
    // With 1000 parts against 1 on either side the body takes nearly the whole width. Once it
    // reaches kMaxBodyWidth, the two stretches share the rest equally and keep it centred.
    row->addWidget(buildBody(), 1000);
    row->addStretch(1);
    scroll->setWidget(centre);
    layout->addWidget(scroll, 1);

    if (m_context.business) {
        connect(m_context.business, &BusinessState::changed, this, &PosDevicesPage::sync);
    }
    if (m_context.auth) {
        connect(m_context.auth, &AuthState::changed, this, &PosDevicesPage::sync);
    }
    // Connected after buildBody because the handler uses m_status. With this as context, the
    // connection ends with the page.
    connect(m_devices.display, &CustomerDisplay::connectedChanged, this,
        [this](bool connected) { m_status->setConnected(connected); });

    // Shows the stored settings at once, before any device has answered. refresh comes second
    // because its coroutines start running immediately and, without a printing service,
    // loadPrinters reaches its own sync before refresh returns.
    sync();
    refresh();
    launchDetached(
        m_devices.display->autoConnect(), [] {}, QStringLiteral("CustomerDisplay.autoConnect"));
}

// ---- layout ------------------------------------------------------------------------------

QWidget* PosDevicesPage::buildBody()
{
    // Has no parent yet; the row layout in the constructor adopts it. The cards built below are
    // adopted by column in the same way.
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("posDevicesBody"));
    body->setMaximumWidth(kMaxBodyWidth);
    body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kCardGap);
    column->addWidget(textLabel(
        QStringLiteral("Mipangilio hii ni ya kompyuta hii tu. Kila kaunta inaweza kuwa na vifaa vyake."),
        TextStyle::Body, color::kMutedInk, body));
    column->addWidget(buildPrinterCard());
    column->addWidget(buildDrawerCard());
    column->addWidget(buildScannerCard());
    column->addWidget(buildDisplayCard());
    column->addStretch(1);
    return body;
}

QWidget* PosDevicesPage::buildPrinterCard()
{
    auto* card = new DeviceCard(QStringLiteral("receipt_long"), QStringLiteral("Printer ya risiti"));
    card->setObjectName(QStringLiteral("printerCard"));
    m_printerBox = dropDown(QStringLiteral("printerBox"), card);
    // activated is emitted only for a choice by the user, so the setCurrentIndex calls made by
    // sync never come back here as a write.
    connect(m_printerBox, &QComboBox::activated, this, [this](int index) {
        writeSetting<const QString&>(
            &PosSettings::setPrinterName, m_printerBox->itemText(index), "printerName");
        sync();
    });
    card->addControl(labelled(QStringLiteral("Printer"), m_printerBox, card));

    m_paper = new SegmentedControl(
        {{QStringLiteral("80mm (kubwa)"), {}}, {QStringLiteral("58mm (ndogo)"), {}}}, card);
    m_paper->setObjectName(QStringLiteral("paperChoice"));
    // Segment 0 is 80 mm and segment 1 is 58 mm; sync maps them back the same way, so a change to
    // the segment order has to be made in both places.
    connect(m_paper, &SegmentedControl::segmentTapped, this, [this](int index) {
        writeSetting<qint64>(&PosSettings::setReceiptMm, index == 1 ? kNarrowPaper : kWidePaper, "receiptMm");
        sync();
    });
    card->addControl(labelled(QStringLiteral("Upana wa karatasi"), m_paper, card));

    m_autoPrint = new DeviceSwitch(QStringLiteral("Chapisha risiti kila mauzo"),
        QStringLiteral("Risiti inatoka yenyewe mauzo yakihifadhiwa."), card);
    m_autoPrint->setObjectName(QStringLiteral("autoPrintSwitch"));
    // clicked, not toggled: setChecked in sync emits toggled as well, which would write the
    // setting again on every redraw.
    connect(m_autoPrint, &QAbstractButton::clicked, this, [this](bool on) {
        writeSetting<bool>(&PosSettings::setAutoPrint, on, "autoPrint");
        sync();
    });
    card->addControl(m_autoPrint);

    m_testPrint = makeButton(kPrintLastSale, ButtonVariant::Outlined, QStringLiteral("print"), card);
    m_testPrint->setObjectName(QStringLiteral("testPrintButton"));
    connect(m_testPrint, &QPushButton::clicked, this, &PosDevicesPage::printTestReceipt);
    card->addControl(m_testPrint);
    return card;
}

QWidget* PosDevicesPage::buildDrawerCard()
{
    auto* card = new DeviceCard(QStringLiteral("point_of_sale"), QStringLiteral("Droo ya pesa"));
    card->setObjectName(QStringLiteral("drawerCard"));
    card->addControl(
        textLabel(QStringLiteral("Droo inachomekwa kwenye printer ya risiti (waya kama wa simu ya mezani)."),
            TextStyle::Small, color::kMutedInk, card));
    m_drawerOnCash = new DeviceSwitch(QStringLiteral("Fungua droo mauzo ya pesa taslimu"), QString(), card);
    m_drawerOnCash->setObjectName(QStringLiteral("drawerSwitch"));
    connect(m_drawerOnCash, &QAbstractButton::clicked, this, [this](bool on) {
        writeSetting<bool>(&PosSettings::setDrawerOnCash, on, "drawerOnCash");
        sync();
    });
    card->addControl(m_drawerOnCash);
    m_drawerTest = makeButton(
        QStringLiteral("Jaribu: fungua droo"), ButtonVariant::Outlined, QStringLiteral("lock_open"), card);
    m_drawerTest->setObjectName(QStringLiteral("drawerTestButton"));
    connect(m_drawerTest, &QPushButton::clicked, this, &PosDevicesPage::testDrawer);
    card->addControl(m_drawerTest);
    return card;
}

QWidget* PosDevicesPage::buildScannerCard()
{
    auto* card
        = new DeviceCard(QStringLiteral("qr_code_scanner"), QStringLiteral("Scanner ya barcode (USB)"));
    card->setObjectName(QStringLiteral("scannerCard"));
    card->addControl(
        textLabel(QStringLiteral("Haihitaji mipangilio. Chomeka scanner, fungua Mauzo, kisha scan: "
                                 "bidhaa inaongezwa kwenye kikapu hata kama kishale kiko sehemu "
                                 "nyingine ya skrini."),
            TextStyle::Body, color::kInk, card));
    return card;
}

QWidget* PosDevicesPage::buildDisplayCard()
{
    auto* card = new DeviceCard(QStringLiteral("desktop_windows"), QStringLiteral("Display ya mteja"));
    card->setObjectName(QStringLiteral("displayCard"));
    card->addControl(textLabel(QStringLiteral("Skrini ndogo inayomwonyesha mteja jumla kila unapo-scan."),
        TextStyle::Small, color::kMutedInk, card));
    m_kind = new SegmentedControl({{QStringLiteral("Sina"), {}}, {QStringLiteral("Namba nyekundu"), {}},
                                      {QStringLiteral("Maandishi (mistari 2)"), {}}},
        card);
    m_kind->setObjectName(QStringLiteral("displayKind"));
    connect(m_kind, &SegmentedControl::segmentTapped, this, [this](int index) {
        // An index outside kKinds falls back to the first entry, which means no display.
        const QString kind = kKinds.value(index, kKinds.first());
        writeSetting<const QString&>(&PosSettings::setDisplayType, kind, "displayType");
        // Choosing no display also drops the connection, after the new kind is stored. For the
        // other two kinds this handler leaves the connection alone.
        if (kind == kKinds.first()) {
            launchDetached(
                m_devices.display->disconnect(), [] {}, QStringLiteral("CustomerDisplay.disconnect"));
        }
        sync();
    });
    card->addControl(m_kind);

    // One parent for everything that concerns the connection, so that sync can show or hide it all
    // with a single call.
    m_linkControls = new QWidget(card);
    m_linkControls->setObjectName(QStringLiteral("displayLink"));
    auto* link = new QVBoxLayout(m_linkControls);
    link->setContentsMargins(0, 0, 0, 0);
    link->setSpacing(12);

    auto* pickers = new QHBoxLayout;
    pickers->setSpacing(12);
    m_portBox = dropDown(QStringLiteral("portBox"), m_linkControls);
    connect(m_portBox, &QComboBox::activated, this, [this](int index) {
        const QString port = m_portBox->itemText(index);
        // The port is captured by value, so the stored text does not depend on the box, which sync
        // may refill.
        changeLink(
            [port] { writeSetting<const QString&>(&PosSettings::setDisplayPort, port, "displayPort"); });
    });
    pickers->addWidget(labelled(QStringLiteral("Port"), m_portBox, m_linkControls), 1);
    m_baudBox = dropDown(QStringLiteral("baudBox"), m_linkControls);
    for (const qint64 speed : kSpeeds) {
        // The number is kept as item data too, so the handler reads it back without parsing the
        // visible text.
        m_baudBox->addItem(QString::number(speed), speed);
    }
    connect(m_baudBox, &QComboBox::activated, this, [this](int index) {
        const qint64 speed = m_baudBox->itemData(index).toLongLong();
        changeLink([speed] { writeSetting<qint64>(&PosSettings::setDisplayBaud, speed, "displayBaud"); });
    });
    pickers->addWidget(labelled(QStringLiteral("Kasi (baud)"), m_baudBox, m_linkControls), 1);
    link->addLayout(pickers);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    m_connect = makeButton(
        QStringLiteral("Unganisha display"), ButtonVariant::Filled, QStringLiteral("usb"), m_linkControls);
    m_connect->setObjectName(QStringLiteral("connectButton"));
    connect(m_connect, &QPushButton::clicked, this, &PosDevicesPage::connectDisplay);
    actions->addWidget(m_connect);
    m_displayTest = makeButton(QStringLiteral("Jaribu"), ButtonVariant::Outlined, {}, m_linkControls);
    m_displayTest->setObjectName(QStringLiteral("displayTestButton"));
    connect(m_displayTest, &QPushButton::clicked, this, &PosDevicesPage::testDisplay);
    actions->addWidget(m_displayTest);
    // Starts from the display's present state, because connectedChanged reports only later changes
    // and the display may already be connected when the page opens.
    m_status = new DeviceStatusChip(m_devices.display->connected(), m_linkControls);
    m_status->setObjectName(QStringLiteral("displayStatus"));
    actions->addWidget(m_status);
    actions->addStretch(1);
    link->addLayout(actions);

    link->addWidget(
        textLabel(QStringLiteral("Ikionyesha herufi zisizoeleweka au haionyeshi kitu, badilisha kasi "
                                 "(2400 au 9600) kisha unganisha tena."),
            TextStyle::Caption, color::kMutedInk, m_linkControls));
    card->addControl(m_linkControls);
    return card;
}

// ---- state -------------------------------------------------------------------------------

std::optional<SaleEntry> PosDevicesPage::testSale() const
{
    // Without business state there are no sales, so the test button stays disabled with its "no
    // sale yet" text.
    if (!m_context.business) {
        return std::nullopt;
    }
    const AuthState* auth = m_context.auth;
    // The sales history's rule: the owner and sellers allowed to see others'
    // sales see all; anyone else only the sales under their own name.
    const bool seesAll = !auth || auth->hasPermission(&SellerPermissions::canViewOtherSales);
    // Kept apart from own, which is empty when nobody is signed in; otherwise a sale with an empty
    // sellerName would match it.
    const bool signedIn = auth && auth->currentUser().has_value();
    const QString own = signedIn ? auth->currentUser()->ownerName : QString();
    // Never a sale the cloud refused: it has no receipt.
    for (const auto& sale : m_context.business->countedSales()) {
        // The first match in the order of countedSales is returned as a copy, and null entries are
        // skipped. If the sales belong to B, A, A in that order, a seller A without the wider
        // right gets the second one, while the owner gets the first.
        if (sale && (seesAll || (signedIn && sale->sellerName == own))) {
            return *sale;
        }
    }
    return std::nullopt;
}

bool PosDevicesPage::mayOpenDrawer() const
{
    // Without an auth state there is nobody to restrict, so the drawer may be opened.
    return !m_context.auth || m_context.auth->hasPermission(&SellerPermissions::canRecordSales);
}

// Redraws every control from PosSettings and the current state and writes nothing, so it can be
// called at any time once the cards are built. Handlers call it after their write; the coroutines
// call it after changing m_printers, m_ports or m_connecting.
void PosDevicesPage::sync()
{
    syncPrinterBox();
    // Any width other than 58 shows as 80 mm.
    m_paper->setCurrentIndex(
        readSetting<qint64>(&PosSettings::receiptMm, kWidePaper, "receiptMm") == kNarrowPaper ? 1 : 0);
    m_autoPrint->setChecked(readSetting<bool>(&PosSettings::autoPrint, true, "autoPrint"));
    const bool hasSale = testSale().has_value();
    m_testPrint->setText(hasSale ? kPrintLastSale : kNoSaleYet);
    m_testPrint->setEnabled(hasSale);

    m_drawerOnCash->setChecked(readSetting<bool>(&PosSettings::drawerOnCash, true, "drawerOnCash"));
    // The drawer is plugged into the receipt printer, so the test needs a saved printer as well as
    // the right to record sales.
    m_drawerTest->setEnabled(!savedPrinter().isEmpty() && mayOpenDrawer());

    const QString kind = readSetting<QString>(&PosSettings::displayType, kKinds.first(), "displayType");
    // A stored kind that is not in the list gives -1, which is raised to 0 and so selects the
    // first segment.
    m_kind->setCurrentIndex(std::max<int>(0, static_cast<int>(kKinds.indexOf(kind))));
    m_linkControls->setVisible(kind != kKinds.first());
    syncPortBox();
    {
        const QSignalBlocker quiet(m_baudBox);
        const qint64 baud = readSetting<qint64>(&PosSettings::displayBaud, kSpeeds.first(), "displayBaud");
        // A stored speed outside kSpeeds gives -1 and leaves the box without a selection. 9600,
        // for example, gives index 2.
        m_baudBox->setCurrentIndex(static_cast<int>(kSpeeds.indexOf(baud)));
    }
    // Disabled while runConnect waits for the port to open, in step with the check in
    // connectDisplay.
    m_connect->setEnabled(!m_connecting);
    m_status->setConnected(m_devices.display->connected());
}

void PosDevicesPage::syncPrinterBox()
{
    const QString saved = savedPrinter();
    QStringList entries;
    for (const platform::PrinterInfo& printer : m_printers) {
        entries << printer.name;
    }
    // A saved printer that is not listed now, perhaps because it is switched off, stays
    // selectable. With P1 saved and only P2 found, the entries are P2, P1 and index 1 is selected;
    // without this the box would show the "ask each time" hint although a printer is stored.
    if (!saved.isEmpty() && !entries.contains(saved)) {
        entries << saved;
    }
    fillDropDown(m_printerBox, entries, saved, QStringLiteral("Uliza kila mara (dirisha)"));
}

void PosDevicesPage::syncPortBox()
{
    const QString saved = savedPort();
    QStringList entries = m_ports;
    // As with printers, a saved port that is unplugged now is still shown. The "no COM port" hint
    // therefore appears only when nothing was found and nothing is saved.
    if (!saved.isEmpty() && !entries.contains(saved)) {
        entries << saved;
    }
    fillDropDown(m_portBox, entries, saved,
        entries.isEmpty() ? QStringLiteral("Hakuna COM port") : QStringLiteral("Chagua"));
}

void PosDevicesPage::snack(const QString& text)
{
    showSnackBar(this, text);
}

// Used for port and speed: an open connection still has the old values, so it is closed and the
// user connects again. store runs first, so the new value is written before the disconnect starts;
// the disconnect is launched and not awaited.
void PosDevicesPage::changeLink(const std::function<void()>& store)
{
    store();
    launchDetached(
        m_devices.display->disconnect(), [] {}, QStringLiteral("CustomerDisplay.disconnect"));
    sync();
}

// ---- actions -----------------------------------------------------------------------------

void PosDevicesPage::refresh()
{
    // The two listings run independently, so a slow printer query does not hold back the ports,
    // and each one redraws when it is done.
    launchDetached(
        loadPrinters(), [] {}, QStringLiteral("PosDevicesPage.printers"));
    launchDetached(
        loadPorts(), [] {}, QStringLiteral("PosDevicesPage.ports"));
}

QCoro::Task<> PosDevicesPage::loadPrinters()
{
    const LifetimeGuard guard(this);
    QList<platform::PrinterInfo> printers;
    if (platform::Printing* printing = m_devices.printing) {
        auto listing = printing->printers();
        const platform::PrintResult<QList<platform::PrinterInfo>> listed = co_await std::move(listing);
        if (listed) {
            printers = *listed;
        } else {
            // A failed listing leaves printers empty and carries on, so the previous list is
            // replaced by an empty one and the box keeps just the saved printer.
            debugLog(QStringLiteral("PosDevicesPage: no printer list: ") + listed.error().reason);
        }
    }
    if (!guard) {
        co_return;
    }
    m_printers = printers;
    // The system's default printer is stored only while none is saved, so refreshing does not
    // overwrite a choice. If no printer is marked as default, the setting stays empty.
    if (savedPrinter().isEmpty()) {
        for (const platform::PrinterInfo& printer : printers) {
            if (printer.isDefault) {
                writeSetting<const QString&>(&PosSettings::setPrinterName, printer.name, "printerName");
                break;
            }
        }
    }
    // Counts every listing that finishes while the page is alive, including a failed one and one
    // without a printing service.
    ++m_printerListings;
    sync();
}

QCoro::Task<> PosDevicesPage::loadPorts()
{
    const LifetimeGuard guard(this);
    // A shared pointer held by the coroutine itself keeps the transport alive during the wait,
    // even if the page and its m_devices are gone by then.
    const std::shared_ptr<DisplayTransport> transport = m_devices.ports;
    auto listing = transport->listPorts();
    const QStringList ports = co_await std::move(listing);
    if (!guard) {
        co_return;
    }
    m_ports = ports;
    ++m_portListings;
    sync();
}

void PosDevicesPage::connectDisplay()
{
    // Stops a second press from starting another attempt. The flag is set inside runConnect before
    // its first wait, so it is already true when launchDetached returns.
    if (!m_connecting) {
        launchDetached(
            runConnect(), [] {}, QStringLiteral("PosDevicesPage.connect"));
    }
}

void PosDevicesPage::testDisplay()
{
    launchDetached(
        runTest(), [] {}, QStringLiteral("PosDevicesPage.test"));
}

void PosDevicesPage::testDrawer()
{
    launchDetached(
        runDrawer(), [] {}, QStringLiteral("PosDevicesPage.drawer"));
}

void PosDevicesPage::printTestReceipt()
{
    // Looked up again at the press, since the button's state dates from the last sync and the
    // sales or rights may have changed.
    const std::optional<SaleEntry> sale = testSale();
    if (!sale || !m_context.business) {
        return;
    }
    launchDetached(
        printReceipt(m_context.business, m_devices.printing, *sale),
        [](const ReceiptPrintResult& result) {
            if (!result) {
                debugLog(QStringLiteral("PosDevicesPage: test receipt not printed: ") + result.error());
            }
        },
        QStringLiteral("printReceipt"));
}

QCoro::Task<> PosDevicesPage::runConnect()
{
    const QString port = savedPort();
    // Checked before m_connecting is set, so this early return has no flag to clear.
    if (port.isEmpty()) {
        snack(QStringLiteral("Chagua port ya display kwanza."));
        co_return;
    }
    const LifetimeGuard guard(this);
    CustomerDisplay* display = m_devices.display;
    m_connecting = true;
    // Redraws right away so that the button is disabled during the wait.
    sync();
    auto opening = display->connect();
    bool ok = co_await std::move(opening);
    if (!guard) {
        co_return;
    }
    // Cleared as soon as the port attempt ends, so the button is usable again while the test frame
    // is still being sent.
    m_connecting = false;
    sync();
    if (ok) {
        // The port can open and still refuse the first frame: then the
        // transport has closed it again and the display is not reachable.
        auto showing = display->test();
        // Replaces the result of opening, so success is reported only when the port opened and the
        // test frame went through.
        ok = co_await std::move(showing);
        if (!guard) {
            co_return;
        }
    }
    // Names the port read at the start, even if another one has been chosen during the wait.
    snack(ok ? QStringLiteral("Display imeunganishwa. Inapaswa kuonyesha 12345.")
             : QStringLiteral("Haikuunganishwa kwenye ") + port + QStringLiteral(". Jaribu port nyingine."));
}

QCoro::Task<> PosDevicesPage::runTest()
{
    const LifetimeGuard guard(this);
    // Does not connect first; a false result is reported as a display that is not connected.
    auto showing = m_devices.display->test();
    const bool ok = co_await std::move(showing);
    if (!guard) {
        co_return;
    }
    snack(ok ? QStringLiteral("Imetumwa: display inapaswa kuonyesha 12345.")
             : QStringLiteral("Display haijaunganishwa."));
}

QCoro::Task<> PosDevicesPage::runDrawer()
{
    // Asked again at the press: the right may have been withdrawn meanwhile.
    if (!mayOpenDrawer()) {
        // Redraws so that the button the user just pressed turns disabled, in line with the right
        // that is now missing.
        sync();
        co_return;
    }
    const LifetimeGuard guard(this);
    auto opening = m_devices.openDrawer();
    const bool ok = co_await std::move(opening);
    if (!guard) {
        co_return;
    }
    // Success means only that the command was sent, so the text asks the user to look at the
    // drawer. The failure text names the two things to check, the chosen printer and the cable.
    snack(ok ? QStringLiteral("Amri imetumwa. Droo inapaswa kufunguka.")
             : QStringLiteral(
                 "Imeshindwa. Hakikisha printer imechaguliwa na droo imechomekwa kwenye printer."));
}

} // namespace tendaro::more
