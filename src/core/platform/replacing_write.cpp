// SPDX-License-Identifier: GPL-3.0-or-later
// Writes of whole files that reach what their path names (write_target.h):
// File_System::Write_File_Atomic, Create_Replacing_Stream and Replace_With
// of the machine's file system, and the defaults of other file systems.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>

#include "core/base/error.h"
#include "core/platform/file_system.h"
#include "core/platform/write_target.h"

namespace tessary::platform {
namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A unique temporary name beside `path`, so the rename is atomic and a crash
// leaves at worst a stray ".tmp" file next to an intact original.
std::string Temp_Name_Beside(const std::string& path) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
  return path + suffix;
}

// A message about `inner_path` ("Cannot write \"x.tmp\": ...") said about
// the path the caller named.
Error Said_Of(const Error& e, const std::string& inner_path, const std::string& shown) {
  const std::string prefix = "Cannot write " + Quoted(inner_path) + ": ";
  const std::string text = e.what();
  if (text.rfind(prefix, 0) == 0) return Error(e.kind(), "Cannot write " + shown + ": " + text.substr(prefix.size()));
  return Error(e.kind(), "Cannot write " + shown + ": " + text);
}

// The file open as `fd`, which takes the place of the file `old` describes,
// gets that file's owner and group where the process may (root, or a group
// the user is in) and its mode exactly (the umask does not apply). A file
// whose owner could not be kept loses its set-id bits rather than hand them
// to this user.
void Keep_Owner_And_Mode(int fd, const Write_Target& old) {
  struct stat now {};
  bool owner_kept = true;
  if (::fstat(fd, &now) == 0 && (now.st_uid != old.uid || now.st_gid != old.gid)) {
    if (::fchown(fd, old.uid, old.gid) != 0) {
      owner_kept = false;
      // The group alone may still be kept (a group the user is in); when it
      // cannot, the file keeps this user's group.
      if (now.st_gid != old.gid && ::fchown(fd, static_cast<uid_t>(-1), old.gid) != 0) {
      }
    }
  }
  mode_t mode = old.mode;
  if (!owner_kept) mode &= static_cast<mode_t>(~(S_ISUID | S_ISGID));
  (void)::fchmod(fd, mode);
}

// The same for a file of our own named by its path (a temporary or staged
// file made through Create_Stream); a link there is not followed.
void Keep_Owner_And_Mode(const std::string& path, const Write_Target& old) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) Keep_Owner_And_Mode(fd, old);
  ::close(fd);
}

// A file written through the file system's own streams: a temporary file
// beside `real` renamed over it at Commit, or, `straight`, `real` itself
// (a FIFO or device) written as the bytes come. Messages name `shown`.
class Stream_Replacing final : public Replacing_Stream {
 public:
  Stream_Replacing(File_System& fs, std::string real, std::string shown, bool straight,
                   const Write_Target* keep)
      : fs_(fs), real_(std::move(real)), shown_(std::move(shown)), straight_(straight) {
    const std::string opened = straight_ ? real_ : Temp_Name_Beside(real_);
    try {
      out_ = fs_.Create_Stream(opened);
    } catch (const Error& e) {
      throw Said_Of(e, opened, shown_);
    }
    if (!straight_) temp_ = opened;
    if (keep != nullptr && !straight_) Keep_Owner_And_Mode(temp_, *keep);
  }
  ~Stream_Replacing() override {
    out_.reset();
    if (!temp_.empty()) fs_.Delete_File(temp_);
  }
  Status Append(std::string_view data) override { return out_->Append(data); }
  Status Commit() override {
    Status s = out_->Sync();
    if (s.Ok()) s = out_->Close();
    if (!s.Ok() || straight_) return s;
    s = fs_.Rename(temp_, real_);
    if (!s.Ok()) return s;
    temp_.clear();
    // Make the rename itself durable.
    fs_.Sync_Directory(Folder_Of(real_));
    return {};
  }

 private:
  File_System& fs_;
  std::string real_;
  std::string shown_;
  bool straight_;
  std::string temp_;  // empty for a FIFO or device, and once renamed
  std::unique_ptr<Write_Stream> out_;
};

// Copies the finished file `staged` into a Replacing_Stream for `target`.
Status Copy_Into(File_System& fs, const std::string& staged, const std::string& target) {
  try {
    Status status;
    std::unique_ptr<Read_Stream> in = fs.Open_Stream(staged, status);
    if (!in) return status;
    std::unique_ptr<Replacing_Stream> out = fs.Create_Replacing_Stream(target);
    std::string block(1 << 20, '\0');
    for (;;) {
      std::size_t got = 0;
      if (Status s = in->Read(block.data(), block.size(), got); !s.Ok()) return s;
      if (got == 0) break;
      if (Status s = out->Append(std::string_view(block.data(), got)); !s.Ok()) return s;
    }
    return out->Commit();
  } catch (const Error& e) {
    return {EIO, e.what()};
  }
}

