// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/shell/copy_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/platform/write_target.h"

namespace tessary::shell {
namespace fs = std::filesystem;
namespace {

// Copies files, folders and symbolic links in two passes. Copy first has Plan walk the sources
// into a flat list with sizes, so the total is known before the first byte moves, then goes
// through that list making folders and calling Copy_Link or Copy_File. Fail records a problem in
// report_ and the run continues, while stop_ marks a cancel and ends it. The answers kept in
// overwrite_all_ and skip_all_ outlive a single Copy call, but stop_ is reset at the start of
// each.
std::string Errno_Text(int error) {
  return std::strerror(error);
}

// "/a/b.txt" gives "b.txt", and a path without a slash is returned whole. A trailing slash would
// give an empty name, which is why Copy strips it from the sources first.
std::string Name_Of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/a/b.txt" gives "/a", "/b.txt" gives "/" and a bare "b.txt" gives ".", so a name can always be
// appended after a slash.
std::string Folder_Of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".")
         : slash == 0               ? std::string("/")
                                    : path.substr(0, slash);
}

// Closes on scope exit.
struct Fd {
  // -1 means nothing to close. Code that closes the descriptor itself must set this back to -1, or
  // the destructor closes the number a second time.
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// write may take fewer bytes than asked, so the loop goes on from where it stopped: if 1000 of
// 4096 bytes are taken, the next call offers the remaining 3072 + 24 = 3096. An interrupted call
// is simply repeated.
bool Write_All(int fd, const char* data, std::size_t size, int& error) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// Exactly one slash ends up at the joint: "/media/cd/" with "/a" and "/media/cd" with "a" both
// give "/media/cd/a". The root "/" is emptied first, so "/" with "/a" gives "/a" and not "//a".
std::string Join_Root(const std::string& root, const std::string& path_below_root) {
  std::string out = root;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (out == "/") out.clear();
  if (!path_below_root.empty() && path_below_root.front() != '/') out += '/';
  return out + path_below_root;
}

void Copy_Run::Fail(const std::string& path, const std::string& message) {
  report_.errors.push_back({path, message});
}

// Uses lstat, so a symbolic link is planned as a link and not followed; a link back to a parent
// folder therefore cannot make the recursion endless. A folder enters the plan before its
// contents, the order Copy relies on to create it first.
void Copy_Run::Plan(const std::string& source, const std::string& target,
                    std::vector<Planned>& plan) {
  struct stat st {};
  if (::lstat(source.c_str(), &st) != 0) {
    Fail(source, Errno_Text(errno));
    return;
  }
  if (S_ISLNK(st.st_mode)) {
    plan.push_back({source, target, Planned::Kind::Link, 0});
  } else if (S_ISDIR(st.st_mode)) {
    plan.push_back({source, target, Planned::Kind::Folder, 0});
    std::error_code ec;
    fs::directory_iterator it(source, ec);
    if (ec) {
      Fail(source, ec.message());
      return;
    }
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    // A read error part way ends the loop, since the iterator then becomes the end iterator. The
    // names read so far are still planned.
    if (ec) Fail(source, ec.message());
    for (const std::string& n : names) Plan(source + "/" + n, target + "/" + n, plan);
  } else if (S_ISREG(st.st_mode)) {
    plan.push_back({source, target, Planned::Kind::File, static_cast<std::int64_t>(st.st_size)});
  } else {
    // Devices, fifos and sockets are recorded by the catalogue but hold no
    // data to copy (reading a fifo would wait for ever).
    Fail(source, "not a regular file");
  }
}

// A false result means either skip or cancel; callers tell them apart by stop_. The two "all"
// answers are remembered in members, so later conflicts return before asking.
bool Copy_Run::May_Overwrite(const std::string& target) {
  if (overwrite_all_) return true;
  if (skip_all_) return false;
  const Overwrite_Answer a = ask_overwrite ? ask_overwrite(target) : Overwrite_Answer::Skip;
  switch (a) {
    case Overwrite_Answer::Overwrite:
      return true;
    case Overwrite_Answer::Overwrite_All:
      overwrite_all_ = true;
      return true;
    case Overwrite_Answer::Skip:
      return false;
    case Overwrite_Answer::Skip_All:
      skip_all_ = true;
      return false;
    case Overwrite_Answer::Cancel:
      stop_ = true;
      return false;
  }
  return false;
}

// Recreates the link with the same target text, so a relative link is resolved from its new place.
// Failures are recorded and still return true; false is kept for a cancel.
bool Copy_Run::Copy_Link(const Planned& p) {
  std::error_code ec;
  const fs::path link_target = fs::read_symlink(p.source, ec);
  if (ec) {
    Fail(p.source, ec.message());
    return true;
  }
  if (fs::symlink_status(p.target, ec).type() != fs::file_type::not_found) {
    if (!May_Overwrite(p.target)) {
      if (!stop_) ++report_.files_skipped;
      return !stop_;
    }
    // create_symlink fails on a name that exists, so the old entry has to go first.
    fs::remove(p.target, ec);
  }
  fs::create_symlink(link_target, p.target, ec);
  if (ec) {
    Fail(p.target, ec.message());
  } else {
    ++report_.files_copied;
  }
  return true;
}

bool Copy_Run::Copy_File(const Planned& p, Progress& progress) {
  struct stat existing {};
  if (::stat(p.target.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) {
      Fail(p.target, "a folder of that name is in the way");
      return true;
    }
    if (!May_Overwrite(p.target)) {
      if (!stop_) ++report_.files_skipped;
      return !stop_;
    }
  }
  Fd in;
  in.fd = ::open(p.source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in.fd < 0) {
    Fail(p.source, Errno_Text(errno));
    return true;
  }
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) {
    Fail(p.source, Errno_Text(errno));
    return true;
  }
  // The copy goes where the target's name leads: through a symbolic link
  // (which stays), straight into a FIFO or device; onto a folder, socket or
  // block device it is refused.
  const platform::Write_Target where = platform::Resolve_Write_Target(p.target);
  if (where.kind == platform::Write_Target::Kind::Refused) {
    Fail(p.target, where.problem);
    return true;
  }
  const bool straight = where.kind == platform::Write_Target::Kind::Stream;
  // Else a hidden name beside the real file; renamed into place once complete.
  const std::string folder = Folder_Of(where.path);
  std::string temp;
  Fd out;
  if (straight) {
    out.fd = platform::Open_Stream_Target(where.path);
    if (out.fd < 0) {
      Fail(p.target, errno == ENXIO && S_ISFIFO(where.mode) ? "it is a FIFO that no program is reading from"
                                                            : Errno_Text(errno));
      return true;
    }
  }
  // For "a.txt" the names tried are ".~a.txt.part", ".~a.txt.1.part" and so on up to 99. O_EXCL
  // makes open fail on an existing name instead of writing into it; an error other than EEXIST
  // would not improve with another name and ends the loop.
  for (int attempt = 0; !straight && attempt < 100 && out.fd < 0; ++attempt) {
    temp = folder + "/.~" + Name_Of(where.path) +
           (attempt == 0 ? "" : "." + std::to_string(attempt)) + ".part";
    // The owner's read and write bits are added to the source's permissions: 0444 becomes 0644
    // before the umask applies.
    const mode_t mode = static_cast<mode_t>((st.st_mode & 0777) | S_IRUSR | S_IWUSR);
    out.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (out.fd < 0 && errno != EEXIST) break;
  }
  if (out.fd < 0) {
    Fail(p.target, Errno_Text(errno));
    return true;
  }
  // A pipe whose reader goes away fails the write instead of ending the
  // program.
  std::optional<platform::Sigpipe_Held> held;
  if (straight) held.emplace();
  auto discard = [&] {
    ::close(out.fd);
    out.fd = -1;
    if (!straight) ::unlink(temp.c_str());
  };
  // The lower bound matters because read with a size of 0 returns 0, which the loop takes for the
  // end of the file.
  std::string buffer(std::max<std::size_t>(chunk_size, 4096), '\0');
  for (;;) {
    const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before discard, whose close and unlink may change errno.
      const int error = errno;
      discard();
      Fail(p.source, Errno_Text(error));
      return true;
    }
    if (n == 0) break;
    int error = 0;
    if (!Write_All(out.fd, buffer.data(), static_cast<std::size_t>(n), error)) {
      discard();
      Fail(p.target, Errno_Text(error));
      return true;
    }
    if (!progress.Progress_Step(n)) {
      discard();
      stop_ = true;
      return false;
    }
  }
  // Keep the file's time, as a file manager's copy does.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  // Set after the last write, which would change the time again, and before the rename, so the
  // file appears under its real name with its time in place.
  if (!straight) ::futimens(out.fd, times);
  const int closed = ::close(out.fd);
  out.fd = -1;
  if (closed != 0) {
    // Delayed write errors (a full disk on a network share) show up here.
    const int error = errno;
    if (!straight) ::unlink(temp.c_str());
    Fail(p.target, Errno_Text(error));
    return true;
  }
  if (!straight && ::rename(temp.c_str(), where.path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    Fail(p.target, Errno_Text(error));
    return true;
  }
  ++report_.files_copied;
  report_.bytes_copied += static_cast<std::int64_t>(st.st_size);
  return true;
}

