// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/disks/disk_commands.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QMenu>
#include <QSocketNotifier>
#include <QTimer>
#include <QTreeView>

#include "core/base/error.h"
#include "core/platform/cd_drives.h"
#include "core/scanning/add_disk_rules.h"
#include "core/scanning/audio_cd_data.h"
#include "core/scanning/scheme_import.h"
#include "gui/browse/browse_panel.h"
#include "gui/cddb/cddb_dialog.h"
#include "gui/compare/change_list.h"
#include "gui/compare/change_report_dialog.h"
#include "gui/disks/add_disk_dialog.h"
#include "gui/disks/disk_properties_dialog.h"
#include "gui/support/form_text.h"
#include "gui/disks/empty_disks_dialog.h"
#include "gui/disks/scan_progress_dialog.h"
#include "gui/disks/scan_warnings_dialog.h"
#include "gui/support/command_window.h"
#include "gui/schemes/scheme_editor_dialog.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

using settings::Key;

// Ties the window's disk actions to the dialogs and the scanning core. An addition starts from an
// action, or from Check_Arrivals when the watcher's descriptors signal a new disk; Add_Disks then
// sets busy_ and hands this object to the core. The add dialog behind Dialog() is kept between
// runs, and Run_Addition reads the user's choices and the last reading back from it. The scan
// works on a thread of its own, so Before_Replace has to come back to this object's thread to show
// the changes. After a change to the catalogue the browse tree is built again and the actions
// refreshed.
Disk_Commands::Disk_Commands(Gui_Context& context, Command_Window& window)
    : QObject(&window),
      context_(context),
      window_(window),
      volumes_(context.volumes != nullptr ? *context.volumes : platform::Real_Volumes()),
      tray_(context.drive_tray != nullptr ? *context.drive_tray : platform::Real_Drive_Tray()) {
  setObjectName(QStringLiteral("Disk_Commands"));
  // Check_Arrivals passes this answer to the core; a window hidden in the tray counts as not
  // active.
  main_window_active = [this] { return window_.isActiveWindow() && !window_.In_Tray(); };
  show_warnings = [this](const std::string& name, const scanning::Scan_Warnings& warnings) {
    Scan_Warnings_Dialog dialog(context_, name, warnings, &window_);
    dialog.exec();
  };
  // Before_Replace calls this on the object's own thread while the scan waits; true lets the new
  // reading replace the catalogued one.
  review_changes = [this](const std::string& name, const compare::Change_Report& report) {
    // Over the scan's progress dialog, which stays open behind it.
    QWidget* owner = QApplication::activeModalWidget();
    Change_Report_Dialog dialog(context_, To_Q(name), report,
                                owner != nullptr ? owner : static_cast<QWidget*>(&window_));
    return dialog.exec() == QDialog::Accepted;
  };
  // An action the window does not have is passed over. With this object as the context, the
  // connections end when it is destroyed.
  auto on = [this](const char* name, auto slot) {
    if (QAction* a = window_.Action(name)) connect(a, &QAction::triggered, this, slot);
  };
  // Passes -1 for no default group, where the "here" action passes a group id above zero.
  on("Add_Disk_A", [this] { Add_Disks(-1); });
  on("Add_Disk_Here_A", [this] {
    if (const std::int32_t g = Current_Group(); g > 0) Add_Disks(g);
  });
  on("Reg_A_Kind_Of_Disk", [this] { Add_Kind_Of_Disk(); });
  on("CDDB_Retrieve_A", [this] { Retrieve_Cddb(Current_Disk()); });
  on("Import_Scheme_Editor_A", [this] { Edit_Schemes(); });
  // The plain actions take the first drive of a list read at that moment; the drive menus offer
  // each drive by itself.
  on("Open_Close_CDROM_A", [this] {
    const std::vector<platform::Drive> cds = Cd_Drives();
    if (!cds.empty()) Eject(cds.front());
  });
  on("Close_CDROM_A", [this] {
    const std::vector<platform::Drive> cds = Cd_Drives();
    if (!cds.empty()) Close_Tray(cds.front());
  });
  // Filled just before they open, so that drives attached since the last opening are listed.
  for (const char* name : {"Open_Close_CDROM_A_Drives", "Close_CDROM_A_Drives"}) {
    if (auto* menu = window_.findChild<QMenu*>(QString::fromLatin1(name))) {
      connect(menu, &QMenu::aboutToShow, this, &Disk_Commands::Fill_Drive_Menus);
    }
  }
  // Several actions depend on the selected group or disk, so each change of selection has to set
  // them again.
  connect(window_.Browse(), &Browse_Panel::State_Changed, this, &Disk_Commands::Update_Actions);

  // Arriving disks: the udev monitor and the mount table in the event loop.
  if (context.volumes == nullptr) {
    // Without a watcher the rest still works: Check_Arrivals returns at once when watcher_ is
    // null.
    try {
      watcher_ = std::make_unique<platform::Volume_Watcher>(volumes_, true);
    } catch (const std::exception&) {
      watcher_.reset();
    }
    // A negative descriptor means there is nothing to wait on, so no notifier is made for it.
    if (watcher_ && watcher_->Udev_Descriptor() >= 0) {
      udev_notifier_ =
          new QSocketNotifier(watcher_->Udev_Descriptor(), QSocketNotifier::Read, this);
      connect(udev_notifier_, &QSocketNotifier::activated, this, &Disk_Commands::Check_Arrivals);
    }
    // Linux reports a change of the mount table as an exceptional condition, while the table
    // itself can be read at any time; a Read notifier would fire without end.
    if (watcher_ && watcher_->Mount_Table_Descriptor() >= 0) {
      mount_notifier_ =
          new QSocketNotifier(watcher_->Mount_Table_Descriptor(), QSocketNotifier::Exception, this);
      connect(mount_notifier_, &QSocketNotifier::activated, this, &Disk_Commands::Check_Arrivals);
    }
  } else {
    // With volumes supplied by the context no notifier is made, so Check_Arrivals runs only when
    // it is called directly.
    watcher_ = std::make_unique<platform::Volume_Watcher>(volumes_, false);
  }
  // Read before Update_Actions, which enables the tray actions by whether this list is empty.
  cd_drives_ = scanning::Cd_Rom_Drives(volumes_.List_Drives(false));
  Update_Actions();
}

