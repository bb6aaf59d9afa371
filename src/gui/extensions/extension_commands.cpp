// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/extensions/extension_commands.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include "core/base/error.h"
#include "core/platform/process_start.h"
#include "core/settings/messages.h"
#include "core/settings/paths.h"
#include "gui/support/form_text.h"
#include "gui/extensions/macro_runner.h"
#include "gui/loans/loan_commands.h"
#include "gui/support/help.h"
#include "gui/browse/browse_panel.h"
#include "gui/support/command_window.h"
#include "gui/search/search_commands.h"
#include "gui/support/qt_text.h"
#include "gui/support/worker.h"

namespace tessary::gui {

namespace {

// A menu item of an extension, with its index in the list as its data. It
// has no object name: its caption is a file's or an add-on's name, which no
// language file translates.
QAction* Item(QMenu* menu, const QString& caption, int index, QAction* before = nullptr) {
  auto* a = new QAction(caption, menu);
  a->setData(index);
  // This mark is what Clear_Items looks for; an entry without it would survive a rebuild and
  // appear twice.
  a->setProperty("extension_item", true);
  if (before != nullptr) {
    menu->insertAction(before, a);
  } else {
    menu->addAction(a);
  }
  return a;
}

// Removes the items this class put into a menu.
void Clear_Items(QMenu* menu) {
  // actions() returns a list of its own, so removing entries from the menu does not disturb the
  // loop.
  for (QAction* a : menu->actions()) {
    if (a->property("extension_item").toBool()) {
      menu->removeAction(a);
      // Deletion waits for the event loop. Designer and macro entries were also added to the
      // window for their shortcuts, and destroying the action takes it off there too.
      a->deleteLater();
    }
  }
}

// For separators, which do not come from Item but must go with the other entries in Clear_Items.
void Mark(QAction* a) { a->setProperty("extension_item", true); }

}  // namespace

// Ties the extension menus to the add-on host, the cover designers and the macros. The window is
// the Qt parent and so owns this object. The hooks and the top menu must be set up before
// Rebuild_Menus at the end, which fills that menu and loads the add-ons.
Extension_Commands::Extension_Commands(Gui_Context& context, Command_Window& window,
                                       Search_Commands& search, Loan_Commands& loans)
    : QObject(&window), context_(context), window_(window), search_(search), loans_(loans) {
  setObjectName(QStringLiteral("Extension_Commands"));
  open_url = [](const QUrl& url) { return Open_Url(url); };
  start_program = [](const std::string& program, const std::vector<std::string>& arguments, std::string& error) {
    return platform::Start_Detached(program, arguments, error);
  };
  runner_ = new Macro_Runner(context_, window_, this);
  // The top-level "Add-ons" menu stands before Help.
  top_menu_ = new QMenu(tr("Add-&ons"), &window_);
  top_menu_->setObjectName(QStringLiteral("Main_Add_Ons_MI"));
  top_menu_->menuAction()->setObjectName(QStringLiteral("Main_Add_Ons_MI"));
  QAction* help = nullptr;
  if (auto* help_menu = window_.findChild<QMenu*>(QStringLiteral("Help_MI"))) help = help_menu->menuAction();
  // If no Help menu is found, help is null and Qt appends the menu at the end of the bar.
  window_.menuBar()->insertMenu(help, top_menu_);
  // The two overview entries are fixed parts of their menus and open a help topic; extension
  // entries are later inserted in front of them.
  for (const char* name : {"Disk_Utilities_MI_Overview", "Start_Macro_MI_Overview"}) {
    if (auto* overview = window_.findChild<QAction*>(QString::fromLatin1(name))) {
      overview->setEnabled(true);
      const int topic = std::string_view(name) == "Disk_Utilities_MI_Overview" ? kHelp_Cover_Designers : kHelp_Macros;
      connect(overview, &QAction::triggered, this,
              [this, topic] { open_url(Help_Url(To_Q(context_.program_folder), topic)); });
    }
  }
  // The browse panel's state changes are used to keep the designer entries in step with whether a
  // catalogue is open.
  connect(window_.Browse(), &Browse_Panel::State_Changed, this, &Extension_Commands::Update_Actions);
  // The offers to switch add-ons on are texts of the language file.
  connect(&window_, &Command_Window::Language_Switched, this, [this] { Fill_Add_On_Menus(); });
  Rebuild_Menus();
}

// Macros are stopped first, while the host still exists. The shared pointer is cleared before the
// host goes, and only if it still points to this host, so that nobody is left with a pointer to a
// destroyed object.
Extension_Commands::~Extension_Commands() {
  runner_->Stop();
  if (context_.add_ons == host_.get()) context_.add_ons = nullptr;
  // Close_AddOn and the libraries unloaded: the program ends.
  host_.reset();
}

// Does nothing without a log path. Without a clock the line is still written, with a default time
// stamp.
void Extension_Commands::Log(const std::string& line) const {
  if (context_.log_path.empty()) return;
  const Stamp now = context_.clock != nullptr ? context_.clock->Now() : Stamp{};
  settings::Append_Line(context_.log_path, Format_Stamp_Iso(now) + " [tessary] " + line);
}

// The source reads the context when it is called, so a catalogue opened or replaced later is seen
// without setting it again. Passing this object as the window lets the host reach the selection
// methods below.
void Extension_Commands::Prepare_Host() {
  host_->Set_Catalogue_Source([this] { return std::pair{context_.dm, context_.cache}; });
  host_->Set_Window(this);
}

// Scans all three kinds of extension and fills their menus again. Menu entries carry positions in
// the host's list, designers_ and macros_, so lists and menus must be renewed together; an old
// entry would otherwise start a different extension.
void Extension_Commands::Rebuild_Menus() {
  const std::string& program = context_.program_folder;
  // The add-ons loaded so far are released with the list they came from.
  if (context_.add_ons == host_.get()) context_.add_ons = nullptr;
  // The old host is gone before the scan, so the add-ons of the old and the new list are not held
  // at the same time.
  host_.reset();
  extensions::Add_On_Scan scan = extensions::Scan_Add_Ons(
      extensions::Extension_Folders(extensions::kPlugins_Folder, program),
      [this](const std::string& name, bool user) {
        return extensions::Add_On_Enabled(*context_.settings, name, user);
      });
  // What the scan noted goes to the log only; the user sees no message.
  for (const std::string& note : scan.notes) Log(note);
  off_ = std::move(scan.off);
  host_ = std::make_unique<extensions::Add_On_Host>(std::move(scan.list),
                                                    [this](const std::string& line) { Log(line); });
  Prepare_Host();
  // Published only after Prepare_Host, so other users of the context meet a host that already has
  // its catalogue source and window.
  context_.add_ons = host_.get();
  designers_ = extensions::Scan_Cover_Designers(extensions::Extension_Folders(extensions::kCovers_Folder, program));
  macros_ = extensions::Scan_Macros(extensions::Extension_Folders(extensions::kMacros_Folder, program));
  Fill_Add_On_Menus();
  Fill_Designers();
  Fill_Macros();
  // New actions start out enabled, so this must follow the filling to disable the designers when
  // no catalogue is open.
  Update_Actions();
}

// Sorts the host's add-ons into menus without scanning again, which is why a language switch can
// call it alone. Each entry keeps its position in the whole list, not in its menu: with a metadata
// add-on, an analyser and another metadata add-on, the top menu holds 0 and 2 and the analyser
// menu holds 1.
void Extension_Commands::Fill_Add_On_Menus() {
  QMenu* tools = window_.findChild<QMenu*>(QStringLiteral("Add_Ons_MI"));
  QMenu* analysers = window_.findChild<QMenu*>(QStringLiteral("External_Analyzers_MI"));
  top_menu_->clear();
  if (tools != nullptr) tools->clear();
  if (analysers != nullptr) analysers->clear();
  const auto& items = host_->List().Items;
  int metadata = 0, analyser_count = 0;
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    const extensions::TPlugIn_Rec& p = items[static_cast<std::size_t>(i)];
    const QString caption = To_Q(p.Name);
    if (p.Type == extensions::kAdd_On_Analyser) {
      // Without the analyser menu these add-ons are skipped and not counted.
      if (analysers == nullptr) continue;
      QAction* a = Item(analysers, caption, i);
      a->setProperty("help_context", kHelp_Add_Ons);
      connect(a, &QAction::triggered, this, [this, i] { Run_Analyser(i); });
      ++analyser_count;
      continue;
    }
    ++metadata;
    // A metadata add-on gets a separate action in each of the two menus, as an action made by Item
    // belongs to one menu.
    for (QMenu* menu : {top_menu_, tools}) {
      if (menu == nullptr) continue;
      QAction* a = Item(menu, caption, i);
      a->setProperty("help_context", kHelp_Add_Ons);
      connect(a, &QAction::triggered, this, [this, i] { Start_Add_On(i); });
    }
    // This one add-on brings a second entry, placed right after its own and in the top menu only.
    if (p.Name == extensions::kMovie_Add_On_Name) {
      auto* movie = new QAction(Form_Text(*context_.messages, "MainForm_CD", "Add_Movie_Description_MI.Caption",
                                          extensions::kMovie_Description_Caption),
                                top_menu_);
      movie->setObjectName(QStringLiteral("Add_Movie_Description_MI"));
      movie->setProperty("help_context", kHelp_Add_Ons);
      top_menu_->addAction(movie);
      connect(movie, &QAction::triggered, this, [this] { Add_Movie_Description(); });
    }
  }
  // Shipped add-ons that wait to be switched on.
  if (tools != nullptr && !off_.empty()) {
    if (metadata > 0 || analyser_count > 0) tools->addSeparator();
    for (int k = 0; k < static_cast<int>(off_.size()); ++k) {
      // The entry remembers the name and not the position, since Switch_On stores the setting by
      // name. It is a copy because off_ is replaced by the next rebuild.
      const std::string name = off_[static_cast<std::size_t>(k)].Name;
      QAction* a = Item(tools,
                        Form_Text(*context_.messages, "Extensions", "Switch_On_Add_On", "Switch on \"%1\"...")
                            .arg(To_Q(name)),
                        k);
      a->setProperty("switch_on", true);
      connect(a, &QAction::triggered, this, [this, name] { Switch_On(name); });
    }
  }
  // Offers to switch add-ons on do not make the top menu appear, but they keep the tools menu
  // enabled, since that one is judged by whether it is empty.
  top_menu_->menuAction()->setVisible(metadata > 0);
  if (tools != nullptr) tools->setEnabled(!tools->isEmpty());
  if (analysers != nullptr) analysers->setEnabled(analyser_count > 0);
}

