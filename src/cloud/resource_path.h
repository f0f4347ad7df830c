#pragma once
// Document and collection paths ("businesses/{shop}/products/{id}"). Paths
// come from outside input (ids typed by users, phone numbers), so every call
// checks them before use.

#include "cloud/cloud_error.h"

#include <QString>
#include <QStringList>

namespace tendaro::cloud {

class ResourcePath
{
public:
    // Splits on "/" and checks every segment: not empty, not "." or "..",
    // not of the reserved form "__name__", at most 1,500 UTF-8 bytes.
    static CloudResult<ResourcePath> parse(const QString& text);
    static CloudResult<ResourcePath> parseDocument(const QString& text);
    static CloudResult<ResourcePath> parseCollection(const QString& text);

    const QStringList& segments() const { return segments_; }
    bool isDocument() const { return !segments_.isEmpty() && segments_.size() % 2 == 0; }
    bool isCollection() const { return segments_.size() % 2 == 1; }
    // The last segment: a document's id or a collection's name.
    QString lastSegment() const { return segments_.isEmpty() ? QString() : segments_.last(); }
    // The collection a document lies in, or the document a collection lies
    // under ("" for a top-level collection).
    QString parentText() const;
    QString text() const { return segments_.join(QLatin1Char('/')); }

private:
    QStringList segments_;
};

} // namespace tendaro::cloud
