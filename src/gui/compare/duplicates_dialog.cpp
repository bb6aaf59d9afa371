// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/compare/duplicates_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/support/form_text.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

namespace {

// Edits the options of a duplicate search. The constructor fills the widgets from earlier options,
// a size unit and a scope; Options() reads them back into a new object, and Size_Unit() gives the
// unit separately, since the options hold only bytes. The positions in the combo boxes are the
// data: a row of the first is the number of a Duplicate_Key, and a row of the second is an index
// into kUnits. Their order must therefore stay in step with the enum, the table and the texts set
// in Translate_Self.
constexpr char kSection[] = "Find_Duplicates";
// Bytes per unit, in the order of the unit box. The products are computed as int before they are
// widened; the last, 1,073,741,824, still fits, but another factor of 1024 would not.
constexpr std::int64_t kUnits[] = {1, 1024, 1024 * 1024, 1024 * 1024 * 1024};

}  // namespace

QString Duplicates_Text(const settings::Message_Catalogue& messages, const char* key,
                        const char* english) {
  return Form_Text(messages, kSection, key, english);
}

// The CRC text stands after the switch, so it also serves a value that matches no case.
QString Duplicate_Key_Text(const settings::Message_Catalogue& m, compare::Duplicate_Key by) {
  switch (by) {
    case compare::Duplicate_Key::Name:
      return Duplicates_Text(m, "By_Name", "same name and size");
    case compare::Duplicate_Key::Size:
      return Duplicates_Text(m, "By_Size", "same size");
    case compare::Duplicate_Key::Crc:
      break;
  }
  return Duplicates_Text(m, "By_Crc", "same size and CRC-32");
}

