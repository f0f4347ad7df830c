#pragma once
// Files of this process can grow no further than `upTo` bytes while one of
// these lives: a write past it fails (EFBIG), as on a full disk.

#ifndef _WIN32

#include <csignal>
#include <sys/resource.h>

namespace tendaro::test {

class FilesCannotGrow
{
public:
    explicit FilesCannotGrow(rlim_t upTo = 0)
    {
        getrlimit(RLIMIT_FSIZE, &before_);
        previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = before_;
        none.rlim_cur = upTo;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~FilesCannotGrow()
    {
        setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, previousSignal_);
    }
    FilesCannotGrow(const FilesCannotGrow&) = delete;
    FilesCannotGrow& operator=(const FilesCannotGrow&) = delete;

private:
    rlimit before_{};
    void (*previousSignal_)(int) = nullptr;
};

} // namespace tendaro::test

#endif
