// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/search/search_commands.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>
#include <QTreeView>

#include "core/columns/column_sets.h"
#include "core/search/saved_query.h"
#include "gui/browse/browse_panel.h"
#include "gui/columns/column_editor_dialog.h"
#include "gui/support/command_window.h"
#include "gui/search/name_index_upkeep.h"
#include "gui/search/query_builder_dialog.h"
#include "gui/search/search_conditions.h"
#include "gui/search/search_on_computer_dialog.h"
#include "gui/search/search_panel.h"
#include "gui/search/search_texts.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

using settings::Key;

namespace {

// The commands that stay usable while a search runs: leaving the search
// panel (which stops it), closing the program, help.
const char* const kUsable_While_Running[] = {"Search_A",        "Exit_A",  "Help_A",
                                             "Keyboard_Help_A", "About_A", "Show_Action_A"};
// Commands of the file list's look, which mean nothing in search mode.
const char* const kBrowse_Only[] = {"Files_Large_A",        "Files_Small_A", "Files_List_A",
                                    "Files_Detail_A",       "SortByName_A",  "SortBySize_A",
                                    "SortByType_A",         "SortByDate_A",  "Quick_Info_Toggle_A",
                                    "Files_Next_ViewMode_A"};

QString Query_Filter() {
  return QStringLiteral("search queries (*.tsy_sq)");
}

}  // namespace

