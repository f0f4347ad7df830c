#pragma once
// The counter's device settings. They belong to this computer, not to the
// shop: they live in the device-wide record-store box "pos", are never synced
// and survive sign-out and shop switches.

#include "store/value.h"

#include <QString>

#include <memory>
#include <string>

namespace tendaro {

// Key-value access to the box "pos". By default PosSettings uses the record
// store's open box "pos"; tests install an in-memory one.
class PosSettingsStore
{
public:
    virtual ~PosSettingsStore() = default;
    // The value under key, or defaultValue when the key is absent. Never
    // touches the disk.
    virtual morv::Value get(const std::string& key, const morv::Value& defaultValue) const = 0;
    // Visible to get() at once; the store persists it on its own schedule.
    virtual void put(const std::string& key, morv::Value value) = 0;
};

// Static accessors over the box "pos"; no state of its own. UI thread only.
//
// Failure: while the box "pos" is not open every call throws morv::MorvError
// ("Box not found. Did you forget to call Morv.openBox()?"); a stored value of
// another type than the key's makes the getter throw morv::TypeError.
// Setters check nothing; the record store writes synchronously.
class PosSettings
{
public:
    PosSettings() = delete;

    // Replaces the box "pos" (tests); nullptr goes back to the record store's.
    static void setStore(std::shared_ptr<PosSettingsStore> store);

    // "" = no saved printer: receipts use the print dialog, the drawer is unreachable.
    static QString printerName();
    static void setPrinterName(const QString& value);
    // Receipt paper width in millimetres (80 or 58).
    static qint64 receiptMm();
    static void setReceiptMm(qint64 value);
    static bool autoPrint();
    static void setAutoPrint(bool value);
    static bool drawerOnCash();
    static void setDrawerOnCash(bool value);
    // "off", "led8" or "vfd".
    static QString displayType();
    static void setDisplayType(const QString& value);
    // The customer display's serial port ("COM3" on Windows, "/dev/ttyUSB0" on Linux); "" = none.
    static QString displayPort();
    static void setDisplayPort(const QString& value);
    static qint64 displayBaud();
    static void setDisplayBaud(qint64 value);

private:
    // The open box "pos".
    static PosSettingsStore& box();
    static QString text(const char* key, const char* fallback);
    static qint64 integer(const char* key, qint64 fallback);
    static bool flag(const char* key, bool fallback);
};

} // namespace tendaro
