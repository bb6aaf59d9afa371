// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// "Duplicates" of the search panel (form "Find_Duplicates"): which files
// count as the same (size and CRC-32, name and size, or size alone), the
// smallest size worth looking at, and whether to look only in the groups or
// disk the search is limited to. OK hands the choice to the panel, which
// finds the copies and shows them as a result page.

#include <QString>

#include "core/compare/duplicates.h"
#include "core/search/search_params.h"
#include "gui/support/base_form.h"

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace tessary::gui {

class Duplicates_Dialog final : public Base_Form {
  Q_OBJECT
 public:
  // `options` are shown (the last choice of this run); `scope` is the
  // search's, offered when it is a group or a disk.
  Duplicates_Dialog(Gui_Context& context, const compare::Duplicate_Options& options,
                    int size_unit, const search::TSelected& scope, QWidget* parent);

  compare::Duplicate_Options Options() const;
  // The unit chosen for the minimum size: 0 bytes, 1 KB, 2 MB, 3 GB.
  int Size_Unit() const;

  QComboBox* By_Box() const { return by_; }
  QSpinBox* Min_Size_Box() const { return min_size_; }
  QComboBox* Unit_Box() const { return unit_; }
  QCheckBox* Scope_Box() const { return scope_box_; }

  void Translate_Self() override;

 private:
  search::TSelected scope_;
  QComboBox* by_;
  QSpinBox* min_size_;
  QComboBox* unit_;
  QCheckBox* scope_box_;
};

// "same size and CRC-32", ...: the words for a way of comparing.
QString Duplicate_Key_Text(const settings::Message_Catalogue& messages, compare::Duplicate_Key by);
// A text of the language file's "Find_Duplicates" section.
QString Duplicates_Text(const settings::Message_Catalogue& messages, const char* key,
                        const char* english);

}  // namespace tessary::gui