// Builds the search panel beside the browse panel and wires the window's actions to it. Without a
// stacked central widget, a catalogue or a cache it returns before the panel is made; the null
// tests of panel_ in the other methods stand for that state.
Search_Commands::Search_Commands(Gui_Context& context, Command_Window& window)
    : QObject(&window), context_(context), window_(window) {
  setObjectName(QStringLiteral("Search_Commands"));
  panels_ = qobject_cast<QStackedWidget*>(window_.centralWidget());
  if (panels_ == nullptr || context_.dm == nullptr || context_.cache == nullptr) return;
  panel_ = new Search_Panel(context_, panels_);
  panels_->addWidget(panel_);
  // Either source is enough: a checked action or the stored setting starts the panel in simple
  // mode.
  panel_->Set_Simple_Mode(Action("Simple_Search_Toggle_A")->isChecked() ||
                          context_.settings->Get_Bool(Key::Simple_Search_Mode));

  // The pickers are callable members, and the commands reach the dialogs through them. An empty
  // optional means the user cancelled, and the command then ends before it changes the mode or the
  // panel.
  pick_query_to_load = [](QWidget* parent, const QString& folder) -> std::optional<QString> {
    QFileDialog dialog(parent, QString(), folder, Query_Filter());
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("tsy_sq"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
  };
  pick_query_to_save = [](QWidget* parent, const QString& folder) -> std::optional<QString> {
    QFileDialog dialog(parent, QString(), folder, Query_Filter());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("tsy_sq"));
    // The dialog asks before overwriting a file.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
  };
  pick_file_to_find = [](QWidget* parent) -> std::optional<QString> {
    const QString file = QFileDialog::getOpenFileName(parent, QString(), QDir::homePath(),
                                                      QStringLiteral("all files (*)"));
    if (file.isEmpty()) return std::nullopt;
    return file;
  };
  search_on_computer = [this](const search::Locate_Item& item) {
    Search_On_Computer(context_, item, &window_);
  };

  auto on = [this](const char* name, auto slot) {
    // A name the window has no action for is passed over. With `this` as the context object, the
    // connections end when this object is destroyed.
    if (QAction* a = Action(name)) connect(a, &QAction::triggered, this, slot);
  };
  on("Search_A", [this](bool checked) { Set_Search_Mode(checked); });
  on("Search_in_Selected_A", [this] { Search_In_Selected(); });
  on("Search_File_In_Catalog_A", [this] { Search_File_In_Catalog(); });
  on("Search_Selected_File_In_Catalog_A", [this] { Search_Selected_File_In_Catalog(); });
  on("Search_Selected_File_On_Computer_A", [this] { Search_Selected_File_On_Computer(); });
  on("Load_Search_Query_A", [this] { Load_Search_Query(); });
  on("Save_Search_Query_A", [this] { Save_Search_Query(); });
  // The removal commands don't test the mode themselves; Update_Actions enables them in search
  // mode alone.
  on("Remove_Selected_A", [this] { panel_->Remove(search::kRemove_Selected); });
  on("Crop_Selected_A", [this] { panel_->Remove(search::kCrop_Selected); });
  on("Crop_Same_Items_A", [this] { panel_->Remove(search::kCrop_Same); });
  on("Simple_Search_Toggle_A", [this](bool checked) { panel_->Set_Simple_Mode(checked); });
  // In search mode the commands of the visible list act on the results.
  on("Select_All_A", [this] {
    if (Search_Mode()) Select_All_Results();
  });
  on("CopyNames_A", [this] {
    if (Search_Mode()) QApplication::clipboard()->setText(Copy_Names_Text());
  });
  on("Custom_Columns_A", [this] {
    if (Search_Mode()) Edit_Search_Columns();
  });
  on("Show_Splitters_A", [this] {
    QSplitter* s = panel_->Splitter();
    // The left part shrinks to its least width and the right part gets the rest: sizes 300 and 700
    // with a least width of 220 become 220 and 780. The max keeps the right part from going
    // negative when the total is smaller than that width.
    const int total = s->sizes().value(0) + s->sizes().value(1);
    const int least = s->widget(0)->minimumSizeHint().width();
    s->setSizes({least, std::max(0, total - least)});
  });
  // The options dialog may have deleted the histories (the panel keeps the
  // settings file up to date at every start) or changed what rows show.
  on("Options_A", [this] {
    panel_->Load_Histories();
    panel_->Translate();
  });
  // Re-texted once the language has been switched, from the menu or the
  // start-up dialog.
  connect(&window_, &Command_Window::Language_Switched, this, [this] {
    panel_->Translate();
    Update_Status();
  });

  connect(panel_, &Search_Panel::Go_To_Requested, this, &Search_Commands::Go_To);
  connect(panel_, &Search_Panel::Run_Started, this, [this] { Lock_Window(true); });
  connect(panel_, &Search_Panel::Run_Finished, this, [this] {
    // The order matters: unlocking enables the remembered actions wholesale, and Update_Actions
    // then disables those that the new results or the focus don't allow.
    Lock_Window(false);
    Update_Actions();
  });
  connect(panel_, &Search_Panel::State_Changed, this, [this] {
    Update_Actions();
    Update_Status();
  });
  connect(&panel_->Conditions(), &Search_Conditions::Query_Builder_Requested, this, [this] {
    QComboBox* name = panel_->Conditions().Name_Box();
    // An empty result leaves the name box as it was.
    if (auto text = Query_Builder_Edit(context_, name->currentText(), &window_))
      name->setEditText(*text);
  });
  panel_->context_menu = [this](const QPoint& pos) { Show_Results_Menu(pos); };

  // The name indexes of the catalogue's disks are brought up to date in the
  // background, with a note in the status bar while one is being built.
  upkeep_ = new Name_Index_Upkeep(context_, this);
  auto* note = new QLabel(&window_);
  note->setObjectName(QStringLiteral("Name_Index_Note_L"));
  window_.statusBar()->addPermanentWidget(note);
  note->hide();
  // The label is the context object, so the connection ends with it. An empty disk name means that
  // no index is being built, and hides the note.
  connect(upkeep_, &Name_Index_Upkeep::Note_Changed, note, [this, note](const QString& disk) {
    note->setVisible(!disk.isEmpty());
    if (disk.isEmpty()) return;
    note->setText(Search_Text(*context_.messages, "MainForm_CD", "Name_Index_Note",
                              "Updating the search index: %1")
                      .arg(disk));
  });
  upkeep_->Schedule();
  // A command may change a listing on this thread (tags, stored texts, a
  // deleted disk): the indexes are looked at again a little later.
  for (QAction* a : window_.findChildren<QAction*>())
    connect(a, &QAction::triggered, upkeep_, [this] { upkeep_->Schedule(); });
  connect(window_.Browse(), &Browse_Panel::State_Changed, this, &Search_Commands::Update_Actions);
  // Lets eventFilter see the window's close event before the window does.
  window_.installEventFilter(this);
  Update_Actions();
}

