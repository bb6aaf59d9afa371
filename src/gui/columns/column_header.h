// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The header of a list shown by a column set (the file list, the search
// results): the column's caption, and right alignment for a column of
// numbers. Both list models answer headerData with it.

#include <QVariant>
#include <vector>

#include "core/columns/column_sets.h"

namespace tessary::gui {

QVariant Column_Header_Data(const std::vector<columns::List_Column>& columns, int section,
                            Qt::Orientation orientation, int role);

}  // namespace tessary::gui
