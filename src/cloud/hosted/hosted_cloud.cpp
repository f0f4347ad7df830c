#include "cloud/hosted/hosted_cloud.h"

#include "cloud/async_support.h"
#include "cloud/hosted/callable_client.h"
#include "cloud/hosted/document_cache.h"
#include "cloud/hosted/grpc_executor.h"
#include "cloud/hosted/id_token.h"
#include "cloud/hosted/listen_stream.h"
#include "cloud/hosted/proto_convert.h"
#include "cloud/query_engine.h"
#include "cloud/resource_path.h"
#include "cloud/write_ops.h"

#include <google/firestore/v1/firestore.grpc.pb.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include <QHash>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QRegularExpression>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <algorithm>

namespace tendaro::cloud::hosted {

Q_LOGGING_CATEGORY(lcHosted, "tendaro.cloud.hosted")

struct Channel
{
    std::shared_ptr<grpc::Channel> channel;
    std::unique_ptr<v1::Firestore::Stub> stub;
};

struct HostedCloud::Listener
{
    quint64 id = 0;
    bool isQuery = false;
    QString docPath;
    std::optional<Query> query;
    QList<Order> order;
    DocumentListener onDocument;
    QueryListener onQuery;
    bool delivered = false;
    bool lastFromCache = false;
    std::vector<DocumentSnapshot> docs; // query: the last delivered list, in order
    std::optional<DocumentSnapshot> lastDocument;
    std::unique_ptr<ListenStream> stream;
};

struct HostedCloud::Write
{
    QString path;
    std::optional<FieldMap> data; // none: a delete
    SetOptions options;
};

namespace {

template <typename T>
using StubCall = std::function<CloudResult<T>(v1::Firestore::Stub&, grpc::ClientContext&)>;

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
    detail::Completion<CloudResult<T>> done;
    executor.post(
        std::move(metadata), timeout, [receiver, channel, call, done](grpc::ClientContext& context) {
            auto result = std::make_shared<CloudResult<T>>(call(*channel->stub, context));
            QMetaObject::invokeMethod(
                receiver, [done, result]() { done.resolve(std::move(*result)); }, Qt::QueuedConnection);
        });
    return done;
}

CloudResult<std::shared_ptr<Channel>> makeChannel(const HostedCloud::Options& options)
{
    std::shared_ptr<grpc::ChannelCredentials> credentials;
    if (options.emulator) {
        credentials = grpc::InsecureChannelCredentials();
    } else {
        auto roots = tlsRootsPem(options.tlsRootsFile);
        if (!roots) {
            return fail<std::shared_ptr<Channel>>(roots.error());
        }
        grpc::SslCredentialsOptions ssl;
        ssl.pem_root_certs = std::move(*roots);
        credentials = grpc::SslCredentials(ssl);
    }
    auto c = std::make_shared<Channel>();
    grpc::ChannelArguments args;
    // A shop's connection comes back within seconds; do not wait minutes to
    // try again (the address is looked up again before a new attempt, and by
    // default no sooner than 30 s after the last look-up). Keep-alive pings
    // find a connection that died silently, so that listeners move on.
    const int maxDelay = static_cast<int>(options.maxRetryDelay.count());
    args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, std::min(1000, maxDelay));
    args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, maxDelay);
    args.SetInt(GRPC_ARG_DNS_MIN_TIME_BETWEEN_RESOLUTIONS_MS, std::min(1000, maxDelay));
    args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, 30000);
    args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 10000);
    c->channel = grpc::CreateCustomChannel(options.endpoint.toStdString(), credentials, args);
    c->stub = v1::Firestore::NewStub(c->channel);
    return CloudResult<std::shared_ptr<Channel>>(std::move(c));
}

bool isValidWriteId(const QString& id)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    return pattern.match(id).hasMatch();
}

