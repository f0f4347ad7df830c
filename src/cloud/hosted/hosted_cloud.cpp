/*
 * Carries document reads, writes, queries and counts to Firestore over gRPC, and keeps the sign-in
 * whose token they bear. A database call is checked, passes admit(), which holds it back in call
 * order while a token is renewed, and then runs on the one worker thread; its result comes back to
 * this object's thread, where the local cache is brought up to date. Callable functions and
 * storage deletes share the admission but not the worker. ready() has to succeed before database
 * work and freezes the settings. Session changes go through setSession(), which republishes the
 * headers before it tells the auth listeners.
 */
#include "cloud/hosted/hosted_cloud.h"

#include "cloud/async_support.h"
#include "cloud/hosted/callable_client.h"
#include "cloud/hosted/channel.h"
#include "cloud/hosted/document_cache.h"
#include "cloud/hosted/grpc_executor.h"
#include "cloud/hosted/hosted_cloud_listener.h"
#include "cloud/hosted/id_token.h"
#include "cloud/hosted/listen_stream.h"
#include "cloud/hosted/proto_convert.h"
#include "cloud/query_engine.h"
#include "cloud/resource_path.h"
#include "cloud/write_ops.h"

#include <google/firestore/v1/firestore.grpc.pb.h>

#include <QHash>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace tendaro::cloud::hosted {

Q_LOGGING_CATEGORY(lcHosted, "tendaro.cloud.hosted")

struct HostedCloud::Write
{
    QString path;
    std::optional<FieldMap> data; // none: a delete
    // Used for a set only; a delete takes no options to the server.
    SetOptions options;
};

namespace {

// One server call, run on the worker thread. It works on copies captured beforehand and touches no
// member of HostedCloud, which belongs to the other thread.
template <typename T>
using StubCall = std::function<CloudResult<T>(v1::Firestore::Stub&, grpc::ClientContext&)>;

// T only names the caller's result type for the reader; the value returned converts to a
// CloudResult of whatever type.
template <typename T> tl::unexpected<CloudError> fail(CloudError e)
{
    return tl::make_unexpected(std::move(e));
}

// Queues a call on the worker; its result is resolved on the receiver's
// thread. The receiver outlives the worker (it stops the worker first).
template <typename T>
detail::Completion<CloudResult<T>> enqueue(QObject* receiver, SerialExecutor& executor,
    const std::shared_ptr<Channel>& channel, Metadata metadata, std::chrono::milliseconds timeout,
    StubCall<T> call)
{
    // Copies of a Completion share one state, so resolving the copy in the job answers the one
    // returned here.
    detail::Completion<CloudResult<T>> done;
    executor.post(
        std::move(metadata), timeout, [receiver, channel, call, done](grpc::ClientContext& context) {
            // The captured channel pointer keeps the stub alive until the job is through. The
            // result sits behind a shared_ptr so that the queued lambda, whose captures are const,
            // can still move it out.
            auto result = std::make_shared<CloudResult<T>>(call(*channel->stub, context));
            QMetaObject::invokeMethod(
                receiver, [done, result]() { done.resolve(std::move(*result)); }, Qt::QueuedConnection);
        });
    return done;
}

// The id becomes the last segment of the marker's path, so a slash must not get in: "a/b" and an
// empty id are refused, "a-b_1" passes.
bool isValidWriteId(const QString& id)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    return pattern.match(id).hasMatch();
}

// The marker of an applied write: businesses/{shop}/applied_ops/{id}.
QString appliedMarker(const ResourcePath& path, const QString& writeId)
{
    // With the id w1, businesses/s1/orders/7 gives businesses/s1/applied_ops/w1, and users/u1
    // gives applied_ops/w1. The document is not part of the marker, so an id must not be used
    // again for another document under the same shop: that write would count as applied already.
    const QStringList& seg = path.segments();
    const QString shop = seg.size() >= 2 && seg.at(0) == QLatin1String("businesses") ? seg.at(1) : QString();
    if (shop.isEmpty()) {
        return QStringLiteral("applied_ops/") + writeId;
    }
    return QStringLiteral("businesses/%1/applied_ops/%2").arg(shop, writeId);
}

} // namespace

// A call waiting to be let through. Its turn is resolved with an error only when it needs a token
// and the renewal failed.
struct HostedCloud::Admission
{
    bool needsToken = false;
    detail::Completion<CloudResult<void>> turn;
};

