#pragma once
// A live listener of the hosted backend, shared by the backend's files.

#include "cloud/hosted/hosted_cloud.h"
#include "cloud/hosted/listen_stream.h"

#include <QLoggingCategory>

#include <memory>
#include <optional>
#include <vector>

namespace tendaro::cloud::hosted {

Q_DECLARE_LOGGING_CATEGORY(lcHosted)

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

} // namespace tendaro::cloud::hosted
