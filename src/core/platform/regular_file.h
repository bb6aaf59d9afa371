// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Opening the files of a disk being read (checksums, imports, archive
// listings). A file on such a disk can be swapped for a FIFO, a device or a
// symbolic link between the directory listing and the open: the open never
// blocks, never follows a link, and hands back only a regular file.

#include <cstdint>
#include <string>

namespace tessary::platform {

struct Opened_File {
  int fd = -1;    // open for reading (blocking reads), or -1
  int error = 0;  // errno of the failure; EINVAL when the entry is not a regular file
  std::int64_t size = -1;  // the file's size when it was opened
  bool Ok() const { return fd >= 0; }
};

// Opens `path` read-only with O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, checks
// with fstat that it is a regular file, then clears O_NONBLOCK.
Opened_File Open_Regular_File(const std::string& path);
// The same for `name` inside the folder open as `dir_fd`.
Opened_File Open_Regular_File_At(int dir_fd, const char* name);

// Opens a file the program reads by its own fixed name (a table, a listing,
// the settings file, a language file): the same checks, but a symbolic link
// is followed, as the user who linked the file there expects. A FIFO, a
// device or a socket (or a link to one) is never read: EINVAL.
Opened_File Open_Named_File(const std::string& path);
// The same for a descriptor that only this program's own reads use and
// close: it keeps O_NONBLOCK, which reads of a regular file ignore (two
// system calls fewer for the many small reads of a search).
Opened_File Open_Named_File_To_Read(const std::string& path);

// The message for a file that is no regular file where one is read:
// "\"/db/cd.dat\" is a FIFO, not a regular file: it is not read"; and why,
// for a message that names the path already ("it is a FIFO, not a regular
// file").
std::string Not_Regular_Text(const std::string& path);
std::string Not_Regular_Reason(const std::string& path);

// A text for a failed open: the errno's text, or "not a regular file".
std::string Open_Error_Text(int error);

}  // namespace tessary::platform