// True only while the identity client holds a session without a usable token. With nobody signed
// in there, calls go out without waiting.
bool HostedCloud::needsBearer() const
{
    return identity_->session().has_value() && !identity_->hasUsableToken();
}

// Lets calls through in the order they came. The shortcut is open only when nobody waits and
// nobody is between being let through and resuming; otherwise a new call could overtake an older
// one whose coroutine has not continued yet.
QCoro::Task<CloudResult<void>> HostedCloud::admit(bool needsToken)
{
    if (admissions_.empty() && admitted_ == 0 && (!needsToken || !needsBearer())) {
        co_return CloudResult<void>{};
    }
    detail::Completion<CloudResult<void>> turn;
    admissions_.push_back(Admission{needsToken, turn});
    pumpAdmissions();
    QPointer<HostedCloud> self(this);
    CloudResult<void> result = co_await turn;
    // The object may be gone by the time the turn comes; the result is a local and can still be
    // returned.
    if (self) {
        --self->admitted_;
    }
    co_return result;
}

// Resolves turns from the front until the queue is empty or the first call needs a token that has
// to be renewed. The renewal's callback comes back here, and renewing_ keeps another admit() from
// starting a second renewal or letting a later call past in the meantime.
void HostedCloud::pumpAdmissions()
{
    while (!renewing_ && !admissions_.empty()) {
        // Only the front is looked at: a call that needs no token still waits behind one that
        // does, so the order holds.
        if (admissions_.front().needsToken && needsBearer()) {
            renewing_ = true;
            QPointer<HostedCloud> self(this);
            identity_->requestToken([self](CloudResult<void> renewed) {
                if (!self) {
                    return;
                }
                // Cleared before anything else, since pumpAdmissions() does nothing while it is
                // set.
                self->renewing_ = false;
                // A refused sign-in stays unauthenticated; whatever else went wrong becomes
                // unavailable with the same message. deleteStorageObject() relies on telling the
                // two apart.
                if (!renewed) {
                    // Every call waiting now fails alike; the ones that need
                    // no token still go, in their turn.
                    const CloudError e = renewed.error().is(code::kUnauthenticated)
                        ? renewed.error()
                        : makeError(code::kUnavailable, renewed.error().message);
                    // The queue is emptied before any turn is resolved, so a call arriving from
                    // here on joins a fresh one. Counting these in admitted_ keeps such a call off
                    // the shortcut in admit(), and its turn is resolved after theirs.
                    for (Admission& a : std::exchange(self->admissions_, {})) {
                        ++self->admitted_;
                        a.turn.resolve(
                            a.needsToken ? CloudResult<void>(tl::make_unexpected(e)) : CloudResult<void>{});
                    }
                    return;
                }
                self->pumpAdmissions();
            });
            return;
        }
        Admission a = std::move(admissions_.front());
        admissions_.pop_front();
        // Taken back by admit() once the call's coroutine resumes.
        ++admitted_;
        a.turn.resolve(CloudResult<void>{});
    }
}

// Admits the call, sends it with the current bearer and allows one second try: attempt 0 refused
// as unauthenticated reports the token and loops, attempt 1 returns whatever it gets. Other errors
// are not retried here, nor is a refusal when the identity client has no session to renew.
template <typename T, typename Call> QCoro::Task<CloudResult<T>> HostedCloud::run(Call call)
{
    QPointer<HostedCloud> self(this);
    for (int attempt = 0;; ++attempt) {
        auto turn = admit(true);
        const CloudResult<void> admitted = co_await std::move(turn);
        if (!self) {
            co_return fail<T>(makeError(code::kCancelled, QStringLiteral("The app is closing.")));
        }
        if (!admitted) {
            co_return fail<T>(admitted.error());
        }
        // Noted before sending, since session_ may hold a newer token by the time the answer is
        // in, and the identity client must hear which one was refused.
        const QString bearer = session_ ? session_->idToken : QString();
        // metadata() is read only after admission, so a token renewed during the wait is the one
        // sent. The call is copied, as the loop may need it again.
        auto done
            = enqueue<T>(this, *executor_, channel_, metadata(), options_.callTimeout, StubCall<T>(call));
        CloudResult<T> result = co_await done;
        if (result || attempt > 0 || !result.error().is(code::kUnauthenticated) || !identity_->session()) {
            co_return result;
        }
        // Expired or revoked before its time: once more with a new token.
        identity_->tokenRejected(bearer);
    }
}