// The marker of an applied write: businesses/{shop}/applied_ops/{id}.
QString appliedMarker(const ResourcePath& path, const QString& writeId)
{
    const QStringList& seg = path.segments();
    const QString shop = seg.size() >= 2 && seg.at(0) == QLatin1String("businesses") ? seg.at(1) : QString();
    if (shop.isEmpty()) {
        return QStringLiteral("applied_ops/") + writeId;
    }
    return QStringLiteral("businesses/%1/applied_ops/%2").arg(shop, writeId);
}

} // namespace

CloudResult<std::string> tlsRootsPem(const QString& file)
{
    const QList<QSslCertificate> certificates = file.isEmpty()
        ? QSslConfiguration::systemCaCertificates()
        : QSslCertificate::fromPath(file, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    std::string pem;
    for (const QSslCertificate& c : certificates) {
        if (!c.isNull()) {
            pem += c.toPem().toStdString();
        }
    }
    if (pem.empty()) {
        return fail<std::string>(makeError(code::kFailedPrecondition,
            file.isEmpty() ? QStringLiteral("The system has no TLS root certificates.")
                           : QStringLiteral("No TLS root certificates could be read from %1.").arg(file)));
    }
    return pem;
}

struct HostedCloud::Admission
{
    bool needsToken = false;
    detail::Completion<CloudResult<void>> turn;
};

bool HostedCloud::needsBearer() const
{
    return identity_->session().has_value() && !identity_->hasUsableToken();
}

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
    if (self) {
        --self->admitted_;
    }
    co_return result;
}

