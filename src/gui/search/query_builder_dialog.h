// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The query builder (form "Find_QueryBuilder"): the name query split into its
// four parts, each in a box of its own (all words, one word, exact phrase,
// exclude words). OK composes the query text again.

#include <QString>

#include "core/search/query.h"
#include "gui/support/base_form.h"

class QLineEdit;

namespace tessary::gui {

class Query_Builder_Dialog final : public Base_Form {
  Q_OBJECT
 public:
  // The boxes are filled from the query `text`.
  Query_Builder_Dialog(Gui_Context& context, const QString& text, QWidget* parent = nullptr);

  // The query the boxes compose.
  QString Query_Text() const;
  QLineEdit* Box(int part) const;  // 0 all words, 1 one word, 2 exact phrase, 3 exclude words

 private:
  QLineEdit* boxes_[4] = {};
};

// Query_Builder_Edit: the modal dialog; the new text when OK was pressed.
std::optional<QString> Query_Builder_Edit(Gui_Context& context, const QString& text,
                                          QWidget* parent);

}  // namespace tessary::gui
