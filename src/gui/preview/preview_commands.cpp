// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/preview/preview_commands.h"

#include <QAction>
#include <QDockWidget>
#include <QEvent>
#include <QMenu>
#include <QStackedWidget>
#include <QTreeView>

#include "core/settings/settings.h"
#include "gui/disks/disk_commands.h"
#include "gui/support/form_text.h"
#include "gui/disks/several_disks_dialog.h"
#include "gui/browse/browse_panel.h"
#include "gui/support/command_window.h"
#include "gui/preview/preview_pane.h"
#include "gui/preview/alt_naming_dialog.h"
#include "gui/search/search_commands.h"
#include "gui/search/search_panel.h"
#include "gui/support/base_form.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

using settings::Key;

// Ties the preview pane and its dock to the main window: it builds both, connects the window's
// toggles and commands, and follows the browse panel. State_Changed leads to Update, which asks
// Focused_Body for the row's stored body, hands it to the pane and sets which commands are
// enabled. A toggle goes through Apply_Toggles first, which resets shown_disk_ and shown_body_ so
// that Update loads a focused body again. The properties commands choose the search results, the
// list or the tree as their source and open the matching dialog. View settings are stored when the
// window closes and again on destruction.
Preview_Commands::Preview_Commands(Gui_Context& context, Command_Window& window,
                                   Search_Commands& search, Disk_Commands& disks)
    : QObject(&window), context_(context), window_(window), search_(search), disks_(disks) {
  setObjectName(QStringLiteral("Preview_Commands"));
  pane_ = new TMain_Preview(context_);
  dock_ = new QDockWidget(&window_);
  dock_->setObjectName(QStringLiteral("Main_Preview_Dock"));
  dock_->setWidget(pane_);
  dock_->setAllowedAreas(Qt::BottomDockWidgetArea | Qt::RightDockWidgetArea);
  // Without the closable feature the dock has no close button, so its visibility stays tied to the
  // two toggles in Apply_Toggles.
  dock_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  window_.addDockWidget(Qt::BottomDockWidgetArea, dock_);
  // The stored height is raised to at least 120: a setting of 40 gives 120, one of 300 stays 300.
  window_.resizeDocks({dock_}, {std::max(120, context_.settings->Get_Int(Key::Preview_Splitter))},
                      Qt::Vertical);
  QFont font;
  if (Font_From_Setting(*context_.settings, Key::PreviewText_Font, font))
    pane_->Set_Text_Font(font);

  // The pop-up menu: the main window's entries in its own order.
  QMenu* menu = pane_->Popup_Menu();
  // These are the window's own action objects, so the enabled state that Update sets shows in this
  // menu too.
  for (const char* n : {"Preview_Toggle_A", "Disk_Preview_Toggle_A", "SaveAs_FileBody_A"})
    menu->addAction(window_.Action(n));
  menu->addSeparator();
  for (const char* n : {"Open_FileBody_A", "View_FileBody_A"}) menu->addAction(window_.Action(n));
  menu->addSeparator();
  QAction* copy = menu->addAction(QString());
  // Translate finds the entry by this name and gives it its text; until then the text is empty, so
  // the name must be set before that call.
  copy->setObjectName(QStringLiteral("Copy_Preview_A"));
  Translate();
  connect(&window_, &Command_Window::Language_Switched, this, &Preview_Commands::Translate);
  connect(copy, &QAction::triggered, pane_, &TMain_Preview::Copy_Preview);
  menu->addAction(window_.Action("Search_Text_in_Preview_A"));

  // Connects a window action by name and skips names the window does not have. With this object as
  // the receiver, the connections end when it is destroyed.
  auto on = [this](const char* name, auto slot) {
    if (QAction* a = window_.Action(name)) connect(a, &QAction::triggered, this, slot);
  };
  // The toggles are also set from the settings at start-up.
  for (const char* n : {"Disk_Preview_Toggle_A", "Preview_Toggle_A"}) {
    // Uses toggled, not triggered, because triggered is not emitted when code changes the check
    // state.
    connect(window_.Action(n), &QAction::toggled, this, [this] { Apply_Toggles(); });
  }
  on("Search_Text_in_Preview_A", [this] { pane_->Find_In_Preview(); });
  on("Properties_A", [this] { Show_Properties(); });
  on("Switch_Properties_A", [this] { Show_Properties(); });
  on("Alt_Naming_A", [this] { Alt_Naming(); });
  connect(window_.Browse(), &Browse_Panel::State_Changed, this, &Preview_Commands::Update);

  // Brings pane and dock in line with the current toggles, since toggled is emitted only on a
  // change.
  Apply_Toggles();
  // Lets eventFilter see the window's Close event while the dock is still shown.
  window_.installEventFilter(this);
  // The page shown at start, once the window has restored the toggles.
  QMetaObject::invokeMethod(
      this, [this] { pane_->Set_Active_Page(context_.settings->Get_Int(Key::Preview_ActivePage)); },
      Qt::QueuedConnection);
  Update();
}

