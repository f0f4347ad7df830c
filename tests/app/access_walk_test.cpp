// Who may get in, and what saved means, walked at random over the till that
// hosts the cloud and a till joined to it over the link: sales, price
// edits, branch switches, sign-ins and sign-outs as the owner and as
// sellers, suspensions, new PINs, restarts, kills, lost logs, older and
// damaged cloud copies, a full disk. After every step a small model of what
// must hold is checked against both tills and the cloud. The seed and the
// steps are printed on failure; TENDARO_WALK_SEED and TENDARO_WALK_STEPS
// replay or lengthen a walk.

#include "app/app_services.h"
#include "cloud/embedded_cloud.h"
#include "core/services/firestore_service.h"
#include "core/services/session_service.h"
#include "core/services/shop_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/widgets/navigator.h"
#include "embedded_till.h"
#include "faulty_file_system.h"
#include "features/auth/registration_parts.h"
#include "models/account.h"
#include "registered_shop.h"
#include "sign_in_records.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDirIterator>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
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
const QString kOwnerPin = QStringLiteral("4826");
const QString kRice = QStringLiteral("mchele");

constexpr std::uint32_t kDefaultSeed = 20261217;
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
    hostOffLinkedRestart,
    restartHost,
    restartLinked,
    killHost,
    killMidStepHost,
    logLostHost,
    olderCopyHost,
    damagedCopyHost,
    fullDiskHost,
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
        // A kill cut short the change to this PIN: the cloud may hold
        // either it or `pin`; the first sign-in tells which.
        QString maybePin;
    };
    // Per shop: the sales and the products' prices.
    std::map<QString, std::set<QString>> sales;
    std::map<QString, std::map<QString, qint64>> prices;
    std::vector<Seller> sellers;
};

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
    // Whether the kill came; disarms it.
    bool disarm()
    {
        const bool came = countdown_ == 0 && !killed_;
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

class AccessWalk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        seed = envNumber("TENDARO_WALK_SEED", kDefaultSeed);
        steps = static_cast<int>(envNumber("TENDARO_WALK_STEPS", kDefaultSteps));
        random.seed(seed);
        walked = kWalkedSteps;
        test::writeHostSettings(hostFolder);
        test::writeLinkedSettings(linkedFolder, hostFolder);

        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        auto* navigator = new ui::Navigator(window.get());
        layout->addWidget(navigator);
        page = new QWidget;
        navigator->setInitialPage(page, {.name = QStringLiteral("/walk")});
        window->resize(QSize(1000, 700));
        window->show();
        // The sign-out's dialogs are answered "Sawa", as a careful user
        // does: nothing is given up.
        answering.setInterval(5);
        QObject::connect(&answering, &QTimer::timeout, [this] {
            for (QPushButton* b : window->findChildren<QPushButton*>(QStringLiteral("dialogButton"))) {
                if (b->isVisible() && b->text() == QStringLiteral("Sawa")) {
                    log(QStringLiteral("    a dialog answered \"Sawa\""));
                    b->click();
                    return;
                }
            }
        });
        answering.start();
    }
    void TearDown() override
    {
        answering.stop();
        linked.reset();
        host.reset();
        window.reset();
        ui::Navigator::clearRoutes();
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
            bool used = pin == kOwnerPin;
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
        host = std::make_unique<Till>(
            hostFolder.path(), std::function<void(cloud::EmbeddedCloud&)>{}, killable);
        host->owner = uid;
        resume(*host);
        const QString notice = host->services->startUpNotice();
        if (!notice.isEmpty()) {
            log(QStringLiteral("    notice: ") + notice);
            // Shown, as the shell shows it.
            host->services->startUpNoticeShown();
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

    void sale(Till& till)
    {
        if (!works(till)) {
            log(QStringLiteral("    nobody works here"));
            return;
        }
        const QString shop = shopOf(till);
        if (!till.product(kRice)) {
            if (!till.auth()->isAdmin()) {
                log(QStringLiteral("    no goods here"));
                return;
            }
            addGoods(till, shop);
            return;
        }
        const Model::Seller* seller = signedInSeller(till);
        const QString order = till.sell(kRice, 1);
        if (order.isEmpty() || till.business()->lastWriteFailed()) {
            log(QStringLiteral("    not saved"));
            return;
        }
        log(QStringLiteral("    sale %1 saved in %2").arg(order, shop));
        model.sales[shop].insert(order);
        if (seller != nullptr && seller->suspended) {
            broken(QStringLiteral("a suspended seller's sale was saved on the %1").arg(name(till)));
        }
    }
    void addGoods(Till& till, const QString& shop)
    {
        Product p;
        p.id = kRice;
        p.name = QStringLiteral("Mchele");
        p.category = QStringLiteral("Vyakula");
        p.unit = QStringLiteral("PCS");
        p.stock = 100000;
        p.buyingPrice = 800;
        p.sellingPrice = 1000;
        p.trackStock = false;
        till.business()->addProduct(p);
        if (till.business()->lastWriteFailed()) {
            log(QStringLiteral("    goods not saved"));
            return;
        }
        log(QStringLiteral("    goods added in ") + shop);
        model.prices[shop][kRice] = 1000;
    }
    void edit(Till& till)
    {
        if (!works(till) || !till.auth()->isAdmin() || !till.product(kRice)) {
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
        model.prices[shopOf(till)][kRice] = p.sellingPrice;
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
    void signOut(Till& till)
    {
        if (!till.auth()->currentUser()) {
            log(QStringLiteral("    nobody signed in"));
            return;
        }
        const bool wasSeller = !till.auth()->isAdmin();
        const LogoutResult out = QCoro::waitFor(till.services->session()->logout(page));
        test::settle();
        const bool left = out && *out && !till.auth()->currentUser();
        log(QStringLiteral("    %1").arg(left
                ? QStringLiteral("signed out")
                : (out ? QStringLiteral("stayed") : QStringLiteral("failed: ") + out.error())));
        if (!left && wasSeller) {
            broken(QStringLiteral("a seller could not hand the %1 back").arg(name(till)));
        }
    }
    // The PIN screen's owner sign-in: checked on the device when the owner
    // stored here has this phone, else by the cloud, the books wiped for
    // him only once the cloud took the PIN.
    std::optional<QString> ownerSignIn(Till& till, const QTemporaryDir& folder)
    {
        AuthState* auth = till.auth();
        if (auth->isRegistered() && auth->adminUser() && auth->phoneMatchesLocalAdmin(kPhone)) {
            const LocalPinCheck local = auth->loginAdmin(kPhone, kOwnerPin);
            if (local.ok()) {
                return std::nullopt;
            }
            if (local.status != LocalPinStatus::locked) {
                return QStringLiteral("the PIN was refused on the device");
            }
        }
        if ((auth->adminUser() && !auth->phoneMatchesLocalAdmin(kPhone)) || auth->holdsSellerSession()) {
            if (const auto refused = till.services->session()->wipeRefusal()) {
                return QStringLiteral("wipe refused: ") + *refused;
            }
            const int unsent = QCoro::waitFor(auth->flushStoredOwnerWrites());
            if (unsent > 0 || till.business()->unconfirmedRecordCount() > 0) {
                return QStringLiteral("the books hold unsent records");
            }
        }
        const ScreenContext context = till.services->screenContext(nullptr, folder.path());
        const AuthState::OwnerWipe wipe
            = [context]() { return auth::wipeKeepingOwnerSession(context, QStringLiteral("walk wipe: ")); };
        const PinLoginResult result = QCoro::waitFor(auth->loginOwnerReplacing(kPhone, kOwnerPin, wipe));
        if (result.error) {
            return *result.error;
        }
        return std::nullopt;
    }
    void ownerIn(Till& till, const QTemporaryDir& folder)
    {
        if (till.auth()->currentUser()) {
            log(QStringLiteral("    somebody is signed in"));
            return;
        }
        if (const auto refused = ownerSignIn(till, folder)) {
            broken(QStringLiteral("the owner could not sign in on the %1: %2").arg(name(till), *refused));
            return;
        }
        finishSignIn(till);
        log(QStringLiteral("    signed in"));
    }
    // What the PIN screen does after a sign-in.
    static void finishSignIn(Till& till)
    {
        AuthState* auth = till.auth();
        if (!auth->isAdmin() && auth->sellerShopId() != till.business()->activeShopId()
            && !QCoro::waitFor(till.business()->switchShop(auth->sellerShopId()))) {
            // Her books cannot be opened (a full disk): she is signed out.
            QCoro::waitFor(auth->logoutKeepingBooks());
            test::settle();
            return;
        }
        if (auth->businessUidForCurrentUser()) {
            till.business()->startCloudListeners();
        }
        auth->ensureSellerWatch();
        test::settle();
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
        SellerLoginResult result = QCoro::waitFor(till.auth()->loginSellerRemote(kPhone, pin, s.username));
        if (!replacedPin && !s.maybePin.isEmpty()) {
            if (result.kind == SellerLoginKind::wrongPin) {
                result = QCoro::waitFor(till.auth()->loginSellerRemote(kPhone, s.maybePin, s.username));
                if (result.kind == SellerLoginKind::success) {
                    log(QStringLiteral("    the cut-short change to %1 had landed").arg(s.maybePin));
                    s.replacedPins << s.pin;
                    s.pin = s.maybePin;
                    s.mustChange = false;
                }
            } else if (result.kind == SellerLoginKind::success) {
                s.replacedPins << s.maybePin;
            }
            if (result.kind == SellerLoginKind::success) {
                s.maybePin.clear();
            }
        }
        const bool in = result.kind == SellerLoginKind::success;
        if (in && replacedPin) {
            broken(QStringLiteral("a replaced PIN of %1 opened the %2").arg(s.username, name(till)));
        }
        if (in && s.suspended) {
            broken(QStringLiteral("suspended %1 got in on the %2").arg(s.username, name(till)));
        }
        // A linked till cannot sign anybody in while the host is down (a
        // kill during this very step).
        const bool hostDown = &till != host.get() && !host->cloud().isReachable()
            && result.kind == SellerLoginKind::networkError;
        if (!in && !replacedPin && !s.suspended && !s.pinLost && !hostDown) {
            broken(QStringLiteral("%1 could not sign in on the %2 (%3)")
                       .arg(s.username, name(till))
                       .arg(static_cast<int>(result.kind)));
        }
        if (!in) {
            log(QStringLiteral("    refused (%1)").arg(static_cast<int>(result.kind)));
            return;
        }
        const bool mustChange = till.auth()->mustChangePin()
            || (till.auth()->currentUser() && till.auth()->currentUser()->mustChangePinOnFirstLogin);
        if (!s.mustChange && mustChange) {
            broken(QStringLiteral("%1 was asked to change a PIN already changed").arg(s.username));
        }
        if (s.mustChange && !mustChange) {
            broken(QStringLiteral("a temporary PIN of %1 opened without a change").arg(s.username));
        }
        if (mustChange) {
            const QString next = freshPin();
            const auto refused = QCoro::waitFor(till.auth()->changePin(next, pin));
            if (refused) {
                log(QStringLiteral("    the new PIN was refused: ") + refused->code);
                QCoro::waitFor(till.auth()->logout());
                return;
            }
            s.replacedPins << s.pin;
            s.pin = next;
            s.mustChange = false;
            log(QStringLiteral("    PIN changed to ") + next);
        }
        finishSignIn(till);
    }
    Model::Seller* sellerToManage(Till& till)
    {
        if (!works(till) || !till.auth()->isAdmin() || shopOf(till) != uid) {
            log(QStringLiteral("    skipped"));
            return nullptr;
        }
        std::vector<Model::Seller*> here;
        for (Model::Seller& s : model.sellers) {
            if (!s.removed) {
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

    // ---- faults -------------------------------------------------------------------------

    enum class Restart {
        clean,
        kill,
        logLost,
        olderCopy,
        damaged,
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
    // `killedFiles`: what a kill left earlier (else a kill leaves the files
    // as they are now).
    // A cloud copy lost or set back keeps only what some till's books hold:
    // a record only the lost database held (the till that made it wiped its
    // books once the cloud confirmed it, and the host was not following that
    // shop) is gone, and no longer expected.
    void forgetWhatNoBooksHold()
    {
        std::map<QString, std::set<QString>> heldSales;
        std::map<QString, std::map<QString, std::set<qint64>>> heldPrices;
        for (Till* till : {host.get(), linked.get()}) {
            if (till == nullptr || !till->started) {
                continue;
            }
            std::set<QString> shops;
            for (const auto& entry : model.sales) {
                shops.insert(entry.first);
            }
            for (const auto& entry : model.prices) {
                shops.insert(entry.first);
            }
            for (const QString& shop : shops) {
                if (shop == shopOf(*till)) {
                    for (const QString& order : till->saleIds()) {
                        heldSales[shop].insert(order);
                    }
                    for (const auto& product : till->business()->products()) {
                        heldPrices[shop][product->id].insert(product->sellingPrice);
                    }
                    continue;
                }
                const std::optional<QString> shopId = shop == uid ? std::nullopt : std::optional(shop);
                const auto docs = QCoro::waitFor(
                    BusinessState::booksDocumentsOf(*till->services->firestore(), till->store, shopId));
                if (!docs) {
                    continue;
                }
                for (const BooksDocument& doc : *docs) {
                    if (doc.collection == QLatin1String("sales")) {
                        heldSales[shop].insert(doc.id);
                    } else if (doc.collection == QLatin1String("products")) {
                        heldPrices[shop][doc.id].insert(
                            doc.data.value(QStringLiteral("sellingPrice")).toInteger());
                    }
                }
            }
        }
        for (auto& [shop, orders] : model.sales) {
            for (auto it = orders.begin(); it != orders.end();) {
                if (heldSales[shop].count(*it) == 0) {
                    log(QStringLiteral("    sale %1 only the cloud held").arg(*it));
                    it = orders.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& [shop, prices] : model.prices) {
            for (auto it = prices.begin(); it != prices.end();) {
                if (heldPrices[shop][it->first].count(it->second) == 0) {
                    log(QStringLiteral("    price %1 of %2 only the cloud held")
                            .arg(it->second)
                            .arg(it->first));
                    it = prices.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    void restartHost(Restart how, const QString& killedFiles = {})
    {
        if (how == Restart::logLost || how == Restart::olderCopy || how == Restart::damaged) {
            forgetWhatNoBooksHold();
        }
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
        }
        if (how == Restart::clean) {
            keepOlderCloud();
        }
        startHost();
        startLinked();
    }

    // The cloud copy as it is now, to be put back later as an older one.
    void keepOlderCloud()
    {
        olderCloud = std::make_unique<QTemporaryDir>();
        test::copyFolder(test::cloudFolder(hostFolder), olderCloud->path());
    }

    // A step of the walk that is not a fault.
    Step ordinaryStep()
    {
        Step next = Step::restartHost;
        while (next >= Step::restartHost || next == Step::hostOffLinkedRestart) {
            next = walked[static_cast<std::size_t>(pick(static_cast<int>(walked.size())))];
        }
        return next;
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
            return ownerIn(*host, hostFolder);
        case Step::ownerInLinked:
            return ownerIn(*linked, linkedFolder);
        case Step::sellerInHost:
            return sellerIn(*host, false);
        case Step::sellerInLinked:
            return sellerIn(*linked, false);
        case Step::oldPinHost:
            return sellerIn(*host, true);
        case Step::oldPinLinked:
            return sellerIn(*linked, true);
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
            // was never shown. A linked till's own step stands.
            if (onHost(next)) {
                const Model after = std::exchange(model, before);
                for (std::size_t i = 0; i < model.sellers.size() && i < after.sellers.size(); ++i) {
                    if (after.sellers[i].pin != before.sellers[i].pin) {
                        model.sellers[i].maybePin = after.sellers[i].pin;
                    }
                }
            }
            return restartHost(Restart::kill, files->path());
        }
        case Step::logLostHost:
            return restartHost(Restart::logLost);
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

    // A rebuilt cloud does not know a session it never stored: the till
    // says "Ingia tena" and its user types the PIN again, after which what
    // the till kept is sent.
    void renewLostSession(Till& till)
    {
        cloud::CloudApi* api = till.services->cloud();
        if (!till.auth()->currentUser() || api == nullptr || !api->sessionLost()) {
            return;
        }
        const Model::Seller* s = till.auth()->isAdmin() ? nullptr : signedInSeller(till);
        const QString pin = till.auth()->isAdmin() ? kOwnerPin : (s != nullptr ? s->pin : QString());
        if (pin.isEmpty()) {
            return;
        }
        log(QStringLiteral("    the PIN typed again on the %1 (its cloud session was lost)").arg(name(till)));
        QCoro::waitFor(till.auth()->ensureCloudSession(pin));
        QCoro::waitFor(till.services->firestore()->flushPending());
    }

    void check()
    {
        for (Till* till : {host.get(), linked.get()}) {
            renewLostSession(*till);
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
        // A suspended seller is kept out on both tills.
        for (Till* till : {host.get(), linked.get()}) {
            const Model::Seller* s = signedInSeller(*till);
            // Over the link the seller's watch hears it in its own time.
            if (s != nullptr && s->suspended
                && !QTest::qWaitFor([till] { return till->auth()->isAccessRevoked(); }, kLinkWaitMs)) {
                broken(QStringLiteral("suspended %1 works on the %2").arg(s->username, name(*till)));
            }
        }
        // Every record saved is in the cloud, and in the host's books for
        // the shop it works on.
        for (const auto& [shop, orders] : model.sales) {
            for (const QString& order : orders) {
                const auto doc
                    = host->cloud().serverGet(QStringLiteral("businesses/%1/sales/%2").arg(shop, order));
                if (!doc || !doc->exists) {
                    broken(QStringLiteral("sale %1 of %2 is not in the cloud").arg(order, shop));
                }
            }
        }
        for (const auto& [shop, prices] : model.prices) {
            for (const auto& [id, price] : prices) {
                const auto doc
                    = host->cloud().serverGet(QStringLiteral("businesses/%1/products/%2").arg(shop, id));
                const qint64 there
                    = doc && doc->exists ? doc->data.value(QStringLiteral("sellingPrice")).toInteger() : -1;
                if (there != price) {
                    broken(QStringLiteral("%1 of %2 costs %3 in the cloud, saved %4")
                               .arg(id, shop)
                               .arg(there)
                               .arg(price));
                }
            }
        }
        if (host->auth()->currentUser() && !host->auth()->isAccessRevoked()) {
            const QString shop = shopOf(*host);
            const std::set<QString>& saved = model.sales[shop];
            // What the linked till sold comes over the link in its own time.
            const auto allHere = [&] {
                const QStringList books = host->saleIds();
                return std::all_of(
                    saved.begin(), saved.end(), [&](const QString& order) { return books.contains(order); });
            };
            Q_UNUSED(QTest::qWaitFor(allHere, kLinkWaitMs)); // what is missing is said below
            const QStringList books = host->saleIds();
            for (const QString& order : saved) {
                if (!books.contains(order)) {
                    broken(QStringLiteral("sale %1 of %2 is not in the host's books").arg(order, shop));
                }
            }
        }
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
    std::unique_ptr<Till> host;
    std::unique_ptr<Till> linked;
    QString uid;
    QString branch;
    int sellersAdded = 0;
    Model model;

    std::unique_ptr<QWidget> window;
    QWidget* page = nullptr;
    QTimer answering;
};

TEST_F(AccessWalk, EveryAccountGetsBackInAndEverySavedRecordStays)
{
    SCOPED_TRACE("TENDARO_WALK_SEED=" + std::to_string(seed));
    // The morning: the shop registered on the host with its goods, a branch
    // and two sellers; the owner signed in on the linked till too.
    startHost();
    ASSERT_TRUE(host->started);
    uid = test::registerShop(
        *host, {.phone = kPhone, .pin = kOwnerPin, .businessPhone = test::shopBusinessPhone(kPhone)});
    ASSERT_FALSE(uid.isEmpty());
    host->owner = uid;
    addGoods(*host, uid);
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
    log(QStringLiteral("shop %1, branch %2")
            .arg(uid, branch.isEmpty() ? created.error.value_or(QString()) : branch));
    sync(*host);
    keepOlderCloud();
    startLinked();
    ASSERT_TRUE(linked->started);
    ownerIn(*linked, linkedFolder);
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
}

} // namespace
} // namespace tendaro
