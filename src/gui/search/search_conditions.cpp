// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/search/search_conditions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/search/conditions.h"
#include "core/search/saved_query.h"
#include "core/settings/messages.h"
#include "gui/search/property_rows_box.h"
#include "gui/search/scope_picker.h"
#include "gui/search/search_texts.h"
#include "gui/support/palette_colors.h"
#include "gui/support/qt_text.h"
#include "gui/support/translate.h"

namespace tessary::gui {

using search::Search_Panel_State;
using settings::Key;

namespace {

// Builds the panel of search conditions and keeps its widgets in step with a Search_Panel_State.
// The widgets themselves hold the conditions: Read_State gathers them, the rule functions of
// core/search change that copy, and Write_State puts it back and ends in Update_Controls, which
// derives what is shown and enabled. The scope, the simple mode flag and the running flags are
// kept as members beside the widgets. The panel runs no search itself: Start and Stop go out as
// signals, and Set_Running locks or unlocks the controls. Build has to come before anything that
// reads or writes the state, since the widgets don't exist until then.
const char* const kSection = "Find_Params";

// Civil_From_Ordinal returns the date through its three reference arguments. From_QDate goes the
// other way, so the date boxes work with QDate while the search state holds plain day numbers.
QDate To_QDate(Day_Ordinal day) {
  int y = 0, m = 0, d = 0;
  Civil_From_Ordinal(day, y, m, d);
  return QDate(y, m, d);
}

Day_Ordinal From_QDate(const QDate& date) {
  return Ordinal_From_Civil(date.year(), date.month(), date.day());
}

// The short date pattern ("dd.mm.yyyy") in Qt's spelling ("dd.MM.yyyy").
QString Qt_Date_Pattern(const std::string& pattern) {
  QString out;
  // A small m means minutes in Qt's format strings, so both spellings of the month letter become a
  // capital M. Other characters pass through as they are: "d/m/yy" gives "d/M/yy".
  for (const char c : pattern) out += (c == 'm' || c == 'M') ? QLatin1Char('M') : QLatin1Char(c);
  return out;
}

// A text box with a history list (an editable combo box that never adds to
// its list by itself).
QComboBox* History_Box(const char* name, QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  // With this policy the width hint comes from the minimum length set below and not from the
  // longest entry, so a long remembered text can't widen the panel.
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  box->setMinimumContentsLength(8);
  return box;
}

QLabel* Label(const char* name, const char* caption, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(caption), parent);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

QCheckBox* Check(const char* name, const char* caption, QWidget* parent) {
  auto* box = new QCheckBox(QString::fromUtf8(caption), parent);
  box->setObjectName(QString::fromLatin1(name));
  return box;
}

// The edit text has to be set last. clear() empties the text box too, and adding the first item to
// an empty combo box makes that item current, which would leave the newest history entry standing
// in the box instead of the given text.
void Set_History(QComboBox* box, const std::vector<std::string>& items, const std::string& text) {
  box->clear();
  for (const std::string& item : items) box->addItem(To_Q(item));
  box->setEditText(To_Q(text));
}

// Reads the list entries only. Text that is typed but not yet remembered is not among them; it
// gets there through Remember_History.
std::vector<std::string> History_Of(const QComboBox* box) {
  std::vector<std::string> items;
  for (int i = 0; i < box->count(); ++i) items.push_back(From_Q(box->itemText(i)));
  return items;
}

// A problem's note shown under its control, in the error colour.
QLabel* Problem_Label(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setWordWrap(true);
  label->setStyleSheet(Readable_Style(kProblem_Color, parent));
  // A hidden label takes no room in the layout. Show_Name_Problem and Show_Size_Problem fill it
  // and show it when there is something to report.
  label->hide();
  return label;
}

}  // namespace

// The order matters. The scope is set first because Build ends in Translate, which reads it for
// the "Look in" texts. The locations are filled before Write_State so that a location can be found
// in the list, and Write_State comes last because it touches nearly all the widgets Build has
// made.
Search_Conditions::Search_Conditions(Gui_Context& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  setObjectName(QStringLiteral("Params_Panel"));
  scope_ = search::TSelected{search::kScope_All, -1, context_.Text("cap_Search_By_All_Groups")};
  Build();
  Fill_Locations();
  // Must be set before Write_State: Update_Controls takes the simple mode from this member, not
  // from the state it is given.
  simple_ = context_.settings->Get_Bool(Key::Simple_Search_Mode);
  Search_Panel_State s;
  s.file_name_query = context_.settings->Get_Bool(Key::Search_Query);
  s.simple_search_mode = simple_;
  search::Clear_Search_Panel(s, Panel_Settings(), Today(), scope_.Name);
  Write_State(s);
}

// Takes the day from the context's clock instead of asking the system, so the default and usual
// dates follow whatever clock the context carries.
Day_Ordinal Search_Conditions::Today() const {
  return Ordinal_Of_Stamp(context_.clock->Now());
}

// Read afresh at each call, so a changed setting counts from the next Clear or Update_Controls on
// without the panel being told.
search::Search_Panel_Settings Search_Conditions::Panel_Settings() const {
  const settings::Settings& s = *context_.settings;
  search::Search_Panel_Settings p;
  p.check_files_in_search = s.Get_Bool(Key::Check_Files_In_Search);
  p.check_folders_in_search = s.Get_Bool(Key::Check_Folders_In_Search);
  p.check_disks_in_search = s.Get_Bool(Key::Check_Disks_In_Search);
  p.search_folders_along_with_files = s.Get_Bool(Key::Search_folders_along_with_files);
  return p;
}

// Works in three stages: create and lay out the widgets, fill in the texts with Translate, then
// connect the signals. Translate needs the size, mode, category, scope and property widgets to
// exist, so it can't move further up.
void Search_Conditions::Build() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);

  // The name.
  layout->addWidget(Label("FileName_L", "File name:", this));
  name_ = History_Box("FileName_Combo", this);
  name_->lineEdit()->setMaxLength(static_cast<int>(search::kMax_File_Name_Chars));
  // The filter is there for the focus-out event, at which eventFilter checks the name and shows or
  // hides its note.
  name_->lineEdit()->installEventFilter(this);
  layout->addWidget(name_);
  auto* query_row = new QHBoxLayout;
  query_ = Check("FileName_Query_CB", "File name query", this);
  builder_ = new QToolButton(this);
  builder_->setObjectName(QStringLiteral("FileName_Query_Builder_B"));
  builder_->setText(QStringLiteral("..."));
  builder_->setToolTip(QStringLiteral("Query builder"));
  query_row->addWidget(query_);
  query_row->addStretch(1);
  query_row->addWidget(builder_);
  layout->addLayout(query_row);
  name_problem_ = Problem_Label("Name_Problem_L", this);
  layout->addWidget(name_problem_);

  // The scope.
  look_in_label_ = Label("Look_In_L", "Look in:", this);
  layout->addWidget(look_in_label_);
  look_in_ = new QLineEdit(this);
  look_in_->setObjectName(QStringLiteral("Look_In_E"));
  // Read-only, because the scope is chosen in the picker and not typed. Key presses still reach
  // the event filter, which passes a typed character on to the picker.
  look_in_->setReadOnly(true);
  look_in_->installEventFilter(this);
  layout->addWidget(look_in_);
  picker_ = new Scope_Picker(this);
  connect(picker_, &Scope_Picker::Chosen, this, &Search_Conditions::Scope_Chosen);

  // What to find.
  auto* include_row = new QHBoxLayout;
  files_ = Check("Include_Files_CB", "Files", this);
  folders_ = Check("Include_Folders_CB", "Folders", this);
  disks_ = Check("Include_Disks_CB", "Disks", this);
  include_row->addWidget(files_);
  include_row->addWidget(folders_);
  include_row->addWidget(disks_);
  include_row->addStretch(1);
  layout->addLayout(include_row);

  // The disk.
  auto* disk_grid = new QGridLayout;
  int row = 0;
  // The row counter is captured by reference, so each call puts its pair on the next row of the
  // grid and new fields can be inserted without renumbering.
  auto add_row = [&](QLabel* label, QWidget* box) {
    disk_grid->addWidget(label, row, 0);
    disk_grid->addWidget(box, row, 1);
    ++row;
  };
  disk_name_ = History_Box("DiskName_E", this);
  add_row(Label("DiskName_L", "Disk name:", this), disk_name_);
  specimen_label_ = Label("Disk_Specimen_L", "Specimen:", this);
  specimen_ = History_Box("Disk_Specimen_E", this);
  add_row(specimen_label_, specimen_);
  code_label_ = Label("Disk_Code_L", "Disk code:", this);
  code_ = History_Box("Disk_Code_CB", this);
  add_row(code_label_, code_);
  descript_ = History_Box("Disk_Descript_E", this);
  add_row(Label("Disk_Descript_L", "Description:", this), descript_);
  location_ = new QComboBox(this);
  location_->setObjectName(QStringLiteral("Disk_Location_Combo"));
  add_row(Label("Disk_Location_L", "Location:", this), location_);
  disk_grid->setColumnStretch(1, 1);
  layout->addLayout(disk_grid);

  // The file types.
  types_box_ = new QGroupBox(QStringLiteral("File types"), this);
  types_box_->setObjectName(QStringLiteral("FileTypes_List"));
  auto* types_layout = new QGridLayout(types_box_);
  types_layout->setContentsMargins(4, 2, 4, 2);
  types_layout->setVerticalSpacing(0);
  for (int i = 0; i < search::kFile_Category_Count; ++i) {
    const auto& category = search::kFile_Categories[static_cast<std::size_t>(i)];
    auto* box = new QCheckBox(
        QString::fromUtf8(category.name.data(), static_cast<int>(category.name.size())),
        types_box_);
    box->setObjectName(QStringLiteral("FileTypes_%1").arg(i));
    box->setToolTip(QString::fromUtf8(category.extensions.data(),
                                      static_cast<int>(category.extensions.size())));
    // Fills two columns row by row: category 5 lands in row 2, column 1.
    types_layout->addWidget(box, i / 2, i % 2);
    // The index in types_ is the category's index, and Read_State and Write_State use the same
    // index for file_types, so the order has to stay that of kFile_Categories.
    types_[static_cast<std::size_t>(i)] = box;
    connect(box, &QCheckBox::clicked, this, [this] { Update_Controls(); });
  }
  layout->addWidget(types_box_);

  // The date window.
  auto* date_row = new QHBoxLayout;
  specify_date_ = Check("Specify_Date_CheckBox", "Specify date:", this);
  // Makes a right click on the check box emit customContextMenuRequested, which opens the same
  // menu as the "..." button.
  specify_date_->setContextMenuPolicy(Qt::CustomContextMenu);
  usual_dates_ = new QToolButton(this);
  usual_dates_->setObjectName(QStringLiteral("Specify_Date_Menu_B"));
  usual_dates_->setText(QStringLiteral("..."));
  usual_dates_->setToolTip(QStringLiteral("Usual dates"));
  date_row->addWidget(specify_date_);
  date_row->addStretch(1);
  date_row->addWidget(usual_dates_);
  layout->addLayout(date_row);
  date_panel_ = new QWidget(this);
  date_panel_->setObjectName(QStringLiteral("Date_Panel"));
  auto* date_grid = new QGridLayout(date_panel_);
  date_grid->setContentsMargins(16, 0, 0, 0);
  const QString pattern = Qt_Date_Pattern(context_.messages->Dates().short_date);
  date_min_check_ = Check("File_Date_Min_Check", "min", date_panel_);
  date_min_ = new QDateEdit(date_panel_);
  date_min_->setObjectName(QStringLiteral("File_Date_Min"));
  date_max_check_ = Check("File_Date_Max_Check", "max", date_panel_);
  date_max_ = new QDateEdit(date_panel_);
  date_max_->setObjectName(QStringLiteral("File_Date_Max"));
  for (QDateEdit* edit : {date_min_, date_max_}) {
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(pattern);
  }
  date_grid->addWidget(date_min_check_, 0, 0);
  date_grid->addWidget(date_min_, 0, 1);
  date_grid->addWidget(date_max_check_, 1, 0);
  date_grid->addWidget(date_max_, 1, 1);
  date_grid->setColumnStretch(1, 1);
  layout->addWidget(date_panel_);

  // The size.
  size_check_ = Check("File_Size_Check", "Specify size:", this);
  layout->addWidget(size_check_);
  size_panel_ = new QWidget(this);
  size_panel_->setObjectName(QStringLiteral("Size_Panel"));
  auto* size_row = new QHBoxLayout(size_panel_);
  size_row->setContentsMargins(16, 0, 0, 0);
  size_condition_ = new QComboBox(size_panel_);
  size_condition_->setObjectName(QStringLiteral("File_Size_Condition_CB"));
  size_ = new QLineEdit(size_panel_);
  size_->setObjectName(QStringLiteral("File_Size_E"));
  size_->setMaxLength(static_cast<int>(search::kMax_Size_Digits));
  size_->installEventFilter(this);
  size_unit_ = new QComboBox(size_panel_);
  size_unit_->setObjectName(QStringLiteral("File_Size_Measure_Combo"));
  // The position in this list is the stored size_unit: 0 for B, 1 for K, 2 for M. Reordering the
  // entries would change the meaning of saved states.
  size_unit_->addItems({QStringLiteral("B"), QStringLiteral("K"), QStringLiteral("M")});
  size_row->addWidget(size_condition_);
  size_row->addWidget(size_, 1);
  size_row->addWidget(size_unit_);
  layout->addWidget(size_panel_);
  size_problem_ = Problem_Label("Size_Problem_L", this);
  layout->addWidget(size_problem_);

  // Stored bodies and alternative names.
  storage_check_ = Check("File_Storage_Check", "File preview (search by text)", this);
  layout->addWidget(storage_check_);
  storage_text_ = History_Box("File_Storage_Text_Fragment_E", this);
  layout->addWidget(storage_text_);
  alt_check_ = Check("Alt_Name_Check", "Alt. name", this);
  layout->addWidget(alt_check_);
  alt_text_ = History_Box("Alt_Name_Fragment_E", this);
  layout->addWidget(alt_text_);
  // Conditions on the stored properties (photos, music, films, documents).
  property_rows_ = new Property_Rows_Box(context_, this);
  layout->addWidget(property_rows_);

  // The search mode.
  mode_label_ = Label("Search_Mode_L", "Results:", this);
  layout->addWidget(mode_label_);
  mode_ = new QComboBox(this);
  mode_->setObjectName(QStringLiteral("Search_Mode_Combo"));
  layout->addWidget(mode_);

  // Start, Stop and Clear.
  auto* buttons = new QHBoxLayout;
  start_ = new QPushButton(QStringLiteral("Start"), this);
  start_->setObjectName(QStringLiteral("Start_B"));
  start_->setDefault(true);
  stop_ = new QPushButton(QStringLiteral("Stop"), this);
  stop_->setObjectName(QStringLiteral("Stop_B"));
  // Start and Stop share one place in the row; Update_Controls shows one and hides the other
  // according to running_.
  stop_->hide();
  clear_ = new QPushButton(QStringLiteral("X"), this);
  clear_->setObjectName(QStringLiteral("Clear_B"));
  clear_->setToolTip(QStringLiteral("Clear"));
  clear_->setMaximumWidth(40);
  buttons->addWidget(start_, 1);
  buttons->addWidget(stop_, 1);
  buttons->addWidget(clear_);
  layout->addLayout(buttons);
  layout->addStretch(1);

  Translate();

  // Rules and commands.
  connect(files_, &QCheckBox::clicked, this, [this](bool on) { On_Include_Clicked(0, on); });
  connect(folders_, &QCheckBox::clicked, this, [this](bool on) { On_Include_Clicked(1, on); });
  connect(disks_, &QCheckBox::clicked, this, [this](bool on) { On_Include_Clicked(2, on); });
  connect(specify_date_, &QCheckBox::clicked, this, &Search_Conditions::On_Specify_Date_Clicked);
  connect(specify_date_, &QWidget::customContextMenuRequested, this,
          [this] { Show_Usual_Dates(); });
  // These boxes change only what is visible or enabled, so a refresh is enough. The signal is
  // clicked and not toggled: setChecked in Write_State doesn't emit clicked, so writing a state
  // doesn't set off these handlers halfway through.
  for (QCheckBox* box :
       {query_, date_min_check_, date_max_check_, size_check_, storage_check_, alt_check_}) {
    connect(box, &QCheckBox::clicked, this, [this] { Update_Controls(); });
  }
  connect(usual_dates_, &QToolButton::clicked, this, &Search_Conditions::Show_Usual_Dates);
  connect(builder_, &QToolButton::clicked, this, &Search_Conditions::Query_Builder_Requested);
  // editTextChanged also fires when the program sets the text. The writing_ flag keeps the handler
  // quiet during Write_State and Set_Histories, where the box passes through an empty text and the
  // first history entry before it holds the right one.
  connect(name_, &QComboBox::editTextChanged, this, [this] {
    if (writing_) return;
    name_problem_->hide();
    Q_EMIT Title_Changed();
  });
  connect(query_, &QCheckBox::clicked, this, [this] { name_problem_->hide(); });
  connect(size_, &QLineEdit::textEdited, this, [this] { size_problem_->hide(); });
  // textEdited comes only from the user's own editing, so no writing_ check is needed here. It
  // doesn't cover picking an entry from the drop-down list, which is why textActivated is
  // connected as well.
  connect(name_->lineEdit(), &QLineEdit::textEdited, this, &Search_Conditions::Name_Edited);
  connect(name_, &QComboBox::textActivated, this, [this] {
    if (!writing_) Q_EMIT Name_Edited();
  });
  connect(name_->lineEdit(), &QLineEdit::returnPressed, this, &Search_Conditions::Start_Requested);
  connect(size_, &QLineEdit::returnPressed, this, &Search_Conditions::Start_Requested);
  // Return in any text box of the panel starts the search, as in the name box.
  for (QComboBox* box : {disk_name_, specimen_, code_, descript_, storage_text_, alt_text_}) {
    if (box->lineEdit() != nullptr)
      connect(box->lineEdit(), &QLineEdit::returnPressed, this, &Search_Conditions::Start_Requested);
  }
  // The property rows are part of what Read_State gathers, so a change in them can alter whether a
  // search may start.
  connect(property_rows_, &Property_Rows_Box::Changed, this, [this] { Update_Controls(); });
  connect(property_rows_, &Property_Rows_Box::Start_Requested, this,
          &Search_Conditions::Start_Requested);
  connect(start_, &QPushButton::clicked, this, &Search_Conditions::Start_Requested);
  connect(stop_, &QPushButton::clicked, this, &Search_Conditions::Stop_Requested);
  connect(clear_, &QPushButton::clicked, this, &Search_Conditions::Clear);
}

