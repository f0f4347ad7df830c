// Who may see and change what on the stock lists: the owner passes every
// check; a seller has the flags the owner granted; nobody signed in (or no
// accounts state at all) has none.
#pragma once

namespace tendaro {
class AuthState;
}

namespace tendaro::inventory {

struct StockRights
{
    bool owner = false;
    bool viewProducts = false;
    bool addProducts = false;
    bool viewBuyingPrice = false;
    // The edit form: its delete button, the descriptive fields (name,
    // category, unit, stock switch, expiry, description, picture), the
    // prices and the stock to add.
    bool deleteProduct = false;
    bool editInfo = false;
    bool editPrice = false;
    bool addStock = false;
    // The product screen's sales and batch sections, and whether they take
    // the other sellers' sales too.
    bool viewHistory = false;
    bool viewOtherSales = false;

    // The stock value column of the desktop table.
    bool viewStockValue() const { return owner; }

    // The rights of the user signed in to `auth` (none for a null `auth`).
    static StockRights of(const AuthState* auth);
};

} // namespace tendaro::inventory
