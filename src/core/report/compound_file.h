// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The compound document (structured storage) that holds the stream of a
// binary spreadsheet file: a small file system of sectors, allocation tables
// and a directory. It is written by libgsf's writer of that container, which
// also handles what large files need (more allocation sectors than the
// header can list, the short-sector stream for small ones). libgsf pulls in
// GLib, libxml2 and ICU, so like libarchive it is opened on first use (see
// core/platform/shared_library.h): only saving a spreadsheet loads it.

#include <string>
#include <string_view>

namespace tessary::report {

// The bytes of a compound document whose root holds one stream `name` with
// `bytes`. Throws tessary::Error (Io) when libgsf cannot be loaded, naming
// the library, or when it fails.
std::string Compound_File_With_Stream(std::string_view name, std::string_view bytes);

}  // namespace tessary::report
