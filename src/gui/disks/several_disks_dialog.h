// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The multi-disk property dialog (form "Edit_Several_Disks", caption
// "MultiDisk property"): one row per value (location, with the location
// list editor behind "...", media type, price, description, barcode, group,
// disk code), each with its own apply button ">". Every apply asks first,
// then writes that one value to all the disks in one change of the
// catalogue. A price that is no number or a barcode with other characters
// than digits is refused when its box is left.

#include <cstdint>
#include <vector>

#include "gui/support/base_form.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tessary::report {
struct Disk_Batch_Edit;
}

namespace tessary::gui {

class Several_Disks_Dialog final : public Base_Form {
  Q_OBJECT
 public:
  Several_Disks_Dialog(Gui_Context& context, std::vector<std::int32_t> disk_ids, QWidget* parent);

  // True once a value was applied.
  bool Applied() const { return applied_; }

  QComboBox* Location_Box() const { return location_; }
  QComboBox* Media_Box() const { return media_; }
  QLineEdit* Price_Edit() const { return price_; }
  QPlainTextEdit* Description_Edit() const { return description_; }
  QLineEdit* Barcode_Edit() const { return barcode_; }
  QComboBox* Group_Box() const { return group_; }
  QLineEdit* Codes_Edit() const { return codes_; }
  // The apply button of a row: "Location", "Media", "Price", "Description",
  // "Barcode", "Group", "Code".
  QPushButton* Apply_Button(const QString& row) const;

  // Checks the price or barcode box as leaving it does: false (warning
  // shown, focus back in the box) for a wrong value.
  bool Check_Price();
  bool Check_Barcode();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Apply(const report::Disk_Batch_Edit& edit);
  void Fill_Locations();
  void Fill_Codes();

  std::vector<std::int32_t> disk_ids_;
  bool applied_ = false;
  bool checking_ = false;
  QComboBox* location_ = nullptr;
  QComboBox* media_ = nullptr;
  QLineEdit* price_ = nullptr;
  QPlainTextEdit* description_ = nullptr;
  QLineEdit* barcode_ = nullptr;
  QComboBox* group_ = nullptr;
  QLineEdit* code_template_ = nullptr;
  QLineEdit* codes_ = nullptr;
};

// Shows the dialog for the disks (at least one) and returns true when a
// value was applied; the caller then refreshes its lists.
bool Edit_Several_Disks_Dialog(QWidget* parent, Gui_Context& context,
                               const std::vector<std::int32_t>& disk_ids);

}  // namespace tessary::gui
