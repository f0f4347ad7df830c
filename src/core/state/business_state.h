#pragma once
// BusinessState: the one in-memory ledger of the active shop. It holds the
// shop's records as lists, keeps them in step with the shop's boxes in the
// record store, sends every change to the cloud through FirestoreService, and
// emits changed() once after each change so that open screens rebuild.
//
// Every changing operation follows one pattern: change memory, write the box,
// hand the cloud write to FirestoreService without waiting for it (a failure
// is only logged), then emit changed() once. An operation that finds nothing
// to do returns without writing or emitting. Reads never emit.
//
// A box write of an operation that fails (a full disk, a closed box) undoes
// the whole operation: memory and the boxes go back to how they were, its
// cloud writes are taken back, changed() is not emitted, and
// lastWriteFailed() tells the screen that nothing was saved.
// A failed box write of a cloud merge is logged and reported the same way,
// after changed(); the merge keeps what it did.
//
// The public part is grouped by concern for the screens; the private part by
// the file that holds it: business_state.cpp (start-up, shops, write
// helpers), business_state_profile.cpp, business_state_products.cpp,
// stock_batches.cpp, business_state_sales.cpp, business_state_refunds.cpp,
// business_state_losses.cpp, business_state_people.cpp,
// business_state_figures.cpp, cloud_documents.cpp, business_state_merges.cpp,
// business_state_merge_turns.cpp, business_state_merge_lists.cpp,
// business_state_sync.cpp and business_state_recovery.cpp.
// Everything runs on the UI thread.

#include "cloud/cloud_error.h"
#include "cloud/field_value.h"
#include "cloud/subscription.h"
#include "core/state/cloud_documents.h"
#include "core/state/refund_shares.h"
#include "core/util/retry_timer.h"
#include "models/customer.h"
#include "models/product.h"
#include "models/sale.h"
#include "models/stock_loss.h"
#include "store/box.h"
#include "store/value.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <tl/expected.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace morv {
class MorvImpl;
}

namespace tendaro {

class FirestoreService;
class SyncEngine;
struct CloudDelta;

namespace test {
class BusinessStateAccess;
}

// The outcome of start-up, a change of shop or the device wipe: nothing, or
// the error text (the record store's error as a rule).
using LedgerResult = tl::expected<void, QString>;

class BusinessState : public QObject
{
    Q_OBJECT
public:
    using ProductList = QList<std::shared_ptr<Product>>;
    using BatchList = QList<std::shared_ptr<StockBatch>>;

    // ==== shop and start-up: boxes, active shop, actor, profile =================

    // Takes the cloud data service and the record store (neither owned; both
    // outlive the ledger). Binds no box: call init() first.
    explicit BusinessState(FirestoreService& cloud, morv::MorvImpl& store, QObject* parent = nullptr);
    ~BusinessState() override;

    // Base names of a shop's nine boxes, in the order they are opened.
    static const QStringList& shopBoxBaseNames();
    static QString defaultBusinessName();
    static QStringList defaultExpenseCategories();
    // The Swahili text the shell shows when the device's storage failed.
    static QString storageErrorText();
    // "products" for the main shop (no id), else "products__<id>". The store
    // lower-cases the name.
    static QString boxName(const QString& base, const std::optional<QString>& shopId);
    // Opens the shop's nine boxes in shopBoxBaseNames() order (an open box
    // is simply returned, a missing one created empty). Fails with the
    // store's error text.
    static QCoro::Task<LedgerResult> openShopBoxes(morv::MorvImpl& store, std::optional<QString> shopId);

    // Start-up: reads "activeShopId" from the open "auth" box (absent, "" or
    // an invalid id mean the main shop), opens a branch's boxes, tells the
    // cloud the active shop, binds and loads. Does not emit. The main shop's
    // boxes and "auth" must already be open.
    QCoro::Task<LedgerResult> init();
    // Makes another shop active: nullopt or "" is the main shop. Stops the
    // cloud listeners, opens the shop's boxes, empties memory, records the
    // choice in "auth" ("activeShopId", and the branch in "knownShops"),
    // binds, loads and emits. Fails, changing nothing but the stopped
    // listeners, when the boxes cannot be opened or the id is not a valid
    // shop id.
    QCoro::Task<LedgerResult> switchShop(std::optional<QString> shopId);
    // Erases the device's shop data: memory, the bound boxes, every known
    // branch's boxes (deleted from disk) and the two "auth" keys; ends bound
    // to the main shop with empty boxes, then emits. A failed clear of a
    // bound box ends the wipe with that error.
    QCoro::Task<LedgerResult> clearLocalData();
    const std::optional<QString>& activeShopId() const { return m_activeShopId; }

    // Whether the last changing operation could not store its records on
    // the device and was undone (nothing of it is saved; memory is as it
    // was). Cleared by the next operation.
    bool lastWriteFailed() const { return m_lastWriteFailed; }

    // Several operations stored together or not at all: while one lives,
    // the operations run inside it, changed() waits for its end, and a
    // failed box write of any of them undoes them all. commit() ends it
    // (the destructor does when it was not called): false when it was
    // undone, which lastWriteFailed() then also says.
private:
    class WriteScope;

public:
    class Operation
    {
    public:
        explicit Operation(BusinessState& state);
        ~Operation();
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;
        bool commit();

    private:
        BusinessState& state_;
        std::unique_ptr<WriteScope> scope_;
    };

