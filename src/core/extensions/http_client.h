// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A small HTTP GET client (libcurl) for the CDDB lookup: a time limit, a
// limit on the answer's size, http and https only, and a cancel flag that a
// front end may set from another thread.

#include <atomic>
#include <cstddef>
#include <string>

namespace tessary::extensions {

struct Http_Result {
  bool ok = false;        // a whole answer with a status below 400 arrived
  bool cancelled = false;  // the cancel flag stopped it
  long status = 0;        // the HTTP status, 0 when none arrived
  std::string body;
  std::string error;  // what went wrong, for the user ("" when ok)
};

class Http_Client {
 public:
  virtual ~Http_Client() = default;
  virtual Http_Result Get(const std::string& url) = 0;
};

class Curl_Http_Client final : public Http_Client {
 public:
  // The whole request, connection included, must end within this time.
  long timeout_ms = 15000;
  // Answers larger than this are refused (a CDDB answer is a few KB).
  std::size_t max_bytes = 1 << 20;
  // Set (from any thread) to stop the request under way; may be null.
  const std::atomic<bool>* cancel = nullptr;

  Http_Result Get(const std::string& url) override;
};

// Percent-encodes everything but the unreserved characters (letters,
// digits, "-", ".", "_", "~").
std::string Percent_Encode(const std::string& text);

}  // namespace tessary::extensions
