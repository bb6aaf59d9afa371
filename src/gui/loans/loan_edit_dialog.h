// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The loan dialog (form "Loan_Edit"): a new loan for the selected disks, or
// one stored loan to change or to complete now. The labels carry the loan
// table's field names, so the language file's "Loan_Edit" section names
// them. Ok checks the loan with the core's rules and writes it; a new loan
// of several disks is one loan per disk, written together.

#include <QDate>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/base/date_time.h"
#include "core/loans/loans.h"
#include "gui/support/base_form.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tessary::gui {

// A date picker's date and the catalogue's stamps (00:00 of the day).
QDate Date_Of_Stamp(Stamp stamp);
Stamp Stamp_Of_Date(const QDate& date);

class Loan_Edit_Dialog final : public Base_Form {
  Q_OBJECT
 public:
  Loan_Edit_Dialog(Gui_Context& context, QWidget* parent);

  // A new loan of the disks (in order). False when no listed disk exists.
  bool Prepare_New(const loans::T_IDs& disks);
  // A stored loan; with `complete_now` an open loan is shown completed
  // today, with the focus on Ok. False when the loan is gone.
  bool Prepare_Edit(std::int32_t loan_id, bool complete_now);

  // The ids written by the last Ok.
  const std::vector<std::int32_t>& Saved() const { return saved_; }

  void Translate_Self() override;

  QComboBox* Borrower_Combo() const { return borrower_; }
  QComboBox* Specimen_Combo() const { return specimen_; }
  QCheckBox* Complete_Check() const { return complete_; }
  QLabel* Length_Label() const { return length_; }
  QPushButton* Ok_Button() const { return ok_; }

  // Opens the borrower list; replaceable for tests. True when it changed.
  std::function<bool(QWidget* parent)> edit_borrowers;

  void Ok();

 private:
  void Fill_Borrowers(std::int32_t select_id, int select_index);
  void Fill_Specimens(std::int32_t select_id);
  void Update_Enabled();
  void Update_Length();
  void Warn(const char* key, const char* english);

  loans::T_IDs disks_;
  std::int32_t loan_id_ = -1;
  loans::TLoans stored_;
  std::vector<std::int32_t> saved_;

  QLineEdit* disk_names_;
  QComboBox* loan_type_;
  QComboBox* borrower_;
  QPushButton* borrowers_button_;
  QDateEdit* start_;
  QDateEdit* due_;
  QCheckBox* complete_;
  QDateEdit* complete_date_;
  QComboBox* specimen_;
  QPlainTextEdit* comment_;
  QLabel* length_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QPushButton* help_;
};

}  // namespace tessary::gui