// Saves the choices only if the add dialog was ever built. The exception is stopped here because
// one that leaves a destructor ends the program.
Disk_Commands::~Disk_Commands() {
  if (dialog_) {
    try {
      dialog_->Save_Choices();
    } catch (const std::exception&) {
      // The chosen scheme is not kept when the settings cannot be written.
    }
  }
}

// Builds the dialog on first use and returns the same one afterwards. Run_Addition relies on this:
// it asks for the scheme path, the reading and the CDDB box after the dialog has run.
Add_Disk_Dialog& Disk_Commands::Dialog() {
  if (!dialog_) {
    dialog_ = std::make_unique<Add_Disk_Dialog>(context_, volumes_, &window_);
    dialog_->edit_schemes = [this](const std::string& path) { Edit_Schemes(path); };
    connect(dialog_.get(), &Add_Disk_Dialog::Group_Link_Activated, this,
            [this](std::int32_t group) { window_.Browse()->Select_Group(group); });
  }
  return *dialog_;
}

void Disk_Commands::Show_Error(const std::string& text) {
  context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"), text, true});
}

// ---- State ----

std::int32_t Disk_Commands::Current_Disk() const { return window_.Browse()->Selected_Disk(); }

std::int32_t Disk_Commands::Current_Group() const { return window_.Browse()->Selected_Group(); }