// Can be called again when the interface language changes. Refilling a combo box loses its
// selection, so the indexes are saved first and restored afterwards; the max with 0 covers the
// first call, when the empty boxes report -1.
void Search_Conditions::Translate() {
  const settings::Message_Catalogue& m = *context_.messages;
  // The lists are built from the interface texts each time they are applied.
  const int condition = std::max(0, size_condition_->currentIndex());
  size_condition_->clear();
  // The position is the stored size_condition: 0 at most, 1 equal, 2 at least. The operators are
  // appended outside the translated texts, so a translation supplies the words only.
  size_condition_->addItems(
      {Search_Text(m, kSection, "Size_At_Most", "at most") + QStringLiteral(" <="),
       QStringLiteral("="),
       Search_Text(m, kSection, "Size_At_Least", "at least") + QStringLiteral(" >=")});
  size_condition_->setCurrentIndex(condition);
  const int mode = std::max(0, mode_->currentIndex());
  mode_->clear();
  // The position is the stored search_mode: 0 replaces the results, 1 searches within them, 2 adds
  // to them.
  mode_->addItems({To_Q(m.Text("cap_New_search_results")),
                   To_Q(m.Text("cap_Search_in_results_only")),
                   To_Q(m.Text("cap_Add_new_results_to_existing"))});
  mode_->setCurrentIndex(mode);
  for (int i = 0; i < search::kFile_Category_Count; ++i) {
    const std::string_view english = search::kFile_Categories[static_cast<std::size_t>(i)].name;
    // Looked up by the English name; an empty result means no translation, and the English name is
    // shown instead.
    const std::string translated = m.Language_Text("CommonFile", english);
    types_[static_cast<std::size_t>(i)]->setText(
        To_Q(translated.empty() ? std::string(english) : translated));
  }
  // Only the all-groups scope carries an interface text as its name. The name of a chosen group or
  // disk is left alone.
  if (scope_.Kind == search::kScope_All) scope_.Name = m.Text("cap_Search_By_All_Groups");
  Update_Scope_Texts();
  property_rows_->Translate();
}

