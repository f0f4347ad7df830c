// The name the main shop goes by in lists of shops.
#pragma once

#include <QString>

namespace morv {
class MorvImpl;
}

namespace tendaro {

// The main shop's "profile" key "businessName"; "Duka Kuu" when it is
// missing or cannot be read.
QString mainShopName(morv::MorvImpl& store);
// The same in the process-wide record store.
QString mainShopName();

} // namespace tendaro
