// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Writing a body kept in a disk's file storage out to a file: for the
// preview, "Open from storage", "View from storage" and "Save to file from
// storage...".

#include <cstdint>
#include <string>

#include "core/catalogue/body_store.h"

namespace tessary::shell {

// The name a stored body is written under in the temporary folder: the
// catalogued file name with anything a file name cannot hold ("/", a NUL)
// replaced by "_", plus "." and the stored entry's own extension when it has
// one. Empty when the store has no such body.
std::string Stored_Body_Name(const catalogue::Body_Store& store, std::int32_t body,
                             const std::string& file_name);

// Writes body `body` to `folder` + "/" + Stored_Body_Name. Returns the path
// written; empty when the body cannot be read or the file cannot be written
// completely, in which case no file is left behind.
std::string Write_Stored_Body(const catalogue::Body_Store& store, std::int32_t body,
                              const std::string& folder, const std::string& file_name);

// Writes body `body` to exactly `path` (a name the user chose): complete, or
// not at all (an existing file is replaced only by a complete copy). False
// with `error` set on failure.
bool Save_Stored_Body(const catalogue::Body_Store& store, std::int32_t body,
                      const std::string& path, std::string& error);

}  // namespace tessary::shell
