// SPDX-License-Identifier: GPL-3.0-or-later
// tessary-convert: the helper process that runs converter plug-ins for the
// file import. It reads requests from descriptor 3 (see
// core/scanning/converter_protocol.h), converts one file per request into
// the output file on descriptor 4 and answers; it ends when the program
// closes the channel. Running converters
// here keeps a crash or a hang of a converter out of the program.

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
#include <map>
#include <string>

#include "../../plugins/include/tessary_converter.h"
#include "core/scanning/builtin_converters.h"
#include "core/scanning/converter_protocol.h"

namespace {

namespace proto = tessary::scanning::converter_protocol;

bool Read_Exact(int fd, char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = read(fd, buffer + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// Reads the start of a request, with the source descriptor the host
// attaches to it (-1 in `attached` when none came). Any further
// descriptors are closed.
bool Read_Head(int fd, char* buffer, std::size_t size, int& attached) {
  attached = -1;
  iovec io{buffer, size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  // The next request tends to follow at once while a scan runs.
  tessary::scanning::converter_protocol::Spin_For_Input(fd);
  ssize_t got;
  do {
    got = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return false;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int received;
      std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
      if (attached < 0) {
        attached = received;
      } else {
        close(received);
      }
    }
  }
  return Read_Exact(fd, buffer + got, size - static_cast<std::size_t>(got));
}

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
proto::Reply Handle(const proto::Request& q, int in_fd) {
  proto::Reply reply;
  if (in_fd < 0) return reply;
  int out_fd = fcntl(proto::kOutputFd, F_DUPFD_CLOEXEC, 0);
  if (out_fd < 0) return reply;
  if (lseek(out_fd, 0, SEEK_SET) != 0) {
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
  const int channel = proto::kChannelFd;
  if (fcntl(channel, F_GETFD) < 0 || fcntl(proto::kOutputFd, F_GETFD) < 0) return 2;
  for (;;) {
    char head[4];
    int source = -1;
    if (!Read_Head(channel, head, sizeof head, source)) return 0;
    std::uint32_t length;
    std::memcpy(&length, head, 4);
    if (length > proto::kMaxRequest) return 2;
    std::string body(length, '\0');
    if (!Read_Exact(channel, body.data(), length)) return 0;
    proto::Reply reply;
    if (auto request = proto::Decode(body)) reply = Handle(*request, source);
    if (source >= 0) close(source);
    char out[proto::kReplySize];
    out[0] = static_cast<char>(reply.result);
    out[1] = static_cast<char>(reply.has_type);
    std::memcpy(out + 2, reply.type, 8);
    if (!Write_Exact(channel, out, sizeof out)) return 0;
  }
}
