// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/exchange/exchange_commands.h"

#include <QAbstractItemView>
#include <QAction>
#include <QDate>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QListView>
#include <QTableView>
#include <QTreeView>

#include "core/archive/catalogue_archive.h"
#include "core/base/error.h"
#include "core/settings/messages.h"
#include "core/settings/paths.h"
#include "gui/browse/catalogue_tree_model.h"
#include "gui/exchange/exchange_dialog.h"
#include "gui/browse/browse_panel.h"
#include "gui/support/command_window.h"
#include "gui/search/result_list_model.h"
#include "gui/search/search_commands.h"
#include "gui/search/search_panel.h"
#include "gui/support/qt_text.h"
#include "gui/support/worker.h"

namespace tessary::gui {

namespace {

// Connects the archive and exchange actions of the window to their work and keeps them enabled or
// disabled as the selection changes. Saving and restoring run inside a Progress_Dialog and report
// through the prompter, while export and import share Run_Exchange and its dialog. The file choice
// and the running of the exchange dialog go through the assignable members choose_archive and
// run_dialog. After a restore or an import the browse tree is built again, because what it showed
// may no longer match the catalogue.
const char* const kArchive_Filter = "Tessary archive (*.tsa)";

// The problems check found, one a line (the first ten, then how many more).
std::string Problem_Lines(const settings::Message_Catalogue& m,
                          const std::vector<catalogue::Check_Problem>& problems) {
  // With 13 problems the text has ten lines and then "… and 3 more"; with exactly ten there is no
  // closing line.
  constexpr std::size_t kShown = 10;
  std::string text;
  for (std::size_t i = 0; i < problems.size() && i < kShown; ++i) {
    // The line break goes before each line but the first, so the text does not end in one.
    text += (i == 0 ? "" : "\n") + problems[i].Line();
  }
  if (problems.size() > kShown) {
    text += "\n" + settings::Format_Text(m.Section_Text("Archive", "More_Problems", "… and %s more"),
                                         {std::to_string(problems.size() - kShown)});
  }
  return text;
}

}  // namespace

// The window is the QObject parent and so owns this object. Update_Actions is called once at the
// end, to set the actions before the first signal arrives.
Exchange_Commands::Exchange_Commands(Gui_Context& context, Command_Window& window,
                                     Search_Commands& search)
    : QObject(&window), context_(context), window_(window), search_(search) {
  setObjectName(QStringLiteral("Exchange_Commands"));
  auto on = [this](const char* name, auto slot) {
    // A name the window has no action for is passed over.
    if (QAction* a = window_.Action(name)) connect(a, &QAction::triggered, this, slot);
  };
  on("Pack_To_Arc_A", [this] { Save_To_Archive(); });
  on("Extract_From_Arc_A", [this] { Open_From_Archive(); });
  on("Export_To_Exchange_A", [this] { Export_To_Exchange(); });
  on("Import_From_Exchange_A", [this] { Import_From_Exchange(); });
  Browse_Panel* browse = window_.Browse();
  connect(browse, &Browse_Panel::State_Changed, this, &Exchange_Commands::Update_Actions);
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(browse->Details()),
                                  static_cast<QAbstractItemView*>(browse->Icons())}) {
    // A view may be missing or have no selection model; it is then left unconnected.
    if (view != nullptr && view->selectionModel() != nullptr) {
      connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
              &Exchange_Commands::Update_Actions);
    }
  }
  {
    // In search mode the disks to export come from the selected results, so their selection must
    // refresh the actions as well.
    if (Search_Panel* panel = search_.Panel(); panel != nullptr &&
                                               panel->Results_View() != nullptr &&
                                               panel->Results_View()->selectionModel() != nullptr) {
      connect(panel->Results_View()->selectionModel(), &QItemSelectionModel::selectionChanged, this,
              &Exchange_Commands::Update_Actions);
    }
  }
  choose_archive = [this](bool save, const QString& proposal) {
    const QString filter = QString::fromUtf8(kArchive_Filter);
    // Saving offers the whole proposed path, file name included; opening uses just its folder as
    // the starting place.
    QString path = save ? QFileDialog::getSaveFileName(&window_, QString(), proposal, filter)
                        : QFileDialog::getOpenFileName(&window_, QString(),
                                                       QFileInfo(proposal).path(), filter);
    if (save && !path.isEmpty() && QFileInfo(path).suffix().isEmpty())
      path += QStringLiteral(".tsa");
    return path;
  };
  run_dialog = [](TExchange& dialog) { dialog.exec(); };
  Update_Actions();
}