Duplicates_Dialog::Duplicates_Dialog(Gui_Context& context, const compare::Duplicate_Options& options,
                                     int size_unit, const search::TSelected& scope,
                                     QWidget* parent)
    : Base_Form(context, QString::fromLatin1(kSection), parent), scope_(scope) {
  setMinimumWidth(420);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  by_ = new QComboBox(this);
  by_->setObjectName(QStringLiteral("Same_By_CB"));
  // The rows are added blank so that an index can be selected now; Translate_Self gives them their
  // texts.
  for (int i = 0; i < 3; ++i) by_->addItem(QString());
  by_->setCurrentIndex(static_cast<int>(options.by));
  auto* size_row = new QHBoxLayout;
  min_size_ = new QSpinBox(this);
  min_size_->setObjectName(QStringLiteral("Min_Size_E"));
  min_size_->setRange(0, 1'000'000'000);
  unit_ = new QComboBox(this);
  unit_->setObjectName(QStringLiteral("Min_Size_Unit_CB"));
  for (int i = 0; i < 4; ++i) unit_->addItem(QString());
  // A unit outside the table falls back to bytes, which keeps the index into kUnits valid.
  const int unit = size_unit >= 0 && size_unit < 4 ? size_unit : 0;
  unit_->setCurrentIndex(unit);
  // The division drops the remainder: 1536 bytes shown in KB become 1. The limit is applied in 64
  // bits, before the value is narrowed to the int of the spin box.
  min_size_->setValue(static_cast<int>(std::min<std::int64_t>(
      options.min_size / kUnits[unit], min_size_->maximum())));
  size_row->addWidget(min_size_, 1);
  size_row->addWidget(unit_);
  auto* by_label = new QLabel(this);
  by_label->setObjectName(QStringLiteral("Same_By_L"));
  auto* size_label = new QLabel(this);
  size_label->setObjectName(QStringLiteral("Min_Size_L"));
  form->addRow(by_label, by_);
  form->addRow(size_label, size_row);
  layout->addLayout(form);
  scope_box_ = new QCheckBox(this);
  scope_box_->setObjectName(QStringLiteral("Only_In_Scope_CB"));
  // The box can be used only when the scope names one thing, that is, when it is not the whole
  // catalogue and has a positive ID. It starts ticked only if the earlier options were limited to
  // groups or disks as well.
  const bool limited = scope_.Kind != search::kScope_All && scope_.ID > 0;
  scope_box_->setEnabled(limited);
  scope_box_->setChecked(limited && (!options.groups.empty() || !options.disks.empty()));
  layout->addWidget(scope_box_);
  auto* note = new QLabel(this);
  note->setObjectName(QStringLiteral("Note_L"));
  note->setWordWrap(true);
  layout->addWidget(note);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // These names are how Translate_Self finds the buttons again, as no member points to them.
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("Ok_B"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("Cancel_B"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Must come last: it looks up the labels by name and picks the scope box's text by whether the
  // box is enabled.
  Translate_Self();
}

void Duplicates_Dialog::Translate_Self() {
  Base_Form::Translate_Self();
  const settings::Message_Catalogue& m = *context_.messages;
  setWindowTitle(Duplicates_Text(m, "Find_Duplicates.Caption", "Duplicates"));
  // The row number is cast to the key, so the three rows must match the enum's values 0 to 2.
  for (int i = 0; i < 3; ++i)
    by_->setItemText(i, Duplicate_Key_Text(m, static_cast<compare::Duplicate_Key>(i)));
  const char* units[][2] = {{"Unit_Bytes", "bytes"}, {"Unit_KB", "KB"}, {"Unit_MB", "MB"},
                            {"Unit_GB", "GB"}};
  for (int i = 0; i < 4; ++i) unit_->setItemText(i, Duplicates_Text(m, units[i][0], units[i][1]));
  findChild<QLabel*>(QStringLiteral("Same_By_L"))
      ->setText(Duplicates_Text(m, "Same_By_L", "Files are the same when they have the"));
  findChild<QLabel*>(QStringLiteral("Min_Size_L"))
      ->setText(Duplicates_Text(m, "Min_Size_L", "Smallest size"));
  // A disabled box means that there is no scope to limit to, so it states that all disks are
  // searched instead of naming one.
  scope_box_->setText(scope_box_->isEnabled()
                          ? Duplicates_Text(m, "Only_In_Scope_CB", "Only in %1")
                                .arg(To_Q(scope_.Name))
                          : Duplicates_Text(m, "All_Disks", "All disks of the catalogue"));
  findChild<QLabel*>(QStringLiteral("Note_L"))
      ->setText(Duplicates_Text(
          m, "Note_L",
          "Files without a CRC-32 are never grouped by CRC-32. The copies are shown as a "
          "result page, the largest waste of space first."));
  if (auto* ok = findChild<QPushButton*>(QStringLiteral("Ok_B")))
    ok->setText(Duplicates_Text(m, "Ok_B", "Find"));
  if (auto* cancel = findChild<QPushButton*>(QStringLiteral("Cancel_B")))
    cancel->setText(Duplicates_Text(m, "Cancel_B", "Cancel"));
}

// The size is multiplied in 64 bits: 3 with MB chosen gives 3,145,728 bytes, and even the largest
// entry, 1,000,000,000 GB, fits. An entry of 0 becomes 1 byte.
compare::Duplicate_Options Duplicates_Dialog::Options() const {
  compare::Duplicate_Options o;
  o.by = static_cast<compare::Duplicate_Key>(std::max(0, by_->currentIndex()));
  // Empty files waste nothing: 1 byte is the least.
  o.min_size = std::max<std::int64_t>(1, std::int64_t{min_size_->value()} * kUnits[Size_Unit()]);
  // At most one of the two lists gets the scope's ID, by its kind. With the box off or disabled
  // both stay empty.
  if (scope_box_->isEnabled() && scope_box_->isChecked()) {
    if (scope_.Kind == search::kScope_Group) o.groups.push_back(scope_.ID);
    if (scope_.Kind == search::kScope_Disk) o.disks.push_back(scope_.ID);
  }
  return o;
}

// A combo box without a selection reports -1, which is raised to 0, the row for bytes, so the
// result can index kUnits.
int Duplicates_Dialog::Size_Unit() const {
  return std::max(0, unit_->currentIndex());
}

}  // namespace tessary::gui
