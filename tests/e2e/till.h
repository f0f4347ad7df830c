#pragma once
// One till: the program's window, its registered plug-ins and the app library
// from the program's data folder, started the way the program starts it, on
// a fixed day. A walk is a list of named steps run in order on one till;
// each step ends with a 1366×768 picture of the window in the build folder.

#include "host/host_window.h"
#include "host/plugins.h"
#include "platform/platform_services.h"

#include <QLibrary>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace tendaro::e2e {

// 3 March 2025 (a Monday), 09:00 in Dar es Salaam.
std::chrono::system_clock::time_point walkStart();

// The session a --session=<name> run plays, from the environment the
// coordinating test set: its home folder and its picture prefix.
struct SessionEnvironment
{
    QString home; // the till's own home: data under xdg/, documents under home/
    QString name;
};
SessionEnvironment sessionEnvironment();

class Till
{
public:
    explicit Till(QString shotPrefix);
    ~Till();

    // Loads data/app.so and calls its entry point; true once the window
    // shows the app's first screen. Fails the test with the reason.
    bool start();

    // The window at 1366×768 into <build>/e2e-screens/<prefix>-<nn>-<name>.png.
    void shot(const QString& name);

    host::HostWindow& window() { return window_; }
    platform::PluginRegistry& plugins() { return plugins_->registry(); }
    // Links the app handed to the system (WhatsApp, mail, folders it shows).
    const QList<QUrl>& launched() const { return launched_; }
    bool startFailed() const { return failed_; }

private:
    QString prefix_;
    int shots_ = 0;
    host::HostWindow window_;
    std::unique_ptr<host::Plugins> plugins_;
    platform::HostContext context_;
    QLibrary library_;
    bool failed_ = false;
    QString failure_;
    QList<QUrl> launched_;
    std::unique_ptr<QObject> urlRecorder_;
};

struct Step
{
    const char* name;
    std::function<void(Till&)> run;
};

// Runs the steps in order, each followed by its picture; stops at the first
// step that fails and prints the screen it failed on.
void walk(Till& till, const std::vector<Step>& steps);

} // namespace tendaro::e2e