    // The owner's notice about box files the store had to recover, once:
    // empty when there is none or it was taken already.
    QString takeRecoveryNotice();

    // Who is acting: the owner (isOwner) or a seller; an empty name becomes
    // "Muuzaji". Does not emit.
    void setActor(bool isOwner, const QString& name);
    const QString& actorName() const { return _actorName; }
    bool actorIsAdmin() const { return _actorIsAdmin; }

    // The business profile. Every setter changes memory, puts the profile
    // box key(s), merges the fields with "updatedAt" into the shop document
    // without waiting, and notifies.
    const QString& businessName() const { return m_businessName; }
    const QString& businessPhone() const { return m_businessPhone; }
    const QString& businessAddress() const { return m_businessAddress; }
    const QString& businessEmail() const { return m_businessEmail; }
    const QString& tdrType() const { return m_tdrType; }
    const QString& logoB64() const { return m_logoB64; }
    const QString& businessTin() const { return m_businessTin; }
    // The logo's bytes, decoded once and kept; nullopt without a logo or when
    // the stored text does not decode (tried again at the next call).
    std::optional<QByteArray> businessLogo() const;
    // "+255 712 345 678", "+" and the stored number when it has another
    // form, or "---".
    QString businessPhoneDisplay() const;
    // The digits of `text`; nine of them shown as "123-456-789".
    static QString formatTin(const QString& text);
    QString businessTinDisplay() const { return formatTin(m_businessTin); }

    // Writes even when nothing changed. The phone is stored normalised.
    void updateBusinessProfile(const QString& address, const QString& name, const QString& phone);
    // Trimmed and lower-cased; nothing happens when that is the current e-mail.
    void updateBusinessEmail(const QString& email);
    // The same without the cloud write (registration sends the e-mail itself).
    void setLocalEmail(const QString& email);
    // Keeps the digits only. False, changing nothing, unless 0 or 9 digits
    // remain; true without a write when they equal the current TIN.
    bool updateBusinessTin(const QString& text);
    // nullopt removes the logo.
    void updateBusinessLogo(const std::optional<QByteArray>& bytes);
    void updateTdrType(const QString& type);

    // ==== products and stock: products, batches, categories, stock losses =======
    // The lists themselves. Screens never change them, nor the records they
    // point at: every change goes through an operation.

    const ProductList& products() const { return m_products; }
    // A new product or item made to order. Tracked goods with stock and no
    // batches get their opening batch; batches that come with it are kept.
    void addProduct(const Product& product);
    // Many new products at once (the CSV import), each by addProduct's rule:
    // one box write holding them all (each product whole or absent after a
    // crash), their cloud writes in one batch, and changed() once. An empty
    // list does nothing. A list moved in is let go before the cloud's writes
    // are made.
    void addProducts(QList<Product> products);
    // A new service; nothing is checked or added.
    void addService(const Product& product);
    // Replaces the stored product with the same id by this edited copy. A
    // change of a tracked product's stock adds a correction batch (a rise;
    // at the newest batch's cost when isFix) or realigns the batches (a fall).
    void updateProduct(const Product& product, bool isFix);
    // Switches an item made to order on or off; only the id is used.
    void setAvailable(const Product& product, bool available);
    // Removes every product with that id, also from box and cloud when none
    // is held.
    void deleteProductById(const QString& id);
    // Receives a batch as given; only the product's id is used. False,
    // changing nothing, when no product with that id is held.
    bool addStockBatch(const Product& product, const StockBatch& batch);

    const QStringList& customCategories() const { return m_customCategories; }
    // The products' categories and the custom ones, trimmed, without empty
    // texts or duplicates, ordered by UTF-16 code unit (case-sensitive).
    QStringList categories() const;
    // Trimmed; an empty name or one already in the list does nothing.
    void addCustomCategory(const QString& name);

    // Newest first.
    const QList<StockLoss>& stockLosses() const { return m_stockLosses; }
    // Takes `quantity` of tracked goods out of stock, oldest batches first, and
    // records the loss at their cost (0 cost and value for a count correction).
    // False, changing nothing, for an unknown product, a service, an item made
    // to order, a quantity below 1 or more than the stock.
    bool recordStockLoss(const QString& note, const QString& productId, qint64 quantity,
        const QString& reason, const QString& recordedBy);
    // Removes the loss and, unless a refund booked it (those goods never came
    // back into stock), gives its quantity back to the product's stock.
    void deleteStockLoss(const QString& id);

    // ==== sales =================================================================
    // Every cart line must carry its product.

