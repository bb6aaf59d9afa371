// SPDX-License-Identifier: GPL-3.0-or-later
// tessary-convert: the helper process that runs converter plug-ins for the
// file import. It reads requests from descriptor 3 (see
// core/scanning/converter_protocol.h), converts one file per request, in
// the order they came, into the output slot the request names and answers;
// it ends when the program closes the channel. Running converters here
// keeps a crash or a hang of a converter out of the program.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "../../plugins/include/tessary_converter.h"
#include "core/scanning/builtin_converters.h"
#include "core/scanning/converter_protocol.h"

namespace {

namespace proto = tessary::scanning::converter_protocol;

// The requests of the channel, read as they come: the host may have sent
// several, and one read takes what is there. Each request's source
// descriptor arrives with the request's first bytes, so the descriptors
// received, in order, belong to the requests, in order.
class Request_Reader {
 public:
  explicit Request_Reader(int fd) : fd_(fd) {}
  ~Request_Reader() {
    for (int fd : sources_) close(fd);
  }

  // The next whole request (its body after the length word) and its
  // source descriptor (-1 when none came). False when the channel ended or
  // broke.
  bool Next(std::string& body, int& source) {
    for (;;) {
      if (buffer_.size() - start_ >= 4) {
        std::uint32_t length;
        std::memcpy(&length, buffer_.data() + start_, 4);
        if (length > proto::kMaxRequest) return false;
        if (buffer_.size() - start_ - 4 >= length) {
          body.assign(buffer_, start_ + 4, length);
          start_ += 4 + length;
          // What was taken is dropped once nothing follows it, or once it
          // grows large (a request that is always still arriving).
          if (start_ == buffer_.size()) {
            buffer_.clear();
            start_ = 0;
          } else if (start_ >= (1u << 16)) {
            buffer_.erase(0, start_);
            start_ = 0;
          }
          source = -1;
          if (!sources_.empty()) {
            source = sources_.front();
            sources_.pop_front();
          }
          return true;
        }
      }
      if (!Receive()) return false;
    }
  }

