// Who may get in, and what saved means, walked at random over the till that
// hosts the cloud and a till joined to it over the link: sales, stock,
// customers, expenses and their removals, price edits, branch switches,
// sign-ins and sign-outs as the owner and as sellers through the pages a
// user uses, refunds and debt payments through the sale's and the debt's
// pages, suspensions, new PINs, restarts, kills, lost logs, older and
// damaged cloud copies, a full disk. After every step a small model of what
// must hold is checked against both tills' books and the cloud. The seed
// and the steps are printed on failure; TENDARO_WALK_SEED and
// TENDARO_WALK_STEPS replay or lengthen a walk.

#include "app/app_services.h"
#include "app/app_shell.h"
#include "app/start_up.h"
#include "cloud/embedded_cloud.h"
#include "cloud/functions/server_functions.h"
#include "core/services/firebase_init.h"
#include "core/services/firestore_service.h"
#include "core/services/pending_json.h"
#include "core/services/pending_write_queue.h"
#include "core/services/session_service.h"
#include "core/services/shop_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/state/cloud_documents.h"
#include "core/state/seller_name.h"
#include "core/util/clock.h"
#include "core/widgets/buttons.h"
#include "core/widgets/navigator.h"
#include "core/widgets/toast.h"
#include "embedded_till.h"
#include "faulty_file_system.h"
#include "features/analytics/debt_detail_page.h"
#include "features/analytics/debt_payment_sheet.h"
#include "features/auth/pin_entry_page.h"
#include "features/auth/session_pin_sheet.h"
#include "features/inventory/product_detail_page.h"
#include "features/more/customers_data.h"
#include "features/more/customers_sheets.h"
#include "features/sales/order_detail_page.h"
#include "features/sales/refund_page.h"
#include "models/account.h"
#include "models/customer.h"
#include "registered_shop.h"
#include "sign_in_records.h"
#include "sms_gateway_stand_in.h"
#include "till_pages.h"
#include "widgets/chips.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDirIterator>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tendaro {
namespace {

using test::Till;

const QString kPhone = QStringLiteral("0712345678");
// The owner's PIN at registration; the model keeps the current one.
const QString kFirstOwnerPin = QStringLiteral("4826");
const QString kOwnerName = QStringLiteral("Mama Neema");
const QString kRice = QStringLiteral("mchele");
// What a rebuild's notice says.
const QString kRebuilt = QStringLiteral("imejengwa upya");
// What the PIN page says once "Umesahau PIN?" saved a new PIN.
const QString kNewPinSaved = QStringLiteral("PIN mpya imehifadhiwa. Ingiza PIN yako mpya.");
// What a linked till says when the host does not answer.
const QString kMainTillAway = QStringLiteral("Kaunta kuu haipatikani. Jaribu tena itakapopatikana.");

constexpr std::uint32_t kDefaultSeed = 20261217;
// CI walks the fixed seed and two more.
constexpr std::uint32_t kSeeds[] = {kDefaultSeed, 7121, 90210};
constexpr int kDefaultSteps = 120;

// How long a change may take to come over the till link (a bound, not a
// measure: a loaded machine delivers late, never not at all).
constexpr int kLinkWaitMs = 10'000;

enum class Step {
    saleHost,
    saleLinked,
    editHost,
    editLinked,
    switchHost,
    switchLinked,
    signOutHost,
    signOutLinked,
    ownerInHost,
    ownerInLinked,
    sellerInHost,
    sellerInLinked,
    oldPinHost,
    oldPinLinked,
    suspendHost,
    suspendLinked,
    reactivateHost,
    reactivateLinked,
    newPinHost,
    newPinLinked,
    removeHost,
    removeLinked,
    addSellerHost,
    addSellerLinked,
    productHost,
    productLinked,
    customerHost,
    customerLinked,
    expenseHost,
    expenseLinked,
    removeProductHost,
    removeProductLinked,
    removeCustomerHost,
    removeCustomerLinked,
    wrongOwnerPinsHost,
    wrongOwnerPinsLinked,
    hostAwayLinkedSells,
    hostOffLinkedRestart,
    restartHost,
    restartLinked,
    killHost,
    killMidStepHost,
    logLostHost,
    olderCopyHost,
    damagedCopyHost,
    fullDiskHost,
    folderBackHost,
    killLinked,
    cloudDiskFullHost,
    sellerChangeQueuedHost,
    ownerPinResetHost,
    ownerPinResetLinked,
    ownerPinResetHostOff,
    refundHost,
    refundLinked,
    debtPaymentHost,
    debtPaymentLinked,
};

const char* stepName(Step s)
{
    switch (s) {
    case Step::saleHost:
        return "sale on the host";
    case Step::saleLinked:
        return "sale on the linked till";
    case Step::editHost:
        return "price edit on the host";
    case Step::editLinked:
        return "price edit on the linked till";
    case Step::switchHost:
        return "shop switch on the host";
    case Step::switchLinked:
        return "shop switch on the linked till";
    case Step::signOutHost:
        return "sign-out on the host";
    case Step::signOutLinked:
        return "sign-out on the linked till";
    case Step::ownerInHost:
        return "owner signs in on the host";
    case Step::ownerInLinked:
        return "owner signs in on the linked till";
    case Step::sellerInHost:
        return "seller signs in on the host";
    case Step::sellerInLinked:
        return "seller signs in on the linked till";
    case Step::oldPinHost:
        return "a replaced PIN on the host";
    case Step::oldPinLinked:
        return "a replaced PIN on the linked till";
    case Step::suspendHost:
        return "suspension on the host";
    case Step::suspendLinked:
        return "suspension on the linked till";
    case Step::reactivateHost:
        return "reactivation on the host";
    case Step::reactivateLinked:
        return "reactivation on the linked till";
    case Step::newPinHost:
        return "new temporary PIN on the host";
    case Step::newPinLinked:
        return "new temporary PIN on the linked till";
    case Step::removeHost:
        return "seller removed on the host";
    case Step::removeLinked:
        return "seller removed on the linked till";
    case Step::addSellerHost:
        return "seller added on the host";
    case Step::addSellerLinked:
        return "seller added on the linked till";
    case Step::productHost:
        return "product added on the host";
    case Step::productLinked:
        return "product added on the linked till";
    case Step::customerHost:
        return "customer added on the host";
    case Step::customerLinked:
        return "customer added on the linked till";
    case Step::expenseHost:
        return "expense on the host";
    case Step::expenseLinked:
        return "expense on the linked till";
    case Step::removeProductHost:
        return "product deleted on the host";
    case Step::removeProductLinked:
        return "product deleted on the linked till";
    case Step::removeCustomerHost:
        return "customer deleted on the host";
    case Step::removeCustomerLinked:
        return "customer deleted on the linked till";
    case Step::wrongOwnerPinsHost:
        return "wrong owner PINs up to a lock-out on the host";
    case Step::wrongOwnerPinsLinked:
        return "wrong owner PINs up to a lock-out on the linked till";
    case Step::hostAwayLinkedSells:
        return "the host's owner away from its books, three sales on the linked till";
    case Step::hostOffLinkedRestart:
        return "linked till restarted while the host is off";
    case Step::restartHost:
        return "host restarted";
    case Step::restartLinked:
        return "linked till restarted";
    case Step::killHost:
        return "host killed";
    case Step::killMidStepHost:
        return "host killed between two writes of a step";
    case Step::logLostHost:
        return "host killed, its cloud log lost";
    case Step::olderCopyHost:
        return "host restarted on an older cloud copy";
    case Step::damagedCopyHost:
        return "host restarted on a damaged cloud copy";
    case Step::fullDiskHost:
        return "host's disk full for a step";
    case Step::folderBackHost:
        return "host restarted on its whole data folder put back from an earlier copy";
    case Step::killLinked:
        return "linked till killed";
    case Step::cloudDiskFullHost:
        return "the disk full under the cloud's file for a step";
    case Step::sellerChangeQueuedHost:
        return "a seller change queued on the host whose cloud session is lost";
    case Step::ownerPinResetHost:
        return "the owner resets his PIN on the host";
    case Step::ownerPinResetLinked:
        return "the owner resets his PIN on the linked till";
    case Step::ownerPinResetHostOff:
        return "the owner tries to reset his PIN on the linked till with the host off";
    case Step::refundHost:
        return "refund on the host";
    case Step::refundLinked:
        return "refund on the linked till";
    case Step::debtPaymentHost:
        return "debt payment on the host";
    case Step::debtPaymentLinked:
        return "debt payment on the linked till";
    }
    return "?";
}

// Every step is walked. A linked till started with its host off shares
// this process's cloud start-up with the host, which two processes do not.
const std::vector<Step> kWalkedSteps = {
    Step::saleHost,
    Step::saleLinked,
    Step::editHost,
    Step::editLinked,
    Step::switchHost,
    Step::switchLinked,
    Step::signOutHost,
    Step::signOutLinked,
    Step::ownerInHost,
    Step::ownerInLinked,
    Step::sellerInLinked,
    Step::oldPinLinked,
    Step::reactivateHost,
    Step::reactivateLinked,
    Step::newPinHost,
    Step::newPinLinked,
    Step::addSellerHost,
    Step::addSellerLinked,
    Step::productHost,
    Step::productLinked,
    Step::customerHost,
    Step::customerLinked,
    Step::expenseHost,
    Step::expenseLinked,
    Step::removeProductHost,
    Step::removeProductLinked,
    Step::removeCustomerHost,
    Step::removeCustomerLinked,
    Step::wrongOwnerPinsHost,
    Step::wrongOwnerPinsLinked,
    Step::hostAwayLinkedSells,
    Step::restartHost,
    Step::restartLinked,
    Step::killHost,
    Step::killMidStepHost,
    Step::fullDiskHost,
    Step::sellerInHost,
    Step::oldPinHost,
    Step::suspendHost,
    Step::suspendLinked,
    Step::removeHost,
    Step::removeLinked,
    Step::logLostHost,
    Step::olderCopyHost,
    Step::damagedCopyHost,
    Step::hostOffLinkedRestart,
    Step::folderBackHost,
    Step::killLinked,
    Step::cloudDiskFullHost,
    Step::sellerChangeQueuedHost,
    Step::ownerPinResetHost,
    Step::ownerPinResetLinked,
    Step::ownerPinResetHostOff,
    Step::refundHost,
    Step::refundLinked,
    Step::debtPaymentHost,
    Step::debtPaymentLinked,
};

// What must hold: the newest value any till showed as saved.
struct Model
{
    struct Seller
    {
        QString id;
        QString username;
        QString pin;
        QStringList replacedPins;
        bool suspended = false;
        bool removed = false;
        bool mustChange = false;
        // A rebuild could not give the PIN record back (the notice named
        // the seller): the PIN may be refused until the owner sets a new one.
        bool pinLost = false;
        // A kill cut short the change to this PIN, or a folder put back
        // holds it from before `pin` was set: the cloud may hold either it
        // or `pin`; the first sign-in tells which.
        QString maybePin;
        // Whether `maybePin` is a temporary one, to be changed at sign-in.
        bool maybeMustChange = false;
        // The shop she works for: the main one ("") or the branch.
        QString shop;
        // The till on which the owner's suspension or removal of her waits
        // in the queue ("" none), and whether it is a removal.
        QString queuedOutOn;
        bool removalQueued = false;
    };
    // A record a till showed as saved: a sale, a product, a customer, an
    // expense, a stock loss; its figures that must hold; whether it was
    // removed.
    struct Record
    {
        std::map<QString, qint64> numbers;
        // A figure a fault left open: any of these values (the files held
        // no newer one), or the one saved, which a copy set aside before
        // that fault (an older cloud put back) may still bring back.
        std::map<QString, std::set<qint64>> either;
        bool removed = false;
        // Written last by the linked till.
        bool fromLinked = false;
        // The figures the linked till set last.
        std::set<QString> linkedFields;
        // A sale on credit: the id of the customer it was made to.
        QString customer;

        // Whether the linked till (or the host) wrote some of it last.
        bool from(bool linkedTill) const
        {
            if (linkedTill) {
                return fromLinked || !linkedFields.empty();
            }
            return !fromLinked || linkedFields.size() < numbers.size();
        }
        bool accepts(const QString& field, qint64 value) const
        {
            const auto open = either.find(field);
            const auto it = numbers.find(field);
            if (open != either.end() && open->second.count(value) > 0) {
                return true;
            }
            return it == numbers.end() || it->second == value;
        }
        void set(const QString& field, qint64 value, bool byLinked)
        {
            numbers[field] = value;
            either.erase(field);
            if (byLinked) {
                linkedFields.insert(field);
            } else {
                linkedFields.erase(field);
            }
        }
    };
    // Per shop, by "collection/id".
    std::map<QString, std::map<QString, Record>> records;
    std::vector<Seller> sellers;
    // The owner's PIN, and those "Umesahau PIN?" replaced.
    QString ownerPin = kFirstOwnerPin;
    QStringList ownerReplacedPins;
    // A folder put back holds the owner's PIN from before `ownerPin` was
    // set: the cloud may hold either; the first sign-in tells which.
    QString ownerMaybePin;
};

QString recordKey(const QString& collection, const QString& id)
{
    return collection + u'/' + id;
}

// A figure as a document holds it: a number, yes as 1, a list by its length.
qint64 figureOf(const cloud::FieldMap& data, const QString& field)
{
    const cloud::FieldValue value = data.value(field);
    if (value.isList()) {
        return value.toList().size();
    }
    if (value.isBool()) {
        return value.toBool() ? 1 : 0;
    }
    return value.toInteger();
}

// A figure no document holds, worked out from other records: a customer's
// debt, from the sales made to her.
bool derivedFigure(const QString& key, const QString& field)
{
    return field == QLatin1String("debt") && key.startsWith(QLatin1String("customers/"));
}

// The figures of a sale that must hold: its money, what its refunds took
// back and what was paid, and how many refunds and later payments it holds.
std::map<QString, qint64> saleFigures(const SaleEntry& s, qint64 refunds)
{
    return {
        {QStringLiteral("amount"), s.amount},
        {QStringLiteral("refundAmount"), s.refundAmount},
        {QStringLiteral("isRefunded"), s.isRefunded ? 1 : 0},
        {QStringLiteral("paidAmount"), s.paidAmount},
        {QStringLiteral("paid"), s.paid ? 1 : 0},
        {QStringLiteral("refunds"), refunds},
        {QStringLiteral("payments"), s.payments.size()},
    };
}

std::uint32_t envNumber(const char* name, std::uint32_t fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10))
                                            : fallback;
}

// Copies a folder with everything under it, as the disk holds it now.
void copyTree(const QString& from, const QString& to)
{
    QDir(to).removeRecursively();
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(file, target);
    }
}

// The host's disk: the faulty one, with a kill that can come before any
// write (once armed): `killed` runs just before the write that the count
// reaches, and sees the files as a kill at that moment leaves them.
class KillableFileSystem : public morv::FileSystem
{
public:
    explicit KillableFileSystem(std::shared_ptr<test::FaultyFileSystem> disk)
        : disk_(std::move(disk))
    { }
    void armKill(int writes, std::function<void()> killed)
    {
        countdown_ = writes;
        killed_ = std::move(killed);
    }
    // Whether the kill armed for this step came already.
    bool killCame() const { return countdown_ == 0 && !killed_; }
    // Whether the kill came; disarms it.
    bool disarm()
    {
        const bool came = killCame();
        countdown_ = -1;
        killed_ = {};
        return came;
    }

    std::unique_ptr<morv::File> open(const std::filesystem::path& path, morv::OpenMode mode) override
    {
        return std::make_unique<KillableFile>(disk_->open(path, mode), *this);
    }
    bool exists(const std::filesystem::path& path) override { return disk_->exists(path); }
    void createDirectories(const std::filesystem::path& path) override { disk_->createDirectories(path); }
    void rename(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        beforeWrite();
        disk_->rename(from, to);
    }
    bool remove(const std::filesystem::path& path) override
    {
        beforeWrite();
        return disk_->remove(path);
    }
    void syncDirectory(const std::filesystem::path& path) override { disk_->syncDirectory(path); }
    std::optional<std::uint64_t> freeSpace(const std::filesystem::path& path) override
    {
        return disk_->freeSpace(path);
    }
    std::unique_ptr<morv::FileLock> tryLockExclusive(const std::filesystem::path& path) override
    {
        return disk_->tryLockExclusive(path);
    }

private:
    class KillableFile : public morv::File
    {
    public:
        KillableFile(std::unique_ptr<morv::File> real, KillableFileSystem& fs)
            : real_(std::move(real))
            , fs_(fs)
        { }
        std::uint64_t size() override { return real_->size(); }
        std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) override
        {
            return real_->readAt(offset, out);
        }
        void writeAt(std::uint64_t offset, std::span<const std::uint8_t> data) override
        {
            fs_.beforeWrite();
            real_->writeAt(offset, data);
        }
        void truncate(std::uint64_t size) override
        {
            fs_.beforeWrite();
            real_->truncate(size);
        }
        void sync() override { real_->sync(); }
        void close() override { real_->close(); }

