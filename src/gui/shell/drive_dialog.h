// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The drive dialog of "Copy to" and "Execute" (form "Select_Drive"): which
// drive holds the catalogued disk asked for. It shows "disk: k of n", the
// disk's name and label, the drives (and any folder the user picks, for a
// disk read from a folder), and for copying the target folder. OK reads the
// chosen volume: "no disk" or "Need another disk" keep the dialog open;
// "Skip disk" goes on to the next disk.

#include <QString>
#include <cstdint>
#include <string>

#include "core/catalogue/dm.h"
#include "core/platform/volumes.h"
#include "gui/support/base_form.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace tessary::gui {

class Drive_Dialog final : public Base_Form {
  Q_OBJECT
 public:
  // exec() result of "Skip disk".
  static constexpr int kSkip = 2;

  // `with_target`: the copy form; without it the drive-only form of
  // "Execute".
  Drive_Dialog(Gui_Context& context, platform::Volumes& volumes, bool with_target, QWidget* parent);

  // The disk asked for now (`index` of `count`, from 1); `found` is the root
  // already known to hold it (preselected), empty when none.
  void Set_Disk(int index, int count, const catalogue::T_Disk_Params& disk,
                const std::string& found);
  void Set_Target(const QString& folder);
  QString Target() const;
  // The root of the chosen drive after OK (with a trailing "/").
  std::string Chosen_Root() const { return chosen_root_; }
  QString Status() const;

  QComboBox* Drives() const { return drives_; }
  QLineEdit* Target_Edit() const { return target_; }
  QPushButton* Ok_Button() const { return ok_; }
  QPushButton* Skip_Button() const { return skip_; }

  // Picks a folder (tests replace it); empty when cancelled.
  std::function<QString(const QString& start)> choose_folder;

 private:
  void Fill_Drives(const std::string& found);
  int Add_Drive_Item(const QString& text, const std::string& root);
  void Try_Ok();
  void Update_Ok();

  platform::Volumes& volumes_;
  bool with_target_;
  QLabel* counter_;
  QLabel* disk_name_;
  QComboBox* drives_;
  QToolButton* folder_;
  QLabel* target_label_;
  QLineEdit* target_;
  QToolButton* target_browse_;
  QLabel* status_;
  QPushButton* ok_;
  QPushButton* skip_;
  QPushButton* cancel_;
  std::uint32_t serial_ = 0;
  std::string chosen_root_;
};

}  // namespace tessary::gui
