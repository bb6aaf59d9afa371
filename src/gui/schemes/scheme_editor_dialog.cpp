// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/schemes/scheme_editor_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <charconv>

#include "core/base/text.h"
#include "core/platform/host_identity.h"
#include "core/scanning/builtin_converters.h"
#include "core/settings/paths.h"
#include "gui/support/form_text.h"
#include "gui/support/palette_colors.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

namespace {

// Lets the user edit import schemes stored as files, with a combo box of schemes, a list of rules
// and a form for the chosen rule. Data runs one way: Fill_Schemes builds the combo box from list_,
// Load parses the chosen file into scheme_data_ and the rule list, and Show_Rule copies one rule
// into the form. The rule edits go straight to the file at Writable_Path, and then Load reads that
// file again, so the window shows what was stored. Box index, list_.selected, list row and rule
// index have to stay in step. While filling_ is set, the signals caused by refilling the widgets
// are ignored.
constexpr char kSection[] = "Import_Scheme_Editor";

// Gives back the same pointer with its own type, so a widget can be created, named and stored in a
// typed member in one expression.
template <class W>
W* Named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// A size box's number: 0 for anything that is not a whole number of 0 or more.
std::int64_t Size_Of(const QLineEdit* edit) {
  // The whole text has to be digits: "12k" stops the parser before the end and gives 0, and so do
  // "-5" and an empty box. A number above kDefault_Size_Max is cut down to it.
  const std::string text = From_Q(edit->text().trimmed());
  std::int64_t v = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || v < 0) return 0;
  return std::min<std::int64_t>(v, scanning::kDefault_Size_Max);
}

}  // namespace