// Has to run after a change of busy_, of the selection or of cd_drives_, since it works from their
// current values. The scheme editor needs no writable catalogue, and the tray actions stay
// available while an addition runs.
void Disk_Commands::Update_Actions() {
  const bool writable = context_.Writable() && !busy_;
  auto set = [this](const char* name, bool enabled) {
    if (QAction* a = window_.Action(name)) a->setEnabled(enabled);
  };
  set("Add_Disk_A", writable);
  set("Add_Disk_Here_A", writable && Current_Group() > 0);
  set("Reg_A_Kind_Of_Disk", writable && Current_Group() > 0);
  set("CDDB_Retrieve_A", writable && Current_Disk() > 0);
  set("Import_Scheme_Editor_A", !busy_);
  set("Open_Close_CDROM_A", !cd_drives_.empty());
  set("Close_CDROM_A", !cd_drives_.empty());
}

// ---- Drives ----

std::vector<platform::Drive> Disk_Commands::Cd_Drives() {
  // Keeps the fresh list in cd_drives_ for Update_Actions, which does not list the drives itself.
  cd_drives_ = scanning::Cd_Rom_Drives(volumes_.List_Drives(false));
  return cd_drives_;
}

void Disk_Commands::Fill_Drive_Menus() {
  const std::vector<platform::Drive> cds = Cd_Drives();
  const struct {
    const char* name;
    bool eject;
  } menus[] = {{"Open_Close_CDROM_A_Drives", true}, {"Close_CDROM_A_Drives", false}};
  for (const auto& m : menus) {
    auto* menu = window_.findChild<QMenu*>(QString::fromLatin1(m.name));
    if (menu == nullptr) continue;
    // Without this, each opening would add the same drives once more.
    menu->clear();
    for (const platform::Drive& d : cds) {
      QAction* a = menu->addAction(To_Q(d.display.empty() ? d.device : d.display));
      // The name joins the menu's and the device's: a device name of sr0 in the closing menu gives
      // "Close_CDROM_A_Drives_sr0".
      a->setObjectName(QString::fromLatin1(m.name) + QStringLiteral("_") + To_Q(d.Device_Name()));
      // The action is triggered after this method has returned, so the flag and the drive are
      // captured by value; m and cds are gone by then.
      const bool eject = m.eject;
      connect(a, &QAction::triggered, this, [this, d, eject] {
        if (eject) {
          Eject(d);
        } else {
          Close_Tray(d);
        }
      });
    }
  }
  // Cd_Drives may have found the first drive or lost the last one, which switches the tray
  // actions.
  Update_Actions();
}

bool Disk_Commands::Eject(const platform::Drive& drive) {
  // The result tests true on failure, so the negated test is the way out on success.
  if (!tray_.Eject_Drive(drive)) return true;
  const std::string text = settings::Format_Text(
      From_Q(
          Form_Text(*context_.messages, "Add_Disk", "Eject_Failed",
                    "The drive %s did not open: it is still in use, or it refused the command.")),
      {drive.device.empty() ? drive.root : drive.device});
  // The text names the device path, or the root when the drive has no device.
  context_.prompter->Show_Warning({"eject_failed", context_.Text("cap_Warning"), text, true});
  return false;
}

bool Disk_Commands::Close_Tray(const platform::Drive& drive) {
  // As with Eject_Drive, a result that tests true is a failure.
  if (!tray_.Close_Drive_Tray(drive)) return true;
  const std::string text = settings::Format_Text(
      From_Q(Form_Text(
          *context_.messages, "Add_Disk", "Close_Failed",
          "The tray of %s did not close: the drive refused the command or has no motorised tray.")),
      {drive.device.empty() ? drive.root : drive.device});
  context_.prompter->Show_Warning({"close_tray_failed", context_.Text("cap_Warning"), text, true});
  return false;
}

