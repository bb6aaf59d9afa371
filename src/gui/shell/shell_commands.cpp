// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/shell/shell_commands.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <filesystem>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/preview/preview_rules.h"
#include "core/settings/paths.h"
#include "core/shell/locate_disk.h"
#include "core/shell/stored_body.h"
#include "gui/support/form_text.h"
#include "gui/browse/browse_panel.h"
#include "gui/support/command_window.h"
#include "gui/options/options_commands.h"
#include "gui/preview/preview_commands.h"
#include "gui/search/search_commands.h"
#include "gui/search/search_panel.h"
#include "gui/shell/copy_progress_dialog.h"
#include "gui/shell/drive_dialog.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

using settings::Key;

namespace {

// Puts the window's copy, execute and stored-body actions to work on real files. Copying and
// executing collect the selected items, find the root of the drive that holds their disk, join it
// with each item's path below the root, and pass the result to the copy run or the URL opener. The
// stored-body commands take the focused file from the preview instead and write its body to a
// temporary or chosen file. Roots accepted in a drive dialog are kept in known_roots_ and offered
// to the next search for the same disk. Dialogs, openers and programs are reached through function
// members that the constructor fills with defaults.
const char* const kSection = "Shell";

// The question before replacing a file: overwrite / skip / overwrite all /
// skip all / cancel.
shell::Overwrite_Answer Ask_Overwrite_Box(const settings::Message_Catalogue& m, QWidget* parent,
                                          const std::string& target) {
  QMessageBox box(parent);
  box.setObjectName(QStringLiteral("Overwrite_Question"));
  box.setIcon(QMessageBox::Question);
  box.setWindowTitle(To_Q(m.Cap_Text(settings::cap_Confirm_Caption)));
  box.setText(
      Form_Text(m, kSection, "Overwrite", "The file \"%1\" exists. Replace it?").arg(To_Q(target)));
  QPushButton* overwrite =
      box.addButton(Form_Text(m, kSection, "Overwrite_B", "Overwrite"), QMessageBox::YesRole);
  QPushButton* skip = box.addButton(Form_Text(m, kSection, "Skip_B", "Skip"), QMessageBox::NoRole);
  QPushButton* all = box.addButton(Form_Text(m, kSection, "Overwrite_All_B", "Overwrite all"),
                                   QMessageBox::YesRole);
  QPushButton* skip_all =
      box.addButton(Form_Text(m, kSection, "Skip_All_B", "Skip all"), QMessageBox::NoRole);
  QPushButton* cancel = box.addButton(QMessageBox::Cancel);
  // Enter leaves the existing file alone, since Skip is the default button.
  box.setDefaultButton(skip);
  box.exec();
  // The buttons are told apart by pointer: two share YesRole and two share NoRole, so the role
  // alone could not separate "Overwrite" from "Overwrite all".
  QAbstractButton* b = box.clickedButton();
  if (b == overwrite) return shell::Overwrite_Answer::Overwrite;
  if (b == all) return shell::Overwrite_Answer::Overwrite_All;
  if (b == skip_all) return shell::Overwrite_Answer::Skip_All;
  if (b == skip) return shell::Overwrite_Answer::Skip;
  (void)cancel;
  // The Cancel button ends here, and so do Escape and closing the box, because Qt takes Cancel as
  // the escape button.
  return shell::Overwrite_Answer::Cancel;
}

// Blocks until the list is closed. The dialog lives on the stack and owns its widgets, so they go
// with it on return.
void Show_Report_Dialog(const settings::Message_Catalogue& m, QWidget* parent,
                        const shell::Copy_Report& report) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("Copy_Errors"));
  dialog.setWindowTitle(To_Q(m.Cap_Text(settings::cap_Warning)));
  dialog.setMinimumSize(560, 300);
  auto* layout = new QVBoxLayout(&dialog);
  auto* head =
      new QLabel(Form_Text(m, kSection, "Errors_Head", "%1 files or folders could not be copied:")
                     .arg(report.errors.size()),
                 &dialog);
  layout->addWidget(head);
  auto* list = new QTreeWidget(&dialog);
  list->setObjectName(QStringLiteral("Errors_LV"));
  list->setRootIsDecorated(false);
  list->setHeaderLabels({Form_Text(m, kSection, "Path_Column", "File or folder"),
                         Form_Text(m, kSection, "Reason_Column", "What went wrong")});
  // Each row is owned by the tree it is constructed with, so the pointer need not be kept.
  for (const shell::Copy_Error& e : report.errors)
    new QTreeWidgetItem(list, {To_Q(e.path), To_Q(e.message)});
  list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  layout->addWidget(list, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
  // Close has the reject role in a QDialogButtonBox, so rejected is the signal that must be
  // connected to end exec().
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.exec();
}

}  // namespace

