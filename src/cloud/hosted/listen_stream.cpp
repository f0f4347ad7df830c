/*
 * Runs one Listen call after another on a dedicated thread and mirrors the target's documents in a
 * map local to run(). Server messages edit the map, and a consistent point passes a copy of it to
 * the sink. stop() and reconnect() come from other threads: they set a flag under mutex_, cancel
 * the running call and wake any wait, and run() decides what to do once the call has finished. The
 * map and the resume token outlive a single call, which lets the next one continue where the last
 * stopped.
 */
#include "cloud/hosted/listen_stream.h"

#include <google/firestore/v1/firestore.grpc.pb.h>

#include <map>
#include <string>

namespace tendaro::cloud::hosted {

namespace {

// Each stream carries a single target, so one fixed id is enough; the constructor sets it and the
// responses are matched against it.
constexpr int kTargetId = 1;

// False for an empty list. In a target change an empty list stands for all targets, so that case
// is tested separately there.
bool names(const google::protobuf::RepeatedField<int32_t>& ids)
{
    for (int32_t id : ids) {
        if (id == kTargetId) {
            return true;
        }
    }
    return false;
}

// Codes after which opening the stream again cannot help.
bool isPermanent(grpc::StatusCode code)
{
    switch (code) {
    case grpc::StatusCode::PERMISSION_DENIED:
    case grpc::StatusCode::INVALID_ARGUMENT:
    case grpc::StatusCode::NOT_FOUND:
    case grpc::StatusCode::FAILED_PRECONDITION:
    case grpc::StatusCode::UNIMPLEMENTED:
        return true;
    default:
        return false;
    }
}

} // namespace

ListenStream::ListenStream(std::shared_ptr<grpc::Channel> channel, std::shared_ptr<const CallHeaders> headers,
    DatabaseNames names, v1::Target target, std::chrono::milliseconds maxRetryDelay, Sink sink)
    : channel_(std::move(channel))
    , headers_(std::move(headers))
    , names_(std::move(names))
    , target_(std::move(target))
    , maxRetryDelay_(maxRetryDelay)
    , sink_(std::move(sink))
{
    target_.set_target_id(kTargetId);
    // Started last, in the body, because run() uses the other members at once.
    thread_ = std::thread([this]() { run(); });
}

ListenStream::~ListenStream()
{
    stop();
}

// Can be called repeatedly, and from the sink: on the stream's own thread the join is skipped, as
// a thread cannot join itself, and run() ends once it sees the flag.
void ListenStream::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (context_) {
            context_->TryCancel();
        }
    }
    wake_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        // Joined after the lock is released, since run() needs the mutex to notice the stop and
        // return.
        thread_.join();
    }
}

void ListenStream::reconnect()
{
    std::lock_guard lock(mutex_);
    // The flag lets run() tell this cancellation from a dropped connection, which would be
    // reported as offline and followed by a pause.
    reconnect_ = true;
    if (context_) {
        context_->TryCancel();
    }
    wake_.notify_all();
}

// Also returns true when reconnect() cuts the pause short; the flag stays set until the next round
// clears it.
bool ListenStream::sleepUnlessStopped(std::chrono::milliseconds delay)
{
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, delay, [this]() { return stopping_ || reconnect_; });
    return !stopping_;
}

bool ListenStream::waitForReadyHeaders()
{
    std::unique_lock lock(mutex_);
    while (!stopping_ && !headers_->ready()) {
        // Cleared before the wait, or an earlier reconnect() would satisfy the predicate again and
        // again and the loop would spin. Each later reconnect() causes one new look at the
        // headers.
        reconnect_ = false;
        wake_.wait(lock, [this]() { return stopping_ || reconnect_; });
    }
    return !stopping_;
}

