// Helper process for the store's multi-process tests.
//
//   store_crash_writer write <home> <box> <first> <keys>
//       Puts record first, first+1, ... into the text box, forever; prints
//       "ready" once the box is open and each record's number after its put
//       returned.
//   store_crash_writer try-open <home> <box>
//       Exit 0 when the box opens, 3 when another process holds it.
#include "crash_value.h"
#include "store/morv.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <system_error>

using namespace morv::testing;

namespace {

void say(const std::string& line)
{
    const std::string out = line + "\n";
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, out.data() + done, out.size() - done);
        if (n <= 0) {
            std::_Exit(5);
        }
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::cerr << "usage: store_crash_writer write|try-open <home> <box> ...\n";
        return 2;
    }
#ifdef _WIN32
    // Lines as written: no carriage returns added.
    _setmode(STDOUT_FILENO, _O_BINARY);
#endif
    const std::string mode = argv[1];
    morv::MorvImpl store;
    store.init(argv[2]);
    try {
        auto box = store.openBox<std::string>(argv[3]);
        if (mode == "try-open") {
            say("opened");
            return 0;
        }
        if (mode != "write" || argc < 6) {
            return 2;
        }
        say("ready");
        const long first = std::atol(argv[4]);
        const long keys = std::atol(argv[5]);
        for (long i = first; i < first + 10000000; ++i) {
            box->put(crashKey(i, keys), crashValue(i));
            say(std::to_string(i));
        }
    } catch (const std::system_error& e) {
        say(std::string("error: ") + e.what());
        return e.code() == std::errc::resource_unavailable_try_again ? 3 : 4;
    } catch (const std::exception& e) {
        say(std::string("error: ") + e.what());
        return 4;
    }
    return 0;
}
