#pragma once
#include <QByteArray>

namespace Platform {

// Whether path (a link at path is not followed) still names the file open as
// fd: a file made or locked through fd may have been removed or replaced by
// another program since.
bool namesOpenFile(int fd, const QByteArray &path);

} // namespace Platform
