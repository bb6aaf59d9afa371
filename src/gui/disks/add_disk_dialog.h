// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// "Add new disk" (form "Add_Disk"): the drive box with the drives the
// platform reports and an entry "Folder..." that reads any folder as a disk,
// the state of the chosen drive, the disk attributes frame with its Options
// page, and "Continuous adding". The dialog is made once and keeps its
// choices for the whole run of the program. Reading the drive, the
// proposals, the checks of OK and the choice of a drive are the core's;
// this window shows them.

#include <QPointer>
#include <functional>
#include <vector>

#include "core/catalogue/dm.h"
#include "core/platform/volumes.h"
#include "core/scanning/add_disk.h"
#include "core/scanning/import_scheme.h"
#include "core/scanning/scheme_list.h"
#include "gui/disks/disk_attributes_frame.h"
#include "gui/support/base_form.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace tessary::gui {

class Add_Disk_Dialog final : public Base_Form {
  Q_OBJECT
 public:
  Add_Disk_Dialog(Gui_Context& context, platform::Volumes& volumes, QWidget* parent);

  // Run_Add_Disk_Dialog: reads the drive, asks about a catalogued disk,
  // shows the dialog and fills the record. False when the user cancelled,
  // declined to update, or no disk could be read.
  bool Run(catalogue::T_Disk_Params& p, std::int32_t default_group, scanning::Scan_Options& options,
           bool& continuous);

  // Fill_Drive_Lists: the drives of the platform, the folders read in this
  // run of the program, and "Folder...".
  void Fill_Drive_Lists();
  const std::vector<platform::Drive>& Drives() const { return drives_; }
  // Makes `drive` the chosen one for the next reading (a disk that arrived).
  void Prefer_Drive(const platform::Drive& drive);
  scanning::Drive_State State() const { return state_; }
  const scanning::Drive_Reading& Reading() const { return reading_; }
  // The scheme chosen on the Options page: its file and its name.
  std::string Scheme_Path() const;
  std::string Scheme_Name() const;
  // Writes the adding options, the chosen scheme and the group last added
  // to back into the settings (after OK, and at program end).
  void Save_Choices();

  Disks_Attr_Frame* Frame() const { return frame_; }
  QComboBox* Drive_Box() const { return drive_; }
  QLabel* State_Label() const { return state_label_; }
  QLabel* Selected_Folder_Label() const { return selected_folder_; }
  QPushButton* Ok_Button() const { return ok_; }
  QCheckBox* Continuous_Box() const { return continuous_; }

  // What the dialog asks of the desktop; tests replace them.
  // A folder to read as a disk ("Folder...") or to limit the scan to ("...").
  std::function<QString(const QString& title, const QString& start)> pick_folder;
  // The question about a catalogued disk; true for Yes.
  std::function<bool(std::int32_t disk_id)> ask_update;
  // The waiting dialog for the drive `index`; hands back the chosen drive.
  std::function<void(int& index)> show_waiting;
  // Opens a folder in the file manager.
  std::function<void(const QString& path)> explore;
  // Edits the import schemes, starting at the given file.
  std::function<void(const std::string& scheme_path)> edit_schemes;

  void Translate_Self() override;

 Q_SIGNALS:
  // The group link of the update question was clicked.
  void Group_Link_Activated(std::int32_t group_id);

 protected:
  void done(int result) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void Read_Drive(bool first);
  void Set_State(scanning::Drive_State state);
  void Enter_New_Disk();
  void Enter_Catalogued_Disk();
  void Propose(bool name_and_code);
  void Clear_Disk_Info();
  void On_Drive_Chosen(int index);
  bool Pick_Folder_Disk();
  void Pick_Selected_Folder();
  void Refresh_Drives();
  void Fill_Schemes(const std::string& select);
  bool Load_Chosen_Scheme(bool tell);
  void Fill_Rules();
  void Update_Option_States();
  scanning::Scan_Options Options() const;
  std::string Root() const;
  int Chosen() const;
  bool Confirm();

  platform::Volumes& volumes_;
  Disks_Attr_Frame* frame_;
  QComboBox* drive_;
  QToolButton* select_folder_;
  QPushButton* refresh_;
  QPushButton* explore_button_;
  QLabel* selected_folder_;
  QLabel* state_label_;
  QCheckBox* continuous_;
  QPushButton* ok_;

  std::vector<platform::Drive> drives_;         // the drive box's entries before "Folder..."
  std::vector<platform::Drive> folder_drives_;  // folders read as disks in this run
  std::optional<platform::Drive> preferred_;
  scanning::Drive_State state_ = scanning::Drive_State::No_Drive;
  scanning::Drive_Reading reading_;
  std::int32_t default_group_ = -1;
  std::int32_t remembered_group_ = 0;
  std::int32_t confirmed_group_ = 0;
  Stamp loading_date_ = 0;
  std::string confirmed_cover_;
  bool description_edited_ = false;
  bool filling_ = false;
  scanning::Scheme_Catalogue schemes_;
  scanning::TImport_Scheme_Parser scheme_;
};

// The update question with the group as a link (Yes, No, Help; No is the
// default). `on_link` gets the group when the link is clicked.
bool Ask_Update_With_Link(Gui_Context& context, QWidget* parent, std::int32_t disk_id,
                          const std::function<void(std::int32_t)>& on_link);

}  // namespace tessary::gui
