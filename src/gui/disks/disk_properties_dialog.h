// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// "Disk property" (form "Edit_Disk"): the disk attributes frame without its
// Options page, showing every field of a catalogued disk. OK checks the
// group and the name as the add dialog does and fills the record back; the
// caller stores it. F5 closes the dialog.

#include "core/catalogue/dm.h"
#include "gui/disks/disk_attributes_frame.h"
#include "gui/support/base_form.h"

class QPushButton;

namespace tessary::gui {

class Disk_Properties_Dialog final : public Base_Form {
  Q_OBJECT
 public:
  Disk_Properties_Dialog(Gui_Context& context, QWidget* parent);

  // Edit_Disk_Properties: shows `p` (a catalogued disk's record) and, on OK,
  // fills back group, name, description, cover, location, media type,
  // barcode, price, specimens, extra groups and code. `cover_changed` tells
  // whether the cover was chosen, pasted or cleared.
  bool Run(catalogue::T_Disk_Params& p, bool& cover_changed);

  Disks_Attr_Frame* Frame() const { return frame_; }
  QPushButton* Ok_Button() const { return ok_; }
  void Translate_Self() override;

 protected:
  void done(int result) override;

 private:
  bool Confirm();

  Disks_Attr_Frame* frame_;
  QPushButton* ok_;
  catalogue::T_Disk_Params checked_;
  std::string cover_;
};

// Edit_Disk_Properties as the main window runs it: the dialog, then the
// change stored through the catalogue. True when the disk was changed.
bool Edit_Disk_Properties(Gui_Context& context, std::int32_t disk_id, QWidget* parent);

}  // namespace tessary::gui
