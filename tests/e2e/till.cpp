/*
 * Drives one run of the app inside the test process. The constructor prepares the window, plugins
 * and context, start() loads the app library and hands it that context, and walk() then plays the
 * steps in order, with a screenshot after each. Links the app opens through QDesktopServices for
 * the listed schemes end up in the till's own list. The context's callbacks write the window
 * content and failure state that start() waits on.
 */
#include "till.h"

#include "driver.h"
#include "platform/app_info.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QPixmap>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace tendaro::e2e {

namespace {

// Takes every link the app asks the system to open, instead of the system.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // The list is borrowed, so it must outlive the recorder.
    explicit UrlRecorder(QList<QUrl>* into)
        : into_(into)
    {
        // Qt finds the handler by its slot name, so "open" must stay a slot spelled exactly so.
        // The destructor needs the same schemes, or Qt would keep a handler pointing at a dead
        // object.
        for (const char* scheme : {"file", "http", "https", "mailto", "whatsapp", "tel", "sms"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
        }
    }
    ~UrlRecorder() override
    {
        for (const char* scheme : {"file", "http", "https", "mailto", "whatsapp", "tel", "sms"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }

public slots:
    void open(const QUrl& url) { into_->append(url); }

private:
    QList<QUrl>* into_;
};

} // namespace

std::chrono::system_clock::time_point walkStart()
{
    using namespace std::chrono;
    // 09:00 East Africa Time is 06:00 UTC.
    return sys_days(year(2025) / March / 3) + hours(6);
}

SessionEnvironment sessionEnvironment()
{
    const auto env = QProcessEnvironment::systemEnvironment();
    return {env.value(QStringLiteral("TENDARO_E2E_HOME")), env.value(QStringLiteral("TENDARO_E2E_SESSION"))};
}

Till::Till(QString shotPrefix)
    : prefix_(std::move(shotPrefix))
    , plugins_(std::make_unique<host::Plugins>(&window_))
    , library_(QDir(QStringLiteral(TENDARO_E2E_DATA)).filePath(QString::fromUtf8(app_info::kAppLibraryFile)))
    , urlRecorder_(std::make_unique<UrlRecorder>(&launched_))
{
    plugins_->registry().clockStart = walkStart();
    context_.window = &window_;
    context_.plugins = &plugins_->registry();
    context_.dataFolder = QStringLiteral(TENDARO_E2E_DATA);
    // The callbacks capture `this`, so the Till must stay at one address while the app can call
    // them.
    context_.setContent = [this](QWidget* root) { window_.setContent(root); };
    context_.fail = [this](const QString& message) {
        failed_ = true;
        failure_ = message;
    };
}

Till::~Till() = default;

bool Till::start()
{
    auto entry = reinterpret_cast<platform::AppEntryPoint>(library_.resolve(app_info::kAppEntryPoint));
    if (entry == nullptr) {
        ADD_FAILURE() << "the app library does not load: " << library_.errorString().toStdString();
        return false;
    }
    entry(&context_);
    // A reported failure also ends the wait, so `shown` can be true without a window and failed_
    // is tested again below.
    const bool shown = waitFor([this] { return failed_ || window_.centralWidget() != nullptr; }, 60000);
    if (!shown || failed_) {
        ADD_FAILURE() << "the app did not start: " << failure_.toStdString();
        return false;
    }
    return true;
}

void Till::shot(const QString& name)
{
    QDir().mkpath(QStringLiteral(TENDARO_E2E_SHOTS));
    window_.resize(1366, 768);
    settle(400);
    // The counter goes up first and is padded to two digits: prefix "day" and name "open" give
    // day-01-open.png for the first shot.
    const QString file = QStringLiteral("%1/%2-%3-%4.png")
                             .arg(QStringLiteral(TENDARO_E2E_SHOTS), prefix_)
                             .arg(++shots_, 2, 10, QLatin1Char('0'))
                             .arg(name);
    window_.grab().save(file);
}

void walk(Till& till, const std::vector<Step>& steps)
{
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Counts every recorded result, passes included. With 2 before the step and 3 after, only
        // index 2 is examined below.
        const int failuresBefore
            = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        step.run(till);
        // Taken before the failure check, so a failing step leaves its picture too.
        till.shot(QString::fromLatin1(step.name));
        const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        bool failed = false;
        for (int i = failuresBefore; i < result->total_part_count(); ++i) {
            failed = failed || result->GetTestPartResult(i).failed();
        }
        if (failed) {
            ADD_FAILURE() << "step " << step.name << " failed on this screen:\n"
                          << describeScreen().toStdString();
            return;
        }
    }
}

} // namespace tendaro::e2e

#include "till.moc"