void HostedCloud::pumpAdmissions()
{
    while (!renewing_ && !admissions_.empty()) {
        if (admissions_.front().needsToken && needsBearer()) {
            renewing_ = true;
            QPointer<HostedCloud> self(this);
            identity_->requestToken([self](CloudResult<void> renewed) {
                if (!self) {
                    return;
                }
                self->renewing_ = false;
                if (!renewed) {
                    // Every call waiting now fails alike; the ones that need
                    // no token still go, in their turn.
                    const CloudError e = renewed.error().is(code::kUnauthenticated)
                        ? renewed.error()
                        : makeError(code::kUnavailable, renewed.error().message);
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
        ++admitted_;
        a.turn.resolve(CloudResult<void>{});
    }
}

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
        const QString bearer = session_ ? session_->idToken : QString();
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
    identity_->restore();
}

HostedCloud::~HostedCloud()
{
    identity_->setListener({});
    // No worker may post to this object once it is gone.
    for (auto& [id, l] : listeners_) {
        l->stream->stop();
    }
    executor_->stop();
}

CloudResult<void> HostedCloud::ready()
{
    if (!names_) {
        return fail<void>(makeError(
            code::kFailedPrecondition, QStringLiteral("The app has not been initialised with a project.")));
    }
    if (!channel_) {
        auto channel = makeChannel(options_);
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
    co_await detail::yieldToEventLoop();
    if (appInitialized_) {
        co_return fail<void>(makeError(
            code::kFailedPrecondition, QStringLiteral("The default app has already been initialised.")));
    }
    if (options.apiKey.isEmpty() || options.appId.isEmpty() || options.projectId.isEmpty()) {
        co_return fail<void>(makeError(code::kInvalidArgument,
            QStringLiteral("The app options need an API key, an app id and a project id.")));
    }
    if (!options_.projectId.isEmpty() && options.projectId != options_.projectId) {
        co_return fail<void>(makeError(code::kInvalidArgument,
            QStringLiteral("The project \"%1\" is not the one this backend was set up for.")
                .arg(options.projectId)));
    }
    if (identity_->apiKey().isEmpty()) {
        identity_->setApiKey(options.apiKey);
    }
    if (!names_) {
        options_.projectId = options.projectId;
        names_ = std::make_unique<DatabaseNames>(options_.projectId);
        publishHeaders();
    }
    appInitialized_ = true;
    co_return CloudResult<void>{};
}

CloudResult<void> HostedCloud::applyDatabaseSettings(DatabaseSettings settings)
{
    if (databaseUsed_) {
        return fail<void>(makeError(code::kFailedPrecondition,
            QStringLiteral("The database has already been used; settings can no longer be changed.")));
    }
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
        m->mutable_current_document()->set_exists(false);
    }
    const bool once = !marker.isEmpty();
    auto done = run<Timestamp>(
        [request, once](v1::Firestore::Stub& stub, grpc::ClientContext& context) -> CloudResult<Timestamp> {
            v1::CommitResponse response;
            const grpc::Status status = stub.Commit(&context, request, &response);
            if (!status.ok()) {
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
    for (const Write& w : writes) {
        const QString path = ResourcePath::parseDocument(w.path)->text();
        const std::optional<DocumentSnapshot> before = cached(path);
        const bool known = before && before->exists;
        if (result->micros < 0 || (w.data && w.options.merge && !known)) {
            // Applied earlier, or merged into a document this device has not seen.
            forget(path);
        } else if (!w.data) {
            remember(missingSnapshot(path));
        } else {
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
    countOf->set_alias("count");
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
            if (!n) {
                return fail<qint64>(
                    makeError(code::kInternal, QStringLiteral("The server answered without a count.")));
            }
            return *n;
        });
    CloudResult<qint64> result = co_await std::move(done);
    co_return result;
}

QCoro::Task<CloudResult<void>> HostedCloud::waitForPendingWrites()
{
    // Every earlier call has been answered once a call queued now comes up.
    auto turn = admit(false);
    (void)co_await std::move(turn);
    detail::Completion<bool> done;
    executor_->post({}, options_.callTimeout, [this, done](grpc::ClientContext&) {
        QMetaObject::invokeMethod(
            this, [done]() { done.resolve(true); }, Qt::QueuedConnection);
    });
    (void)co_await done;
    co_return CloudResult<void>{};
}

Subscription HostedCloud::listenDocument(QString path, DocumentListener listener)
{
    const auto parsed = ResourcePath::parseDocument(path);
    auto r = !parsed ? fail<void>(parsed.error()) : ready();
    if (!r) {
        detail::post([listener, e = r.error()]() { listener(fail<DocumentSnapshot>(e)); });
        return Subscription();
    }
    auto l = std::make_unique<Listener>();
    l->docPath = parsed->text();
    l->onDocument = std::move(listener);
    return addListener(std::move(l));
}

Subscription HostedCloud::listenQuery(Query query, QueryListener listener)
{
    const auto parsed = ResourcePath::parseCollection(query.collectionPath());
    CloudResult<void> r = !parsed ? fail<void>(parsed.error()) : query.validate();
    if (r) {
        r = ready();
    }
    if (!r) {
        detail::post([listener, e = r.error()]() { listener(fail<QuerySnapshot>(e)); });
        return Subscription();
    }
    auto l = std::make_unique<Listener>();
    l->isQuery = true;
    l->order = query.effectiveOrder();
    l->query = std::move(query);
    l->onQuery = std::move(listener);
    return addListener(std::move(l));
}

Subscription HostedCloud::addListener(std::unique_ptr<Listener> listener)
{
    const DatabaseNames names = *names_;
    v1::Target target;
    if (listener->isQuery) {
        auto* q = target.mutable_query();
        q->set_parent(names.queryParent(listener->query->collectionPath()));
        *q->mutable_structured_query() = structuredQuery(names, *listener->query);
    } else {
        target.mutable_documents()->add_documents(names.document(listener->docPath));
    }
    const quint64 id = nextId_++;
    listener->id = id;
    Listener& l = *listener;
    listeners_.emplace(id, std::move(listener));
    // The stream's thread hands each update over to this object's thread; the
    // stream is stopped (joined) before this object goes.
    l.stream = std::make_unique<ListenStream>(channel_->channel, headers_, names, std::move(target),
        options_.maxRetryDelay, [this, id](ListenStream::Update update) {
            auto shared = std::make_shared<ListenStream::Update>(std::move(update));
            QMetaObject::invokeMethod(
                this,
                [this, id, shared]() {
                    onListenUpdate(id, shared->documents, shared->current, shared->offline, shared->error,
                        shared->rejectedBearer);
                },
                Qt::QueuedConnection);
        });
    QPointer<HostedCloud> self(this);
    return Subscription([self, id]() {
        if (self) {
            self->removeListener(id);
        }
    });
}

void HostedCloud::removeListener(quint64 id)
{
    auto it = listeners_.find(id);
    if (it == listeners_.end()) {
        return;
    }
    std::unique_ptr<Listener> l = std::move(it->second);
    listeners_.erase(it);
    l->stream->stop();
}

namespace {

// The changes from one ordered list to the next: removals (in the old order),
// then additions and modifications (in the new order), each with its position
// in the list as changed so far.
QList<DocumentChange> changesBetween(const std::vector<DocumentSnapshot>& before,
    const std::vector<DocumentSnapshot>& after, const QList<Order>& order)
{
    QHash<QString, const DocumentSnapshot*> oldByPath;
    for (const DocumentSnapshot& d : before) {
        oldByPath.insert(d.path, &d);
    }
    QSet<QString> newPaths;
    for (const DocumentSnapshot& d : after) {
        newPaths.insert(d.path);
    }
    std::vector<DocumentSnapshot> current = before;
    auto positionOf = [&](const QString& path) {
        return static_cast<int>(std::find_if(current.begin(), current.end(), [&](const DocumentSnapshot& d) {
            return d.path == path;
        }) - current.begin());
    };
    auto insertSorted = [&](const DocumentSnapshot& doc) {
        const auto it = std::lower_bound(
            current.begin(), current.end(), doc, [&](const DocumentSnapshot& a, const DocumentSnapshot& b) {
                return compareByOrder(order, a.id, a.data, b.id, b.data) < 0;
            });
        const int at = static_cast<int>(it - current.begin());
        current.insert(it, doc);
        return at;
    };
    QList<DocumentChange> out;
    for (const DocumentSnapshot& d : before) {
        if (!newPaths.contains(d.path)) {
            const int at = positionOf(d.path);
            current.erase(current.begin() + at);
            out.append(DocumentChange{ChangeType::Removed, d, at, -1});
        }
    }
    for (const DocumentSnapshot& d : after) {
        if (!oldByPath.contains(d.path)) {
            out.append(DocumentChange{ChangeType::Added, d, -1, insertSorted(d)});
        }
    }
    for (const DocumentSnapshot& d : after) {
        const DocumentSnapshot* old = oldByPath.value(d.path);
        if (old != nullptr && !(old->data == d.data)) {
            const int from = positionOf(d.path);
            current.erase(current.begin() + from);
            out.append(DocumentChange{ChangeType::Modified, d, from, insertSorted(d)});
        }
    }
    return out;
}

} // namespace

void HostedCloud::onListenUpdate(quint64 id, const std::vector<DocumentSnapshot>& documents, bool current,
    bool offline, const std::optional<CloudError>& error, const std::string& rejectedBearer)
{
    const auto it = listeners_.find(id);
    if (it == listeners_.end()) {
        return;
    }
    Listener& l = *it->second;
    if (error) {
        qCInfo(lcHosted).noquote() << "HostedCloud: a listener ended:" << error->toString();
        const bool isQuery = l.isQuery;
        const DocumentListener onDocument = l.onDocument;
        const QueryListener onQuery = l.onQuery;
        removeListener(id);
        if (isQuery) {
            onQuery(fail<QuerySnapshot>(*error));
        } else {
            onDocument(fail<DocumentSnapshot>(*error));
        }
        return;
    }
    if (!rejectedBearer.empty() && session_
        && "Bearer " + session_->idToken.toStdString() == rejectedBearer) {
        // The stream waits for the new token (new headers open it again).
        identity_->tokenRejected(session_->idToken);
        identity_->requestToken({});
    }
    if (offline) {
        if (!l.delivered) {
            deliverFromCache(l);
        }
        return;
    }
    if (!l.isQuery) {
        DocumentSnapshot snap = documents.empty() ? missingSnapshot(l.docPath) : documents.front();
        remember(snap);
        snap.fromCache = !current;
        const bool same
            = l.lastDocument && l.lastDocument->exists == snap.exists && l.lastDocument->data == snap.data;
        if (l.delivered && l.lastFromCache == snap.fromCache && same) {
            return;
        }
        l.delivered = true;
        l.lastFromCache = snap.fromCache;
        l.lastDocument = snap;
        const DocumentListener onDocument = l.onDocument;
        onDocument(snap);
        return;
    }
    std::vector<DocumentSnapshot> sorted = documents;
    std::sort(sorted.begin(), sorted.end(), [&](const DocumentSnapshot& a, const DocumentSnapshot& b) {
        return compareByOrder(l.order, a.id, a.data, b.id, b.data) < 0;
    });
    for (DocumentSnapshot& d : sorted) {
        remember(d);
        d.fromCache = !current;
    }
    QuerySnapshot snap;
    snap.fromCache = !current;
    snap.changes = changesBetween(l.docs, sorted, l.order);
    if (l.delivered && l.lastFromCache == snap.fromCache && snap.changes.isEmpty()) {
        return;
    }
    snap.documents = QList<DocumentSnapshot>(sorted.begin(), sorted.end());
    l.delivered = true;
    l.lastFromCache = snap.fromCache;
    l.docs = std::move(sorted);
    const QueryListener onQuery = l.onQuery;
    onQuery(snap);
}

void HostedCloud::deliverFromCache(Listener& l)
{
    if (!l.isQuery) {
        std::optional<DocumentSnapshot> snap = cached(l.docPath);
        if (!snap) {
            return;
        }
        l.delivered = true;
        l.lastFromCache = true;
        l.lastDocument = snap;
        const DocumentListener onDocument = l.onDocument;
        onDocument(*snap);
        return;
    }
    QuerySnapshot snap;
    snap.documents = cachedQuery(*l.query);
    snap.fromCache = true;
    l.docs.assign(snap.documents.begin(), snap.documents.end());
    for (int i = 0; i < snap.documents.size(); ++i) {
        snap.changes.append(DocumentChange{ChangeType::Added, snap.documents.at(i), -1, i});
    }
    l.delivered = true;
    l.lastFromCache = true;
    const QueryListener onQuery = l.onQuery;
    onQuery(snap);
}

// ---- authentication ----------------------------------------------------------------

CloudResult<CloudUser> HostedCloud::useIdToken(const QString& idToken)
{
    auto info = readIdToken(idToken);
    if (!info) {
        return fail<CloudUser>(info.error());
    }
    const CloudUser user{info->uid};
    setSession(Session{idToken, user, info->claims});
    return user;
}

CloudResult<void> HostedCloud::useEmulatorAdmin()
{
    if (!options_.emulator) {
        return fail<void>(makeError(code::kPermissionDenied,
            QStringLiteral("The administrator token is accepted by the emulator only.")));
    }
    setSession(Session{QStringLiteral("owner"), std::nullopt, {}});
    return {};
}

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
        if (!cache_) {
            cache_ = std::move(*DocumentCache::open(QStringLiteral(":memory:"), settings_.cacheSizeBytes));
        }
    }
    return *cache_;
}

void HostedCloud::remember(const DocumentSnapshot& snapshot)
{
    cache().put(snapshot);
}

void HostedCloud::forget(const QString& path)
{
    cache().remove(path);
}

std::optional<DocumentSnapshot> HostedCloud::cached(const QString& path) const
{
    return cache().get(path);
}

QList<DocumentSnapshot> HostedCloud::cachedQuery(const Query& query) const
{
    return cache().query(query);
}

} // namespace tendaro::cloud::hosted