    private:
        std::unique_ptr<morv::File> real_;
        KillableFileSystem& fs_;
    };

    void beforeWrite()
    {
        if (countdown_ > 0 && --countdown_ == 0 && killed_) {
            const auto killed = std::move(killed_);
            killed_ = {};
            killed();
        }
    }

    std::shared_ptr<test::FaultyFileSystem> disk_;
    int countdown_ = -1;
    std::function<void()> killed_;
};

class AccessWalk : public ::testing::TestWithParam<std::uint32_t>
{
protected:
    void SetUp() override
    {
        // A seed given replays that walk alone.
        replaying = std::getenv("TENDARO_WALK_SEED") != nullptr && GetParam() != kSeeds[0];
        seed = envNumber("TENDARO_WALK_SEED", GetParam());
        steps = static_cast<int>(envNumber("TENDARO_WALK_STEPS", kDefaultSteps));
        random.seed(seed);
        walked = kWalkedSteps;
        // The host's cloud sends reset codes through an SMS gateway.
        test::writeTillSettings(hostFolder, QByteArray("[embedded]\ntillLink=on\n") + gateway.settings());
        test::writeLinkedSettings(linkedFolder, hostFolder);
    }
    void TearDown() override
    {
        linked.reset();
        host.reset();
        ui::Navigator::clearRoutes();
        Clock::setCurrent(nullptr);
        clocks.clear();
    }

    void log(const QString& line) { stepLog << line; }
    std::string replay() const
    {
        return "\nTENDARO_WALK_SEED=" + std::to_string(seed) + " TENDARO_WALK_STEPS=" + std::to_string(steps)
            + "\n" + stepLog.join(u'\n').toStdString();
    }
    void broken(const QString& what)
    {
        if (failure.isEmpty()) {
            failure = what;
        }
        log(QStringLiteral("    BROKEN: ") + what);
    }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
    QString freshPin()
    {
        for (;;) {
            const QString pin = QStringLiteral("%1").arg(1000 + pick(9000));
            bool used = pin == model.ownerPin || pin == model.ownerMaybePin
                || model.ownerReplacedPins.contains(pin);
            for (const Model::Seller& s : model.sellers) {
                used = used || s.pin == pin || s.maybePin == pin || s.replacedPins.contains(pin);
            }
            if (!used) {
                return pin;
            }
        }
    }

    // ---- the tills -----------------------------------------------------------------------

    void startHost()
    {
        // The cloud keeps the tills' time, which the walk moves on.
        const auto sameClock = [](cloud::EmbeddedCloud& opened) {
            opened.setClockForTesting(
                [] { return static_cast<qint64>(Clock::current().now().time_since_epoch().count()); });
        };
        host = std::make_unique<Till>(hostFolder.path(), sameClock, killable);
        host->owner = uid;
        // A new start of the program: its shell says the notices again.
        AppShell::resetCloudNoticesForTesting();
        resume(*host);
        const QString notice = host->services->startUpNotice();
        if (!notice.isEmpty()) {
            log(QStringLiteral("    notice: ") + notice);
        }
        if (notice.contains(kRebuilt)) {
            ownerToldOfRebuild = false;
        } else if (!ownerToldOfRebuild) {
            broken(QStringLiteral("the host starts without the rebuild notice its owner has not seen"));
        }
        if (host->started && host->auth()->currentUser()) {
            // Whoever is signed in sees the shell first.
            test::TillPages pages(*host->services, hostFolder.path());
            pages.open(QStringLiteral("/shell"));
            shellShown(*host, pages);
            answerSessionPin(*host, pages);
        }
        for (Model::Seller& s : model.sellers) {
            if (notice.contains(QStringLiteral("PIN ya muuzaji \"%1\"").arg(s.username))) {
                s.pinLost = true;
            }
        }
    }
    void startLinked(bool hostOn = true)
    {
        linked = std::make_unique<Till>(linkedFolder.path(), nullptr, nullptr, hostOn);
        linked->owner = uid;
        resume(*linked);
    }
    // What the start does for a saved session: the cloud session made to
    // fit, the listeners on.
    static void resume(Till& till)
    {
        if (!till.started || !till.auth()->currentUser()) {
            return;
        }
        QCoro::waitFor(till.auth()->ensureCloudSession());
        if (till.auth()->businessUidForCurrentUser()) {
            till.business()->startCloudListeners();
        }
        // As the shell does when it opens.
        till.auth()->ensureSellerWatch();
        test::settle();
    }
    static void sync(Till& till)
    {
        test::settle();
        Q_UNUSED(
            QTest::qWaitFor([&till] { return !till.business()->comparingWithRebuiltCloud(); }, kLinkWaitMs));
        if (till.auth()->currentUser()) {
            QCoro::waitFor(till.services->firestore()->waitForCloudSync());
        }
        test::settle();
    }
    QString name(const Till& till) const
    {
        return &till == host.get() ? QStringLiteral("host") : QStringLiteral("linked");
    }

    // The shop the till works on.
    QString shopOf(const Till& till) const
    {
        const auto active = till.business()->activeShopId();
        return active && !active->isEmpty() ? *active : uid;
    }
    const Model::Seller* signedInSeller(const Till& till) const
    {
        const auto& user = till.auth()->currentUser();
        if (!user || till.auth()->isAdmin()) {
            return nullptr;
        }
        for (const Model::Seller& s : model.sellers) {
            if (s.id == user->id) {
                return &s;
            }
        }
        return nullptr;
    }
    bool works(const Till& till) const
    {
        return till.auth()->currentUser() && !till.auth()->isAccessRevoked() && !till.auth()->mustChangePin();
    }

    // ---- the steps, as the screens take them ---------------------------------------------

    Model::Record* record(const QString& shop, const QString& collection, const QString& id)
    {
        auto& books = model.records[shop];
        const auto it = books.find(recordKey(collection, id));
        return it == books.end() || it->second.removed ? nullptr : &it->second;
    }
    void saved(Till& till, const QString& collection, const QString& id, std::map<QString, qint64> numbers)
    {
        Model::Record& r = model.records[shopOf(till)][recordKey(collection, id)];
        r.numbers = std::move(numbers);
        r.either.clear();
        r.linkedFields.clear();
        if (&till == linked.get()) {
            for (const auto& entry : r.numbers) {
                r.linkedFields.insert(entry.first);
            }
        }
        r.removed = false;
        r.fromLinked = &till == linked.get();
    }

    void sale(Till& till)
    {
        if (!works(till)) {
            log(QStringLiteral("    nobody works here"));
            return;
        }
        const QString shop = shopOf(till);
        Model::Record* rice = record(shop, QStringLiteral("products"), kRice);
        if (!till.product(kRice) || rice == nullptr) {
            // Goods the till has not heard of yet are not made twice.
            if (!till.auth()->isAdmin() || rice != nullptr) {
                log(QStringLiteral("    no goods here"));
                return;
            }
            addGoods(till, shop, kRice, QStringLiteral("Mchele"));
            return;
        }
        const Model::Seller* seller = signedInSeller(till);
        // The stock the till shows before the sale (the last check found it
        // as saved).
        const qint64 stock = till.product(kRice)->stock;
        const QString order = till.sell(kRice, 1);
        if (order.isEmpty() || till.business()->lastWriteFailed()) {
            log(QStringLiteral("    not saved"));
            return;
        }
        log(QStringLiteral("    sale %1 saved in %2").arg(order, shop));
        saved(
            till, QStringLiteral("sales"), order, saleFiguresOf(till, *till.business()->lastRecordedSale()));
        rice = record(shop, QStringLiteral("products"), kRice);
        rice->set(QStringLiteral("stock"), stock - 1, &till == linked.get());
        rice->fromLinked = &till == linked.get();
        if (seller != nullptr && seller->suspended) {
            broken(QStringLiteral("a suspended seller's sale was saved on the %1").arg(name(till)));
        }
    }
    void addGoods(Till& till, const QString& shop, const QString& id, const QString& label)
    {
        Product p;
        p.id = id;
        p.name = label;
        p.category = QStringLiteral("Vyakula");
        p.unit = QStringLiteral("PCS");
        p.stock = 1000;
        p.buyingPrice = 800;
        p.sellingPrice = 1000;
        p.trackStock = true;
        till.business()->addProduct(p);
        if (till.business()->lastWriteFailed()) {
            log(QStringLiteral("    goods not saved"));
            return;
        }
        log(QStringLiteral("    %1 added in %2").arg(id, shop));
        saved(till, QStringLiteral("products"), id,
            {{QStringLiteral("sellingPrice"), p.sellingPrice}, {QStringLiteral("stock"), p.stock}});
    }
    void edit(Till& till)
    {
        Model::Record* rice = record(shopOf(till), QStringLiteral("products"), kRice);
        if (!works(till) || !till.auth()->isAdmin() || !till.product(kRice) || rice == nullptr) {
            log(QStringLiteral("    skipped"));
            return;
        }
        Product p = *till.product(kRice);
        p.sellingPrice = 1000 + 50 * (1 + pick(40));
        till.business()->updateProduct(p, false);
        if (till.business()->lastWriteFailed()) {
            log(QStringLiteral("    not saved"));
            return;
        }
        log(QStringLiteral("    price %1 saved in %2").arg(p.sellingPrice).arg(shopOf(till)));
        rice->set(QStringLiteral("sellingPrice"), p.sellingPrice, &till == linked.get());
        rice->fromLinked = &till == linked.get();
    }
    bool ownerWorks(const Till& till) const { return works(till) && till.auth()->isAdmin(); }
    void product(Till& till)
    {
        if (!ownerWorks(till)) {
            log(QStringLiteral("    skipped"));
            return;
        }
        addGoods(till, shopOf(till), QStringLiteral("bidhaa_%1").arg(++recordsMade, 4, 10, QLatin1Char('0')),
            QStringLiteral("Sabuni"));
    }
    void customer(Till& till)
    {
        if (!works(till)) {
            log(QStringLiteral("    nobody works here"));
            return;
        }
        Customer c;
        c.id = QStringLiteral("mteja_%1").arg(++recordsMade, 4, 10, QLatin1Char('0'));
        c.name = QStringLiteral("Mteja %1").arg(recordsMade);
        c.phone = QStringLiteral("07550%1").arg(10000 + recordsMade);
        till.business()->addCustomer(c);
        if (till.business()->lastWriteFailed()) {
            log(QStringLiteral("    not saved"));
            return;
        }
        log(QStringLiteral("    %1 saved in %2").arg(c.id, shopOf(till)));
        saved(till, QStringLiteral("customers"), c.id, {});
    }
    void expense(Till& till)
    {
        if (!ownerWorks(till)) {
            log(QStringLiteral("    skipped"));
            return;
        }
        Expense e;
        e.id = QStringLiteral("matumizi_%1").arg(++recordsMade, 4, 10, QLatin1Char('0'));
        e.category = QStringLiteral("Usafiri");
        e.amount = 500 * (1 + pick(20));
        e.date = DateTime::now();
        e.recordedBy = QStringLiteral("Admin");
        till.business()->addExpense(e);
        if (till.business()->lastWriteFailed()) {
            log(QStringLiteral("    not saved"));
            return;
        }
        log(QStringLiteral("    %1 of %2 saved in %3").arg(e.id).arg(e.amount).arg(shopOf(till)));
        saved(till, QStringLiteral("expenses"), e.id, {{QStringLiteral("amount"), e.amount}});
    }
    // A record of the model the till's books show, picked at random.
    std::optional<QString> pickRecord(const Till& till, const QString& collection, const QStringList& here)
    {
        QStringList candidates;
        for (const auto& [key, r] : model.records[shopOf(till)]) {
            const QString id = key.section(u'/', 1);
            if (!r.removed && key.startsWith(collection + u'/') && id != kRice && here.contains(id)) {
                candidates << id;
            }
        }
        if (candidates.isEmpty()) {
            return std::nullopt;
        }
        return candidates[pick(static_cast<int>(candidates.size()))];
    }
    void removed(Till& till, const QString& collection, const QString& id)
    {
        Model::Record& r = model.records[shopOf(till)][recordKey(collection, id)];
        r.removed = true;
        r.fromLinked = &till == linked.get();
    }
    // "Futa Bidhaa" on the product's page, its question read.
    void removeProduct(Till& till)
    {
        QStringList here;
        for (const auto& p : till.business()->products()) {
            here << p->id;
        }
        const auto id = ownerWorks(till) ? pickRecord(till, QStringLiteral("products"), here) : std::nullopt;
        if (!id) {
            log(QStringLiteral("    skipped"));
            return;
        }
        const Product p = *till.product(*id);
        test::TillPages pages(*till.services, folderOf(till).path());
        auto* detail = new inventory::ProductDetailPage(pages.screenContext(), p);
        pages.push(detail);
        test::TillPages::click(detail->deleteButton());
        const auto read = pages.answerDialog([&](const test::ReadDialog& d) {
            const QString asked = QStringLiteral("Una uhakika unataka kufuta \"%1\"?").arg(p.name);
            if (d.title != QStringLiteral("Futa Bidhaa") || d.text != asked) {
                broken(QStringLiteral("the product's delete question reads \"%1: %2\"").arg(d.title, d.text));
                return QStringLiteral("Ghairi");
            }
            return QStringLiteral("Futa");
        });
        test::settle();
        if (!read || till.product(*id) != nullptr || till.business()->lastWriteFailed()) {
            log(QStringLiteral("    %1 not deleted").arg(*id));
            return;
        }
        log(QStringLiteral("    %1 deleted in %2").arg(*id, shopOf(till)));
        removed(till, QStringLiteral("products"), *id);
    }
    // "Futa Mteja?" on the customer's sheet, its question read.
    void removeCustomer(Till& till)
    {
        QStringList here;
        std::map<QString, Customer> byId;
        for (const auto& c : till.business()->customers()) {
            here << c->id;
            byId[c->id] = *c;
        }
        const auto id = ownerWorks(till) ? pickRecord(till, QStringLiteral("customers"), here) : std::nullopt;
        if (!id) {
            log(QStringLiteral("    skipped"));
            return;
        }
        const Customer c = byId[*id];
        test::TillPages pages(*till.services, folderOf(till).path());
        auto* blank = new QWidget;
        pages.push(blank);
        more::CustomerDetailSheet::open(blank, pages.screenContext(), c, 0);
        test::settle();
        more::CustomerDetailSheet* sheet = nullptr;
        Q_UNUSED(QTest::qWaitFor(
            [&] {
                sheet = pages.window()->findChild<more::CustomerDetailSheet*>();
                return sheet != nullptr && sheet->deleteButton() != nullptr;
            },
            10000));
        if (sheet == nullptr) {
            broken(QStringLiteral("the customer's sheet did not open"));
            return;
        }
        test::TillPages::click(sheet->deleteButton());
        const auto read = pages.answerDialog([&](const test::ReadDialog& d) {
            const QString asked = QStringLiteral("Je, una uhakika wa kufuta %1?").arg(c.name);
            if (d.title != QStringLiteral("Futa Mteja?") || d.text != asked) {
                broken(
                    QStringLiteral("the customer's delete question reads \"%1: %2\"").arg(d.title, d.text));
                return QStringLiteral("Ghairi");
            }
            return QStringLiteral("Futa");
        });
        test::settle();
        bool still = false;
        for (const auto& left : till.business()->customers()) {
            still = still || left->id == *id;
        }
        if (!read || still || till.business()->lastWriteFailed()) {
            log(QStringLiteral("    %1 not deleted").arg(*id));
            return;
        }
        log(QStringLiteral("    %1 deleted in %2").arg(*id, shopOf(till)));
        removed(till, QStringLiteral("customers"), *id);
    }
    // ---- money: refunds and debt payments ----------------------------------------------

