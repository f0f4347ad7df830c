// The store across processes: a writer killed at random moments, and a
// second process that must keep its hands off a box another one holds.
#include "crash_value.h"
#include "store/morv.h"
#include "test_support.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
// posix_spawn takes the environment as an argument, and POSIX leaves it to the program to declare
// this variable. Passing it on gives the writer the same environment as the test.
extern char** environ;
#endif

using namespace morv;
using namespace morv::testing;

namespace {

#ifdef _WIN32

// The writer sits beside the test program.
std::wstring writerPath()
{
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        // A path that does not fit is cut and the return value equals the buffer size, so only n <
        // size proves the whole path arrived. Otherwise the buffer doubles and the call is
        // repeated.
        const DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        if (n == 0) {
            throw std::system_error(
                static_cast<int>(GetLastError()), std::system_category(), "GetModuleFileNameW");
        }
        if (n < self.size()) {
            self.resize(n);
            break;
        }
        self.resize(self.size() * 2);
    }
    return self.substr(0, self.find_last_of(L"\\/") + 1) + L"" STORE_CRASH_WRITER;
}

// One argument as CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring& arg)
{
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Backslashes are special only in front of a quote: there n of them become 2n+1, the last
        // one escaping the quote, and elsewhere they stay as they are. So a\"b turns into a\\\"b,
        // while a\b is unchanged.
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out.push_back(c);
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

// Copies share the same handles. readToEnd closes out and waitFor closes process, so call each of
// them once per child.
struct Child
{
    HANDLE process = nullptr;
    HANDLE out = nullptr;
};

Child spawnWriter(const std::vector<std::string>& args)
{
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    sa.bInheritHandle = TRUE;
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreatePipe");
    }
    // The pipe was created with both ends inheritable, but the child needs just the write end.
    // Without this it would also hold a read end of its own output.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    const std::wstring program = writerPath();
    std::wstring commandLine = quoted(program);
    for (const auto& a : args) {
        commandLine += L" " + quoted(std::filesystem::path(std::u8string(a.begin(), a.end())).wstring());
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = nullptr;
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(
        program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    // Taken before CloseHandle, which may overwrite the thread's last error.
    const DWORD error = GetLastError();
    // The parent's copy of the write end has to go, or the pipe would not end when the writer does
    // and readToEnd would block.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        throw std::system_error(static_cast<int>(error), std::system_category(), "CreateProcessW");
    }
    CloseHandle(pi.hThread);
    return {pi.hProcess, readEnd};
}

// Reads until the text holds `lines` full lines or the pipe ends (10 s at
// most).
bool readLine(const Child& c, std::string& buffer, std::ptrdiff_t lines = 1)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Counts lines over the whole buffer, including text from earlier calls, so `lines` is a total
    // and not a number of further lines.
    while (std::count(buffer.begin(), buffer.end(), '\n') < lines) {
        DWORD available = 0;
        // Peeking first keeps ReadFile from blocking past the deadline. The peek fails once the
        // write end is closed and the pipe is drained, which is how the end shows up here.
        if (!PeekNamedPipe(c.out, nullptr, 0, nullptr, &available, nullptr)) {
            return false;
        }
        if (available == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            Sleep(1);
            continue;
        }
        char chunk[4096];
        DWORD n = 0;
        if (!ReadFile(c.out, chunk, std::min<DWORD>(available, sizeof chunk), &n, nullptr) || n == 0) {
            return false;
        }
        buffer.append(chunk, n);
    }
    return true;
}

// Pass in what readLine has already taken from the pipe; the result is that text followed by the
// rest.
std::string readToEnd(const Child& c, std::string buffer = {})
{
    char chunk[4096];
    DWORD n = 0;
    while (ReadFile(c.out, chunk, sizeof chunk, &n, nullptr) && n > 0) {
        buffer.append(chunk, n);
    }
    CloseHandle(c.out);
    return buffer;
}

// The process ends where it stands, as a power-less kill does on POSIX.
void killHard(const Child& c)
{
    // Termination is only requested here and may complete after the call returns, so waitFor must
    // follow before the process counts as gone.
    TerminateProcess(c.process, 9);
}

// The exit code, or -1 when it cannot be had.
int waitFor(const Child& c)
{
    WaitForSingleObject(c.process, INFINITE);
    DWORD code = 0;
    const bool known = GetExitCodeProcess(c.process, &code) != 0;
    CloseHandle(c.process);
    return known ? static_cast<int>(code) : -1;
}