    // Newest sale date first; sales of the same moment by order number. The
    // same order after recording, after a cloud merge and after a load.
    const QList<std::shared_ptr<SaleEntry>>& salesHistory() const { return m_salesHistory; }
    // salesHistory less the sales the cloud refused for rights: what every money figure counts.
    QList<std::shared_ptr<SaleEntry>> countedSales() const;
    // The sale recordOrder recorded last, while salesHistory still holds it;
    // null otherwise. A back-dated sale is not first in salesHistory, so the
    // till takes the sale it just recorded from here.
    std::shared_ptr<const SaleEntry> lastRecordedSale() const;
    // The sale in salesHistory with that order number; null when there is none.
    std::shared_ptr<const SaleEntry> saleByOrderNumber(const QString& orderNumber) const;
    // The first problem that blocks selling the cart, as the Swahili text the
    // screen shows; nullopt when there is none. Invalid quantities and items
    // switched off are reported before any shortage of stock.
    std::optional<QString> stockProblem(const QList<OrderItem>& items) const;
    // A new order number that no sale in the sales box or in memory uses:
    // "TDR" and seven random characters; after 20 numbers in use, "TDR" and
    // the time in base 36.
    QString generateOrderNumber();
    // Records the cart as a sale dated `date` (the caller's: the moment of
    // saving unless the user picked a day): takes tracked goods out of their
    // batches oldest first for the cost of goods, lowers the stock, clamps the
    // discount to [0, subtotal] and puts the sale at its place in salesHistory. False,
    // changing nothing, when stockProblem finds a problem.
    bool recordOrder(const std::optional<QString>& customerName, const std::optional<QString>& customerPhone,
        const DateTime& date, qint64 discount, const QList<OrderItem>& items,
        const std::optional<QString>& note, bool paid, const std::optional<QString>& paymentMethod,
        const QString& sellerName);
    // Deletes the sale and gives back to stock, per line of tracked goods, the
    // units sold less those its refunds already took back (restocked or
    // written off). Its refunds and their stock losses stay. Nothing happens
    // for an unknown order number.
    void cancelOrder(const QString& orderNumber);

    // ==== refunds and payments: refunds, debt payments, expenses ================

    // Newest first.
    const QList<RefundEntry>& refunds() const { return m_refunds; }
    // What returning `items` of the sale would come to, without changing
    // anything: the units allowed per line (each line matched to the sale's
    // lines of the same product and unit price, never more than remain
    // unrefunded), the money and the cash back. The refund screen shows it;
    // processRefund books exactly it.
    RefundQuote refundQuote(const QString& orderNumber, const QList<RefundItem>& items) const;
    // Books the refund of refundQuote(orderNumber, items): the returned goods
    // go back into stock (restock) or are written off as returned damaged
    // (a stock loss per line; services change no stock), the sale's money is
    // recomputed and the refund joins `refunds`. Returns whether anything was
    // refunded: false, changing nothing, when the sale is gone or no unit of
    // the request is refundable.
    bool processRefund(const QList<RefundItem>& items, const QString& orderNumber, const QString& reason,
        const QString& recordedBy, bool restock);
    // Records a later payment on a sale's debt; the sale takes the payment's
    // method when it becomes paid. Returns whether it was recorded: false,
    // changing nothing, when the sale is gone or the amount is below 1 or above
    // the sale's unpaid rest.
    bool makePartialPayment(
        qint64 amount, const DateTime& date, const QString& orderNumber, const QString& paymentMethod);

    // Newest first as loaded; a new expense goes first.
    const QList<std::shared_ptr<Expense>>& expenses() const { return m_expenses; }
    const QStringList& expenseCategories() const { return m_expenseCategories; }
    void addExpense(const Expense& expense);
    void deleteExpense(const QString& id);
    // The owner sees every expense; anyone else the non-private ones they
    // recorded themselves, or all non-private ones with the permission.
    QList<std::shared_ptr<Expense>> expensesVisibleTo(
        bool canSeeOthers, bool isOwner, const QString& userName) const;
    // Trimmed; an empty name or one already in the list does nothing.
    void addExpenseCategory(const QString& name);

    // ==== people: customers, suppliers, sellers, notes, activity ================

    const QList<std::shared_ptr<Customer>>& customers() const { return m_customers; }
    void addCustomer(const Customer& customer);
    void updateCustomer(const Customer& customer);
    void deleteCustomer(const QString& id);

    const QList<std::shared_ptr<Supplier>>& suppliers() const { return m_suppliers; }
    void addSupplier(const Supplier& supplier);
    void updateSupplierInfo(
        const QString& businessName, const QString& name, const QString& phone, const QString& supplierId);
    // A payment to the supplier; nothing happens for an amount below 1 or
    // an unknown supplier.
    void paySupplier(qint64 amount, const DateTime& date, const QString& method, const QString& supplierId);
    // Goods taken on credit ("mzigo"); same rules as paySupplier.
    void addSupplierCredit(qint64 amount, const DateTime& date, const QString& supplierId);
    void deleteSupplier(const QString& id);

    // Whether any sale or expense names this seller (exact comparison).
    bool sellerHasRecords(const QString& name) const;

    // A new list, the note added last first.
    QList<std::shared_ptr<AppNote>> notes() const;
    void addNote(const AppNote& note);
    void updateNote(const AppNote& note);
    void deleteNote(const QString& id);

    // The activity entries the cloud last delivered, as stored.
    const QList<cloud::FieldMap>& activityLog() const { return m_activityLog; }

    // ==== figures: stock, money and the kind of business ========================
    // Read-only and never notifying. Money is whole shillings; "today" and
    // calendar days are local and follow DateTime::now().

