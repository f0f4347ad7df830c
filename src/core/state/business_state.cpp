// BusinessState: construction, the shop's boxes, start-up, loading, the
// change of shop, the device wipe, and the write helpers every operation uses.

#include "core/state/business_state.h"

#include "core/services/firestore_service.h"
#include "core/services/sync_engine.h"
#include "core/state/books_shop.h"
#include "core/state/business_state_writes.h"
#include "core/state/detached.h"
#include "core/state/entry_lists.h"
#include "models/account.h"
#include "models/numbers.h"
#include "models/shop_id.h"
#include "store/morv.h"

#include <nlohmann/json.hpp>

#include <QPointer>
#include <QStringBuilder>

#include <algorithm>
#include <exception>

namespace tendaro {

namespace {

const QString kAuthBox = QStringLiteral("auth");
const QString kActiveShopIdKey = QStringLiteral("activeShopId");
const QString kKnownShopsKey = QStringLiteral("knownShops");
const QString kRefundsKey = QStringLiteral("refunds");
// Returned by a coroutine that finds its BusinessState gone after a co_await; a constant of the
// file can still be read then, a member cannot.
const QString kGone = QStringLiteral("the ledger was destroyed while it waited");

std::string utf8(const QString& s)
{
    return s.toStdString();
}

QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// A shop id given by a caller: "" is the main shop.
std::optional<QString> normalisedShopId(const std::optional<QString>& id)
{
    if (!id || id->isEmpty()) {
        return std::nullopt;
    }
    return id;
}

// A text value of the profile or auth box; nullopt when absent or null.
// Any other kind is a type error.
std::optional<QString> textValue(const morv::Value* v, const QString& key)
{
    if (v == nullptr || v->isNull()) {
        return std::nullopt;
    }
    if (const auto* s = v->getIf<std::string>()) {
        return QString::fromStdString(*s);
    }
    throw morv::TypeError("type '" + v->typeName() + "' is not a subtype of type 'String?' in type cast (key "
        + utf8(key) + ")");
}

// A list of texts; nullopt when absent or null. A non-text element or a value
// of another kind is a type error.
std::optional<QStringList> textListValue(const morv::Value* v, const QString& key)
{
    if (v == nullptr || v->isNull()) {
        return std::nullopt;
    }
    QStringList out;
    // The same texts may be stored as a StringList or as a general List. The second form is
    // checked element by element, and one element of another kind refuses the whole list.
    if (const auto* strings = v->getIf<morv::StringList>()) {
        for (const auto& s : *strings) {
            out << QString::fromStdString(s);
        }
        return out;
    }
    if (const auto* list = v->getIf<morv::List>()) {
        for (const auto& e : *list) {
            const auto* s = e.getIf<std::string>();
            if (s == nullptr) {
                throw morv::TypeError("type '" + e.typeName()
                    + "' is not a subtype of type 'String' in type cast (key " + utf8(key) + ")");
            }
            out << QString::fromStdString(*s);
        }
        return out;
    }
    throw morv::TypeError("type '" + v->typeName()
        + "' is not a subtype of type 'List<String>?' in type cast (key " + utf8(key) + ")");
}

morv::StringList toStringList(const QStringList& list)
{
    morv::StringList out;
    out.reserve(static_cast<std::size_t>(list.size()));
    for (const auto& s : list) {
        out.push_back(utf8(s));
    }
    return out;
}

// ---- the refunds list as kept under the profile key "refunds" ----

QString doubleJsonText(double d)
{
    // The text keeps the mark of a floating number: 1500.0 gives "1500.0", where QString::number
    // alone would give "1500". The 17 digits used for the remaining values are enough to read the
    // same double back.
    if (d == static_cast<double>(truncateToInt(d)) && std::abs(d) < 1e15) {
        return QString::number(truncateToInt(d)) + QStringLiteral(".0");
    }
    return QString::number(d, 'g', 17);
}

// A member read leniently: absent or null is "", any other value its text.
QString jsonText(const nlohmann::ordered_json& obj, const char* key)
{
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) {
        return QString();
    }
    if (it->is_string()) {
        return QString::fromStdString(it->get<std::string>());
    }
    if (it->is_number_float()) {
        return doubleJsonText(it->get<double>());
    }
    // An integer 12 becomes "12", true becomes "true", and a nested value its compact JSON.
    return QString::fromStdString(it->dump());
}

// The whole part of a number; anything else 0.
qint64 jsonNumber(const nlohmann::ordered_json& obj, const char* key)
{
    const auto it = obj.find(key);
    if (it == obj.end()) {
        return 0;
    }
    if (it->is_number_integer()) {
        // The JSON parser keeps a non-negative integer as unsigned and a negative one as signed,
        // so each is read in its own type.
        return it->is_number_unsigned() ? static_cast<qint64>(it->get<std::uint64_t>())
                                        : it->get<std::int64_t>();
    }
    if (it->is_number_float()) {
        // The fraction is cut, not rounded: 12.9 counts as 12.
        return truncateToInt(it->get<double>());
    }
    return 0;
}

// Each member is read on its own with a fallback, so an absent or odd one costs that member and
// not the refund.
RefundEntry refundFromJson(const nlohmann::ordered_json& obj)
{
    RefundEntry r;
    r.orderNumber = jsonText(obj, "order");
    r.id = jsonText(obj, "id");
    r.amount = jsonNumber(obj, "amount");
    r.reason = jsonText(obj, "reason");
    const auto date = obj.find("date");
    std::optional<DateTime> parsed;
    if (date != obj.end() && date->is_string()) {
        parsed = DateTime::tryParse(QString::fromStdString(date->get<std::string>()));
    }
    // A refund without a readable date gets the moment of loading.
    r.date = parsed.value_or(DateTime::now());
    const auto items = obj.find("items");
    if (items != obj.end() && items->is_array()) {
        for (const auto& item : *items) {
            // An item that is no object is left out, while the refund and its other items stay.
            if (!item.is_object()) {
                continue;
            }
            r.items.append(RefundItem{
                .productId = jsonText(item, "productId"),
                .productName = jsonText(item, "productName"),
                .unit = jsonText(item, "unit"),
                .quantity = jsonNumber(item, "quantity"),
                .sellingPrice = jsonNumber(item, "sellingPrice"),
                .buyingPrice = jsonNumber(item, "buyingPrice"),
            });
        }
    }
    // Kept since the cloud entry's whole form is rebuilt from the books;
    // lists written before hold none of them.
    if (obj.contains("cashBack") && obj["cashBack"].is_number()) {
        // Assigned only when a number is there: jsonNumber would turn an absent amount into 0,
        // while here the field keeps its default.
        r.cashBack = jsonNumber(obj, "cashBack");
    }
    if (const auto restock = obj.find("restock"); restock != obj.end() && restock->is_boolean()) {
        r.restock = restock->get<bool>();
    }
    if (const auto by = obj.find("recordedBy"); by != obj.end() && by->is_string()) {
        r.recordedBy = QString::fromStdString(by->get<std::string>());
    }
    return r;
}

// Comparing b with a puts the later date first. std::sort is not stable, so entries with equal
// dates come out in no fixed order.
template <class T> void sortNewestFirst(QList<T>& list, auto dateOf)
{
    std::sort(list.begin(), list.end(), [&](const T& a, const T& b) { return dateOf(b) < dateOf(a); });
}

} // namespace