HostedCloud::HostedCloud(Options options, QObject* parent)
    : CloudApi(parent)
    , options_(std::move(options))
    , executor_(std::make_unique<SerialExecutor>())
    , headers_(std::make_shared<CallHeaders>())
{
    if (!options_.projectId.isEmpty()) {
        names_ = std::make_unique<DatabaseNames>(options_.projectId);
    }
    // Needs names_ set first, for the resource header. The identity client is not created yet,
    // which publishHeaders() allows for.
    publishHeaders();
    storage_ = new StorageClient(options_.storage, this);
    identity_ = new IdentityClient(options_.identity, options_.sessionStore, this);
    // Every new ID token becomes the bearer of the calls that follow.
    identity_->setListener([this](const std::optional<IdentityClient::Session>& s) {
        if (s) {
            setSession(Session{s->idToken, CloudUser{s->uid}, s->claims});
        } else {
            setSession(std::nullopt);
        }
    });
    // Comes last, so that the listener is in place for whatever session is restored.
    identity_->restore();
}

HostedCloud::~HostedCloud()
{
    // The identity client is a child object, deleted only after this object's members, so it must
    // not reach setSession() any more.
    identity_->setListener({});
    // No worker may post to this object once it is gone.
    for (auto& [id, l] : listeners_) {
        l->stream->stop();
    }
    executor_->stop();
}

// The gate that the document and query methods pass. The channel is opened at the first call and
// reused afterwards; if opening fails, the next call tries again. databaseUsed_ is set only on
// success, so the settings can still be changed until then.
CloudResult<void> HostedCloud::ready()
{
    if (!names_) {
        return fail<void>(makeError(
            code::kFailedPrecondition, QStringLiteral("The app has not been initialised with a project.")));
    }
    if (!channel_) {
        auto channel = Channel::open(options_);
        if (!channel) {
            return fail<void>(channel.error());
        }
        channel_ = std::move(*channel);
    }
    databaseUsed_ = true;
    return {};
}

// ---- the app --------------------------------------------------------------------

QCoro::Task<CloudResult<void>> HostedCloud::initializeApp(CloudOptions options)
{
    // Yields first, so that even a refusal reaches the caller through the event loop and not
    // within the call.
    co_await detail::yieldToEventLoop();
    if (appInitialized_) {
        co_return fail<void>(makeError(
            code::kFailedPrecondition, QStringLiteral("The default app has already been initialised.")));
    }
    if (options.apiKey.isEmpty() || options.appId.isEmpty() || options.projectId.isEmpty()) {
        co_return fail<void>(makeError(code::kInvalidArgument,
            QStringLiteral("The app options need an API key, an app id and a project id.")));
    }
    // A backend built with a project takes only that one; one built without takes the project it
    // is given here.
    if (!options_.projectId.isEmpty() && options.projectId != options_.projectId) {
        co_return fail<void>(makeError(code::kInvalidArgument,
            QStringLiteral("The project \"%1\" is not the one this backend was set up for.")
                .arg(options.projectId)));
    }
    // A key given at construction wins over the one in the app options.
    if (identity_->apiKey().isEmpty()) {
        identity_->setApiKey(options.apiKey);
    }
    if (!names_) {
        options_.projectId = options.projectId;
        names_ = std::make_unique<DatabaseNames>(options_.projectId);
        // The resource header depends on the project, so the headers change with it.
        publishHeaders();
    }
    appInitialized_ = true;
    co_return CloudResult<void>{};
}

CloudResult<void> HostedCloud::applyDatabaseSettings(DatabaseSettings settings)
{
    // The cache is opened once with these settings, and a later change would not reach it.
    if (databaseUsed_) {
        return fail<void>(makeError(code::kFailedPrecondition,
            QStringLiteral("The database has already been used; settings can no longer be changed.")));
    }
    // -1 means no limit and is let through; 1048576 passes, while 1048575 and -2 are refused.
    if (settings.cacheSizeBytes != -1 && settings.cacheSizeBytes < 1048576) {
        return fail<void>(
            makeError(code::kInvalidArgument, QStringLiteral("The cache size must be at least 1 MB.")));
    }
    settings_ = settings;
    return {};
}

// ---- documents --------------------------------------------------------------------

