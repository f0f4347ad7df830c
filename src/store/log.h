#pragma once
// The store's debug log. Plain C++: lines go to a sink the application
// installs (the Qt layers route them to qDebug); stderr until then.

#include <functional>
#include <string_view>

namespace morv {

using LogSink = std::function<void(std::string_view line)>;

// Installs the sink and returns the previous one.
LogSink setLogSink(LogSink sink);
void logLine(std::string_view line);

} // namespace morv