// ---- State ----

Search_Panel_State Search_Conditions::Read_State() const {
  Search_Panel_State s;
  s.file_name = From_Q(name_->currentText());
  s.file_name_query = query_->isChecked();
  s.disk_name = From_Q(disk_name_->currentText());
  s.disk_specimen = From_Q(specimen_->currentText());
  s.disk_code = From_Q(code_->currentText());
  s.disk_descript = From_Q(descript_->currentText());
  // Index 0 is the blank entry and -1 means nothing is selected; both read as id 0, no location.
  s.location_id = location_->currentIndex() > 0 ? location_->currentData().toInt() : 0;
  s.scope = scope_;
  s.include_files = files_->isChecked();
  s.include_folders = folders_->isChecked();
  s.include_disks = disks_->isChecked();
  for (std::size_t i = 0; i < types_.size(); ++i) s.file_types[i] = types_[i]->isChecked();
  s.specify_date = specify_date_->isChecked();
  s.date_min_check = date_min_check_->isChecked();
  s.date_min = From_QDate(date_min_->date());
  s.date_max_check = date_max_check_->isChecked();
  s.date_max = From_QDate(date_max_->date());
  s.size_check = size_check_->isChecked();
  s.size_condition = std::max(0, size_condition_->currentIndex());
  // Text that doesn't parse reads as 0, so the state alone can't tell it from a typed 0.
  // Size_Problem looks at the text itself for that reason.
  s.size_value = search::Parse_Size_Value(From_Q(size_->text())).value_or(0);
  s.size_unit = std::max(0, size_unit_->currentIndex());
  s.storage_check = storage_check_->isChecked();
  s.storage_fragment = From_Q(storage_text_->currentText());
  s.alt_name_check = alt_check_->isChecked();
  s.alt_name_fragment = From_Q(alt_text_->currentText());
  property_rows_->Read(s);
  s.search_mode = std::max(0, mode_->currentIndex());
  s.simple_search_mode = simple_;
  s.histories = Histories();
  return s;
}