// The pane and the dock are read here, so this object must be destroyed before them. A dock
// already hidden by then leaves the height stored at closing untouched.
Preview_Commands::~Preview_Commands() { Store_View_Settings(); }

// Both values are written in one try block: if the page cannot be written, the height is not
// attempted. Nothing derived from std::exception leaves this method, which matters because the
// destructor calls it.
void Preview_Commands::Store_View_Settings() {
  try {
    context_.settings->Set_Int(Key::Preview_ActivePage, pane_->Active_Page());
    // The height only while the pane is docked and shown: by the time the
    // window is gone it is hidden, so it is taken as the window closes.
    if (!dock_->isFloating() && dock_->isVisible())
      context_.settings->Set_Int(Key::Preview_Splitter, dock_->height());
  } catch (const std::exception&) {
    // The page shown at start is not kept when the settings cannot be written.
  }
}

// A filter runs before the window handles the event itself, so the dock is measured before closing
// hides it. The event is only observed and still reaches the window.
bool Preview_Commands::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_ && event->type() == QEvent::Close) Store_View_Settings();
  return QObject::eventFilter(watched, event);
}

void Preview_Commands::Translate() {
  dock_->setWindowTitle(Form_Text(*context_.messages, "Main_Preview", "Caption", "Preview"));
  pane_->Translate();
  // Translated like the window's own actions.
  if (auto* copy = pane_->Popup_Menu()->findChild<QAction*>(QStringLiteral("Copy_Preview_A"))) {
    // An empty caption means there is no translation, and the English text is used instead.
    const settings::Translation t = context_.messages->Find_Translation("MainForm_CD", "Copy_Preview_A");
    copy->setText(t.caption.empty() ? QStringLiteral("Copy to clipboard") : To_Q(t.caption));
  }
}

void Preview_Commands::Apply_Toggles() {
  const bool disk = window_.Action("Disk_Preview_Toggle_A")->isChecked();
  const bool file = window_.Action("Preview_Toggle_A")->isChecked();
  // The pages must be switched before Update runs: Show_Disk and Show_File_Body return at once
  // while their page is off.
  pane_->Set_Pages(disk, file);
  dock_->setVisible(disk || file);
  // Pages turned on show the current state at once.
  shown_disk_ = shown_body_ = -1;
  Update();
}

// The fields are filled only after every check has passed, so each early return gives the default
// record with body -1 and no listing. Callers can therefore test the body number alone.
Stored_Body_Info Preview_Commands::Focused_Body() const {
  Stored_Body_Info info;
  Browse_Panel* browse = window_.Browse();
  const int row = browse->Focused_Row();
  if (row < 0 || browse->List_Model().Showing_Group() || context_.cache == nullptr) return info;
  if (browse->List_Model().Kind(row) != List_Row_Kind::File) return info;
  const File_Item_Record& r = browse->List_Model().Record(row);
  // Stored bodies have numbers above zero; zero or less means the file has none.
  if (r.Id_in_FS <= 0) return info;
  info.listing = context_.cache->Cached(browse->Current_Disk());
  if (info.listing == nullptr) return info;
  info.body = r.Id_in_FS;
  info.size = r.Size;
  info.file_name = std::string(browse->List_Model().Name(row));
  return info;
}

