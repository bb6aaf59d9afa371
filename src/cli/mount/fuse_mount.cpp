// SPDX-License-Identifier: GPL-3.0-or-later
// tessary-cli mount: the catalogue as a read-only FUSE file system. The
// kernel's requests are answered by Catalogue_View; this file only turns
// them into replies. One thread serves every request, so the catalogue is
// used by one thread at a time as everywhere else.

#define FUSE_USE_VERSION 34
#include <fuse_lowlevel.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "cli/cli_support.h"
#include "cli/mount/catalogue_view.h"
#include "cli/session.h"
#include "core/base/date_time.h"
#include "core/platform/clock.h"
#include "core/platform/regular_file.h"
#include "core/platform/shared_library.h"
#include "core/settings/messages.h"
#include "core/settings/paths.h"

namespace tessary::cli {
namespace {

using mount::Catalogue_View;
using mount::Node_Attr;

// libfuse3, opened when the command starts: no other command loads it
// (see core/platform/shared_library.h).
// clang-format off
#define TESSARY_FUSE_FUNCTIONS(X) \
  X(fuse_add_direntry)           \
  X(fuse_add_direntry_plus)      \
  X(fuse_daemonize)              \
  X(fuse_opt_free_args)          \
  X(fuse_remove_signal_handlers) \
  X(fuse_reply_attr)             \
  X(fuse_reply_buf)              \
  X(fuse_reply_entry)            \
  X(fuse_reply_err)              \
  X(fuse_reply_open)             \
  X(fuse_reply_statfs)           \
  X(fuse_reply_xattr)            \
  X(fuse_req_userdata)           \
  X(fuse_session_destroy)        \
  X(fuse_session_exited)         \
  X(fuse_session_fd)             \
  X(fuse_session_mount)          \
  X(fuse_session_new)            \
  X(fuse_session_process_buf)    \
  X(fuse_session_receive_buf)    \
  X(fuse_session_reset)          \
  X(fuse_session_unmount)        \
  X(fuse_set_signal_handlers)
// clang-format on

struct Fuse_Functions {
#define TESSARY_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
  TESSARY_FUSE_FUNCTIONS(TESSARY_FUNCTION_POINTER)
#undef TESSARY_FUNCTION_POINTER
};

const platform::Loaded_Library<Fuse_Functions>& Fuse_Loaded() {
  static const platform::Loaded_Library<Fuse_Functions> loaded(
      TESSARY_FUSE3_SONAME,
      [](platform::Shared_Library& library, Fuse_Functions& f) {
#define TESSARY_RESOLVE(name) f.name = library.Resolve<decltype(&::name)>(#name);
        TESSARY_FUSE_FUNCTIONS(TESSARY_RESOLVE)
#undef TESSARY_RESOLVE
      },
      [](const Fuse_Functions&, const platform::Shared_Library&) { return std::string(); });
  return loaded;
}

// The functions, once Command_Mount has loaded them.
const Fuse_Functions* g_fuse = nullptr;
const Fuse_Functions& Fuse() { return *g_fuse; }

// How long the kernel may keep names and attributes before asking again:
// short, so that a change by another process shows within a second.
constexpr double kCache_Seconds = 0.5;

// How long after a file was last looked up or stat'ed folder listings carry
// the files' attributes.
constexpr auto kStat_Window = std::chrono::seconds(2);

struct Mount_State {
  Catalogue_View* view = nullptr;
  uid_t uid = 0;
  gid_t gid = 0;
  // When a file's attributes were last asked for by name or node.
  std::chrono::steady_clock::time_point last_file_stat{};

  void Note_Stat(const Node_Attr& a) {
    if (!a.is_folder) last_file_stat = std::chrono::steady_clock::now();
  }
  // Whether a folder's listing should carry its files' attributes: only
  // while some program asks for them (du, ls -l). Creating the kernel's
  // entries for a million files costs more than walking them by name
  // (find), so a plain walk gets the names alone and a program that then
  // stats them gets the attributes with the next folders it reads.
  bool Files_Stated() const { return std::chrono::steady_clock::now() - last_file_stat < kStat_Window; }

