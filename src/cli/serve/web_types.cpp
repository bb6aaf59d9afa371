// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/serve/web_types.h"

#include <unistd.h>

#include "cli/serve/web_escape.h"
#include "core/base/text.h"

namespace tessary::serve {
namespace {

// The first value of `name` in an application/x-www-form-urlencoded text.
std::string Form_Value(std::string_view text, std::string_view name) {
  std::size_t start = 0;
  // The last item sets `start` to one past the size, which ends the loop; "a=1&b=2" has size 7 and
  // goes through 0, 4 and 8.
  while (start <= text.size()) {
    std::size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view item = text.substr(start, end - start);
    start = end + 1;
    const auto eq = item.find('=');
    std::string key, value;
    // A name that cannot be decoded is passed over, while a bad value of the wanted name below
    // ends the search with "".
    if (!Url_Decode(item.substr(0, eq), key) || key != name) continue;
    if (eq == std::string_view::npos) return {};
    if (!Url_Decode(item.substr(eq + 1), value)) return {};
    return value;
  }
  return {};
}

}  // namespace

std::string Web_Request::Query(std::string_view name) const {
  for (const auto& [k, v] : query) {
    if (k == name) return v;
  }
  return {};
}

// Tells a parameter given without a value from one that is absent; Query returns "" for both.
bool Web_Request::Has_Query(std::string_view name) const {
  for (const auto& [k, v] : query) {
    if (k == name) return true;
  }
  return false;
}

std::string Web_Request::Form(std::string_view name) const {
  return Form_Value(body, name);
}

Web_Response& Web_Response::operator=(Web_Response&& other) noexcept {
  // Without this test, moving an answer onto itself would close its own descriptor.
  if (this == &other) return *this;
  if (fd >= 0) ::close(fd);
  status = other.status;
  content_type = std::move(other.content_type);
  body = std::move(other.body);
  headers = std::move(other.headers);
  fd = other.fd;
  offset = other.offset;
  size = other.size;
  not_before = other.not_before;
  // Ownership has moved: the other destructor now finds -1 and does not close the same descriptor
  // again.
  other.fd = -1;
  return *this;
}

Web_Response::~Web_Response() {
  if (fd >= 0) ::close(fd);
}

std::string Web_Response::Header_Value(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (Ascii_Equals_Ignore_Case(k, name)) return v;
  }
  return {};
}

}  // namespace tessary::serve