QCoro::Task<CloudResult<DocumentSnapshot>> HostedCloud::getDocument(QString path, Source source)
{
    const auto parsed = ResourcePath::parseDocument(path);
    auto r = ready();
    if (!parsed || !r) {
        co_await detail::yieldToEventLoop();
        co_return fail<DocumentSnapshot>(!parsed ? parsed.error() : r.error());
    }
    const QString docPath = parsed->text();
    if (source == Source::Cache) {
        // In its turn, after the calls queued before it.
        auto turn = waitForPendingWrites();
        (void)co_await std::move(turn);
        // A document known to be missing is a hit as well and comes back with exists false; only
        // one that is not in the cache fails.
        if (auto c = cached(docPath)) {
            co_return *c;
        }
        co_return fail<DocumentSnapshot>(makeError(code::kUnavailable,
            QStringLiteral(
                "Failed to get the document from the cache; it has not been read on this device.")));
    }
    const DatabaseNames names = *names_;
    auto done = run<DocumentSnapshot>([names, docPath](v1::Firestore::Stub& stub,
                                          grpc::ClientContext& context) -> CloudResult<DocumentSnapshot> {
        v1::BatchGetDocumentsRequest request;
        request.set_database(names.database());
        request.add_documents(names.document(docPath));
        auto reader = stub.BatchGetDocuments(&context, request);
        v1::BatchGetDocumentsResponse response;
        std::optional<DocumentSnapshot> snapshot;
        // One document is asked for, yet the answer is a stream. It is read to its end, and only
        // Finish() tells whether the call succeeded: a snapshot that arrived before an error is
        // dropped.
        while (reader->Read(&response)) {
            if (response.has_found()) {
                snapshot = snapshotOf(names, response.found());
            } else if (!response.missing().empty()) {
                snapshot = missingSnapshot(docPath);
            }
        }
        const grpc::Status status = reader->Finish();
        if (!status.ok()) {
            return fail<DocumentSnapshot>(errorOf(status));
        }
        if (!snapshot) {
            return fail<DocumentSnapshot>(
                makeError(code::kInternal, QStringLiteral("The server answered without the document.")));
        }
        return *snapshot;
    });
    CloudResult<DocumentSnapshot> result = co_await std::move(done);
    if (result) {
        remember(*result);
    }
    co_return result;
}

// Sends the writes, and the marker if there is one, as a single commit, which the server applies
// whole or not at all. The first bad path or value fails the lot before anything is sent. The
// cache is changed only after the server has answered with success.
QCoro::Task<CloudResult<void>> HostedCloud::commit(QList<Write> writes, QString marker)
{
    auto r = ready();
    for (const Write& w : writes) {
        if (!r) {
            break;
        }
        const auto parsed = ResourcePath::parseDocument(w.path);
        if (!parsed) {
            r = fail<void>(parsed.error());
        } else if (w.data) {
            r = validateWriteData(*w.data);
        }
    }
    if (!r) {
        co_await detail::yieldToEventLoop();
        co_return r;
    }
    const DatabaseNames names = *names_;
    v1::CommitRequest request;
    request.set_database(names.database());
    for (const Write& w : writes) {
        *request.add_writes()
            = w.data ? setWrite(names, w.path, *w.data, w.options) : deleteWrite(names, w.path);
    }
    if (!marker.isEmpty()) {
        v1::Write* m = request.add_writes();
        *m = setWrite(
            names, marker, FieldMap{{"appliedAt", FieldValue::serverTimestamp()}}, SetOptions::replace());
        // This precondition is what makes the write happen once: on a repeat the marker exists,
        // the whole commit is refused and the document stays untouched.
        m->mutable_current_document()->set_exists(false);
    }
    const bool once = !marker.isEmpty();
    auto done = run<Timestamp>(
        [request, once](v1::Firestore::Stub& stub, grpc::ClientContext& context) -> CloudResult<Timestamp> {
            v1::CommitResponse response;
            const grpc::Status status = stub.Commit(&context, request, &response);
            if (!status.ok()) {
                // Without a marker the same status is passed on as an error.
                if (once && status.error_code() == grpc::StatusCode::ALREADY_EXISTS) {
                    // Applied before, by a commit whose reply was lost.
                    return Timestamp{-1};
                }
                return fail<Timestamp>(errorOf(status));
            }
            return fromProto(response.commit_time());
        });
    CloudResult<Timestamp> result = co_await std::move(done);
    if (!result) {
        co_return fail<void>(result.error());
    }
    // Say the cache holds {a: 1} and {b: 2} is merged: the entry becomes {a: 1, b: 2}. With no
    // entry to merge into, the path is forgotten, as the server may hold fields unknown here. A
    // time below zero, from the already-applied case, forgets it too, since the document may have
    // changed after that first commit.
    for (const Write& w : writes) {
        // The check at the top has parsed this path already, so there is a value to dereference.
        const QString path = ResourcePath::parseDocument(w.path)->text();
        // Read after the server's answer and not before sending, so that it includes what other
        // calls cached during the wait.
        const std::optional<DocumentSnapshot> before = cached(path);
        const bool known = before && before->exists;
        if (result->micros < 0 || (w.data && w.options.merge && !known)) {
            // Applied earlier, or merged into a document this device has not seen.
            forget(path);
        } else if (!w.data) {
            remember(missingSnapshot(path));
        } else {
            // The missing snapshot supplies the path, and the rest is filled in. A known document
            // keeps its createTime; updateTime is the commit time.
            DocumentSnapshot after = missingSnapshot(path);
            after.exists = true;
            after.data = applyWrite(
                known ? std::optional<FieldMap>(before->data) : std::nullopt, *w.data, w.options, *result);
            after.createTime = known ? before->createTime : *result;
            after.updateTime = *result;
            remember(after);
        }
    }
    co_return CloudResult<void>{};
}