    // A sale's figures as the till's books hold them.
    static std::map<QString, qint64> saleFiguresOf(const Till& till, const SaleEntry& s)
    {
        qint64 refunds = 0;
        for (const RefundEntry& r : till.business()->refunds()) {
            refunds += r.orderNumber == s.orderNumber ? 1 : 0;
        }
        return saleFigures(s, refunds);
    }
    // Whether the till shows the sale as the model holds it: a till that
    // has not yet heard a change to it is not asked to build on it.
    bool shownAsSaved(const Till& till, const SaleEntry& s)
    {
        const Model::Record* r = record(shopOf(till), QStringLiteral("sales"), s.orderNumber);
        if (r == nullptr || r->numbers.empty()) {
            return false;
        }
        for (const auto& [field, value] : saleFiguresOf(till, s)) {
            if (r->numbers.count(field) > 0 && !r->accepts(field, value)) {
                return false;
            }
        }
        return true;
    }
    // What a till showed as saved of a sale it changed: the sale's figures
    // as they must now be, the goods' stock as `stock` (the till's before
    // the change, moved by `moved` units), a stock loss it wrote.
    void saleChanged(Till& till, const QString& order, const std::map<QString, qint64>& figures, qint64 stock,
        qint64 moved, const std::set<QString>& lossesBefore)
    {
        const QString shop = shopOf(till);
        const bool byLinked = &till == linked.get();
        Model::Record* r = record(shop, QStringLiteral("sales"), order);
        for (const auto& [field, value] : figures) {
            r->set(field, value, byLinked);
        }
        r->fromLinked = byLinked;
        Model::Record* rice = record(shop, QStringLiteral("products"), kRice);
        if (rice != nullptr && moved != 0) {
            rice->set(QStringLiteral("stock"), stock + moved, byLinked);
            rice->fromLinked = byLinked;
        }
        for (const StockLoss& loss : till.business()->stockLosses()) {
            if (lossesBefore.count(loss.id) == 0) {
                log(QStringLiteral("    stock loss %1 of %2 saved").arg(loss.id).arg(loss.quantity));
                saved(till, QStringLiteral("stock_losses"), loss.id,
                    {{QStringLiteral("quantity"), loss.quantity}});
            }
        }
    }
    std::set<QString> lossIds(const Till& till) const
    {
        std::set<QString> out;
        for (const StockLoss& loss : till.business()->stockLosses()) {
            out.insert(loss.id);
        }
        return out;
    }
    // Whether a message the page's window shows starts so.
    static bool toastSays(const test::TillPages& pages, const QString& start)
    {
        const QStringList shown = ui::toastTexts(pages.window());
        return std::any_of(shown.begin(), shown.end(), [&](const QString& t) { return t.startsWith(start); });
    }
    // The owner comes to the till for money matters: he signs in where
    // nobody is signed in.
    void ownerInFirst(Till& till)
    {
        if (!till.auth()->currentUser()) {
            log(QStringLiteral("    the owner signs in first"));
            ownerIn(till);
        }
    }
    // A sale the model holds, refunded in part or whole on its page: the
    // sale's "Refund", some units taken off, now and then the damaged
    // reason (no stock back, a loss written off), its question read. Saved
    // when the till says the refund was made.
    void refund(Till& till)
    {
        ownerInFirst(till);
        if (!ownerWorks(till)) {
            log(QStringLiteral("    skipped"));
            return;
        }
        std::vector<SaleEntry> here;
        for (const auto& s : till.business()->salesHistory()) {
            if (!s->isRefunded && shownAsSaved(till, *s)) {
                here.push_back(*s);
            }
        }
        if (here.empty()) {
            log(QStringLiteral("    no sale to refund"));
            return;
        }
        const SaleEntry sale = here[static_cast<std::size_t>(pick(static_cast<int>(here.size())))];
        const std::map<QString, qint64> before = saleFiguresOf(till, sale);
        const auto goods = till.product(kRice);
        const qint64 stock = goods ? goods->stock : 0;
        const std::set<QString> lossesBefore = lossIds(till);
        test::TillPages pages(*till.services, folderOf(till).path());
        auto* detail = new sales::OrderDetailPage(pages.screenContext(), sale);
        pages.push(detail);
        if (detail->refundButton() == nullptr) {
            broken(QStringLiteral("the owner is offered no refund of %1 on the %2")
                       .arg(sale.orderNumber, name(till)));
            return;
        }
        test::TillPages::click(detail->refundButton());
        sales::RefundPage* page = nullptr;
        Q_UNUSED(QTest::qWaitFor(
            [&] {
                page = qobject_cast<sales::RefundPage*>(pages.root()->topContent());
                return page != nullptr;
            },
            10000));
        if (page == nullptr) {
            broken(QStringLiteral("the refund page of %1 did not open").arg(sale.orderNumber));
            return;
        }
        qint64 left = 0;
        for (int line = 0; line < sale.items.size(); ++line) {
            left += page->boundOf(line);
        }
        // Part or all of what is left.
        qint64 kept = left > 1 ? pick(static_cast<int>(left)) : 0;
        for (int line = 0; line < sale.items.size() && kept > 0; ++line) {
            while (kept > 0 && page->countOf(line) > 0) {
                test::TillPages::click(page->minusButton(line));
                --kept;
            }
        }
        const bool damaged = pick(4) == 0;
        if (damaged) {
            test::TillPages::click(page->reasonChip(1));
        }
        const RefundQuote quote = page->quote();
        const bool restock = page->restock();
        const QString title = page->isFull() ? QStringLiteral("Thibitisha Full Refund")
                                             : QStringLiteral("Thibitisha Partial Refund");
        const QString shown = page->summaryAmount()->text();
        test::TillPages::click(page->confirmButton());
        const auto read = pages.answerDialog([&](const test::ReadDialog& d) {
            if (d.title != title || !d.text.startsWith(QStringLiteral("Kiasi cha kurudisha: ") + shown)) {
                broken(QStringLiteral("the refund question reads \"%1: %2\", the page said %3")
                           .arg(d.title, d.text, shown));
                return QStringLiteral("Ghairi");
            }
            return QStringLiteral("Thibitisha");
        });
        test::settle();
        if (!read || !toastSays(pages, QStringLiteral("Refund ya %1 imefanyika").arg(shown))) {
            log(QStringLiteral("    the refund of %1 not saved").arg(sale.orderNumber));
            return;
        }
        log(QStringLiteral("    %1 refunded %2 of %3%4 in %5")
                .arg(sale.orderNumber, title.section(u' ', 1), shown,
                    damaged ? QStringLiteral(", damaged") : QString(), shopOf(till)));
        qint64 returned = 0;
        for (const RefundItem& item : quote.items) {
            returned += restock && item.productId == kRice ? item.quantity : 0;
        }
        saleChanged(till, sale.orderNumber,
            saleFigures(saleAfterRefund(sale, quote), before.at("refunds") + 1), stock, returned,
            lossesBefore);
    }
    // A sale on credit, as the till takes it: two or three units of the
    // goods to a customer its books show (a customer added first when it
    // shows none).
    void creditSale(Till& till)
    {
        const QString shop = shopOf(till);
        QStringList here;
        std::map<QString, Customer> byId;
        for (const auto& c : till.business()->customers()) {
            here << c->id;
            byId[c->id] = *c;
        }
        const auto id = pickRecord(till, QStringLiteral("customers"), here);
        if (!id) {
            log(QStringLiteral("    no customer here: one is added"));
            customer(till);
            return;
        }
        const auto goods = till.product(kRice);
        Model::Record* rice = record(shop, QStringLiteral("products"), kRice);
        if (!goods || rice == nullptr) {
            log(QStringLiteral("    no goods here"));
            return;
        }
        const Customer c = byId[*id];
        const qint64 units = 2 + pick(2);
        const qint64 stock = goods->stock;
        if (!till.business()->recordOrder(c.name, c.phone, DateTime::now(), 0, {OrderItem{goods, units}},
                std::nullopt, false, std::nullopt, sellerName(till.auth()))
            || till.business()->lastWriteFailed()) {
            log(QStringLiteral("    the credit sale not saved"));
            return;
        }
        const auto sale = till.business()->lastRecordedSale();
        log(QStringLiteral("    credit sale %1 of %2 to %3 saved in %4")
                .arg(sale->orderNumber)
                .arg(sale->amount)
                .arg(c.id, shop));
        saved(till, QStringLiteral("sales"), sale->orderNumber, saleFiguresOf(till, *sale));
        record(shop, QStringLiteral("sales"), sale->orderNumber)->customer = c.id;
        rice->set(QStringLiteral("stock"), stock - units, &till == linked.get());
        rice->fromLinked = &till == linked.get();
    }
    // A debt the till shows paid in part or whole on the debt's page:
    // "Lipa", the whole rest, half of it or an amount typed, a method,
    // "Hifadhi". Saved when the till says so. With no debt to pay (now and
    // then also with one) a sale on credit is made instead.
    void debtPayment(Till& till)
    {
        ownerInFirst(till);
        if (!works(till)) {
            log(QStringLiteral("    nobody works here"));
            return;
        }
        std::vector<SaleEntry> owing;
        for (const auto& s : till.business()->salesHistory()) {
            if (!s->isRefunded && s->remainingAmount() > 0 && shownAsSaved(till, *s)) {
                owing.push_back(*s);
            }
        }
        // A seller here has no right to take payments.
        if (owing.empty() || !till.auth()->isAdmin() || pick(4) == 0) {
            creditSale(till);
            return;
        }
        const SaleEntry sale = owing[static_cast<std::size_t>(pick(static_cast<int>(owing.size())))];
        std::map<QString, qint64> figures = saleFiguresOf(till, sale);
        test::TillPages pages(*till.services, folderOf(till).path());
        auto* detail = new analytics::DebtDetailPage(pages.screenContext(), sale);
        pages.push(detail);
        Q_UNUSED(QTest::qWaitFor([&] { return detail->isVisible(); }, 10000));
        if (detail->payButton() == nullptr || detail->bottomBar() == nullptr
            || !detail->bottomBar()->isVisible()) {
            broken(QStringLiteral("the owner is offered no payment of %1 on the %2")
                       .arg(sale.orderNumber, name(till)));
            return;
        }
        test::TillPages::click(detail->payButton());
        analytics::DebtPaymentSheet* sheet = nullptr;
        Q_UNUSED(QTest::qWaitFor(
            [&] {
                sheet = pages.window()->findChild<analytics::DebtPaymentSheet*>();
                return sheet != nullptr && sheet->isVisible();
            },
            10000));
        if (sheet == nullptr) {
            broken(QStringLiteral("the payment sheet of %1 did not open").arg(sale.orderNumber));
            return;
        }
        const qint64 rest = sale.remainingAmount();
        switch (pick(3)) {
        case 0:
            test::TillPages::click(sheet->fullChip());
            break;
        case 1:
            test::TillPages::click(sheet->halfChip());
            break;
        default:
            test::TillPages::typeInto(sheet->amountField(),
                QString::number(1 + pick(static_cast<int>(std::min<qint64>(rest, 1'000'000)))));
            break;
        }
        const qint64 amount = sheet->amount();
        test::TillPages::click(sheet->continueButton());
        const QString method
            = QStringList{QStringLiteral("cash"), QStringLiteral("mobile"), QStringLiteral("bank")}[pick(3)];
        test::TillPages::click(sheet->methodRow(method));
        // "Hifadhi Malipo ya 2,000 TZS": the amount as the sheet shows it.
        const QString shown = sheet->saveButton()->text().section(QStringLiteral(" ya "), 1);
        test::TillPages::click(sheet->saveButton());
        test::settle();
        if (!toastSays(pages, QStringLiteral("Malipo ya %1 yamehifadhiwa").arg(shown))) {
            log(QStringLiteral("    the payment on %1 not saved").arg(sale.orderNumber));
            return;
        }
        const qint64 paid = figures.at("paidAmount") + amount;
        log(QStringLiteral("    %1 of %2 paid on %3 by %4%5 in %6")
                .arg(shown)
                .arg(rest)
                .arg(sale.orderNumber, method,
                    paid >= sale.amount - sale.refundAmount ? QStringLiteral(" (settled)") : QString(),
                    shopOf(till)));
        figures[QStringLiteral("paidAmount")] = paid;
        figures[QStringLiteral("paid")] = paid >= sale.amount - sale.refundAmount ? 1 : 0;
        figures[QStringLiteral("payments")] += 1;
        saleChanged(till, sale.orderNumber, figures, 0, 0, lossIds(till));
    }
    // A customer's debt: the unpaid rests of the credit sales made to her
    // as the model holds them (as the customers page counts them); left
    // unchecked while a figure of one of them is open.
    void deriveDebts()
    {
        for (auto& [shop, books] : model.records) {
            std::map<QString, qint64> owed;
            std::map<QString, bool> byLinked;
            std::set<QString> open;
            for (const auto& [key, r] : books) {
                if (r.customer.isEmpty() || r.removed) {
                    continue;
                }
                if (!r.either.empty()) {
                    open.insert(r.customer);
                    continue;
                }
                const auto n = [&r](const char* field) {
                    const auto it = r.numbers.find(QString::fromLatin1(field));
                    return it == r.numbers.end() ? 0 : it->second;
                };
                const qint64 amount = n("amount");
                const qint64 rest = std::clamp<qint64>(
                    amount - n("refundAmount") - n("paidAmount"), 0, std::max<qint64>(amount, 0));
                if (n("isRefunded") == 0) {
                    owed[r.customer] += rest;
                }
                byLinked[r.customer] = byLinked[r.customer] || r.from(true);
            }
            for (auto& [key, r] : books) {
                if (!key.startsWith(QLatin1String("customers/")) || r.removed) {
                    continue;
                }
                const QString id = key.section(u'/', 1);
                if (open.count(id) > 0) {
                    r.numbers.erase(QStringLiteral("debt"));
                    r.linkedFields.erase(QStringLiteral("debt"));
                    continue;
                }
                r.set(QStringLiteral("debt"), owed[id], byLinked[id]);
            }
        }
    }
    // What the cloud holds of a customer's debt: the customers page's count
    // over the shop's sales in the cloud. Read once per look at the cloud.
    qint64 cloudDebt(const QString& shop, const QString& customerName)
    {
        auto known = cloudDebts.find(shop);
        if (known == cloudDebts.end()) {
            QList<std::shared_ptr<SaleEntry>> sales;
            const auto docs
                = host->cloud().serverQuery(cloud::Query(QStringLiteral("businesses/%1/sales").arg(shop)));
            for (const auto& d : docs.value_or(QList<cloud::DocumentSnapshot>{})) {
                sales << std::make_shared<SaleEntry>(documents::saleFromMap(d.data));
            }
            known = cloudDebts.emplace(shop, more::CustomerDebts::of(sales)).first;
        }
        return known->second.debtOf(customerName);
    }
    // A figure of the record as the cloud's document holds it.
    qint64 cloudFigure(
        const QString& shop, const QString& key, const cloud::FieldMap& data, const QString& field)
    {
        if (derivedFigure(key, field)) {
            return cloudDebt(shop, data.value(QStringLiteral("name")).toString());
        }
        return figureOf(data, field);
    }

    void switchShop(Till& till)
    {
        if (!works(till) || !till.auth()->isAdmin() || branch.isEmpty()) {
            log(QStringLiteral("    skipped"));
            return;
        }
        const std::optional<QString> to = shopOf(till) == uid ? std::optional(branch) : std::nullopt;
        // As the shop switcher: the accounts follow a ledger that switched.
        const LedgerResult ledger = QCoro::waitFor(till.business()->switchShop(to));
        const AuthResult accounts = ledger ? QCoro::waitFor(till.auth()->switchShop(to)) : AuthResult{};
        log(QStringLiteral("    now in %1%2")
                .arg(shopOf(till), ledger && accounts ? QString() : QStringLiteral(" (failed)")));
        till.business()->startCloudListeners();
    }

    const QTemporaryDir& folderOf(const Till& till) const
    {
        return &till == host.get() ? hostFolder : linkedFolder;
    }
    // Whether every record the till wrote last is in the cloud as saved:
    // then a sign-out that erases what the cloud never confirmed erases
    // nothing of the model's.
    bool nothingUnsentOf(const Till& till)
    {
        deriveDebts();
        cloudDebts.clear();
        const bool fromLinked = &till == linked.get();
        for (const auto& [shop, books] : model.records) {
            for (const auto& [key, r] : books) {
                if (r.from(fromLinked) && !inCloudAsSaved(shop, key, r)) {
                    return false;
                }
            }
        }
        return true;
    }
    bool inCloudAsSaved(const QString& shop, const QString& key, const Model::Record& r)
    {
        const auto doc = host->cloud().serverGet(QStringLiteral("businesses/%1/%2").arg(shop, key));
        const bool there = doc && doc->exists;
        if (r.removed) {
            return !there;
        }
        if (!there) {
            return false;
        }
        for (const auto& entry : r.numbers) {
            if (!r.accepts(entry.first, cloudFigure(shop, key, doc->data, entry.first))) {
                return false;
            }
        }
        return true;
    }