// ---- construction and constants --------------------------------------------------

const QStringList& BusinessState::shopBoxBaseNames()
{
    // clearLocalData deletes a branch's boxes by this list. A box added to openShopBoxes but not
    // here would stay on the disk after a wipe.
    static const QStringList names = {
        QStringLiteral("profile"),
        QStringLiteral("products"),
        QStringLiteral("sales"),
        QStringLiteral("expenses"),
        QStringLiteral("customers"),
        QStringLiteral("suppliers"),
        QStringLiteral("notes"),
        QStringLiteral("stock_losses"),
        QStringLiteral("sellers"),
    };
    return names;
}

QString BusinessState::defaultBusinessName()
{
    return QStringLiteral("Jina la Biashara");
}

QStringList BusinessState::defaultExpenseCategories()
{
    return {
        QStringLiteral("Chakula"),
        QStringLiteral("Umeme"),
        QStringLiteral("Bando"),
        QStringLiteral("Usafiri"),
        QStringLiteral("Usafi"),
        QStringLiteral("Kodi ya Pango"),
        QStringLiteral("Mishahara"),
        QStringLiteral("Matengenezo"),
    };
}

QString BusinessState::storageErrorText()
{
    return QStringLiteral(
        "Imeshindikana kuhifadhi kwenye kifaa hiki. Hakikisha diski ina nafasi ya kutosha.");
}

// No box is bound here: _profileBox and its fellows are set by _bindBoxes, so init() has to
// succeed before the boxes are used.
BusinessState::BusinessState(FirestoreService& cloud, morv::MorvImpl& store, QObject* parent)
    : QObject(parent)
    , _cloud(cloud)
    , m_store(store)
    , _actorName(QStringLiteral("Admin"))
{
    _resetProfileFields();
    m_expenseCategories = defaultExpenseCategories();
    // A sale refused for rights leaves every figure.
    connect(&_cloud, &FirestoreService::writesRefused, this, [this](const QStringList& collections) {
        if (collections.contains(QStringLiteral("sales"))) {
            emit changed();
        }
    });
}

BusinessState::~BusinessState()
{
    // A till closed with room again keeps what it heard; nothing is tried
    // again after this.
    _unstoredRetry.stop();
    _storeUnstored();
}

