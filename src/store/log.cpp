/*
 * Routes log lines to an installable sink, or to stderr while none is set.
 */
#include "log.h"

#include <cstdio>
#include <utility>

namespace morv {

namespace {
LogSink& sink()
{
    static LogSink s;
    return s;
}
} // namespace

LogSink setLogSink(LogSink s)
{
    return std::exchange(sink(), std::move(s));
}

void logLine(std::string_view line)
{
    if (sink()) {
        sink()(line);
    } else {
        // The precision bounds the print, since a string_view need not end in a null.
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
}

} // namespace morv