QAction* Search_Commands::Action(const char* name) const {
  return window_.Action(name);
}

bool Search_Commands::Search_Mode() const {
  return panel_ != nullptr && panels_->currentWidget() == panel_;
}

// Switches the stacked widget between browsing and searching, and brings the actions and the
// status text in line. When the mode is already the wanted one, neither the scope nor the panel is
// touched, so callers that need a certain scope set it afterwards.
void Search_Commands::Set_Search_Mode(bool on, bool reset_scope) {
  if (panel_ == nullptr) return;
  // Other commands come here too, so the check mark is set by hand. setChecked doesn't emit
  // triggered, so this doesn't call the method again.
  Action("Search_A")->setChecked(on);
  if (on == Search_Mode()) return;
  if (on) {
    panels_->setCurrentWidget(panel_);
    // The scope is reset before Enter, which therefore starts from the default scope.
    if (reset_scope) panel_->Set_Scope(search::TSelected{});
    panel_->Enter(window_.Browse()->Tree_Model());
    panel_->Conditions().Name_Box()->setFocus();
  } else {
    // Leaving comes before the switch, while the panel is still the current widget.
    panel_->Leave();
    panels_->setCurrentWidget(window_.Browse());
  }
  for (const char* name : kBrowse_Only) {
    if (QAction* a = Action(name)) a->setEnabled(!on);
  }
  // Runs after the loop has enabled the file list's commands wholesale, so that what the window
  // decides about them has the last word.
  if (!on) window_.Refresh_Actions();
  Update_Actions();
  Update_Status();
}

// Searches in the group or disk of the current tree node. With no valid node the scope keeps its
// default value.
void Search_Commands::Search_In_Selected() {
  if (panel_ == nullptr || panel_->Running()) return;
  const Browse_Panel& browse = *window_.Browse();
  Catalogue_Tree_Model& tree = window_.Browse()->Tree_Model();
  const QModelIndex node = browse.Current_Node();
  search::TSelected scope;
  if (node.isValid()) {
    if (tree.Kind(node) == Node_Kind::Group) {
      scope = {search::kScope_Group, tree.Id(node), From_Q(tree.Text(node))};
    } else {
      // Whatever is not a group, a folder too, stands for its disk. The name is read from the
      // catalogue because a folder node's text would not be the disk's name.
      const std::int32_t disk = tree.Disk_Id(node);
      scope = {search::kScope_Disk, disk, context_.dm->Get_Disk_Name(disk)};
    }
  }
  Set_Search_Mode(true);
  // Has to follow Set_Search_Mode, which resets the scope when it switches. Enter is called again
  // because the switch ran it with the old scope, or not at all if search mode was already on.
  panel_->Set_Scope(scope);
  panel_->Enter(tree);
}

// Describes the focused entry of the visible list, results or files, as something to look for.
// Gives nothing when no row is focused, when the file list shows a group, or when the row is
// neither a file nor a folder.
std::optional<search::Locate_Item> Search_Commands::Focused_Item() const {
  if (panel_ == nullptr) return std::nullopt;
  if (Search_Mode()) return panel_->Focused_Item();
  Browse_Panel& browse = *window_.Browse();
  File_List_Model& list = browse.List_Model();
  const int row = browse.Focused_Row();
  // The focused row is checked against the row count before Kind and Record are asked about it.
  if (row < 0 || row >= list.Rows() || list.Showing_Group()) return std::nullopt;
  const List_Row_Kind kind = list.Kind(row);
  if (kind != List_Row_Kind::File && kind != List_Row_Kind::Folder) return std::nullopt;
  const File_Item_Record& r = list.Record(row);
  return search::Locate_Item_Of_Row(list.Name(row), r.Size, r.Date, kind == List_Row_Kind::Folder,
                                    r.CRC32);
}

void Search_Commands::Search_Selected_File_In_Catalog() {
  if (panel_ == nullptr || panel_->Running()) return;
  const auto item = Focused_Item();
  // Read before the mode changes: Focused_Item looks at the visible list, and after the switch
  // that would be the result list.
  if (!item) return;
  Set_Search_Mode(true);
  panel_->Prefill(*item);
}

