// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The messages between the converter host and its helper process
// "tessary-convert". The host sends one request per file over a stream
// socket (descriptor 3 of the helper); the helper converts the files in the
// order the requests came, one at a time, and answers each with a
// fixed-size reply in the same order. The host may send the next requests
// before the replies of the earlier ones came (at most one per output slot,
// below), so the helper finds the next file waiting when it finishes one.
// The source file travels as an open descriptor attached to the request
// (SCM_RIGHTS, on the request's first bytes; every request carries exactly
// one): the host opened it as a file of the disk being read, and the helper
// never opens the source by name. The source path is only what the
// converter is told.
//
// The outputs are memory files that the host created and keeps, one per
// request that may be on its way at once: descriptors kOutputFd,
// kOutputFd + 1, ... of the helper, as many as its second argument says
// (one when it is missing). A request names its slot; the helper empties
// the slot, hands the converter a duplicate of it at its start, and the
// host reads the body from it after the reply (and names that slot again
// only after that). The helper's first argument is
// the largest output in bytes; the helper makes it its file size limit, so
// a converter writing more gets a write error instead of taking all memory.
//
// Request: u32 length of the rest, then
//   u8  kind            (Kind below)
//   str library path    (empty for the built-in converters)
//   str source path
//   u32 file size       (low 32 bits)
//   u32 limit           (low 32 bits of the import size)
//   str extension       (without the dot, at most 7 bytes)
//   u8  output slot
// where str is a u32 byte count and the bytes. All integers little-endian.
//
// Reply: u8 result (1 a body was written, 0 not), u8 has-type flag, 8 bytes
// type buffer (zero-terminated).

#include <poll.h>
#include <sched.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/coding.h"

namespace tessary::scanning::converter_protocol {

enum class Kind : std::uint8_t { Library = 0, Thumbnails = 1, Rtf_To_Text = 2, Zip_Listing = 3 };

constexpr int kChannelFd = 3;
constexpr int kOutputFd = 4;
constexpr std::size_t kReplySize = 10;
constexpr std::uint32_t kMaxRequest = 1 << 20;
// The most output slots a helper takes (so the most requests on their way).
constexpr int kMaxSlots = 64;

struct Request {
  Kind kind = Kind::Library;
  std::string library;
  std::string source;
  std::uint32_t file_size = 0;
  std::uint32_t limit = 0;
  std::string extension;
  std::uint8_t slot = 0;
};

struct Reply {
  std::uint8_t result = 0;
  std::uint8_t has_type = 0;
  char type[8] = {};
};

// How long a side waits for the other by asking again and again before it
// sleeps in poll. A reply that comes within this time then costs no wake-up
// of a sleeping process, which on a virtual machine takes 40 us or more
// (more than many a conversion); a side that waits longer sleeps as before.
// Only while the process may run on two processors or more: on one, the
// asking would keep the other side from running.
constexpr int kSpin_Microseconds = 60;

inline bool Spinning_Helps() {
  static const bool helps = [] {
    cpu_set_t cpus;
    return sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) >= 2;
  }();
  return helps;
}

// Whether `fd` becomes readable within kSpin_Microseconds, asked without
// sleeping; false at once when spinning does not help.
inline bool Spin_For_Input(int fd) {
  if (!Spinning_Helps()) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(kSpin_Microseconds);
  do {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) return true;
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

inline void Put_Str(std::string& out, std::string_view s) {
  Put_U32(out, static_cast<std::uint32_t>(s.size()));
  out.append(s);
}

inline bool Get_Str(Byte_Reader& r, std::string& s) {
  std::uint32_t n;
  std::string_view v;
  if (!r.Get_U32(n) || !r.Get_Bytes(n, v)) return false;
  s.assign(v);
  return true;
}

inline std::string Encode(const Request& q) {
  std::string body;
  Put_U8(body, static_cast<std::uint8_t>(q.kind));
  Put_Str(body, q.library);
  Put_Str(body, q.source);
  Put_U32(body, q.file_size);
  Put_U32(body, q.limit);
  Put_Str(body, q.extension);
  Put_U8(body, q.slot);
  std::string out;
  Put_U32(out, static_cast<std::uint32_t>(body.size()));
  return out + body;
}

// Decodes the body of a request (after its length word).
inline std::optional<Request> Decode(std::string_view body) {
  Byte_Reader r(body);
  Request q;
  std::uint8_t kind;
  if (!r.Get_U8(kind) || kind > 3) return std::nullopt;
  q.kind = static_cast<Kind>(kind);
  if (!Get_Str(r, q.library) || !Get_Str(r, q.source) ||
      !r.Get_U32(q.file_size) || !r.Get_U32(q.limit) || !Get_Str(r, q.extension) ||
      !r.Get_U8(q.slot))
    return std::nullopt;
  return q;
}

}  // namespace tessary::scanning::converter_protocol