// Runs on each change of the browse position, so it must stay cheap when nothing relevant changed.
// The pane itself skips a disk it already shows; for the file page the comparison is made here.
void Preview_Commands::Update() {
  Browse_Panel* browse = window_.Browse();
  // Zero and negative disk numbers all become -1, the value that shown_disk_ uses for no disk.
  const std::int32_t disk = browse->Current_Disk() > 0 ? browse->Current_Disk() : -1;
  const Stored_Body_Info body = Focused_Body();
  if (pane_->Disk_Page_On()) pane_->Show_Disk(disk);
  // Body numbers belong to one listing, so the disk is compared as well: body 5 of disk 2 is not
  // body 5 of disk 3. Moving from body 5 to a row without one passes -1 on, which clears the page.
  if (pane_->File_Page_On() && (body.body != shown_body_ || disk != shown_disk_)) {
    shown_disk_ = disk;
    shown_body_ = body.body;
    pane_->Show_File_Body(body.listing, body.body, body.size, body.file_name);
  }
  const bool stored = body.body > 0;
  for (const char* n : {"SaveAs_FileBody_A", "Open_FileBody_A", "View_FileBody_A"}) {
    if (QAction* a = window_.Action(n)) a->setEnabled(stored);
  }
  // Properties need an open catalogue and something to describe, either a tree node or a focused
  // row.
  const bool open = context_.dm != nullptr;
  const QModelIndex node = browse->Current_Node();
  window_.Action("Properties_A")
      ->setEnabled(open && (node.isValid() || browse->Focused_Row() >= 0));
  window_.Action("Switch_Properties_A")->setEnabled(window_.Action("Properties_A")->isEnabled());
  // Alternative names belong to a disk's files, so a group view, an empty list or a catalogue that
  // is not writable disables the command.
  window_.Action("Alt_Naming_A")
      ->setEnabled(context_.Writable() && !browse->List_Model().Showing_Group() &&
                   browse->Current_Disk() > 0 && browse->List_Model().Rows() > 0);
  // Depends on the pane being shown, not on there being text; Find_In_Preview does nothing when it
  // has no text to search.
  window_.Action("Search_Text_in_Preview_A")
      ->setEnabled(pane_->isVisibleTo(dock_) || dock_->isVisible());
}

// Finds the focused row again by name, because its number may stand for another entry after the
// refresh. The name is copied beforehand; without a focused row, or when the name is gone, the
// current row is left as the refresh made it.
void Preview_Commands::Refresh_List_Keeping_Row() {
  Browse_Panel* browse = window_.Browse();
  const int row = browse->Focused_Row();
  const std::string name = row >= 0 ? std::string(browse->List_Model().Name(row)) : std::string();
  browse->Refresh();
  const int again = name.empty() ? -1 : browse->List_Model().Find_Row(name);
  if (again >= 0) {
    QAbstractItemView* view = browse->List_View();
    view->setCurrentIndex(browse->List_Model().index(again, 0));
  }
}

