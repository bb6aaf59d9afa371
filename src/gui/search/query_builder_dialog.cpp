// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/search/query_builder_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "gui/support/qt_text.h"

namespace tessary::gui {

// Takes a file name query apart into four edit boxes and puts it together again. The constructor
// parses the text with Parse_File_Name_Query and fills the boxes; Query_Text reads them back and
// hands them to Compose_File_Name_Query. Both sides rely on the same box order in boxes_, 0 to 3.
// Query_Builder_Edit runs the dialog and returns its text only when it was accepted.
Query_Builder_Dialog::Query_Builder_Dialog(Gui_Context& context, const QString& text,
                                           QWidget* parent)
    : Base_Form(context, QStringLiteral("Find_QueryBuilder"), parent) {
  setWindowTitle(QStringLiteral("Query builder"));
  setMinimumSize(250, 100);
  const search::Query_Parts parts = search::Parse_File_Name_Query(From_Q(text));
  struct Part {
    const char* box;
    const char* label;
    const char* caption;
    const char* mark;
    // Refers into parts, which therefore has to outlive the rows array.
    const std::string& value;
  };
  // The order here fixes the indexes in boxes_, on which Query_Text and Box depend; moving a line
  // would put words into the wrong part of the query.
  const Part rows[] = {
      {"All_Words_E", "All_Words_L", "All words", "AND", parts.all_words},
      {"One_Word_E", "One_Word_L", "One word", "OR", parts.one_word},
      {"Exact_Phrase_E", "Exact_Phrase_L", "Exact phrase", "=", parts.exact_phrase},
      {"Exclude_Words_E", "Exclude_Words_L", "Exclude words", "NOT", parts.exclude_words}};
  auto* grid = new QGridLayout(this);
  int r = 0;
  for (const Part& p : rows) {
    auto* label = new QLabel(QString::fromUtf8(p.caption), this);
    label->setObjectName(QString::fromLatin1(p.label));
    auto* mark = new QLabel(QString::fromUtf8(p.mark), this);
    mark->setObjectName(QString::fromLatin1(p.label) + QStringLiteral("_Mark"));
    auto* box = new QLineEdit(To_Q(p.value), this);
    box->setObjectName(QString::fromLatin1(p.box));
    label->setBuddy(box);
    grid->addWidget(label, r, 0);
    grid->addWidget(mark, r, 1);
    grid->addWidget(box, r, 2);
    boxes_[r] = box;
    ++r;
  }
  grid->setColumnStretch(2, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("Ok_B"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("Cancel_B"));
  // r is 4 after the loop, so the buttons go below the boxes, across all three columns.
  grid->addWidget(buttons, r, 0, 1, 3);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  resize(420, sizeHint().height());
}

QLineEdit* Query_Builder_Dialog::Box(int part) const {
  return part >= 0 && part < 4 ? boxes_[part] : nullptr;
}

QString Query_Builder_Dialog::Query_Text() const {
  search::Query_Parts parts;
  parts.all_words = From_Q(boxes_[0]->text().trimmed());
  parts.one_word = From_Q(boxes_[1]->text().trimmed());
  parts.exact_phrase = From_Q(boxes_[2]->text().trimmed());
  parts.exclude_words = From_Q(boxes_[3]->text().trimmed());
  return To_Q(search::Compose_File_Name_Query(parts));
}

// No value means the dialog was cancelled. Accepting it with four empty boxes still returns a
// text, which callers must not take for a cancel.
std::optional<QString> Query_Builder_Edit(Gui_Context& context, const QString& text,
                                          QWidget* parent) {
  Query_Builder_Dialog dialog(context, text, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Query_Text();
}

}  // namespace tessary::gui