// The menu has a fixed overview entry, so only marked items are removed instead of clearing it.
// New ones go in front of the overview in list order: two designers give first, second, separator,
// overview. Without an overview entry they are appended and no separator is added.
void Extension_Commands::Fill_Designers() {
  QMenu* menu = window_.findChild<QMenu*>(QStringLiteral("Disk_Utilities_MI"));
  if (menu == nullptr) return;
  Clear_Items(menu);
  QAction* overview = window_.findChild<QAction*>(QStringLiteral("Disk_Utilities_MI_Overview"));
  for (int i = 0; i < static_cast<int>(designers_.size()); ++i) {
    QAction* a = Item(menu, To_Q(designers_[static_cast<std::size_t>(i)].Name), i, overview);
    // The shortcut follows from the position in the list, so it can move to another designer when
    // the scan finds a different set.
    a->setShortcut(QKeySequence(To_Q(extensions::Designer_Shortcut(i))));
    a->setProperty("help_context", kHelp_Cover_Designers);
    connect(a, &QAction::triggered, this, [this, i] { Export_To_Designer(i); });
    // The shortcut works while the menu is closed.
    window_.addAction(a);
  }
  // Inserted after the loop, directly before the overview, so it ends up below the last designer.
  // It is marked so that the next fill removes it.
  if (!designers_.empty() && overview != nullptr) Mark(menu->insertSeparator(overview));
}

