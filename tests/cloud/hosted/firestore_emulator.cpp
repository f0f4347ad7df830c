/*
 * Runs one Firestore emulator process for the whole test program and hands out its address.
 * ensureStarted does the work on its first call and returns the stored outcome afterwards;
 * startOnce launches Java and watches the log for the ready line. The process, log, address and
 * failure text sit in one static State, and a gtest environment stops the process when the tests
 * end. Two helpers for admin writes repeat a cancelled write once.
 */
#include "firestore_emulator.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <memory>

#include <signal.h>
#include <sys/prctl.h>

namespace tendaro::cloud::test {

namespace {

constexpr const char* kDefaultJar
    = "/usr/lib/google-cloud-sdk/platform/cloud-firestore-emulator/cloud-firestore-emulator.jar";
constexpr const char* kReadyLine = "Dev App Server is now running";
constexpr int kStartTimeoutMs = 90000;
constexpr int kStartAttempts = 3;

// An empty failure means a running emulator only once tried is set; before that it says nothing.
struct State
{
    std::unique_ptr<QTemporaryFile> log;
    std::unique_ptr<QProcess> process;
    QString endpoint;
    QString failure;
    bool tried = false;
};

State& state()
{
    static State s;
    return s;
}

// Returns 0 on failure. The probe closes on return, which frees the port for the emulator to bind.
int freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    return probe.serverPort();
}

// Stops the emulator when the tests end (while the application still exists).
class StopAtEnd : public ::testing::Environment
{
public:
    void TearDown() override { FirestoreEmulator::stop(); }
};

// The variable exists for its initializer, which registers the environment before main runs.
// GoogleTest then owns the object and deletes it.
[[maybe_unused]] ::testing::Environment* const stopAtEnd = ::testing::AddGlobalTestEnvironment(new StopAtEnd);

} // namespace

QString FirestoreEmulator::jarPath()
{
    const QString env = qEnvironmentVariable("TENDARO_FIRESTORE_EMULATOR_JAR");
    return env.isEmpty() ? QString::fromLatin1(kDefaultJar) : env;
}

// A path in JAVA wins and is returned unchecked; unavailableReason tests whether it can be run.
// The result is empty if no Java is found.
QString FirestoreEmulator::javaPath()
{
    const QString env = qEnvironmentVariable("JAVA");
    if (!env.isEmpty()) {
        return env;
    }
    if (QFileInfo(QStringLiteral("/usr/bin/java")).isExecutable()) {
        return QStringLiteral("/usr/bin/java");
    }
    return QStandardPaths::findExecutable(QStringLiteral("java"));
}

QString FirestoreEmulator::unavailableReason()
{
    QString reason;
    const QString java = javaPath();
    if (!QFileInfo(jarPath()).isFile()) {
        reason
            = QStringLiteral("the document-database emulator is not installed (%1 missing)").arg(jarPath());
    } else if (java.isEmpty() || !QFileInfo(java).isExecutable()) {
        reason = QStringLiteral("Java is not installed (needed to run the document-database emulator)");
    }
    return reason;
}

// Returns an empty string on success. A failure is kept as well, so later callers get it at once
// and do not wait through another start. The text searched for comes from the emulator's own
// output, which startOnce puts into its failure message; the third attempt's result is returned
// whatever it is.
QString FirestoreEmulator::ensureStarted()
{
    State& s = state();
    if (s.tried) {
        return s.failure;
    }
    s.tried = true;
    // The ports are picked free here but bound by the emulator a moment
    // later, so an emulator of a test running beside this one can take
    // them first: such a start is tried again on other ports.
    for (int attempt = 1;; ++attempt) {
        s.failure = startOnce();
        if (s.failure.isEmpty() || attempt == kStartAttempts
            || !s.failure.contains(QLatin1String("Address already in use"))) {
            return s.failure;
        }
    }
}

QString FirestoreEmulator::startOnce()
{
    State& s = state();
    const int port = freePort();
    const int webChannelPort = freePort();
    // The first probe is already closed when the second one runs, so both can be given the same
    // port.
    if (port == 0 || webChannelPort == 0 || port == webChannelPort) {
        return QStringLiteral("no free port on 127.0.0.1");
    }
    // Its log goes to a file: a pipe nobody drains would stall it.
    s.log = std::make_unique<QTemporaryFile>();
    if (!s.log->open()) {
        return QStringLiteral("no temporary file for the emulator's log");
    }
    s.process = std::make_unique<QProcess>();
    s.process->setProcessChannelMode(QProcess::MergedChannels);
    s.process->setStandardOutputFile(s.log->fileName());
    // The emulator must not outlive a test process that dies.
    s.process->setChildProcessModifier([]() { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    s.process->start(javaPath(),
        {QStringLiteral("-Duser.language=en"), QStringLiteral("-Xmx512m"), QStringLiteral("-cp"), jarPath(),
            QStringLiteral("com.google.cloud.datastore.emulator.firestore.CloudFirestore"),
            QStringLiteral("--host=127.0.0.1"), QStringLiteral("--port=%1").arg(port),
            QStringLiteral("--webchannel_port=%1").arg(webChannelPort),
            QStringLiteral("--rules=%1").arg(QStringLiteral(TENDARO_FIRESTORE_RULES))});
    // The result is not looked at: a process that failed to start is in the state NotRunning,
    // which the loop below reports.
    s.process->waitForStarted(10000);
    QByteArray output;
    QDeadlineTimer deadline(kStartTimeoutMs);
    // Output is gathered across reads, so a ready line that arrives in two pieces is still found.
    while (!output.contains(kReadyLine)) {
        if (s.process->state() == QProcess::NotRunning || deadline.hasExpired()) {
            s.process->kill();
            s.process->waitForFinished(5000);
            s.process.reset();
            return QStringLiteral("the emulator did not start: %1")
                .arg(QString::fromLocal8Bit(output.right(2000)));
        }
        // Serves as a pause of up to 100 ms that ends early if the process exits. The log is read
        // after it, so the last words of a dying emulator get into the failure text.
        s.process->waitForFinished(100);
        output += s.log->readAll();
    }
    // Set only after the ready line, so an address is never handed out for a start that failed.
    s.endpoint = QStringLiteral("127.0.0.1:%1").arg(port);
    return {};
}

QString FirestoreEmulator::endpoint()
{
    return state().endpoint;
}

// Blocks until the write is done. Only a cancelled write is repeated, and only once; other errors,
// or a second cancellation, go back to the caller.
CloudResult<void> adminSet(CloudApi& admin, const QString& path, const FieldMap& data, SetOptions options)
{
    CloudResult<void> r = QCoro::waitFor(admin.setDocument(path, data, options));
    if (!r && r.error().is(code::kCancelled)) {
        r = QCoro::waitFor(admin.setDocument(path, data, options));
    }
    return r;
}

CloudResult<void> adminDelete(CloudApi& admin, const QString& path)
{
    CloudResult<void> r = QCoro::waitFor(admin.deleteDocument(path));
    if (!r && r.error().is(code::kCancelled)) {
        r = QCoro::waitFor(admin.deleteDocument(path));
    }
    return r;
}

// Does nothing if no process is held. tried stays set, so ensureStarted starts no new emulator
// after this; call it only when no more tests need one.
void FirestoreEmulator::stop()
{
    State& s = state();
    if (s.process) {
        s.process->kill();
        s.process->waitForFinished(10000);
        s.process.reset();
    }
}

} // namespace tendaro::cloud::test