void Search_Commands::Search_File_In_Catalog() {
  if (panel_ == nullptr || panel_->Running()) return;
  const auto file = pick_file_to_find(&window_);
  if (!file) return;
  const QFileInfo info(*file);
  // The file may have gone since it was picked; there would be no size or date to search by.
  if (!info.exists()) return;
  const QDateTime time = info.lastModified();
  search::Locate_Item item;
  item.name = From_Q(info.fileName());
  item.is_folder = info.isDir();
  // Folders are given size 0, as the size the file system reports for a directory says nothing
  // about its contents.
  item.size = item.is_folder ? 0 : info.size();
  // Built from the parts of the local time that lastModified returns.
  item.date = Stamp_From_Civil({time.date().year(), time.date().month(), time.date().day(),
                                time.time().hour(), time.time().minute(), time.time().second(), 0});
  Set_Search_Mode(true);
  panel_->Prefill(item);
}

void Search_Commands::Search_Selected_File_On_Computer() {
  if (panel_ == nullptr || panel_->Running()) return;
  if (const auto item = Focused_Item()) search_on_computer(*item);
}

void Search_Commands::Load_Search_Query() {
  if (panel_ == nullptr || panel_->Running()) return;
  const auto file = pick_query_to_load(&window_, To_Q(Search_Panel::Queries_Folder()));
  if (!file) return;
  // The scope is not reset on entering, so the query is loaded over the one the panel already has.
  Set_Search_Mode(true, /*reset_scope=*/false);
  panel_->Load_Query(From_Q(*file));
}

void Search_Commands::Save_Search_Query() {
  if (panel_ == nullptr || panel_->Running()) return;
  auto file = pick_query_to_save(&window_, To_Q(Search_Panel::Queries_Folder()));
  if (!file) return;
  // The test ignores case: "music" becomes "music.tsy_sq", while "Music.TSY_SQ" stays as it is.
  if (!file->endsWith(QStringLiteral(".tsy_sq"), Qt::CaseInsensitive))
    *file += QStringLiteral(".tsy_sq");
  panel_->Save_Query(From_Q(*file));
}

// Edits the search columns within the full group of column sets, since the editor and the store
// both take them together. A cancelled dialog stores nothing.
void Search_Commands::Edit_Search_Columns() {
  columns::Column_Sets sets = columns::Load_Column_Sets(*context_.settings);
  // The panel's own set replaces the stored one, so the editor starts from the columns and widths
  // now in use.
  sets.search = panel_->Column_Set_With_Widths();
  if (!Edit_Columns(context_, sets, columns::Column_Page::Search, &window_)) return;
  columns::Store_Column_Sets(*context_.settings, sets);
  // Comes after the store, so the settings already hold the new set when the panel applies its
  // columns.
  panel_->Apply_Columns();
}

