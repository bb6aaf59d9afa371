// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/search/property_rows_box.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/columns/column_types.h"
#include "gui/search/search_texts.h"
#include "gui/support/palette_colors.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {
namespace {

// Builds the editable list of property conditions in the search panel. The rows live in rows_,
// whose order is also the order on screen and the number in their object names. Every change of
// rows_ or of the check box is followed by Update, which sets what is visible and enabled from
// files_, idle_, the check state and the row count. Write loads a panel state into the controls
// and Read takes it out again; Check_Rows calls Read and then reports the row that failed to
// parse.
const char* const kSection = "Find_Params";

// The names offered in a row's list: the property columns' (audio tags,
// photo, audio, film and document properties) and a few the converters
// write that have no column. Any other name can be typed.
QStringList Known_Property_Names() {
  QStringList names;
  auto add = [&names](std::string_view name) {
    const QString n = QString::fromUtf8(name.data(), static_cast<int>(name.size()));
    // An empty name or one already listed is skipped, so the ranges and the extra names below may
    // overlap; the first occurrence fixes the place.
    if (!n.isEmpty() && !names.contains(n)) names << n;
  };
  for (int type = columns::kCol_First_Photo; type <= columns::kCol_Last_Document; ++type)
    add(columns::Column_Property_Name(type));
  for (int type = columns::kCol_First_Mp3_Tag + 1; type <= columns::kCol_Last_Mp3_Tag - 2; ++type)
    add(columns::Column_Property_Name(type));
  for (std::string_view more : {"Camera make", "Camera model", "Orientation", "GPS altitude", "Title",
                                "Copyright", "Keywords", "Video size"})
    add(more);
  return names;
}

}  // namespace