void Disk_Commands::Check_Arrivals() {
  if (!watcher_) return;
  const std::vector<platform::Drive> fresh = watcher_->Take_New_Drives();
  // Nothing can be added without an open catalogue, and the loop below dereferences dm.
  if (fresh.empty() || context_.dm == nullptr) return;
  cd_drives_ = scanning::Cd_Rom_Drives(volumes_.List_Drives(false));
  scanning::Arrival_Situation s;
  s.main_window_active = main_window_active && main_window_active();
  s.catch_new_disks = context_.settings->Get_Bool(Key::Catch_New_Disks);
  // An open dialog or popup menu counts as busy even when busy_ is false, as with the properties
  // dialog, which does not set it.
  s.busy = busy_ || QApplication::activeModalWidget() != nullptr ||
           QApplication::activePopupWidget() != nullptr;
  s.catalogue_writable = context_.Writable();
  for (const platform::Drive& d : fresh) {
    // The core decides from the situation gathered above whether this drive is to be offered; a
    // refused one gives way to the next.
    if (!scanning::Catch_New_Disk(*context_.dm, volumes_, d, s)) continue;
    // Has to come before Add_Disks, which runs this same dialog.
    Dialog().Prefer_Drive(d);
    Add_Disks(-1);
    // One accepted drive ends the check: if two disks arrive together and the first is accepted,
    // the second is not tried. The situation in s was also taken before the addition and may no
    // longer hold.
    return;
  }
}

// ---- Adding ----

std::vector<std::int32_t> Disk_Commands::Add_Disks(std::int32_t default_group) {
  // The dialogs run event loops of their own, in which another action or arrival can call this
  // again; busy_ turns such a call away with an empty result.
  if (busy_ || !context_.Writable()) return {};
  busy_ = true;
  Update_Actions();
  // The dialogs have this window as their parent, so it is brought back from the tray first.
  if (window_.In_Tray()) window_.Show_And_Raise();
  std::vector<std::int32_t> added;
  try {
    // Each scan gets its own progress and scheme in Run_Addition.
    Silent_Progress unused;
    scanning::Scan_Context c{*context_.dm, *context_.cache, volumes_, unused, *context_.prompter,
                             {},           nullptr,         {},       {}};
    // When this throws, the assignment does not happen and the caller gets an empty list.
    added = scanning::Add_Disks(c, *this, default_group);
  } catch (const std::exception& e) {
    Show_Error(e.what());
  }
  // Placed after the handler so that success and failure both clear the flag; left set, it would
  // block every later addition.
  busy_ = false;
  Update_Actions();
  return added;
}

bool Disk_Commands::Run_Add_Disk_Dialog(catalogue::T_Disk_Params& p, std::int32_t default_group,
                                        scanning::Scan_Options& options, bool& continuous) {
  Add_Disk_Dialog& dialog = Dialog();
  return dialog.Run(p, default_group, options, continuous);
}