// The empty marker means no guard against repeats: the same call made twice writes twice.
QCoro::Task<CloudResult<void>> HostedCloud::setDocument(QString path, FieldMap data, SetOptions options)
{
    auto t = commit({Write{path, std::move(data), options}}, QString());
    co_return co_await std::move(t);
}

QCoro::Task<CloudResult<void>> HostedCloud::deleteDocument(QString path)
{
    auto t = commit({Write{path, std::nullopt, {}}}, QString());
    co_return co_await std::move(t);
}

// After a lost reply the caller can repeat this with the same writeId: if the first commit went
// through, its marker is found and the call succeeds without writing. A new id for the retry would
// defeat that.
QCoro::Task<CloudResult<void>> HostedCloud::setDocumentOnce(
    QString path, FieldMap data, SetOptions options, QString writeId)
{
    const auto parsed = ResourcePath::parseDocument(path);
    if (!isValidWriteId(writeId) || !parsed) {
        co_await detail::yieldToEventLoop();
        co_return fail<void>(!parsed
                ? parsed.error()
                : makeError(code::kInvalidArgument, QStringLiteral("Invalid write id.")));
    }
    auto t = commit({Write{path, std::move(data), options}}, appliedMarker(*parsed, writeId));
    co_return co_await std::move(t);
}

// Uses the same markers as setDocumentOnce(), so a set and a delete must not share an id within a
// shop.
QCoro::Task<CloudResult<void>> HostedCloud::deleteDocumentOnce(QString path, QString writeId)
{
    const auto parsed = ResourcePath::parseDocument(path);
    if (!isValidWriteId(writeId) || !parsed) {
        co_await detail::yieldToEventLoop();
        co_return fail<void>(!parsed
                ? parsed.error()
                : makeError(code::kInvalidArgument, QStringLiteral("Invalid write id.")));
    }
    auto t = commit({Write{path, std::nullopt, {}}}, appliedMarker(*parsed, writeId));
    co_return co_await std::move(t);
}

// ready() is asked only once the query is valid, so a bad query neither opens the channel nor
// freezes the settings. It is needed for cache reads too.
QCoro::Task<CloudResult<QuerySnapshot>> HostedCloud::getQuery(Query query, Source source)
{
    const auto parsed = ResourcePath::parseCollection(query.collectionPath());
    CloudResult<void> r = !parsed ? fail<void>(parsed.error()) : query.validate();
    if (r) {
        r = ready();
    }
    if (!r) {
        co_await detail::yieldToEventLoop();
        co_return fail<QuerySnapshot>(r.error());
    }
    if (source == Source::Cache) {
        auto turn = waitForPendingWrites();
        (void)co_await std::move(turn);
        QuerySnapshot out;
        out.documents = cachedQuery(query);
        out.fromCache = true;
        // With nothing to compare against, each document is an addition: no old index (-1) and its
        // place as the new one, so three documents get 0, 1 and 2.
        for (int i = 0; i < out.documents.size(); ++i) {
            out.changes.append(DocumentChange{ChangeType::Added, out.documents.at(i), -1, i});
        }
        co_return out;
    }
    const DatabaseNames names = *names_;
    v1::RunQueryRequest request;
    request.set_parent(names.queryParent(query.collectionPath()));
    *request.mutable_structured_query() = structuredQuery(names, query);
    auto done = run<QList<DocumentSnapshot>>(
        [names, request](
            v1::Firestore::Stub& stub, grpc::ClientContext& context) -> CloudResult<QList<DocumentSnapshot>> {
            auto reader = stub.RunQuery(&context, request);
            v1::RunQueryResponse response;
            QList<DocumentSnapshot> docs;
            while (reader->Read(&response)) {
                // Firestore may also send messages that carry no document, such as progress; they
                // are skipped.
                if (response.has_document()) {
                    docs.append(snapshotOf(names, response.document()));
                }
            }
            const grpc::Status status = reader->Finish();
            if (!status.ok()) {
                return fail<QList<DocumentSnapshot>>(errorOf(status));
            }
            return docs;
        });
    CloudResult<QList<DocumentSnapshot>> docs = co_await std::move(done);
    if (!docs) {
        co_return fail<QuerySnapshot>(docs.error());
    }
    QuerySnapshot out;
    out.documents = std::move(*docs);
    for (int i = 0; i < out.documents.size(); ++i) {
        remember(out.documents.at(i));
        out.changes.append(DocumentChange{ChangeType::Added, out.documents.at(i), -1, i});
    }
    co_return out;
}