    // The answers of a careful user to the sign-out's dialogs: "Toka" to
    // the question, and nothing given up: "Sawa" to a warning that unsent
    // records would be lost, unless the model has nothing of this till
    // that the cloud lacks (`unsent` false).
    QString answerSignOut(const Till& till, const test::ReadDialog& d, bool unsent)
    {
        log(QStringLiteral("    dialog \"%1\": %2").arg(d.title, d.text));
        if (d.title == QStringLiteral("Toka kwenye App?")) {
            const Model::Seller* seller = signedInSeller(till);
            const QString who = till.auth()->isAdmin() ? kOwnerName
                : seller != nullptr                    ? seller->username
                                                       : QString();
            if (!who.isEmpty() && !d.text.startsWith(QStringLiteral("Unataka kutoka kama %1?").arg(who))) {
                broken(QStringLiteral("the %1's sign-out question does not name %2: %3")
                           .arg(name(till), who, d.text));
            }
            // A linked till's sign-out erases its books.
            if (&till == linked.get() && unsent && d.text.contains(SessionService::kDataSafeText)) {
                broken(QStringLiteral(
                    "the linked till's sign-out says its data is safe, records of it are not in the cloud"));
            }
            return QStringLiteral("Toka");
        }
        if (d.buttons.contains(QStringLiteral("Toka hata hivyo"))) {
            if (d.text.contains(QStringLiteral("intaneti"))) {
                broken(QStringLiteral("the %1's sign-out blames the network: %2").arg(name(till), d.text));
            }
            return unsent ? QStringLiteral("Sawa") : QStringLiteral("Toka hata hivyo");
        }
        if (d.buttons.contains(QStringLiteral("Sawa"))) {
            return QStringLiteral("Sawa");
        }
        broken(QStringLiteral("an unknown dialog on the %1's sign-out: %2").arg(name(till), d.title));
        return d.buttons.value(0);
    }
    // "Toka" through the More page. True when the till shows the sign-in
    // screen after.
    bool signOutThroughPages(Till& till)
    {
        const bool unsent = !nothingUnsentOf(till);
        test::TillPages pages(*till.services, folderOf(till).path());
        const test::SignOutOutcome out
            = pages.signOut([&](const test::ReadDialog& d) { return answerSignOut(till, d, unsent); });
        test::settle();
        return out.signedOut && !till.auth()->currentUser();
    }
    void signOut(Till& till)
    {
        if (!till.auth()->currentUser()) {
            log(QStringLiteral("    nobody signed in"));
            return;
        }
        const bool wasSeller = !till.auth()->isAdmin();
        const bool left = signOutThroughPages(till);
        log(QStringLiteral("    %1").arg(left ? QStringLiteral("signed out") : QStringLiteral("stayed")));
        if (!left && wasSeller) {
            broken(QStringLiteral("a seller could not hand the %1 back").arg(name(till)));
        }
    }
    // The answers of a careful user on the way in: nothing given up.
    QString answerSignIn(const Till& till, const test::ReadDialog& d)
    {
        log(QStringLiteral("    dialog \"%1\": %2").arg(d.title, d.text));
        if (d.buttons.contains(QStringLiteral("Sawa"))) {
            return QStringLiteral("Sawa");
        }
        broken(QStringLiteral("an unknown dialog on the %1's sign-in: %2").arg(name(till), d.title));
        return d.buttons.value(0);
    }
    // The owner's phone and PIN on the sign-in pages. Nothing when the
    // shell opened, else what the pages said.
    // The owner's PIN typed on his PIN page; where a folder put back left
    // it open, the copy's after a refusal that is no lock-out, and the
    // model follows the one the cloud took.
    template <class Answer> test::SignInOutcome typeOwnerPin(test::TillPages& pages, const Answer& answer)
    {
        const test::SignInOutcome out = pages.typePin(model.ownerPin, answer);
        if (model.ownerMaybePin.isEmpty()) {
            return out;
        }
        if (out.inShell) {
            model.ownerReplacedPins << std::exchange(model.ownerMaybePin, QString());
            return out;
        }
        if (out.message.startsWith(QStringLiteral("Umekosea mara nyingi"))) {
            return out;
        }
        const test::SignInOutcome other = pages.typePin(model.ownerMaybePin, answer);
        if (other.inShell) {
            tookOwnerMaybePin();
        }
        return other;
    }
    // The cloud took the owner's open PIN (ownerMaybePin).
    void tookOwnerMaybePin()
    {
        log(QStringLiteral("    the cloud holds the owner's open PIN %1").arg(model.ownerMaybePin));
        model.ownerReplacedPins << model.ownerPin;
        model.ownerReplacedPins.removeAll(model.ownerMaybePin);
        model.ownerPin = std::exchange(model.ownerMaybePin, QString());
    }
    // `pin`: the owner's own (typeOwnerPin) when none is given.
    std::optional<QString> ownerSignIn(Till& till, const std::optional<QString>& pin = std::nullopt)
    {
        test::TillPages pages(*till.services, folderOf(till).path());
        if (const auto refused = pages.toOwnerPin(kPhone)) {
            return QStringLiteral("the phone was refused: ") + *refused;
        }
        const auto answer = [&](const test::ReadDialog& d) { return answerSignIn(till, d); };
        const test::SignInOutcome out = pin ? pages.typePin(*pin, answer) : typeOwnerPin(pages, answer);
        shellShown(till, pages);
        answerSessionPin(till, pages);
        if (out.inShell) {
            return std::nullopt;
        }
        QStringList said{out.message};
        for (const test::ReadDialog& d : out.dialogs) {
            said << d.title + QStringLiteral(": ") + d.text;
        }
        if (out.forgotPinOpened) {
            said << QStringLiteral("the forgot-PIN page opened");
        }
        return said.join(QStringLiteral(" / "));
    }
    // What the shell said as it opened.
    void shellShown(const Till& till, const test::TillPages& pages)
    {
        if (!pages.onlyRoute(QStringLiteral("/shell"))) {
            return;
        }
        // The shell speaks once it is shown (after the PIN page's fade).
        QWidget* shell = pages.root()->topContent();
        Q_UNUSED(QTest::qWaitFor([shell] { return shell != nullptr && shell->isVisible(); }, kLinkWaitMs));
        test::settle();
        const bool noticeDue = &till == host.get() && !ownerToldOfRebuild;
        if (noticeDue) {
            // Behind what the PIN page said last, if it still shows.
            Q_UNUSED(QTest::qWaitFor(
                [&pages] {
                    const QStringList said = pages.snackBars();
                    return std::any_of(
                        said.begin(), said.end(), [](const QString& s) { return s.contains(kRebuilt); });
                },
                kLinkWaitMs));
        }
        bool toldOfRebuild = false;
        for (const QString& said : pages.snackBars()) {
            log(QStringLiteral("    the %1's shell says: %2").arg(name(till), said));
            toldOfRebuild = toldOfRebuild || said.contains(kRebuilt);
        }
        if (&till != host.get() || !till.auth()->isAdmin() || ownerToldOfRebuild) {
            return;
        }
        if (toldOfRebuild) {
            ownerToldOfRebuild = true;
        } else {
            broken(
                QStringLiteral("the owner's shell on the host does not tell of the rebuild he has not seen"));
        }
    }
    // The owner's PIN opens at the first try, unless the cloud's record
    // locks him out: then it does not open the host (the linked till asks
    // the host, and is refused too).
    void ownerIn(Till& till)
    {
        if (till.auth()->currentUser()) {
            log(QStringLiteral("    somebody is signed in"));
            return;
        }
        const bool cloudLocked = ownerLockedUntil() > 0;
        const auto refused = ownerSignIn(till);
        log(QStringLiteral("    PIN %1: %2")
                .arg(model.ownerPin, refused.value_or(QStringLiteral("signed in"))));
        // A host killed in this very step cannot answer the linked till.
        const bool linkDown = !host->cloud().isReachable()
            && refused == auth::PinEntryPage::sellerMessage(SellerLoginKind::networkError);
        if (&till == host.get()) {
            hostJudged(!refused, cloudLocked);
        } else if (refused && !cloudLocked && !linkDown) {
            broken(QStringLiteral("the owner could not sign in on the %1: %2").arg(name(till), *refused));
        }
    }
    // A PIN "Umesahau PIN?" replaced, on the owner's PIN page: it never
    // opens, not even a shell for a frame.
    void ownerOldPin(Till& till)
    {
        if (till.auth()->currentUser()) {
            log(QStringLiteral("    somebody is signed in"));
            return;
        }
        const QString pin = model.ownerReplacedPins[pick(static_cast<int>(model.ownerReplacedPins.size()))];
        log(QStringLiteral("    the owner with replaced PIN %1").arg(pin));
        test::TillPages pages(*till.services, folderOf(till).path());
        if (const auto refused = pages.toOwnerPin(kPhone)) {
            broken(QStringLiteral("the owner's phone was refused on the %1: %2").arg(name(till), *refused));
            return;
        }
        const test::SignInOutcome out
            = pages.typePin(pin, [&](const test::ReadDialog& d) { return answerSignIn(till, d); });
        shellShown(till, pages);
        if (out.inShell || pages.shellsMade() > 0) {
            broken(QStringLiteral("a replaced PIN of the owner opened the %1").arg(name(till)));
            return;
        }
        log(QStringLiteral("    refused: ") + out.message);
    }
    // A replaced PIN: a seller's, or the owner's once he has one.
    void replacedPin(Till& till)
    {
        if (!model.ownerReplacedPins.isEmpty() && pick(2) == 0) {
            return ownerOldPin(till);
        }
        sellerIn(till, true);
    }
    // A seller's PIN typed on the PIN page; the new-PIN sheet, if it
    // opens, given a fresh PIN. Whether the shell opened; `sheet` tells
    // whether the sheet opened.
    bool sellerPin(
        Till& till, test::TillPages& pages, const QString& pin, QString& chosen, bool& sheet, QString& said)
    {
        const test::SignInOutcome out = pages.typePin(
            pin, [&](const test::ReadDialog& d) { return answerSignIn(till, d); },
            [&] {
                sheet = true;
                chosen = freshPin();
                return chosen;
            });
        said = out.message;
        newPinRefused = out.newPinRefused;
        shellShown(till, pages);
        answerSessionPin(till, pages);
        return out.inShell;
    }
    // The seller's PIN typed on the PIN page; where a fault left it open,
    // the other one after a "wrong PIN", and the model follows the one the
    // cloud took. `typed` tells which; the rest as sellerPin.
    bool currentPin(Till& till, test::TillPages& pages, Model::Seller& s, QString& typed, QString& chosen,
        bool& sheet, QString& said)
    {
        typed = s.pin;
        bool in = sellerPin(till, pages, s.pin, chosen, sheet, said);
        if (s.maybePin.isEmpty()) {
            return in;
        }
        if (!in && !sheet && said == auth::PinEntryPage::sellerMessage(SellerLoginKind::wrongPin)) {
            typed = s.maybePin;
            in = sellerPin(till, pages, s.maybePin, chosen, sheet, said);
            if (in || sheet) {
                log(QStringLiteral("    the cloud holds the open PIN %1").arg(s.maybePin));
                s.replacedPins << s.pin;
                s.replacedPins.removeAll(s.maybePin);
                s.pin = s.maybePin;
                s.mustChange = s.maybeMustChange;
            }
        } else if (in || sheet) {
            s.replacedPins << s.maybePin;
        }
        if (in || sheet) {
            s.maybePin.clear();
        }
        return in;
    }
    void sellerIn(Till& till, bool replacedPin)
    {
        if (till.auth()->currentUser()) {
            log(QStringLiteral("    somebody is signed in"));
            return;
        }
        Model::Seller& s
            = model.sellers[static_cast<std::size_t>(pick(static_cast<int>(model.sellers.size())))];
        if (replacedPin && s.replacedPins.isEmpty()) {
            log(QStringLiteral("    %1 has no replaced PIN").arg(s.username));
            return;
        }
        const QString pin
            = replacedPin ? s.replacedPins[pick(static_cast<int>(s.replacedPins.size()))] : s.pin;
        log(QStringLiteral("    %1 with %2 PIN %3%4")
                .arg(s.username, replacedPin ? QStringLiteral("replaced") : QStringLiteral("current"), pin,
                    s.suspended ? QStringLiteral(" (suspended)") : QString()));
        test::TillPages pages(*till.services, folderOf(till).path());
        if (const auto refused = pages.toSellerPin(kPhone, s.username)) {
            if (!s.removed) {
                broken(QStringLiteral("%1's name was refused on the %2: %3")
                           .arg(s.username, name(till), *refused));
            }
            return;
        }
        QString chosen;
        QString said;
        bool sheet = false;
        QString typed = pin;
        bool in = replacedPin ? sellerPin(till, pages, pin, chosen, sheet, said)
                              : currentPin(till, pages, s, typed, chosen, sheet, said);
        if ((in || sheet) && replacedPin) {
            broken(QStringLiteral("a replaced PIN of %1 opened the %2").arg(s.username, name(till)));
        }
        if ((in || sheet) && s.suspended) {
            broken(QStringLiteral("suspended %1 got in on the %2").arg(s.username, name(till)));
        }
        if ((in || sheet) && s.queuedOutOn == name(till)) {
            broken(QStringLiteral("%1 got in on the %2 with the owner's %3 of her still queued")
                       .arg(s.username, name(till),
                           s.removalQueued ? QStringLiteral("removal") : QStringLiteral("suspension")));
        }
        // A linked till cannot sign anybody in while the host is down (a
        // kill during this very step); what the killed host showed is gone.
        const bool linkDown = !host->cloud().isReachable()
            && said == auth::PinEntryPage::sellerMessage(SellerLoginKind::networkError);
        const bool hostDown = &till == host.get() ? killable->killCame() : linkDown;
        const bool keptOut = s.suspended || s.pinLost || s.queuedOutOn == name(till);
        if (!in && !sheet && !replacedPin && !keptOut && !hostDown) {
            broken(QStringLiteral("%1 could not sign in on the %2: %3").arg(s.username, name(till), said));
        }
        if (sheet) {
            if (!s.mustChange) {
                broken(QStringLiteral("%1 was asked to change a PIN already changed").arg(s.username));
            }
            if (!in) {
                log(QStringLiteral("    the new PIN was not taken: ") + said);
                if (!newPinRefused.isEmpty()) {
                    // The cloud took the temporary PIN; the new one it may
                    // have taken before the till refused to keep it.
                    log(QStringLiteral("    the sheet said: ") + newPinRefused);
                    s.pin = typed;
                    s.maybePin = chosen;
                    s.maybeMustChange = false;
                }
                return;
            }
            s.replacedPins << typed;
            s.pin = chosen;
            s.mustChange = false;
            log(QStringLiteral("    PIN changed to ") + chosen);
        } else if (in && s.mustChange) {
            broken(QStringLiteral("a temporary PIN of %1 opened without a change").arg(s.username));
        }
        if (!in) {
            log(QStringLiteral("    refused: ") + said);
            return;
        }
        if (!till.auth()->currentUser() || till.auth()->currentUser()->id != s.id) {
            broken(QStringLiteral("the shell of %1 opened for somebody else").arg(s.username));
        }
    }
    // Until when the cloud's PIN record locks the owner out (ms since the
    // epoch; 0 when it does not).
    qint64 ownerLockedUntil() const
    {
        const auto secret = host->cloud().serverGet(test::accountSecretDoc(uid));
        const qint64 until
            = secret && secret->exists ? secret->data.value(QStringLiteral("lockedUntil")).toInteger() : 0;
        return until > host->cloud().now().toMillis() ? until : 0;
    }
    // Time passes (a lock-out runs out): the clock of both tills and the
    // cloud moves on.
    void passTime(std::chrono::minutes by)
    {
        auto later = std::make_unique<ShiftedClock>(Clock::current().now() + by);
        Clock::setCurrent(later.get());
        clocks.push_back(std::move(later));
        log(QStringLiteral("    %1 minutes pass").arg(by.count()));
    }
    // Wrong owner PINs on the PIN page until the till says he is locked
    // out; then his right PIN. On the host a PIN opens exactly when the
    // cloud's record says so; then the lock-out
    // runs out.
    void wrongOwnerPins(Till& till)
    {
        // Whoever works here hands the till over first; on the host too,
        // when the PINs are typed on the linked till.
        for (Till* t : {&till, host.get()}) {
            if (t->auth()->currentUser()) {
                signOut(*t);
            }
        }
        if (till.auth()->currentUser()) {
            log(QStringLiteral("    somebody is still signed in"));
            return;
        }
        const QString wrong = freshPin();
        const auto answer = [&](const test::ReadDialog& d) { return answerSignIn(till, d); };
        bool rightOpened = false;
        {
            test::TillPages pages(*till.services, folderOf(till).path());
            if (const auto refused = pages.toOwnerPin(kPhone)) {
                broken(
                    QStringLiteral("the owner's phone was refused on the %1: %2").arg(name(till), *refused));
                return;
            }
            QString said;
            int tries = 0;
            while (tries < 12 && !said.startsWith(QStringLiteral("Umekosea mara nyingi"))) {
                ++tries;
                const test::SignInOutcome out = pages.typePin(wrong, answer);
                if (out.inShell) {
                    broken(QStringLiteral("a wrong owner PIN opened the %1").arg(name(till)));
                    return;
                }
                said = out.message;
            }
            const bool cloudLocked = ownerLockedUntil() > 0;
            log(QStringLiteral("    %1 wrong PINs %2: %3%4")
                    .arg(tries)
                    .arg(
                        wrong, said, cloudLocked ? QStringLiteral(" (the cloud locks him out)") : QString()));
            const test::SignInOutcome right = typeOwnerPin(pages, answer);
            rightOpened = right.inShell;
            log(QStringLiteral("    his right PIN: %1")
                    .arg(right.inShell ? QStringLiteral("opened") : right.message));
            if (&till == host.get()) {
                hostJudged(right.inShell, cloudLocked);
            }
        }
        // The host, asked the same while the linked till's wrong PINs count.
        if (&till == linked.get() && !host->auth()->currentUser()) {
            const bool cloudLocked = ownerLockedUntil() > 0;
            const auto refused = ownerSignIn(*host);
            log(QStringLiteral("    his right PIN on the host: %1")
                    .arg(refused.value_or(QStringLiteral("opened"))));
            hostJudged(!refused, cloudLocked);
        }
        Q_UNUSED(rightOpened);
        passTime(std::chrono::minutes(16));
    }
    // On the host the owner's right PIN opens exactly when the cloud's
    // record does not lock him out. A host killed earlier in this step
    // shows nothing: what it still answers (its cloud cut off, its own
    // copy judging) and the cloud's record after the kill are both gone
    // once it starts again from the files the kill left.
    void hostJudged(bool opened, bool cloudLocked)
    {
        if (opened != cloudLocked) {
            return;
        }
        if (killable->killCame()) {
            log(QStringLiteral("    the host was killed in this step: what it showed after is gone"));
            return;
        }
        broken(opened ? QStringLiteral("the owner's PIN opened the host while the cloud locks him out")
                      : QStringLiteral(
                          "the owner's right PIN was refused on the host, the cloud does not lock him out"));
    }
    // The host's owner leaves its books for the main shop (signs out, or
    // works on the branch), so the host does not hear the linked till;
    // there three sales are made.
    void hostAwayLinkedSells()
    {
        if (host->auth()->currentUser() && host->auth()->isAdmin()) {
            if (branch.isEmpty() || shopOf(*host) != uid || pick(2) == 0) {
                log(QStringLiteral("    the host's owner signs out"));
                signOut(*host);
            } else {
                log(QStringLiteral("    the host's owner works on the branch"));
                switchShop(*host);
            }
        }
        for (int i = 0; i < 3; ++i) {
            sale(*linked);
        }
    }
    // The host's cloud session lost right after the owner's sign-in (a
    // kill takes the cloud's log with it); the owner suspends or removes a
    // seller there, which waits in the queue, and hands the host over (the
    // books stay there); a seller signs in on it.
    void sellerChangeQueuedOnHost()
    {
        // The owner's sign-in just before the kill: its session is in the
        // cloud's log only.
        if (host->auth()->currentUser()) {
            signOut(*host);
        }
        if (!host->auth()->currentUser()) {
            ownerIn(*host);
        }
        if (!ownerWorks(*host) || shopOf(*host) != uid) {
            log(QStringLiteral("    skipped"));
            return;
        }
        restartHost(Restart::logLost);
        if (!ownerWorks(*host)) {
            log(QStringLiteral("    the owner is not in on the host"));
            return;
        }
        log(sessionLost(*host) ? QStringLiteral("    the host's cloud session is lost")
                               : QStringLiteral("    the host kept its cloud session"));
        if (pick(2) == 0) {
            suspend(*host, true);
        } else {
            remove(*host);
        }
        signOut(*host);
        sellerIn(*host, false);
    }
    Model::Seller* sellerToManage(Till& till)
    {
        if (!works(till) || !till.auth()->isAdmin() || shopOf(till) != uid) {
            log(QStringLiteral("    skipped"));
            return nullptr;
        }
        std::vector<Model::Seller*> here;
        for (Model::Seller& s : model.sellers) {
            if (!s.removed && s.shop.isEmpty()) {
                here.push_back(&s);
            }
        }
        if (here.empty()) {
            log(QStringLiteral("    no sellers"));
            return nullptr;
        }
        return here[static_cast<std::size_t>(pick(static_cast<int>(here.size())))];
    }
    void remove(Till& till)
    {
        Model::Seller* s = sellerToManage(till);
        if (s == nullptr) {
            return;
        }
        const SellerWrite written = QCoro::waitFor(till.auth()->deleteSeller(s->id));
        log(QStringLiteral("    %1 removed: %2").arg(s->username).arg(static_cast<int>(written)));
        if (written == SellerWrite::sent) {
            s->removed = true;
            s->suspended = true;
        } else if (written == SellerWrite::queued) {
            s->queuedOutOn = name(till);
            s->removalQueued = true;
        }
    }
    void addSeller(Till& till)
    {
        if (!works(till) || !till.auth()->isAdmin() || shopOf(till) != uid) {
            log(QStringLiteral("    skipped"));
            return;
        }
        Model::Seller s;
        s.id = QStringLiteral("seller_%1").arg(++sellersAdded);
        s.username = QStringLiteral("muuzaji%1").arg(sellersAdded);
        s.pin = freshPin();
        s.mustChange = true;
        const AddSellerResult added = QCoro::waitFor(till.auth()->addSeller(newSeller(s), s.pin));
        log(QStringLiteral("    %1 with PIN %2: %3")
                .arg(s.username, s.pin, added.error.value_or(QStringLiteral("added"))));
        if (!added.error) {
            model.sellers.push_back(s);
        }
    }
    static AppUser newSeller(const Model::Seller& s)
    {
        SellerPermissions permissions;
        permissions.canRecordSales = true;
        return AppUser::withRole({
            .id = s.id,
            .ownerName = s.username,
            .phone = QStringLiteral("0755000111"),
            .username = s.username,
            .role = UserRole::seller,
            .createdAt = DateTime::now(),
            .permissions = permissions,
        });
    }
    // The host stops; the linked till starts again without it, takes a
    // sale where somebody may work, and stops; the host starts, then the
    // linked till.
    void hostOffLinkedRestart()
    {
        linked.reset();
        host.reset();
        test::settle();
        startLinked(false);
        const Model::Seller* s = linked->started ? signedInSeller(*linked) : nullptr;
        if (!linked->started) {
            broken(QStringLiteral("the linked till did not start with the host off"));
        } else if (s != nullptr && s->suspended && !linked->auth()->isAccessRevoked()) {
            broken(
                QStringLiteral("suspended %1 works on the linked till with the host off").arg(s->username));
        }
        if (linked->started) {
            sale(*linked);
        }
        linked.reset();
        test::settle();
        startHost();
        startLinked();
    }
    void suspend(Till& till, bool suspended)
    {
        Model::Seller* s = sellerToManage(till);
        if (s == nullptr) {
            return;
        }
        const SellerWrite written = QCoro::waitFor(
            suspended ? till.auth()->deactivateSeller(s->id) : till.auth()->activateSeller(s->id));
        log(QStringLiteral("    %1 %2: %3")
                .arg(s->username, suspended ? QStringLiteral("suspended") : QStringLiteral("reactivated"))
                .arg(static_cast<int>(written)));
        // Kept in the queue (the till's cloud session lost to a rebuild), it
        // holds on no other till until it is sent.
        if (written == SellerWrite::sent) {
            s->suspended = suspended;
            s->queuedOutOn.clear();
        } else if (written == SellerWrite::queued && suspended && s->queuedOutOn.isEmpty()) {
            s->queuedOutOn = name(till);
        }
    }
    void newPin(Till& till)
    {
        Model::Seller* s = sellerToManage(till);
        if (s == nullptr) {
            return;
        }
        const QString pin = freshPin();
        const auto refused = QCoro::waitFor(till.auth()->setSellerPin(s->id, pin));
        log(QStringLiteral("    %1 gets %2: %3")
                .arg(s->username, pin, refused.value_or(QStringLiteral("set"))));
        if (!refused) {
            s->replacedPins << s->pin;
            s->pin = pin;
            s->mustChange = true;
            s->pinLost = false;
        }
    }