// The window is the QObject parent and so deletes this object. The context and the other command
// objects are held by reference and must outlive it. The function members get their defaults
// before the actions are connected, and a caller may replace them afterwards.
Shell_Commands::Shell_Commands(Gui_Context& context, Command_Window& window,
                               Search_Commands& search, Preview_Commands& preview)
    : QObject(&window),
      context_(context),
      window_(window),
      search_(search),
      preview_(preview),
      volumes_(context.volumes != nullptr ? *context.volumes : platform::Real_Volumes()) {
  setObjectName(QStringLiteral("Shell_Commands"));
  // The parent is looked up at the moment of asking, so a question raised during a copy belongs to
  // the modal dialog then active and is not blocked behind it.
  ask_overwrite = [this](const std::string& target) {
    return Ask_Overwrite_Box(*context_.messages, QApplication::activeModalWidget(), target);
  };
  open_url = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  start_program = [](const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
  };
  choose_folder = [this](const QString& title, const QString& start) {
    return QFileDialog::getExistingDirectory(&window_, title, start);
  };
  choose_save_file = [this](const QString& proposed) {
    // The title reuses the action's text without the "&" that marks its shortcut letter.
    return QFileDialog::getSaveFileName(
        &window_, window_.Action("SaveAs_FileBody_A")->text().remove(QLatin1Char('&')), proposed,
        Form_Text(*context_.messages, kSection, "All_Files", "all files (*)"));
  };
  show_report = [this](const shell::Copy_Report& report) {
    Show_Report_Dialog(*context_.messages, &window_, report);
  };
  // An action the window lacks is passed over. Passing this as the context object makes Qt drop
  // the connection when the object is destroyed.
  auto on = [this](const char* name, auto slot) {
    if (QAction* a = window_.Action(name)) connect(a, &QAction::triggered, this, slot);
  };
  on("Copy_To_A", [this] { Copy_To(false); });
  on("Copy_To_Desktop_A", [this] { Copy_To(true); });
  on("Execute_A", [this] { Execute(); });
  on("SaveAs_FileBody_A", [this] { Save_Body(); });
  on("Open_FileBody_A", [this] { Open_Body(); });
  on("View_FileBody_A", [this] { View_Body(); });
  connect(window_.Browse(), &Browse_Panel::State_Changed, this, &Shell_Commands::Update_Actions);
  if (Search_Panel* panel = search_.Panel()) {
    connect(panel, &Search_Panel::State_Changed, this, &Shell_Commands::Update_Actions);
  }
  // Switching between browsing and searching changes what the commands act on.
  if (auto* stack = qobject_cast<QStackedWidget*>(window_.centralWidget())) {
    connect(stack, &QStackedWidget::currentChanged, this, &Shell_Commands::Update_Actions);
  }
  // No signal has arrived yet, so the first enabled state is set by hand.
  Update_Actions();
}

// A non-null result doubles as the test for search mode: the panel must exist and also be the
// current page of the central stack. Callers fall back to the browse panel on null.
Search_Panel* Shell_Commands::Search_Mode_Panel() const {
  auto* stack = qobject_cast<QStackedWidget*>(window_.centralWidget());
  if (stack == nullptr || search_.Panel() == nullptr) return nullptr;
  return stack->currentWidget() == search_.Panel() ? search_.Panel() : nullptr;
}

void Shell_Commands::Show_Error(const std::string& text) {
  context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"), text, true});
}