void ListenStream::run()
{
    auto stub = v1::Firestore::NewStub(channel_);
    // These live outside the loop so that they survive a reconnection. "dirty" means the map has
    // news for the sink; "delivered" means the sink has received documents at least once.
    std::map<std::string, DocumentSnapshot> view;
    std::string resumeToken;
    bool current = false;
    bool dirty = true;
    bool delivered = false;
    std::chrono::milliseconds delay = std::min(kRetryDelay, maxRetryDelay_);
    for (;;) {
        if (!waitForReadyHeaders()) {
            return;
        }
        // A gRPC client context serves one call only, so each round needs a new one. It is shared
        // with stop() and reconnect() through context_.
        auto context = std::make_shared<grpc::ClientContext>();
        // Kept for the whole round: after a refusal it tells which headers the server actually
        // saw.
        const Metadata metadata = headers_->get();
        for (const auto& [key, value] : metadata) {
            context->AddMetadata(key, value);
        }
        {
            // Checking the flag and publishing the context under one lock leaves no gap for
            // stop(): either it is noticed here, or it finds the context and cancels it.
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
            reconnect_ = false;
            context_ = context;
        }
        auto stream = stub->Listen(context.get());
        v1::ListenRequest request;
        request.set_database(names_.database());
        *request.mutable_add_target() = target_;
        if (!resumeToken.empty()) {
            request.mutable_add_target()->set_resume_token(resumeToken);
        }
        // Resumed from a token, the documents heard so far are still
        // consistent; from scratch, they are not until the server says so.
        if (resumeToken.empty()) {
            current = false;
        }
        bool refetch = false;
        std::optional<CloudError> refused;
        v1::ListenResponse response;
        if (stream->Write(request)) {
            while (stream->Read(&response)) {
                // Any message proves the connection works, so the next pause starts from the
                // shortest again.
                delay = std::min(kRetryDelay, maxRetryDelay_);
                switch (response.response_type_case()) {
                case v1::ListenResponse::kTargetChange: {
                    const v1::TargetChange& change = response.target_change();
                    switch (change.target_change_type()) {
                    case v1::TargetChange::REMOVE:
                        if (change.has_cause()) {
                            refused
                                = errorOf(grpc::Status(static_cast<grpc::StatusCode>(change.cause().code()),
                                    change.cause().message()));
                        }
                        break;
                    case v1::TargetChange::CURRENT:
                        // Handed over again once in step, even without changes.
                        dirty = dirty || (!current && delivered);
                        // Example: two documents were delivered with current false. CURRENT marks
                        // the set dirty, and the next consistent point delivers the same two with
                        // current true.
                        current = true;
                        break;
                    case v1::TargetChange::RESET:
                        // "delivered" is left alone, so the next consistent point is handed over
                        // even if the set is then empty.
                        view.clear();
                        current = false;
                        dirty = true;
                        break;
                    default:
                        break;
                    }
                    if (!change.resume_token().empty()
                        && (change.target_ids_size() == 0 || names(change.target_ids()))) {
                        resumeToken = change.resume_token();
                    }
                    // Every target is consistent: hand the set over. A target
                    // not yet caught up first waits for documents; the
                    // emulator may never say so when a write meets the
                    // target's first read.
                    if (change.target_change_type() == v1::TargetChange::NO_CHANGE
                        && change.target_ids_size() == 0 && dirty
                        && (current || delivered || !view.empty())) {
                        // For a query without matches, a consistent point before CURRENT is
                        // skipped, as the empty set might only mean that nothing has arrived yet;
                        // after CURRENT the empty set is delivered.
                        Update update;
                        update.current = current;
                        update.documents.reserve(view.size());
                        for (const auto& [name, doc] : view) {
                            update.documents.push_back(doc);
                        }
                        dirty = false;
                        delivered = true;
                        // Called without the mutex held, so the sink may call reconnect() or
                        // stop() without a deadlock.
                        sink_(std::move(update));
                    }
                    break;
                }
                case v1::ListenResponse::kDocumentChange: {
                    const v1::DocumentChange& change = response.document_change();
                    if (names(change.target_ids())) {
                        view[change.document().name()] = snapshotOf(names_, change.document());
                        dirty = true;
                    } else if (names(change.removed_target_ids())) {
                        // Dirty only if the document was held; removing an unknown one causes no
                        // update.
                        dirty = view.erase(change.document().name()) > 0 || dirty;
                    }
                    break;
                }
                case v1::ListenResponse::kDocumentDelete:
                    dirty = view.erase(response.document_delete().document()) > 0 || dirty;
                    break;
                case v1::ListenResponse::kDocumentRemove:
                    dirty = view.erase(response.document_remove().document()) > 0 || dirty;
                    break;
                case v1::ListenResponse::kFilter:
                    // The server holds another number of documents than we do:
                    // start over without the resume token.
                    if (response.filter().target_id() == kTargetId
                        && static_cast<std::size_t>(response.filter().count()) != view.size()) {
                        // For example, the server counts 3 documents while the map holds 4: a
                        // removal was missed, and which one is unknown, so everything is read
                        // anew.
                        refetch = true;
                    }
                    break;
                default:
                    break;
                }
                // Tested after the switch because a break inside it would leave only the switch,
                // not the read loop. The cancellation ends the call, so Finish() does not wait on
                // an open stream.
                if (refused || refetch) {
                    context->TryCancel();
                    break;
                }
            }
        }
        const grpc::Status status = stream->Finish();
        bool again = false;
        {
            std::lock_guard lock(mutex_);
            // From here on stop() and reconnect() have no call to cancel and act through their
            // flags alone.
            context_.reset();
            if (stopping_) {
                return;
            }
            again = reconnect_;
        }
        // A requested reconnection goes straight to the next call, without an offline update or a
        // pause.
        if (again) {
            continue;
        }
        // After a refusal or a mismatch found while reading, the status merely reflects our own
        // cancellation and must not replace the reason.
        if (!refused && !refetch && isPermanent(status.error_code())) {
            refused = errorOf(status);
        }
        // UNAUTHENTICATED is not permanent, since a new token can cure it. The value comes from
        // the headers sent, not from the current ones, which may already hold a newer token.
        std::string rejectedBearer;
        if (!refused && status.error_code() == grpc::StatusCode::UNAUTHENTICATED) {
            for (const auto& [key, value] : metadata) {
                if (key == "authorization") {
                    rejectedBearer = value;
                }
            }
        }
        if (refused && headers_->get() != metadata) {
            // Refused under headers that have changed since (a new token):
            // try with the current ones before giving up.
            continue;
        }
        // The final update: the thread ends after it, and reconnect() can no longer revive this
        // listener.
        if (refused) {
            Update update;
            update.error = refused;
            sink_(std::move(update));
            return;
        }
        // With the token gone, the next round sends the target without one and resets "current".
        if (refetch) {
            view.clear();
            resumeToken.clear();
            dirty = true;
            continue;
        }
        // Its document list is empty because it reports only the connection; the map itself is
        // kept for resuming.
        Update offline;
        offline.offline = true;
        offline.rejectedBearer = std::move(rejectedBearer);
        sink_(std::move(offline));
        if (!sleepUnlessStopped(delay)) {
            return;
        }
        // With a maximum of 3 s the pauses run 500, 1000, 2000, 3000, 3000 ms until a message
        // arrives.
        delay = std::min(delay * 2, maxRetryDelay_);
    }
}

} // namespace tendaro::cloud::hosted