// Works like Fill_Designers, except that the number of valid entries is macros_.Count and not the
// size of the container.
void Extension_Commands::Fill_Macros() {
  QMenu* menu = window_.findChild<QMenu*>(QStringLiteral("Start_Macro_MI"));
  if (menu == nullptr) return;
  Clear_Items(menu);
  QAction* overview = window_.findChild<QAction*>(QStringLiteral("Start_Macro_MI_Overview"));
  for (int i = 0; i < macros_.Count; ++i) {
    QAction* a = Item(menu, To_Q(macros_.Items[static_cast<std::size_t>(i)].Name), i, overview);
    a->setShortcut(QKeySequence(To_Q(extensions::Macro_Shortcut(i))));
    a->setProperty("help_context", kHelp_Macros);
    connect(a, &QAction::triggered, this, [this, i] { Choose_Macro(i); });
    window_.addAction(a);
  }
  if (macros_.Count > 0 && overview != nullptr) Mark(menu->insertSeparator(overview));
}

// Only designer entries depend on an open catalogue here; the overview and the marked separator
// are left as they are.
void Extension_Commands::Update_Actions() {
  const bool open = context_.dm != nullptr;
  if (QMenu* menu = window_.findChild<QMenu*>(QStringLiteral("Disk_Utilities_MI"))) {
    for (QAction* a : menu->actions()) {
      if (a->property("extension_item").toBool() && !a->isSeparator()) a->setEnabled(open);
    }
  }
}