  // Folders whose listing the kernel was told to keep, while the view's
  // Shown_Version stays `listed_version`: each was listed afresh for the
  // kernel under that version, so what the kernel keeps of it is still what
  // the folder shows.
  std::unordered_set<fuse_ino_t> listed;
  std::uint64_t listed_version = 0;
};

// Folders noted in Mount_State::listed at most; past it the notes start
// again (a folder not noted is only listed afresh).
constexpr std::size_t kMax_Listed_Noted = 1 << 20;

Mount_State& State(fuse_req_t req) { return *static_cast<Mount_State*>(Fuse().fuse_req_userdata(req)); }

struct stat To_Stat(const Mount_State& m, const Node_Attr& a) {
  struct stat st {};
  st.st_ino = a.node;
  st.st_mode = a.mode;
  st.st_nlink = 1;  // folders too: "unknown", so that no tool counts sub-folders from it
  st.st_uid = m.uid;
  st.st_gid = m.gid;
  st.st_size = a.size;
  st.st_blocks = a.blocks;
  st.st_blksize = 4096;
  st.st_mtim.tv_sec = a.mtime;
  st.st_ctim = st.st_mtim;
  st.st_atim = st.st_mtim;
  return st;
}

fuse_entry_param To_Entry(const Mount_State& m, const Node_Attr& a) {
  fuse_entry_param e{};
  e.ino = a.node;
  e.attr = To_Stat(m, a);
  e.attr_timeout = kCache_Seconds;
  e.entry_timeout = kCache_Seconds;
  return e;
}

// An open folder: its contents as they were when it was opened (or, when
// the kernel was told to keep its own copy, when it first asked for them).
struct Dir_Handle {
  std::shared_ptr<const mount::Folder_Contents> contents;
};

// An open file: where its stored body lies.
struct File_Handle {
  int fd = -1;
  mount::Body_Location body;
};

void Op_Lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  Mount_State& m = State(req);
  Node_Attr a;
  if (const int e = m.view->Lookup(parent, name, a)) {
    Fuse().fuse_reply_err(req, e);
    return;
  }
  m.Note_Stat(a);
  const fuse_entry_param entry = To_Entry(m, a);
  Fuse().fuse_reply_entry(req, &entry);
}

void Op_Getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
  Mount_State& m = State(req);
  Node_Attr a;
  if (const int e = m.view->Get_Attr(ino, a)) {
    Fuse().fuse_reply_err(req, e);
    return;
  }
  m.Note_Stat(a);
  const struct stat st = To_Stat(m, a);
  Fuse().fuse_reply_attr(req, &st, kCache_Seconds);
}

void Op_Opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  Mount_State& m = State(req);
  auto handle = std::make_unique<Dir_Handle>();
  Node_Attr a;
  if (const int e = m.view->Get_Attr(ino, a)) {
    Fuse().fuse_reply_err(req, e);
    return;
  }
  if (!a.is_folder) {
    Fuse().fuse_reply_err(req, ENOTDIR);
    return;
  }
  if (m.view->Shown_Version() != m.listed_version) {
    m.listed.clear();
    m.listed_version = m.view->Shown_Version();
  }
  // The kernel keeps a folder's listing and answers the next walk of it
  // itself when nothing it shows has changed since it was listed: a walk
  // by name then costs an opening, a closing and the sub-folders' lookups
  // instead of an opening, two listings and a closing. Not while a program stats the files
  // (du, ls -l): a listing answered afresh carries their attributes, one
  // from the kernel's copy does not, and each file would be looked up alone.
  const bool keep = m.listed.count(ino) != 0 && !m.Files_Stated();
  if (!keep) {
    if (const int e = m.view->List(ino, handle->contents)) {
      Fuse().fuse_reply_err(req, e);
      return;
    }
    if (m.listed.size() >= kMax_Listed_Noted) m.listed.clear();
    m.listed.insert(ino);
  }
  fi->cache_readdir = 1;
  fi->keep_cache = keep ? 1 : 0;
  fi->fh = reinterpret_cast<std::uint64_t>(handle.release());
  if (Fuse().fuse_reply_open(req, fi) != 0) delete reinterpret_cast<Dir_Handle*>(fi->fh);
}

