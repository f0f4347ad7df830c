#include "core/services/session_service.h"

#include "cloud/cloud_api.h"
#include "core/services/fcm_service.h"
#include "core/services/firestore_service.h"
#include "core/services/shared_promise.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/util/clock.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/lifetime_guard.h"

#include <QDebug>
#include <QPointer>

#include <stdexcept>
#include <tuple>

namespace tendaro {

namespace {

const QString kOut = QStringLiteral("out");
const QString kStay = QStringLiteral("stay");

QCoro::Task<void> flushInto(FirestoreService* cloud, SharedPromise<bool> done)
{
    auto flushing = cloud->flushPending();
    co_await std::move(flushing);
    done.resolve(true);
}

// flushPending for at most `limit`; false when the limit passed first (the
// flush goes on by itself).
QCoro::Task<bool> flushWithin(FirestoreService& cloud, std::chrono::milliseconds limit)
{
    SharedPromise<bool> done;
    Clock& clock = Clock::current();
    const Clock::TimerId timer = clock.schedule(limit, [done]() { done.resolve(false); });
    auto flushing = flushInto(&cloud, done);
    Q_UNUSED(flushing);
    const bool finished = co_await done;
    if (Clock::isAlive(&clock)) {
        clock.cancel(timer);
    }
    co_return finished;
}

} // namespace

SessionService::SessionService(Dependencies deps)
    : deps_(deps)
{
    if (deps_.auth == nullptr || deps_.ledger == nullptr) {
        throw std::invalid_argument("SessionService needs the accounts state and the ledger");
    }
}

QCoro::Task<LogoutResult> SessionService::logout(QWidget* context)
{
    auto flow = logout(context, *deps_.auth, *deps_.ledger);
    co_return co_await std::move(flow);
}

QCoro::Task<WipeResult> SessionService::wipeDevice(bool flushFirst, bool keepCloudSession)
{
    auto wipe = wipeDevice(*deps_.auth, *deps_.ledger, flushFirst, keepCloudSession);
    co_return co_await std::move(wipe);
}

std::pair<QString, QString> SessionService::unsentWarning(UnsentCause cause)
{
    switch (cause) {
    case UnsentCause::storage:
        return {QStringLiteral("Hifadhi ya kifaa"),
            QStringLiteral("Mabadiliko ya mwisho bado hayajatumwa. ") + BusinessState::storageErrorText()};
    case UnsentCause::session:
        return {QStringLiteral("Ingia tena"),
            QStringLiteral(
                "Mabadiliko ya mwisho bado hayajatumwa: kompyuta hii imetolewa kwenye wingu. Ingia "
                "tena kwa PIN ili yatumwe, kisha ujaribu kutoka tena.")};
    case UnsentCause::network:
        break;
    }
    return {QStringLiteral("Washa intaneti"),
        QStringLiteral("Mabadiliko ya mwisho bado yanatumwa. Washa intaneti kisha ujaribu kutoka tena.")};
}

UnsentCause SessionService::unsentCause(const FirestoreService* cloud)
{
    if (cloud == nullptr) {
        return UnsentCause::network;
    }
    // The last batch refused, or writes still waiting for the disk (a retry
    // that failed again takes nothing back, so it leaves the first true).
    if (!cloud->lastBatchStored() || cloud->hasUnstoredWrites()) {
        return UnsentCause::storage;
    }
    if (cloud->cloud() != nullptr && cloud->cloud()->sessionLost()) {
        return UnsentCause::session;
    }
    return UnsentCause::network;
}

QCoro::Task<SignOutChoice> SessionService::askSignOutWithoutSync(QWidget* context, UnsentCause cause)
{
    ui::MessageDialogSpec spec;
    std::tie(spec.title, spec.text) = unsentWarning(cause);
    spec.buttons = {{QStringLiteral("Toka hata hivyo"), kOut, ui::ButtonVariant::Text},
        {QStringLiteral("Sawa"), kStay, ui::ButtonVariant::Text}};
    spec.dismissible = true;
    auto asking = ui::showMessageDialog(context, spec);
    const ui::RouteResult answer = co_await std::move(asking);
    if (answer && answer->toString() == kOut) {
        co_return SignOutChoice::signOutAnyway;
    }
    co_return SignOutChoice::stay;
}

QCoro::Task<LogoutResult> SessionService::logout(QWidget* context, AuthState& auth, BusinessState& ledger)
{
    FirestoreService& cloud = auth.cloudService();
    ui::LifetimeGuard guard(context);
    ui::ProgressDialogHandle progress;
    if (context != nullptr) {
        progress = ui::showProgressDialog(context, QStringLiteral("Inamaliza kuhifadhi..."));
    }
    QPointer<FirestoreService> service(&cloud);
    QPointer<BusinessState> ledgerAlive(&ledger);
    auto syncing = cloud.waitForCloudSync();
    bool synced = co_await std::move(syncing);
    progress.close();
    if (!service || !ledgerAlive) {
        co_return tl::unexpected(QStringLiteral("SessionService.logout: the cloud data service is gone"));
    }
    // A record the cloud never confirmed is not sent either, though nothing
    // is queued for it (the cloud lost it, or its queued write never landed).
    if (const int unconfirmed = ledger.unconfirmedRecordCount(); synced && unconfirmed > 0) {
        qDebug().noquote()
            << QStringLiteral("SessionService.logout: %1 records the cloud never confirmed").arg(unconfirmed);
        synced = false;
    }

    if (!synced) {
        if (!guard) {
            co_return false;
        }
        auto asking = askSignOutWithoutSync(guard.get(), unsentCause(service));
        const SignOutChoice choice = co_await std::move(asking);
        if (choice != SignOutChoice::signOutAnyway) {
            co_return false;
        }
    }
    auto wiping = wipeDevice(auth, ledger, false, false);
    const WipeResult wiped = co_await std::move(wiping);
    if (!wiped) {
        co_return tl::unexpected(wiped.error());
    }
    co_return true;
}

QCoro::Task<WipeResult> SessionService::wipeDevice(
    AuthState& auth, BusinessState& ledger, bool flushFirst, bool keepCloudSession)
{
    QPointer<AuthState> authAlive(&auth);
    QPointer<BusinessState> ledgerAlive(&ledger);
    FirestoreService& cloud = auth.cloudService();
    QPointer<FirestoreService> cloudAlive(&cloud);

    // The previous owner's writes go out only under that owner's own
    // session: after a new owner's sign-in the session is no longer theirs.
    if (flushFirst && !keepCloudSession) {
        auto flushing = flushWithin(cloud, kFlushLimit);
        const bool finished = co_await std::move(flushing);
        if (!finished) {
            qDebug().noquote() << QStringLiteral("SessionService flush: timed out after 8 seconds");
        }
        if (!cloudAlive || !authAlive || !ledgerAlive) {
            co_return tl::unexpected(QStringLiteral("SessionService.wipeDevice: the app is closing"));
        }
    }

    cloud.discardPending();
    FcmService::instance().clearSession();

    auto clearing = ledger.clearLocalData();
    const LedgerResult cleared = co_await std::move(clearing);
    if (!cleared) {
        co_return tl::unexpected(cleared.error());
    }
    if (!authAlive) {
        co_return tl::unexpected(QStringLiteral("SessionService.wipeDevice: the accounts are gone"));
    }

    auto removing = auth.removeAdminFromDevice(keepCloudSession);
    const AuthResult removed = co_await std::move(removing);
    if (!removed) {
        co_return tl::unexpected(removed.error());
    }
    co_return WipeResult{};
}

} // namespace tendaro