// The server does the counting, so no documents are transferred and the cache is neither read nor
// changed.
QCoro::Task<CloudResult<qint64>> HostedCloud::count(Query query)
{
    const auto parsed = ResourcePath::parseCollection(query.collectionPath());
    CloudResult<void> r = !parsed ? fail<void>(parsed.error()) : query.validate();
    if (r) {
        r = ready();
    }
    if (!r) {
        co_await detail::yieldToEventLoop();
        co_return fail<qint64>(r.error());
    }
    const DatabaseNames names = *names_;
    v1::RunAggregationQueryRequest request;
    request.set_parent(names.queryParent(query.collectionPath()));
    auto* aggregation = request.mutable_structured_aggregation_query();
    *aggregation->mutable_structured_query() = structuredQuery(names, query);
    auto* countOf = aggregation->add_aggregations();
    // The reply is keyed by this alias, so the lookup in the job has to use the same word.
    countOf->set_alias("count");
    // Touching the submessage selects the count operator; left empty, it sets no upper limit.
    countOf->mutable_count();
    auto done = run<qint64>(
        [request](v1::Firestore::Stub& stub, grpc::ClientContext& context) -> CloudResult<qint64> {
            auto reader = stub.RunAggregationQuery(&context, request);
            v1::RunAggregationQueryResponse response;
            std::optional<qint64> n;
            while (reader->Read(&response)) {
                if (response.has_result()) {
                    const auto& fields = response.result().aggregate_fields();
                    const auto it = fields.find("count");
                    if (it != fields.end()) {
                        n = it->second.integer_value();
                    }
                }
            }
            const grpc::Status status = reader->Finish();
            if (!status.ok()) {
                return fail<qint64>(errorOf(status));
            }
            // An absent result is an error and not a zero, since zero is a valid count.
            if (!n) {
                return fail<qint64>(
                    makeError(code::kInternal, QStringLiteral("The server answered without a count.")));
            }
            return *n;
        });
    CloudResult<qint64> result = co_await std::move(done);
    co_return result;
}

// Passes the admission queue and then the worker with a job that does nothing. It asks for no
// token and so starts no renewal on its own account, but it waits for one that an earlier call
// needs. Calls that failed count as answered; their errors are not reported here.
QCoro::Task<CloudResult<void>> HostedCloud::waitForPendingWrites()
{
    // Every earlier call has been answered once a call queued now comes up.
    auto turn = admit(false);
    (void)co_await std::move(turn);
    detail::Completion<bool> done;
    // This result is queued to the object's thread behind those of earlier jobs, so their
    // completions are resolved first.
    executor_->post({}, options_.callTimeout, [this, done](grpc::ClientContext&) {
        QMetaObject::invokeMethod(
            this, [done]() { done.resolve(true); }, Qt::QueuedConnection);
    });
    (void)co_await done;
    co_return CloudResult<void>{};
}

// ---- authentication ----------------------------------------------------------------

CloudResult<CloudUser> HostedCloud::useIdToken(const QString& idToken)
{
    auto info = readIdToken(idToken);
    if (!info) {
        return fail<CloudUser>(info.error());
    }
    const CloudUser user{info->uid};
    // Set directly, without the identity client, which therefore has no part in renewing this
    // token.
    setSession(Session{idToken, user, info->claims});
    return user;
}