QString BusinessState::boxName(const QString& base, const std::optional<QString>& shopId)
{
    // For shop "b2" the base "products" gives "products__b2"; the main shop uses the bare
    // "products". Only nullopt counts as the main shop here, and an empty id would give
    // "products__", so callers pass the id through booksShopId or a validity check first.
    if (!shopId) {
        return base;
    }
    return base % QStringLiteral("__") % *shopId;
}

// Opens one shop's nine boxes and stops at the first failure, leaving those already open as they
// are. The id is taken by value, so the coroutine has its own copy; the store is a reference and
// must outlive the task. The record type given for a name must be the one _bindBoxes asks for.
QCoro::Task<LedgerResult> BusinessState::openShopBoxes(morv::MorvImpl& store, std::optional<QString> shopId)
{
    try {
        shopId = booksShopId(store, shopId);
        const auto name = [&](const char* base) { return utf8(boxName(QString::fromLatin1(base), shopId)); };
        store.openBox<morv::Value>(name("profile"));
        store.openBox<Product>(name("products"));
        store.openBox<SaleEntry>(name("sales"));
        store.openBox<Expense>(name("expenses"));
        store.openBox<Customer>(name("customers"));
        store.openBox<Supplier>(name("suppliers"));
        store.openBox<AppNote>(name("notes"));
        store.openBox<std::string>(name("stock_losses"));
        store.openBox<AppUser>(name("sellers"));
    } catch (const std::exception& e) {
        co_return tl::unexpected(errorText(e));
    }
    co_return LedgerResult{};
}

// Maps the id through booksShopId just as openShopBoxes does, so both arrive at the same box
// names; opening has to come first for a branch. Only the box names use the mapped id:
// m_activeShopId and the cloud keep the id as it was given. The sellers box is opened with the
// others but not held here.
void BusinessState::_bindBoxes(const std::optional<QString>& named)
{
    const std::optional<QString> shopId = booksShopId(m_store, named);
    const auto name = [&](const char* base) { return utf8(boxName(QString::fromLatin1(base), shopId)); };
    _profileBox = m_store.box<morv::Value>(name("profile"));
    _productsBox = m_store.box<Product>(name("products"));
    _salesBox = m_store.box<SaleEntry>(name("sales"));
    _expensesBox = m_store.box<Expense>(name("expenses"));
    _customersBox = m_store.box<Customer>(name("customers"));
    _suppliersBox = m_store.box<Supplier>(name("suppliers"));
    _notesBox = m_store.box<AppNote>(name("notes"));
    _lossesBox = m_store.box<std::string>(name("stock_losses"));
    _noteStoreRecoveries();
}

std::shared_ptr<BusinessState::ValueBox> BusinessState::_authBox() const
{
    // The auth box belongs to the device and not to a shop, so it is fetched by its bare name and
    // stays the same through a change of shop.
    return m_store.box<morv::Value>(utf8(kAuthBox));
}

// ---- start-up -------------------------------------------------------------------------

QCoro::Task<LedgerResult> BusinessState::init()
{
    // Reads the stored choice of shop, opens that shop's boxes, then sets the active id, tells the
    // cloud, binds and loads, in that order. Without a usable id nothing is opened here and the
    // main shop's boxes are only bound. Exceptions from the store or from a value of the wrong
    // kind become the returned error.
    try {
        const auto auth = _authBox();
        std::optional<QString> shopId;
        const morv::Value stored = auth->get(utf8(kActiveShopIdKey));
        if (!stored.isNull()) {
            // Its text form; a stored kind no shop id can have is refused below.
            QString text
                = QStringLiteral("<") + QString::fromStdString(stored.typeName()) + QStringLiteral(">");
            if (const auto* str = stored.getIf<std::string>()) {
                text = QString::fromStdString(*str);
            } else if (const auto* number = stored.getIf<std::int64_t>()) {
                text = QString::number(*number);
            }
            // An empty text is how switchShop records the main shop, so it leaves shopId unset
            // without a log line.
            if (!text.isEmpty()) {
                if (isValidShopId(text)) {
                    shopId = text;
                } else {
                    debugLog(
                        QStringLiteral("init: invalid activeShopId refused, using the main shop: ") + text);
                }
            }
        }
        if (shopId) {
            // The object may be destroyed while the coroutine is suspended. The guard then turns
            // null, and no member may be touched after the co_await until it has been checked.
            QPointer<BusinessState> self(this);
            auto opened = co_await openShopBoxes(m_store, shopId);
            if (!self) {
                co_return tl::unexpected(kGone);
            }
            if (!opened) {
                co_return opened;
            }
        }
        m_activeShopId = shopId;
        _cloud.setActiveShop(shopId);
        _bindBoxes(shopId);
        _loadFromBoxes();
    } catch (const std::exception& e) {
        co_return tl::unexpected(errorText(e));
    }
    co_return LedgerResult{};
}