    // Units sold per day over the 28 days up to today (sales not marked
    // refunded, services left out), per product id. Kept until the sales
    // list changes, the shop changes or the day turns.
    const QHash<QString, double>& dailyVelocity() const;
    // Whole days the stock lasts at that speed; nullopt for services,
    // untracked items, no stock or no recent sales.
    std::optional<qint64> daysLeft(const Product& product) const;
    // Stock of 5 or less, or lasting under 8 days.
    bool isLowStock(const Product& product) const;
    qint64 lowStockCount() const;
    // The earliest expiry of the batches with stock (else the product's own)
    // lies 0 to 5 whole days from now.
    bool isExpiringSoon(const Product& product) const;
    qint64 expiringSoonCount() const;
    // The stock on hand costed batch by batch in stored order; what the
    // batches do not cover at the product's buying price.
    static qint64 stockCostOf(const Product& product);
    qint64 totalBuyingStockValue() const;
    qint64 totalSellingStockValue() const;
    // The sale's lines; for an old sale without lines, one line made up from
    // the product of its name, or none.
    QList<SaleItemEntry> itemsOf(const SaleEntry& sale) const;
    // The sales since `since` (not marked refunded), the discount spread over
    // the lines, without the units refunds took back; the second counts the
    // service lines only.
    qint64 revenueSince(const DateTime& since) const;
    qint64 serviceRevenueSince(const DateTime& since) const;
    // With `onlySeller` these two count only the sales recorded under that
    // seller name (for a viewer who may not see the others').
    qint64 todaySales(const std::optional<QString>& onlySeller = std::nullopt) const;
    // Today's net sales against yesterday's in percent; nullopt when
    // yesterday had none.
    std::optional<double> todaySalesChangePercent(
        const std::optional<QString>& onlySeller = std::nullopt) const;
    // `isOwner` counts private expenses too.
    qint64 expensesForDay(const DateTime& day, bool isOwner) const;
    qint64 todayExpensesFor(bool isOwner) const;
    qint64 weeklyExpensesFor(bool isOwner) const;
    qint64 monthlyExpensesFor(bool isOwner) const;
    qint64 stockLossForDay(const DateTime& day) const;
    // The day's cash received less its cost of goods (SaleEntry::receipts:
    // net of money paid back, the goods kept shared over the money kept),
    // expenses and losses. With `onlySeller` only that seller's sales and the
    // expenses and losses he recorded count.
    qint64 netProfitForDay(
        const DateTime& day, bool isOwner, const std::optional<QString>& onlySeller = std::nullopt) const;
    qint64 todayNetProfitFor(bool isOwner, const std::optional<QString>& onlySeller = std::nullopt) const;
    bool hasGoods() const;
    bool hasDishes() const;
    bool isFoodBusiness() const;
    bool showDishOptions() const;
    // Goes up with every change notification: the velocity cache's key.
    quint64 salesRevision() const { return m_salesRevision; }

    // ==== cloud: listeners, data sync, pull to refresh ==========================
    // Other devices' changes arrive through the change-feed sync engine when
    // the shop turns "syncV2" on, else through live listeners on products,
    // sales, customers and expenses; the shop document, notes, suppliers,
    // stock losses and the activity log always come through live listeners.

    // Starts the cloud listeners once. Without a cloud session it waits for
    // the cloud and a signed-in user, then starts by itself. Safe to call
    // again at any time: a second call while listening or waiting does
    // nothing.
    void startCloudListeners();
    // Stops every cloud listener and the sync engine.
    void stopCloudListeners();
    // Pull to refresh: flushes the queued writes, then runs one engine pass
    // (without an engine: one read of the shop document), bounded by 20
    // seconds. False when nothing could be synced: no cloud session, writes
    // still queued after the flush, or a failed or slow pass.
    QCoro::Task<bool> syncNow();
    // Pictures are not uploaded on this platform: completes at once.
    QCoro::Task<> uploadPendingImages();
    // ---- the books as cloud documents (business_state_rebuild.cpp) ----
    // For a cloud rebuilt from the books: the active shop's own document
    // (its profile) and every record, each whole as the books hold it.
    QList<BooksDocument> booksDocuments() const;
    // The same for another shop of the device, read from its boxes (opened
    // when closed) without making it the active shop; the store's error text
    // when they cannot be read.
    static QCoro::Task<tl::expected<QList<BooksDocument>, QString>> booksDocumentsOf(
        FirestoreService& cloud, morv::MorvImpl& store, std::optional<QString> shopId);
    // Until when (microseconds since the epoch, the app's clock) the books of a
    // shop heard every change the cloud made to it: when this device last
    // stopped following it. Nothing when it never followed it.
    static std::optional<qint64> heardUntil(morv::MorvImpl& store, const std::optional<QString>& shopId);
    // Whether the books of a shop were hearing the cloud when this device
    // last stopped, or was stopped: noted when hearing starts, removed when
    // it stops (after heardUntil is noted).
    static bool wasHearing(morv::MorvImpl& store, const std::optional<QString>& shopId);
    // The active shop's records that the cloud never confirmed (no write of
    // them was confirmed, no delivery carried them) and that no queued write
    // is sending: a wipe of the device would lose them.
    int unconfirmedRecordCount() const;
    // Set while the engine's first download of the shop runs.
    bool bootstrapping() const { return _bootstrapping; }
    bool isListening() const { return _listening; }
    // Records the cloud delivered wait for room on the disk.
    bool holdsUnstoredRecords() const { return !_unstored.isEmpty(); }
    // The books are being compared with a rebuilt cloud (_takeRebuiltCloud).
    bool comparingWithRebuiltCloud() const { return _resendingToRebuilt; }
    bool isWaitingForCloud() const { return _waitingForCloud; }
    // The running sync engine, if data sync uses one.
    const SyncEngine* syncEngine() const { return _engine.get(); }
    // Bookkeeping key (profile box, list of texts): synced collections whose
    // box was recovered and that the sync engine downloads whole once.
    static constexpr const char* kRefillKey = "sync_refill";

signals:
    // After every change, once.
    void changed();
    // A box write of a cloud merge failed; memory kept the change. (An
    // operation's failure is told by lastWriteFailed().)
    void storageError(const QString& error);

private:
    // The sync engine's local side calls the merges; the tests reach the
    // helpers they check alone.
    friend class BusinessSyncLocal;
    friend class test::BusinessStateAccess;