[[noreturn]] void Throw_Refused(const std::string& path, const Write_Target& t) {
  throw Error(Status(t.error).At(path), "Cannot write " + Target_Text(path, t) + ": " + t.problem);
}

[[noreturn]] void Throw_Stream_Open(const std::string& path, const Write_Target& t, int err) {
  throw Error(Status(err).At(path), "Cannot write " + Target_Text(path, t) + ": " +
                                      (err == ENXIO && S_ISFIFO(t.mode)
                                           ? std::string("it is a FIFO that no program is reading from")
                                           : std::string(std::strerror(err))));
}

}  // namespace

// ---- Other file systems: the path is the file ----

std::unique_ptr<Replacing_Stream> File_System::Create_Replacing_Stream(const std::string& path) {
  return std::make_unique<Stream_Replacing>(*this, path, Quoted(path), false, nullptr);
}

Status File_System::Replace_With(const std::string& staged, const std::string& target) {
  return Rename(staged, target);
}

// ---- The machine's file system ----

std::unique_ptr<Replacing_Stream> Posix_File_System::Create_Replacing_Stream(const std::string& path) {
  const Write_Target t = Resolve_Write_Target(path);
  switch (t.kind) {
    case Write_Target::Kind::Refused:
      Throw_Refused(path, t);
    case Write_Target::Kind::Stream:
      return std::make_unique<Stream_Replacing>(*this, t.path, Target_Text(path, t), true, nullptr);
    case Write_Target::Kind::File:
      return std::make_unique<Stream_Replacing>(*this, t.path, Target_Text(path, t), false, &t);
    case Write_Target::Kind::New:
      break;
  }
  return std::make_unique<Stream_Replacing>(*this, t.path, Target_Text(path, t), false, nullptr);
}

void Posix_File_System::Write_File_Atomic(const std::string& path, std::string_view data) {
  const Write_Target t = Resolve_Write_Target(path);
  const std::string shown = Target_Text(path, t);
  auto fail = [&](int err, const std::string& why) {
    throw Error(Status(err).At(path), "Cannot write " + shown + ": " + why);
  };
  if (t.kind == Write_Target::Kind::Refused) Throw_Refused(path, t);

  const bool straight = t.kind == Write_Target::Kind::Stream;
  std::string temp;
  int fd = -1;
  if (straight) {
    fd = Open_Stream_Target(t.path);
    if (fd < 0) Throw_Stream_Open(path, t, errno);
  } else {
    temp = Temp_Name_Beside(t.path);
    const bool replaces = t.kind == Write_Target::Kind::File;
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                replaces ? t.mode & 0777 : 0644);
    if (fd < 0) {
      const int err = errno;
      fail(err, std::strerror(err));
    }
    if (replaces) Keep_Owner_And_Mode(fd, t);
  }

  // A pipe whose reader goes away fails the write (EPIPE), it does not end
  // the program.
  std::optional<Sigpipe_Held> held;
  if (straight) held.emplace();
  std::size_t written = 0;
  int err = 0;
  while (written < data.size()) {
    const ssize_t n = Write_Some(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) {
      err = ENOSPC;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  held.reset();
  if (err == 0) {
    if (straight) {
      // A FIFO or a device that cannot be synced is no failure.
      if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EROFS) err = errno;
    } else if (Sync(fd) != 0) {
      err = errno;
    }
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && !straight && ::rename(temp.c_str(), t.path.c_str()) != 0) err = errno;
  if (err != 0) {
    if (!straight) ::unlink(temp.c_str());
    fail(err, straight ? Part_Way_Text(err, written) : std::string(std::strerror(err)));
  }
  // Make the rename itself durable.
  if (!straight) Sync_Directory(Folder_Of(t.path));
}

Status Posix_File_System::Replace_With(const std::string& staged, const std::string& target) {
  const Write_Target t = Resolve_Write_Target(target);
  switch (t.kind) {
    case Write_Target::Kind::Refused:
      return {t.error, t.problem};
    case Write_Target::Kind::Stream:
      break;
    case Write_Target::Kind::File:
    case Write_Target::Kind::New: {
      if (t.kind == Write_Target::Kind::File) Keep_Owner_And_Mode(staged, t);
      const Status s = Rename(staged, t.path);
      if (s.error() != EXDEV) {
        if (s.Ok() && Folder_Of(t.path) != Folder_Of(staged)) Sync_Directory(Folder_Of(t.path));
        return s;
      }
      break;
    }
  }
  // A FIFO or device, or a file on another file system that a link leads
  // to: the bytes are copied, then the staged file goes. Until the copy is
  // whole the staged file is kept, so it can be made again.
  if (const Status s = Copy_Into(*this, staged, target); !s.Ok()) return s;
  return Delete_File(staged);
}

}  // namespace tessary::platform