// Shows a whole state in the widgets. The simple mode is not taken over from it; that changes only
// through Set_Simple_Mode. Update_Controls and the title signal come after the writes, so they see
// the finished state and the title is not announced for the steps in between.
void Search_Conditions::Write_State(const Search_Panel_State& s) {
  writing_ = true;
  // The history index of each box, 0 for the name up to 6 for the alternative name, must match the
  // order of the box arrays in Histories and Set_Histories.
  Set_History(name_, s.histories[0], s.file_name);
  query_->setChecked(s.file_name_query);
  Set_History(disk_name_, s.histories[1], s.disk_name);
  Set_History(specimen_, s.histories[2], s.disk_specimen);
  Set_History(code_, s.histories[3], s.disk_code);
  Set_History(descript_, s.histories[4], s.disk_descript);
  Set_History(storage_text_, s.histories[5], s.storage_fragment);
  Set_History(alt_text_, s.histories[6], s.alt_name_fragment);
  const int location = s.location_id > 0 ? location_->findData(s.location_id) : 0;
  // findData gives -1 for a location that is not in the list, for example one from another
  // catalogue; the max turns that into the blank entry.
  location_->setCurrentIndex(std::max(0, location));
  files_->setChecked(s.include_files);
  folders_->setChecked(s.include_folders);
  disks_->setChecked(s.include_disks);
  for (std::size_t i = 0; i < types_.size(); ++i) types_[i]->setChecked(s.file_types[i]);
  specify_date_->setChecked(s.specify_date);
  date_min_check_->setChecked(s.date_min_check);
  // A day number of 0 or less means no date is given, and the box then keeps the date it shows.
  if (s.date_min > 0) date_min_->setDate(To_QDate(s.date_min));
  date_max_check_->setChecked(s.date_max_check);
  if (s.date_max > 0) date_max_->setDate(To_QDate(s.date_max));
  size_check_->setChecked(s.size_check);
  // Keeps an index from a loaded state inside the three entries: 7 becomes 2, and -1 becomes 0. An
  // index out of range would leave the combo box with nothing selected.
  size_condition_->setCurrentIndex(std::clamp(s.size_condition, 0, 2));
  size_->setText(QString::number(s.size_value));
  size_unit_->setCurrentIndex(std::clamp(s.size_unit, 0, 2));
  storage_check_->setChecked(s.storage_check);
  alt_check_->setChecked(s.alt_name_check);
  property_rows_->Write(s);
  mode_->setCurrentIndex(std::clamp(s.search_mode, 0, 2));
  writing_ = false;
  name_problem_->hide();
  size_problem_->hide();
  // Set_Scope emits Title_Changed, so it is called only when the scope really differs in kind, id
  // or name.
  if (s.scope.Kind != scope_.Kind || s.scope.ID != scope_.ID || s.scope.Name != scope_.Name) {
    Set_Scope(s.scope);
  }
  Update_Controls();
  Q_EMIT Title_Changed();
}