// Kept apart from _resetMemory because switchShop does not need it: _loadFromBoxes assigns each of
// these fields, with a fallback for absent values. clearLocalData loads nothing afterwards and
// calls both.
void BusinessState::_resetProfileFields()
{
    m_businessName = defaultBusinessName();
    m_businessPhone = QStringLiteral("---");
    m_businessAddress.clear();
    m_businessEmail.clear();
    m_tdrType.clear();
    m_logoB64.clear();
    m_businessTin.clear();
    // These bytes go with m_logoB64 and must be dropped when that text is replaced.
    _logoBytes.reset();
}

// Has to run before _loadFromBoxes when another shop was loaded: that method appends to the lists,
// and the former shop's records would otherwise stay among the new ones.
void BusinessState::_resetMemory()
{
    // What other books still lacked comes again from the cloud when they
    // are opened.
    _unstored.clear();
    m_products.clear();
    m_salesHistory.clear();
    m_lastRecordedOrder.clear();
    _forgetOrderNumberIndex();
    m_expenses.clear();
    m_customers.clear();
    m_suppliers.clear();
    _notes.clear();
    m_stockLosses.clear();
    m_refunds.clear();
    m_activityLog.clear();
    m_customCategories.clear();
    m_expenseCategories = defaultExpenseCategories();
    _logoBytes.reset();
}

// Copies the bound boxes into memory and expects the lists to be empty. A profile text of the
// wrong kind throws out of here, and init or switchShop returns it as an error; an unreadable
// stock loss or refunds list is only logged and the load goes on.
void BusinessState::_loadFromBoxes()
{
    const auto text = [&](const char* key, const QString& fallback) {
        const morv::Value v = _profileBox->get(key);
        return textValue(&v, QString::fromLatin1(key)).value_or(fallback);
    };
    m_businessName = text("businessName", defaultBusinessName());
    // Only the copy in memory is normalised; the stored text stays as it was written.
    m_businessPhone = _normalizePhone(text("businessPhone", QStringLiteral("---")));
    m_businessAddress = text("businessAddress", QString());
    m_businessEmail = text("businessEmail", QString());
    m_tdrType = text("tdrType", QString());
    m_logoB64 = text("logoB64", QString());
    m_businessTin = text("businessTin", QString());

    {
        const morv::Value v = _profileBox->get("customCategories");
        if (auto list = textListValue(&v, QStringLiteral("customCategories"))) {
            m_customCategories.append(*list);
        }
    }
    {
        const morv::Value v = _profileBox->get("expenseCategories");
        // A stored list replaces the default categories outright, even when it is empty. The
        // defaults set by the constructor or _resetMemory remain only if nothing is stored.
        if (auto list = textListValue(&v, QStringLiteral("expenseCategories"))) {
            m_expenseCategories = *list;
        }
    }

    m_products.reserve(static_cast<qsizetype>(_productsBox->length()));
    for (auto&& p : _productsBox->values()) {
        m_products.append(p);
    }
    // Built while loading: in a large catalogue the first lookup would
    // otherwise build it, in the turn of a sale or a cloud delivery.
    _indexProducts();
    m_salesHistory.reserve(static_cast<qsizetype>(_salesBox->length()));
    for (auto&& s : _salesBox->values()) {
        if (s && repeatsAnId(s->payments)) {
            // The folded copy also takes the loaded record's place in memory, so the history never
            // shows the doubled payments.
            s = _withOneEntryPerId(_salesBox, s->orderNumber, *s);
        }
        m_salesHistory.append(s);
    }
    _sortSalesHistory();
    for (auto&& e : _expensesBox->values()) {
        m_expenses.append(e);
    }
    sortNewestFirst(m_expenses, [](const std::shared_ptr<Expense>& e) { return e->date; });
    for (auto&& c : _customersBox->values()) {
        m_customers.append(c);
    }
    for (auto&& s : _suppliersBox->values()) {
        if (s && repeatsAnId(s->payments)) {
            s = _withOneEntryPerId(_suppliersBox, s->id, *s);
        }
        m_suppliers.append(s);
    }
    for (auto&& n : _notesBox->values()) {
        _notes.append(n);
    }
    for (auto&& json : _lossesBox->values()) {
        if (!json) {
            continue;
        }
        // The try is inside the loop, so one unreadable entry is skipped and the ones after it
        // still load.
        try {
            m_stockLosses.append(StockLoss::fromJsonText(QString::fromStdString(*json)));
        } catch (const std::exception& e) {
            debugLog(QStringLiteral("stock loss parse error: ") + errorText(e));
        }
    }
    sortNewestFirst(m_stockLosses, [](const StockLoss& l) { return l.date; });
    _loadRefunds();
}

