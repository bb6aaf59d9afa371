// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/shell/stored_body.h"

#include "core/base/error.h"
#include "core/platform/file_system.h"

namespace tessary::shell {
namespace {

// Writes `bytes` as the whole file `path` by the file system's replacing
// write, so `path` is either the whole body or untouched (a link stays a
// link, a FIFO gets the bytes, a folder is refused).
bool Write_Whole(const std::string& path, const std::string& bytes, std::string& error) {
  try {
    platform::Real_File_System().Write_File_Atomic(path, bytes);
  } catch (const Error& e) {
    error = e.what();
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
  // "a/b" with the stored extension "txt" gives "a_b.txt".
  for (char& c : name) {
    if (c == '/' || c == '\0') c = '_';
  }
  // These names would mean a folder or nothing at all, so "" becomes "_" and ".." becomes "_..".
  if (name.empty() || name == "." || name == "..") name = "_" + name;
  if (h->has_extension && !h->extension.empty()) name += "." + h->extension;
  return name;
}

std::string Write_Stored_Body(const catalogue::Body_Store& store, std::int32_t body,
                              const std::string& folder, const std::string& file_name) {
  const std::string name = Stored_Body_Name(store, body, file_name);
  std::string bytes;
  // The name is tested first, so a body without a header is not read.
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
