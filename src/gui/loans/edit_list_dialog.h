// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The list editor of borrowers (form "Loan_Borrowers") and of storage
// locations (form "Locations"): every name of the table in its order, Add
// (Insert), Edit (Enter, double click), Del (Delete). A name still in use
// is not deleted (msg_Cant_Delete_Record_RefInt); any change makes the
// dialog report "changed" to its opener.

#include <cstdint>
#include <optional>
#include <string>

#include "gui/support/base_form.h"

class QListWidget;
class QPushButton;

namespace tessary::gui {

class Edit_List_Dialog final : public Base_Form {
  Q_OBJECT
 public:
  enum class List { Borrowers, Locations };
  Edit_List_Dialog(Gui_Context& context, List list, QWidget* parent);

  bool Changed() const { return changed_; }
  QListWidget* Items() const { return items_; }

  void Add();
  void Edit();
  void Del();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Fill(std::int32_t select_id);
  // The name typed into the input dialog; nothing for a cancel, an empty
  // text or a refused name (which is named in a warning).
  std::optional<std::string> Ask_Name(const std::string& initial);

  List list_;
  QListWidget* items_;
  QPushButton* add_;
  QPushButton* edit_;
  QPushButton* del_;
  QPushButton* help_;
  QPushButton* close_;
  bool changed_ = false;
};

}  // namespace tessary::gui