CloudResult<void> HostedCloud::useEmulatorAdmin()
{
    if (!options_.emulator) {
        return fail<void>(makeError(code::kPermissionDenied,
            QStringLiteral("The administrator token is accepted by the emulator only.")));
    }
    // There is no user in this session, so currentUser() is empty, and callFunction() and
    // deleteStorageObject() send no token for it.
    setSession(Session{QStringLiteral("owner"), std::nullopt, {}});
    return {};
}

CloudResult<void> HostedCloud::useAccessToken(const QString& accessToken)
{
    if (accessToken.isEmpty()) {
        return fail<void>(makeError(code::kInvalidArgument, QStringLiteral("No access token.")));
    }
    setSession(Session{accessToken, std::nullopt, {}});
    return {};
}

// Hands the current metadata to the object shared with the listen streams and reconnects them when
// it changed, since an open stream keeps the bearer it was started with. When nothing changed it
// returns early and the streams stay up.
void HostedCloud::publishHeaders()
{
    // A restored session has no ID token until its first renewal.
    const bool waiting
        = identity_ != nullptr && identity_->session() && identity_->session()->idToken.isEmpty();
    if (!headers_->set(metadata(), !waiting)) {
        return;
    }
    for (auto& [id, l] : listeners_) {
        l->stream->reconnect();
    }
}

// The headers are published before the auth listeners are told, so a call that a listener starts
// already has the new bearer. Only a change of user is told: a renewed token for u1 just updates
// the headers, while going from u1 to u2 or to nobody is announced.
void HostedCloud::setSession(std::optional<Session> session)
{
    const std::optional<CloudUser> before = currentUser();
    session_ = std::move(session);
    publishHeaders();
    const std::optional<CloudUser> after = currentUser();
    if (before == after) {
        return;
    }
    for (const auto& [id, listener] : authListeners_) {
        // Posted and not called here, so a listener may add or remove listeners without disturbing
        // this loop. The key is looked up again on delivery, as the listener may be gone by then.
        const quint64 key = id;
        QPointer<HostedCloud> self(this);
        detail::post([self, key, after]() {
            if (self && self->authListeners_.count(key) != 0) {
                self->authListeners_.at(key)(after);
            }
        });
    }
}

Metadata HostedCloud::metadata() const
{
    Metadata m;
    if (names_) {
        m.emplace_back("google-cloud-resource-prefix", names_->database());
    }
    // A restored session has an empty token before its first renewal; it then sends no
    // authorization header instead of an empty bearer.
    if (session_ && !session_->idToken.isEmpty()) {
        m.emplace_back("authorization", "Bearer " + session_->idToken.toStdString());
    }
    return m;
}

QCoro::Task<CloudResult<CloudUser>> HostedCloud::signInWithCustomToken(QString token)
{
    // The session (and with it the bearer) is set through the identity client's listener.
    auto signingIn = identity_->signIn(std::move(token));
    const CloudResult<IdentityClient::Session> session = co_await std::move(signingIn);
    if (!session) {
        co_return fail<CloudUser>(session.error());
    }
    co_return CloudUser{session->uid};
}

// Empty also for a session that has a bearer but no user.
std::optional<CloudUser> HostedCloud::currentUser() const
{
    return session_ ? session_->user : std::nullopt;
}

QCoro::Task<CloudResult<FieldMap>> HostedCloud::idTokenClaims()
{
    co_await detail::yieldToEventLoop();
    if (!session_ || !session_->user) {
        co_return fail<FieldMap>(makeError(code::kUnauthenticated, QStringLiteral("Nobody is signed in.")));
    }
    FieldMap claims = session_->claims;
    co_return claims;
}

// The first call comes from the event loop with the user as of that moment, not as of registering.
// Ids are not reused, so a posted call for a removed listener finds nothing.
Subscription HostedCloud::onAuthStateChanged(AuthListener listener)
{
    const quint64 id = nextId_++;
    authListeners_.emplace(id, std::move(listener));
    QPointer<HostedCloud> self(this);
    detail::post([self, id]() {
        if (self && self->authListeners_.count(id) != 0) {
            self->authListeners_.at(id)(self->currentUser());
        }
    });
    // The subscription may outlive this object; cancelling it then does nothing.
    return Subscription([self, id]() {
        if (self) {
            self->authListeners_.erase(id);
        }
    });
}

