// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/write_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tessary::platform {
namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The folder of a path, for the target of a relative link ("." for none).
std::string Folder_Part(const std::string& path) {
  // "/a/b" gives "/a", "/a" gives "/" and "a" gives ".".
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The target is passed through with the path and link flag reached so far, so a message can still
// name where the links led.
Write_Target Refuse(Write_Target t, int error, std::string problem) {
  t.kind = Write_Target::Kind::Refused;
  t.error = error;
  t.problem = std::move(problem);
  return t;
}

}  // namespace

std::string File_Kind_Text(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

// Each turn looks at one path with lstat, which does not follow links itself; a link swaps in its
// target and goes round again, anything else ends the loop.
Write_Target Resolve_Write_Target(const std::string& path) {
  Write_Target t;
  t.path = path;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(t.path.c_str(), &st) != 0) {
      const int err = errno;
      // A missing parent folder gives ENOENT too, so New does not promise that the file can be
      // created.
      if (err == ENOENT) {
        t.kind = Write_Target::Kind::New;
        return t;
      }
      return Refuse(std::move(t), err, std::strerror(err));
    }
    if (S_ISLNK(st.st_mode)) {
      // The count starts at 0, so 40 links are followed and the 41st is refused. A repeated look
      // at a changed link counts as well, which keeps the loop finite.
      if (hops >= kMax_Link_Hops) {
        return Refuse(std::move(t), ELOOP,
                      "its symbolic links go round in a loop or are more than " +
                          std::to_string(kMax_Link_Hops) + " deep");
      }
      // Some links, such as those in /proc, report size 0, hence the fallback. The spare byte
      // shows truncation: for a size of 10 the buffer holds 11, and a read of 11 means the link
      // grew.
      std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
      const ssize_t n = ::readlink(t.path.c_str(), buffer.data(), buffer.size());
      if (n < 0) {
        const int err = errno;
        return Refuse(std::move(t), err, std::strerror(err));
      }
      if (static_cast<std::size_t>(n) >= buffer.size()) {
        // The link changed while it was read: look at it again.
        continue;
      }
      std::string next(buffer.data(), static_cast<std::size_t>(n));
      if (next.empty()) return Refuse(std::move(t), ENOENT, "it is a symbolic link to nothing");
      // A relative target starts from the folder holding the link, not the working directory:
      // "/home/u/a" pointing to "../b" becomes "/home/u/../b".
      if (next.front() != '/') {
        const std::string folder = Folder_Part(t.path);
        next = (folder == "/" ? "/" : folder + "/") + next;
      }
      t.path = std::move(next);
      t.through_link = true;
      continue;
    }
    if (S_ISREG(st.st_mode)) {
      t.kind = Write_Target::Kind::File;
      // The mask drops the type bits but keeps set-user-ID, set-group-ID and sticky beside the
      // permissions.
      t.mode = st.st_mode & 07777;
      t.uid = st.st_uid;
      t.gid = st.st_gid;
      return t;
    }
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
      t.kind = Write_Target::Kind::Stream;
      t.mode = st.st_mode;
      return t;
    }
    const int err = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    return Refuse(std::move(t), err, "it is " + File_Kind_Text(st.st_mode) + ", not a file");
  }
}

std::string Target_Text(const std::string& path, const Write_Target& target) {
  if (!target.through_link || target.path == path) return Quoted(path);
  return Quoted(path) + " (a link to " + Quoted(target.path) + ")";
}

int Open_Stream_Target(const std::string& path) {
  // O_NONBLOCK makes a FIFO without a reader fail instead of hanging the open; O_NOCTTY stops a
  // terminal from becoming the controlling one.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  // Checks the opened object, not the path, which may have been replaced since it was resolved.
  const bool looked = ::fstat(fd, &st) == 0;
  if (!looked || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
    // Kept because close may overwrite errno.
    const int err = looked ? EINVAL : errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  // From here on a full pipe waits for its reader.
  if (::fcntl(fd, F_SETFL, 0) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

Sigpipe_Held::Sigpipe_Held() {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  // Blocks the signal for the calling thread only, so the object must end on the thread that made
  // it.
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask_);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  // Remembers a SIGPIPE that was already waiting, so the destructor leaves that one to the
  // program.
  was_pending_ = sigismember(&pending, SIGPIPE) == 1;
}

Sigpipe_Held::~Sigpipe_Held() {
  if (!was_pending_) {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1) {
      sigset_t pipe_only;
      sigemptyset(&pipe_only);
      sigaddset(&pipe_only, SIGPIPE);
      // A zero timeout takes the pending signal without waiting; only an interrupted call is
      // repeated.
      const struct timespec none {};
      while (sigtimedwait(&pipe_only, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
  }
  // Restored last, since unblocking with our SIGPIPE still pending would deliver it.
  pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

std::string Part_Way_Text(int error, std::size_t bytes_written) {
  std::string text = std::strerror(error);
  if (bytes_written == 0) return text;
  return text + ", after the first " + std::to_string(bytes_written) +
         (bytes_written == 1 ? " byte" : " bytes") + " had gone to it (they cannot be taken back)";
}

}  // namespace tessary::platform