void Search_Commands::Select_All_Results() {
  QTableView* view = panel_->Results_View();
  const int rows = panel_->Results_Model().Rows();
  // With no rows the lower corner would be row -1, which is no valid index.
  if (rows == 0) return;
  // One notice for the whole selection; the focus row stays where it was.
  const QItemSelection all(panel_->Results_Model().index(0, 0),
                           panel_->Results_Model().index(rows - 1, panel_->Results_Model().columnCount() - 1));
  view->selectionModel()->select(all, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QString Search_Commands::Copy_Names_Text() const {
  // The selected results, else all; each with its second column after a blank.
  const Result_List_Model& model = panel_->Results_Model();
  std::vector<std::int32_t> rows = panel_->Selected_Rows();
  // Without a selection the list is filled with the display rows 0 to Rows() - 1, so one loop
  // serves both cases.
  if (rows.empty()) {
    rows.resize(static_cast<std::size_t>(model.Rows()));
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::int32_t>(i);
  }
  QStringList lines;
  for (const std::int32_t r : rows) {
    // Column 1 is asked for only if the model has one; otherwise the second part stays empty.
    const QString second =
        model.columnCount() > 1 ? model.data(model.index(r, 1), Qt::DisplayRole).toString() : QString();
    lines << model.data(model.index(r, 0), Qt::DisplayRole).toString() + QLatin1Char(' ') + second;
  }
  return lines.join(QLatin1Char('\n'));
}

QString Search_Commands::Status_Text() const {
  // As the file list's: one result's type, size and date; else the count and
  // total size of the selected results, or of all results of the page.
  const settings::Message_Catalogue& m = *context_.messages;
  const Result_List_Model& model = panel_->Results_Model();
  const std::vector<std::int32_t> rows = panel_->Selected_Rows();
  // A single selected row is described in full; none or several fall through to the totals.
  if (rows.size() == 1) {
    const int r = rows.front();
    const search::Found_Row& row = model.Row(r);
    return To_Q(m.Cap_Text(settings::cap_File_Type_Title)) + QLatin1Char(' ') + model.Type_Text(r) +
           QLatin1Char(' ') + To_Q(m.Cap_Text(settings::cap_File_Size_Title)) + QLatin1Char(' ') +
           To_Q(m.Size_To_KB_Str(row.Size)) + QLatin1Char(' ') + To_Q(m.Cap_Text(settings::cap_File_Date_Title)) +
           QLatin1Char(' ') + To_Q(m.DateTime_To_Str(row.Date));
  }
  // Summed in 64 bits: three files of 2 GB make 6 GB, more than 32 bits can hold.
  std::int64_t total = 0;
  std::size_t count = rows.size();
  if (rows.empty()) {
    // Nothing selected means the whole page; an empty page gives a count and a total of 0.
    count = static_cast<std::size_t>(model.Rows());
    for (int r = 0; r < model.Rows(); ++r) total += model.Row(r).Size;
  } else {
    for (const std::int32_t r : rows) total += model.Row(r).Size;
  }
  return To_Q(settings::Format_Text(m.Cap_Text(settings::cap_Status_For_Objects),
                                    {std::to_string(count), m.Size_To_Str(total)}));
}

// Sets the commands that depend on the mode, the results and the focus. During a run it enables
// nothing, because Lock_Window has disabled the actions and will restore them itself.
void Search_Commands::Update_Actions() {
  if (panel_ == nullptr) return;
  const bool running = panel_->Running();
  const bool search_mode = Search_Mode();
  const search::Found_Page& page = panel_->Current_Page();
  // The panel's focused row counts only while the panel is the visible one; when browsing, the
  // removal commands stay disabled.
  const bool focused = search_mode && panel_->Focused_Row() >= 0;
  // Outside search mode these two commands belong to the file list, and their state is left alone.
  if (search_mode && !running) {
    // The visible list is the result list.
    Action("CopyNames_A")->setEnabled(page.Count > 0);
    Action("Select_All_A")->setEnabled(page.Count > 0);
  }
  if (!running) {
    Action("Remove_Selected_A")->setEnabled(focused);
    Action("Crop_Selected_A")->setEnabled(focused);
    Action("Crop_Same_Items_A")->setEnabled(search_mode && page.Count > 0);
    // Focused_Item looks at whichever list is visible, so these two commands work from the file
    // list as well as from the results.
    const bool item = Focused_Item().has_value();
    Action("Search_Selected_File_In_Catalog_A")->setEnabled(item);
    Action("Search_Selected_File_On_Computer_A")->setEnabled(item);
  }
}

void Search_Commands::Update_Status() {
  if (panel_ == nullptr) return;
  if (Search_Mode()) {
    window_.Status_Label()->setText(Status_Text());
  } else {
    window_.Status_Label()->setText(window_.Browse()->Status_Text());
  }
}

// Disables the window's actions for the length of a run and restores them afterwards. Only actions
// that were enabled are remembered, so unlocking doesn't switch on one that was disabled before
// the run.
void Search_Commands::Lock_Window(bool locked) {
  if (locked) {
    locked_.clear();
    for (QAction* a : window_.actions()) {
      // An action without an object name can't be compared with the list of usable commands and is
      // left as it is.
      if (!a->isEnabled() || a->objectName().isEmpty()) continue;
      const std::string name = From_Q(a->objectName());
      bool usable = false;
      for (const char* n : kUsable_While_Running) usable = usable || name == n;
      if (usable) continue;
      a->setEnabled(false);
      locked_.push_back(a);
    }
    // The menu bar is disabled as a whole; the usable commands remain enabled as actions of the
    // window.
    window_.menuBar()->setEnabled(false);
    return;
  }
  for (QAction* a : locked_) a->setEnabled(true);
  locked_.clear();
  window_.menuBar()->setEnabled(true);
  // The remembered states date from the start of the run, so the window works out its own again
  // after they are restored.
  window_.Refresh_Actions();
  // Search_A stays usable during a run, so the mode may have changed since the lock; these
  // commands follow the mode as it is now.
  for (const char* name : kBrowse_Only) {
    if (QAction* a = Action(name)) a->setEnabled(!Search_Mode());
  }
}

// Shows the context menu of the results at a global position. The menu lives on the stack, which
// is enough because exec returns only once it has closed.
void Search_Commands::Show_Results_Menu(const QPoint& global_pos) {
  if (panel_->Running()) return;
  QMenu menu(&window_);
  menu.setObjectName(QStringLiteral("Found_PopupMenu"));
  QAction* go_to =
      menu.addAction(Search_Text(*context_.messages, "Find_Params", "GotoFile_B.Caption", "Go to"));
  go_to->setObjectName(QStringLiteral("Go_To_MI"));
  go_to->setEnabled(panel_->Focused_Row() >= 0);
  // Go_To on the panel is what raises Go_To_Requested for the move to the browse panel, handled by
  // Go_To below.
  connect(go_to, &QAction::triggered, panel_, [this] { panel_->Go_To(); });
  menu.addSeparator();
  // The file list's commands, then the result list's own.
  const char* const items[] = {"Execute_A",
                               "Copy_To_A",
                               "CopyNames_A",
                               nullptr,
                               "Remove_Selected_A",
                               "Crop_Selected_A",
                               "Crop_Same_Items_A",
                               nullptr,
                               "Search_Selected_File_In_Catalog_A",
                               "Search_Selected_File_On_Computer_A",
                               nullptr,
                               "Custom_Columns_A",
                               nullptr,
                               "Loan_This_Disk_A",
                               "Properties_A"};
  for (const char* name : items) {
    // A null entry stands for a separator, and a name without an action is left out.
    if (name == nullptr) {
      menu.addSeparator();
    } else if (QAction* a = Action(name)) {
      // These are the window's own actions, not copies, so they appear enabled or disabled as
      // Update_Actions and the window left them. The menu doesn't own them and leaves them alive
      // when it goes.
      menu.addAction(a);
    }
  }
  menu.exec(global_pos);
}

void Search_Commands::Go_To(const catalogue::TFolderPath& path, const std::string& name) {
  // Search mode is left first, so the browse panel is visible and its commands are enabled before
  // it moves to the path.
  Set_Search_Mode(false);
  window_.Browse()->Go_To_Path(path, name);
}

// Stops the search and writes the panel's histories, columns and splitter width to the settings.
// It is run from the window's close event.
void Search_Commands::Store_View_Settings() {
  if (panel_ == nullptr) return;
  panel_->Leave();
  panel_->Store_Histories();
  // A failure to store the columns or the width is reported on stderr and goes no further, so it
  // can't keep the window from closing.
  try {
    settings::Settings& s = *context_.settings;
    // The sets are read afresh and just the search set is replaced, so the others are written back
    // as they were stored.
    columns::Column_Sets sets = columns::Load_Column_Sets(s);
    sets.search = panel_->Column_Set_With_Widths();
    columns::Store_Column_Sets(s, sets);
    const int width = panel_->Splitter()->sizes().value(0);
    // A width of 0, as a collapsed part reports, is not stored, so the last real width is kept.
    if (width > 0) s.Set_Int(Key::Find_Splitter, width);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tessary: search panel settings not saved: %s\n", e.what());
  }
}

bool Search_Commands::eventFilter(QObject* watched, QEvent* event) {
  // Before the window's own close handler writes the view settings: the
  // search stops and the search panel's settings go in first.
  if (watched == &window_ && event->type() == QEvent::Close) Store_View_Settings();
  // The close event is watched but not consumed: the base class returns false, and the window goes
  // on to handle it.
  return QObject::eventFilter(watched, event);
}

}  // namespace tessary::gui