// Decides from the focused row alone, not from the selection, and touches just the two copy
// actions and Execute. It runs again on each state signal of either panel and on a page change.
void Shell_Commands::Update_Actions() {
  if (Search_Panel* panel = Search_Mode_Panel()) {
    // A focused result that is not a disk.
    const int row = panel->Focused_Row();
    // The order of the tests matters: Row() is reached only once the row is known not to be
    // negative.
    const bool item =
        context_.dm != nullptr && row >= 0 && !panel->Results_Model().Row(row).Is_Disk();
    for (const char* n : {"Copy_To_A", "Copy_To_Desktop_A", "Execute_A"}) {
      if (QAction* a = window_.Action(n)) a->setEnabled(item);
    }
    // The browse panel must not be consulted here, or its hidden focus would override the state
    // just set.
    return;
  }
  Browse_Panel* browse = window_.Browse();
  const int row = browse->Focused_Row();
  // Without a catalogue or a focused row, in a group listing, or on a row that is neither file nor
  // folder, the actions stay disabled. Kind() is asked only after the first three tests pass.
  const bool item = context_.dm != nullptr && row >= 0 && !browse->List_Model().Showing_Group() &&
                    (browse->List_Model().Kind(row) == List_Row_Kind::File ||
                     browse->List_Model().Kind(row) == List_Row_Kind::Folder);
  for (const char* n : {"Copy_To_A", "Copy_To_Desktop_A", "Execute_A"}) {
    if (QAction* a = window_.Action(n)) a->setEnabled(item);
  }
}

// In search mode only selected results count; the browse list alone falls back to its focused row.
// An empty result makes the commands return without a message.
std::vector<Selected_Item> Shell_Commands::Collect_Selection() const {
  std::vector<Selected_Item> items;
  if (Search_Panel* panel = Search_Mode_Panel()) {
    const Result_List_Model& results = panel->Results_Model();
    for (const std::int32_t row : panel->Selected_Rows()) {
      const search::Found_Row& r = results.Row(row);
      // A disk found by the search is no file or folder on a disk, so it is left out.
      if (r.Is_Disk()) continue;
      items.push_back({r.Is_Folder(), row, r.Disk_ID, r.ID, From_Q(results.Name(row))});
    }
    // The stable sort groups the results by disk without disturbing their order within one: disks
    // 7, 3, 7 become 3, 7, 7, with the two items of disk 7 still in list order.
    std::stable_sort(
        items.begin(), items.end(),
        [](const Selected_Item& a, const Selected_Item& b) { return a.Disk_ID < b.Disk_ID; });
    return items;
  }
  Browse_Panel* browse = window_.Browse();
  const File_List_Model& list = browse->List_Model();
  if (list.Showing_Group()) return items;
  for (int row : browse->Selected_Rows()) {
    const List_Row_Kind kind = list.Kind(row);
    if (kind != List_Row_Kind::File && kind != List_Row_Kind::Folder) continue;
    items.push_back({kind == List_Row_Kind::Folder, row, browse->Current_Disk(),
                     list.Record(row).ID, std::string(list.Name(row))});
  }
  // Nothing selected: the focused row.
  const int focused = browse->Focused_Row();
  // Emptiness is tested after filtering, so this also applies when the selected rows were all of
  // other kinds. The focused row must pass the same kind test, otherwise the result stays empty.
  if (items.empty() && focused >= 0 &&
      (list.Kind(focused) == List_Row_Kind::File || list.Kind(focused) == List_Row_Kind::Folder)) {
    items.push_back({list.Kind(focused) == List_Row_Kind::Folder, focused, browse->Current_Disk(),
                     list.Record(focused).ID, std::string(list.Name(focused))});
  }
  return items;
}

// A folder's path comes straight from the listing; a file's is its folder's path plus its name, so
// "/Docs" and "a.txt" give "/Docs/a.txt". Callers skip an item whose path is empty.
std::string Shell_Commands::Path_Below_Root(const Selected_Item& item) const {
  if (context_.cache == nullptr) return {};
  Expected<catalogue::TDm_Disk&> l = context_.cache->Get_Listing(item.Disk_ID);
  if (!l) return {};
  if (item.Is_Folder) {
    const catalogue::TFolderPath p = l->Folder_Path(item.Item_ID);
    return p.Text;
  }
  catalogue::TFolderPath p;
  if (!l->File_Path(item.Item_ID, p)) return {};
  return p.Text + "/" + item.Name;
}