// ---- Add-ons ----

void Extension_Commands::Start_Add_On(int index) {
  // Sets the source and the window again right before the host uses them.
  Prepare_Host();
  host_->Start_Add_On(index);
}

void Extension_Commands::Run_Analyser(int index) {
  const auto& items = host_->List().Items;
  // The position comes from a menu entry, so it is checked against the current list before it is
  // used.
  if (context_.dm == nullptr || index < 0 || index >= static_cast<int>(items.size())) return;
  std::string error;
  const std::string documents = settings::Documents_Folder();
  // The callback opens a folder through open_url, and error receives the reason used in the
  // message for a failed start.
  const auto result = extensions::Run_External_Analyser(
      items[static_cast<std::size_t>(index)], *context_.dm, *context_.messages, documents,
      [this](const std::string& folder) { open_url(QUrl::fromLocalFile(To_Q(folder))); }, error);
  const std::string& path = items[static_cast<std::size_t>(index)].Path;
  // Only a missing program and a failed start are reported here; any other result ends without a
  // message from this method.
  if (result == extensions::Analyser_Result::Missing) {
    context_.prompter->Show_Error(
        {"cap_Error", context_.Text("cap_Error"),
         From_Q(Form_Text(*context_.messages, "Extensions", "Analyser_Missing", "Cannot find %1").arg(To_Q(path))),
         true});
  } else if (result == extensions::Analyser_Result::Start_Failed) {
    context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"),
                                   From_Q(Form_Text(*context_.messages, "Extensions", "Analyser_Not_Started",
                                                    "Cannot start %1: %2")
                                              .arg(To_Q(path), To_Q(error))),
                                   true});
  }
}

void Extension_Commands::Add_Movie_Description() {
  const auto selection = Current_Selection();
  // A selected group alone is not enough, as the description belongs to a disk; Current_Selection
  // sets the disk only for nodes below a group.
  if (!selection || selection->disk < 1) {
    context_.prompter->Show_Info(
        {"", QApplication::applicationDisplayName().toStdString(),
         context_.messages->Section_Text("Extensions", "Open_Disk_First", extensions::kOpen_Disk_First), true});
    return;
  }
  Prepare_Host();
  host_->Deliver_Movie_Description(selection->group, selection->disk);
}

void Extension_Commands::Switch_On(const std::string& name) {
  const Prompt question{
      "", context_.Text("cap_Confirm_Caption"),
      From_Q(Form_Text(*context_.messages, "Extensions", "Switch_On_Question",
                       "The add-on \"%1\" runs inside Tessary with your rights. Switch it on?")
                 .arg(To_Q(name))),
      false};
  if (!context_.prompter->Ask_Yes_No(question)) return;
  try {
    // The setting must be stored before the rebuild, because the scan asks Add_On_Enabled and
    // would otherwise leave the add-on off. If storing fails, the error is shown and the menus
    // stay as they were.
    extensions::Set_Add_On_Enabled(*context_.settings, name, true);
  } catch (const std::exception& e) {
    context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"), e.what(), true});
    return;
  }
  Rebuild_Menus();
}

TAddOn_Window Extension_Commands::Window_Handle() {
  // A native window id exists on X11; other platforms give none.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return 0;
  // winId() makes Qt create the native window if there is none yet.
  return static_cast<TAddOn_Window>(window_.winId());
}

void Extension_Commands::Select_Group(std::int32_t group_id) { window_.Browse()->Select_Group(group_id); }

// Finds the tree node by way of the disk's group. An unknown disk, or one without a node in the
// tree, leaves the selection unchanged.
void Extension_Commands::Select_Disk(std::int32_t disk_id) {
  if (context_.dm == nullptr) return;
  const std::int32_t group = context_.dm->Get_Disk_Group(disk_id);
  if (group < 0) return;
  Catalogue_Tree_Model& tree = window_.Browse()->Tree_Model();
  const QModelIndex node = tree.Disk_Child(tree.Find_Group(group), disk_id);
  if (node.isValid()) window_.Browse()->Select_Node(node);
}

