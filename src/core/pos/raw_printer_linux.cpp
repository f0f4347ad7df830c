// Raw jobs through CUPS: the printer names are the CUPS queue names. Every
// request is bounded by a short time-out so a hung CUPS cannot freeze the till.

#include "core/pos/raw_spooler.h"

#include <cups/cups.h>

#include <sys/socket.h>

#include <string>

namespace tendaro {

namespace {

constexpr int kConnectTimeoutMs = 2000;
constexpr double kRequestTimeoutS = 2.0;

// Called by CUPS when a request waits longer than the time-out; 0 = give up.
int giveUp(http_t*, void*)
{
    return 0;
}

bool ippSucceeded(ipp_status_t status)
{
    return status <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

// Asks the server about the queue over our own connection (CUPS's
// destination helpers open connections of their own without our time-out).
bool queueExists(http_t* http, const std::string& printerName)
{
    char uri[HTTP_MAX_URI];
    if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", ippPort(),
            "/printers/%s", printerName.c_str())
        != HTTP_URI_STATUS_OK) {
        return false;
    }
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(
        request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
    ipp_t* response = cupsDoRequest(http, request, "/"); // frees the request
    const bool found = response && ippSucceeded(ippGetStatusCode(response));
    ippDelete(response);
    return found;
}

struct CupsJob
{
    http_t* http = nullptr;
    std::string printer;
    int jobId = 0;
    bool finished = false; // the document request has been completed
    bool accepted = false; // CUPS took the whole document
};

CupsJob* job(RawSpooler::Handle h)
{
    return reinterpret_cast<CupsJob*>(h);
}

class CupsRawSpooler final : public RawSpooler
{
public:
    // CUPS keeps its server per thread: it is read here, on the thread that
    // makes the spooler, for the worker that uses it.
    CupsRawSpooler()
        : server_(cupsServer())
        , port_(ippPort())
        , encryption_(cupsEncryption())
    { }

    bool openPrinter(const std::string& printerName, Handle& handle) override
    {
        if (printerName.empty()) {
            return false;
        }
        http_t* http = httpConnect2(
            server_.c_str(), port_, nullptr, AF_UNSPEC, encryption_, 1, kConnectTimeoutMs, nullptr);
        if (!http) {
            return false;
        }
        httpSetTimeout(http, kRequestTimeoutS, giveUp, nullptr);
        if (!queueExists(http, printerName)) {
            httpClose(http);
            return false;
        }
        auto* j = new CupsJob{http, printerName};
        handle = reinterpret_cast<Handle>(j);
        return true;
    }

    bool startDoc(Handle handle, const RawDocInfo& info) override
    {
        CupsJob* j = job(handle);
        // CUPS has no output-file jobs, and only raw bytes are sent this way.
        if (info.outputFile || info.dataType != kRawDataType || j->jobId != 0) {
            return false;
        }
        const int id = cupsCreateJob(j->http, j->printer.c_str(), info.docName.c_str(), 0, nullptr);
        if (id <= 0) {
            return false;
        }
        j->jobId = id;
        if (cupsStartDocument(j->http, j->printer.c_str(), id, info.docName.c_str(), CUPS_FORMAT_RAW, 1)
            != HTTP_STATUS_CONTINUE) {
            // The caller ends nothing after a refused start: drop the empty job here.
            cupsCancelJob2(j->http, j->printer.c_str(), id, 0);
            j->finished = true;
            return false;
        }
        return true;
    }

    bool startPage(Handle handle) override { return job(handle)->jobId != 0; }

    bool writePrinter(
        Handle handle, const std::uint8_t* data, std::uint32_t size, std::uint32_t& written) override
    {
        CupsJob* j = job(handle);
        written = 0;
        if (j->jobId == 0 || j->finished) {
            return false;
        }
        if (cupsWriteRequestData(j->http, reinterpret_cast<const char*>(data), size)
            != HTTP_STATUS_CONTINUE) {
            return false;
        }
        // The bytes count as accepted only once CUPS has taken the document.
        j->finished = true;
        if (!ippSucceeded(cupsFinishDocument(j->http, j->printer.c_str()))) {
            return false;
        }
        j->accepted = true;
        written = size;
        return true;
    }

    void endPage(Handle) override { }

    void endDoc(Handle handle) override
    {
        CupsJob* j = job(handle);
        if (j->jobId == 0 || j->accepted) {
            return;
        }
        // A short or failed write leaves a half job: complete the request, then cancel it.
        if (!j->finished) {
            j->finished = true;
            cupsFinishDocument(j->http, j->printer.c_str());
        }
        cupsCancelJob2(j->http, j->printer.c_str(), j->jobId, 0);
    }

    void closePrinter(Handle handle) override
    {
        CupsJob* j = job(handle);
        httpClose(j->http);
        delete j;
    }

private:
    std::string server_;
    int port_;
    http_encryption_t encryption_;
};

} // namespace

std::unique_ptr<RawSpooler> makePlatformRawSpooler()
{
    return std::make_unique<CupsRawSpooler>();
}

} // namespace tendaro
