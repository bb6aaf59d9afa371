// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/serve/access_control.h"

#include <arpa/inet.h>
#include <nettle/hmac.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/serve/password_file.h"
#include "core/base/text.h"

namespace tessary::serve {
namespace {

// A character's index is the 6-bit value it stands for, so the order of these 64 characters is the
// encoding itself. The last two are - and _ where ordinary Base64 has + and /, so a token needs no
// escaping in a cookie or a URL.
const char kBase64url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Turns three bytes into four characters and adds no = padding. A missing byte counts as zero bits
// and its own characters are left out: one byte over gives 2 characters, two give 3. A token of 32
// bytes is therefore 43 characters long, 40 for ten full groups and 3 for the last two bytes.
std::string Base64url(const unsigned char* data, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < size; i += 3) {
    const unsigned b0 = data[i], b1 = i + 1 < size ? data[i + 1] : 0,
                   b2 = i + 2 < size ? data[i + 2] : 0;
    out += kBase64url[b0 >> 2];
    out += kBase64url[((b0 & 3) << 4) | (b1 >> 4)];
    if (i + 1 < size) out += kBase64url[((b1 & 15) << 2) | (b2 >> 6)];
    if (i + 2 < size) out += kBase64url[b2 & 63];
  }
  return out;
}

int Base64_Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Gathers 6 bits per character and takes a byte off the top once 8 are there. "aGk=" loses its
// padding, gives 18 bits, and so yields the two bytes "hi" with 2 bits dropped. One character
// outside the ordinary alphabet, - and _ included, refuses the whole text.
std::optional<std::string> Base64_Decode(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (const char c : text) {
    const int v = Base64_Value(c);
    if (v < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

}  // namespace

std::string Random_Token(std::size_t bytes) {
  std::string raw(bytes, '\0');
  std::size_t done = 0;
  while (done < bytes) {
    // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on from `done` until the buffer is full.
    const ssize_t n = ::getrandom(raw.data() + done, bytes - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    done += static_cast<std::size_t>(n);
  }
  return Base64url(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

Access_Control::Access_Control(Access_Options options) : options_(std::move(options)) {
  hmac_key_ = Random_Token(32);
  if (hmac_key_.empty()) hmac_key_ = std::to_string(options_.now().time_since_epoch().count());
}

// The result is 32 raw bytes, not text. It is the same for the same secret as long as this object
// lives, and sessions_ and verified_ rely on that to find an entry again.
std::string Access_Control::Key_Of(std::string_view secret) const {
  hmac_sha256_ctx ctx;
  hmac_sha256_set_key(&ctx, hmac_key_.size(),
                      reinterpret_cast<const std::uint8_t*>(hmac_key_.data()));
  hmac_sha256_update(&ctx, secret.size(), reinterpret_cast<const std::uint8_t*>(secret.data()));
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  hmac_sha256_digest(&ctx, sizeof digest, digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

// The caller must hold mutex_. A session ends by whichever limit is passed first, the idle time or
// the whole lifetime; exactly at a limit it still lives.
void Access_Control::Drop_Expired_Sessions(Steady_Clock::time_point now) {
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    const bool expired = now - it->second.last_used > options_.session_idle ||
                         now - it->second.started > options_.session_lifetime;
    it = expired ? sessions_.erase(it) : std::next(it);
  }
}

std::string Access_Control::Start_Session() {
  const std::string token = Random_Token(32);
  if (token.empty()) return {};
  const auto now = options_.now();
  std::lock_guard lock(mutex_);
  // Expired sessions go first, so that a live one is not pushed out while dead ones take up room.
  Drop_Expired_Sessions(now);
  // Full: the session used least recently makes room.
  while (sessions_.size() >= options_.max_sessions && !sessions_.empty()) {
    auto oldest = std::min_element(
        sessions_.begin(), sessions_.end(),
        [](const auto& a, const auto& b) { return a.second.last_used < b.second.last_used; });
    sessions_.erase(oldest);
  }
  sessions_.emplace(Key_Of(token), Session{now, now});
  return token;
}

bool Access_Control::Session_Live(std::string_view token) {
  if (token.empty()) return false;
  const std::string key = Key_Of(token);
  const auto now = options_.now();
  std::lock_guard lock(mutex_);
  const auto it = sessions_.find(key);
  if (it == sessions_.end()) return false;
  // Tested again here because Drop_Expired_Sessions runs when a session starts, not at a lookup.
  // Using a session moves last_used but not started, so even one in steady use ends at
  // session_lifetime.
  if (now - it->second.last_used > options_.session_idle ||
      now - it->second.started > options_.session_lifetime) {
    sessions_.erase(it);
    return false;
  }
  it->second.last_used = now;
  return true;
}

void Access_Control::End_Session(std::string_view token) {
  const std::string key = Key_Of(token);
  std::lock_guard lock(mutex_);
  sessions_.erase(key);
}

std::size_t Access_Control::Session_Count() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

std::chrono::seconds Access_Control::Lockout(std::string_view client) const {
  const auto now = options_.now();
  std::lock_guard lock(mutex_);
  const auto it = failures_.find(client);
  if (it == failures_.end() || it->second.locked_until <= now) return std::chrono::seconds(0);
  // Rounded up: with 0.2 s left the answer is 1 s, so zero means that the client is not locked
  // out.
  return std::chrono::ceil<std::chrono::seconds>(it->second.locked_until - now);
}

Access_Control::Check Access_Control::Check_Password(std::string_view client,
                                                     std::string_view password) {
  Check result;
  if (const auto wait = Lockout(client); wait.count() > 0) {
    result.outcome = Outcome::Locked_Out;
    result.retry_after = wait;
    return result;
  }
  const std::string key = Key_Of(password);
  bool accepted = false;
  {
    // This block ends before the slow check below, so mutex_ is free while a password is hashed.
    // Lockout also takes mutex_, which is not recursive, and would deadlock if called with it
    // held.
    const auto now = options_.now();
    std::lock_guard lock(mutex_);
    const auto it = verified_.find(key);
    if (it != verified_.end()) {
      if (it->second > now) {
        accepted = true;
      } else {
        verified_.erase(it);
      }
    }
  }
  if (!accepted) {
    std::lock_guard one_at_a_time(verify_mutex_);
    // Another check of this client's may have failed while this one waited.
    if (const auto wait = Lockout(client); wait.count() > 0) {
      result.outcome = Outcome::Locked_Out;
      result.retry_after = wait;
      return result;
    }
    accepted = Verify_Password(options_.password_hash, password);
  }
  const auto now = options_.now();
  std::lock_guard lock(mutex_);
  if (accepted) {
    failures_.erase(std::string(client));
    // The verified password is remembered (as its keyed hash) so that a
    // script's requests are not each one slow hash; the table stays small.
    if (verified_.size() >= 64) verified_.clear();
    // An accepted password comes through here even when verified_ already knew it, so each use
    // extends the time it is remembered.
    verified_[key] = now + options_.credential_memory;
    result.outcome = Outcome::Accepted;
    return result;
  }
  // Wrong: the answer waits a second, and the client is locked out for a
  // time after it that doubles with each wrong password.
  for (auto it = failures_.begin(); it != failures_.end();) {
    it = now - it->second.last > options_.forget_failures_after ? failures_.erase(it)
                                                                : std::next(it);
  }
  // A client already in the table needs no new entry, so a full table drops another client just
  // for a newcomer: the one whose last wrong password is oldest.
  if (failures_.size() >= options_.max_clients && !failures_.count(client)) {
    auto oldest = std::min_element(
        failures_.begin(), failures_.end(),
        [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
    failures_.erase(oldest);
  }
  Failures& f = failures_[std::string(client)];
  f.count = std::min(f.count + 1, 30);
  f.last = now;
  // The first wrong password gives 1 << 0 = 1 s and the fourth 1 << 3 = 8 s. The seventh would
  // give 64 s, which the default max_lockout cuts to 60 s. The limit on the shift keeps the number
  // in range.
  const std::chrono::seconds wait = std::min<std::chrono::seconds>(
      std::chrono::seconds(1LL << std::min(f.count - 1, 20)), options_.max_lockout);
  // The wait counts from the (late) answer.
  const auto answer_delay = std::chrono::seconds(1);
  f.locked_until = now + answer_delay + wait;
  result.outcome = Outcome::Wrong;
  result.retry_after = wait;
  result.answer_not_before = now + answer_delay;
  return result;
}

std::string Client_Key(std::string_view address) {
  const std::string text(address);
  in6_addr a6{};
  if (text.find(':') != std::string::npos && ::inet_pton(AF_INET6, text.c_str(), &a6) == 1) {
    // An IPv4 address mapped into IPv6 is that IPv4 address.
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(a6.s6_addr, kMapped, sizeof kMapped) == 0) {
      char buf[INET_ADDRSTRLEN];
      ::inet_ntop(AF_INET, a6.s6_addr + 12, buf, sizeof buf);
      return buf;
    }
    // Clearing the last 8 of the 16 bytes leaves the /64 network, so changing address within it
    // does not give a client a fresh count of failures.
    std::memset(a6.s6_addr + 8, 0, 8);
    char buf[INET6_ADDRSTRLEN];
    ::inet_ntop(AF_INET6, &a6, buf, sizeof buf);
    return std::string(buf) + "/64";
  }
  return text;
}

std::optional<std::string> Basic_Password(std::string_view header) {
  header = Trim(header);
  constexpr std::string_view kScheme = "basic ";
  if (header.size() <= kScheme.size() ||
      !Ascii_Equals_Ignore_Case(header.substr(0, kScheme.size()), kScheme)) {
    return std::nullopt;
  }
  const auto decoded = Base64_Decode(Trim(header.substr(kScheme.size())));
  if (!decoded) return std::nullopt;
  const auto colon = decoded->find(':');
  if (colon == std::string::npos) return std::nullopt;
  // The split is at the first colon, so a password may contain colons itself: "user:a:b" gives
  // "a:b".
  return decoded->substr(colon + 1);
}

std::optional<std::string> Cookie_Value(std::string_view header, std::string_view name) {
  std::size_t start = 0;
  while (start < header.size()) {
    std::size_t end = header.find(';', start);
    if (end == std::string_view::npos) end = header.size();
    const std::string_view item = Trim(header.substr(start, end - start));
    start = end + 1;
    const auto eq = item.find('=');
    // An item without = is passed over and the search goes on. When a name occurs twice, the first
    // one wins.
    if (eq == std::string_view::npos) continue;
    if (Trim(item.substr(0, eq)) == name) return std::string(Trim(item.substr(eq + 1)));
  }
  return std::nullopt;
}

}  // namespace tessary::serve