    // ---- the owner's forgotten PIN ------------------------------------------------------

    // A reset code the host's cloud sent, by its clock; whether it may still
    // be live (no new PIN used it up).
    struct CodeSent
    {
        qint64 at = 0;
        bool live = true;
    };
    static qint64 cloudNow() { return Clock::current().now().time_since_epoch().count() / 1000; }
    // Whether the cloud may refuse another code at `now`: as many sent
    // within the hour as it allows, or a live one sent within the wait
    // before the next.
    bool codeMayBeRefused(qint64 now) const
    {
        const server::FunctionsConfig rules;
        int lastHour = 0;
        bool waitRuns = false;
        for (const CodeSent& code : codesSent) {
            lastHour += code.at > now - 3600 * 1000 ? 1 : 0;
            waitRuns = waitRuns || (code.live && code.at > now - rules.resendCooldownMs);
        }
        return lastHour >= rules.maxCodesPerHour || waitRuns;
    }
    // The answers of a careful user to what a new PIN asks before it signs
    // the owner in: the earlier books wiped only when the model says nothing
    // of this till would be lost, every warning's way back.
    QString answerReset(const Till& till, const test::ReadDialog& d)
    {
        log(QStringLiteral("    dialog \"%1\": %2").arg(d.title, d.text));
        if (d.title == QStringLiteral("Hifadhi PIN mpya?")) {
            return nothingUnsentOf(till) ? QStringLiteral("Endelea") : QStringLiteral("Rudi");
        }
        if (d.buttons.contains(QStringLiteral("Sawa"))) {
            return QStringLiteral("Sawa");
        }
        broken(QStringLiteral("an unknown dialog on the %1's forgot-PIN page: %2").arg(name(till), d.title));
        return d.buttons.value(0);
    }
    // What "Umesahau PIN?" came to: the new PIN saved, or what the page
    // said, or its user went back from a question.
    struct Reset
    {
        bool saved = false;
        bool codeSent = false;
        bool wentBack = false;
        QString said;
    };
    // The forgot-PIN page's back arrow (its top bar's, or its frame's on a
    // wide window; the page may be shown through the frame's picture): the
    // PIN page again.
    void leaveForgotPin(test::TillPages& pages, auth::ForgotPinPage* page)
    {
        QAbstractButton* back = nullptr;
        for (auto* button : page->findChildren<QAbstractButton*>()) {
            const bool arrow = button->objectName() == QLatin1String("backButton")
                || button->objectName() == QLatin1String("authBack");
            back = arrow && button->isVisibleTo(page) ? button : back;
        }
        if (back == nullptr) {
            broken(QStringLiteral("the forgot-PIN page shows no way back"));
            return;
        }
        test::TillPages::click(back);
        Q_UNUSED(QTest::qWaitFor([&pages] { return pages.pinPage() != nullptr; }, kLinkWaitMs));
    }
    // "Umesahau PIN?" on the owner's PIN page, "Tuma code", the code read
    // from the SMS, the code and `pin` twice typed as keys, "Hifadhi PIN
    // mpya", each dialog read and answered; the back arrow where the page
    // cannot go on.
    Reset forgotPin(Till& till, test::TillPages& pages, const QString& pin)
    {
        Reset out;
        test::TillPages::click(pages.shown(QStringLiteral("forgotPinLink")));
        QPointer<auth::ForgotPinPage> page;
        Q_UNUSED(QTest::qWaitFor([&] { return (page = pages.forgotPinPage()) != nullptr; }, kLinkWaitMs));
        if (!page) {
            out.said = QStringLiteral("the forgot-PIN page did not open");
            return out;
        }
        const qsizetype texts = gateway.texts().size();
        constexpr int callBound = 2 * static_cast<int>(auth::ForgotPinPage::kCallTimeout.count());
        test::TillPages::click(page->primaryButton());
        Q_UNUSED(QTest::qWaitFor([&] { return !page || !page->isBusy(); }, callBound));
        if (!page || page->isBusy()) {
            out.said = QStringLiteral("the forgot-PIN page never answered \"Tuma code\"");
            return out;
        }
        if (page->step() != auth::ForgotPinPage::Step::verify) {
            out.said = page->errorText().isEmpty() ? page->explanation()->text() : page->errorText();
            leaveForgotPin(pages, page);
            return out;
        }
        out.codeSent = true;
        codesSent.push_back({cloudNow(), true});
        const QString code = gateway.texts().size() > texts ? gateway.lastCode() : QString();
        log(QStringLiteral("    \"%1\", the SMS: %2")
                .arg(page->explanation()->text(), gateway.texts().value(texts)));
        if (code.isEmpty()) {
            broken(
                QStringLiteral("the %1's forgot-PIN page waits for a code no SMS brought").arg(name(till)));
            leaveForgotPin(pages, page);
            return out;
        }
        test::TillPages::typeInto(page->codeField(), code);
        test::TillPages::typeInto(page->pinField(), pin);
        test::TillPages::typeInto(page->repeatField(), pin);
        test::TillPages::click(page->primaryButton());
        for (;;) {
            // Closed (the PIN page on top), a question, or an answer shown.
            const auto settled = [&] {
                return pages.pinPage() != nullptr || pages.dialog().has_value()
                    || (page && pages.forgotPinPage() == page && !page->isBusy());
            };
            if (!QTest::qWaitFor(settled, callBound)) {
                out.said = QStringLiteral("the forgot-PIN page never answered \"Hifadhi PIN mpya\"");
                return out;
            }
            if (const auto read = pages.dialog()) {
                const QString button = answerReset(till, *read);
                out.wentBack = button != QStringLiteral("Endelea");
                if (!pages.press(button)) {
                    out.said = QStringLiteral("no button \"%1\" on \"%2\"").arg(button, read->title);
                    return out;
                }
                continue;
            }
            break;
        }
        if (pages.pinPage() != nullptr) {
            out.saved = true;
            codesSent.back().live = false;
            return out;
        }
        out.said = page->errorText();
        leaveForgotPin(pages, page);
        return out;
    }
    // A few PINs of his he guesses first on the PIN page: none, a couple,
    // or until the page says he is locked out. None opens.
    void guessPins(Till& till, test::TillPages& pages)
    {
        const int guesses = std::array{0, 2, 6}[static_cast<std::size_t>(pick(3))];
        QString said;
        int tried = 0;
        while (tried < guesses && !said.startsWith(QStringLiteral("Umekosea mara nyingi"))) {
            ++tried;
            const test::SignInOutcome out
                = pages.typePin(freshPin(), [&](const test::ReadDialog& d) { return answerSignIn(till, d); });
            if (out.inShell || pages.shellsMade() > 0) {
                broken(QStringLiteral("a wrong owner PIN opened the %1").arg(name(till)));
                return;
            }
            said = out.message;
        }
        if (tried > 0) {
            log(QStringLiteral("    %1 guesses: %2%3")
                    .arg(tried)
                    .arg(said,
                        ownerLockedUntil() > 0 ? QStringLiteral(" (the cloud locks him out)") : QString()));
        }
    }
    // Why no new PIN was saved, as the model expects it: the user went
    // back from a question, the host was killed or its cloud's file could
    // not grow, or the cloud sent as many codes as it may.
    void resetRefused(const Till& till, const Reset& reset, qint64 asked)
    {
        log(QStringLiteral("    no new PIN: ")
            + (reset.wentBack ? QStringLiteral("the user went back") : reset.said));
        if (reset.wentBack || killable->killCame() || cloudCapped) {
            return;
        }
        if (!reset.codeSent
            && reset.said == QStringLiteral("Umeomba code mara nyingi. Subiri saa moja kisha jaribu tena.")
            && codeMayBeRefused(asked)) {
            return;
        }
        broken(QStringLiteral("the owner could not reset his PIN on the %1: %2").arg(name(till), reset.said));
    }
    // The owner forgot his PIN: whoever works on the till hands it over, he
    // may guess a few PINs first, then "Umesahau PIN?" gives him a new one,
    // which opens the till at the first try, a lock-out or not. After a
    // reset on the linked till, the host takes the new PIN and never the
    // replaced one.
    void resetOwnerPin(Till& till)
    {
        if (till.auth()->currentUser()) {
            signOut(till);
        }
        if (till.auth()->currentUser()) {
            log(QStringLiteral("    somebody is still signed in"));
            return;
        }
        const QString pin = freshPin();
        const auto answer = [&](const test::ReadDialog& d) { return answerSignIn(till, d); };
        {
            test::TillPages pages(*till.services, folderOf(till).path());
            if (const auto refused = pages.toOwnerPin(kPhone)) {
                broken(
                    QStringLiteral("the owner's phone was refused on the %1: %2").arg(name(till), *refused));
                return;
            }
            guessPins(till, pages);
            const qint64 asked = cloudNow();
            const Reset reset = forgotPin(till, pages, pin);
            if (!reset.saved) {
                resetRefused(till, reset, asked);
                return;
            }
            if (!QTest::qWaitFor([&] { return pages.snackBars().contains(kNewPinSaved); }, kLinkWaitMs)) {
                broken(
                    QStringLiteral("the %1's PIN page does not say the new PIN was saved").arg(name(till)));
            }
            log(QStringLiteral("    new PIN %1 saved").arg(pin));
            model.ownerReplacedPins << model.ownerPin;
            if (!model.ownerMaybePin.isEmpty()) {
                model.ownerReplacedPins << std::exchange(model.ownerMaybePin, QString());
            }
            model.ownerPin = pin;
            const bool cloudLocked = ownerLockedUntil() > 0;
            const test::SignInOutcome in = pages.typePin(pin, answer);
            shellShown(till, pages);
            log(QStringLiteral("    the new PIN: %1")
                    .arg(in.inShell ? QStringLiteral("opened") : in.message));
            if (&till == host.get()) {
                hostJudged(in.inShell, cloudLocked);
            }
            if (!in.inShell && !killable->killCame()) {
                broken(QStringLiteral("the owner's new PIN did not open the %1: %2")
                           .arg(name(till), in.message));
            }
        }
        if (&till == host.get() || host->auth()->currentUser()) {
            return;
        }
        // On the host: the replaced PIN never opens, the new one does.
        test::TillPages pages(*host->services, hostFolder.path());
        if (const auto refused = pages.toOwnerPin(kPhone)) {
            broken(QStringLiteral("the owner's phone was refused on the host: ") + *refused);
            return;
        }
        const test::SignInOutcome old = pages.typePin(model.ownerReplacedPins.constLast(), answer);
        log(QStringLiteral("    the replaced PIN on the host: %1")
                .arg(old.inShell ? QStringLiteral("opened") : old.message));
        if (old.inShell || pages.shellsMade() > 0) {
            broken(QStringLiteral("the replaced PIN of the owner opened the host"));
            return;
        }
        const bool cloudLocked = ownerLockedUntil() > 0;
        const test::SignInOutcome in = pages.typePin(model.ownerPin, answer);
        shellShown(*host, pages);
        log(QStringLiteral("    the new PIN on the host: %1")
                .arg(in.inShell ? QStringLiteral("opened") : in.message));
        hostJudged(in.inShell, cloudLocked);
    }
    // With the host off the linked till cannot reach the cloud that sends
    // reset codes: its forgot-PIN page says so, and nothing changes. The
    // host starts again after.
    void resetOwnerPinHostOff()
    {
        if (linked->auth()->currentUser()) {
            signOut(*linked);
        }
        if (linked->auth()->currentUser()) {
            log(QStringLiteral("    somebody is still signed in"));
            return;
        }
        // In a process of its own the linked till started its cloud itself
        // and keeps it started when the host stops. Here the tills share that
        // start-up: the linked till, started last, starts it for itself, and
        // keeps it over the host's stop.
        linked.reset();
        test::settle();
        startLinked();
        host.reset();
        FirebaseInit::configure(linked->services->cloud(), {});
        Q_UNUSED(QCoro::waitFor(FirebaseInit::ensureReady()));
        test::settle();
        {
            test::TillPages pages(*linked->services, linkedFolder.path());
            if (const auto refused = pages.toOwnerPin(kPhone)) {
                broken(QStringLiteral("the owner's phone was refused on the linked till with the host off: ")
                    + *refused);
            } else {
                const Reset reset = forgotPin(*linked, pages, freshPin());
                log(QStringLiteral("    the forgot-PIN page: ") + reset.said);
                if (reset.saved) {
                    broken(QStringLiteral("a new PIN was saved on the linked till with the host off"));
                } else if (reset.said != kMainTillAway) {
                    broken(QStringLiteral("the linked till's forgot-PIN page does not say the host is off: ")
                        + reset.said);
                }
            }
        }
        linked.reset();
        test::settle();
        startHost();
        startLinked();
    }