settings::History_Lists Search_Conditions::Histories() const {
  settings::History_Lists lists;
  const QComboBox* boxes[] = {name_,     disk_name_,    specimen_, code_,
                              descript_, storage_text_, alt_text_};
  // Assumes there are no more lists than the seven boxes above; a new history list needs its box
  // added here, in Set_Histories, and in Write_State.
  for (std::size_t l = 0; l < lists.size(); ++l) lists[l] = History_Of(boxes[l]);
  return lists;
}

void Search_Conditions::Set_Histories(const settings::History_Lists& lists) {
  // Only the lists change: every box keeps its text as typed.
  writing_ = true;
  QComboBox* boxes[] = {name_, disk_name_, specimen_, code_, descript_, storage_text_, alt_text_};
  // The current text is taken as an argument, before Set_History clears the box; read after the
  // clear it would be lost.
  for (std::size_t l = 0; l < lists.size(); ++l)
    Set_History(boxes[l], lists[l], From_Q(boxes[l]->currentText()));
  writing_ = false;
}

// Lets the search core enter the current texts into the histories of a copied state, then takes
// only the lists back from it. The conditions in the panel are not rewritten.
void Search_Conditions::Remember_History() {
  Search_Panel_State s = Read_State();
  search::Remember_History(s);
  Set_Histories(s.histories);
}

