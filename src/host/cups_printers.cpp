// The printers and jobs of CUPS, over a connection of our own with a time-out
// on every request, so a silent server cannot hold a worker for ever.

#include "host/system_printers.h"

#include <cups/cups.h>

#include <sys/socket.h>

#include <memory>

namespace tendaro::host {

namespace {

// Called by CUPS when a request waits longer than the time-out; 0 = give up.
// Notes that the server fell silent where the caller asked.
int giveUp(http_t*, void* timedOut)
{
    if (timedOut) {
        *static_cast<bool*>(timedOut) = true;
    }
    return 0;
}

bool ippSucceeded(ipp_status_t status)
{
    return status <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

std::string lastError(const char* step)
{
    const char* why = cupsLastErrorString();
    return std::string(step) + ": " + (why ? why : "unknown error");
}

struct HttpClose
{
    void operator()(http_t* http) const { httpClose(http); }
};
using Connection = std::unique_ptr<http_t, HttpClose>;

// `timedOut`, where given, is set when a request on the connection is given
// up on; it must outlive the connection.
Connection connect(const PrintServer& server, std::chrono::milliseconds timeout, bool* timedOut = nullptr)
{
    const int connectMs = static_cast<int>(timeout.count());
    http_t* http = httpConnect2(server.host.c_str(), server.port, nullptr, AF_UNSPEC,
        static_cast<http_encryption_t>(server.encryption), 1, connectMs, nullptr);
    if (http) {
        httpSetTimeout(http, static_cast<double>(timeout.count()) / 1000.0, giveUp, timedOut);
    }
    return Connection(http);
}

// The job's state as the server tells it; 0 when it cannot be read.
int jobState(http_t* http, int jobId)
{
    char uri[HTTP_MAX_URI];
    if (httpAssembleURIf(
            HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", ippPort(), "/jobs/%d", jobId)
        != HTTP_URI_STATUS_OK) {
        return 0;
    }
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-state");
    ipp_t* response = cupsDoRequest(http, request, "/"); // frees the request
    int state = 0;
    if (response && ippSucceeded(ippGetStatusCode(response))) {
        if (ipp_attribute_t* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM)) {
            state = ippGetInteger(a, 0);
        }
    }
    ippDelete(response);
    return state;
}

} // namespace

PrintServer currentPrintServer()
{
    return PrintServer{cupsServer(), ippPort(), static_cast<int>(cupsEncryption())};
}

PrinterList listSystemPrinters(const PrintServer& server, std::chrono::milliseconds timeout)
{
    PrinterList list;
    bool timedOut = false;
    const Connection http = connect(server, timeout, &timedOut);
    if (!http) {
        list.error = "no connection to the print server";
        return list;
    }
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(http.get(), &dests);
    if (n == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE
        && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
        list.error = lastError("printer list");
        list.timedOut = timedOut;
    }
    for (int i = 0; i < n; ++i) {
        // Instances ("queue/instance") are the same queue with other options.
        if (dests[i].instance) {
            continue;
        }
        list.names.emplace_back(dests[i].name);
        if (dests[i].is_default) {
            list.defaultName = dests[i].name;
        }
    }
    cupsFreeDests(n, dests);
    return list;
}

SubmittedJob submitCupsJob(const PrintServer& server, std::chrono::milliseconds timeout,
    const std::string& printer, const std::string& title, const char* mimeType, const char* data,
    std::size_t size)
{
    SubmittedJob job;
    if (printer.empty()) {
        job.error = "no printer name";
        return job;
    }
    const Connection http = connect(server, timeout);
    if (!http) {
        job.error = "no connection to the print server";
        return job;
    }
    const int id = cupsCreateJob(http.get(), printer.c_str(), title.c_str(), 0, nullptr);
    if (id <= 0) {
        job.error = lastError("job refused");
        return job;
    }
    job.jobId = id;
    if (cupsStartDocument(http.get(), printer.c_str(), id, title.c_str(), mimeType, 1)
        != HTTP_STATUS_CONTINUE) {
        job.error = lastError("document refused");
        cupsCancelJob2(http.get(), printer.c_str(), id, 0);
        return job;
    }
    const bool written = cupsWriteRequestData(http.get(), data, size) == HTTP_STATUS_CONTINUE;
    // The request is completed either way, so the connection stays usable.
    const ipp_status_t finished = cupsFinishDocument(http.get(), printer.c_str());
    if (!written || !ippSucceeded(finished)) {
        job.error = lastError(written ? "document not accepted" : "document not sent");
        cupsCancelJob2(http.get(), printer.c_str(), id, 0);
        return job;
    }
    const int state = jobState(http.get(), id);
    if (state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED) {
        job.error = "job " + std::to_string(id) + (state == IPP_JSTATE_CANCELED ? " cancelled" : " aborted");
    }
    return job;
}

} // namespace tendaro::host