// Chooses who answers: the search results when they are the page in front, the list when it has
// the focus and a row, otherwise the tree's current node. Any other page in front opens nothing.
void Preview_Commands::Show_Properties() {
  if (context_.dm == nullptr) return;
  Browse_Panel* browse = window_.Browse();
  auto* stack = qobject_cast<QStackedWidget*>(window_.centralWidget());
  const settings::Message_Catalogue& m = *context_.messages;
  if (stack != nullptr && stack->currentWidget() != browse) {
    if (search_.Panel() != nullptr && stack->currentWidget() == search_.Panel())
      Show_Result_Properties(*search_.Panel());
    return;
  }
  Catalogue_Tree_Model& tree = browse->Tree_Model();
  File_List_Model& list = browse->List_Model();
  auto edit_disk = [this](std::int32_t disk) { disks_.Edit_Properties(disk); };
  // Adds a caption and a value together, so both lists have the same length and belong together by
  // position.
  auto lines = [](const Quick_Info& q) {
    Info_Lines_Rec rec;
    rec.Name = q.name;
    for (const auto& [caption, value] : q.lines) {
      rec.Captions << caption;
      rec.Values << value;
    }
    return rec;
  };
  // The list answers when it has the focus and a row (focused or selected:
  // Ctrl+A selects without focusing one); otherwise the tree's node.
  const std::vector<int> selected = browse->Selected_Rows();
  int row = browse->Focused_Row();
  // A single selected row stands in for a missing focused one; with several selected, row stays -1
  // and the branch for many rows takes over.
  if (row < 0 && selected.size() == 1) row = selected.front();
  const bool from_list = browse->List_View()->hasFocus() && (row >= 0 || !selected.empty());
  if (!from_list) {
    const QModelIndex node = browse->Current_Node();
    if (!node.isValid()) return;
    const Quick_Info q = browse->Quick_Info_For_Node(node);
    switch (tree.Kind(node)) {
      case Node_Kind::Group:
        Show_Group_Properties(context_, lines(q), q.title, &window_);
        break;
      case Node_Kind::Disk:
        edit_disk(tree.Disk_Id(node));
        break;
      case Node_Kind::Folder:
        Show_Folder_Properties(context_, lines(q), q.title, &window_);
        break;
    }
    return;
  }
  // Several rows: disks go to the multi-disk edit; other rows have no
  // dialog for many.
  if (selected.size() > 1) {
    std::vector<std::int32_t> disks;
    for (int r : selected) {
      // One row that is not a disk ends the command: three disks and a folder selected together
      // open no dialog.
      if (list.Kind(r) != List_Row_Kind::Disk) return;
      disks.push_back(list.Record(r).ID);
    }
    // Taken before the dialog opens, so that the tree can be rebuilt for the group it was opened
    // from.
    const std::int32_t group = tree.Group_Of(browse->Current_Node());
    if (Edit_Several_Disks_Dialog(&window_, context_, disks)) {
      browse->Build_Tree(group);
      window_.Refresh_Actions();
    }
    return;
  }
  // The row is valid here: with no focused row, one selected row was taken over, several returned
  // above, and none went to the tree.
  const File_Item_Record& r = list.Record(row);
  const Quick_Info q = browse->Quick_Info_For_Rows();
  switch (list.Kind(row)) {
    case List_Row_Kind::Group: {
      Info_Lines_Rec rec = lines(q);
      // The list's caption replaces the name from the quick info; the other lines stay as they
      // are.
      rec.Name = list.Caption(row);
      Show_Group_Properties(context_, rec, q.title, &window_);
      break;
    }
    case List_Row_Kind::Disk:
      edit_disk(r.ID);
      break;
    case List_Row_Kind::Folder:
      Show_Folder_Properties(context_, lines(q), q.title, &window_);
      break;
    case List_Row_Kind::File: {
      const std::int32_t disk = browse->Current_Disk();
      File_Info_Rec info;
      info.File_ID = r.ID;
      info.Name = To_Q(list.Name(row));
      info.Size_Text = To_Q(m.Size_To_Str_Exact(r.Size));
      info.Date_Text = list.Date_Text(row);
      info.Type_Text = list.Type_Text(row);
      info.Icon = list.Icon(row);
      catalogue::T_Disk_Params p;
      // When the disk's parameters cannot be read, the disk name stays empty and the dialog still
      // opens.
      if (context_.dm->Get_Disk_Params(disk, p)) info.Disk_Name = To_Q(p.Name);
      // Stays empty when the listing is not cached or has no path for the file. Leading slashes
      // are removed, so "/docs/letters" is shown as "docs/letters".
      QString path;
      if (catalogue::TDm_Disk* l = context_.cache->Cached(disk)) {
        catalogue::TFolderPath fp;
        if (l->File_Path(r.ID, fp)) path = To_Q(fp.Text);
      }
      while (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
      info.Path_Text = path;
      // Passing false for search mode lets the alternative name be changed; the list is refreshed
      // only when one was written.
      if (Show_File_Properties(context_, disk, info, false, q.title, Focused_Body(), &window_)) {
        Refresh_List_Keeping_Row();
      }
      break;
    }
  }
}

// Works from the result row alone and not from the browse panel, since a result may lie on a disk
// other than the current one. Without a focused row nothing opens.
void Preview_Commands::Show_Result_Properties(Search_Panel& panel) {
  const int row = panel.Focused_Row();
  if (row < 0 || context_.cache == nullptr) return;
  const settings::Message_Catalogue& m = *context_.messages;
  const Result_List_Model& results = panel.Results_Model();
  const search::Found_Row& r = results.Row(row);
  // A disk result: the multi-disk edit for the disks of all selected
  // results (one id per selected result).
  if (r.Is_Disk()) {
    std::vector<std::int32_t> disks;
    for (const std::int32_t selected : panel.Selected_Rows()) disks.push_back(results.Row(selected).Disk_ID);
    // Falls back to the focused result when no row is selected, so the dialog gets at least one
    // disk.
    if (disks.empty()) disks.push_back(r.Disk_ID);
    Edit_Several_Disks_Dialog(&window_, context_, disks);
    return;
  }
  auto cap = [&m](int id) { return To_Q(m.Cap_Text(id)); };
  if (r.Is_Folder()) {
    Info_Lines_Rec rec;
    rec.Name = results.Name(row);
    // Captions and values are matched by position, so both lists must keep the same order.
    rec.Captions = {cap(settings::cap_Folder_Create_Date), cap(settings::cap_Folder_Size),
                    cap(settings::cap_Folder_Sub_Folders), cap(settings::cap_Folder_Sub_Files)};
    rec.Values = {To_Q(m.DateTime_To_Str(r.Date)), To_Q(m.Size_To_Str_Exact(r.Size)),
                  QString::number(r.Sub_Folders()), QString::number(r.Sub_Files())};
    Show_Folder_Properties(context_, rec, cap(settings::cap_Selected_Folder_Title), &window_);
    return;
  }
  File_Info_Rec info;
  info.File_ID = r.ID;
  info.Name = results.Name(row);
  info.Size_Text = To_Q(m.Size_To_Str_Exact(r.Size));
  info.Date_Text = To_Q(m.DateTime_To_Str(r.Date));
  info.Type_Text = results.Type_Text(row);
  info.Icon = results.Icon(row);
  catalogue::T_Disk_Params p;
  if (context_.dm->Get_Disk_Params(r.Disk_ID, p)) info.Disk_Name = To_Q(p.Name);
  if (r.Path_Text) info.Path_Text = To_Q(*r.Path_Text);
  Stored_Body_Info body;
  // Only a result with a stored body fills this record; otherwise its body stays -1 and its
  // listing null.
  if (r.Id_in_FS() > 0) {
    body.listing = context_.cache->Get_Listing(r.Disk_ID).get();
    body.body = r.Id_in_FS();
    body.size = r.Size;
    body.file_name = From_Q(info.Name);
  }
  // Search results show the alternative name but do not change it.
  Show_File_Properties(context_, r.Disk_ID, info, true, cap(settings::cap_Selected_File_Title),
                       body, &window_);
}

// Checks for itself what Update checks for enabling the command, except for the number of rows.
// The list is refreshed only when the dialog reports a change.
void Preview_Commands::Alt_Naming() {
  Browse_Panel* browse = window_.Browse();
  if (!context_.Writable() || browse->List_Model().Showing_Group() || browse->Current_Disk() <= 0)
    return;
  if (Edit_Alt_Names(context_, browse->List_Model(), &window_)) Refresh_List_Keeping_Row();
}

}  // namespace tessary::gui
