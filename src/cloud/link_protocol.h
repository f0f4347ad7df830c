#pragma once
// The till link: how a second till on the same machine reaches the first
// till's embedded backend over a loopback TCP connection.
//
// Frames: a 4-byte big-endian length, then that many bytes of compact JSON
// (one object). A frame longer than kMaxFrameBytes ends the connection.
//
// The client's first frame is {"hello": 1, "secret": <hex>, "session": <text>}
// ("session" only when it has one). The server answers
// {"welcome": 1, "user": <uid or null>, "cloud": <database identity>,
// "runs": [[<run id>, <count it began at>]...]} (the latest runs of the
// database, oldest first, the one answering last) or {"refused": <code>} and
// closes ("cloud" and "runs" may be missing: an older first till, or an
// identity that could not be read). From the welcome on, every frame the
// server sends carries "commits": the database's commit count as it was sent.
// Then:
//   request  {"id": n, "op": <name>, ...arguments}
//   reply    {"id": n, "ok": <result>} or {"id": n, "error": <error>}
//   event    {"event": "doc" | "query", "sub": s, "snap" | "error": ...}
//            {"event": "auth", "user": <uid or null>}
//            {"event": "session", "text": <text>} / {"event": "session"} (cleared)
// A request without "id" gets no reply ("unsubscribe").
//
// Values travel tagged so that nothing is lost: texts, bools, null and lists
// as themselves; {"i": "<int64>"}, {"d": "<double, 17 digits | NaN |
// Infinity | -Infinity>"}, {"t": "<microseconds>"}, {"m": [[key, value]...]}
// (field order kept), and the write-only {"st": 1}, {"inc": <number>},
// {"au": [...]}.

#include "cloud/cloud_api.h"
#include "cloud/cloud_error.h"
#include "cloud/document.h"
#include "cloud/field_value.h"
#include "cloud/query.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace tendaro::cloud::link {

inline constexpr qint64 kMaxFrameBytes = 16 * 1024 * 1024;
inline constexpr int kLengthBytes = 4;
// How many of the database's latest runs the welcome tells.
inline constexpr int kToldRuns = 64;

QJsonValue encodeValue(const FieldValue& value);
std::optional<FieldValue> decodeValue(const QJsonValue& json);
QJsonValue encodeMap(const FieldMap& map);
std::optional<FieldMap> decodeMap(const QJsonValue& json);

QJsonObject encodeSnapshot(const DocumentSnapshot& snapshot);
std::optional<DocumentSnapshot> decodeSnapshot(const QJsonValue& json);
QJsonObject encodeQuerySnapshot(const QuerySnapshot& snapshot);
std::optional<QuerySnapshot> decodeQuerySnapshot(const QJsonValue& json);
QJsonObject encodeQuery(const Query& query);
std::optional<Query> decodeQuery(const QJsonValue& json);
QJsonObject encodeError(const CloudError& error);
CloudError decodeError(const QJsonValue& json);
QJsonObject encodeOptions(const CloudOptions& options);
CloudOptions decodeOptions(const QJsonValue& json);

// A whole frame for the object, length first.
QByteArray frame(const QJsonObject& object);

// Takes the complete frames off the front of `buffer`. Returns false when
// the stream is broken (a frame too long, or not a JSON object); the
// connection is then to be closed.
bool takeFrames(QByteArray& buffer, QList<QJsonObject>& out);

// The link file the first till writes into its data folder: where it
// listens and the secret a client must present.
struct LinkFile
{
    quint16 port = 0;
    QString secret;
};

// The file's bytes: {"port": ..., "secret": ...}.
QByteArray linkFileText(const LinkFile& link);
// Written readable and writable by the owner only; replaces an older file,
// which stays as it was when the new one cannot be written whole.
CloudResult<void> writeLinkFile(const QString& path, const LinkFile& link);
CloudResult<LinkFile> readLinkFile(const QString& path);

// Equal texts, compared in a time that does not depend on where they differ.
bool sameSecret(const QString& a, const QString& b);

} // namespace tendaro::cloud::link