    // ---- faults -------------------------------------------------------------------------

    enum class Restart {
        clean,
        kill,
        logLost,
        olderCopy,
        damaged,
        folderBack,
    };
    QString cloudDb() const { return cloud::EmbeddedCloud::defaultDatabasePath(hostFolder.path()); }
    // The files a kill leaves now, copied to `to`; from now on the host
    // answers nobody, as a killed host cannot (the linked till keeps what
    // it sends after for the next start).
    void killNow(const QString& to)
    {
        copyTree(hostFolder.path(), to);
        host->cloud().setReachable(false);
    }
    // The files on this computer once a fault is done, before any till
    // starts again: both tills' folders, copied.
    void keepFaultFiles()
    {
        faultFiles = std::make_unique<QTemporaryDir>();
        copyTree(hostFolder.path(), faultFiles->filePath(QStringLiteral("host")));
        copyTree(linkedFolder.path(), faultFiles->filePath(QStringLiteral("linked")));
    }
    // The records whose removal a till's queue holds: a delete waiting to
    // go, or the mark kept once the cloud confirmed it.
    void removalsIn(morv::MorvImpl& store, const QString& till, std::map<QString, std::set<QString>>& out)
    {
        try {
            const auto box = store.box<std::string>(FirestoreService::kPendingBoxName);
            for (const morv::Key& key : box->keys().toVector()) {
                if (!key.isString()) {
                    continue;
                }
                std::optional<QString> removed = PendingWriteQueue::removedRecordKey(key.asString());
                if (!removed) {
                    const std::optional<std::string> text = box->get(key);
                    if (text) {
                        const auto entry = pending_json::decode(*text);
                        if (entry && entry->op.isDelete && entry->op.collection) {
                            removed = entry->op.key();
                        }
                    }
                }
                if (!removed) {
                    continue;
                }
                const qsizetype at = removed->indexOf(QStringLiteral("::"));
                const QString shop = at >= 0 ? removed->left(at) : uid;
                out[shop].insert(at >= 0 ? removed->mid(at + 2) : *removed);
            }
        } catch (const std::exception& e) {
            log(QStringLiteral("    the %1's queue cannot be read: %2")
                    .arg(till, QString::fromUtf8(e.what())));
        }
    }
    // What those copies hold, each file read by a reader of its own: every
    // shop's books of each till, and every cloud file of the host that
    // opens (the one in use and the copies set aside by rebuilds). A record
    // no file holds went with the fault and is no longer expected, as is a
    // removal no till's queue holds of a record some file still holds (a
    // copy's lack of a record tells no removal: it may be older); a figure
    // the files hold only in other values may be any of those. Decided from
    // the files alone, never from what the tills say after.
    // After a put-back of the host's folder, what only the linked till's
    // books hold is the linked till's to send (`hostPutBack`).
    void forgetWhatNoFileHolds(bool hostPutBack = false)
    {
        if (!faultFiles) {
            return;
        }
        std::map<QString, std::map<QString, std::vector<cloud::FieldMap>>> held;
        std::map<QString, std::map<QString, std::vector<cloud::FieldMap>>> heldOnHost;
        // The removals the tills' queues hold (waiting, or kept after the
        // cloud confirmed them), by shop.
        std::map<QString, std::set<QString>> removalsHeld;
        heldBy.clear();
        std::set<QString> shops{uid};
        if (!branch.isEmpty()) {
            shops.insert(branch);
        }
        for (const QString& till : {QStringLiteral("host"), QStringLiteral("linked")}) {
            const QString folder = faultFiles->filePath(till);
            {
                morv::MorvImpl store;
                bool opened = true;
                try {
                    openRecordStore(store, folder);
                } catch (const std::exception& e) {
                    log(QStringLiteral("    the %1's books cannot be read: %2")
                            .arg(till, QString::fromUtf8(e.what())));
                    opened = false;
                }
                if (opened) {
                    removalsIn(store, till, removalsHeld);
                }
                for (const QString& shop : shops) {
                    if (!opened) {
                        break;
                    }
                    const std::optional<QString> id = shop == uid ? std::nullopt : std::optional(shop);
                    const auto docs = QCoro::waitFor(
                        BusinessState::booksDocumentsOf(*host->services->firestore(), store, id));
                    for (const BooksDocument& doc : docs.value_or(QList<BooksDocument>{})) {
                        held[shop][recordKey(doc.collection, doc.id)].push_back(doc.data);
                        if (till == QLatin1String("host")) {
                            heldOnHost[shop][recordKey(doc.collection, doc.id)].push_back(doc.data);
                        }
                        heldBy[shop][recordKey(doc.collection, doc.id)].insert(
                            till + QStringLiteral(" books"));
                    }
                }
            }
            const QDir cloudFiles(
                QFileInfo(cloud::EmbeddedCloud::defaultDatabasePath(folder)).absolutePath());
            for (const QString& file : cloudFiles.entryList({QStringLiteral("cloud.db*")}, QDir::Files)) {
                if (file.endsWith(QLatin1String("-wal")) || file.endsWith(QLatin1String("-shm"))
                    || file.endsWith(QLatin1String("-journal"))) {
                    continue;
                }
                // "cloud.db" is the copy the fault left; the others were
                // set aside by earlier rebuilds.
                cloud::EmbeddedCloud::Options options;
                options.databasePath = cloudFiles.filePath(file);
                // A file that is no database is not read (nor set aside).
                options.beforeSetAside = [](const QString&) { return false; };
                const auto copy = cloud::EmbeddedCloud::open(options);
                if (!copy) {
                    continue;
                }
                for (const auto& [shop, books] : model.records) {
                    for (const auto& entry : books) {
                        const auto doc
                            = (*copy)->serverGet(QStringLiteral("businesses/%1/%2").arg(shop, entry.first));
                        if (doc && doc->exists) {
                            held[shop][entry.first].push_back(doc->data);
                            heldOnHost[shop][entry.first].push_back(doc->data);
                            heldBy[shop][entry.first].insert(till + u' ' + file);
                        }
                    }
                }
            }
        }
        faultFiles.reset();
        for (auto& [shop, books] : model.records) {
            for (auto it = books.begin(); it != books.end();) {
                Model::Record& r = it->second;
                const auto versions = held[shop].find(it->first);
                if (r.removed) {
                    // The till that made it signed out (its queue erased),
                    // then the cloud's log went: the record may come back.
                    if (versions != held[shop].end() && removalsHeld[shop].count(it->first) == 0) {
                        log(QStringLiteral("    the removal of %1 of %2 no file held").arg(it->first, shop));
                        it = books.erase(it);
                        continue;
                    }
                    ++it;
                    continue;
                }
                if (versions == held[shop].end()) {
                    log(QStringLiteral("    %1 of %2 no file held").arg(it->first, shop));
                    it = books.erase(it);
                    continue;
                }
                for (const auto& [field, value] : r.numbers) {
                    if (derivedFigure(it->first, field)) {
                        continue;
                    }
                    std::set<qint64> there;
                    for (const cloud::FieldMap& data : versions->second) {
                        there.insert(figureOf(data, field));
                    }
                    const bool kept = std::any_of(
                        there.begin(), there.end(), [&](qint64 v) { return r.accepts(field, v); });
                    if (!kept) {
                        QStringList values;
                        for (const qint64 v : there) {
                            values << QString::number(v);
                        }
                        log(QStringLiteral("    %1 %2 of %3: no file held %4, only %5")
                                .arg(it->first, field, shop)
                                .arg(value)
                                .arg(values.join(u',')));
                        r.either[field] = there;
                    } else if (r.either.count(field) > 0 && there.count(value) == 0) {
                        // Still open: a copy put back (an older cloud or
                        // folder) may hold a value newer than those an
                        // earlier fault left, and the tills keep the newest.
                        std::set<qint64>& open = r.either[field];
                        const std::size_t was = open.size();
                        open.insert(there.begin(), there.end());
                        if (open.size() > was) {
                            QStringList values;
                            for (const qint64 v : open) {
                                values << QString::number(v);
                            }
                            log(QStringLiteral("    %1 %2 of %3: no file held %4, now open to %5")
                                    .arg(it->first, field, shop)
                                    .arg(value)
                                    .arg(values.join(u',')));
                        }
                    }
                }
                if (hostPutBack) {
                    const auto onHost = heldOnHost[shop].find(it->first);
                    if (onHost == heldOnHost[shop].end()) {
                        r.fromLinked = true;
                    }
                    for (const auto& entry : r.numbers) {
                        const bool kept = onHost != heldOnHost[shop].end()
                            && std::any_of(onHost->second.begin(), onHost->second.end(),
                                [&](const cloud::FieldMap& data) {
                                    return r.accepts(entry.first, data.value(entry.first).toInteger());
                                });
                        if (!kept) {
                            r.linkedFields.insert(entry.first);
                        }
                    }
                }
                ++it;
            }
        }
    }
    // Whether the host's books in the files a kill left (`folder`) hold a
    // record the step changed as the model holds it after the step.
    bool stepLanded(const Model& before, const QString& folder)
    {
        // Opening a store may mend its files: a copy is read.
        QTemporaryDir copy;
        copyTree(folder, copy.path());
        morv::MorvImpl store;
        try {
            openRecordStore(store, copy.path());
        } catch (const std::exception& e) {
            log(QStringLiteral("    the killed host's books cannot be read: %1")
                    .arg(QString::fromUtf8(e.what())));
            return false;
        }
        for (const auto& [shop, books] : model.records) {
            std::optional<std::map<QString, cloud::FieldMap>> held;
            const auto was = before.records.find(shop);
            for (const auto& [key, r] : books) {
                const Model::Record* old = nullptr;
                if (was != before.records.end()) {
                    const auto it = was->second.find(key);
                    old = it == was->second.end() ? nullptr : &it->second;
                }
                bool changed = old == nullptr || old->removed != r.removed;
                for (const auto& [field, value] : r.numbers) {
                    const bool same
                        = old != nullptr && old->numbers.count(field) > 0 && old->numbers.at(field) == value;
                    changed = changed || (!derivedFigure(key, field) && !same);
                }
                if (!changed) {
                    continue;
                }
                if (!held) {
                    held.emplace();
                    const std::optional<QString> id = shop == uid ? std::nullopt : std::optional(shop);
                    const auto docs = QCoro::waitFor(
                        BusinessState::booksDocumentsOf(*host->services->firestore(), store, id));
                    for (const BooksDocument& doc : docs.value_or(QList<BooksDocument>{})) {
                        (*held)[recordKey(doc.collection, doc.id)] = doc.data;
                    }
                }
                const auto doc = held->find(key);
                bool holds = r.removed ? doc == held->end() : doc != held->end();
                for (const auto& [field, value] : r.numbers) {
                    holds = holds
                        && (r.removed || derivedFigure(key, field) || figureOf(doc->second, field) == value);
                }
                if (holds) {
                    return true;
                }
            }
        }
        return false;
    }
    // A folder put back from a copy taken before a rebuild holds neither
    // that rebuild nor its notice, and the cloud rebuilt is gone with it:
    // no file can tell the owner of it. Only this fault puts older books
    // back; after any other a notice no file holds was lost by the tills.
    void forgetRebuildNoticeNoFileHolds()
    {
        if (ownerToldOfRebuild || !faultFiles) {
            return;
        }
        bool held = true;
        try {
            morv::MorvImpl store;
            openRecordStore(store, faultFiles->filePath(QStringLiteral("host")));
            held = store.box<morv::Value>("auth")->containsKey(AppServices::kRebuildNoticesKey);
        } catch (const std::exception& e) {
            log(QStringLiteral("    the host's books cannot be read: %1").arg(QString::fromUtf8(e.what())));
        }
        if (!held) {
            log(QStringLiteral("    the rebuild notice: no file held it (the folder put back predates it)"));
            ownerToldOfRebuild = true;
        }
    }
    // `killedFiles`: what a kill left earlier (else a kill leaves the files
    // as they are now).
    void restartHost(Restart how, const QString& killedFiles = {})
    {
        QTemporaryDir killed;
        if ((how == Restart::kill || how == Restart::logLost) && killedFiles.isEmpty()) {
            killNow(killed.path());
        }
        const QString files = killedFiles.isEmpty() ? killed.path() : killedFiles;
        linked.reset();
        host.reset();
        test::settle();
        switch (how) {
        case Restart::clean:
            break;
        case Restart::kill:
        case Restart::logLost:
            copyTree(files, hostFolder.path());
            if (how == Restart::logLost) {
                const QString db = cloud::EmbeddedCloud::defaultDatabasePath(files);
                const QString relative = QDir(files).relativeFilePath(db);
                QFile::remove(hostFolder.filePath(relative) + QStringLiteral("-wal"));
                QFile::remove(hostFolder.filePath(relative) + QStringLiteral("-shm"));
            }
            break;
        case Restart::olderCopy:
            if (olderCloud) {
                test::copyFolder(olderCloud->path(), test::cloudFolder(hostFolder));
            }
            break;
        case Restart::damaged: {
            QFile garbled(cloudDb());
            if (garbled.open(QIODevice::ReadWrite)) {
                garbled.write(QByteArray(64, 'x'));
            }
            break;
        }
        case Restart::folderBack:
            if (olderFolder) {
                copyTree(olderFolder->path(), hostFolder.path());
            }
            break;
        }
        if (how != Restart::clean && how != Restart::kill) {
            keepFaultFiles();
            // A copy set back may hold a code a new PIN had used up.
            for (CodeSent& code : codesSent) {
                code.live = true;
            }
        }
        if (how == Restart::folderBack) {
            forgetRebuildNoticeNoFileHolds();
            pinsPutBack();
            sellersPutBack();
        }
        if (how == Restart::clean) {
            keepOlderCloud();
        }
        startHost();
        startLinked();
        forgetWhatNoFileHolds(how == Restart::folderBack);
    }

