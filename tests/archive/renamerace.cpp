// Loaded into a second program (LD_PRELOAD) to give it a file system that
// cannot rename with RENAME_NOREPLACE, on which another program makes its
// archive just as this one puts its own in place: the first rename or link
// onto VORNA_RACE_TARGET finds the bytes of VORNA_RACE_BYTES there.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

void anotherProgramWrites(const char *to)
{
    const char *target = std::getenv("VORNA_RACE_TARGET");
    const char *bytes = std::getenv("VORNA_RACE_BYTES");
    if (!target || !bytes || std::strcmp(target, to) != 0 || ::access(to, F_OK) == 0)
        return;
    const int in = ::open(bytes, O_RDONLY | O_CLOEXEC);
    const int out = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    char buffer[4096];
    for (ssize_t n; in >= 0 && out >= 0 && (n = ::read(in, buffer, sizeof buffer)) > 0;) {
        if (::write(out, buffer, size_t(n)) != n)
            break;
    }
    if (in >= 0)
        ::close(in);
    if (out >= 0)
        ::close(out);
}

} // namespace

extern "C" {

int renameat2(int, const char *, int, const char *, unsigned int)
{
    errno = EINVAL;
    return -1;
}

int rename(const char *from, const char *to)
{
    anotherProgramWrites(to);
    using Rename = int (*)(const char *, const char *);
    static const auto next = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
    return next(from, to);
}

int link(const char *from, const char *to)
{
    anotherProgramWrites(to);
    using Link = int (*)(const char *, const char *);
    static const auto next = reinterpret_cast<Link>(::dlsym(RTLD_NEXT, "link"));
    return next(from, to);
}

} // extern "C"