void Search_Conditions::Clear() {
  // The Clear button is disabled during a search, but the method can also be called directly, and
  // the conditions must not change under a running search.
  if (running_) return;
  // Starting from the current state keeps whatever Clear_Search_Panel leaves untouched, instead of
  // resetting it to a default.
  Search_Panel_State s = Read_State();
  search::Clear_Search_Panel(s, Panel_Settings(), Today(),
                             context_.Text("cap_Search_By_All_Groups"));
  Write_State(s);
  // Asked after Write_State, because Update_Controls has by then decided whether the name box is
  // enabled. If it isn't, focus goes to the disk name, which is enabled whenever no search runs.
  if (name_->isEnabled()) {
    name_->setFocus();
  } else {
    disk_name_->setFocus();
  }
}

void Search_Conditions::Set_Scope(const search::TSelected& scope) {
  scope_ = scope;
  // The name passed in may come from a saved state in another language, so the all-groups scope
  // gets its name from the current texts.
  if (scope_.Kind == search::kScope_All) scope_.Name = context_.Text("cap_Search_By_All_Groups");
  Update_Scope_Texts();
  Q_EMIT Title_Changed();
}

// Choosing in the picker hands the focus back to the scope box, so the keyboard can carry on from
// there. Set_Scope alone leaves the focus where it is.
void Search_Conditions::Scope_Chosen(const search::TSelected& scope) {
  Set_Scope(scope);
  look_in_->setFocus();
}

void Search_Conditions::Update_Scope_Texts() {
  look_in_->setText(To_Q(scope_.Name));
  // Kinds other than group and disk fall through to the text for searching everywhere.
  const char* key = scope_.Kind == search::kScope_Group  ? "cap_Search_in_group"
                    : scope_.Kind == search::kScope_Disk ? "cap_Search_in_disk"
                                                         : "cap_Ssearch_all";
  look_in_label_->setText(To_Q(context_.Text(key)));
}

void Search_Conditions::Set_Simple_Mode(bool simple) {
  simple_ = simple;
  Update_Controls();
}

// typing marks a search started while the user types in the name box, which then stays enabled so
// that typing can go on. It counts only during a run: Set_Running(false, true) leaves typing_
// false.
void Search_Conditions::Set_Running(bool running, bool typing) {
  running_ = running;
  typing_ = running && typing;
  // The picker may still be open when the search starts; closing it prevents a scope from being
  // chosen during the run.
  if (running) Close_Scope_Picker();
  Update_Controls();
}

// Rebuilds the list and keeps the selection by location id, not by position, since rows may have
// been added or removed. If the selected location is gone, the blank entry is selected.
void Search_Conditions::Fill_Locations() {
  const int current = location_->currentIndex() > 0 ? location_->currentData().toInt() : 0;
  location_->clear();
  // The blank entry must stay first with id 0: Read_State takes index 0 as no location, and
  // Write_State falls back to it.
  location_->addItem(QString(), 0);
  // Without an open catalogue the list holds just the blank entry.
  if (context_.dm != nullptr && context_.dm->Location_T.Active()) {
    const catalogue::MemTable& t = context_.dm->Location_T;
    const int id = context_.dm->location_col.ID;
    const int name = context_.dm->location_col.Name;
    for (std::size_t r = 0; r < t.Row_Count(); ++r) {
      location_->addItem(To_Q(t.Text(name, r)), static_cast<int>(t.Int(id, r)));
    }
  }
  location_->setCurrentIndex(std::max(0, location_->findData(current)));
}

void Search_Conditions::Fill_Scope_Picker(const Catalogue_Tree_Model& tree) {
  picker_->Fill(tree, scope_, To_Q(context_.Text("cap_Search_By_All_Groups")));
}

void Search_Conditions::Close_Scope_Picker() {
  picker_->hide();
}

// ---- Rules ----