void Read_Dir(fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t offset, fuse_file_info* fi,
              bool plus) {
  const Mount_State& m = State(req);
  auto* handle = reinterpret_cast<Dir_Handle*>(fi->fh);
  // Kept by the kernel at the opening, and asked for all the same (its copy
  // was dropped meanwhile): listed now.
  if (!handle->contents) {
    if (const int e = m.view->List(ino, handle->contents)) {
      Fuse().fuse_reply_err(req, e);
      return;
    }
  }
  const auto& entries = handle->contents->entries;
  const bool file_attributes = plus && m.Files_Stated();
  // One buffer for every listing: no allocation (nor clearing) per request.
  static std::vector<char> buffer;
  if (buffer.size() < size) buffer.resize(size);
  std::size_t used = 0;
  for (auto i = static_cast<std::size_t>(std::max<off_t>(offset, 0)); i < entries.size(); ++i) {
    const auto& entry = entries[i];
    char* at = buffer.data() + used;
    const std::size_t room = size - used;
    const auto next = static_cast<off_t>(i + 1);
    std::size_t needed;
    if (plus) {
      fuse_entry_param e = To_Entry(m, entry.attr);
      // Node 0: the kernel takes the name and type and no attributes.
      if (!entry.attr.is_folder && !file_attributes) e.ino = 0;
      needed = Fuse().fuse_add_direntry_plus(req, at, room, entry.name.c_str(), &e, next);
    } else {
      const struct stat st = To_Stat(m, entry.attr);
      needed = Fuse().fuse_add_direntry(req, at, room, entry.name.c_str(), &st, next);
    }
    if (needed > room) break;
    used += needed;
  }
  Fuse().fuse_reply_buf(req, buffer.data(), used);
}

void Op_Readdir(fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t offset, fuse_file_info* fi) {
  Read_Dir(req, ino, size, offset, fi, false);
}

void Op_Readdirplus(fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t offset, fuse_file_info* fi) {
  Read_Dir(req, ino, size, offset, fi, true);
}

void Op_Releasedir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  delete reinterpret_cast<Dir_Handle*>(fi->fh);
  Fuse().fuse_reply_err(req, 0);
}

void Op_Open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  if ((fi->flags & O_ACCMODE) != O_RDONLY) {
    Fuse().fuse_reply_err(req, EROFS);
    return;
  }
  auto handle = std::make_unique<File_Handle>();
  // A file without a stored body cannot be read: ENODATA ("No data
  // available") at once, so that no copy is ever made of it.
  if (const int e = State(req).view->Open_Body(ino, handle->body)) {
    Fuse().fuse_reply_err(req, e);
    return;
  }
  handle->fd = platform::Open_Named_File(handle->body.store_path).fd;  // never a FIFO or device
  if (handle->fd < 0) {
    Fuse().fuse_reply_err(req, ENODATA);
    return;
  }
  // The body's length is not the catalogued size: reads go straight to us
  // and end where the body ends.
  fi->direct_io = 1;
  fi->keep_cache = 0;
  fi->fh = reinterpret_cast<std::uint64_t>(handle.release());
  if (Fuse().fuse_reply_open(req, fi) != 0) {
    auto* h = reinterpret_cast<File_Handle*>(fi->fh);
    ::close(h->fd);
    delete h;
  }
}

