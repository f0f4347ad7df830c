// Platform services for screen tests that record what they were asked: a
// printing service (its printer list can be held back until released, its
// printers can refuse documents), a file selector with a set answer and a
// URL launcher with set answers.
#pragma once

#include "platform/platform_services.h"

#include <QCoroFuture>
#include <QPromise>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tendaro::test {

class FakePrinting final : public platform::Printing
{
public:
    QCoro::Task<platform::PrintResult<QStringList>> printerNames() override
    {
        QStringList names;
        for (const auto& p : list) {
            names << p.name;
        }
        co_return names;
    }
    QCoro::Task<platform::PrintResult<QString>> defaultPrinter() override { co_return QString(); }
    QCoro::Task<platform::PrintResult<QList<platform::PrinterInfo>>> printers() override
    {
        if (hold) {
            co_await hold->future();
        }
        QList<platform::PrinterInfo> copy = list; // co_return would move from the member
        co_return copy;
    }
    QCoro::Task<platform::PrintResult<int>> printPdf(QString, QByteArray, QString jobName) override
    {
        jobs << QStringLiteral("pdf ") + jobName;
        co_return 1;
    }
    QCoro::Task<platform::PrintResult<int>> showPrintDialog(QByteArray, QString jobName) override
    {
        jobs << QStringLiteral("pdf dialog ") + jobName;
        co_return tl::unexpected(platform::PrintFailure{platform::PrintFailure::Kind::Cancelled, {}});
    }
    QCoro::Task<platform::PrintResult<int>> printDocument(
        QString printerName, platform::PaintedDocument document) override
    {
        jobs << printerName + QStringLiteral(": ") + document.jobName;
        if (refuseDocuments) {
            co_return tl::unexpected(platform::PrintFailure{platform::PrintFailure::Kind::Refused, {}});
        }
        co_return 1;
    }
    QCoro::Task<platform::PrintResult<int>> showDocumentPrintDialog(
        platform::PaintedDocument document) override
    {
        jobs << QStringLiteral("dialog: ") + document.jobName;
        pageSizes << document.pageSize;
        documents << document;
        co_return tl::unexpected(platform::PrintFailure{platform::PrintFailure::Kind::Cancelled, {}});
    }

    void holdList()
    {
        hold = std::make_shared<QPromise<void>>();
        hold->start();
    }
    void releaseList()
    {
        if (hold) {
            hold->finish();
        }
    }

    QList<platform::PrinterInfo> list;
    std::shared_ptr<QPromise<void>> hold;
    bool refuseDocuments = false;
    QStringList jobs;
    QList<QSizeF> pageSizes; // of the documents shown in the dialog
    QList<platform::PaintedDocument> documents; // the same documents, to paint
};

// A save dialog that answers `answer` (none: cancelled) and keeps the
// suggested name.
class FakeFiles final : public platform::FileSelector
{
public:
    std::optional<QString> openFile(const QString&, const QStringList&) override { return std::nullopt; }
    std::optional<QString> saveFile(const QString&, const QString& suggestedName) override
    {
        suggested << suggestedName;
        return answer;
    }
    std::optional<QString> answer;
    QStringList suggested;
};

// Records every question and opening; answers from its settings.
class FakeUrlLauncher final : public platform::UrlLauncher
{
public:
    bool launch(const QUrl& url) override
    {
        calls << QStringLiteral("launch ") + url.toString(QUrl::FullyEncoded);
        if (onLaunch) {
            onLaunch();
        }
        const bool ok = launchAnswers.isEmpty() ? true : launchAnswers.takeFirst();
        return ok;
    }
    bool canOpen(const QUrl& url) override
    {
        calls << QStringLiteral("canOpen ") + url.scheme();
        return openable.contains(url.scheme());
    }

    QStringList openable{QStringLiteral("whatsapp"), QStringLiteral("sms")};
    QList<bool> launchAnswers; // the next answers of launch(); true when empty
    QStringList calls;
    std::function<void()> onLaunch;
};

} // namespace tendaro::test
