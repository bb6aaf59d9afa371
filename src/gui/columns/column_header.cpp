// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/columns/column_header.h"

#include "gui/support/qt_text.h"

namespace tessary::gui {

// Answers a list model's header questions from its column set, with the section as index into the
// columns; a vertical header, a section out of range or another role gets an empty QVariant, which
// leaves the view its default.
QVariant Column_Header_Data(const std::vector<columns::List_Column>& columns, int section,
                            Qt::Orientation orientation, int role) {
  if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(columns.size()))
    return {};
  const columns::List_Column& c = columns[static_cast<std::size_t>(section)];
  if (role == Qt::DisplayRole) return To_Q(c.caption);
  if (role == Qt::TextAlignmentRole && c.align == columns::Column_Align::Right) {
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  }
  return {};
}

}  // namespace tessary::gui