// Returns the id the core gives, or -1 when the scheme cannot be opened or the scan throws.
std::int32_t Disk_Commands::Run_Addition(scanning::Scan_Context& c, catalogue::T_Disk_Params& p,
                                         const scanning::Scan_Options& options) {
  // Opened before the scan, so a scheme that cannot be used is reported before anything is read.
  // It is declared out here because the scan takes its rules and converters from it.
  std::unique_ptr<scanning::Scheme_Import> import;
  if (options.import_files) {
    std::string error;
    import = scanning::Open_Scheme_Import(Dialog().Scheme_Path(), context_.program_folder,
                                          *context_.prompter, error);
    if (!import) {
      Show_Error(error);
      return -1;
    }
  }
  // Taken from the dialog here, before the scan starts, so that the scan's thread does not touch
  // the widget.
  const std::optional<std::int64_t> folder_size = Dialog().Reading().folder_size;
  const bool is_folder = Dialog().Reading().volume.is_folder;
  Scan_Progress_Dialog progress(context_, &window_);
  if (on_progress) on_progress(progress);
  std::int32_t id = -1;
  scanning::Scan_Warnings warnings;
  try {
    // The lambda runs on the scan's thread and captures locals by reference; id and warnings are
    // read only after Run has returned.
    progress.Run([&](Progress& worker_progress, Scan_Counters& counters) {
      // Wraps the volumes with the progress dialog's counters; the scan and the audio CD reader
      // both go through it.
      Observed_Volumes observed(c.volumes, counters);
      scanning::Scan_Context sc{c.dm,    c.cache, observed, worker_progress, *context_.prompter, {},
                                nullptr, {},      {}};
      if (import) {
        sc.import_rules = import->Rules();
        sc.converters = import->Host();
      }
      // A folder is weighed by what it holds, when that was measured for
      // the large-volume questions; otherwise the bar runs without an end
      // (measuring would walk the tree twice) while the counters tell.
      if (is_folder) sc.expected_bytes = folder_size.value_or(0);
      // The disc of a CD drive gives its CDDB id, track count and track tags.
      scanning::Audio_Cd_Reader audio_cd(platform::Real_Cd_Devices(), observed,
                                         context_.settings->Get_Int(settings::Key::CDAudioInterface),
                                         *context_.prompter, *context_.messages);
      audio_cd.Attach(sc);
      // An id above zero means the disk is already catalogued and is being read again; only then
      // is there an old listing to compare.
      if (p.Disk_ID > 0) {
        // Copies, so the hook keeps the id and name that p had before Add_Disk was given it.
        const std::int32_t old_id = p.Disk_ID;
        const std::string name = p.Name;
        sc.before_replace = [this, old_id, name](Expected<catalogue::TDm_Disk&> catalogued,
                                                 catalogue::TDm_Disk& fresh) {
          return Before_Replace(old_id, name, catalogued, fresh);
        };
      }
      id = scanning::Add_Disk(sc, p, options);
      warnings = sc.last_scan.warnings;
    });
  } catch (const std::exception& e) {
    Show_Error(e.what());
    return -1;
  }
  if (id > 0) {
    // Refresh opens the tree at this group; an addition that gives no disk leaves the earlier
    // group in place.
    last_group_ = p.Heading_ID;
    if (!warnings.empty() && show_warnings) show_warnings(p.Name, warnings);
    // "Extract CDDB information for audio CDs".
    if (p.Track_Count > 0 && p.Volume_Label == platform::kAudio_Cd_Label &&
        Dialog().Frame()->CDDB_Box()->isChecked()) {
      // Called directly because Retrieve_Cddb refuses while busy_ is set, as it is during an
      // addition.
      Lookup_And_Show(id);
    }
  }
  return id;
}

bool Disk_Commands::Retrieve_Cddb(std::int32_t disk_id) {
  if (busy_ || !context_.Writable()) return false;
  return Lookup_And_Show(disk_id);
}

// Returns true only when data was stored; a lookup that fails or stores nothing leaves the tree
// and the selection alone.
bool Disk_Commands::Lookup_And_Show(std::int32_t disk_id) {
  std::string name;
  bool stored = false;
  try {
    stored = Lookup_Cddb(context_, disk_id, name, &window_);
  } catch (const std::exception& e) {
    Show_Error(e.what());
  }
  if (!stored) return false;
  Browse_Panel* browse = window_.Browse();
  const std::int32_t group = context_.dm->Get_Disk_Group(disk_id);
  browse->Build_Tree(group);
  // Looked up only after Build_Tree, since an index taken from the tree before it was rebuilt
  // could no longer be relied on.
  const QModelIndex node =
      browse->Tree_Model().Disk_Child(browse->Tree_Model().Find_Group(group), disk_id);
  if (node.isValid()) browse->Select_Node(node);
  window_.Refresh_Actions();
  return true;
}

