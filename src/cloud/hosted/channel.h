#pragma once
// The connection to the hosted document database: one gRPC channel and its
// stub, shared by the calls and the listeners' streams.

#include "cloud/hosted/hosted_cloud.h"

#include <google/firestore/v1/firestore.grpc.pb.h>
#include <grpcpp/channel.h>

#include <memory>

namespace tendaro::cloud::hosted {

struct Channel
{
    std::shared_ptr<grpc::Channel> channel;
    std::unique_ptr<google::firestore::v1::Firestore::Stub> stub;

    // A channel to options.endpoint: over TLS checked against the roots of
    // options.tlsRootsFile (the system's when empty), plain for the emulator.
    // Fails when there are no TLS roots.
    static CloudResult<std::shared_ptr<Channel>> open(const HostedCloud::Options& options);
};

} // namespace tendaro::cloud::hosted