// A stored record whose entry list holds an entry twice (kept so before the
// lists were merged by id), folded and stored again. The cloud's copy is
// mended when its delivery comes: it may hold entries this copy lacks.
template <class R>
std::shared_ptr<R> BusinessState::_withOneEntryPerId(
    const std::shared_ptr<morv::Box<R>>& box, const QString& key, const R& record)
{
    // The folding is done on a copy, and the record handed in keeps its payments. The key must be
    // the one the record is stored under, an order number for sales and an id for suppliers, or
    // the write would add a second record.
    auto folded = std::make_shared<R>(record);
    keepOneEntryPerId(folded->payments);
    _boxPut(box, key, folded);
    return folded;
}

// All refunds of a shop are one JSON text in the profile box. An absent value, or one that is no
// text, leaves m_refunds as it is; a text that does not parse is logged and stays in the box
// untouched.
void BusinessState::_loadRefunds()
{
    const morv::Value v = _profileBox->get(utf8(kRefundsKey));
    const auto* text = v.getIf<std::string>();
    if (text == nullptr) {
        return;
    }
    try {
        const auto json = nlohmann::ordered_json::parse(*text);
        if (!json.is_array()) {
            throw std::runtime_error("the refunds list is not a JSON array");
        }
        for (const auto& element : json) {
            if (element.is_object()) {
                m_refunds.append(refundFromJson(element));
            }
        }
        // Written back only when an entry was actually folded, so an ordinary load does not write
        // the refunds.
        if (keepOneEntryPerId(m_refunds)) {
            _saveRefunds();
        }
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("refunds parse: ") + errorText(e));
    }
}

// ---- shops --------------------------------------------------------------------------------

QCoro::Task<LedgerResult> BusinessState::switchShop(std::optional<QString> requested)
{
    // From here on nullopt is the one name of the main shop, so the validity check below applies
    // to branch ids alone.
    const std::optional<QString> shopId = normalisedShopId(requested);
    if (shopId && !isValidShopId(*shopId)) {
        debugLog(QStringLiteral("switchShop: invalid shop id refused: ") + *shopId);
        co_return tl::unexpected(QStringLiteral("Invalid shop id: ") + *shopId);
    }
    // Stopped before the first suspension, so that no delivery for the former shop arrives while
    // the shop is being changed. This method does not start them again, whatever its result.
    stopCloudListeners();
    QPointer<BusinessState> self(this);
    auto opened = co_await openShopBoxes(m_store, shopId);
    if (!self) {
        co_return tl::unexpected(kGone);
    }
    // Up to this point the books in memory, the bound boxes and the active id are still those of
    // the former shop.
    if (!opened) {
        co_return opened;
    }
    // The choice is recorded before anything changes: a switch the disk
    // could not record would reopen the other shop at the next start, and a
    // rebuild would then take the books worked in as ones not followed here.
    try {
        const auto auth = _authBox();
        // The main shop named by its own id maps to nullopt and is not listed. clearLocalData
        // deletes the boxes of listed branches from the disk, while it empties the main shop's
        // through the bound boxes.
        if (booksShopId(m_store, shopId)) {
            const morv::Value v = auth->get(utf8(kKnownShopsKey));
            QStringList known = textListValue(&v, kKnownShopsKey).value_or(QStringList());
            if (!known.contains(*shopId)) {
                known.append(*shopId);
                auth->put(utf8(kKnownShopsKey), morv::Value(toStringList(known)));
            }
        }
        // The main shop is recorded as an empty text, which init reads back as no branch.
        auth->put(utf8(kActiveShopIdKey), morv::Value(utf8(shopId.value_or(QString()))));
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("switchShop: the choice cannot be recorded: ") + errorText(e));
        co_return tl::unexpected(storageErrorText());
    }
    // Memory is emptied before the new boxes are read, and the cloud learns the shop before
    // anything is loaded. Listeners of changed() hear of it once, after the load, and so never see
    // half a shop.
    _resetMemory();
    m_activeShopId = shopId;
    _cloud.setActiveShop(shopId);
    try {
        _bindBoxes(shopId);
        _loadFromBoxes();
    } catch (const std::exception& e) {
        co_return tl::unexpected(errorText(e));
    }
    _notify();
    co_return LedgerResult{};
}