// Gives no value without a current node, the group alone for a group node, and group and disk for
// a disk. For a folder it adds the topmost folder on the path, not the selected one.
std::optional<extensions::Add_On_Window::Selection> Extension_Commands::Current_Selection() {
  const QModelIndex node = window_.Browse()->Current_Node();
  if (!node.isValid()) return std::nullopt;
  Catalogue_Tree_Model& tree = window_.Browse()->Tree_Model();
  Selection s;
  s.group = tree.Group_Of(node);
  if (tree.Kind(node) == Node_Kind::Group) return s;
  s.disk = tree.Disk_Id(node);
  // The folder just below the disk on the way up from the selection.
  QModelIndex at = node;
  // With disk D and folders A/B/C below it and C selected, the loop passes C and B, sets the
  // folder to A because A's parent is D, and stops at D. For a selected disk it does not run at
  // all.
  while (at.isValid() && tree.Kind(at) == Node_Kind::Folder) {
    if (tree.Kind(at.parent()) == Node_Kind::Disk) s.folder = tree.Id(at);
    at = at.parent();
  }
  return s;
}

// ---- Cover designers ----

bool Extension_Commands::Export_To_Designer(int index) {
  // False tells the caller that no designer was started: there is no catalogue, the position is
  // invalid, no disk is selected or writing failed.
  if (context_.dm == nullptr || index < 0 || index >= static_cast<int>(designers_.size())) return false;
  std::vector<std::int32_t> disks;
  disks = loans_.Selected_Disks();
  if (disks.empty()) {
    context_.prompter->Show_Info(
        {"", QApplication::applicationDisplayName().toStdString(),
         context_.messages->Section_Text("Extensions", "Open_Disk_First", extensions::kOpen_Disk_First), true});
    return false;
  }
  // A copy, so it stays valid even if designers_ is replaced while the progress dialog is open.
  const extensions::TCDCovers_File_Rec designer = designers_[static_cast<std::size_t>(index)];
  extensions::Cover_Files files;
  bool whole = false;
  try {
    // A set cover_folder takes precedence over the temporary folder.
    const std::string folder = cover_folder.empty() ? settings::Temp_Folder() : cover_folder;
    const QString caption = To_Q(context_.messages->Text("cap_CDCover_Progress_Caption"));
    Progress_Dialog dialog(caption, &window_);
    dialog.setObjectName(QStringLiteral("Cover_Export_Progress"));
    dialog.setLabelText(caption);
    // Taken once before the work starts, so the whole export uses the same time.
    const Stamp now = context_.clock->Now();
    // whole stays false unless Write_Cover_Files returns true. It is handed on with the files, so
    // the last step can tell a complete export from one that was cut short.
    dialog.Run([&](Progress& progress) {
      whole = extensions::Write_Cover_Files(*context_.dm, *context_.cache, context_.messages->Dates(), disks, folder,
                                            now, progress, files);
    });
  } catch (const std::exception& e) {
    // A failed write is an error of the program: logged and shown.
    settings::Log_Error(e.what(), From_Q(window_.windowTitle()), *context_.messages, *context_.prompter,
                        *context_.clock, context_.log_path);
    return false;
  }
  return extensions::Start_Cover_Designer(*context_.messages, whole, files, designer, *context_.prompter,
                                          start_program);
}

// ---- Macros ----

void Extension_Commands::Choose_Macro(int index) {
  if (index < 0 || index >= macros_.Count) return;
  const extensions::TMacro_Record& macro = macros_.Items[static_cast<std::size_t>(index)];
  extensions::Macro_Condition condition;
  std::vector<std::string> lines;
  if (!extensions::Read_Macro(macro.Path, condition, lines)) {
    Log("macro \"" + macro.Name + "\" (" + macro.Path + ") is no longer a macro script");
    return;
  }
  // A macro with the Search condition is not run from this menu.
  if (condition == extensions::Macro_Condition::Search) return;
  if (condition == extensions::Macro_Condition::Main) {
    // The macro starts from the browse view: the search panel is closed.
    if (search_.Search_Mode()) {
      if (QAction* a = window_.Action("Search_A")) a->trigger();
    }
  }
  // The lines are moved into the runner, as they are not needed here again. The script's folder is
  // passed with a slash added, next to the macro's name.
  runner_->Run_Macro(std::move(lines), settings::Folder_Of(macro.Path) + "/", macro.Name);
}

}  // namespace tessary::gui
