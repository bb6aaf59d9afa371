// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scanning/converter_host.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/base/prompter.h"
#include "core/base/text.h"
#include "core/platform/regular_file.h"
#include "core/scanning/builtin_converters.h"
#include "core/scanning/converter_protocol.h"

extern char** environ;

namespace tessary::scanning {
namespace {

namespace proto = converter_protocol;

std::string Base_Name(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The extension without the dot, as the converter's type buffer gets it.
std::string Extension_Of(const std::string& path) {
  // Cutting to the file name first keeps a dot in a folder name from counting: "/a.b/file" gives
  // an empty extension, not "b/file".
  std::string name = Base_Name(path);
  std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return {};
  return name.substr(dot + 1);
}

// Loops because a stream socket may take only part of the data. MSG_NOSIGNAL turns a dead peer
// into an error return instead of a SIGPIPE that could end this process.
bool Send_All(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t put = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// Sends the request with the source descriptor attached to its first bytes.
bool Send_With_Descriptor(int fd, const std::string& data, int attached) {
  // A descriptor on a stream socket has to travel with at least one byte of ordinary data.
  if (data.empty()) return false;
  iovec io{const_cast<char*>(data.data()), data.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&message);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &attached, sizeof(int));
  ssize_t put;
  do {
    put = sendmsg(fd, &message, MSG_NOSIGNAL);
  } while (put < 0 && errno == EINTR);
  if (put <= 0) return false;
  // The descriptor went out with the first bytes, so a remainder is sent plainly; a second sendmsg
  // would attach it twice.
  return Send_All(fd, data.substr(static_cast<std::size_t>(put)));
}

// Closed covers both an orderly end of the stream and a socket error.
enum class Receive { Ok, Closed, Timed_Out };

Receive Receive_All(int fd, char* buffer, std::size_t size,
                    std::chrono::steady_clock::time_point deadline) {
  std::size_t done = 0;
  // Most replies come within moments: asked for first without sleeping.
  bool ready_now = proto::Spin_For_Input(fd);
  while (done < size) {
    if (!ready_now) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      // Past the deadline a reply that is there already still counts: a
      // queued file's time runs while the caller does other work.
      pollfd p{fd, POLLIN, 0};
      int ready = poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 0, 1 << 30)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return Receive::Closed;
      if (ready == 0) return Receive::Timed_Out;
    }
    ready_now = false;
    ssize_t got = recv(fd, buffer + done, size - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Receive::Closed;
    done += static_cast<std::size_t>(got);
  }
  return Receive::Ok;
}

}  // namespace

Converter_Host::Converter_Host(Options options, Prompter* prompter)
    : options_(std::move(options)), prompter_(prompter) {}

Converter_Host::~Converter_Host() {
  Drop_Queued();
  Stop();
  for (int fd : outputs_) close(fd);
}

// The scheme folder wins over the additional folders, which are tried in their listed order until
// one has the library.
std::string Converter_Host::Resolve_Library(const std::string& converter) const {
  std::string found = Find_Converter_Library(options_.scheme_folder, converter);
  for (const std::string& folder : options_.more_library_folders) {
    if (!found.empty()) break;
    if (!folder.empty()) found = Find_Converter_Library(folder, converter);
  }
  return found;
}

std::string Find_Converter_Library(const std::string& folder, const std::string& converter) {
  // Only a plain file name in the scheme folder: a scheme file must not be
  // able to load a library from elsewhere.
  if (converter.empty() || converter.find('/') != std::string::npos || converter == "." ||
      converter == "..")
    return {};
  // The ending is matched without regard to case, but the stem keeps its spelling: "Foo.DLL" is
  // looked up as "Foo.so", then "libFoo.so".
  std::string stem = converter;
  std::string lower = Lower_Case(converter);
  for (const char* ext : {".dll", ".so"}) {
    std::size_t n = std::strlen(ext);
    if (lower.size() > n && lower.compare(lower.size() - n, n, ext) == 0) {
      stem = converter.substr(0, converter.size() - n);
      break;
    }
  }
  for (const std::string& candidate : {stem + ".so", "lib" + stem + ".so"}) {
    std::string path = folder + "/" + candidate;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
  }
  return {};
}

bool Converter_Host::Start_Helper() {
  // The output files live as long as the host; a new helper gets the same.
  while (outputs_.size() < static_cast<std::size_t>(kQueue_Depth)) {
    int fd = memfd_create("tessary-convert-output", MFD_CLOEXEC);
    if (fd < 0) return false;
    outputs_.push_back(fd);
  }
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  // dup2 onto itself would keep close-on-exec set, and a descriptor that
  // sits on another's target would be overwritten first: the channel's end
  // and the outputs are moved above every target.
  const int last_target = proto::kOutputFd + kQueue_Depth - 1;
  auto move_up = [&](int& fd) {
    if (fd > last_target) return true;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, last_target + 1);
    close(fd);
    fd = moved;
    return fd >= 0;
  };
  int child_end = fds[1];
  bool moved = move_up(child_end);
  for (int& fd : outputs_) moved = move_up(fd) && moved;
  if (!moved) {
    close(fds[0]);
    if (child_end >= 0) close(child_end);
    for (int fd : outputs_)
      if (fd >= 0) close(fd);
    outputs_.clear();
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // A converter that prints must not write into the front end's output.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, child_end, proto::kChannelFd);
  for (int i = 0; i < kQueue_Depth; ++i)
    posix_spawn_file_actions_adddup2(&actions, outputs_[static_cast<std::size_t>(i)], proto::kOutputFd + i);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::string helper = options_.helper_path;
  std::string max_output = std::to_string(std::max<std::int64_t>(1, options_.max_output_bytes));
  std::string slots = std::to_string(kQueue_Depth);
  char* argv[] = {helper.data(), max_output.data(), slots.data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, helper.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(child_end);
  if (rc != 0) {
    close(fds[0]);
    return false;
  }
  pid_ = pid;
  channel_ = fds[0];
  channel_broken_ = false;
  ++starts_;
  return true;
}

void Converter_Host::Kill_Helper() {
  if (channel_ >= 0) close(channel_);
  channel_ = -1;
  channel_broken_ = false;
  // What the old helper had not answered goes to the next one.
  for (Queued_File& file : queue_) file.sent = false;
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

void Converter_Host::Stop() {
  if (pid_ <= 0) return;
  // Closing the channel ends an idle helper; a short wait, then kill.
  close(channel_);
  channel_ = -1;
  channel_broken_ = false;
  for (Queued_File& file : queue_) file.sent = false;
  for (int i = 0; i < 50; ++i) {
    pid_t done = waitpid(pid_, nullptr, WNOHANG);
    if (done == pid_ || (done < 0 && errno != EINTR)) {
      pid_ = -1;
      return;
    }
    usleep(2000);
  }
  Kill_Helper();
}

bool Converter_Host::Read_Output(int slot, std::string& body, std::string& failure) {
  const int output = outputs_[static_cast<std::size_t>(slot)];
  struct stat st;
  if (fstat(output, &st) != 0) {
    failure = "output unreadable";
    return false;
  }
  // An output that reached the limit was cut by it.
  if (st.st_size >= options_.max_output_bytes) {
    failure = "output larger than " + std::to_string(options_.max_output_bytes) + " bytes";
    return false;
  }
  body.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < body.size()) {
    ssize_t got = pread(output, body.data() + done, body.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  if (done != body.size()) {
    failure = "output unreadable";
    return false;
  }
  return true;
}

// Opens the source, and closes it again once the other overload has finished.
Converter_Output Converter_Host::Run_Converter_For(const TParsed_Action_Data& action,
                                                   const std::string& source_path,
                                                   std::int64_t file_size) {
  const platform::Opened_File source = platform::Open_Regular_File(source_path);
  if (!source.Ok()) {
    Converter_Output out;
    out.failure = "cannot open " + source_path + ": " + platform::Open_Error_Text(source.error);
    return out;
  }
  Converter_Output out = Run_Converter_For(action, source_path, source.fd, file_size);
  close(source.fd);
  return out;
}

Converter_Output Converter_Host::Run_Converter_For(const TParsed_Action_Data& action,
                                                   const std::string& source_path, int source_fd,
                                                   std::int64_t file_size) {
  Converter_Output out;
  if (!queue_.empty()) {
    out.failure = "files queued";
    return out;
  }
  std::string request;
  const int slot = next_slot_;
  if (!Prepare(action, source_path, file_size, slot, request, out.failure) ||
      !Queue_Prepared(std::move(request), source_fd, false, slot, out.failure))
    return out;
  return Next_Output();
}

bool Converter_Host::Queue_Converter_For(const TParsed_Action_Data& action,
                                         const std::string& source_path, int source_fd,
                                         std::int64_t file_size, std::string& failure) {
  std::string request;
  const int slot = next_slot_;
  if (queue_.size() >= static_cast<std::size_t>(kQueue_Depth)) {
    failure = "too many files queued";
  } else if (Prepare(action, source_path, file_size, slot, request, failure)) {
    return Queue_Prepared(std::move(request), source_fd, true, slot, failure);
  }
  close(source_fd);
  return false;
}

bool Converter_Host::Prepare(const TParsed_Action_Data& action, const std::string& source_path,
                             std::int64_t file_size, int slot, std::string& encoded,
                             std::string& failure) {
  proto::Request request;
  request.source = source_path;
  request.file_size = static_cast<std::uint32_t>(file_size);
  request.limit = static_cast<std::uint32_t>(Import_Size(action, file_size));
  request.extension = Extension_Of(source_path).substr(0, 7);
  request.slot = static_cast<std::uint8_t>(slot);

  if (action.Converter == kThumbnails_Converter) {
    request.kind = proto::Kind::Thumbnails;
    std::string ext = Lower_Case(Extension_Of(source_path));
    if (!Is_Thumbnail_Extension(ext)) {
      if (prompter_ != nullptr) {
        std::string shown = ext.empty() ? std::string() : "." + ext;
        prompter_->Show_Error({"err_Unknown_Extension", "Error", "Unknown extension " + shown});
      }
      failure = "unknown extension";
      return false;
    }
    // A picture kind whose library is missing: said once per scan, not
    // for every picture.
    if (std::string problem = Picture_Library_Problem(ext); !problem.empty()) {
      if (prompter_ != nullptr && !library_problem_shown_) {
        prompter_->Show_Error({"err_Library_Missing", "Error", problem});
        library_problem_shown_ = true;
      }
      failure = problem;
      return false;
    }
  } else if (action.Converter == kRtf_Converter) {
    request.kind = proto::Kind::Rtf_To_Text;
    if (Lower_Case(Extension_Of(source_path)) != "rtf") {
      failure = "not an rtf file";
      return false;
    }
  } else if (action.Converter == kZip_Listing_Converter) {
    request.kind = proto::Kind::Zip_Listing;
  } else {
    // Resolved once per converter name for the host's life (a scan).
    auto known = libraries_.find(action.Converter);
    if (known == libraries_.end())
      known = libraries_.emplace(action.Converter, Resolve_Library(action.Converter)).first;
    request.library = known->second;
    if (request.library.empty()) {
      failure = "no converter library " + action.Converter;
      return false;
    }
  }
  encoded = proto::Encode(request);
  return true;
}

bool Converter_Host::Send(Queued_File& file) {
  file.sent = Send_With_Descriptor(channel_, file.request, file.source_fd);
  if (!file.sent) channel_broken_ = true;
  return file.sent;
}

bool Converter_Host::Queue_Prepared(std::string request, int source_fd, bool owns_source,
                                    int slot, std::string& failure) {
  // Each converter reads the file from its start.
  if (lseek(source_fd, 0, SEEK_SET) < 0) {
    failure = "cannot read the source";
    if (owns_source) close(source_fd);
    return false;
  }
  if (pid_ <= 0 && !Start_Helper()) {
    failure = "cannot start " + options_.helper_path;
    if (owns_source) close(source_fd);
    return false;
  }
  next_slot_ = (slot + 1) % kQueue_Depth;
  if (queue_.empty()) head_since_ = std::chrono::steady_clock::now();
  Queued_File& file = queue_.emplace_back();
  file.request = std::move(request);
  file.source_fd = source_fd;
  file.owns_source = owns_source;
  file.slot = slot;
  // Sent at once unless a file before it still waits for a helper (a
  // failed send: the helper is gone and Next_Output starts a new one).
  if (!channel_broken_ && (queue_.size() == 1 || queue_[queue_.size() - 2].sent)) Send(file);
  return true;
}

Converter_Output Converter_Host::Next_Output() {
  Converter_Output out;
  if (queue_.empty()) {
    out.failure = "nothing queued";
    return out;
  }
  Queued_File& head = queue_.front();
  struct Done {
    Converter_Host& host;
    ~Done() {
      Queued_File& file = host.queue_.front();
      if (file.owns_source) close(file.source_fd);
      host.queue_.pop_front();
      // The helper goes on to the next file at once.
      host.head_since_ = std::chrono::steady_clock::now();
    }
  } done{*this};
  auto fail = [&](std::string why) {
    out.failure = std::move(why);
    return out;
  };
  if (!head.sent) {
    // The helper died between files or on an earlier one: a new one gets
    // every file still queued, once.
    if (channel_broken_) Kill_Helper();
    if (pid_ <= 0 && !Start_Helper()) return fail("cannot start " + options_.helper_path);
    for (Queued_File& file : queue_)
      if (!file.sent && !Send(file)) break;
    if (!head.sent) {
      Kill_Helper();
      return fail("cannot reach the converter helper");
    }
    head_since_ = std::chrono::steady_clock::now();
  }
  char reply[proto::kReplySize];
  const auto deadline = head_since_ + std::chrono::milliseconds(std::max(1, options_.time_limit_ms));
  switch (Receive_All(channel_, reply, sizeof reply, deadline)) {
    case Receive::Ok:
      break;
    case Receive::Timed_Out:
      Kill_Helper();
      return fail("timed out");
    case Receive::Closed:
      Kill_Helper();
      return fail("crashed");
  }
  if (reply[0] != 1) return fail("no body");
  std::string why;
  if (!Read_Output(head.slot, out.body, why)) return fail(std::move(why));
  out.ok = true;
  out.has_type = reply[1] != 0;
  out.type.assign(reply + 2, strnlen(reply + 2, 8));
  return out;
}

void Converter_Host::Drop_Queued() {
  if (queue_.empty()) return;
  // The helper may be in the middle of one of them.
  Kill_Helper();
  for (Queued_File& file : queue_)
    if (file.owns_source) close(file.source_fd);
  queue_.clear();
}

}  // namespace tessary::scanning