void Op_Read(fuse_req_t req, fuse_ino_t, std::size_t size, off_t offset, fuse_file_info* fi) {
  const auto* h = reinterpret_cast<File_Handle*>(fi->fh);
  if (offset < 0 || offset >= h->body.size) {
    Fuse().fuse_reply_buf(req, nullptr, 0);
    return;
  }
  const auto count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(size), h->body.size - offset));
  std::vector<char> buffer(count);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(h->fd, buffer.data() + done, count - done,
                              static_cast<off_t>(h->body.offset + offset + static_cast<off_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Fuse().fuse_reply_err(req, EIO);
      return;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  Fuse().fuse_reply_buf(req, buffer.data(), done);
}

void Op_Release(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  auto* h = reinterpret_cast<File_Handle*>(fi->fh);
  ::close(h->fd);
  delete h;
  Fuse().fuse_reply_err(req, 0);
}

void Reply_Xattr(fuse_req_t req, const std::string& value, std::size_t size) {
  if (size == 0) {
    Fuse().fuse_reply_xattr(req, value.size());
  } else if (size < value.size()) {
    Fuse().fuse_reply_err(req, ERANGE);
  } else {
    Fuse().fuse_reply_buf(req, value.data(), value.size());
  }
}

void Op_Getxattr(fuse_req_t req, fuse_ino_t ino, const char* name, std::size_t size) {
  std::string value;
  if (const int e = State(req).view->Get_Xattr(ino, name, value)) {
    Fuse().fuse_reply_err(req, e);
    return;
  }
  Reply_Xattr(req, value, size);
}

void Op_Listxattr(fuse_req_t req, fuse_ino_t ino, std::size_t size) {
  std::vector<std::string> names;
  if (const int e = State(req).view->List_Xattr(ino, names)) {
    Fuse().fuse_reply_err(req, e);
    return;
  }
  std::string list;
  for (const auto& n : names) list.append(n).push_back('\0');
  Reply_Xattr(req, list, size);
}

void Op_Statfs(fuse_req_t req, fuse_ino_t) {
  std::int64_t bytes = 0, disks = 0;
  State(req).view->Totals(bytes, disks);
  struct statvfs st {};
  st.f_bsize = 512;
  st.f_frsize = 512;
  st.f_blocks = static_cast<fsblkcnt_t>((bytes + 511) / 512);
  st.f_files = static_cast<fsfilcnt_t>(disks);
  st.f_namemax = 1024;
  st.f_flag = ST_RDONLY;
  Fuse().fuse_reply_statfs(req, &st);
}

void Print_Help(const char* text) { std::fputs(text, stdout); }

// Runs a request handler so that no exception crosses libfuse's C frames: a
// failure inside (memory, a file that cannot be read) answers EIO. Each
// handler replies last, so nothing has been replied when it throws.
template <auto Op>
struct Guard;
template <typename... A, void (*Op)(fuse_req_t, A...)>
struct Guard<Op> {
  static void Call(fuse_req_t req, A... args) {
    try {
      Op(req, args...);
    } catch (...) {
      Fuse().fuse_reply_err(req, EIO);
    }
  }
};

// How long the loop keeps looking for the next request before it sleeps.
// A program walking the mount (find, du) asks again a few microseconds
// after each answer; a sleeping server must be woken for every request,
// which on a virtual machine costs more than answering it.
constexpr auto kPoll_Before_Sleep = std::chrono::microseconds(50);

// Serves requests until the session ends (a signal, an unmount): as
// fuse_session_loop does, but the device is read without blocking while
// requests keep coming, and waited for with poll once none came for
// kPoll_Before_Sleep. Returns 0, or a negative errno when reading the
// device failed.
int Serve(fuse_session* se) {
  const int fd = Fuse().fuse_session_fd(se);
  const int flags = ::fcntl(fd, F_GETFL);
  const bool polling = flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
  fuse_buf buffer{};
  int result = 0;
  auto last_request = std::chrono::steady_clock::now();
  while (Fuse().fuse_session_exited(se) == 0) {
    const int got = Fuse().fuse_session_receive_buf(se, &buffer);
    if (got == -EINTR) continue;
    if (got == -EAGAIN) {
      if (std::chrono::steady_clock::now() - last_request < kPoll_Before_Sleep) {
        // The program waiting for the answer may share this core: it runs
        // now, and its next request finds this loop still awake.
        ::sched_yield();
        continue;
      }
      // Woken by a request, a signal, or once a second in case the signal
      // that ended the session came just before the wait.
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 1000) < 0 && errno != EINTR) {
        result = -errno;
        break;
      }
      continue;
    }
    if (got < 0) {
      result = got;
      break;
    }
    if (got == 0) break;  // unmounted
    Fuse().fuse_session_process_buf(se, &buffer);
    if (polling) last_request = std::chrono::steady_clock::now();
  }
  std::free(buffer.mem);
  Fuse().fuse_session_reset(se);
  return result;
}

bool Empty_Folder(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (!d) return false;
  bool empty = true;
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  ::closedir(d);
  return empty;
}

}  // namespace

