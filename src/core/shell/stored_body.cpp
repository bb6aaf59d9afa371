// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/shell/stored_body.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tessary::shell {
namespace {

// Writes `bytes` under a hidden name beside `path` and renames it into
// place, so `path` is either the whole body or untouched.
bool Write_Whole(const std::string& path, const std::string& bytes, std::string& error) {
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = folder + "/.~" + name + (attempt == 0 ? "" : "." + std::to_string(attempt)) + ".part";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  int failure = 0;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(temp.c_str(), path.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temp.c_str());
    error = path + ": " + std::strerror(failure);
    return false;
  }
  return true;
}

}  // namespace

std::string Stored_Body_Name(const catalogue::Body_Store& store, std::int32_t body,
                             const std::string& file_name) {
  const auto h = store.Header(body);
  if (!h) return {};
  std::string name = file_name;
  for (char& c : name) {
    if (c == '/' || c == '\0') c = '_';
  }
  if (name.empty() || name == "." || name == "..") name = "_" + name;
  if (h->has_extension && !h->extension.empty()) name += "." + h->extension;
  return name;
}

std::string Write_Stored_Body(const catalogue::Body_Store& store, std::int32_t body,
                              const std::string& folder, const std::string& file_name) {
  const std::string name = Stored_Body_Name(store, body, file_name);
  std::string bytes;
  if (name.empty() || !store.Read_Body(body, bytes)) return {};
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  std::string error;
  return Write_Whole(path, bytes, error) ? path : std::string();
}

bool Save_Stored_Body(const catalogue::Body_Store& store, std::int32_t body,
                      const std::string& path, std::string& error) {
  std::string bytes;
  if (!store.Read_Body(body, bytes)) {
    error = "the stored body cannot be read";
    return false;
  }
  return Write_Whole(path, bytes, error);
}

}  // namespace tessary::shell