bool Copy_Run::Copy(const std::vector<std::string>& sources, const std::string& target_folder,
                    Progress& progress) {
  std::string target = target_folder;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  std::vector<Planned> plan;
  for (std::string source : sources) {
    while (source.size() > 1 && source.back() == '/') source.pop_back();
    Plan(source, target + "/" + Name_Of(source), plan);
  }
  std::int64_t total = 0;
  for (const Planned& p : plan) total += p.size;
  progress.Progress_Start(Progress::Kind::Copy, true, total);
  stop_ = false;
  // Contents of a folder that could not be made are left out; their paths
  // start with the folder's.
  std::vector<std::string> failed_folders;
  // The slash test keeps similar names apart: a failed "/t/doc" covers "/t/doc/a.txt" but not
  // "/t/docs/a.txt".
  auto under_failed = [&failed_folders](const std::string& path) {
    for (const std::string& f : failed_folders) {
      if (path.size() > f.size() && path.compare(0, f.size(), f) == 0 && path[f.size()] == '/')
        return true;
    }
    return false;
  };
  int files_done = 0;
  for (const Planned& p : plan) {
    if (stop_) break;
    if (under_failed(p.target)) continue;
    if (p.kind == Planned::Kind::Folder) {
      std::error_code ec;
      if (!fs::is_directory(p.target, ec)) {
        fs::create_directory(p.target, ec);
        if (ec) {
          Fail(p.target, ec.message());
          failed_folders.push_back(p.target);
        }
      }
      continue;
    }
    if (on_file) on_file(Name_Of(p.source), files_done);
    ++files_done;
    // False means cancelled. A file that failed returns true, so the next one is tried.
    const bool go_on = p.kind == Planned::Kind::Link ? Copy_Link(p) : Copy_File(p, progress);
    if (!go_on) break;
    // A cancel asked for between two files (or for an empty file).
    if (!progress.Progress_Step(0)) stop_ = true;
  }
  progress.Progress_Finish();
  if (stop_) report_.cancelled = true;
  return !stop_;
}

}  // namespace tessary::shell