// Gathers the disks an export would take. In search mode these are the disks of the selected
// results, in order of first appearance: rows on disks 4, 4 and 2 give 4, 2. Otherwise the browse
// panel's current disk wins, and without one the selected disk rows of the list are taken. With no
// catalogue the result is empty, which Update_Actions relies on as a "nothing to export".
std::vector<std::int32_t> Exchange_Commands::Selected_Disks() const {
  std::vector<std::int32_t> disks;
  if (context_.dm == nullptr) return disks;
  if (search_.Search_Mode()) {
    Search_Panel* panel = search_.Panel();
    for (const std::int32_t row : panel->Selected_Rows()) {
      // Skips a selected row that the results model does not hold.
      if (row < 0 || row >= panel->Results_Model().Rows()) continue;
      const std::int32_t disk = panel->Results_Model().Row(row).Disk_ID;
      if (std::find(disks.begin(), disks.end(), disk) == disks.end()) disks.push_back(disk);
    }
    return disks;
  }
  Browse_Panel* browse = window_.Browse();
  // A current disk is the whole answer; rows selected in the list beside it are not looked at.
  if (browse->Current_Disk() > 0) return {browse->Current_Disk()};
  File_List_Model& list = browse->List_Model();
  for (const int row : browse->Selected_Rows()) {
    // Rows of other kinds, such as groups, are passed over.
    if (list.Kind(row) == catalogue::List_Row_Kind::Disk) disks.push_back(list.Record(row).ID);
  }
  return disks;
}

// The group an import is aimed at: the tree node itself when it is a group, else the group of the
// current disk, else 0. The catalogue is asked only when there is a current disk.
std::int32_t Exchange_Commands::Selected_Group() const {
  Browse_Panel* browse = window_.Browse();
  const QModelIndex node = browse->Current_Node();
  if (!node.isValid()) return 0;
  if (browse->Tree_Model().Kind(node) == Node_Kind::Group) return browse->Tree_Model().Id(node);
  return browse->Current_Disk() > 0 ? context_.dm->Get_Disk_Group(browse->Current_Disk()) : 0;
}

// Export also needs at least one selected disk; the other three actions need just an open
// catalogue.
void Exchange_Commands::Update_Actions() {
  const bool open = context_.dm != nullptr;
  auto set = [this](const char* name, bool enabled) {
    if (QAction* a = window_.Action(name)) a->setEnabled(enabled);
  };
  set("Pack_To_Arc_A", open);
  set("Extract_From_Arc_A", open);
  set("Export_To_Exchange_A", open && !Selected_Disks().empty());
  set("Import_From_Exchange_A", open);
}

void Exchange_Commands::Save_To_Archive() {
  if (context_.dm == nullptr) return;
  // Gives a name such as 2024_05_07.tsa in the documents folder; with the year first, the names
  // sort by date.
  const QString proposal = To_Q(settings::Documents_Folder()) + QLatin1Char('/') +
                           QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd")) +
                           QStringLiteral(".tsa");
  const QString chosen = choose_archive(true, proposal);
  if (chosen.isEmpty()) return;
  const std::string path = From_Q(chosen);
  try {
    Progress_Dialog progress(window_.Action("Pack_To_Arc_A")->text(), &window_);
    // A catalogue in which check finds problems is archived only after yes.
    const archive::Accept_Problems accept =
        [this](const std::vector<catalogue::Check_Problem>& problems) {
          const std::string question = context_.messages->Section_Text(
              "Archive", "Archive_Problems",
              "Check finds problems in the catalogue:\\n\\n%s\\n\\nAn archive of it carries them as "
              "they are. Archive it all the same?");
          return context_.prompter->Ask_Yes_No(
              {"archive_problems", context_.Text("cap_Confirm_Caption"),
               settings::Format_Text(question, {Problem_Lines(*context_.messages, problems)}),
               false});
        };
    // The work borrows path and accept by reference, so both must live until Run returns. When Run
    // gives false, the method ends with neither the success nor the failure message.
    if (!progress.Run([&](Progress& p) { archive::Create_Archive(*context_.dm, path, p, accept); }))
      return;
  } catch (const std::exception& e) {
    context_.prompter->Show_Warning({"msg_Archive_Created_Fail", context_.Text("cap_Warning"),
                                     context_.Text("msg_Archive_Created_Fail") + "\n" + e.what(),
                                     true});
    return;
  }
  context_.prompter->Show_Info({"msg_Archive_Created_Success", context_.Text("cap_Info"),
                                context_.Text("msg_Archive_Created_Success") + "\n\n" + path,
                                true});
}