QCoro::Task<CloudResult<void>> HostedCloud::signOut()
{
    co_await detail::yieldToEventLoop();
    identity_->signOut();
    // Also clears a bearer set by useIdToken(), useEmulatorAdmin() or useAccessToken(), which the
    // identity client does not hold. If its listener has cleared the session already, this changes
    // nothing.
    setSession(std::nullopt);
    co_return CloudResult<void>{};
}

// ---- functions and storage --------------------------------------------------------

QString HostedCloud::functionsUrl() const
{
    return options_.functionsUrl.isEmpty()
        ? defaultFunctionsUrl(QStringLiteral("us-central1"), options_.projectId)
        : options_.functionsUrl;
}

// Shares the admission with the database calls, and so waits for a renewal under way, but then
// goes out through its own client. It does not queue on the worker and may finish before database
// calls made earlier.
QCoro::Task<CloudResult<FieldValue>> HostedCloud::callFunction(
    QString name, FieldMap data, std::chrono::milliseconds timeout)
{
    if (!callable_) {
        callable_ = std::make_unique<CallableClient>();
    }
    const QString base = functionsUrl();
    // A fresh token; without one the call still goes, as nobody's (the
    // functions that need a caller refuse it themselves).
    QPointer<HostedCloud> self(this);
    auto turn = admit(true);
    (void)co_await std::move(turn);
    if (!self) {
        co_return fail<FieldValue>(makeError(code::kCancelled, QStringLiteral("The app is closing.")));
    }
    // The emulator's administrator is nobody to the functions.
    const QString bearer = session_ && session_->user ? session_->idToken : QString();
    auto calling = callable_->call(base, bearer, std::move(name), std::move(data), timeout);
    auto result = co_await std::move(calling);
    co_return result;
}

QCoro::Task<CloudResult<void>> HostedCloud::deleteStorageObject(QString downloadUrl)
{
    QPointer<HostedCloud> self(this);
    auto turn = admit(true);
    const CloudResult<void> admitted = co_await std::move(turn);
    if (!self) {
        co_return fail<void>(makeError(code::kCancelled, QStringLiteral("The app is closing.")));
    }
    // Unauthenticated means the sign-in was refused: the delete still goes, with whatever token
    // the session has, and the storage service decides. Unavailable means no token could be had
    // for now, and the delete ends here.
    if (!admitted && !admitted.error().is(code::kUnauthenticated)) {
        co_return fail<void>(admitted.error());
    }
    const QString idToken = session_ && session_->user ? session_->idToken : QString();
    auto deleting = storage_->deleteObject(std::move(downloadUrl), idToken);
    const CloudResult<void> result = co_await std::move(deleting);
    co_return result;
}

// ---- the cache --------------------------------------------------------------------

DocumentCache& HostedCloud::cache() const
{
    // Opened at first use, once the database settings are final.
    if (!cache_) {
        if (settings_.persistenceEnabled && !options_.cachePath.isEmpty()) {
            auto onDisk = DocumentCache::open(options_.cachePath, settings_.cacheSizeBytes);
            if (onDisk) {
                cache_ = std::move(*onDisk);
            } else {
                qCWarning(lcHosted).noquote()
                    << "HostedCloud: the document cache stays in memory:" << onDisk.error().toString();
            }
        }
        // Reached with persistence off, with no path configured or after a file failed to open.
        // The same size limit applies, but the documents are gone after a restart.
        if (!cache_) {
            cache_ = std::move(*DocumentCache::open(QStringLiteral(":memory:"), settings_.cacheSizeBytes));
        }
    }
    return *cache_;
}

// The methods here call this after their co_await, on the object's own thread and not from a job
// on the worker, because the cache is for one thread only.
void HostedCloud::remember(const DocumentSnapshot& snapshot)
{
    cache().put(snapshot);
}

// Unlike remembering a missing snapshot, this leaves the document unknown: the next cache read
// fails instead of answering that it does not exist.
void HostedCloud::forget(const QString& path)
{
    cache().remove(path);
}

// May return a document known to be missing, so callers have to look at exists, as commit() does.
std::optional<DocumentSnapshot> HostedCloud::cached(const QString& path) const
{
    return cache().get(path);
}

// The query has to be valid; getQuery() validates it before coming here.
QList<DocumentSnapshot> HostedCloud::cachedQuery(const Query& query) const
{
    return cache().query(query);
}

} // namespace tendaro::cloud::hosted