// Builds the widgets first, then the converter names, then the connections. The schemes are filled
// in last, because that step already uses the widgets and relies on the connected signals.
Scheme_Editor_Dialog::Scheme_Editor_Dialog(Gui_Context& context, const std::string& scheme_path,
                                           QWidget* parent)
    : Base_Form(context, QString::fromLatin1(kSection), parent),
      user_folder_(settings::Writable_Data_Folder("Is")),
      program_folder_(settings::Join_Path(context.program_folder, "Is")) {
  setWindowTitle(QStringLiteral("Import Scheme editor"));
  setMinimumSize(640, 520);
  auto* layout = new QVBoxLayout(this);

  auto* top = new QHBoxLayout;
  top->addWidget(Named(new QLabel(QStringLiteral("Scheme"), this), "Scheme_L"));
  scheme_ = Named(new QComboBox(this), "Scheme_CB");
  top->addWidget(scheme_, 1);
  auto* new_scheme = Named(new QPushButton(QStringLiteral("New..."), this), "New_Scheme_B");
  auto* save_as = Named(new QPushButton(QStringLiteral("Save as..."), this), "Save_As_B");
  auto* rename = Named(new QPushButton(QStringLiteral("Rename..."), this), "Rename_Scheme_B");
  auto* remove = Named(new QPushButton(QStringLiteral("Delete"), this), "Delete_Scheme_B");
  for (QPushButton* b : {new_scheme, save_as, rename, remove}) top->addWidget(b);
  layout->addLayout(top);
  info_ = Named(new QLabel(this), "Scheme_Info_L");
  info_->setWordWrap(true);
  layout->addWidget(info_);
  error_ = Named(new QLabel(this), "Scheme_Error_L");
  error_->setStyleSheet(Readable_Style(kProblem_Color, this));
  layout->addWidget(error_);

  auto* middle = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  rules_ = Named(new QListWidget(this), "Rules_LB");
  left->addWidget(rules_, 1);
  auto* rule_buttons = new QHBoxLayout;
  auto* new_rule = Named(new QPushButton(QStringLiteral("New rule"), this), "New_Rule_B");
  auto* delete_rule = Named(new QPushButton(QStringLiteral("Delete rule"), this), "Delete_Rule_B");
  auto* converter_button =
      Named(new QPushButton(QStringLiteral("Add Import Converter"), this), "Add_Converter_B");
  rule_buttons->addWidget(new_rule);
  rule_buttons->addWidget(delete_rule);
  left->addLayout(rule_buttons);
  left->addWidget(converter_button);
  middle->addLayout(left, 1);

  auto* form = new QGridLayout;
  rule_name_ = Named(new QLineEdit(this), "Rule_Name_E");
  mask_ = Named(new QLineEdit(this), "Mask_E");
  mask_->setPlaceholderText(QStringLiteral("*.txt;*.nfo  or  <all_texts>"));
  action_ = Named(new QComboBox(this), "Action_CB");
  action_->addItems({QStringLiteral("import (copy)"), QStringLiteral("run converter")});
  converter_ = Named(new QComboBox(this), "Converter_CB");
  converter_->setEditable(true);
  size_min_ = Named(new QLineEdit(this), "Size_Min_E");
  size_max_ = Named(new QLineEdit(this), "Size_Max_E");
  // Ten digits fit easily into the 64-bit number that Size_Of reads.
  for (QLineEdit* e : {size_min_, size_max_}) e->setMaxLength(10);
  auto* zero = Named(new QPushButton(QStringLiteral("= 0"), this), "Size_Min_Zero_B");
  auto* max = Named(new QPushButton(QStringLiteral("= max"), this), "Size_Max_Max_B");
  param_ = Named(new QLineEdit(this), "Param_E");
  param_->setPlaceholderText(QStringLiteral("1000  or  50%"));
  action_text_ = Named(new QLabel(this), "Action_Text_L");
  int row = 0;
  // Adds one line of the form: label, field and an optional button to the right. It advances the
  // shared row counter, so the order of the calls below is the order on screen.
  auto add = [&](const char* name, const char* text, QWidget* w, QWidget* extra = nullptr) {
    form->addWidget(Named(new QLabel(QString::fromLatin1(text), this), name), row, 0);
    form->addWidget(w, row, 1);
    if (extra != nullptr) form->addWidget(extra, row, 2);
    ++row;
  };
  add("Rule_Name_L", "Rule", rule_name_);
  add("Mask_L", "Mask", mask_);
  add("Action_L", "Action", action_);
  add("Converter_L", "Converter", converter_);
  add("Size_Min_L", "Size from", size_min_, zero);
  add("Size_Max_L", "Size to", size_max_, max);
  add("Param_L", "Limit", param_);
  form->addWidget(action_text_, row++, 1, 1, 2);
  auto* apply = Named(new QPushButton(QStringLiteral("Apply"), this), "Apply_B");
  form->addWidget(apply, row++, 1, Qt::AlignLeft);
  // The empty row after the last field takes the spare height, which keeps the fields together at
  // the top.
  form->setRowStretch(row, 1);
  middle->addLayout(form, 1);
  layout->addLayout(middle, 1);

  auto* sample = new QHBoxLayout;
  sample->addWidget(Named(new QLabel(QStringLiteral("Sample file"), this), "Sample_L"));
  sample_ = Named(new QLineEdit(this), "Sample_E");
  sample_->setPlaceholderText(QStringLiteral("notes.txt"));
  sample_size_ = Named(new QSpinBox(this), "Sample_Size_SE");
  // The upper end is the largest value a spin box can hold, as it counts in int; Set_Sample cuts
  // larger sizes down to the same number.
  sample_size_->setRange(0, 2147483647);
  sample_size_->setValue(1000);
  sample_size_->setSuffix(QStringLiteral(" b"));
  sample->addWidget(sample_, 1);
  sample->addWidget(sample_size_);
  layout->addLayout(sample);
  sample_result_ = Named(new QLabel(this), "Sample_Result_L");
  layout->addWidget(sample_result_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("Close_B"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // Converters beside the schemes, and the ones built into the program.
  QStringList converters;
  // The user's folder is read first, and a file name found in both folders is listed once.
  for (const std::string& folder : {user_folder_, program_folder_}) {
    for (const QString& f :
         QDir(To_Q(folder))
             .entryList({QStringLiteral("*.so"), QStringLiteral("*.dll")}, QDir::Files)) {
      if (!converters.contains(f)) converters << f;
    }
  }
  for (const char* builtin : {scanning::kThumbnails_Converter, scanning::kRtf_Converter,
                              scanning::kZip_Listing_Converter}) {
    // A built-in converter whose name was already found as a file is not added a second time.
    if (!converters.contains(QString::fromLatin1(builtin)))
      converters << QString::fromLatin1(builtin);
  }
  converters.sort(Qt::CaseInsensitive);
  converter_->addItems(converters);

  // The default question is an input dialog. Cancelling gives nullopt and stops the command, while
  // OK on an empty box still passes the empty name on to it.
  ask_name = [this](const QString& title, const QString& initial) -> std::optional<QString> {
    bool ok = false;
    const QString text =
        QInputDialog::getText(this, title, QString(), QLineEdit::Normal, initial, &ok);
    if (!ok) return std::nullopt;
    return text;
  };
  // Clearing and refilling the box also changes its index; without the test, Fill_Schemes would
  // load schemes half way through its work.
  connect(scheme_, &QComboBox::currentIndexChanged, this, [this] {
    if (!filling_) Load();
  });
  // Selecting a row is what fills the form, both for a click and for the setCurrentRow calls in
  // this class.
  connect(rules_, &QListWidget::currentRowChanged, this, &Scheme_Editor_Dialog::Show_Rule);
  connect(rules_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    // Load and Update_Sample change items too, through check marks and fonts. Without this test
    // those changes would be written to the file as if the user had switched a rule.
    if (filling_) return;
    try {
      // Kept inside the try, so that an error while the user's copy is being made is reported like
      // one from the write itself.
      const std::string path = Writable_Path();
      scanning::Set_Rule_Active(path, From_Q(item->text()), item->checkState() == Qt::Checked);
    } catch (const std::exception& e) {
      Report(e.what());
    }
    // The list is read again once this signal is over.
    const int row = rules_->row(item);
    // Load deletes the list's items, and this signal is still being sent for one of them, so the
    // reload waits for the event loop. The row number is taken beforehand because the item will be
    // gone by then. The reload also runs after a failed write, which puts the check mark back to
    // what the file says.
    QTimer::singleShot(0, this, [this, row] {
      Load();
      rules_->setCurrentRow(row);
    });
  });
  // Changing the check mark raises itemChanged, so a double click is stored by the handler above.
  connect(rules_, &QListWidget::itemDoubleClicked, this, [](QListWidgetItem* item) {
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  });
  // Index 1 is "run converter"; for a copy rule the converter box is disabled and Apply_Rule
  // ignores its text.
  connect(action_, &QComboBox::currentIndexChanged, this,
          [this](int index) { converter_->setEnabled(index == 1); });
  connect(zero, &QPushButton::clicked, this, [this] { size_min_->setText(QStringLiteral("0")); });
  connect(max, &QPushButton::clicked, this,
          [this] { size_max_->setText(QString::number(scanning::kDefault_Size_Max)); });
  connect(apply, &QPushButton::clicked, this, &Scheme_Editor_Dialog::Apply_Rule);
  connect(new_rule, &QPushButton::clicked, this, &Scheme_Editor_Dialog::New_Rule);
  connect(delete_rule, &QPushButton::clicked, this, &Scheme_Editor_Dialog::Delete_Rule);
  connect(sample_, &QLineEdit::textChanged, this, &Scheme_Editor_Dialog::Update_Sample);
  connect(sample_size_, &QSpinBox::valueChanged, this, &Scheme_Editor_Dialog::Update_Sample);
  connect(new_scheme, &QPushButton::clicked, this, [this] {
    if (const auto name = ask_name(QStringLiteral("New scheme"), QString())) New_Scheme(*name);
  });
  connect(save_as, &QPushButton::clicked, this, [this] {
    if (const auto name = ask_name(QStringLiteral("Save as"), scheme_->currentText()))
      Save_As(*name);
  });
  connect(rename, &QPushButton::clicked, this, [this] {
    if (const auto name = ask_name(QStringLiteral("Rename"), scheme_->currentText())) Rename(*name);
  });
  connect(remove, &QPushButton::clicked, this, [this] {
    // The question belongs to the button: Delete_Scheme itself deletes without asking.
    if (context_.prompter->Ask_Yes_No({"msg_Confirm_Record_Delete",
                                       context_.Text("cap_Confirm_Caption"),
                                       context_.Text("msg_Confirm_Record_Delete"), false})) {
      Delete_Scheme();
    }
  });
  connect(converter_button, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(
        this, QString(), To_Q(program_folder_), QStringLiteral("Import converter (*.tsy_ic)"));
    if (!file.isEmpty()) Add_Converter(file);
  });

  // An empty path asks for no particular scheme; otherwise the scheme is looked up by its file
  // name, without the folder.
  Fill_Schemes(scheme_path.empty() ? std::string() : settings::Name_Of(scheme_path));
}

