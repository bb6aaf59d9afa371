// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The list of loans (form "Loan_ViewAll"): the state, disk and borrower
// filters, a grid of the loans that pass them (one column per shown loan
// field and the disk's code; a click on a header sorts), the count, and
// Edit, Del and "Set completed today" on the current row. Loans whose disk
// or borrower is gone are listed with that said, and can be deleted.

#include <cstdint>

#include "gui/support/base_form.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace tessary::gui {

class Loan_View_All_Dialog final : public Base_Form {
  Q_OBJECT
 public:
  // `disk_id` above 0: all loans of that disk (the loan history of a disk).
  Loan_View_All_Dialog(Gui_Context& context, std::int32_t disk_id, QWidget* parent);

  void Translate_Self() override;
  // Builds the list from the filters.
  void Build_List();
  // The loan of the grid's current row; 0 when none.
  std::int32_t Current_Loan() const;
  bool Changed() const { return changed_; }

  QListWidget* State_Filter() const { return state_; }
  QComboBox* Disk_Filter() const { return disk_; }
  QComboBox* Borrower_Filter() const { return borrower_; }
  QTableWidget* Grid() const { return grid_; }
  QLabel* Count_Label() const { return count_; }

  void Edit_Current(bool complete_now);
  void Delete_Current();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Fill_Filters(std::int32_t disk_id);
  void Update_Buttons();

  QListWidget* state_;
  QComboBox* disk_;
  QComboBox* borrower_;
  QPushButton* show_;
  QTableWidget* grid_;
  QLabel* count_;
  QPushButton* edit_;
  QPushButton* del_;
  QPushButton* complete_;
  QPushButton* help_;
  QPushButton* close_;
  bool changed_ = false;
};

}  // namespace tessary::gui
