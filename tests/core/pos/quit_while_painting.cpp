// Helper process of the printing tests: a till that quits while a job's
// pages are still being painted on the print worker, the job's wait over.
// Prints the job's answer and exits 0 when it left cleanly.
//   quit_while_painting <print server socket>

#include "core/documents/document_fonts.h"
#include "host/printing.h"

#include <QApplication>
#include <QCoroTask>
#include <QFont>
#include <QPainter>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// The first page waits until the program has begun to leave, so the pages
// after it are painted while it leaves; the last one says so.
struct Hold
{
    std::mutex mutex;
    std::condition_variable changed;
    bool painting = false;
    bool leaving = false;
    bool painted = false;
};

constexpr int kPages = 300;

tendaro::platform::PaintedDocument heldDocument(std::shared_ptr<Hold> hold)
{
    tendaro::platform::PaintedDocument document;
    document.jobName = QStringLiteral("TDRHELD");
    document.pageSize = QSizeF(226, 400);
    document.pageCount = kPages;
    document.paintPage = [hold](QPainter& painter, int index) {
        if (index == 0) {
            std::unique_lock lock(hold->mutex);
            hold->painting = true;
            hold->changed.notify_all();
            hold->changed.wait(lock, [&hold] { return hold->leaving; });
        }
        painter.setFont(QFont(QString::fromLatin1(tendaro::docs::kTextFamily), 9));
        for (int line = 0; line < 40; ++line) {
            painter.drawText(
                QPointF(8, 12 + line * 9), QStringLiteral("Sukari 1 x 2,500 = 2,500 (%1)").arg(index));
        }
        if (index == kPages - 1) {
            const std::lock_guard lock(hold->mutex);
            hold->painted = true;
            hold->changed.notify_all();
        }
    };
    return document;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: quit_while_painting <print server socket>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("CUPS_SERVER", argv[1]);
    auto hold = std::make_shared<Hold>();
    {
        QApplication app(argc, argv);
        tendaro::docs::registerDocumentFonts();
        tendaro::host::SystemPrinting printing(nullptr);
        printing.setBounds({.listing = 1s, .jobAccepted = 1ms});
        auto job = printing.printDocument(QStringLiteral("tendaro-receipts"), heldDocument(hold));
        const auto answer = QCoro::waitFor(std::move(job));
        std::printf("%s\n", answer ? "taken" : qUtf8Printable(answer.error().reason));
        std::fflush(stdout);

        std::unique_lock lock(hold->mutex);
        hold->changed.wait(lock, [&hold] { return hold->painting; });
        hold->leaving = true;
        hold->changed.notify_all();
    }
    // Qt is torn down; the job's pages were painted before that or are
    // painted now.
    std::unique_lock lock(hold->mutex);
    hold->changed.wait(lock, [&hold] { return hold->painted; });
    return 0;
}