// The desktop form asks for no folder, while the other starts the chooser at the last target used.
// Either way the target is only a proposal, since the drive dialog lets the user change it for
// each disk.
void Shell_Commands::Copy_To(bool desktop) {
  if (context_.dm == nullptr) return;
  std::vector<Selected_Item> items = Collect_Selection();
  if (items.empty()) return;
  std::string target;
  if (desktop) {
    target = settings::Desktop_Folder();
  } else {
    const QString chosen =
        choose_folder(To_Q(context_.messages->Cap_Text(settings::cap_Browse_Folder)),
                      To_Q(context_.settings->Get_String(Key::Last_Copy_To)));
    // Cancelling the chooser ends the command before any drive dialog opens.
    if (chosen.isEmpty()) return;
    target = From_Q(chosen);
  }
  // Copy_Items expects items ordered by disk. A selection already in that order passes through
  // unchanged because the sort is stable.
  std::stable_sort(items.begin(), items.end(), [](const Selected_Item& a, const Selected_Item& b) {
    return a.Disk_ID < b.Disk_ID;
  });
  Copy_Items(items, target);
}

bool Shell_Commands::Copy_Items(const std::vector<Selected_Item>& items,
                                const std::string& target) {
  std::vector<std::int32_t> ids;
  for (const Selected_Item& i : items) ids.push_back(i.Disk_ID);
  const std::vector<std::int32_t> disks = shell::Disk_Sequence(ids);
  // With no drive the dialog still offers "Folder..." for disks read from
  // a folder, so "no drive" is only a notice in the dialog's list.
  const std::vector<platform::Drive> drives = volumes_.List_Drives(true);
  // One run serves all the disks, so the report shown after the loop covers the whole command and
  // not just the last disk.
  shell::Copy_Run run;
  // Carries the target from one dialog to the next: if the user changes it to another folder for
  // the first disk, the second dialog opens with that folder.
  QString target_text = To_Q(target);
  bool whole = true;
  for (std::size_t k = 0; k < disks.size(); ++k) {
    catalogue::T_Disk_Params p;
    // A disk whose parameters cannot be read is passed over and does not count as an early end.
    if (!context_.dm->Get_Disk_Params(disks[k], p)) continue;
    // A root found here is only preselected. The dialog still opens, so the user confirms the
    // drive or skips the disk.
    const std::optional<std::string> found = shell::Locate_Disk(
        volumes_, static_cast<std::uint32_t>(p.CD_SN), Known_Root(disks[k]), drives);
    Drive_Dialog dialog(context_, volumes_, true, &window_);
    dialog.choose_folder = [this](const QString& start) {
      return choose_folder(To_Q(context_.messages->Cap_Text(settings::cap_Browse_Folder)), start);
    };
    // The dialog counts from 1, so k = 0 with three disks shows as 1 of 3.
    dialog.Set_Disk(static_cast<int>(k + 1), static_cast<int>(disks.size()), p,
                    found.value_or(std::string()));
    dialog.Set_Target(target_text);
    if (on_drive_dialog) on_drive_dialog(dialog);
    const int result = dialog.exec();
    // Skipping moves on to the next disk and leaves the result true, unlike cancelling, which ends
    // the loop.
    if (result == Drive_Dialog::kSkip) continue;
    if (result != QDialog::Accepted) {
      whole = false;
      break;
    }
    target_text = dialog.Target();
    // Remembered before the copy starts, so the root is known for this disk later even if the copy
    // is cancelled.
    known_roots_[disks[k]] = dialog.Chosen_Root();
    std::vector<std::string> sources;
    for (const Selected_Item& i : items) {
      if (i.Disk_ID != disks[k]) continue;
      const std::string below = Path_Below_Root(i);
      // Items without a readable path are left out here, and the rest of the disk is still copied.
      if (!below.empty()) sources.push_back(shell::Join_Root(dialog.Chosen_Root(), below));
    }
    // A target that does not exist yet (a desktop folder never made) is made.
    std::error_code made;
    // The error_code form reports failure without throwing, so a folder that cannot be made does
    // not leave this function by an exception.
    std::filesystem::create_directories(From_Q(target_text), made);
    Copy_Progress_Dialog progress(context_, &window_);
    if (on_progress) on_progress(progress);
    bool completed = false;
    try {
      // A false result or an exception ends the command for the remaining disks too; an exception
      // also shows its message first.
      completed = progress.Run(run, sources, From_Q(target_text), ask_overwrite);
    } catch (const std::exception& e) {
      Show_Error(e.what());
      completed = false;
    }
    // Stored even when the copy stopped early, and for desktop copies as well, so the next "Copy
    // to" chooser opens at this folder.
    context_.settings->Set_String(Key::Last_Copy_To, From_Q(target_text));
    if (!completed) {
      whole = false;
      break;
    }
  }
  // Reached after a cancel too, so errors from disks already handled are still shown.
  if (!run.Report().errors.empty() && show_report) show_report(run.Report());
  return whole;
}