// Shows a message from the core or from this class as it stands, under the catalogue's error
// caption.
void Scheme_Editor_Dialog::Report(const std::string& text) {
  context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"), text, true});
}

std::string Scheme_Editor_Dialog::Scheme_Path() const {
  const scanning::Scheme_Entry* e = list_.Selected();
  return e != nullptr ? e->path : std::string();
}

// Reads both folders again and replaces list_, so a Scheme_Entry pointer taken earlier must not be
// used after this call. The box gets its entries in the order of list_.schemes, which lets the
// box's index serve as list_.selected.
void Scheme_Editor_Dialog::Fill_Schemes(const std::string& select) {
  // Adding the first entry to an empty box already selects it, which would start a Load before the
  // list is complete. One Load follows at the end instead.
  filling_ = true;
  list_ = scanning::List_All_Schemes(user_folder_, program_folder_, select);
  scheme_->clear();
  for (const scanning::Scheme_Entry& e : list_.schemes) {
    scheme_->addItem(To_Q(scanning::Scheme_Display_Name(e.file_name)));
    scheme_->setItemData(scheme_->count() - 1, To_Q(e.path), Qt::ToolTipRole);
  }
  scheme_->setCurrentIndex(list_.selected);
  filling_ = false;
  Load();
}

// Reads the chosen scheme again from its file and rebuilds the rule list, ending with the first
// rule selected. Callers that want another row selected have to set it afterwards, as Apply_Rule
// does.
void Scheme_Editor_Dialog::Load() {
  if (scheme_->currentIndex() >= 0) list_.selected = scheme_->currentIndex();
  filling_ = true;
  rules_->clear();
  error_->clear();
  info_->clear();
  const std::string path = Scheme_Path();
  if (!path.empty()) {
    const int result = scheme_data_.Load_Scheme(path);
    // A scheme that does not load shows its error and leaves the rule list empty, so the form
    // below is cleared as well.
    if (result != scanning::TImport_Scheme_Parser::kLoaded) {
      error_->setText(To_Q(scanning::Scheme_Load_Error(scheme_data_)));
    } else {
      info_->setText(QStringLiteral("%1 — %2 (%3)")
                         .arg(To_Q(scheme_data_.Name), To_Q(scheme_data_.Description),
                              To_Q(scheme_data_.Author)));
      // One row for each rule, in the same order, so that a row number can be used as an index
      // into scheme_data_.Rules.
      for (const scanning::T_Scheme_Element& rule : scheme_data_.Rules) {
        auto* item = new QListWidgetItem(To_Q(rule.Name), rules_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(rule.Active ? Qt::Checked : Qt::Unchecked);
      }
    }
  } else {
    // With no scheme chosen, the old rules are dropped, or the sample line would go on matching
    // against them.
    scheme_data_ = {};
  }
  // This has to come before the selection below: Show_Rule returns at once while filling_ is set,
  // and the form would keep the previous rule.
  filling_ = false;
  if (rules_->count() > 0) {
    rules_->setCurrentRow(0);
  } else {
    // An empty list has no row to select and sends no signal, so the form is cleared directly.
    Show_Rule(-1);
  }
  Update_Sample();
}

// Resets the form to the state of a new rule first, then fills it when the index names a rule. For
// -1 or an index past the end the reset is the whole result.
void Scheme_Editor_Dialog::Show_Rule(int index) {
  if (filling_) return;
  // An empty name here tells Apply_Rule that the form holds a new rule and not a change to an
  // existing one.
  editing_rule_.clear();
  rule_name_->clear();
  mask_->clear();
  size_min_->setText(QStringLiteral("0"));
  size_max_->setText(QString::number(scanning::kDefault_Size_Max));
  param_->clear();
  action_->setCurrentIndex(0);
  action_text_->clear();
  // Set directly, because the action box sends no signal when its index was 0 already, as it is
  // the first time the dialog opens.
  converter_->setEnabled(false);
  if (index < 0 || static_cast<std::size_t>(index) >= scheme_data_.Rules.size()) return;
  const scanning::T_Scheme_Element& rule = scheme_data_.Rules[static_cast<std::size_t>(index)];
  // The mask, converter and limit are taken from the rule as read back from the file. If that
  // fails, mask and converter fall back to the parsed rule, and the limit stays empty.
  const auto written = scanning::Read_Rule(Scheme_Path(), rule.Name);
  editing_rule_ = To_Q(rule.Name);
  rule_name_->setText(To_Q(rule.Name));
  mask_->setText(To_Q(written ? written->mask : rule.Mask));
  size_min_->setText(QString::number(rule.Size_Min));
  size_max_->setText(QString::number(rule.Size_Max));
  const bool converter = rule.Action.Kind == scanning::TParsed_Action_Data::kConverter;
  action_->setCurrentIndex(converter ? 1 : 0);
  converter_->setEnabled(converter);
  if (converter) converter_->setCurrentText(To_Q(written ? written->cmd : rule.Action.Converter));
  param_->setText(written ? To_Q(written->param) : QString());
  const scanning::Rule_Action_Text text = scanning::Describe_Action(rule);
  action_text_->setText(To_Q(text.action) + QStringLiteral(" / ") + To_Q(text.limit));
}

// Gives the file that a change may be written to and makes it the current entry's path. Call it
// just before writing, once the input has been checked, since it can leave the user with a copy of
// a program scheme.
std::string Scheme_Editor_Dialog::Writable_Path() {
  const scanning::Scheme_Entry* e = list_.Selected();
  if (e == nullptr) return {};
  const std::string path = scanning::Writable_Scheme_Path(*e, user_folder_);
  // The program's scheme now has the user's copy in front of it, under the
  // same name.
  auto& entry = list_.schemes[static_cast<std::size_t>(list_.selected)];
  // Scheme_Path reads this entry, so the Load after a write opens the file just written and not
  // the program's one.
  entry.path = path;
  entry.user = true;
  scheme_->setItemData(list_.selected, To_Q(path), Qt::ToolTipRole);
  return path;
}

// Checks the form and writes it as one rule, replacing the rule named in editing_rule_ or adding a
// new one when that is empty. It returns false, with the form left as it is, when the input is
// refused or the write fails.
bool Scheme_Editor_Dialog::Apply_Rule() {
  scanning::Rule_Edit r;
  r.name = From_Q(rule_name_->text().trimmed());
  r.mask = From_Q(mask_->text().trimmed());
  r.cmd = action_->currentIndex() == 1 ? From_Q(converter_->currentText().trimmed()) : "COPY";
  r.size_min = Size_Of(size_min_);
  r.size_max = Size_Of(size_max_);
  // The maximum is never below the minimum.
  if (r.size_max < r.size_min) r.size_max = r.size_min;
  r.param = From_Q(param_->text().trimmed());
  const std::string old_name = From_Q(editing_rule_);
  // The form has no field for the active mark, so an existing rule keeps the one it was loaded
  // with, and a new rule starts active.
  r.active = true;
  for (const scanning::T_Scheme_Element& rule : scheme_data_.Rules) {
    if (rule.Name == old_name) r.active = rule.Active;
  }
  // The checks come before Writable_Path, so refused input does not create a user's copy of a
  // program scheme.
  if (const std::string problem = scanning::Check_Rule(r); !problem.empty()) {
    Report(problem);
    return false;
  }
  // A new rule must not take the name of another one.
  for (const scanning::T_Scheme_Element& rule : scheme_data_.Rules) {
    // Names are compared without regard to case, and the rule being edited is left out. Changing
    // "Texts" to "TEXTS" is allowed, but a new rule "texts" beside "Texts" is refused, as old_name
    // is empty then.
    if (Equals_Ignore_Case(rule.Name, r.name) && !Equals_Ignore_Case(rule.Name, old_name)) {
      Report("a rule named \"" + r.name + "\" exists already");
      return false;
    }
  }
  try {
    scanning::Write_Rule(Writable_Path(), old_name, r);
  } catch (const std::exception& e) {
    Report(e.what());
    return false;
  }
  Load();
  // Load has selected the first rule, so the rule just written is looked up by name and selected
  // again.
  for (int i = 0; i < rules_->count(); ++i) {
    if (rules_->item(i)->text() == To_Q(r.name)) rules_->setCurrentRow(i);
  }
  return true;
}

void Scheme_Editor_Dialog::New_Rule() {
  rules_->setCurrentRow(-1);
  // Called directly as well, because setCurrentRow sends no signal when no row was selected
  // before, and text typed for an earlier new rule would stay.
  Show_Rule(-1);
  rule_name_->setFocus();
}

// Removes the selected rule by its name, without asking first. With no row selected it returns
// false and shows no message.
bool Scheme_Editor_Dialog::Delete_Rule() {
  QListWidgetItem* item = rules_->currentItem();
  if (item == nullptr) return false;
  try {
    scanning::Delete_Rule(Writable_Path(), From_Q(item->text()));
  } catch (const std::exception& e) {
    Report(e.what());
    return false;
  }
  Load();
  return true;
}

// The core reports a failure through an empty path and a text, or by an exception. The catch turns
// the second into the first, as path is still empty when the call throws, so one test below covers
// both.
bool Scheme_Editor_Dialog::New_Scheme(const QString& name) {
  std::string error;
  std::string path;
  try {
    path = scanning::Create_Scheme(user_folder_, From_Q(name),
                                   platform::Real_Host_Identity().User_Name(), error);
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (path.empty()) {
    Report(error);
    return false;
  }
  // The list is read again, with the new scheme selected by its file name.
  Fill_Schemes(settings::Name_Of(path));
  return true;
}

bool Scheme_Editor_Dialog::Save_As(const QString& name) {
  const scanning::Scheme_Entry* e = list_.Selected();
  if (e == nullptr) return false;
  // Only a scheme that loads is copied.
  scanning::TImport_Scheme_Parser check;
  // A separate parser is used for the test, so the rules on display in scheme_data_ stay untouched
  // when the copy is refused.
  if (check.Load_Scheme(e->path) != scanning::TImport_Scheme_Parser::kLoaded) {
    Report(scanning::Scheme_Load_Error(check));
    return false;
  }
  std::string error;
  std::string path;
  try {
    path = scanning::Copy_Scheme(*e, user_folder_, From_Q(name), error);
  } catch (const std::exception& ex) {
    error = ex.what();
  }
  if (path.empty()) {
    Report(error);
    return false;
  }
  // From here on e points into a list that has been replaced and must not be used.
  Fill_Schemes(settings::Name_Of(path));
  return true;
}

// Works on the chosen entry's own file and does not go through Writable_Path. Errors are handled
// as in New_Scheme.
bool Scheme_Editor_Dialog::Rename(const QString& name) {
  const scanning::Scheme_Entry* e = list_.Selected();
  if (e == nullptr) return false;
  std::string error;
  std::string path;
  try {
    path = scanning::Rename_Scheme(*e, From_Q(name), error);
  } catch (const std::exception& ex) {
    error = ex.what();
  }
  if (path.empty()) {
    Report(error);
    return false;
  }
  Fill_Schemes(settings::Name_Of(path));
  return true;
}

bool Scheme_Editor_Dialog::Delete_Scheme() {
  const scanning::Scheme_Entry* e = list_.Selected();
  if (e == nullptr) return false;
  std::string error;
  if (!scanning::Delete_Scheme(*e, error)) {
    Report(error);
    return false;
  }
  // The deleted name cannot be selected again, so the choice is left to List_All_Schemes.
  Fill_Schemes({});
  return true;
}

// Reads the converter's description, asks the user, and then adds its rule to the current scheme.
// The file is not touched until the description has proved usable and the user has agreed.
bool Scheme_Editor_Dialog::Add_Converter(const QString& description_file) {
  scanning::T_Converter_Description d;
  const int state = scanning::Load_Converter_Description(From_Q(description_file), d);
  // Stays null for a usable description; any other state, including one not listed here, sets a
  // message and ends the command.
  const char* problem = nullptr;
  switch (state) {
    case scanning::kDescription_Usable:
      break;
    case scanning::kDescription_No_File:
      problem = "Can not find the file!";
      break;
    case scanning::kDescription_Bad_Info:
      problem = "Wrong [Converter_Info] section!";
      break;
    case scanning::kDescription_Bad_Rule:
      problem = "Wrong converter parameters!";
      break;
    default:
      problem = "Not opened!";
  }
  if (problem != nullptr) {
    Report(problem);
    return false;
  }
  const std::string question = "Install new (update) converter to the current import scheme?\n\n" +
                               d.Name + "\n" + d.Description + "\n" + d.Author;
  if (!context_.prompter->Ask_Yes_No(
          {"install_converter", context_.Text("cap_Confirm_Caption"), question, true})) {
    return false;
  }
  try {
    scanning::Add_Converter_Rule(Writable_Path(), d);
  } catch (const std::exception& e) {
    Report(e.what());
    return false;
  }
  Load();
  return true;
}

void Scheme_Editor_Dialog::Set_Sample(const QString& name, qint64 size) {
  // The size is cut to what the box can hold before the cast: 3000000000 becomes 2147483647
  // instead of overflowing an int.
  sample_size_->setValue(static_cast<int>(std::min<qint64>(size, 2147483647)));
  sample_->setText(name);
  // The two setters call this through their signals, but they send none when the value is
  // unchanged.
  Update_Sample();
}

// Shows which rule takes the sample file, by a line of text and by bold type in the list. It has
// to run again after a reload, because Load creates new items in the normal font.
void Scheme_Editor_Dialog::Update_Sample() {
  // Marking a rule in bold changes its item: that is not a change of the
  // rule's active mark.
  const bool was_filling = filling_;
  filling_ = true;
  // The function has several exits, and the destructor puts the flag back at each of them. It
  // restores the earlier value instead of false, so a caller that had set filling_ would keep it
  // set.
  struct Restore {
    bool& flag;
    bool value;
    ~Restore() { flag = value; }
  } restore{filling_, was_filling};
  const QString name = sample_->text().trimmed();
  // The old mark is removed from the rows first, so that at most one rule is bold afterwards.
  for (int i = 0; i < rules_->count(); ++i) {
    QFont f = rules_->item(i)->font();
    f.setBold(false);
    rules_->item(i)->setFont(f);
  }
  if (name.isEmpty()) {
    sample_result_->clear();
    return;
  }
  // The result is an index into scheme_data_.Rules and so also a row of the list; a negative one
  // means that no rule matched.
  const int index =
      scanning::Matching_Rule_Index(scheme_data_, From_Q(name), sample_size_->value());
  const settings::Message_Catalogue& m = *context_.messages;
  if (index < 0) {
    sample_result_->setText(Form_Text(m, kSection, "Sample_None", "No rule imports this file."));
    return;
  }
  QListWidgetItem* item = rules_->item(index);
  if (item != nullptr) {
    QFont f = item->font();
    f.setBold(true);
    item->setFont(f);
  }
  sample_result_->setText(Form_Text(m, kSection, "Sample_Rule", "Imported by the rule \"%1\".")
                              .arg(To_Q(scheme_data_.Rules[static_cast<std::size_t>(index)].Name)));
}

}  // namespace tessary::gui
