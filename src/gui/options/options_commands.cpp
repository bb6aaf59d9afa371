// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/options/options_commands.h"

#include <QApplication>
#include <QFont>
#include <QHeaderView>
#include <QListView>
#include <QTreeView>
#include <algorithm>

#include "core/columns/column_sets.h"
#include "gui/browse/browse_panel.h"
#include "gui/columns/column_editor_dialog.h"

namespace tessary::gui {

using settings::Key;

// The position in the model's column list is also the view's column index.
void Apply_List_Column_Widths(Browse_Panel& browse) {
  const auto& columns = browse.List_Model().Columns();
  for (std::size_t c = 0; c < columns.size(); ++c)
    browse.Details()->setColumnWidth(static_cast<int>(c), columns[c].width);
}

void Apply_Display_Settings(Gui_Context& context, Browse_Panel& browse, QWidget& main_window) {
  const settings::Settings& s = *context.settings;
  context.messages->Set_Size_Units(s.Get_Bool(Key::FileSize_IECprefixes));
  QApplication::setLayoutDirection(s.Get_Bool(Key::BiDi_RTL_Texts) ? Qt::RightToLeft
                                                                   : Qt::LeftToRight);
  // The main font first: the list's and the tree's own fonts then win over it.
  QFont font;
  // `font` is reused for all three settings, and each widget is touched only when its own call
  // returned true; otherwise it keeps the font it has.
  if (Font_From_Setting(s, Key::Main_Font, font)) main_window.setFont(font);
  if (Font_From_Setting(s, Key::FileList_Font, font)) {
    browse.Details()->setFont(font);
    browse.Icons()->setFont(font);
  }
  if (Font_From_Setting(s, Key::Tree_Font, font)) browse.Tree()->setFont(font);
  browse.Tree()->setMouseTracking(s.Get_Bool(Key::Tree_HotTrack));
  // Alternative names, colours, hints and the columns; the shown folder is
  // filled again with them.
  browse.Refresh();
  Apply_List_Column_Widths(browse);
}

Options_Result Run_Options_Command(Gui_Context& context, Browse_Panel& browse, QWidget& main_window,
                                   Options_Start start) {
  const Options_Result result = Run_Options_Dialog(context, start, &main_window);
  if (result.applied) Apply_Display_Settings(context, browse, main_window);
  return result;
}

std::vector<columns::List_Column> Shown_List_Columns(Browse_Panel& browse) {
  std::vector<columns::List_Column> shown = browse.List_Model().Columns();
  QHeaderView* header = browse.Details()->header();
  for (std::size_t c = 0; c < shown.size(); ++c) {
    // The last column is stretched over what the others leave: that width
    // is the window's, not the user's, and stays the column's own.
    const bool stretched = header->stretchLastSection() && c + 1 == shown.size();
    if (!stretched) {
      shown[c].width =
          std::max(columns::kMin_Column_Width, browse.Details()->columnWidth(static_cast<int>(c)));
    }
  }
  return shown;
}

void Fit_List_Columns(Browse_Panel& browse) {
  QTreeView* view = browse.Details();
  const std::vector<columns::List_Column>& columns = browse.List_Model().Columns();
  const int count = static_cast<int>(columns.size());
  std::vector<int> widths(columns.size());
  for (int c = 0; c < count; ++c) widths[static_cast<std::size_t>(c)] = columns[static_cast<std::size_t>(c)].width;
  // Shown only in the details view; in an icon mode the widths stay.
  if (!view->isVisible()) {
    for (int c = 0; c < count; ++c) view->setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
    return;
  }
  // Narrower columns, the widest first, until every column is in view.
  const int room = std::max(view->viewport()->width(), 200);
  auto total = [&] {
    int t = 0;
    for (int w : widths) t += w;
    return t;
  };
  while (total() > room) {
    auto widest = std::max_element(widths.begin(), widths.end());
    if (*widest <= columns::kMin_Column_Width) break;
    *widest = std::max(columns::kMin_Column_Width, *widest - std::max(1, (total() - room) / count + 1));
  }
  for (int c = 0; c < count; ++c) view->setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
}

bool Run_Custom_Columns_Command(Gui_Context& context, Browse_Panel& browse, QWidget& main_window) {
  columns::Column_Sets sets = columns::Load_Column_Sets(*context.settings);
  // The widths the user dragged count as the view set's widths.
  const std::vector<columns::List_Column> shown = Shown_List_Columns(browse);
  sets.view = columns::Column_Set_Of(shown);
  if (!Edit_Columns(context, sets, columns::Column_Page::View, &main_window)) return false;
  columns::Store_Column_Sets(*context.settings, sets);
  browse.Refresh();
  Fit_List_Columns(browse);
  return true;
}

}  // namespace tessary::gui
