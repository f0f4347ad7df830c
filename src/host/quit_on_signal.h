#pragma once

namespace tendaro::host {

// SIGTERM and SIGINT end the event loop normally (exit code 0), so a service
// manager or a test can ask the program to quit. Nothing on Windows.
void quitOnTerminationSignals();

} // namespace tendaro::host