    using ValueBox = morv::Box<morv::Value>;

    // ---- binding and loading (business_state.cpp) ----
    void _bindBoxes(const std::optional<QString>& shopId);
    void _loadFromBoxes();
    void _loadRefunds();
    void _resetMemory();
    void _resetProfileFields();
    std::shared_ptr<ValueBox> _authBox() const;

    // ---- operations that undo themselves (business_state.cpp) ----
    // WriteScope is declared in business_state_writes.h.
    // Keeps the record's contents (batches included) so that a failed
    // operation can put them back; call before changing a held product in
    // place.
    void _touch(const std::shared_ptr<Product>& product);
    // Marks where the box stands before the operation's first write to it,
    // so that a failed operation can cut it back there.
    void _markBox(const std::shared_ptr<morv::BoxBaseImpl>& box);
    // Ends the open scope: true when the operation's writes all landed.
    bool _endScope();
    void _rollBack(WriteScope& scope);

    // ---- write helpers (business_state.cpp, business_state_writes.h) ----
    // Runs one box write; a failure is logged and reported at the next
    // _notify. A missing box (the ledger used before init) counts as a failure.
    template <class Fn> void _boxWrite(const QString& what, Fn&& write);
    template <class E, class V>
    void _boxPut(const std::shared_ptr<morv::Box<E>>& box, const QString& key, V value);
    // The same, but nothing is written when the box already holds an equal
    // value (a cloud delivery that repeats what is stored); true when it wrote.
    template <class E, class V>
    bool _boxPutChanged(const std::shared_ptr<morv::Box<E>>& box, const QString& key, V value);
    template <class E> void _boxDelete(const std::shared_ptr<morv::Box<E>>& box, const QString& key);
    void _noteStorageFailure(const QString& what, const QString& error);
    // A box write of what the cloud delivered; one the disk refused is
    // tried again (_storeUnstored) until the box holds what memory holds.
    template <class Fn> void _storeDelivered(const QString& collection, const QString& id, Fn&& write);
    // Makes the box of every record a delivery could not store hold what
    // memory holds (the record, or nothing); what the disk still refuses is
    // tried again later. Said nowhere on screen: the delivery's own failure was.
    void _storeUnstored();
    // Ends the operation's scope, if one is open, then emits changed() and
    // storageError() when a box write failed since the last call; when the
    // failed write belonged to the scope, the operation is undone and
    // nothing is emitted. False when the operation was undone.
    bool _notify();

    // ---- cloud writes, not waited for (business_state.cpp) ----
    // Lets a write of the cloud data service run on by itself; its failure is
    // logged as failurePrefix followed by the error.
    void _sendCloud(QCoro::Task<cloud::CloudResult<void>> write, QString failurePrefix);

    // ---- business profile and categories (business_state_profile.cpp) ----
    // Adds the names to the shop document's list under `key` by array union,
    // without waiting. An empty list sends nothing.
    void _pushCategories(const QString& key, const QStringList& names);
    // The stored form of the business phone: "255" and the national digits,
    // or "---" when there is none.
    static QString _normalizePhone(const QString& text);

    // ---- products (business_state_products.cpp) ----
    qsizetype _productIndex(const QString& id) const;
    // The product's fields as addProduct and updateProduct send them; `stock`
    // is left out when absent. With `stamp`, it is the document's time.
    static cloud::FieldMap _productToMap(const Product& product, std::optional<cloud::FieldValue> stock,
        const documents::StampText* stamp = nullptr);
    void _putProduct(const std::shared_ptr<Product>& product);

    // ---- stock moves of the sale, refund and loss operations ----
    // Changes of products' stock by one operation, one entry per product in
    // the order first touched.
    struct StockMove
    {
        std::shared_ptr<Product> product;
        qint64 delta = 0;
    };
    static void _addStockMove(QList<StockMove>& moves, const std::shared_ptr<Product>& product, qint64 delta);
    // Puts the moved products into their box in one write and sends each
    // one's stock increment and batches to its cloud document.
    void _commitStockMoves(const QList<StockMove>& moves, const QString& failurePrefix);

    // ---- sales (business_state_sales.cpp) ----
    // _productIndex through an id index: a hit is checked against the list
    // (and the index rebuilt when it is stale), a miss is confirmed by a scan,
    // so the index never gives a wrong answer, only a slower one.
    qsizetype _findProduct(const QString& id) const;
    // The index's checked hit, or -1 on a miss it did not confirm.
    qsizetype _productSlot(const QString& id) const;
    // Builds that index afresh.
    void _indexProducts() const;
    // stockProblem, also giving the index in `products` of each line's stored
    // product (-1 when none); `stored` is complete only when there is no problem.
    std::optional<QString> _cartProblem(const QList<OrderItem>& items, QList<qsizetype>& stored) const;
    qsizetype _saleIndex(const QString& orderNumber) const;
    // The one order of salesHistory: whether `a` is listed before `b`.
    static bool _saleListedBefore(const SaleEntry& a, const SaleEntry& b);
    void _sortSalesHistory();
    // Whether a sale in memory has that order number. Backed by an index kept
    // for the current salesHistory; rebuilt when the list's size moved
    // without it.
    bool _orderNumberInMemory(const QString& orderNumber);
    void _forgetOrderNumberIndex();