// Goes in a fixed order: choose the file, confirm, rebuild the tree, restore, reopen the
// catalogue, rebuild the tree again and report. Cancelling the file choice or answering "no"
// leaves before anything is touched.
void Exchange_Commands::Open_From_Archive() {
  if (context_.dm == nullptr) return;
  const QString chosen =
      choose_archive(false, To_Q(settings::Documents_Folder()) + QStringLiteral("/"));
  if (chosen.isEmpty()) return;
  const std::string path = From_Q(chosen);
  if (!context_.prompter->Ask_Yes_No(
          {"msg_Confirm_Open_Archive", context_.Text("cap_Confirm_Caption"),
           settings::Format_Text(context_.Text("msg_Confirm_Open_Archive"), {path}), false})) {
    return;
  }
  // Restore_Archive is given the lock by reference, so a null one must not get that far.
  if (context_.lock == nullptr) return;
  // Nothing shown may keep a listing of the catalogue being replaced.
  window_.Browse()->Build_Tree();
  // Declared outside the try block because both are needed after it.
  bool restored = false;
  std::vector<std::string> notes;
  try {
    Progress_Dialog progress(window_.Action("Extract_From_Arc_A")->text(), &window_);
    // The archive is checked whole before the catalogue is touched; one
    // whose catalogue has problems replaces it only after yes.
    const archive::Accept_Problems accept =
        [&](const std::vector<catalogue::Check_Problem>& problems) {
          const std::string question = context_.messages->Section_Text(
              "Archive", "Restore_Problems",
              "Check finds problems in the catalogue that the archive \"%s\" holds:\\n\\n%s\\n\\n"
              "Restoring it replaces your catalogue with it as it is. Restore it all the same?");
          return context_.prompter->Ask_Yes_No(
              {"restore_problems", context_.Text("cap_Confirm_Caption"),
               settings::Format_Text(question, {path, Problem_Lines(*context_.messages, problems)}),
               false});
        };
    restored = progress.Run([&](Progress& p) {
      const archive::Restore_Result result =
          archive::Restore_Archive(*context_.dm, context_.cache, path, *context_.lock, p, accept);
      notes = result.notes;
    });
  } catch (const Error& e) {
    // A corrupt archive is reported with the exception's own text under err_BAD_Archive. Other
    // kinds of error count as a failed write, with the general message first and the details on
    // the next line.
    const std::string text = e.kind() == Error::Kind::Corruption
                                 ? std::string(e.what())
                                 : context_.Text("err_Cant_Write_On_Disk") + "\n" + e.what();
    context_.prompter->Show_Warning(
        {e.kind() == Error::Kind::Corruption ? "err_BAD_Archive" : "err_Cant_Write_On_Disk",
         context_.Text("cap_Warning"), text, true});
  } catch (const std::exception& e) {
    context_.prompter->Show_Warning({"err_Cant_Write_On_Disk", context_.Text("cap_Warning"),
                                     context_.Text("err_Cant_Write_On_Disk") + "\n" + e.what(),
                                     true});
  }
  // The handlers above do not return, so a failure arrives here too: an exception leaves restored
  // false, as the assignment never took place.
  if (!restored) return;
  const catalogue::Open_Status status = context_.dm->Open_Catalogue(catalogue::Open_Intent::Write);
  // Tree and actions are brought up to date before the status is looked at, so the window is
  // refreshed even when the reopening failed.
  window_.Browse()->Build_Tree();
  window_.Refresh_Actions();
  if (status != catalogue::Open_Status::Opened) {
    context_.prompter->Show_Error(
        {"cap_Error", context_.Text("cap_Error"), context_.dm->Open_Failure_Text(status), true});
    return;
  }
  std::string text = context_.Text("msg_Open_Archive_Success");
  // Each note from the restore becomes a paragraph of its own under the success message.
  for (const std::string& note : notes) text += "\n\n" + note;
  context_.prompter->Show_Info({"msg_Open_Archive_Success", context_.Text("cap_Info"), text, true});
}

void Exchange_Commands::Export_To_Exchange() {
  Run_Exchange(true);
}

void Exchange_Commands::Import_From_Exchange() {
  Run_Exchange(false);
}

// Export passes the selected disks and group 0; import passes an empty disk list and the selected
// group as its target.
void Exchange_Commands::Run_Exchange(bool export_page) {
  if (context_.dm == nullptr) return;
  std::vector<std::int32_t> disks;
  if (export_page) {
    disks = Selected_Disks();
    // Repeats the condition that enables the export action, so the dialog does not open on an
    // empty selection.
    if (disks.empty()) return;
  }
  TExchange dialog(context_, export_page ? TExchange::Page::Export : TExchange::Page::Import, disks,
                   export_page ? 0 : Selected_Group(), &window_);
  run_dialog(dialog);
  if (dialog.Imported()) {
    // The argument is worked out before Build_Tree starts, so the group is read from the old tree
    // and handed to the new one. Without an import the tree is left alone.
    window_.Browse()->Build_Tree(Selected_Group());
    window_.Refresh_Actions();
  }
}

}  // namespace tessary::gui