QCoro::Task<LedgerResult> BusinessState::clearLocalData()
{
    // Listeners go first, so that a delivery cannot fill the books again during the wipe. Then
    // come the bound boxes, the branches' files, the auth keys that name them, and last the main
    // shop's books if a branch was open.
    stopCloudListeners();
    _resetMemory();
    _resetProfileFields();
    try {
        // The lambda reads the box members when it is called, not when it is made. The second
        // call, after _bindBoxes, therefore empties the main shop's boxes and not the branch's
        // again.
        const auto clearBound = [this] {
            _productsBox->clear();
            _salesBox->clear();
            _expensesBox->clear();
            _customersBox->clear();
            _suppliersBox->clear();
            _notesBox->clear();
            _lossesBox->clear();
            _profileBox->clear();
        };
        clearBound();

        const auto auth = _authBox();
        const morv::Value v = auth->get(utf8(kKnownShopsKey));
        std::optional<QStringList> known;
        // An unreadable list is taken as empty, so the rest of the wipe still happens.
        try {
            known = textListValue(&v, kKnownShopsKey);
        } catch (const std::exception& e) {
            debugLog(QStringLiteral("clearLocalData knownShops: ") + errorText(e));
        }
        for (const QString& branch : known.value_or(QStringList())) {
            // The id becomes part of the name of a box to delete, so an id that fails the check is
            // passed over.
            if (!isValidShopId(branch)) {
                debugLog(QStringLiteral("clearLocalData: invalid shop id in knownShops skipped: ") + branch);
                continue;
            }
            for (const QString& base : shopBoxBaseNames()) {
                // Each deletion has its own try: one box that cannot be deleted does not keep the
                // others on the disk.
                try {
                    m_store.deleteBoxFromDisk(utf8(boxName(base, branch)));
                } catch (const std::exception& e) {
                    debugLog(QStringLiteral("clearLocalData ") % base % QStringLiteral("/") % branch
                        % QStringLiteral(": ") % errorText(e));
                }
            }
        }
        auth->deleteKey(utf8(kKnownShopsKey));
        auth->deleteKey(utf8(kActiveShopIdKey));

        // With a branch open, the first clearBound emptied only that branch. The main shop's boxes
        // are opened, bound and emptied here, and the ledger is left on the main shop.
        if (m_activeShopId) {
            m_activeShopId.reset();
            _cloud.setActiveShop(std::nullopt);
            QPointer<BusinessState> self(this);
            auto opened = co_await openShopBoxes(m_store, std::nullopt);
            if (!self) {
                co_return tl::unexpected(kGone);
            }
            if (!opened) {
                co_return opened;
            }
            _bindBoxes(std::nullopt);
            clearBound();
        }
    } catch (const std::exception& e) {
        co_return tl::unexpected(errorText(e));
    }
    _notify();
    co_return LedgerResult{};
}

// Reads the list switchShop keeps, without the ids that fail the check. If it cannot be read the
// result is empty, so a caller cannot tell that from a device without branches.
QStringList BusinessState::_knownBranches()
{
    QStringList out;
    try {
        const morv::Value v = _authBox()->get(utf8(kKnownShopsKey));
        for (const QString& branch : textListValue(&v, kKnownShopsKey).value_or(QStringList())) {
            if (isValidShopId(branch)) {
                out.append(branch);
            }
        }
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("knownShops cannot be read: ") + errorText(e));
    }
    return out;
}

void BusinessState::setActor(bool isOwner, const QString& name)
{
    _actorIsAdmin = isOwner;
    const QString trimmed = name.trimmed();
    // A blank name becomes "Muuzaji" for an owner too; "Admin" is only the constructor's starting
    // value.
    _actorName = trimmed.isEmpty() ? QStringLiteral("Muuzaji") : trimmed;
}

QList<std::shared_ptr<AppNote>> BusinessState::notes() const
{
    // The list is a reversed copy, but its notes are shared: reordering it leaves _notes alone,
    // while editing a note changes the ledger's own.
    QList<std::shared_ptr<AppNote>> out(_notes.rbegin(), _notes.rend());
    return out;
}

// Brings the usual spellings to one form: "0712 345 678" loses its spaces, then its 0 gives way to
// 255, making "255712345678"; "+255 712-345-678" and "712345678" end as the same text.
QString BusinessState::_normalizePhone(const QString& text)
{
    QString s;
    s.reserve(text.size());
    for (const QChar c : text.trimmed()) {
        if (c.isSpace() || c == u'-' || c == u'(' || c == u')') {
            continue;
        }
        s += c;
    }
    if (s.isEmpty() || s == QStringLiteral("---")) {
        return QStringLiteral("---");
    }
    if (s.startsWith(u'+')) {
        s.remove(0, 1);
    }
    // Tested before the length, so a nine-character text that already begins with 255 does not get
    // the prefix twice.
    if (s.startsWith(QStringLiteral("255"))) {
        return s;
    }
    if (s.startsWith(u'0')) {
        return QStringLiteral("255") + s.mid(1);
    }
    if (s.size() == 9) {
        return QStringLiteral("255") + s;
    }
    // Anything else stays as stripped, without its leading plus; whether the characters are digits
    // is not checked.
    return s;
}

// ---- write helpers ------------------------------------------------------------------------