    // ---- refunds (business_state_refunds.cpp) ----
    // Writes `refunds` as one JSON text under the profile key "refunds".
    void _saveRefunds();
    // A millisecond id for a payment or refund, above the last one given.
    QString _nextMillisId(const DateTime& now);

    // ---- stock losses (business_state_losses.cpp) ----
    // Stores and sends one loss without notifying.
    void _addLossEntry(const StockLoss& loss);
    // The same for several, in one write of the losses box; each goes to the
    // front of stockLosses in turn.
    void _addLossEntries(const QList<StockLoss>& losses);
    // A loss id "<micros>", or "<micros>_<suffix>" when a suffix is given,
    // with the microseconds moved on until no loss held and no id in `taken`
    // has it: a fixed clock must not make two losses share a key.
    QString _freeLossId(qint64 micros, const QString& suffix, const QSet<QString>& taken) const;

    // ---- people (business_state_people.cpp) ----
    void _saveSupplier(qsizetype position, std::shared_ptr<Supplier> supplier, cloud::FieldMap fields);
    cloud::FieldMap _supplierDelta(
        const Supplier& supplier, qint64 debtChange = 0, qint64 paidChange = 0) const;
    void _logSellerActivity(const QString& type, const QString& detail, qint64 amount = 0);

    // ---- the cloud document form of the records (cloud_documents.cpp) ----
    // Whole documents of records the cloud never confirmed, sent again when
    // a delivery lacks them.
    cloud::FieldMap _fullDocOf(const Product& product) const;
    cloud::FieldMap _fullDocOf(const SaleEntry& sale) const;
    cloud::FieldMap _fullDocOf(const Customer& customer) const;
    cloud::FieldMap _fullDocOf(const Expense& expense) const;
    cloud::FieldMap _fullDocOf(const Supplier& supplier) const;
    cloud::FieldMap _fullDocOf(const AppNote& note) const;
    cloud::FieldMap _fullDocOf(const StockLoss& loss) const;
    // Whether a record that a whole delivery of the collection lacks goes:
    // only when not queued and once confirmed by the cloud (the rest are
    // sent again, see _resendMissing).
    bool _mayPrune(const QString& collection, const QString& id, const QSet<QString>& pendingIds) const;
    template <class R>
    void _resendMissing(const QString& collection, const QList<R>& records, const QSet<QString>& cloudIds,
        const QSet<QString>& pendingIds);
    // After a whole delivery: the cloud holds its ids, and the books were
    // compared with it.
    void _noteWholeDelivery(const QString& collection, const QSet<QString>& cloudIds);

    // ---- cloud merges (business_state_merges.cpp, _merge_turns.cpp, _merge_lists.cpp) ----
    // What a whole delivery of a change-set collection lacks of the books.
    struct DeliveryGaps;
    // Changes made on other devices, merged into memory and the boxes. Called
    // by the cloud listeners and the sync engine on the UI thread; each runs
    // to its end without waiting. A record with a write of this device still
    // in the pending-write queue is never overwritten or removed: its cloud
    // change is held back and merged from a later delivery. A document that
    // fails to read is logged and skipped; a delivery with such a document
    // removes nothing.

