#pragma once
// One live listener over the database's Listen stream: a thread of its own
// that adds one target (a document or a query), keeps the target's current
// documents as the server reports changes, and hands the whole set over at
// every consistent point. A dropped stream is opened again after a pause,
// resuming from the last resume token; a refused target ends the listener.

#include "cloud/cloud_error.h"
#include "cloud/document.h"
#include "cloud/hosted/grpc_executor.h"
#include "cloud/hosted/proto_convert.h"

#include <google/firestore/v1/firestore.pb.h>
#include <grpcpp/channel.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tendaro::cloud::hosted {

class ListenStream
{
public:
    struct Update
    {
        // The target's documents (in no particular order) at a consistent point.
        std::vector<DocumentSnapshot> documents;
        // The server has said the target is caught up; until then the
        // documents may be incomplete (shown as from the cache).
        bool current = false;
        // The stream is down and will be tried again.
        bool offline = false;
        // The listener has ended with this error.
        std::optional<CloudError> error;
        // The server refused this bearer ("authorization" header value) as
        // invalid or expired; the stream waits for new headers, trying again
        // meanwhile like after a dropped connection.
        std::string rejectedBearer;
    };
    // Called on the stream's thread; it must hand the update over (post it).
    using Sink = std::function<void(Update)>;

    // target: the ListenRequest's target without its id or resume token.
    ListenStream(std::shared_ptr<grpc::Channel> channel, std::shared_ptr<const CallHeaders> headers,
        DatabaseNames names, v1::Target target, std::chrono::milliseconds maxRetryDelay, Sink sink);
    ~ListenStream();
    ListenStream(const ListenStream&) = delete;
    ListenStream& operator=(const ListenStream&) = delete;

    // Ends the stream and joins its thread; no update is handed over after.
    void stop();
    // Opens the stream again at once, with the current headers (after a
    // sign-in, a sign-out or a new token), keeping what it has heard. A
    // stream waiting for ready headers checks them again.
    void reconnect();

    // The first pause before the stream is opened again after it dropped;
    // it doubles up to the maximum while the stream keeps failing.
    static constexpr std::chrono::milliseconds kRetryDelay{500};

private:
    void run();
    // Waits for the delay, or until stopped or told to reconnect; false once stopped.
    bool sleepUnlessStopped(std::chrono::milliseconds delay);
    // Waits until the headers are ready; false once stopped.
    bool waitForReadyHeaders();

    std::shared_ptr<grpc::Channel> channel_;
    std::shared_ptr<const CallHeaders> headers_;
    DatabaseNames names_;
    v1::Target target_;
    std::chrono::milliseconds maxRetryDelay_;
    Sink sink_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool reconnect_ = false;
    std::shared_ptr<grpc::ClientContext> context_;
    std::thread thread_;
};

} // namespace tendaro::cloud::hosted