// Unlike Copy_Items, it asks only when the disk is not located: a match among the drives or at the
// remembered root is returned without a dialog.
std::string Shell_Commands::Drive_For(std::int32_t disk) {
  catalogue::T_Disk_Params p;
  if (!context_.dm->Get_Disk_Params(disk, p)) return {};
  const std::vector<platform::Drive> drives = volumes_.List_Drives(true);
  if (auto found = shell::Locate_Disk(volumes_, static_cast<std::uint32_t>(p.CD_SN),
                                      Known_Root(disk), drives)) {
    return *found;
  }
  Drive_Dialog dialog(context_, volumes_, false, &window_);
  dialog.setWindowTitle(window_.Action("Execute_A")->text().remove(QLatin1Char('&')));
  dialog.choose_folder = [this](const QString& start) {
    return choose_folder(To_Q(context_.messages->Cap_Text(settings::cap_Browse_Folder)), start);
  };
  // Nothing was located at this point, so no root is preselected, and the single disk shows as 1
  // of 1.
  dialog.Set_Disk(1, 1, p, {});
  if (on_drive_dialog) on_drive_dialog(dialog);
  if (dialog.exec() != QDialog::Accepted) return {};
  known_roots_[disk] = dialog.Chosen_Root();
  return dialog.Chosen_Root();
}

// Uses find because operator[] would insert an entry and is not available on a const map.
std::string Shell_Commands::Known_Root(std::int32_t disk) const {
  const auto found = known_roots_.find(disk);
  return found == known_roots_.end() ? std::string() : found->second;
}

// Opens items from one disk only, so at most one drive dialog appears. A cancelled dialog gives an
// empty root and opens nothing.
void Shell_Commands::Execute() {
  if (context_.dm == nullptr) return;
  std::vector<Selected_Item> items = Collect_Selection();
  if (items.empty()) return;
  // Search results may come from several disks: the focused result's disk
  // is the one opened from.
  std::int32_t disk = items.front().Disk_ID;
  if (Search_Panel* panel = Search_Mode_Panel(); panel != nullptr && panel->Focused_Row() >= 0) {
    disk = panel->Results_Model().Row(panel->Focused_Row()).Disk_ID;
  }
  // With selected items on disks 3, 3 and 7 and the focus on disk 7, only the last one remains.
  std::erase_if(items, [disk](const Selected_Item& i) { return i.Disk_ID != disk; });
  // The focused result need not be among the selected ones, so its disk may have no item left.
  if (items.empty()) return;
  const std::string root = Drive_For(disk);
  if (root.empty()) return;
  for (const Selected_Item& i : items) {
    const std::string below = Path_Below_Root(i);
    if (below.empty()) continue;
    // Files open with the desktop's default application, folders in the
    // file manager.
    const QString path = To_Q(shell::Join_Root(root, below));
    // A failure is reported for its own item, and the loop goes on with the others.
    if (!open_url(QUrl::fromLocalFile(path))) {
      Show_Error(
          Form_Text(*context_.messages, kSection, "No_Application", "No application opens \"%1\".")
              .arg(path)
              .toStdString());
    }
  }
}