void Search_Conditions::On_Include_Clicked(int which, bool checked) {
  // When clicked arrives, the box already shows its new tick. For a click that ticks Disks, the
  // state is read with include_disks true, set back to false, and then handed to Set_Include_Disks
  // with true.
  Search_Panel_State s = Read_State();
  // The state as it was before the click, so the rule sees the change.
  bool* boxes[] = {&s.include_files, &s.include_folders, &s.include_disks};
  *boxes[which] = !checked;
  if (which == 0) search::Set_Include_Files(s, checked);
  if (which == 1) search::Set_Include_Folders(s, checked);
  if (which == 2) search::Set_Include_Disks(s, checked);
  // A rule may change other boxes than the one clicked, so the whole state is written back.
  // setChecked doesn't emit clicked, so this doesn't come back here.
  Write_State(s);
}

void Search_Conditions::On_Specify_Date_Clicked(bool checked) {
  Search_Panel_State s = Read_State();
  search::Set_Specify_Date(s, checked);
  Write_State(s);
}

// The one place that decides what is visible and enabled. It derives this from the widgets'
// present values and the running flags, so it can be called at any time and repeated without
// effect. Name_Problem and Size_Problem rely on the enabled states set here.
void Search_Conditions::Update_Controls() {
  const Search_Panel_State s = Read_State();
  const search::Search_Panel_Settings settings = Panel_Settings();
  const bool idle = !running_;
  const bool files_or_folders = s.include_files || s.include_folders;

  // Simple search mode hides the extras.
  query_->setVisible(!simple_);
  builder_->setVisible(!simple_);
  for (QWidget* w : std::initializer_list<QWidget*>{specimen_label_, specimen_, code_label_, code_})
    w->setVisible(!simple_);
  mode_label_->setVisible(!simple_);
  mode_->setVisible(!simple_);
  usual_dates_->setVisible(files_or_folders && !simple_);

  // What belongs to files only.
  types_box_->setVisible(s.include_files);
  storage_check_->setVisible(s.include_files);
  alt_check_->setVisible(s.include_files);
  // A text box shows only while its own check box is ticked; its text is kept while it is hidden.
  storage_text_->setVisible(s.include_files && s.storage_check);
  alt_text_->setVisible(s.include_files && s.alt_name_check);
  property_rows_->Set_Available(s.include_files, !running_);
  date_panel_->setVisible(s.specify_date);
  size_panel_->setVisible(s.size_check);

  // Enabled states: everything is locked while a search runs.
  const bool name_available = files_or_folders && !s.include_disks;
  // The exception to the lock during a search: when the search was started by typing, the name box
  // stays usable.
  name_->setEnabled((idle || typing_) && name_available);
  query_->setEnabled(idle && name_available);
  builder_->setEnabled(idle && name_available && query_->isChecked());
  specify_date_->setEnabled(idle && files_or_folders);
  size_check_->setEnabled(idle && files_or_folders);
  usual_dates_->setEnabled(idle);
  date_min_check_->setEnabled(idle);
  date_max_check_->setEnabled(idle);
  date_min_->setEnabled(idle && s.date_min_check);
  date_max_->setEnabled(idle && s.date_max_check);
  for (QWidget* w : std::initializer_list<QWidget*>{
           disk_name_, specimen_, code_, descript_, location_, look_in_, files_, disks_, types_box_,
           size_condition_, size_, size_unit_, storage_check_, storage_text_, alt_check_, alt_text_,
           mode_, clear_}) {
    w->setEnabled(idle);
  }
  // Handled apart from the loop above, because this box also depends on the other conditions and
  // on the settings, not just on whether a search runs.
  folders_->setEnabled(idle && search::Include_Folders_Enabled(s, settings));
  start_->setVisible(idle);
  stop_->setVisible(!idle);
  start_->setEnabled(idle && search::Can_Start(s));
  stop_->setEnabled(!idle);
}

// ---- Usual dates ----

void Search_Conditions::Show_Usual_Dates() {
  // The menu can be asked for from the check box's context menu as well as from the button, so the
  // conditions are checked here and not left to the button's state.
  if (running_ || !specify_date_->isEnabled()) return;
  // Rebuilt each time with today's windows.
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("Usual_Dates_Menu"));
  const std::string& pattern = context_.messages->Dates().short_date;
  const Day_Ordinal today = Today();
  for (int kind = 0; kind < search::kUsual_Date_Range_Count; ++kind) {
    const search::Date_Range range = search::Usual_Date_Range(kind, today);
    QAction* a = menu.addAction(To_Q(settings::Format_Date(Stamp_Of_Ordinal(range.from), pattern)) +
                                QStringLiteral(" - ") +
                                To_Q(settings::Format_Date(Stamp_Of_Ordinal(range.to), pattern)));
    a->setObjectName(QStringLiteral("Usual_Date_%1").arg(kind));
    // The range is captured by value: the loop variable is gone by the time the menu runs. The
    // ticks and dates are set after Set_Specify_Date, so they win over anything that rule fills
    // in.
    connect(a, &QAction::triggered, this, [this, range] {
      Search_Panel_State s = Read_State();
      search::Set_Specify_Date(s, true);
      s.date_min_check = true;
      s.date_max_check = true;
      s.date_min = range.from;
      s.date_max = range.to;
      Write_State(s);
    });
  }
  // When set, the hook gets the filled menu in place of exec, which would block until the user
  // chooses. The menu lives on the stack, so its actions have to be used before the hook returns.
  if (usual_menu_hook) {
    usual_menu_hook(menu);
    return;
  }
  menu.exec(usual_dates_->mapToGlobal(QPoint(0, usual_dates_->height())));
}

// ---- Problems ----