    // Change sets of "products", "sales", "customers" and "expenses".
    void _mergeCloudProducts(const CloudDelta& delta);
    void _mergeCloudSales(const CloudDelta& delta);
    void _mergeCloudCustomers(const CloudDelta& delta);
    void _mergeCloudExpenses(const CloudDelta& delta);
    // A listener's delivery of `collection` through `merge`: at once, unless
    // it is the first whole delivery and a large one. That one is merged in
    // slices of changed documents, a few per event-loop turn, so that the
    // window keeps answering while a large catalogue is compared with the
    // books; deliveries coming meanwhile wait their turn.
    void _mergeInTurn(
        const QString& collection, void (BusinessState::*merge)(const CloudDelta&), const CloudDelta& delta);
    void _mergeWaitingSlices();
    void _postMergeTurn();
    // Calls f(list, box) with the memory list and the box of a change-set
    // collection; does nothing for another collection.
    template <class F> void _withChangeSet(const QString& collection, F&& f);
    // The same, and for "suppliers" and "notes" too.
    template <class F> void _withDeliveredList(const QString& collection, F&& f);
    // Pieces of work, a turn's worth each, comparing a large whole delivery
    // of a change-set collection with the books before its last slice.
    void _gapsInBox(const QString& collection, const std::shared_ptr<DeliveryGaps>& gaps,
        const std::optional<morv::Key>& after);
    void _queueGapSteps(const QString& collection, const QList<cloud::FieldMap>& docs,
        const std::shared_ptr<DeliveryGaps>& gaps);
    // Whole collections of "suppliers", "notes" and "stock_losses". Notify on
    // every delivery. One answered from the cache only adds and updates.
    void _mergeCloudSuppliers(const QList<cloud::FieldMap>& docs, bool fromCache = false);
    void _mergeCloudNotes(const QList<cloud::FieldMap>& docs, bool fromCache = false);
    void _mergeCloudStockLosses(const QList<cloud::FieldMap>& docs, bool fromCache = false);
    // The entry list of a record whose cloud document held an entry twice,
    // sent back once in place of the cloud's (the list as merged).
    void _mendSupplierEntries(const Supplier& supplier);
    void _mendSalePayments(const SaleEntry& sale);
    template <class R>
    std::shared_ptr<R> _withOneEntryPerId(
        const std::shared_ptr<morv::Box<R>>& box, const QString& key, const R& record);
    // Records the sync engine found deleted in the cloud (one of the four
    // change-set collections); it leaves queued ids out itself.
    void _removeSynced(const QString& collection, const QSet<QString>& ids);
    // Records a whole download of the sync engine no longer found: only
    // those the cloud confirmed go (_removeSynced); the others are sent
    // again.
    void _removeVanished(const QString& collection, const QSet<QString>& ids);
    // The documents of the delta to merge: the changed ones and those held
    // back earlier, minus those with queued writes (held back again).
    QList<cloud::FieldMap> _pickChanged(
        const QString& collection, const CloudDelta& delta, const QString& idKey);
    // The refunds carried by sale documents, added once each by id.
    void _mergeCloudRefunds(const QList<cloud::FieldMap>& saleDocs);
    // The shop document (nullopt while it does not exist).
    void _mergeCloudProfile(const std::optional<cloud::FieldMap>& data);
    // Adds the cloud's names missing locally, stores the list when it grew and
    // pushes the local names the cloud lacks. Returns whether it grew.
    bool _mergeCategoryList(const cloud::FieldValue& cloudValue, QStringList& local, const QString& key);
    // Forgets the held-back ids and which collections were pruned; the
    // next delivery of each collection prunes again.
    void _forgetMergeState();
    template <class R, class Read>
    void _mergeChangeSet(const QString& collection, const QString& idKey, QList<std::shared_ptr<R>>& list,
        const std::shared_ptr<morv::Box<R>>& box, Read read, const CloudDelta& delta);
    // Applies a whole collection; false when a document failed to read (then
    // nothing was removed). An answer from the cache removes nothing either.
    template <class R, class Read>
    bool _mergeWholeList(const QString& collection, QList<std::shared_ptr<R>>& list,
        const std::shared_ptr<morv::Box<R>>& box, const QList<cloud::FieldMap>& docs, bool fromCache,
        Read read);
    template <class E>
    void _pruneBox(const QString& collection, const std::shared_ptr<morv::Box<E>>& box,
        const QSet<QString>& cloudIds, const QSet<QString>& pendingIds);
    // Removes from the list, or resends, the records a whole delivery lacks
    // (gaps.lacking); then deletes the box entries it lacks that are not
    // held (gaps.lackingInBox). Queued records are kept. Returns whether the
    // list changed.
    template <class R>
    bool _pruneGaps(const QString& collection, QList<std::shared_ptr<R>>& list,
        const std::shared_ptr<morv::Box<R>>& box, const DeliveryGaps& gaps, const QSet<QString>& pendingIds);
    // Keeps the local lines and payments where the cloud's sale lost them,
    // and sends them back.
    void _healSale(SaleEntry& incoming, const SaleEntry& local);

    // ---- cloud listeners and data sync (business_state_sync.cpp) ----
    void _waitForCloudThenStart();
    QCoro::Task<> _cloudWaitLoop();
    QCoro::Task<> _startDataSync();
    void _startLegacyListeners();
    void _startEngine(quint64 startNumber);
    void _stopDataSync();
    // Another till's cloud was rebuilt from nothing (FirestoreService::
    // replacedCloudCopy): the books are treated as the till that hosts it
    // treats an older copy. What the earlier copy confirmed counts as unsent,
    // nothing is removed because the new copy lacks it, and each shop's
    // records go again where the new copy lacks them or holds a version
    // these books heard (or wrote) before they stopped hearing that shop
    // (heardUntil); a version the cloud got later stays, and those it holds
    // count as confirmed by it, as a delivery's would. Other shops than
    // the active one only for the owner (a seller's go where a delivery
    // lacks them). Does nothing before the listeners start; tried again at
    // the next start or reconnection when the cloud cannot be read.
    void _takeRebuiltCloud();
    struct RebuiltShop
    {
        std::optional<QString> shopId;
        QList<BooksDocument> docs;
    };
    QCoro::Task<> _resendToRebuiltCloud(QString copy, QList<RebuiltShop> shops);
    // The listeners heard the cloud (a delivery not from the cache), or
    // stopped hearing it: until then the books heard every change of the
    // active shop (heardUntil is noted).
    void _heard(bool fromCache);
    // The branches this device opened (valid ids only).
    QStringList _knownBranches();
    void _stopHearing();
    void _noteHearing();

    static constexpr std::chrono::milliseconds kSyncFlagTimeout{8000};
    static constexpr std::chrono::milliseconds kCloudWaitStep{30000};
    static constexpr std::chrono::milliseconds kSyncNowTimeout{20000};
    static constexpr std::chrono::milliseconds kSyncRetryInterval{30000};

    // ---- damaged box files (business_state_recovery.cpp) ----
    static QString recoveryNoticeText(const QStringList& boxes);
    // For boxes whose last write of many records was cut short (a crash)
    // and left out whole.
    static QString cutWriteNoticeText(const QStringList& boxes);
    // Takes the store's recoveries: logs each, marks a recovered synced
    // collection for a full download, and keeps the notice for the owner.
    void _noteStoreRecoveries();

    // ==== the ledger's data ======================================================
    // Their order is that of construction and, reversed, of destruction.

