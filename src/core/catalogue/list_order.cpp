// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/catalogue/list_order.h"

#include <algorithm>
#include <numeric>

#include "core/base/text.h"

namespace tessary::catalogue {
namespace {

// Groups, disks, folders, files.
int Kind_Rank(List_Row_Kind kind) {
  // File has the stored value -1, so sorting by the enum's own values would put files first; these
  // ranks put them last.
  switch (kind) {
    case List_Row_Kind::Group:
      return 0;
    case List_Row_Kind::Disk:
      return 1;
    case List_Row_Kind::Folder:
      return 2;
    case List_Row_Kind::File:
      return 3;
  }
  return 3;
}

// <0, 0 or >0 for two rows of the same kind.
int Compare_By_Key(const List_Row_Key& a, const List_Row_Key& b, List_Sort_Key key) {
  switch (key) {
    case List_Sort_Key::Size:
      // Compared rather than subtracted, since a 64-bit difference cut down to int could change
      // its sign.
      return a.size < b.size ? -1 : a.size > b.size ? 1 : 0;
    case List_Sort_Key::Date:
      return a.date < b.date ? -1 : a.date > b.date ? 1 : 0;
    case List_Sort_Key::Type:
      // Looking at a alone is enough: List_Order only comes here with two rows of equal rank.
      if (a.kind == List_Row_Kind::File) {
        return Compare_Text(Sort_Extension(a.name), Sort_Extension(b.name), true);
      }
      return Compare_Text(a.name, b.name, true);
    case List_Sort_Key::Name:
      return Compare_Text(a.name, b.name, true);
  }
  return 0;
}

}  // namespace

std::string_view Sort_Extension(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  // "a.tar.gz" gives "gz" and ".profile" gives "profile"; "name." gives an empty text, just as a
  // name without a dot does.
  return dot == std::string_view::npos ? std::string_view() : file_name.substr(dot + 1);
}

std::vector<std::size_t> List_Order(std::span<const List_Row_Key> rows, List_Sort_Key key,
                                    bool descending) {
  std::vector<std::size_t> order(rows.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    const List_Row_Key& a = rows[x];
    const List_Row_Key& b = rows[y];
    const int rank_a = Kind_Rank(a.kind), rank_b = Kind_Rank(b.kind);
    // Decided before the direction is looked at, so groups stay on top in a descending list too.
    if (rank_a != rank_b) return rank_a < rank_b;
    const int c = Compare_By_Key(a, b, key);
    // Descending swaps the test instead of reversing the finished list, which would also turn
    // round rows with equal keys.
    return descending ? c > 0 : c < 0;
  });
  return order;
}

}  // namespace tessary::catalogue