std::optional<search::Name_Check> Search_Conditions::Name_Problem() const {
  // A disabled name box takes no part in the search, so its text is not checked.
  if (!name_->isEnabled()) return std::nullopt;
  // Simple mode hides the query check box without unticking it, so its tick must not count there.
  const bool query = !simple_ && query_->isChecked();
  return search::Check_Name_Text(From_Q(name_->currentText()), query);
}

bool Search_Conditions::Size_Problem() const {
  // An unticked or disabled size condition is no problem, whatever its box contains. An empty or
  // non-numeric text counts only when the condition is in use.
  return size_check_->isChecked() && size_check_->isEnabled() &&
         !search::Parse_Size_Value(From_Q(size_->text())).has_value();
}

// Shows the note for problems that don't block the start as well; Check_Texts decides separately
// whether to stop.
void Search_Conditions::Show_Name_Problem() {
  const auto problem = Name_Problem();
  if (!problem) {
    name_problem_->hide();
    return;
  }
  const settings::Message_Catalogue& m = *context_.messages;
  QString text;
  switch (problem->problem) {
    case search::Name_Problem::Unbalanced_Quote:
      text = Search_Text(
          m, kSection, "Unbalanced_Quote",
          "A double quote has no partner in %1. Close the quotes to look for an exact name.");
      break;
    case search::Name_Problem::Extension_Mask_With_Dots:
      // Take "*.tar.gz": a name such as "backup.tar.gz" has "gz" as its last extension, which is
      // never equal to "tar.gz".
      text = Search_Text(
          m, kSection, "Extension_Mask_With_Dots",
          "%1 matches no name: a mask *.ext is compared with the last extension only. Use "
          "*.gz or *tar.gz.");
      break;
  }
  // The %1 in either message stands for the offending part of the name text, so translations have
  // to keep it.
  name_problem_->setText(text.arg(To_Q(problem->token)));
  name_problem_->show();
}

void Search_Conditions::Show_Size_Problem() {
  if (!Size_Problem()) {
    size_problem_->hide();
    return;
  }
  size_problem_->setText(Search_Text(*context_.messages, kSection, "Size_Not_A_Number",
                                     "\"%1\" is not a whole number of at most 11 digits.")
                             .arg(size_->text()));
  size_problem_->show();
}

// Puts up both notes first, so the user sees the two problems together, and then stops at the
// first one that blocks: the property rows, then the name, then the size. Focus moves to the name
// or size box at fault. True means the texts allow a start.
bool Search_Conditions::Check_Texts() {
  Show_Name_Problem();
  Show_Size_Problem();
  if (!property_rows_->Check_Rows()) return false;
  const auto name = Name_Problem();
  // A problem that doesn't block leaves its note on show and lets the search go ahead.
  if (name && name->blocks_start) {
    name_->setFocus();
    return false;
  }
  if (Size_Problem()) {
    size_->setFocus();
    size_->selectAll();
    return false;
  }
  return true;
}

void Search_Conditions::Focus_Date_Min() {
  date_min_->setFocus();
}

QString Search_Conditions::Title() const {
  return Title(name_->currentText());
}

// Takes the name as an argument so that a title can be made for a text other than the one in the
// box, such as the result of Typed_Name. The scope is always the current one.
QString Search_Conditions::Title(const QString& name) const {
  return To_Q(settings::Format_Text(context_.Text("cap_Search_For"), {From_Q(name), scope_.Name}));
}

// An editable combo box completes inline from its list and selects the part it added. A selection
// that reaches the end of the text is therefore cut off: with "rep" typed and "report" shown,
// "ort" is selected and the result is "rep". A selection that ends earlier is the user's own and
// leaves the text whole.
QString Search_Conditions::Typed_Name() const {
  const QLineEdit* edit = name_->lineEdit();
  QString text = edit->text();
  if (edit->hasSelectedText() && edit->selectionEnd() == text.size())
    text.truncate(edit->selectionStart());
  return text;
}

// ---- Events ----

bool Search_Conditions::eventFilter(QObject* watched, QEvent* event) {
  // The scope box is disabled during a search, and the picker must not open then.
  if (watched == look_in_ && look_in_->isEnabled()) {
    // Clicking the scope box, Down or typing in it drops the picker down.
    if (event->type() == QEvent::MouseButtonPress) {
      picker_->Pop_Up(look_in_);
      // Returning true stops the event here, so the line edit doesn't also act on a click or key
      // that opened the picker.
      return true;
    }
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Down) {
        picker_->Pop_Up(look_in_);
        return true;
      }
      // The typed character goes along to the picker, so it isn't lost when the picker opens. Keys
      // without printable text, such as Tab or Return, keep their usual effect.
      if (!key->text().isEmpty() && key->text().at(0).isPrint()) {
        picker_->Pop_Up(look_in_, key->text());
        return true;
      }
    }
  }
  // The size is checked on leaving the box, not at each keystroke; editing it again hides the
  // note. The event still goes on to the base class, so the line edit handles its loss of focus as
  // usual.
  if (watched == size_ && event->type() == QEvent::FocusOut) Show_Size_Problem();
  if (watched == name_->lineEdit() && event->type() == QEvent::FocusOut) Show_Name_Problem();
  return QWidget::eventFilter(watched, event);
}

}  // namespace tessary::gui
