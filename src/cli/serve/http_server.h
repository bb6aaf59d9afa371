// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The web view's HTTP server, on libmicrohttpd: one thread of the library
// runs every connection (epoll, non-blocking), so a client that sends or
// reads slowly holds only its own connection, never a thread. A request
// whose answer needs the catalogue is suspended while a catalogue thread
// makes the answer and resumed when it is there. TLS (GnuTLS, through the
// library) with a PEM certificate and key.
//
// Bounds: connections in all and per client address, the memory of one
// connection (the request line and headers must fit in it, else 431), the
// body of a request (the login form: 413 beyond), a request's arrival (it
// must be whole within request_arrival of its connection's start or of the
// previous answer on it: the connection is shut down otherwise, so a client
// cannot hold it by trickling bytes), and the idle time of a connection.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/serve/web_app.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace tessary::serve {

struct Server_Options {
  std::string address = "127.0.0.1";  // IPv4 or IPv6 text; "::" listens on both
  std::uint16_t port = 8470;          // 0: any free port (Port() tells)
  std::string cert_pem, key_pem;      // both given: TLS
  unsigned connection_limit = 256;
  unsigned per_client_limit = 64;
  unsigned idle_timeout_seconds = 30;
  std::size_t connection_memory = 32 * 1024;
  std::size_t max_body = 4096;
  std::chrono::seconds request_arrival{20};
  std::function<void(const std::string&)> log;
};

class Http_Server {
 public:
  Http_Server(Server_Options options, Web_App& app);
  ~Http_Server();
  Http_Server(const Http_Server&) = delete;
  Http_Server& operator=(const Http_Server&) = delete;

  // Binds and starts; false with the reason.
  bool Start(std::string& error);
  // Stops taking connections, lets the answers being made go out, closes.
  void Stop();
  std::uint16_t Port() const { return port_; }

  // ---- For the library's callbacks ----
  struct Connection_Watch;
  struct Request_Context;
  class Connection_Reply;
  void Deliver_Later(std::shared_ptr<Connection_Reply> reply, Web_Response response);
  const Server_Options& options() const { return options_; }
  Web_App& app() { return app_; }
  std::mutex& watch_mutex() { return watch_mutex_; }
  std::set<Connection_Watch*>& watches() { return watches_; }
  void Log(const std::string& text) const;

 private:
  void Watchdog();
  void Delayer();

  Server_Options options_;
  Web_App& app_;
  MHD_Daemon* daemon_ = nullptr;
  std::uint16_t port_ = 0;
  std::string cert_, key_;  // kept alive for the library

  std::mutex watch_mutex_;
  std::set<Connection_Watch*> watches_;

  // Answers held back until their time, and the two helper threads.
  struct Delayed {
    std::chrono::steady_clock::time_point when;
    std::shared_ptr<Connection_Reply> reply;
    std::shared_ptr<Web_Response> response;
  };
  std::mutex delay_mutex_;
  std::condition_variable delay_ready_;
  std::vector<Delayed> delayed_;
  bool stopping_ = false;
  std::thread watchdog_, delayer_;
};

}  // namespace tessary::serve