int Command_Mount(Session& s, const std::vector<std::string>& argv) {
  Arguments args(argv, {"--group"}, {"--foreground"});
  const auto& pos = args.Positional();
  if (args.Help() || pos.size() != 1) {
    Print_Help(
        "Usage: tessary-cli mount MOUNTPOINT [--group PATH|ID] [--foreground]\n"
        "Shows the catalogue as a read-only file system at MOUNTPOINT (an empty folder):\n"
        "groups as folders, each holding its sub-groups and its disks (a disk in extra\n"
        "groups shows in each), each disk its catalogued folders and files with their\n"
        "catalogued sizes, dates and permissions; archive contents are folders.\n"
        "Reading a file gives its stored body; a file without one fails with ENODATA\n"
        "(\"No data available\"). Extended attributes: user.tessary.disk_id,\n"
        "user.tessary.crc32, user.tessary.alt_name, user.tessary.location.\n"
        "In names \"/\" shows as \"\u2215\" (U+2215) and \"\\\" as \"\u29F5\" (U+29F5).\n"
        "The view follows changes other Tessary processes make and never locks the\n"
        "catalogue. --group shows only that group's contents. Without --foreground the\n"
        "command returns once mounted; unmount with \"fusermount3 -u MOUNTPOINT\" (or\n"
        "Ctrl+C with --foreground).\n");
    return args.Help() ? kExit_Done : kExit_Usage;
  }
  const auto groups = args.Values("--group");
  if (groups.size() > 1) throw Cli_Error(kExit_Usage, "option --group is given more than once");
  std::string library_error;
  g_fuse = Fuse_Loaded().Get(library_error);
  if (g_fuse == nullptr) throw Cli_Error(kExit_Failed, "cannot start the file system: " + library_error);
  const bool foreground = args.Flag("--foreground");

  std::error_code ec;
  std::string mountpoint = std::filesystem::absolute(pos[0], ec).lexically_normal().string();
  if (ec) mountpoint = pos[0];
  while (mountpoint.size() > 1 && mountpoint.back() == '/') mountpoint.pop_back();
  if (!std::filesystem::is_directory(mountpoint, ec)) {
    throw Cli_Error(kExit_Failed, "the mount point \"" + mountpoint + "\" is not a folder");
  }
  if (!Empty_Folder(mountpoint)) {
    throw Cli_Error(kExit_Failed, "the mount point \"" + mountpoint + "\" is not an empty folder");
  }

  const std::string folder = s.Database_Folder_Path();
  const std::string log_path = settings::Error_Log_Path();
  bool to_stderr = true;
  mount::View_Options options;
  options.log = [&](const std::string& text) {
    if (to_stderr) Print_Error(text);
    settings::Append_Line(log_path, Format_Stamp_Iso(platform::Real_Clock().Now()) +
                                        " [tessary-cli mount] " + folder + ": " + text);
  };
  // A signal (libfuse's handlers, set below) ends the session; a long
  // request then ends early, so that the loop sees it at once.
  fuse_session* session = nullptr;
  options.stop_requested = [&session] { return session != nullptr && Fuse().fuse_session_exited(session) != 0; };
  Catalogue_View view(folder, *s.messages, options);
  std::string error;
  if (!view.Open(error)) throw Cli_Error(kExit_Failed, error);
  if (!groups.empty()) view.Set_Root_Group(Find_Group(view.dm(), groups.front()));

  Mount_State state;
  state.view = &view;
  state.uid = ::getuid();
  state.gid = ::getgid();

  fuse_lowlevel_ops ops{};
  ops.lookup = Guard<Op_Lookup>::Call;
  ops.getattr = Guard<Op_Getattr>::Call;
  ops.opendir = Guard<Op_Opendir>::Call;
  ops.readdir = Guard<Op_Readdir>::Call;
  ops.readdirplus = Guard<Op_Readdirplus>::Call;
  ops.releasedir = Op_Releasedir;
  ops.open = Guard<Op_Open>::Call;
  ops.read = Guard<Op_Read>::Call;
  ops.release = Op_Release;
  ops.getxattr = Guard<Op_Getxattr>::Call;
  ops.listxattr = Guard<Op_Listxattr>::Call;
  ops.statfs = Guard<Op_Statfs>::Call;

  // Read-only for the kernel too: no write, rename or delete ever reaches
  // this process; the kernel checks the permissions shown.
  std::vector<std::string> words = {"tessary-cli", "-o",
                                    "ro,default_permissions,fsname=tessary,subtype=tessary"};
  std::vector<char*> raw;
  for (auto& w : words) raw.push_back(w.data());
  fuse_args fargs = FUSE_ARGS_INIT(static_cast<int>(raw.size()), raw.data());
  fuse_session* se = Fuse().fuse_session_new(&fargs, &ops, sizeof ops, &state);
  Fuse().fuse_opt_free_args(&fargs);
  if (!se) throw Cli_Error(kExit_Failed, "cannot start the file system (libfuse refused its options)");
  session = se;
  if (Fuse().fuse_set_signal_handlers(se) != 0) {
    Fuse().fuse_session_destroy(se);
    throw Cli_Error(kExit_Failed, "cannot install the signal handlers");
  }
  if (Fuse().fuse_session_mount(se, mountpoint.c_str()) != 0) {
    Fuse().fuse_remove_signal_handlers(se);
    Fuse().fuse_session_destroy(se);
    throw Cli_Error(kExit_Failed, "cannot mount at \"" + mountpoint +
                                      "\" (is /dev/fuse usable and fusermount3 installed?)");
  }
  if (!foreground) {
    to_stderr = false;  // standard error is closed once in the background
    Fuse().fuse_daemonize(0);
  }
  const int result = Serve(se);
  Fuse().fuse_session_unmount(se);
  Fuse().fuse_remove_signal_handlers(se);
  Fuse().fuse_session_destroy(se);
  // A signal that ended the loop (Ctrl+C, kill) is an ordinary end.
  if (result < 0) {
    options.log(std::string("the file system stopped: ") + std::strerror(-result));
    return kExit_Failed;
  }
  return kExit_Done;
}

}  // namespace tessary::cli
