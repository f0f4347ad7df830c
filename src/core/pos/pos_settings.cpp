/*
 * Gives typed access to settings held as key and value pairs in a replaceable store. Getters pass
 * a key and a default to text, integer or flag, which throw when the stored value has another
 * type; setters wrap their value and put it directly. Both reach the store through box, which
 * chooses it anew on each call. No value is cached here, so a change shows at the next read.
 */
#include "pos_settings.h"

#include "store/morv.h"
#include "store/morv_error.h"

#include <cstdint>
#include <utility>

namespace tendaro {

namespace {

// These strings are the stored keys: after renaming one, values saved under the old key are no
// longer found and the default applies.
constexpr const char* kPrinterName = "printerName";
constexpr const char* kReceiptMm = "receiptMm";
constexpr const char* kAutoPrint = "autoPrint";
constexpr const char* kDrawerOnCash = "drawerOnCash";
constexpr const char* kDisplayType = "displayType";
constexpr const char* kDisplayPort = "displayPort";
constexpr const char* kDisplayBaud = "displayBaud";

// The device-wide box "pos" of the record store, looked up at each use: the
// start-up opens it untyped before the first screen and keeps it open.
class RecordStorePosBox final : public PosSettingsStore
{
public:
    morv::Value get(const std::string& key, const morv::Value& defaultValue) const override
    {
        return box()->get(key, defaultValue);
    }
    void put(const std::string& key, morv::Value value) override { box()->put(key, std::move(value)); }

private:
    // MorvError "Box not found. ..." when the box is not open.
    static std::shared_ptr<morv::Box<morv::Value>> box() { return morv::Morv().box<morv::Value>("pos"); }
};

std::shared_ptr<PosSettingsStore>& installedStore()
{
    // Created at first use, so it does not depend on the initialization order of other statics. It
    // is null until setStore is called.
    static std::shared_ptr<PosSettingsStore> store;
    return store;
}

// Never returning is what lets the typed readers dereference their pointer after the null check.
[[noreturn]] void wrongType(const char* key, const char* expected, const morv::Value& found)
{
    throw morv::TypeError("type '" + found.typeName() + "' is not a subtype of type '" + expected
        + "' (pos key \"" + key + "\")");
}

morv::Value textValue(const QString& s)
{
    // UTF-8 here and in text's fromStdString, so non-ASCII names survive the round trip.
    return morv::Value(s.toStdString());
}

} // namespace

void PosSettings::setStore(std::shared_ptr<PosSettingsStore> store)
{
    installedStore() = std::move(store);
}

PosSettingsStore& PosSettings::box()
{
    static RecordStorePosBox recordStore;
    // A null store falls through to the record store. The result is a plain reference without a
    // share of ownership, so use it at once and do not keep it across a setStore call.
    if (const auto& store = installedStore()) {
        return *store;
    }
    return recordStore;
}

QString PosSettings::text(const char* key, const char* fallback)
{
    // The default is wrapped in the type checked below, so a missing key passes the same check as
    // a stored text.
    const morv::Value v = box().get(key, morv::Value(std::string(fallback)));
    const auto* s = v.getIf<std::string>();
    if (!s) {
        wrongType(key, "String", v);
    }
    return QString::fromStdString(*s);
}

qint64 PosSettings::integer(const char* key, qint64 fallback)
{
    const morv::Value v = box().get(key, morv::Value(static_cast<long long>(fallback)));
    // Nothing is converted: a number stored as the text "80" is refused, not parsed.
    const auto* i = v.getIf<std::int64_t>();
    if (!i) {
        wrongType(key, "int", v);
    }
    return *i;
}

bool PosSettings::flag(const char* key, bool fallback)
{
    const morv::Value v = box().get(key, morv::Value(fallback));
    // The pointer is tested, not the value, so a stored false stays distinct from a wrong type.
    const auto* b = v.getIf<bool>();
    if (!b) {
        wrongType(key, "bool", v);
    }
    return *b;
}

QString PosSettings::printerName()
{
    return text(kPrinterName, "");
}

void PosSettings::setPrinterName(const QString& value)
{
    box().put(kPrinterName, textValue(value));
}

qint64 PosSettings::receiptMm()
{
    return integer(kReceiptMm, 80);
}

void PosSettings::setReceiptMm(qint64 value)
{
    box().put(kReceiptMm, morv::Value(static_cast<long long>(value)));
}

bool PosSettings::autoPrint()
{
    return flag(kAutoPrint, true);
}

void PosSettings::setAutoPrint(bool value)
{
    box().put(kAutoPrint, morv::Value(value));
}

bool PosSettings::drawerOnCash()
{
    return flag(kDrawerOnCash, true);
}

void PosSettings::setDrawerOnCash(bool value)
{
    box().put(kDrawerOnCash, morv::Value(value));
}

QString PosSettings::displayType()
{
    // With this default a device that was never set up sends nothing to a display.
    return text(kDisplayType, "off");
}

void PosSettings::setDisplayType(const QString& value)
{
    // Stored unchecked. CustomerDisplay compares the exact text, so "LED8" would count as a text
    // display.
    box().put(kDisplayType, textValue(value));
}

QString PosSettings::displayPort()
{
    return text(kDisplayPort, "");
}

void PosSettings::setDisplayPort(const QString& value)
{
    box().put(kDisplayPort, textValue(value));
}

qint64 PosSettings::displayBaud()
{
    return integer(kDisplayBaud, 2400);
}

void PosSettings::setDisplayBaud(qint64 value)
{
    // Read only when CustomerDisplay connects, so an open port keeps its speed until the next
    // connect.
    box().put(kDisplayBaud, morv::Value(static_cast<long long>(value)));
}

} // namespace tendaro