#else

const char* const kWriter = STORE_CRASH_WRITER;

// The descriptor is closed by readToEnd and the process is reaped by waitFor; each belongs to one
// call per child.
struct Child
{
    pid_t pid = -1;
    int out = -1;
};

Child spawnWriter(const std::vector<std::string>& args)
{
    int fds[2];
    if (::pipe(fds) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in this order in the child: the write end must become stdout before the
    // original descriptors are closed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<std::string> all{kWriter};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of `all`, so `all` must be complete before this loop and must
    // not change until the spawn.
    for (auto& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The error comes back as the return value, not through errno, hence rc in the exception
    // below.
    const int rc = posix_spawn(&pid, kWriter, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        throw std::system_error(rc, std::generic_category(), "posix_spawn");
    }
    // With the write end closed in the parent, the read end reports the end of the pipe as soon as
    // the writer is gone.
    return {pid, fds[0]};
}

// Reads until the text holds `lines` full lines or the pipe ends (10 s at
// most).
bool readLine(const Child& c, std::string& buffer, std::ptrdiff_t lines = 1)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::count(buffer.begin(), buffer.end(), '\n') < lines) {
        pollfd p{c.out, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The remaining time is worked out anew on each turn, so many small chunks cannot stretch
        // the wait beyond 10 s in total. Less than a millisecond left rounds down to 0 and counts
        // as expired.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char chunk[4096];
        const ssize_t n = ::read(c.out, chunk, sizeof chunk);
        if (n <= 0) {
            return false;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
}

std::string readToEnd(const Child& c, std::string buffer = {})
{
    char chunk[4096];
    ssize_t n = 0;
    while ((n = ::read(c.out, chunk, sizeof chunk)) > 0) {
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(c.out);
    return buffer;
}

void killHard(const Child& c)
{
    ::kill(c.pid, SIGKILL);
}

// The exit code, or -1 when the process did not exit by itself.
int waitFor(const Child& c)
{
    int status = 0;
    // A signal can interrupt the wait, which is then repeated. A child ended by SIGKILL did not
    // exit by itself and gives -1.
    while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

// A path as the writer's argument: UTF-8.
std::string pathText(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// Runs the writer's try-open and returns its exit code.
int tryOpenElsewhere(const std::filesystem::path& home, const std::string& box)
{
    const Child c = spawnWriter({"try-open", pathText(home), box});
    // Draining the pipe before waiting means the writer cannot hang on a full pipe while this
    // process waits for its exit.
    readToEnd(c);
    return waitFor(c);
}

} // namespace

// Each round starts a writer at record `next`, kills it, reads which records it acknowledged, then
// opens the same box here and compares it with `expected`. The folder and `expected` carry over,
// so later rounds also check what earlier ones left.
TEST(CrashTest, EveryAcknowledgedPutSurvivesAKillAtAnyMoment)
{
    TempDir dir;
    constexpr long kKeys = 64; // few keys: compactions every ~60 puts
    constexpr int kKillPoints = 120;
    std::map<std::string, long> expected; // key -> record number it holds
    // The kill moments are random; a failing run is replayed with its seed.
    const char* const given = std::getenv("TENDARO_CRASH_SEED");
    const std::uint32_t seed = given != nullptr ? static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10))
                                                : std::random_device{}();
    std::printf("CrashTest seed: %u (replay with TENDARO_CRASH_SEED=%u)\n", seed, seed);
    // Flushed at once so the seed is visible even if the test program itself dies.
    std::fflush(stdout);
    SCOPED_TRACE("TENDARO_CRASH_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);
    long next = 0;
    long acknowledgedTotal = 0;

    for (int kills = 0; kills < kKillPoints; ++kills) {
        const Child c = spawnWriter(
            {"write", pathText(dir.path()), "sales", std::to_string(next), std::to_string(kKeys)});
        std::string out;
        ASSERT_TRUE(readLine(c, out)) << "writer did not start: " << out;
        ASSERT_EQ(out.substr(0, 6), "ready\n") << out;
        // A few puts acknowledged first, however slow the machine, then the
        // kill at a random moment of the next ones.
        const std::ptrdiff_t acknowledgedFirst = static_cast<std::ptrdiff_t>(rng() % 4);
        // The extra line is "ready": if 2 puts are to be acknowledged first, this waits for 3
        // lines in all.
        ASSERT_TRUE(readLine(c, out, 1 + acknowledgedFirst)) << "kill " << kills << ": " << out;
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 5000));
        killHard(c);
        // The writer must be gone before the box is opened below, since a held box refuses a
        // second process. What it printed stays in the pipe and is read afterwards.
        waitFor(c);
        out = readToEnd(c, out);

        // Only complete lines were acknowledged.
        long last = next - 1;
        std::size_t pos = out.find('\n') + 1;
        // A tail without a newline is ignored. With next = 64, "ready\n64\n65\n6" yields records
        // 64 and 65, and the cut-off 6 does not count.
        for (std::size_t end; (end = out.find('\n', pos)) != std::string::npos; pos = end + 1) {
            const long i = std::stol(out.substr(pos, end - pos));
            ASSERT_EQ(i, last + 1);
            last = i;
            expected[crashKey(i, kKeys)] = i;
            ++acknowledgedTotal;
        }

        MorvImpl store;
        store.init(dir.path());
        std::shared_ptr<Box<std::string>> box;
        ASSERT_NO_THROW(box = store.openBox<std::string>("sales")) << "kill " << kills;
        // One record past the last acknowledged may have reached the disk before its line was
        // printed. Continuing the example, last = 65 makes this 66; with no acknowledged put it is
        // `next` itself.
        const long inFlight = last + 1;
        const std::string inFlightKey = crashKey(inFlight, kKeys);
        for (const auto& [key, i] : expected) {
            const auto value = box->get(key);
            ASSERT_TRUE(value) << "kill " << kills << ": lost " << key;
            if (key == inFlightKey && *value == crashValue(inFlight)) {
                continue; // the put in progress made it as well
            }
            ASSERT_EQ(*value, crashValue(i)) << "kill " << kills << ": " << key;
        }
        // A missing key compares unequal, so a put that did not land leaves `expected` alone. One
        // that did is recorded, and later rounds require it like an acknowledged one.
        if (box->get(inFlightKey) == crashValue(inFlight)) {
            expected[inFlightKey] = inFlight;
        }
        // The loop above looks only at expected keys; the length also catches keys that should not
        // be there.
        ASSERT_EQ(box->length(), expected.size()) << "kill " << kills;
        // The uncertain record's number is skipped whether or not it landed, so no number is
        // written twice.
        next = inFlight + 1;
    }
    // Without a single acknowledged put the checks above would pass while proving nothing.
    EXPECT_GT(acknowledgedTotal, 0);
}

TEST(Processes, ASecondProcessCannotOpenABoxTheFirstHolds)
{
    TempDir dir;
    MorvImpl store;
    store.init(dir.path());
    auto box = store.openBox<std::string>("shared");
    box->put("a", "1");
    EXPECT_EQ(tryOpenElsewhere(dir.path(), "shared"), 3);
    // The same name in other letter case must be refused too, not treated as a separate box.
    EXPECT_EQ(tryOpenElsewhere(dir.path(), "SHARED"), 3);
    EXPECT_EQ(box->get("a"), std::optional<std::string>("1"));
    box->close();
    // Once the box is closed the same attempt succeeds, which shows that the 3 above came from the
    // box being held.
    EXPECT_EQ(tryOpenElsewhere(dir.path(), "shared"), 0);
}

TEST(Processes, AnotherProcessLeavesTheCompactionCopyOfAHeldBoxAlone)
{
    TempDir dir;
    MorvImpl store;
    store.init(dir.path());
    auto box = store.openBox<std::string>("shared");
    box->put("a", "1");
    // Arbitrary bytes placed under the compaction copy's name while this process holds the box.
    // The refused process must neither delete nor rewrite them, nor touch the box file read just
    // below.
    const std::vector<std::uint8_t> copy{9, 8, 7, 6, 5};
    writeBytes(dir / "shared.morvc", copy);
    const auto boxFile = readBytes(dir / "shared.morv");

    EXPECT_EQ(tryOpenElsewhere(dir.path(), "shared"), 3);
    EXPECT_EQ(readBytes(dir / "shared.morvc"), copy);
    EXPECT_EQ(readBytes(dir / "shared.morv"), boxFile);
    EXPECT_TRUE(std::filesystem::exists(dir / "shared.lock"));
}
