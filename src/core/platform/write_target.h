// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where a write to a path lands. The path a user names may be a symbolic
// link (to an archive on a network share, into a dotfiles folder), a FIFO
// another program reads, or a device: the bytes go to the thing the path
// names, and nothing the user did not name is replaced.
//
// - A symbolic link is followed, link after link (at most kMax_Link_Hops;
//   a loop is refused): the file it leads to is replaced, the link stays. A
//   dangling link names the file to create.
// - A FIFO or a character device is written straight through: no
//   temporary file, no rename.
// - A folder, a block device or a socket is refused; nothing is written.

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace tessary::platform {

inline constexpr int kMax_Link_Hops = 40;

struct Write_Target {
  enum class Kind {
    File,     // an existing regular file: replaced by a file renamed over it
    New,      // nothing there yet: the file is created
    Stream,   // a FIFO or a character device: written straight through
    Refused,  // nothing may be written there
  };
  Kind kind = Kind::New;
  // The file the bytes go to: the path with every symbolic link followed.
  std::string path;
  // Whether a symbolic link was followed to get there.
  bool through_link = false;
  // File: what the file that replaces it keeps (mode: the permission
  // bits). Stream: mode is the type and permission bits.
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  // Refused: the errno, and why in words ("it is a folder").
  int error = 0;
  std::string problem;
};

// What a write to `path` reaches. Nothing is changed.
Write_Target Resolve_Write_Target(const std::string& path);

// "a FIFO", "a character device", "a folder" ... for the type bits of a mode.
std::string File_Kind_Text(mode_t mode);

// The path as a message names it: "\"link.csv\"", or, when links were
// followed, "\"link.csv\" (a link to \"/nas/a.csv\")".
std::string Target_Text(const std::string& path, const Write_Target& target);

// Opens a FIFO or character device for writing without waiting for a reader:
// a FIFO nobody reads fails at once with ENXIO. The descriptor returned
// blocks on writes (a slow reader is waited for). -1 with errno on failure;
// EINVAL when the path no longer names a FIFO or character device.
int Open_Stream_Target(const std::string& path);

// While one lives, a write to a pipe whose reader has gone fails with EPIPE
// instead of raising SIGPIPE (which would end the program); a SIGPIPE that
// such a write raised is taken back when it ends.
class Sigpipe_Held {
 public:
  Sigpipe_Held();
  ~Sigpipe_Held();
  Sigpipe_Held(const Sigpipe_Held&) = delete;
  Sigpipe_Held& operator=(const Sigpipe_Held&) = delete;

 private:
  sigset_t old_mask_;
  bool was_pending_ = false;
};

// The text of a failure part-way through a write straight to a FIFO or
// device, which cannot be taken back: the errno's text and how many bytes
// had reached it.
std::string Part_Way_Text(int error, std::size_t bytes_written);

}  // namespace tessary::platform
