#include "openfile.h"

#include <sys/stat.h>

namespace Platform {

bool namesOpenFile(int fd, const QByteArray &path)
{
    struct stat held { };
    struct stat named { };
    return fd >= 0 && ::fstat(fd, &held) == 0 && ::lstat(path.constData(), &named) == 0 && held.st_dev == named.st_dev
           && held.st_ino == named.st_ino;
}

} // namespace Platform