    // The cloud copy and the host's whole folder as they are now (the host
    // stopped), to be put back later as older ones.
    void keepOlderCloud()
    {
        olderCloud = std::make_unique<QTemporaryDir>();
        test::copyFolder(test::cloudFolder(hostFolder), olderCloud->path());
        olderFolder = std::make_unique<QTemporaryDir>();
        copyTree(hostFolder.path(), olderFolder->path());
        olderSellers = model.sellers;
        olderOwnerPin = model.ownerPin;
    }
    // The host's whole folder put back: its cloud and its queue hold each
    // seller as the copy did. A seller added since is gone with it (no till
    // makes an account again: she may have been removed since it last
    // heard). A removal or suspension the linked till made since, which its
    // books keep (unless they were wiped since) and the copy's document of
    // her predates, is queued again there until the owner's session sends
    // it; any other change since went with the folder. Decided from the
    // files the fault left.
    void sellersPutBack()
    {
        QSet<QString> removedOnLinked;
        // The linked till's own suspensions the copy's documents predate.
        QSet<QString> suspendedOnLinked;
        try {
            morv::MorvImpl store;
            openRecordStore(store, faultFiles->filePath(QStringLiteral("linked")));
            const auto box = store.box<std::string>(FirestoreService::kPendingBoxName);
            for (const morv::Key& key : box->keys().toVector()) {
                const std::optional<QString> removed
                    = key.isString() ? PendingWriteQueue::removedRecordKey(key.asString()) : std::nullopt;
                if (removed
                    && removed->section(QStringLiteral("::"), -1).startsWith(QLatin1String("sellers/"))) {
                    removedOnLinked.insert(removed->section(u'/', -1));
                }
            }
            cloud::EmbeddedCloud::Options options;
            options.databasePath
                = cloud::EmbeddedCloud::defaultDatabasePath(faultFiles->filePath(QStringLiteral("host")));
            options.beforeSetAside = [](const QString&) { return false; };
            const auto copy = cloud::EmbeddedCloud::open(options);
            for (const Model::Seller& s : model.sellers) {
                const std::optional<QString> shop
                    = s.shop.isEmpty() ? std::nullopt : std::optional<QString>(s.shop);
                const QString made = AuthState::ownSuspensionsOf(store, shop).value(s.id);
                const auto doc = copy ? (*copy)->serverGet(
                                     QStringLiteral("businesses/%1/sellers/%2").arg(shop.value_or(uid), s.id))
                                      : std::nullopt;
                if (!made.isEmpty() && doc && doc->exists
                    && doc->data.value(QStringLiteral("isActive")).toBool()
                    && doc->data.value(QStringLiteral("updatedAt")).toString() < made) {
                    suspendedOnLinked.insert(s.id);
                }
            }
        } catch (const std::exception& e) {
            log(QStringLiteral("    the linked's books cannot be read: %1").arg(QString::fromUtf8(e.what())));
        }
        for (Model::Seller& s : model.sellers) {
            const auto then = std::find_if(olderSellers.begin(), olderSellers.end(),
                [&s](const Model::Seller& older) { return older.id == s.id; });
            if (then == olderSellers.end()) {
                if (!s.removed) {
                    log(QStringLiteral("    %1, added since the copy, went with it").arg(s.username));
                }
                s.removed = true;
                s.suspended = true;
                s.queuedOutOn.clear();
                continue;
            }
            const Model::Seller now = s;
            s.suspended = then->suspended;
            s.removed = then->removed;
            s.queuedOutOn = then->queuedOutOn == QLatin1String("host") ? then->queuedOutOn : QString();
            s.removalQueued = !s.queuedOutOn.isEmpty() && then->removalQueued;
            if (now.queuedOutOn == QLatin1String("linked")) {
                s.queuedOutOn = now.queuedOutOn;
                s.removalQueued = now.removalQueued;
            } else if (now.removed && !then->removed && removedOnLinked.contains(s.id)) {
                s.queuedOutOn = QStringLiteral("linked");
                s.removalQueued = true;
            } else if (!s.removed && !s.suspended && suspendedOnLinked.contains(s.id)) {
                s.queuedOutOn = QStringLiteral("linked");
                s.removalQueued = false;
            }
            const auto state = [](const Model::Seller& x) {
                return x.removed  ? QStringLiteral("removed")
                    : x.suspended ? QStringLiteral("suspended")
                                  : QStringLiteral("active");
            };
            if (now.suspended != s.suspended || now.removed != s.removed || !s.queuedOutOn.isEmpty()) {
                log(QStringLiteral("    %1, %2 since, as the copy held her: %3%4")
                        .arg(s.username, state(now), state(s),
                            s.queuedOutOn.isEmpty()
                                ? QString()
                                : QStringLiteral(", the owner's change queued on the ") + s.queuedOutOn));
            }
        }
    }
    // The host's whole folder put back: its cloud holds the owner's and
    // each seller's PIN as the copy did, and no till's books hold a PIN
    // record. A PIN set
    // since may hold or not (a till may send it again); the one the copy
    // held is open again, never one replaced before it.
    void pinsPutBack()
    {
        if (!olderOwnerPin.isEmpty() && olderOwnerPin != model.ownerPin) {
            if (!model.ownerMaybePin.isEmpty() && model.ownerMaybePin != olderOwnerPin) {
                model.ownerReplacedPins << model.ownerMaybePin;
            }
            model.ownerMaybePin = olderOwnerPin;
            model.ownerReplacedPins.removeAll(olderOwnerPin);
            log(QStringLiteral("    the owner's PIN %1 or, as the copy held it, %2")
                    .arg(model.ownerPin, model.ownerMaybePin));
        }
        for (Model::Seller& s : model.sellers) {
            const auto then = std::find_if(olderSellers.begin(), olderSellers.end(),
                [&s](const Model::Seller& older) { return older.id == s.id; });
            if (then == olderSellers.end() || then->pin == s.pin) {
                continue;
            }
            if (!s.maybePin.isEmpty() && s.maybePin != then->pin) {
                // A change cut short after the copy: the copy never held it.
                s.replacedPins << s.maybePin;
            }
            s.maybePin = then->pin;
            s.maybeMustChange = then->mustChange;
            s.replacedPins.removeAll(then->pin);
            log(QStringLiteral("    %1's PIN %2 or, as the copy held it, %3")
                    .arg(s.username, s.pin, s.maybePin));
        }
    }

    // A step of the walk that is not a fault.
    Step ordinaryStep()
    {
        Step next = Step::restartHost;
        while (stopsATill(next)) {
            next = walked[static_cast<std::size_t>(pick(static_cast<int>(walked.size())))];
        }
        return next;
    }
    // Steps that stop a till or fault it: never wrapped in a fault step.
    static bool stopsATill(Step s)
    {
        return (s >= Step::restartHost && s <= Step::sellerChangeQueuedHost)
            || s == Step::hostOffLinkedRestart || s == Step::ownerPinResetHostOff;
    }
    static bool onHost(Step s)
    {
        switch (s) {
        case Step::saleHost:
        case Step::editHost:
        case Step::switchHost:
        case Step::signOutHost:
        case Step::ownerInHost:
        case Step::sellerInHost:
        case Step::oldPinHost:
        case Step::suspendHost:
        case Step::reactivateHost:
        case Step::newPinHost:
        case Step::productHost:
        case Step::customerHost:
        case Step::expenseHost:
        case Step::removeProductHost:
        case Step::removeCustomerHost:
        case Step::refundHost:
        case Step::debtPaymentHost:
            return true;
        default:
            return false;
        }
    }

    void take(Step step)
    {
        switch (step) {
        case Step::saleHost:
            return sale(*host);
        case Step::saleLinked:
            return sale(*linked);
        case Step::editHost:
            return edit(*host);
        case Step::editLinked:
            return edit(*linked);
        case Step::switchHost:
            return switchShop(*host);
        case Step::switchLinked:
            return switchShop(*linked);
        case Step::signOutHost:
            return signOut(*host);
        case Step::signOutLinked:
            return signOut(*linked);
        case Step::ownerInHost:
            return ownerIn(*host);
        case Step::ownerInLinked:
            return ownerIn(*linked);
        case Step::sellerInHost:
            return sellerIn(*host, false);
        case Step::sellerInLinked:
            return sellerIn(*linked, false);
        case Step::oldPinHost:
            return replacedPin(*host);
        case Step::oldPinLinked:
            return replacedPin(*linked);
        case Step::suspendHost:
            return suspend(*host, true);
        case Step::suspendLinked:
            return suspend(*linked, true);
        case Step::reactivateHost:
            return suspend(*host, false);
        case Step::reactivateLinked:
            return suspend(*linked, false);
        case Step::newPinHost:
            return newPin(*host);
        case Step::newPinLinked:
            return newPin(*linked);
        case Step::removeHost:
            return remove(*host);
        case Step::removeLinked:
            return remove(*linked);
        case Step::addSellerHost:
            return addSeller(*host);
        case Step::addSellerLinked:
            return addSeller(*linked);
        case Step::hostOffLinkedRestart:
            return hostOffLinkedRestart();
        case Step::restartHost:
            return restartHost(Restart::clean);
        case Step::restartLinked:
            linked.reset();
            test::settle();
            return startLinked();
        case Step::killHost:
            return restartHost(Restart::kill);
        case Step::killMidStepHost: {
            const Step next = ordinaryStep();
            const int writes = 1 + pick(12);
            log(QStringLiteral("    at write %1 of: %2")
                    .arg(writes)
                    .arg(QString::fromLatin1(stepName(next))));
            auto files = std::make_shared<QTemporaryDir>();
            killable->armKill(writes, [this, files] { killNow(files->path()); });
            const Model before = model;
            take(next);
            if (!killable->disarm()) {
                log(QStringLiteral("    the step wrote less: killed after it"));
                return restartHost(Restart::kill);
            }
            // The host never finished the step: what it showed as saved
            // was never shown. What it wrote of the books landed whole or
            // not at all, as the files the kill left tell. A linked till's
            // own step stands.
            if (onHost(next)) {
                const bool landed = stepLanded(before, files->path());
                Model after = std::exchange(model, before);
                for (std::size_t i = 0; i < model.sellers.size() && i < after.sellers.size(); ++i) {
                    if (after.sellers[i].pin != before.sellers[i].pin) {
                        model.sellers[i].maybePin = after.sellers[i].pin;
                        model.sellers[i].maybeMustChange = after.sellers[i].mustChange;
                    }
                }
                if (landed) {
                    log(QStringLiteral("    what the step wrote of the books had landed"));
                    model.records = std::move(after.records);
                }
            }
            return restartHost(Restart::kill, files->path());
        }
        case Step::logLostHost:
            return restartHost(Restart::logLost);
        case Step::folderBackHost:
            return restartHost(Restart::folderBack);
        case Step::killLinked: {
            // The files as a kill leaves them now; the till's own stop
            // never runs.
            QTemporaryDir files;
            copyTree(linkedFolder.path(), files.path());
            linked.reset();
            test::settle();
            copyTree(files.path(), linkedFolder.path());
            return startLinked();
        }
        case Step::cloudDiskFullHost: {
            const Step next = ordinaryStep();
            log(QStringLiteral("    the cloud's file cannot grow for: ")
                + QString::fromLatin1(stepName(next)));
            host->cloud().capGrowthForTesting();
            cloudCapped = true;
            take(next);
            cloudCapped = false;
            host->cloud().uncapGrowthForTesting();
            return;
        }
        case Step::productHost:
            return product(*host);
        case Step::productLinked:
            return product(*linked);
        case Step::customerHost:
            return customer(*host);
        case Step::customerLinked:
            return customer(*linked);
        case Step::expenseHost:
            return expense(*host);
        case Step::expenseLinked:
            return expense(*linked);
        case Step::removeProductHost:
            return removeProduct(*host);
        case Step::removeProductLinked:
            return removeProduct(*linked);
        case Step::removeCustomerHost:
            return removeCustomer(*host);
        case Step::removeCustomerLinked:
            return removeCustomer(*linked);
        case Step::wrongOwnerPinsHost:
            return wrongOwnerPins(*host);
        case Step::wrongOwnerPinsLinked:
            return wrongOwnerPins(*linked);
        case Step::hostAwayLinkedSells:
            return hostAwayLinkedSells();
        case Step::sellerChangeQueuedHost:
            return sellerChangeQueuedOnHost();
        case Step::ownerPinResetHost:
            return resetOwnerPin(*host);
        case Step::ownerPinResetLinked:
            return resetOwnerPin(*linked);
        case Step::ownerPinResetHostOff:
            return resetOwnerPinHostOff();
        case Step::refundHost:
            return refund(*host);
        case Step::refundLinked:
            return refund(*linked);
        case Step::debtPaymentHost:
            return debtPayment(*host);
        case Step::debtPaymentLinked:
            return debtPayment(*linked);
        case Step::olderCopyHost:
            return restartHost(Restart::olderCopy);
        case Step::damagedCopyHost:
            return restartHost(Restart::damaged);
        case Step::fullDiskHost: {
            // The next step that is not a fault, on a disk that takes nothing.
            const Step next = ordinaryStep();
            log(QStringLiteral("    on a full disk: ") + QString::fromLatin1(stepName(next)));
            disk->fill();
            take(next);
            disk->free();
            // Room again: what the host heard meanwhile is kept, before any
            // other fault may take the cloud's copy of it.
            if (!QTest::qWaitFor([this] { return !host->services->recordsWaitForRoom(); }, 30000)) {
                broken(QStringLiteral("the host never kept what it heard while its disk was full"));
            }
            return;
        }
        }
    }

    // ---- the rule -----------------------------------------------------------------------

