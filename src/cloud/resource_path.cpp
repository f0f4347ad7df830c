/*
 * Splits slash-separated text into segments, refuses the whole path if one segment is bad, and
 * tells documents from collections by whether the segment count is even or odd. The two typed
 * parsers run the general one first and hand its error on unchanged.
 */
#include "cloud/resource_path.h"

namespace tendaro::cloud {

CloudResult<ResourcePath> ResourcePath::parse(const QString& text)
{
    ResourcePath p;
    if (text.isEmpty()) {
        return tl::make_unexpected(makeError(code::kInvalidArgument, QStringLiteral("Empty path.")));
    }
    // The split keeps empty parts, so a leading, trailing or doubled slash gives an empty segment
    // and fails below.
    p.segments_ = text.split(QLatin1Char('/'));
    for (const QString& s : p.segments_) {
        // The length test keeps "__" and "___" out, where the same underscores would match as both
        // prefix and suffix.
        const bool reserved
            = s.size() >= 4 && s.startsWith(QLatin1String("__")) && s.endsWith(QLatin1String("__"));
        if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String("..") || reserved
            || s.toUtf8().size() > 1500) {
            return tl::make_unexpected(makeError(
                code::kInvalidArgument, QStringLiteral("Invalid path segment in \"%1\".").arg(text)));
        }
    }
    return p;
}

CloudResult<ResourcePath> ResourcePath::parseDocument(const QString& text)
{
    auto p = parse(text);
    if (p && !p->isDocument()) {
        return tl::make_unexpected(
            makeError(code::kInvalidArgument, QStringLiteral("\"%1\" is not a document path.").arg(text)));
    }
    return p;
}

CloudResult<ResourcePath> ResourcePath::parseCollection(const QString& text)
{
    auto p = parse(text);
    if (p && !p->isCollection()) {
        return tl::make_unexpected(
            makeError(code::kInvalidArgument, QStringLiteral("\"%1\" is not a collection path.").arg(text)));
    }
    return p;
}

QString ResourcePath::parentText() const
{
    // "businesses/s1/products" gives "businesses/s1".
    if (segments_.size() <= 1) {
        return {};
    }
    return segments_.mid(0, segments_.size() - 1).join(QLatin1Char('/'));
}

} // namespace tendaro::cloud
