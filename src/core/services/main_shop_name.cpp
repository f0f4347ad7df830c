/*
 * Looks up the main shop's name in the record store and falls back to a fixed name.
 */
#include "main_shop_name.h"

#include "store/morv.h"
#include "store/value.h"

#include <exception>

namespace tendaro {

QString mainShopName(morv::MorvImpl& store)
{
    const QString fallback = QStringLiteral("Duka Kuu");
    try {
        // A closed box is not opened here; it just gives the fallback.
        if (!store.isBoxOpen("profile")) {
            return fallback;
        }
        const morv::Value value = store.box<morv::Value>("profile")->get("businessName");
        // Only text counts; a stored empty text is returned as it is.
        if (const auto* text = value.getIf<std::string>()) {
            return QString::fromStdString(*text);
        }
    } catch (const std::exception&) {
        // An unreadable profile names no shop.
    }
    return fallback;
}

QString mainShopName()
{
    return mainShopName(morv::Morv());
}

} // namespace tendaro
