// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/extensions/http_client.h"

#include <cstdio>

#include "core/base/version.h"
#include "core/platform/curl_library.h"

namespace tessary::extensions {

namespace {

// Fetches one URL through libcurl and sorts the outcome into a single Http_Result. Get keeps a
// Transfer on its stack for the length of the call and hands its address to both callbacks:
// On_Data collects the body and enforces the size limit, On_Progress watches the cancel flag. Each
// can end the transfer early, and Get afterwards reads the curl code and the Transfer together to
// tell which reason applied.
struct Transfer {
  std::string body;
  std::size_t max_bytes = 0;
  bool too_large = false;
  const std::atomic<bool>* cancel = nullptr;
};

std::size_t On_Data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // Checked before appending, so the body never grows past the limit. With a limit of 10 and 8
  // bytes held, 2 more are taken but 4 are refused.
  if (t->body.size() + n > t->max_bytes) {
    t->too_large = true;
    return 0;  // ends the transfer with a write error
  }
  t->body.append(data, n);
  return n;
}

int On_Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* t = static_cast<const Transfer*>(user);
  return t->cancel && t->cancel->load() ? 1 : 0;
}

}  // namespace

std::string Percent_Encode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // The cast keeps bytes above 127 positive, as they index kHex below: 0xC3 gives 12 and 3,
    // hence "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

Http_Result Curl_Http_Client::Get(const std::string& url) {
  Http_Result result;
  std::string library_error;
  const platform::Curl_Functions* lib = platform::Curl_Library(library_error);
  if (lib == nullptr) {
    result.error = "The network library could not be started: " + library_error;
    return result;
  }
  CURL* curl = lib->curl_easy_init();
  if (!curl) {
    result.error = "The network library could not be started";
    return result;
  }
  Transfer t;
  t.max_bytes = max_bytes;
  t.cancel = cancel;
  const std::string agent = std::string("Tessary/") + kVersion_Text;
  char message[CURL_ERROR_SIZE] = {};
  lib->curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  lib->curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  lib->curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  lib->curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  lib->curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  // Keeps curl from using signals for its timeouts, which would be unsafe in a process with
  // several threads.
  lib->curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  lib->curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  lib->curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  lib->curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  lib->curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, On_Data);
  lib->curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  // Curl calls the progress function only while this is 0; without it the cancel flag would go
  // unread.
  lib->curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  lib->curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, On_Progress);
  lib->curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  lib->curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
  const CURLcode code = lib->curl_easy_perform(curl);
  // The status must be fetched before the cleanup frees the handle.
  lib->curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  lib->curl_easy_cleanup(curl);

  // The order matters: an answer over the limit ends in curl's write error, so too_large has to be
  // tested before the general failure. The HTTP status comes last because it counts only for a
  // transfer that completed; from 400 up the body is dropped.
  if (code == CURLE_ABORTED_BY_CALLBACK) {
    result.cancelled = true;
    result.error = "The request was cancelled";
  } else if (t.too_large) {
    result.error = "The server's answer is larger than " + std::to_string(max_bytes) + " bytes";
  } else if (code == CURLE_OPERATION_TIMEDOUT) {
    char seconds[32];
    // "%g" leaves out needless zeros: 15000 ms reads "15" and 2500 ms reads "2.5".
    std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(timeout_ms) / 1000.0);
    result.error = std::string("The server did not answer within ") + seconds + " s";
  } else if (code != CURLE_OK) {
    // Curl fills the buffer only when it has details; while it is empty, the general text for the
    // code is used.
    result.error = std::string("The request failed: ") +
                   (message[0] ? message : lib->curl_easy_strerror(code));
  } else if (result.status >= 400) {
    result.error = "The server answered with HTTP status " + std::to_string(result.status);
  } else {
    result.ok = true;
    result.body = std::move(t.body);
  }
  return result;
}

}  // namespace tessary::extensions