    // Set while the cloud listeners run.
    bool _listening = false;
    // Set while they hear the cloud itself, not only the cache.
    bool _hearing = false;
    // The note that they hear is still to be written (a full disk).
    bool _hearingToNote = false;
    // Per collection, the ids of delivered records the disk refused: books
    // that heard a record keep it once there is room, before a lost or
    // older cloud copy can take the only other copy away.
    QHash<QString, QSet<QString>> _unstored;
    // Tries them again: soon, then less often while the disk stays full.
    RetryTimer _unstoredRetry{
        std::chrono::milliseconds(500), std::chrono::seconds(16), [this] { _storeUnstored(); }};
    // Box writes refused so far (a write compares it before and after).
    quint64 _boxWriteFailures = 0;
    // Set while the books are sent to a rebuilt cloud.
    bool _resendingToRebuilt = false;
    QMetaObject::Connection _reachabilityWatch;
    // Tells of the cloud's copy (_takeRebuiltCloud), once listening began.
    QMetaObject::Connection _cloudCopyWatch;
    // Restarts data sync when the shop's change-feed switch flips while the
    // listeners run. Filled by the data-sync start; empty does nothing.
    std::function<void()> _restartDataSync;

    bool _waitingForCloud = false;
    bool _bootstrapping = false;
    bool _engineFailed = false;
    quint64 _syncGeneration = 0;
    cloud::Subscription _cloudWait;
    std::unique_ptr<SyncEngine> _engine;
    cloud::Subscription _productsSub;
    cloud::Subscription _salesSub;
    cloud::Subscription _customersSub;
    cloud::Subscription _expensesSub;
    cloud::Subscription _notesSub;
    cloud::Subscription _suppliersSub;
    cloud::Subscription _activitySub;
    cloud::Subscription _lossesSub;
    cloud::Subscription _profileSub;

    QStringList _recoveredBoxes;
    QStringList _cutWriteBoxes;

    // The merges' memory: ids held back per collection, collections pruned,
    // slices of deliveries still to merge.
    QHash<QString, QSet<QString>> _heldBackIds;
    QSet<QString> _prunedCollections;
    std::deque<std::function<void()>> _slicesToMerge;
    bool _mergeTurnPosted = false;
    // Per collection, the ids that deliveries waiting behind slices bring
    // again (with how many such deliveries): the slices before them leave
    // those documents, already stale, to them.
    QHash<QString, QHash<QString, int>> _idsComingAgain;
    // While the last slice of a sliced delivery merges: what the delivery
    // lacks, worked out in the turns before.
    std::shared_ptr<const DeliveryGaps> _gapsOfDelivery;

    FirestoreService& _cloud;
    morv::MorvImpl& m_store;

    std::shared_ptr<ValueBox> _profileBox;
    std::shared_ptr<morv::Box<Product>> _productsBox;
    std::shared_ptr<morv::Box<SaleEntry>> _salesBox;
    std::shared_ptr<morv::Box<Expense>> _expensesBox;
    std::shared_ptr<morv::Box<Customer>> _customersBox;
    std::shared_ptr<morv::Box<Supplier>> _suppliersBox;
    std::shared_ptr<morv::Box<AppNote>> _notesBox;
    std::shared_ptr<morv::Box<std::string>> _lossesBox;

    std::optional<QString> m_activeShopId;
    QList<cloud::FieldMap> m_activityLog;

    QString m_businessName;
    QString m_businessPhone;
    QString m_businessAddress;
    QString m_businessEmail;
    QString m_tdrType;
    QString m_logoB64;
    // Filled by businessLogo() on first read.
    mutable std::optional<QByteArray> _logoBytes;
    QString m_businessTin;
    QList<std::shared_ptr<Customer>> m_customers;
    ProductList m_products;
    QStringList m_customCategories;
    QList<std::shared_ptr<SaleEntry>> m_salesHistory;
    QString _actorName;
    bool _actorIsAdmin = true;
    QList<RefundEntry> m_refunds;
    QList<std::shared_ptr<Expense>> m_expenses;
    QStringList m_expenseCategories;
    QList<std::shared_ptr<Supplier>> m_suppliers;
    QList<StockLoss> m_stockLosses;
    QList<std::shared_ptr<AppNote>> _notes;

    // The first box failure since the last _notify, reported there.
    std::optional<QString> m_storageFailure;
    // The open operation's scope (the outermost), or null.
    WriteScope* m_scope = nullptr;
    // Scopes open inside m_scope; their _notify() waits for its end.
    int m_scopeNesting = 0;
    bool m_lastWriteFailed = false;

    // Product id -> index in m_products, for _findProduct.
    mutable QHash<QString, qsizetype> m_productSlots;
    mutable qsizetype m_productSlotsOf = -1;

    // The order number of the sale recordOrder recorded last.
    QString m_lastRecordedOrder;

    // The order numbers of salesHistory, for _orderNumberInMemory.
    QSet<QString> m_orderNumbers;
    qsizetype m_orderNumbersOf = -1;

    // The last millisecond id given to a payment or refund (_nextMillisId).
    qint64 m_lastMillisId = 0;

    // The velocity cache of the figures and what it was computed for: the
    // revision, the number of sales, the shop and the local day
    // [dayStart, dayEnd).
    struct VelocityKey
    {
        quint64 revision = 0;
        qsizetype sales = 0;
        std::optional<QString> shop;
        DateTime dayStart;
        DateTime dayEnd;
    };
    mutable std::optional<QHash<QString, double>> _velocityCache;
    mutable VelocityKey _velocityKey;
    mutable quint64 m_salesRevision = 0;
    mutable bool m_revisionWatched = false;
};

} // namespace tendaro
