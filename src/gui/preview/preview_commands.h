// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window's preview pane and properties: the pane docked below the
// lists (it can be undocked and docked again), its two toggles and pop-up
// menu, its refresh at every change of the browse position or focused row,
// the "Properties" command for groups, folders, files and disks (disks go
// to the disk property dialog), and "Alt naming".

#include <QObject>
#include <cstdint>
#include <string>

#include "gui/preview/file_property_dialog.h"
#include "gui/support/gui_context.h"

class QDockWidget;

namespace tessary::gui {

class Command_Window;
class Disk_Commands;
class Search_Commands;
class Search_Panel;
class TMain_Preview;

class Preview_Commands final : public QObject {
  Q_OBJECT
 public:
  Preview_Commands(Gui_Context& context, Command_Window& window, Search_Commands& search,
                   Disk_Commands& disks);
  ~Preview_Commands() override;

  TMain_Preview* Pane() const { return pane_; }
  QDockWidget* Dock() const { return dock_; }

  // The stored body of the focused file row (body -1 when none).
  Stored_Body_Info Focused_Body() const;

  // Shows the current disk and the focused file's body; enables the
  // commands that depend on them.
  void Update();
  // "Properties" / "Switch Properties".
  void Show_Properties();
  // "Alt naming".
  void Alt_Naming();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The active page and the pane's height into the settings.
  void Store_View_Settings();
  // The dock's title, the pane's pages and the pane's own menu entry in the
  // current language (at start and after a language switch).
  void Translate();
  void Apply_Toggles();
  // Properties of the focused search result (file or folder).
  void Show_Result_Properties(Search_Panel& panel);
  void Refresh_List_Keeping_Row();

  Gui_Context& context_;
  Command_Window& window_;
  Search_Commands& search_;
  Disk_Commands& disks_;
  QDockWidget* dock_;
  TMain_Preview* pane_;
  // The body shown on the file page: another update for it reloads nothing.
  std::int32_t shown_disk_ = -1;
  std::int32_t shown_body_ = -1;
};

}  // namespace tessary::gui
