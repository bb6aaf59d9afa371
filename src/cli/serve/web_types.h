// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A request as the web view's handlers see it, the answer they give, and the
// channel an answer goes back through (from whichever thread made it). The
// HTTP library stays behind these: the handlers are tested without a socket.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessary::serve {

struct Web_Request {
  std::string method;  // GET, HEAD, POST, ...
  std::string path;    // the URL's path, percent-decoded ("/disk/12")
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
  std::string cookie, accept_language, authorization, origin, host, content_type;
  std::string client;  // the peer's address ("127.0.0.1", "::1")
  bool tls = false;
  std::string body;  // a form's bytes (POST), bounded by the server

  // The first value of a query parameter (or of a form field, for POST
  // bodies of type application/x-www-form-urlencoded); "" when absent.
  std::string Query(std::string_view name) const;
  bool Has_Query(std::string_view name) const;
  std::string Form(std::string_view name) const;
};

struct Web_Response {
  int status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // A body served from a file instead: the descriptor (the response owns
  // it), where the body starts and its size.
  int fd = -1;
  std::int64_t offset = 0, size = 0;
  // The answer does not go out before this (the slowdown of wrong passwords).
  std::chrono::steady_clock::time_point not_before{};

  Web_Response() = default;
  Web_Response(const Web_Response&) = delete;
  Web_Response& operator=(const Web_Response&) = delete;
  Web_Response(Web_Response&& other) noexcept { *this = std::move(other); }
  Web_Response& operator=(Web_Response&& other) noexcept;
  ~Web_Response();

  Web_Response& Header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  // The value of a header given (case-insensitive name); "" when none.
  std::string Header_Value(std::string_view name) const;
};

// Where an answer goes; Send is called exactly once, from any thread.
class Reply {
 public:
  virtual ~Reply() = default;
  virtual void Send(Web_Response response) = 0;
};

}  // namespace tessary::serve
