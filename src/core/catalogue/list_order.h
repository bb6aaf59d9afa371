// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The order in which the file list shows its rows when sorted by one of its
// four fixed columns (name, size, type, date). Shared by the browse list and
// the command line's "ls --sort", so both order a folder's contents alike.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/base/date_time.h"

namespace tessary::catalogue {

// The kinds of list rows, with the values the list stores in its rows.
enum class List_Row_Kind : int { Group = 0, Disk = 1, Folder = 2, File = -1 };

enum class List_Sort_Key { Name, Size, Type, Date };

// What a row is sorted by.
struct List_Row_Key {
  List_Row_Kind kind = List_Row_Kind::File;
  std::string_view name;
  std::int64_t size = 0;
  Stamp date = 0;
};

// The text a file sorts by in the type column: its extension without the dot
// (after the last "."), empty when the name has no dot.
std::string_view Sort_Extension(std::string_view file_name);

// The display order: indexes into `rows`, all groups first, then disks,
// folders and files. Within each kind the rows are sorted by `key` (names and
// extensions without regard to case; the type column sorts files by
// extension and every other kind by name), ascending or descending; rows with
// equal keys keep their order in `rows`.
std::vector<std::size_t> List_Order(std::span<const List_Row_Key> rows, List_Sort_Key key,
                                    bool descending);

}  // namespace tessary::catalogue
