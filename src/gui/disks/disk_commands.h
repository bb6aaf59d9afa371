// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window's disk commands: "Add disk", "Add disk here", continuous
// adding, "Add a kind of disk", the disk's "Properties", ejecting and
// closing CD drives (tool bar drop-downs and the tray), the import scheme
// editor, and the start of "Add disk" when a new disk arrives. The loop of
// adding is the core's (scanning::Add_Disks); this object is its front end:
// the dialog, the scan on a worker thread under the progress dialog, the
// list of what could not be read, the eject and the pause between disks.

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

#include "core/compare/change_report.h"
#include "core/platform/drive_tray.h"
#include "core/platform/volume_watcher.h"
#include "core/platform/volumes.h"
#include "core/scanning/add_disk.h"
#include "gui/support/gui_context.h"

class QMenu;
class QSocketNotifier;

namespace tessary::gui {

class Add_Disk_Dialog;
class Scan_Progress_Dialog;
class Command_Window;

class Disk_Commands final : public QObject, private scanning::Add_Disk_Front_End {
  Q_OBJECT
 public:
  // Connects the window's actions; watches for arriving disks when the
  // machine's own volumes are used (tests call Check_Arrivals themselves).
  Disk_Commands(Gui_Context& context, Command_Window& window);
  ~Disk_Commands() override;

  // Add_Disks: the dialog and the scans until the user stops. Returns the
  // ids of the disks added.
  std::vector<std::int32_t> Add_Disks(std::int32_t default_group);
  void Add_Kind_Of_Disk();
  bool Edit_Properties(std::int32_t disk_id);
  // "Extract CDDB info" for the disk; on Ok the disk is selected in the
  // rebuilt tree under its new name. True when something was stored.
  bool Retrieve_Cddb(std::int32_t disk_id);
  void Edit_Schemes(const std::string& scheme_path = {});
  // Eject_Drive / Close_Drive_Tray with the user told when the drive refuses.
  bool Eject(const platform::Drive& drive);
  bool Close_Tray(const platform::Drive& drive);
  // Fill_Drive_Lists for the eject and close-tray menus.
  void Fill_Drive_Menus();
  // The handler of the watcher's notices (Catch_New_Disk).
  void Check_Arrivals();

  Add_Disk_Dialog& Dialog();
  platform::Volumes& Volumes() const { return volumes_; }
  bool Busy() const { return busy_; }
  // The disk the Properties command acts on; 0 when none.
  std::int32_t Current_Disk() const;
  // The group the "here" commands act on; 0 when none.
  std::int32_t Current_Group() const;
  void Update_Actions();

  // How long continuous adding lets the drive settle after an eject.
  int eject_pause_ms = 3000;
  // Whether the main window counts as active for an arriving disk; by
  // default the window's own state.
  std::function<bool()> main_window_active;
  // Called with each progress dialog before its scan starts (tests).
  std::function<void(Scan_Progress_Dialog&)> on_progress;
  // The list of what a scan could not read; by default a dialog.
  std::function<void(const std::string& disk_name, const scanning::Scan_Warnings&)> show_warnings;
  // What a new reading of a catalogued disk changes, shown before the old
  // reading is replaced (on the GUI thread); true replaces it, false keeps
  // the old disk. By default the change report dialog.
  std::function<bool(const std::string& disk_name, const compare::Change_Report& report)>
      review_changes;

 private:
  // Add_Disk_Front_End
  bool Run_Add_Disk_Dialog(catalogue::T_Disk_Params& p, std::int32_t default_group,
                           scanning::Scan_Options& options, bool& continuous) override;
  void Eject_And_Wait(const catalogue::T_Disk_Params& p) override;
  void Refresh() override;
  std::int32_t Run_Addition(scanning::Scan_Context& context, catalogue::T_Disk_Params& p,
                            const scanning::Scan_Options& options) override;

  void Show_Error(const std::string& text);
  bool Lookup_And_Show(std::int32_t disk_id);
  std::vector<platform::Drive> Cd_Drives();
  // The scan's hook before the old reading of `disk_id` is replaced; runs
  // on the scan's worker thread and asks on the GUI thread.
  bool Before_Replace(std::int32_t disk_id, const std::string& disk_name,
                      const Expected<catalogue::TDm_Disk&>& catalogued, catalogue::TDm_Disk& fresh);

  Gui_Context& context_;
  Command_Window& window_;
  platform::Volumes& volumes_;
  platform::Drive_Tray& tray_;
  std::unique_ptr<Add_Disk_Dialog> dialog_;
  std::unique_ptr<platform::Volume_Watcher> watcher_;
  QSocketNotifier* udev_notifier_ = nullptr;
  QSocketNotifier* mount_notifier_ = nullptr;
  std::vector<platform::Drive> cd_drives_;
  std::int32_t last_group_ = 0;
  bool busy_ = false;
};

}  // namespace tessary::gui
