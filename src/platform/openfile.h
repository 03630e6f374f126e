#pragma once
#include <QByteArray>

namespace Platform {

// Whether path (a link at path is not followed) still names the file open as
// fd: a file made or locked through fd may have been removed or replaced by
// another program since.
bool namesOpenFile(int fd, const QByteArray &path);

// Renames from to to, never replacing an item at to, not even one made a
// moment ago: the check and the rename are one step. On a file system that
// cannot rename that way a file gets its new name as a second (hard) link,
// then loses the old one; a folder, which cannot be linked, gets a check,
// then a plain rename. False with errno EEXIST when to is taken.
bool renameNoReplace(const QByteArray &from, const QByteArray &to);

// Puts on disk what the file or folder at path holds (a folder: its list of
// names, so that a rename into it or a file made in it survives a power
// cut). A symbolic link is never followed. False when it could not be done.
bool syncToDisk(const QByteArray &path);

} // namespace Platform