 private:
  bool Receive() {
    char chunk[16384];
    iovec io{chunk, sizeof chunk};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // While a scan runs the next request is mostly there already; when it
    // is not, it tends to follow at once.
    ssize_t got = recvmsg(fd_, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      proto::Spin_For_Input(fd_);
      message.msg_controllen = sizeof control;
      do {
        got = recvmsg(fd_, &message, MSG_CMSG_CLOEXEC);
      } while (got < 0 && errno == EINTR);
    }
    if (got <= 0) return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int received;
        std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
        sources_.push_back(received);
      }
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  int fd_;
  std::string buffer_;
  std::size_t start_ = 0;
  std::deque<int> sources_;
};

bool Write_Exact(int fd, const char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t put = write(fd, buffer + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// Loading and unloading a library costs more than most conversions (about
// half a millisecond), so a library stays loaded for the helper's life, that
// is for one scan. Converters keep no state between files by contract, and
// Init_Converter and Done_Converter are still called around every file.
void* Load(const std::string& path) {
  static std::map<std::string, void*> loaded;
  auto it = loaded.find(path);
  if (it != loaded.end()) return it->second;
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library != nullptr) loaded.emplace(path, library);
  return library;
}

// Init_Converter, Run_Converter, Done_Converter.
proto::Reply Run_Library(const proto::Request& q, int in_fd, int out_fd) {
  proto::Reply reply;
  void* library = Load(q.library);
  if (library == nullptr) return reply;
  auto init = reinterpret_cast<Tsy_Init_Converter>(dlsym(library, "Init_Converter"));
  auto run = reinterpret_cast<Tsy_Run_Converter>(dlsym(library, "Run_Converter"));
  auto done = reinterpret_cast<Tsy_Done_Converter>(dlsym(library, "Done_Converter"));
  if (init) init();
  if (run) {
    // Fresh buffers for every call, as the contract promises.
    static char path[TSY_PATH_BUFFER];
    std::memset(path, 0, sizeof path);
    std::strncpy(path, q.source.c_str(), sizeof path - 1);
    char type[TSY_TYPE_BUFFER] = {};
    std::strncpy(type, q.extension.c_str(), TSY_TYPE_BUFFER - 1);
    std::uint8_t has_type = 0;
    std::uint8_t result = run(in_fd, out_fd, path, q.file_size, q.limit, type, &has_type);
    if (result == 1) {
      reply.result = 1;
      reply.has_type = has_type != 0 ? 1 : 0;
      type[TSY_TYPE_BUFFER - 1] = 0;
      std::memcpy(reply.type, type, sizeof reply.type);
    }
  }
  if (done) done();
  return reply;
}

// Converts one file: the source is the descriptor that came with the
// request (the helper never opens the source by name). The converter gets a
// duplicate of the output, so one that closes it (which the contract
// forbids) spoils only its own file.
proto::Reply Handle(const proto::Request& q, int in_fd, int slots) {
  proto::Reply reply;
  if (in_fd < 0 || q.slot >= slots) return reply;
  // Each converter writes a new, empty output from its start; the host
  // reads a slot only after the reply, and reuses it only after that.
  int out_fd = fcntl(proto::kOutputFd + q.slot, F_DUPFD_CLOEXEC, 0);
  if (out_fd < 0) return reply;
  if (ftruncate(out_fd, 0) != 0 || lseek(out_fd, 0, SEEK_SET) != 0) {
    close(out_fd);
    return reply;
  }
  std::string ext = q.extension;
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  switch (q.kind) {
    case proto::Kind::Library:
      reply = Run_Library(q, in_fd, out_fd);
      break;
    case proto::Kind::Thumbnails:
      if (tessary::scanning::Make_Thumbnail(in_fd, ext, out_fd)) {
        reply.result = 1;
        reply.has_type = 1;
        std::memcpy(reply.type, "jpg", 4);
      }
      break;
    case proto::Kind::Rtf_To_Text:
      if (ext == "rtf" && tessary::scanning::Convert_Rtf(in_fd, out_fd)) {
        reply.result = 1;
        reply.has_type = 1;
        std::memcpy(reply.type, "txt", 4);
      }
      break;
    case proto::Kind::Zip_Listing:
      if (tessary::scanning::Convert_Zip_Listing(in_fd, out_fd, q.limit)) {
        reply.result = 1;
        reply.has_type = 1;
        std::memcpy(reply.type, "txt", 4);
      }
      break;
  }
  close(out_fd);
  return reply;
}

}  // namespace

int main(int argc, char** argv) {
  // End with the program, and leave no core files behind when a converter
  // crashes on a hostile file.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  signal(SIGPIPE, SIG_IGN);
  // The output's bound: a write past it fails with EFBIG (the signal that
  // would end the process is ignored).
  if (argc > 1) {
    char* end = nullptr;
    const unsigned long long bound = std::strtoull(argv[1], &end, 10);
    if (end == argv[1] || *end != 0 || bound == 0) return 2;
    rlimit size{static_cast<rlim_t>(bound), static_cast<rlim_t>(bound)};
    setrlimit(RLIMIT_FSIZE, &size);
    signal(SIGXFSZ, SIG_IGN);
  }
  int slots = 1;
  if (argc > 2) {
    char* end = nullptr;
    const long count = std::strtol(argv[2], &end, 10);
    if (end == argv[2] || *end != 0 || count < 1 || count > proto::kMaxSlots) return 2;
    slots = static_cast<int>(count);
  }
  const int channel = proto::kChannelFd;
  if (fcntl(channel, F_GETFD) < 0) return 2;
  for (int i = 0; i < slots; ++i)
    if (fcntl(proto::kOutputFd + i, F_GETFD) < 0) return 2;
  Request_Reader requests(channel);
  std::string body;
  for (;;) {
    int source = -1;
    if (!requests.Next(body, source)) return 0;
    proto::Reply reply;
    if (auto request = proto::Decode(body)) reply = Handle(*request, source, slots);
    if (source >= 0) close(source);
    char out[proto::kReplySize];
    out[0] = static_cast<char>(reply.result);
    out[1] = static_cast<char>(reply.has_type);
    std::memcpy(out + 2, reply.type, 8);
    if (!Write_Exact(channel, out, sizeof out)) return 0;
  }
}