// Answers whether the fresh reading may replace the catalogued one. It must be called from another
// thread than this object's: the blocking call below would otherwise wait for itself.
bool Disk_Commands::Before_Replace(std::int32_t disk_id, const std::string& disk_name,
                                   const Expected<catalogue::TDm_Disk&>& catalogued,
                                   catalogue::TDm_Disk& fresh) {
  // Covers both a listing that could not be had at all and one that was had but is marked as
  // damaged.
  if (!catalogued || !catalogued->Damage.empty()) {
    // Nothing to compare with: the user decides whether the new reading
    // takes the damaged one's place (the prompter asks on the GUI thread).
    const std::string why = catalogued ? catalogued->Damage
                            : catalogued.status().kind() == Status::Kind::Not_Found
                                ? std::string()
                                : catalogue::Listing_Problem_Text(catalogued.status());
    const QString text =
        Change_Report_Text(*context_.messages, "Listing_Damaged",
                           "The catalogued listing of %1 cannot be read (%2), so what changed "
                           "cannot be shown. Replace it with the new reading?")
            .arg(To_Q(disk_name), To_Q(why.empty() ? std::to_string(disk_id) : why));
    // A listing that was not found has no reason text, so the id stands in: disk 12 gives "cannot
    // be read (12)". Both texts go in through one arg() call, so a "%2" inside a disk name is not
    // filled in by mistake.
    return context_.prompter->Ask_Yes_No(
        {"change_report_damaged", context_.Text("cap_Confirm_Caption"), From_Q(text), true});
  }
  const compare::Change_Report report = compare::Compare_Listings(*catalogued, fresh);
  bool replace = true;
  // Widgets may be used only on the GUI thread, so the question is queued there and the scan waits
  // for the answer. The wait also keeps report, disk_name and replace alive while the lambda uses
  // them by reference. With no review_changes set, the answer is to replace.
  QMetaObject::invokeMethod(
      this, [&] { replace = review_changes ? review_changes(disk_name, report) : true; },
      Qt::BlockingQueuedConnection);
  return replace;
}

void Disk_Commands::Eject_And_Wait(const catalogue::T_Disk_Params& p) {
  // The eject's failure is not the loop's concern: the next reading finds
  // the disk still there, or waits for one.
  if (const auto drive = scanning::Drive_Of_Root(Dialog().Drives(), p.Path))
    tray_.Eject_Drive(*drive);
  // A pause of zero or less skips the wait, but the eject above has been tried all the same.
  if (eject_pause_ms <= 0) return;
  // A local event loop rather than a sleep, so the windows go on painting and answering during the
  // pause.
  QEventLoop pause;
  QTimer::singleShot(eject_pause_ms, &pause, &QEventLoop::quit);
  pause.exec();
}

void Disk_Commands::Refresh() {
  // last_group_ is the group of the last disk that Run_Addition added.
  window_.Browse()->Build_Tree(last_group_);
  window_.Refresh_Actions();
}

void Disk_Commands::Add_Kind_Of_Disk() {
  const std::int32_t group = Current_Group();
  // Tested here as well as in Update_Actions, so a direct call is held to the same conditions.
  if (group <= 0 || !context_.Writable() || busy_) return;
  Empty_Disks_Dialog dialog(context_, group, &window_);
  dialog.exec();
  // Goes by the number created and not by how the dialog was closed, so disks made before a cancel
  // still show in the tree.
  if (dialog.Created() > 0) {
    window_.Browse()->Build_Tree(group);
    window_.Refresh_Actions();
  }
}

// Returns whether the disk was changed; an error is shown and counts as no change.
bool Disk_Commands::Edit_Properties(std::int32_t disk_id) {
  if (busy_) return false;
  bool changed = false;
  try {
    changed = Edit_Disk_Properties(context_, disk_id, &window_);
  } catch (const std::exception& e) {
    Show_Error(e.what());
  }
  if (changed) {
    // The group is asked for after the edit, because the dialog may have moved the disk to another
    // one.
    window_.Browse()->Build_Tree(context_.dm->Get_Disk_Group(disk_id));
    window_.Refresh_Actions();
  }
  return changed;
}

// The add dialog also opens the editor, through edit_schemes. The editor then needs that modal
// dialog as its parent, so that it stands above it and not behind.
void Disk_Commands::Edit_Schemes(const std::string& scheme_path) {
  Scheme_Editor_Dialog editor(context_, scheme_path,
                              QApplication::activeModalWidget() != nullptr
                                  ? QApplication::activeModalWidget()
                                  : static_cast<QWidget*>(&window_));
  editor.exec();
}

}  // namespace tessary::gui