    // After a step whoever works on the till looks at it: its shell, and
    // the PIN sheet if one rose over it.
    void lookAtTill(Till& till)
    {
        if (!till.auth()->currentUser()) {
            return;
        }
        test::TillPages pages(*till.services, folderOf(till).path());
        pages.open(QStringLiteral("/shell"));
        shellShown(till, pages);
        answerSessionPin(till, pages);
    }
    // The PIN sheet over the shell, due once the cloud refused the till's
    // session: read, then the signed-in account's current PIN typed as
    // keys. The user, the shell and the books stay as they were.
    void answerSessionPin(Till& till, test::TillPages& pages)
    {
        // The sheet is a route of its own over the shell.
        if (pages.root() == nullptr || pages.root()->routeNames().value(0) != QStringLiteral("/shell")) {
            return;
        }
        // A host killed earlier in this step shows nothing: it starts again
        // from the files the kill left.
        const bool due = sessionLost(till) && !(&till == host.get() && killable->killCame());
        auth::SessionPinSheet* sheet = pages.sessionPinSheet();
        if (sheet == nullptr && due) {
            Q_UNUSED(QTest::qWaitFor(
                [&] {
                    sheet = pages.sessionPinSheet();
                    return sheet != nullptr;
                },
                kLinkWaitMs));
        }
        if (sheet == nullptr) {
            if (due) {
                broken(
                    QStringLiteral("the %1's cloud session is lost and no PIN sheet rose").arg(name(till)));
            }
            return;
        }
        const QString userId = till.auth()->currentUser()->id;
        Model::Seller* seller = nullptr;
        for (Model::Seller& s : model.sellers) {
            if (!till.auth()->isAdmin() && s.id == userId) {
                seller = &s;
            }
        }
        const QStringList salesBefore = till.saleIds();
        const QString who = till.auth()->isAdmin() ? kOwnerName
            : seller != nullptr                    ? seller->username
                                                   : QString();
        QStringList texts;
        for (const QLabel* l : sheet->findChildren<QLabel*>()) {
            if (l->isVisible()) {
                texts << l->text();
            }
        }
        const auto* body = sheet->findChild<QLabel*>(QStringLiteral("sessionPinText"));
        const QString text = body != nullptr ? body->text() : QString();
        log(QStringLiteral("    the %1's PIN sheet: %2").arg(name(till), text));
        if (!texts.contains(QStringLiteral("Weka PIN Yako")) || who.isEmpty() || !text.contains(who)
            || !text.contains(QStringLiteral("Hakuna kitakachofutwa."))) {
            broken(QStringLiteral("the %1's PIN sheet does not ask %2 for the PIN: %3")
                       .arg(name(till), who, texts.join(QStringLiteral(" / "))));
            return;
        }
        const auto settled = [&] {
            auth::SessionPinSheet* shown = pages.sessionPinSheet();
            return shown == nullptr || (!shown->isBusy() && !shown->errorText().isEmpty());
        };
        QStringList pins{seller != nullptr ? seller->pin : model.ownerPin};
        if (seller != nullptr && !seller->maybePin.isEmpty()) {
            pins << seller->maybePin;
        } else if (seller == nullptr && !model.ownerMaybePin.isEmpty()) {
            pins << model.ownerMaybePin;
        }
        QString refused;
        for (const QString& pin : pins) {
            pages.typeKeys(pin);
            if (!QTest::qWaitFor(settled, 60000)) {
                broken(QStringLiteral("the %1's PIN sheet never answered").arg(name(till)));
                return;
            }
            if (pages.sessionPinSheet() == nullptr) {
                if (seller != nullptr && pin != seller->pin) {
                    log(QStringLiteral("    the cloud holds the open PIN %1").arg(pin));
                    seller->replacedPins << seller->pin;
                    seller->replacedPins.removeAll(pin);
                    seller->pin = pin;
                    seller->mustChange = seller->maybeMustChange;
                } else if (seller != nullptr && !seller->maybePin.isEmpty()) {
                    seller->replacedPins << seller->maybePin;
                }
                if (seller != nullptr) {
                    seller->maybePin.clear();
                }
                if (seller == nullptr && pin != model.ownerPin) {
                    tookOwnerMaybePin();
                } else if (seller == nullptr && !model.ownerMaybePin.isEmpty()) {
                    model.ownerReplacedPins << std::exchange(model.ownerMaybePin, QString());
                }
                refused.clear();
                break;
            }
            refused = pages.sessionPinSheet()->errorText();
        }
        if (!refused.isEmpty()) {
            broken(QStringLiteral("the %1's PIN sheet refused the right PIN of %2: %3")
                       .arg(name(till), who, refused));
            return;
        }
        Q_UNUSED(QTest::qWaitFor([&] { return pages.onlyRoute(QStringLiteral("/shell")); }, kLinkWaitMs));
        test::settle();
        if (!till.auth()->currentUser() || till.auth()->currentUser()->id != userId
            || !pages.onlyRoute(QStringLiteral("/shell"))) {
            broken(QStringLiteral("the %1's PIN sheet did not leave %2 on the shell: %3")
                       .arg(name(till), who, pages.root()->routeNames().join(u',')));
            return;
        }
        if (sessionLost(till)) {
            broken(QStringLiteral("the %1's PIN sheet took the PIN of %2, the session stays lost")
                       .arg(name(till), who));
        }
        const QStringList salesAfter = till.saleIds();
        for (const QString& order : salesBefore) {
            if (!salesAfter.contains(order)) {
                broken(QStringLiteral("the %1's PIN sheet wiped sale %2").arg(name(till), order));
            }
        }
        log(QStringLiteral("    the %1's cloud session renewed in place").arg(name(till)));
    }
    // Somebody works on the till's books, and the cloud refused the till's
    // session or holds none of it (a start after the cloud forgot it).
    static bool sessionLost(const Till& till)
    {
        const cloud::CloudApi* api = till.services->cloud();
        return till.auth()->currentUser() && api != nullptr && (api->sessionLost() || !api->currentUser());
    }

    // The books of the shop the till works on, as the model holds them.
    void checkBooks(Till& till)
    {
        if (!till.auth()->currentUser() || till.auth()->isAccessRevoked()) {
            return;
        }
        // A till whose session the cloud refuses hears nothing from it.
        const QString shop = shopOf(till);
        const auto books = [&till](const QString& collection) {
            std::map<QString, std::map<QString, qint64>> out;
            if (collection == QLatin1String("sales")) {
                for (const auto& s : till.business()->salesHistory()) {
                    out[s->orderNumber] = saleFiguresOf(till, *s);
                }
            } else if (collection == QLatin1String("products")) {
                for (const auto& p : till.business()->products()) {
                    out[p->id] = {{QStringLiteral("sellingPrice"), p->sellingPrice},
                        {QStringLiteral("stock"), p->stock}};
                }
            } else if (collection == QLatin1String("customers")) {
                // As the customers page counts a customer's debt.
                const auto debts = more::CustomerDebts::of(till.business()->countedSales());
                for (const auto& c : till.business()->customers()) {
                    out[c->id] = {{QStringLiteral("debt"), debts.debtOf(c->name)}};
                }
            } else if (collection == QLatin1String("expenses")) {
                for (const auto& e : till.business()->expenses()) {
                    out[e->id] = {{QStringLiteral("amount"), e->amount}};
                }
            } else if (collection == QLatin1String("stock_losses")) {
                for (const StockLoss& l : till.business()->stockLosses()) {
                    out[l.id] = {{QStringLiteral("quantity"), l.quantity}};
                }
            }
            return out;
        };
        const auto wrong = [&](const QString& key, const Model::Record& r) -> std::optional<QString> {
            const QString collection = key.section(u'/', 0, 0);
            const QString id = key.section(u'/', 1);
            if (collection == QLatin1String("expenses") && !till.auth()->isAdmin()) {
                return std::nullopt;
            }
            const auto held = books(collection);
            const auto it = held.find(id);
            if (r.removed) {
                if (it != held.end()) {
                    return QStringLiteral("removed %1 of %2 is back in the %3's books")
                        .arg(key, shop, name(till));
                }
                return std::nullopt;
            }
            if (it == held.end()) {
                return QStringLiteral("%1 of %2 is not in the %3's books").arg(key, shop, name(till));
            }
            for (const auto& [field, value] : r.numbers) {
                const auto there = it->second.find(field);
                if (there != it->second.end() && !r.accepts(field, there->second)) {
                    return QStringLiteral("%1 of %2 has %3 %4 in the %5's books, saved %6")
                        .arg(key, shop, field)
                        .arg(there->second)
                        .arg(name(till))
                        .arg(value);
                }
            }
            return std::nullopt;
        };
        // What the other till saved comes over the link in its own time.
        const auto allRight = [&] {
            for (const auto& [key, r] : model.records[shop]) {
                if (wrong(key, r)) {
                    return false;
                }
            }
            return true;
        };
        Q_UNUSED(QTest::qWaitFor(allRight, kLinkWaitMs)); // what is wrong is said below
        for (const auto& [key, r] : model.records[shop]) {
            if (const auto what = wrong(key, r)) {
                broken(*what);
            }
        }
    }

    void check()
    {
        for (Till* till : {host.get(), linked.get()}) {
            lookAtTill(*till);
        }
        sync(*host);
        sync(*linked);
        sync(*host);
        // The owner can get back in on the host: his record is kept there,
        // or the cloud holds what lets him sign in from it.
        const bool storedHere = host->auth()->adminUser() && host->auth()->phoneMatchesLocalAdmin(kPhone);
        const auto lookup
            = host->cloud().serverGet(test::accountPhoneDoc(FirestoreService::normalizePhone(kPhone)));
        const auto secret = host->cloud().serverGet(test::accountSecretDoc(uid));
        const bool inCloud = lookup && lookup->exists
            && lookup->data.value(QStringLiteral("uid")).toString() == uid && secret && secret->exists;
        if (!storedHere && !inCloud) {
            broken(QStringLiteral("the owner has no way back in on the host"));
        }
        // What the owner queued about a seller holds everywhere once the
        // cloud has it.
        for (Model::Seller& s : model.sellers) {
            if (s.queuedOutOn.isEmpty()) {
                continue;
            }
            const auto doc
                = host->cloud().serverGet(QStringLiteral("businesses/%1/sellers/%2").arg(uid, s.id));
            const bool gone = !doc || !doc->exists;
            if (gone || (!s.removalQueued && !doc->data.value(QStringLiteral("isActive")).toBool())) {
                log(QStringLiteral("    the cloud has the owner's change of %1").arg(s.username));
                s.suspended = true;
                s.removed = s.removed || (s.removalQueued && gone);
                s.queuedOutOn.clear();
            }
        }
        // A suspended seller is kept out on both tills.
        for (Till* till : {host.get(), linked.get()}) {
            const Model::Seller* s = signedInSeller(*till);
            // Over the link the seller's watch hears it in its own time.
            if (s != nullptr && s->suspended
                && !QTest::qWaitFor([till] { return till->auth()->isAccessRevoked(); }, kLinkWaitMs)) {
                broken(QStringLiteral("suspended %1 works on the %2").arg(s->username, name(*till)));
            }
        }
        // Every record saved is in the cloud as saved, every removal stays.
        deriveDebts();
        cloudDebts.clear();
        for (const auto& [shop, books] : model.records) {
            for (const auto& [key, r] : books) {
                if (inCloudAsSaved(shop, key, r)) {
                    continue;
                }
                const auto doc = host->cloud().serverGet(QStringLiteral("businesses/%1/%2").arg(shop, key));
                QStringList there;
                if (doc && doc->exists) {
                    for (const auto& [field, value] : r.numbers) {
                        there << QStringLiteral("%1 %2 (saved %3)")
                                     .arg(field)
                                     .arg(cloudFigure(shop, key, doc->data, field))
                                     .arg(value);
                    }
                }
                const QString what = r.removed
                    ? QStringLiteral("removed %1 of %2 is back in the cloud").arg(key, shop)
                    : doc && doc->exists
                    ? QStringLiteral("%1 of %2 in the cloud: %3").arg(key, shop, there.join(u' '))
                    : QStringLiteral("%1 of %2 is not in the cloud").arg(key, shop);
                QStringList by(heldBy[shop][key].begin(), heldBy[shop][key].end());
                broken(by.isEmpty() ? what
                                    : what
                            + QStringLiteral(" (the fault left it in: %1)")
                                  .arg(by.join(QStringLiteral(", "))));
            }
        }
        // And in both tills' books for the shop each works on.
        checkBooks(*host);
        checkBooks(*linked);
    }

    std::uint32_t seed = kDefaultSeed;
    int steps = kDefaultSteps;
    std::mt19937 random;
    std::vector<Step> walked;
    QStringList stepLog;
    QString failure;

    QTemporaryDir hostFolder;
    QTemporaryDir linkedFolder;
    std::shared_ptr<test::FaultyFileSystem> disk = std::make_shared<test::FaultyFileSystem>();
    std::shared_ptr<KillableFileSystem> killable = std::make_shared<KillableFileSystem>(disk);
    std::unique_ptr<QTemporaryDir> olderCloud;
    std::unique_ptr<QTemporaryDir> olderFolder;
    // The sellers and the owner's PIN as the model held them when
    // olderFolder was copied.
    std::vector<Model::Seller> olderSellers;
    QString olderOwnerPin;
    std::unique_ptr<QTemporaryDir> faultFiles;
    // Which files held each record at the last fault that lost files (said
    // with a failure).
    std::map<QString, std::map<QString, std::set<QString>>> heldBy;
    // The customers' debts as the cloud holds them now, by shop.
    std::map<QString, more::CustomerDebts> cloudDebts;
    std::unique_ptr<Till> host;
    std::unique_ptr<Till> linked;
    QString uid;
    QString branch;
    int sellersAdded = 0;
    Model model;

    int recordsMade = 0;
    // The reset codes the host's cloud sent, and its SMS gateway.
    std::vector<CodeSent> codesSent;
    test::SmsGatewayStandIn gateway;
    // The cloud's file cannot grow for this step.
    bool cloudCapped = false;
    // The clocks time has passed through (the last one in force).
    std::vector<std::unique_ptr<Clock>> clocks;
    // Every rebuild of the cloud was shown to the owner on the host.
    bool ownerToldOfRebuild = true;
    // What the new-PIN sheet said at the last seller sign-in when it kept
    // the new PIN.
    QString newPinRefused;
    bool replaying = false;
};

TEST_P(AccessWalk, EveryAccountGetsBackInAndEverySavedRecordStays)
{
    if (replaying) {
        GTEST_SKIP() << "TENDARO_WALK_SEED replays one walk";
    }
    SCOPED_TRACE("TENDARO_WALK_SEED=" + std::to_string(seed));
    // The morning: the shop registered on the host with its goods, a branch
    // and two sellers; the owner signed in on the linked till too.
    startHost();
    ASSERT_TRUE(host->started);
    uid = test::registerShop(
        *host, {.phone = kPhone, .pin = kFirstOwnerPin, .businessPhone = test::shopBusinessPhone(kPhone)});
    ASSERT_FALSE(uid.isEmpty());
    host->owner = uid;
    addGoods(*host, uid, kRice, QStringLiteral("Mchele"));
    for (const auto& [id, username] : {std::pair{"seller_juma", "juma"}, std::pair{"seller_asha", "asha"}}) {
        Model::Seller s;
        s.id = QString::fromLatin1(id);
        s.username = QString::fromLatin1(username);
        s.pin = freshPin();
        const AddSellerResult added = QCoro::waitFor(host->auth()->addSeller(newSeller(s), s.pin));
        ASSERT_FALSE(added.error.has_value()) << added.error->toStdString();
        s.mustChange = true;
        model.sellers.push_back(s);
    }
    const BranchResult created = QCoro::waitFor(host->services->shops()->createBranch(
        QStringLiteral("Tawi la Mbezi"), std::nullopt, {}, std::nullopt));
    if (created.shopId) {
        branch = *created.shopId;
        QCoro::waitFor(host->services->shops()->listShops(QStringLiteral("Duka la Neema")));
    }
    if (!branch.isEmpty()) {
        // Baraka works for the branch.
        ASSERT_TRUE(QCoro::waitFor(host->business()->switchShop(branch)).has_value());
        ASSERT_TRUE(QCoro::waitFor(host->auth()->switchShop(branch)).has_value());
        Model::Seller s;
        s.id = QStringLiteral("seller_baraka");
        s.username = QStringLiteral("baraka");
        s.pin = freshPin();
        s.shop = branch;
        const AddSellerResult added = QCoro::waitFor(host->auth()->addSeller(newSeller(s), s.pin));
        ASSERT_FALSE(added.error.has_value()) << added.error->toStdString();
        s.mustChange = true;
        model.sellers.push_back(s);
        ASSERT_TRUE(QCoro::waitFor(host->business()->switchShop(std::nullopt)).has_value());
        ASSERT_TRUE(QCoro::waitFor(host->auth()->switchShop(std::nullopt)).has_value());
        host->business()->startCloudListeners();
    }
    log(QStringLiteral("shop %1, branch %2")
            .arg(uid, branch.isEmpty() ? created.error.value_or(QString()) : branch));
    sync(*host);
    keepOlderCloud();
    startLinked();
    ASSERT_TRUE(linked->started);
    ownerIn(*linked);
    check();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString() << replay();

    for (int i = 0; i < steps; ++i) {
        const Step step = walked[static_cast<std::size_t>(pick(static_cast<int>(walked.size())))];
        log(QStringLiteral("%1. %2").arg(i + 1).arg(QString::fromLatin1(stepName(step))));
        take(step);
        if (!host || !host->started || !linked || !linked->started) {
            broken(QStringLiteral("a till did not start"));
        }
        if (failure.isEmpty()) {
            check();
        }
        if (!failure.isEmpty()) {
            break;
        }
    }
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString() << replay();
    if (!failure.isEmpty()) {
        return;
    }
    std::cout << "walked " << steps << " steps, seed " << seed << "\n";
    if (std::getenv("TENDARO_WALK_LOG") != nullptr) {
        std::cout << replay() << "\n";
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, AccessWalk, ::testing::ValuesIn(kSeeds),
    [](const ::testing::TestParamInfo<std::uint32_t>& seed) { return "seed" + std::to_string(seed.param); });

} // namespace
} // namespace tendaro
