// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Who may use the web view: with a password hash, a request needs a session
// (a random token in an HttpOnly cookie, given by the login page) or the
// password itself (HTTP basic auth, for scripts using the API). Wrong
// passwords are slowed down per client: each one locks the client out for
// a while that doubles with every further wrong password (1 s, 2 s, 4 s ...
// up to a minute), and the answer to it comes late. Sessions, lock-outs and
// the credentials verified recently are kept in bounded tables; everything
// here may be used from any thread.
//
// Session tokens and the verified passwords are kept only as keyed hashes
// (HMAC-SHA256 with a key made at start-up), so nothing in memory can be
// replayed as it stands.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tessary::serve {

using Steady_Clock = std::chrono::steady_clock;

struct Access_Options {
  // Empty: no password, every request is let in (loopback only).
  std::string password_hash;
  std::chrono::seconds session_idle{24 * 3600};
  std::chrono::seconds session_lifetime{7 * 24 * 3600};
  std::size_t max_sessions = 1000;
  std::size_t max_clients = 10000;  // clients with wrong passwords remembered
  std::chrono::seconds max_lockout{60};
  std::chrono::seconds forget_failures_after{3600};
  std::chrono::seconds credential_memory{600};  // a verified basic-auth password
  // The time; tests set their own.
  std::function<Steady_Clock::time_point()> now = [] { return Steady_Clock::now(); };
};

class Access_Control {
 public:
  explicit Access_Control(Access_Options options);

  bool Password_Required() const { return !options_.password_hash.empty(); }

  // ---- Sessions ----
  // A new session; its token for the cookie.
  std::string Start_Session();
  // Whether the token names a live session (which it keeps alive).
  bool Session_Live(std::string_view token);
  void End_Session(std::string_view token);
  std::size_t Session_Count() const;

  // ---- Passwords ----
  // A client's key: its IPv4 address, or the /64 network of an IPv6 one.
  // How long the client must still wait before a password of its is
  // checked; zero when it may try now.
  std::chrono::seconds Lockout(std::string_view client) const;

  enum class Outcome { Accepted, Wrong, Locked_Out };
  struct Check {
    Outcome outcome = Outcome::Wrong;
    std::chrono::seconds retry_after{0};  // Locked_Out, Wrong: the wait before the next try
    // Wrong: the answer goes out no sooner than this (the slowdown).
    Steady_Clock::time_point answer_not_before{};
  };
  // Checks a password (slow: Argon2id, unless it was verified a moment ago);
  // a locked-out client's password is not looked at.
  Check Check_Password(std::string_view client, std::string_view password);

 private:
  struct Session {
    Steady_Clock::time_point started, last_used;
  };
  struct Failures {
    int count = 0;
    Steady_Clock::time_point last, locked_until;
  };

  std::string Key_Of(std::string_view secret) const;
  void Drop_Expired_Sessions(Steady_Clock::time_point now);

  Access_Options options_;
  std::string hmac_key_;
  mutable std::mutex mutex_;
  std::map<std::string, Session, std::less<>> sessions_;   // by keyed hash of the token
  std::map<std::string, Failures, std::less<>> failures_;  // by client
  std::map<std::string, Steady_Clock::time_point, std::less<>> verified_;  // keyed hash -> until
  // Verifications run one at a time: a burst of logins costs one core.
  std::mutex verify_mutex_;
};

// The client key of a socket address's text form ("192.0.2.7", "2001:db8::1").
std::string Client_Key(std::string_view address);

// The password of an "Authorization: Basic ..." header (the user name is
// ignored); nothing when the header is not one.
std::optional<std::string> Basic_Password(std::string_view header);

// The value of a cookie in a Cookie header; nothing when absent.
std::optional<std::string> Cookie_Value(std::string_view header, std::string_view name);

// A token of `bytes` random bytes in base64url; empty when the system gives
// no random bytes.
std::string Random_Token(std::size_t bytes = 32);

}  // namespace tessary::serve