void BusinessState::_noteStorageFailure(const QString& what, const QString& error)
{
    // Inside an operation the error goes to its scope and makes _endScope undo everything; outside
    // one it waits in m_storageFailure until _notify emits it. The first error is kept and later
    // ones are only logged and counted. m_scope is the outermost scope, so its saved_ is set.
    debugLog(QStringLiteral("Box write error (") % what % QStringLiteral("): ") % error);
    ++_boxWriteFailures;
    std::optional<QString>& failure = m_scope != nullptr ? m_scope->saved_->failure : m_storageFailure;
    if (!failure) {
        failure = error;
    }
}

bool BusinessState::_notify()
{
    // Inside a nested operation the signal is only noted, and the result tells whether a write has
    // failed so far. The outermost operation then notifies once for all of them.
    if (m_scope != nullptr && m_scopeNesting > 0) {
        m_scope->saved_->notifyPending = true;
        return !m_scope->saved_->failure;
    }
    // At the outermost level notifying is also what ends the operation. If it could not be stored,
    // it has been rolled back by now and changed() is not emitted.
    if (m_scope != nullptr && !_endScope()) {
        return false;
    }
    emit changed();
    // The failure is taken out before the signal, so a slot that calls back into the ledger does
    // not report it a second time.
    if (auto failure = std::exchange(m_storageFailure, std::nullopt)) {
        emit storageError(*failure);
    }
    if (_hearingToNote) {
        _noteHearing();
    }
    return true;
}

// ---- operations that undo themselves ----------------------------------------------------------------

BusinessState::WriteScope::WriteScope(BusinessState& state)
    : state_(state)
{
    // Only the outermost scope takes a snapshot and becomes m_scope. A nested one just raises the
    // count and has no saved_, so its writes stand or fall with the outer operation.
    if (state.m_scope != nullptr) {
        nested_ = true;
        ++state.m_scopeNesting;
        return;
    }
    saved_ = std::make_unique<Saved>();
    Saved& s = *saved_;
    // For lists of pointers, such as the products, the copy remembers which records were in the
    // list but not what they contained. Edits inside a product are covered by _touch.
    s.products = state.m_products;
    s.sales = state.m_salesHistory;
    s.expenses = state.m_expenses;
    s.customers = state.m_customers;
    s.suppliers = state.m_suppliers;
    s.notes = state._notes;
    s.losses = state.m_stockLosses;
    s.refunds = state.m_refunds;
    s.customCategories = state.m_customCategories;
    s.expenseCategories = state.m_expenseCategories;
    s.businessName = state.m_businessName;
    s.businessPhone = state.m_businessPhone;
    s.businessAddress = state.m_businessAddress;
    s.businessEmail = state.m_businessEmail;
    s.tdrType = state.m_tdrType;
    s.logoB64 = state.m_logoB64;
    s.businessTin = state.m_businessTin;
    s.lastRecordedOrder = state.m_lastRecordedOrder;
    // The operation's cloud writes are queued when it ends, or taken back.
    s.batch.emplace(state._cloud);
    // Cleared at the start of each outermost operation, so the flag speaks of the latest one.
    state.m_lastWriteFailed = false;
    // Set last, when the snapshot is complete, so that a failure while taking it leaves no pointer
    // to a half-built scope.
    state.m_scope = this;
}

BusinessState::WriteScope::~WriteScope()
{
    if (nested_) {
        --state_.m_scopeNesting;
        return;
    }
    // A scope that _notify or commit has ended is marked ended and is not ended twice.
    if (saved_ && !saved_->ended && state_.m_scope == this) {
        // An operation that returned without notifying.
        const bool notify = saved_->notifyPending;
        // changed() is emitted only if a nested operation had asked for it and the writes were
        // kept.
        if (state_._endScope() && notify) {
            emit state_.changed();
        }
    }
}

BusinessState::Operation::Operation(BusinessState& state)
    : state_(state)
    , scope_(std::make_unique<WriteScope>(state))
{ }

BusinessState::Operation::~Operation()
{
    // After an explicit commit the scope is gone and this call does nothing more.
    commit();
}

// Ends the operation early and tells whether it was stored. A nested one answers true, because its
// fate is decided only when the outermost ends. If _notify has already ended the scope, the answer
// comes from m_lastWriteFailed; otherwise _endScope is called here.
bool BusinessState::Operation::commit()
{
    if (!scope_) {
        return !state_.m_lastWriteFailed;
    }
    const bool outermost = !scope_->nested_;
    // The test for outermost stands first because a nested scope has no saved_ to look into.
    const bool notify = outermost && scope_->saved_->notifyPending && !scope_->saved_->ended;
    const bool ended = outermost && scope_->saved_->ended;
    bool stored = true;
    if (outermost && !ended) {
        stored = state_._endScope();
        if (stored && notify) {
            emit state_.changed();
        }
    }
    // The scope's destructor finds it ended and does nothing, or lowers the nesting count for a
    // nested one.
    scope_.reset();
    return outermost ? (ended ? !state_.m_lastWriteFailed : stored) : true;
}

