// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/options/options_commands.h"

#include <QApplication>
#include <QFont>
#include <QListView>
#include <QTreeView>
#include <algorithm>

#include "core/columns/column_sets.h"
#include "gui/browse/browse_panel.h"
#include "gui/columns/column_editor_dialog.h"

namespace tessary::gui {

using settings::Key;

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

bool Run_Custom_Columns_Command(Gui_Context& context, Browse_Panel& browse, QWidget& main_window) {
  columns::Column_Sets sets = columns::Load_Column_Sets(*context.settings);
  // The widths the user dragged count as the view set's widths.
  std::vector<columns::List_Column> shown = browse.List_Model().Columns();
  for (std::size_t c = 0; c < shown.size(); ++c) {
    shown[c].width =
        std::max(columns::kMin_Column_Width, browse.Details()->columnWidth(static_cast<int>(c)));
  }
  sets.view = columns::Column_Set_Of(shown);
  if (!Edit_Columns(context, sets, columns::Column_Page::View, &main_window)) return false;
  columns::Store_Column_Sets(*context.settings, sets);
  browse.Refresh();
  Apply_List_Column_Widths(browse);
  return true;
}

}  // namespace tessary::gui
