#pragma once
// The print system's blocking calls, one function per step, made on a worker
// thread by the printing service. Plain C++ so the Windows code compiles
// without Qt. None of them throws.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace tendaro::host {

// Where print requests go. CUPS keeps its server per thread, so the caller
// reads it on its own thread and hands it to the worker. Unused on Windows.
struct PrintServer
{
    std::string host; // a host name or a local socket path
    int port = 0;
    int encryption = 0;
};
PrintServer currentPrintServer();

struct PrinterList
{
    std::vector<std::string> names; // as the system lists them (UTF-8)
    std::string defaultName; // "" = no default printer
    std::string error; // "" = the list was read
    bool timedOut = false; // the server stopped answering: the error is its silence
};

// The printers and the default one. On CUPS every request gives up after
// `timeout` (the caller's own bound still holds if it does not); a request
// given up on sets timedOut, so a silent server reads the same whichever of
// the two ends first.
PrinterList listSystemPrinters(const PrintServer& server, std::chrono::milliseconds timeout);

#ifndef _WIN32
struct SubmittedJob
{
    int jobId = 0; // > 0 once the server took the job
    std::string error; // "" = taken and not refused since
};

// Sends `size` bytes of the MIME type as one job titled `title` to the CUPS
// queue: creates the job, streams the document, finishes it and checks that
// the job was not aborted or cancelled at once. A job left half-sent is
// cancelled.
SubmittedJob submitCupsJob(const PrintServer& server, std::chrono::milliseconds timeout,
    const std::string& printer, const std::string& title, const char* mimeType, const char* data,
    std::size_t size);
#endif

} // namespace tendaro::host