// No row exists until the user or Write adds one. The buttons are connected by clicked, which
// setChecked does not emit, so changing the check box from code neither adds a row nor emits
// Changed.
Property_Rows_Box::Property_Rows_Box(Gui_Context& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  setObjectName(QStringLiteral("Property_Rows_P"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* head = new QHBoxLayout;
  check_ = new QCheckBox(QStringLiteral("Properties"), this);
  check_->setObjectName(QStringLiteral("Property_Check"));
  add_ = new QToolButton(this);
  add_->setObjectName(QStringLiteral("Property_Add_B"));
  add_->setText(QStringLiteral("+"));
  head->addWidget(check_);
  head->addStretch(1);
  head->addWidget(add_);
  layout->addLayout(head);
  rows_panel_ = new QWidget(this);
  rows_panel_->setObjectName(QStringLiteral("Property_Rows_Panel"));
  rows_layout_ = new QVBoxLayout(rows_panel_);
  rows_layout_->setContentsMargins(16, 0, 0, 0);
  rows_layout_->setSpacing(2);
  layout->addWidget(rows_panel_);
  problem_ = new QLabel(this);
  problem_->setObjectName(QStringLiteral("Property_Problem_L"));
  problem_->setWordWrap(true);
  problem_->setStyleSheet(Readable_Style(kProblem_Color, this));
  problem_->hide();
  layout->addWidget(problem_);
  Translate();

  connect(check_, &QCheckBox::clicked, this, [this](bool on) {
    // The first check offers a row to fill in.
    if (on && rows_.empty()) Add_Row({});
    problem_->hide();
    Update();
    if (on && !rows_.empty()) rows_.front().key->setFocus();
    Q_EMIT Changed();
  });
  connect(add_, &QToolButton::clicked, this, [this] {
    // Add_Row has no limit of its own, so the limit is kept here and in Write.
    if (static_cast<int>(rows_.size()) >= search::kMax_Property_Rows) return;
    check_->setChecked(true);
    Add_Row({});
    Update();
    rows_.back().key->setFocus();
    Q_EMIT Changed();
  });
  Update();
}

QComboBox* Property_Rows_Box::Key_Box(int row) const {
  return row >= 0 && row < Row_Count() ? rows_[static_cast<std::size_t>(row)].key : nullptr;
}
QComboBox* Property_Rows_Box::Operator_Box(int row) const {
  return row >= 0 && row < Row_Count() ? rows_[static_cast<std::size_t>(row)].op : nullptr;
}
QLineEdit* Property_Rows_Box::Value_Box(int row) const {
  return row >= 0 && row < Row_Count() ? rows_[static_cast<std::size_t>(row)].value : nullptr;
}

// An operator is stored as its position in this list, so the order must be the same in every
// language. The choice is read before clear(), which resets it to -1, and set again afterwards: a
// box on entry 4, the range, is back on 4. A new box reports -1 and starts at 0.
void Property_Rows_Box::Fill_Operators(QComboBox* box) const {
  const settings::Message_Catalogue& m = *context_.messages;
  const int current = std::max(0, box->currentIndex());
  box->clear();
  box->addItems({Search_Text(m, kSection, "Property_Contains", "contains"), QStringLiteral("="),
                 QStringLiteral("<"), QStringLiteral(">"),
                 Search_Text(m, kSection, "Property_Range", "range")});
  box->setCurrentIndex(current);
}

// Appends one filled row but neither calls Update nor emits Changed; the callers do what they
// need, so Write can add several rows and update once.
void Property_Rows_Box::Add_Row(const search::Property_Row& values) {
  Row row;
  row.panel = new QWidget(rows_panel_);
  auto* line = new QHBoxLayout(row.panel);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(2);
  row.key = new QComboBox(row.panel);
  row.key->setEditable(true);
  row.key->setInsertPolicy(QComboBox::NoInsert);
  row.key->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  row.key->setMinimumContentsLength(8);
  row.key->addItems(Known_Property_Names());
  // Has to follow addItems, which selects the first name in an empty box; otherwise a new row
  // would start with that name filled in.
  row.key->setEditText(To_Q(values.key));
  row.op = new QComboBox(row.panel);
  Fill_Operators(row.op);
  // A number from a state is forced into the list: -1 becomes 0, one past the end becomes the last
  // operator.
  row.op->setCurrentIndex(
      std::clamp(values.op, 0, static_cast<int>(search::kProperty_Operators.size()) - 1));
  row.value = new QLineEdit(To_Q(values.value), row.panel);
  row.value->setMinimumWidth(40);
  row.remove = new QToolButton(row.panel);
  row.remove->setText(QStringLiteral("\u2212"));
  row.remove->setToolTip(
      Search_Text(*context_.messages, kSection, "Property_Remove", "Remove the condition"));
  line->addWidget(row.key, 3);
  line->addWidget(row.op, 0);
  line->addWidget(row.value, 2);
  line->addWidget(row.remove, 0);
  rows_layout_->addWidget(row.panel);
  QWidget* panel = row.panel;
  // The row is identified by its panel, because row numbers shift when an earlier row is removed.
  connect(row.remove, &QToolButton::clicked, this, [this, panel] { Remove_Row(panel); });
  connect(row.value, &QLineEdit::returnPressed, this, &Property_Rows_Box::Start_Requested);
  connect(row.value, &QLineEdit::textEdited, problem_, &QWidget::hide);
  connect(row.key, &QComboBox::editTextChanged, problem_, &QWidget::hide);
  connect(row.op, &QComboBox::activated, problem_, &QWidget::hide);
  rows_.push_back(row);
  Rename_Rows();
}

void Property_Rows_Box::Remove_Row(QWidget* panel) {
  for (auto it = rows_.begin(); it != rows_.end(); ++it) {
    if (it->panel != panel) continue;
    // Asked before hide(), since hiding the panel takes the focus away from its controls.
    const bool had_focus = panel->isAncestorOf(QApplication::focusWidget());
    rows_.erase(it);
    panel->hide();
    // The call comes from the click of a button inside this panel, so the panel may be destroyed
    // only once control is back in the event loop.
    panel->deleteLater();
    Rename_Rows();
    problem_->hide();
    if (rows_.empty()) check_->setChecked(false);
    Update();
    if (had_focus) (rows_.empty() ? static_cast<QWidget*>(check_) : rows_.back().value)->setFocus();
    Q_EMIT Changed();
    return;
  }
}

// Runs after each row added or removed, so the numbers have no gaps: with rows 0, 1 and 2,
// removing row 1 turns the old row 2 into row 1.
void Property_Rows_Box::Rename_Rows() {
  // Row n's controls keep the names the query file's keys use.
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const QString n = QString::number(i);
    rows_[i].panel->setObjectName(QStringLiteral("Property_Row_") + n);
    rows_[i].key->setObjectName(QStringLiteral("Property_Key_") + n);
    rows_[i].op->setObjectName(QStringLiteral("Property_Op_") + n);
    rows_[i].value->setObjectName(QStringLiteral("Property_Value_") + n);
    rows_[i].remove->setObjectName(QStringLiteral("Property_Remove_B_") + n);
  }
}

void Property_Rows_Box::Read(search::Search_Panel_State& s) const {
  s.property_check = check_->isChecked();
  s.property_rows.clear();
  for (const Row& row : rows_) {
    s.property_rows.push_back(
        {From_Q(row.key->currentText()), std::max(0, row.op->currentIndex()), From_Q(row.value->text())});
  }
  std::string error;
  int bad = -1;
  // Comes last, because the conditions are made from the check state and rows just stored in s. If
  // they cannot be made, properties is left empty and the error is dropped here.
  s.properties = search::Property_Conditions_Of(s, error, bad).value_or(std::vector<search::Property_Condition>{});
}

// Replaces the present rows by those of the state; rows beyond kMax_Property_Rows are dropped.
// Changed is not emitted.
void Property_Rows_Box::Write(const search::Search_Panel_State& s) {
  for (const Row& row : rows_) {
    row.panel->hide();
    row.panel->deleteLater();
  }
  rows_.clear();
  for (const search::Property_Row& row : s.property_rows) {
    if (static_cast<int>(rows_.size()) >= search::kMax_Property_Rows) break;
    Add_Row(row);
  }
  check_->setChecked(s.property_check);
  problem_->hide();
  Update();
}

void Property_Rows_Box::Set_Available(bool files, bool idle) {
  files_ = files;
  idle_ = idle;
  Update();
}

void Property_Rows_Box::Update() {
  check_->setVisible(files_);
  check_->setEnabled(idle_);
  add_->setVisible(files_ && check_->isChecked());
  add_->setEnabled(idle_ && static_cast<int>(rows_.size()) < search::kMax_Property_Rows);
  // Unchecking only hides the rows; they stay in rows_ and come back when the box is checked
  // again.
  rows_panel_->setVisible(files_ && check_->isChecked() && !rows_.empty());
  rows_panel_->setEnabled(idle_);
  if (!files_) problem_->hide();
}

bool Property_Rows_Box::Check_Rows() {
  search::Search_Panel_State s;
  Read(s);
  std::string error;
  int bad = -1;
  // When no files are searched the rows do not apply and cannot hold up the start. Read has tried
  // the same parse but kept no message, hence the second call.
  if (!files_ || search::Property_Conditions_Of(s, error, bad)) {
    problem_->hide();
    return true;
  }
  // bad counts from 0 and the user sees rows counted from 1: bad 1 is shown as condition 2.
  problem_->setText(Search_Text(*context_.messages, kSection, "Property_Problem", "Condition %1: %2")
                        .arg(bad + 1)
                        .arg(To_Q(error)));
  problem_->show();
  if (QLineEdit* value = Value_Box(bad)) {
    value->setFocus();
    value->selectAll();
  }
  return false;
}

void Property_Rows_Box::Translate() {
  add_->setToolTip(Search_Text(*context_.messages, kSection, "Property_Add", "Add a condition"));
  for (const Row& row : rows_) {
    Fill_Operators(row.op);
    row.remove->setToolTip(Search_Text(*context_.messages, kSection, "Property_Remove", "Remove the condition"));
  }
}

}  // namespace tessary::gui