// An empty return needs no further message from the caller: either there was nothing to write, or
// the failure has already been shown here.
std::string Shell_Commands::Write_Focused_Body() {
  if (context_.cache == nullptr) return {};
  const Stored_Body_Info body = preview_.Focused_Body();
  // A body number of 0 or less counts as having no stored body.
  if (body.listing == nullptr || body.body <= 0) return {};
  catalogue::Body_Store* store = context_.cache->Bodies_For_Reading(*body.listing);
  if (store == nullptr) return {};
  std::string folder;
  // Temp_Folder may throw, and catching it here turns that into a message and an empty path.
  try {
    folder = settings::Temp_Folder();
  } catch (const std::exception& e) {
    Show_Error(e.what());
    return {};
  }
  const std::string written = shell::Write_Stored_Body(*store, body.body, folder, body.file_name);
  if (written.empty()) {
    Show_Error(Form_Text(*context_.messages, kSection, "Body_Not_Written",
                         "The stored file cannot be written to the temporary folder %1.")
                   .arg(To_Q(folder))
                   .toStdString());
  }
  return written;
}

// Writes straight from the store to the chosen file, without the temporary copy that opening and
// viewing use.
void Shell_Commands::Save_Body() {
  if (context_.cache == nullptr) return;
  const Stored_Body_Info body = preview_.Focused_Body();
  if (body.listing == nullptr || body.body <= 0) return;
  catalogue::Body_Store* store = context_.cache->Bodies_For_Reading(*body.listing);
  if (store == nullptr) return;
  const QString proposed = To_Q(settings::Documents_Folder() +
                                shell::Stored_Body_Name(*store, body.body, body.file_name));
  const QString chosen = choose_save_file(proposed);
  if (chosen.isEmpty()) return;
  std::string error;
  if (!shell::Save_Stored_Body(*store, body.body, From_Q(chosen), error)) Show_Error(error);
}

// The application is given the temporary copy, so what it does to that file does not reach the
// storage.
void Shell_Commands::Open_Body() {
  const std::string path = Write_Focused_Body();
  if (path.empty()) return;
  if (!open_url(QUrl::fromLocalFile(To_Q(path)))) {
    Show_Error(
        Form_Text(*context_.messages, kSection, "No_Application", "No application opens \"%1\".")
            .arg(To_Q(path))
            .toStdString());
  }
}

// The viewer is settled before the body is written, so no temporary file is made when none is
// configured.
void Shell_Commands::View_Body() {
  if (context_.cache == nullptr) return;
  const Stored_Body_Info body = preview_.Focused_Body();
  if (body.listing == nullptr || body.body <= 0) return;
  catalogue::Body_Store* store = context_.cache->Bodies_For_Reading(*body.listing);
  if (store == nullptr) return;
  const std::string name = shell::Stored_Body_Name(*store, body.body, body.file_name);
  // The kind is judged from the file name alone; whatever is not a picture goes to the text
  // viewer.
  const bool picture = preview::View_Of(name, name) == preview::Body_View::Picture;
  const std::string viewer =
      context_.settings->Get_String(picture ? Key::External_Vewer_PIC : Key::External_Vewer_TXT);
  if (viewer.empty()) {
    // No viewer chosen yet: the options dialog on its viewers page.
    Run_Options_Command(context_, *window_.Browse(), window_, Options_Start::Text_Viewer);
    // The command ends after the options dialog, so the user invokes it again to view the file
    // with the new setting.
    return;
  }
  const std::string path = Write_Focused_Body();
  if (path.empty()) return;
  // The path is one entry of the argument list, so spaces in it need no quoting. The whole setting
  // is taken as the program, not split into arguments.
  if (!start_program(To_Q(viewer), {To_Q(path)})) {
    Show_Error(Form_Text(*context_.messages, kSection, "Viewer_Failed",
                         "The viewer \"%1\" cannot be started.")
                   .arg(To_Q(viewer))
                   .toStdString());
  }
}

}  // namespace tessary::gui