// Has to be called before a product is changed within an operation, since it keeps the product as
// it is now. Later calls for the same product keep the first copy, and outside an operation there
// is nothing to undo.
void BusinessState::_touch(const std::shared_ptr<Product>& product)
{
    if (m_scope == nullptr || !product) {
        return;
    }
    WriteScope::Saved& s = *m_scope->saved_;
    if (s.touched.contains(product.get())) {
        return;
    }
    // A plain copy would share its batches with the live product. If a batch went from 10 to 7,
    // the kept copy would show 7 as well, so each batch is copied too.
    Product before = *product;
    for (auto& batch : before.batches) {
        batch = std::make_shared<StockBatch>(*batch);
    }
    s.touched.insert(product.get(), {product, std::move(before)});
}

bool BusinessState::_endScope()
{
    // The scope is taken out of m_scope first, so what runs from here on no longer counts as part
    // of the operation.
    WriteScope* scope = std::exchange(m_scope, nullptr);
    WriteScope::Saved& s = *scope->saved_;
    s.ended = true;
    // The queued cloud writes are stored last; when they cannot be (the
    // queue took them back), the operation fails as a box write does.
    if (!s.failure && s.batch->end()) {
        s.batch.reset();
        return true;
    }
    // Memory and boxes go back first, then the queued cloud writes are dropped, so an undone
    // operation sends nothing from its batch.
    _rollBack(*scope);
    s.batch->abandon();
    s.batch.reset();
    // The operation's screen says it (lastWriteFailed); storageError is for
    // what no screen asked for.
    m_lastWriteFailed = true;
    return false;
}

void BusinessState::_rollBack(WriteScope& scope)
{
    WriteScope::Saved& s = *scope.saved_;
    // The old contents are moved into the same object, so whoever holds a pointer to the product
    // sees the restored values.
    for (auto& [product, before] : s.touched) {
        *product = std::move(before);
    }
    m_products = s.products;
    m_salesHistory = s.sales;
    m_expenses = s.expenses;
    m_customers = s.customers;
    m_suppliers = s.suppliers;
    _notes = s.notes;
    m_stockLosses = s.losses;
    m_refunds = s.refunds;
    m_customCategories = s.customCategories;
    m_expenseCategories = s.expenseCategories;
    m_businessName = s.businessName;
    m_businessPhone = s.businessPhone;
    m_businessAddress = s.businessAddress;
    m_businessEmail = s.businessEmail;
    m_tdrType = s.tdrType;
    // The bytes are dropped only when the logo really changed, so undoing a sale does not cost a
    // new decoding.
    if (m_logoB64 != s.logoB64) {
        m_logoB64 = s.logoB64;
        _logoBytes.reset();
    }
    m_businessTin = s.businessTin;
    m_lastRecordedOrder = s.lastRecordedOrder;
    m_productSlotsOf = -1;
    // The index may name sales that the restored history no longer holds.
    _forgetOrderNumberIndex();
    // Every box the operation wrote is cut back to where it stood before,
    // newest first. Cutting a file shorter needs no free space; should it
    // fail anyway, the box repeats the cut before its next write.
    for (auto it = s.marks.rbegin(); it != s.marks.rend(); ++it) {
        // A box that cannot be cut back is logged, and the remaining boxes are still undone.
        try {
            it->first->rollBack(it->second);
        } catch (const std::exception& e) {
            debugLog(QStringLiteral("Box undo error: ") + QString::fromUtf8(e.what()) + QStringLiteral(" [")
                + QString::fromStdString(it->first->name()) + QLatin1Char(']'));
        }
    }
    s.marks.clear();
}

// Must be called before the operation's first write to a box. The first mark is the one kept:
// after three writes a newer mark would undo only part of them, while the first takes back all
// three.
void BusinessState::_markBox(const std::shared_ptr<morv::BoxBaseImpl>& box)
{
    if (m_scope == nullptr || !box) {
        return;
    }
    auto& marks = m_scope->saved_->marks;
    for (const auto& [marked, mark] : marks) {
        if (marked == box) {
            return;
        }
    }
    marks.emplace_back(box, box->setMark());
}

void BusinessState::_sendCloud(QCoro::Task<cloud::CloudResult<void>> write, QString failurePrefix)
{
    // The write is not awaited, so its failure reaches the log and not the caller. The prefix is
    // copied into the callback, which may run after this method has returned.
    launchDetached(
        std::move(write),
        [failurePrefix](const cloud::CloudResult<void>& result) {
            if (!result) {
                debugLog(failurePrefix + result.error().toString());
            }
        },
        failurePrefix.trimmed());
}

} // namespace tendaro
