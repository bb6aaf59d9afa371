// SPDX-License-Identifier: GPL-3.0-or-later
// The seven pages of the Options dialog: their controls, each named after
// its component and bound to its key. The dialog's logic is in
// options_dialog.cpp.

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/options/options_dialog.h"
#include "gui/options/play_sound.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

using settings::Key;

namespace {

// The items of the alternative-name template box, in order.
constexpr const char* kAlt_Name_Formats[] = {"<tn> <an> <tlen>", "<an> <fn>", "<an> (<fn>)",
                                             "<fn> (<an>)",      "<an>|<fn>", "<an>"};

// Has to lie within the range that Build_Operation_Page sets on the spin box (0 to 99999);
// otherwise the text put back by fixup would be refused as well.
constexpr int kLoan_Days_Fallback = 30;

// A spin box that puts the fallback back when it is left holding text that
// is no number.
class Days_Spin_Box final : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;
  // Qt calls this when editing ends, by Return or by leaving the field, while the text is not an
  // acceptable number. It then reads the replaced text as the new value: a field that was emptied
  // shows 30. Without the override the box would go back to its previous value.
  void fixup(QString& input) const override { input = QString::number(kLoan_Days_Fallback); }
};

}  // namespace

// Bound_Check and Button are given no parent. The layout a control is added to hands it to the
// widget that layout is set on, so every control made this way must reach a layout here. The
// labels for the font samples and the category list are left empty; the choices of the format box
// are the only content filled in.
void Options_Dialog::Build_Display_Page(QWidget* page) {
  auto* grid = new QGridLayout(page);

  // Kept in a member, unlike the other groups of this page, so that code outside this function can
  // reach the whole group.
  file_preview_ = new QGroupBox(QStringLiteral("File preview"), page);
  file_preview_->setObjectName(QStringLiteral("File_Preview_GB"));
  {
    auto* layout = new QGridLayout(file_preview_);
    QPushButton* font = Button("PreviewText_Font_B", QStringLiteral("Text font..."));
    auto* sample = new QLabel(file_preview_);
    sample->setObjectName(QStringLiteral("PreviewText_Font_L"));
    // The entry only points to the label, which belongs to the group box. The font stays unset
    // until later code fills it in. The button passes nothing but the key to Pick_Font, so the key
    // is what ties button, sample and edited font together, and it must occur only once in fonts_.
    fonts_.push_back({Key::PreviewText_Font, sample, std::nullopt});
    connect(font, &QPushButton::clicked, this, [this] { Pick_Font(Key::PreviewText_Font); });
    layout->addWidget(font, 0, 0);
    layout->addWidget(sample, 0, 1);
    layout->addWidget(
        Bound_Check(Key::PreviewText_WordWrap, "PreviewText_WordWrap_CB", "Text word wrap"), 1, 0,
        1, 2);
    layout->setColumnStretch(1, 1);
  }

  auto* alt_names = new QGroupBox(QStringLiteral("Alternative file names"), page);
  alt_names->setObjectName(QStringLiteral("Alt_Names_GB"));
  {
    auto* layout = new QVBoxLayout(alt_names);
    QCheckBox* show = Bound_Check(Key::Display_Alt_File_Names, "Display_Alt_File_Names_CB",
                                  "Display alt. file names");
    // The toggled signal also comes when code changes the state with setChecked, not just on a
    // click, so the enabled states follow a box that is filled from the settings.
    connect(show, &QCheckBox::toggled, this, &Options_Dialog::Update_Enabled_States);
    alt_format_ = new QComboBox(alt_names);
    alt_format_->setObjectName(QStringLiteral("Alt_Names_Format_CB"));
    // Makes the listed formats mere suggestions: the user may type another one. It also has to
    // come before the connection below, because lineEdit() gives null for a box that is not
    // editable.
    alt_format_->setEditable(true);
    for (const char* item : kAlt_Name_Formats) alt_format_->addItem(QLatin1String(item));
    // Leaving the box empty puts the key's default back.
    connect(alt_format_->lineEdit(), &QLineEdit::editingFinished, this, [this] {
      // Checked only when editing ends, so the field may be empty for a moment while the user
      // retypes it. Text made of spaces alone counts as empty too.
      if (alt_format_->currentText().trimmed().isEmpty())
        alt_format_->setEditText(
            To_Q(settings::Setting_Default(Key::Display_Alt_File_Names_Format)));
    });
    // Comes after the items are in, because adding the first item to an empty box already selects
    // it and changes its text. That change is no edit by the user.
    Watch(alt_format_);
    layout->addWidget(show);
    layout->addWidget(alt_format_);
  }

  auto* colors = new QGroupBox(QStringLiteral("Colors"), page);
  colors->setObjectName(QStringLiteral("Colors_GB"));
  {
    auto* layout = new QVBoxLayout(colors);
    layout->addWidget(Bound_Check(Key::Display_File_Names_Colored, "Display_File_Names_Colored_CB",
                                  "Display file names colored"));
    layout->addWidget(
        Bound_Check(Key::Display_Disk_Colored, "Display_Disk_Colored_CB", "Display disks colored"));
    categories_ = new QListWidget(colors);
    categories_->setObjectName(QStringLiteral("Categories_LB"));

    // The row is looked up at the moment of the double click, and its number is all that
    // Pick_Category_Color gets. The order of the rows therefore identifies the category and must
    // not be changed by sorting the list alone.
    connect(categories_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { Pick_Category_Color(categories_->row(item)); });
    layout->addWidget(categories_, 1);
    auto* hint = new QLabel(QStringLiteral("Double-click a category to choose its colour"), colors);
    hint->setObjectName(QStringLiteral("Categories_L"));
    hint->setWordWrap(true);
    layout->addWidget(hint);
  }

  auto* fonts = new QGroupBox(QStringLiteral("Fonts"), page);
  fonts->setObjectName(QStringLiteral("Fonts_GB"));
  {
    auto* layout = new QGridLayout(fonts);
    // Each row joins one font key to the object names of its button and sample label, and to the
    // button's caption. A further font of this group needs just a new row here.
    const struct {
      Key key;
      const char* button;
      const char* label;
      const char* caption;
    } rows[] = {
        {Key::FileList_Font, "FileList_Font_B", "FileList_Font_L", "File list font..."},
        {Key::Tree_Font, "Tree_Font_B", "Tree_Font_L", "Tree font..."},
        {Key::Main_Font, "Main_Font_B", "Main_Font_L", "Main font..."},
    };
    int row = 0;
    for (const auto& r : rows) {
      QPushButton* button = Button(r.button, QLatin1String(r.caption));
      auto* sample = new QLabel(fonts);
      sample->setObjectName(QLatin1String(r.label));
      fonts_.push_back({r.key, sample, std::nullopt});
      // Copied so that the handler holds its own value. The table is local to this function and is
      // gone by the time the button is clicked, so a captured reference to the row would dangle.
      const Key key = r.key;
      connect(button, &QPushButton::clicked, this, [this, key] { Pick_Font(key); });
      layout->addWidget(button, row, 0);
      layout->addWidget(sample, row, 1);
      ++row;
    }
    layout->setColumnStretch(1, 1);
  }

  auto* lists = new QGroupBox(QStringLiteral("Lists"), page);
  lists->setObjectName(QStringLiteral("Lists_GB"));
  {
    auto* layout = new QVBoxLayout(lists);
    layout->addWidget(
        Bound_Check(Key::File_List_HotTrack, "File_List_HotTrack_CB", "File list hot track"));
    layout->addWidget(Bound_Check(Key::Tree_HotTrack, "Tree_HotTrack_CB", "Tree hot track"));
    layout->addWidget(Bound_Check(Key::File_List_Hints, "File_List_Hints_CB", "File list hints"));
    layout->addWidget(Bound_Check(Key::FileSize_IECprefixes, "FileSize_IECprefixes_CB",
                                  "IEC prefixes for sizes (KiB, MiB, GiB)"));
    layout->addWidget(
        Bound_Check(Key::BiDi_RTL_Texts, "BiDi_RTL_Texts_CB", "Right to left interface"));
    layout->addStretch(1);
  }

  // Two columns: the colors group spans rows 0 and 1, beside the file preview and the alternative
  // names, and the fonts and lists groups share row 2.
  grid->addWidget(file_preview_, 0, 0);
  grid->addWidget(alt_names, 1, 0);
  grid->addWidget(fonts, 2, 0);
  grid->addWidget(colors, 0, 1, 2, 1);
  grid->addWidget(lists, 2, 1);
}

// The first three boxes are tied by signals rather than made radio buttons, because files and
// folders may be on together and all three may be off. The last two boxes take no part in this.
void Options_Dialog::Build_Search_Page(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  QCheckBox* files =
      Bound_Check(Key::Check_Files_In_Search, "Check_Files_In_Search_CB", "Check files in search");
  QCheckBox* folders = Bound_Check(Key::Check_Folders_In_Search, "Check_Folders_In_Search_CB",
                                   "Check folders in search");
  QCheckBox* disks =
      Bound_Check(Key::Check_Disks_In_Search, "Check_Disks_In_Search_CB", "Check disks in search");
  // Disks exclude files and folders, and the other way round.
  connect(disks, &QCheckBox::toggled, this, [files, folders](bool on) {
    // Switching disks off changes nothing else. With files and folders on, switching disks on
    // clears both; each then reports that it went off, which its own handler ignores, so the
    // signals do not run in a circle.
    if (!on) return;
    files->setChecked(false);
    folders->setChecked(false);
  });
  // Files and folders do not affect each other; either one going on clears disks. The rule also
  // holds when code sets the boxes, where the last one switched on wins: disks on and then files
  // on leaves disks off.
  for (QCheckBox* box : {files, folders}) {
    connect(box, &QCheckBox::toggled, this, [disks](bool on) {
      if (on) disks->setChecked(false);
    });
  }
  layout->addWidget(files);
  layout->addWidget(folders);
  layout->addWidget(disks);
  layout->addSpacing(12);
  layout->addWidget(Bound_Check(Key::Search_folders_along_with_files,
                                "Search_Folders_Along_With_Files_CB",
                                "Search folders along with files"));
  layout->addWidget(Bound_Check(Key::Save_Last_Search_In_SQ_File, "Save_Last_Search_In_SQ_File_CB",
                                "Always save search parameters"));
  layout->addStretch(1);
}

void Options_Dialog::Build_Operation_Page(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  auto* form = new QFormLayout;
  // The derived class is needed for its fixup, which decides what an emptied field turns into.
  loan_days_ = new Days_Spin_Box(page);
  loan_days_->setObjectName(QStringLiteral("Loan_Max_Day_SE"));
  // Zero days is a permitted value and differs from an empty field, which becomes the fallback.
  // Numbers above 99999 cannot be entered.
  loan_days_->setRange(0, 99999);
  Watch(loan_days_);
  auto* loan_label = new QLabel(QStringLiteral("Disk loaning length (days)"), page);
  loan_label->setObjectName(QStringLiteral("Loan_Max_Day_L"));
  loan_label->setBuddy(loan_days_);
  form->addRow(loan_label, loan_days_);

  cd_interface_ = new QComboBox(page);
  cd_interface_->setObjectName(QStringLiteral("CDAudio_Interface_CB"));
  cd_interface_->addItems(
      {QStringLiteral("AutoDetect"), QStringLiteral("ASPI"), QStringLiteral("NTSCSI")});
  // As with the format box, the items are added first, so that selecting the first one does not
  // look like an edit.
  Watch(cd_interface_);
  auto* cd_label = new QLabel(QStringLiteral("CDAudio interface"), page);
  cd_label->setObjectName(QStringLiteral("CDAudio_Interface_L"));
  cd_label->setBuddy(cd_interface_);
  form->addRow(cd_label, cd_interface_);

  auto* wav_row = new QHBoxLayout;
  QLineEdit* wav = Bound_Edit(Key::DoneWav, "DoneWav_E");
  QPushButton* browse = Button("DoneWav_B", QStringLiteral("..."));
  QPushButton* play = Button("DoneWav_Play_B", QStringLiteral("!"));
  play->setToolTip(QStringLiteral("Play"));
  for (QPushButton* b : {browse, play}) b->setMaximumWidth(40);
  // The field itself is handed over, which lets the viewer paths of the external page use the same
  // Browse_File with another filter.
  connect(browse, &QPushButton::clicked, this,
          [this, wav] { Browse_File(wav, QStringLiteral("wav files (*.wav)")); });
  // Plays what the field holds at that moment, so a sound can be tried before it is applied.
  // Spaces around the path are dropped for playing but stay in the field, and a blank field does
  // nothing.
  connect(play, &QPushButton::clicked, this, [wav] {
    if (!wav->text().trimmed().isEmpty()) Play_Sound_File(wav->text().trimmed());
  });
  wav_row->addWidget(wav, 1);
  wav_row->addWidget(browse);
  wav_row->addWidget(play);
  auto* wav_label = new QLabel(QStringLiteral("Play WAV when progress done"), page);
  wav_label->setObjectName(QStringLiteral("DoneWav_L"));
  wav_label->setBuddy(wav);
  form->addRow(wav_label, wav_row);
  layout->addLayout(form);

  layout->addSpacing(8);
  layout->addWidget(
      Bound_Check(Key::Scan_Hard_Drives, "Scan_Hard_Drives_CB", "Allow to scan hard drives"));
  layout->addWidget(
      Bound_Check(Key::Smart_Drive_Select, "Smart_Drive_Select_CB", "Smart drive selection"));
  layout->addWidget(
      Bound_Check(Key::Use_Translated_Help, "Use_Translated_Help_CB", "Use the translated help"));
  layout->addWidget(
      Bound_Check(Key::MinimizeSystemTray, "MinimizeSystemTray_CB", "Minimize to system tray"));
  layout->addWidget(Bound_Check(Key::Catch_New_Disks, "Catch_New_Disks_CB", "Catch new disks"));
  layout->addStretch(1);
}

void Options_Dialog::Build_Defaults_Page(QWidget* page) {
  auto* layout = new QVBoxLayout(page);

  auto* description = new QGroupBox(QStringLiteral("New disk description"), page);
  description->setObjectName(QStringLiteral("New_Disk_Description_GB"));
  {
    auto* grid = new QGridLayout(description);
    // The order matters: the position of a name is also the index of its button in
    // description_mode_, so 0 is the default, 1 the empty and 2 the file choice.
    const char* names[] = {"Description_Default_RB", "Description_Empty_RB", "Description_File_RB"};
    for (int i = 0; i < 3; ++i) {
      // The three buttons exclude each other because they share the group box as parent; no button
      // group is needed. They get no caption here.
      auto* radio = new QRadioButton(description);
      radio->setObjectName(QLatin1String(names[i]));
      description_mode_[static_cast<std::size_t>(i)] = radio;
      Watch(radio);
      // A change of choice calls this twice, since both buttons report it: going from the first to
      // the third, the first signals off and the third signals on. Update_Template_Demos must
      // therefore bear repeated calls.
      connect(radio, &QRadioButton::toggled, this, &Options_Dialog::Update_Template_Demos);
      grid->addWidget(radio, i, 0);
    }
    QPushButton* edit = Button("Description_Edit_B", QStringLiteral("Edit"));
    connect(edit, &QPushButton::clicked, this, &Options_Dialog::Edit_Description_Template);
    grid->addWidget(edit, 3, 0, Qt::AlignLeft);
    description_demo_ = new QPlainTextEdit(description);
    description_demo_->setObjectName(QStringLiteral("Description_Demo_M"));
    // The demo only shows a result, so it is neither watched nor bound to a key.
    description_demo_->setReadOnly(true);
    description_demo_->setMaximumHeight(90);
    grid->addWidget(description_demo_, 0, 1, 4, 1);
    grid->setColumnStretch(1, 1);
  }

  // Builds one template group and appends it to the page, so the order of the calls is the order
  // on the page. The demo parameter is a reference to the member pointer, which stays null until
  // the call has set it. The extra parameter is an optional check box for the top of the group,
  // null where there is none.
  const auto template_group = [&](const char* group_name, const char* caption, Key use_key,
                                  const char* use_name, Key template_key, const char* edit_name,
                                  const char* demo_name, QLineEdit*& demo, QCheckBox** extra) {
    auto* group = new QGroupBox(QLatin1String(caption), page);
    group->setObjectName(QLatin1String(group_name));
    auto* form = new QFormLayout(group);
    if (extra != nullptr) form->addRow(*extra);
    QCheckBox* use = Bound_Check(use_key, use_name, "Use template");
    form->addRow(use);
    QLineEdit* edit = Bound_Edit(template_key, edit_name);
    // Sent for every keystroke and also when code sets the text, so the example follows the
    // template while it is being typed.
    connect(edit, &QLineEdit::textChanged, this, &Options_Dialog::Update_Template_Demos);
    auto* template_label = new QLabel(QStringLiteral("Template"), group);
    // The label's name comes from the field's by replacing the last two characters: NDN_Template_E
    // becomes NDN_Template_L. A name passed in must therefore end in a suffix of exactly two
    // characters, such as _E. The example's label is named the same way.
    template_label->setObjectName(QLatin1String(edit_name).chopped(2) + QStringLiteral("_L"));
    form->addRow(template_label, edit);
    demo = new QLineEdit(group);
    demo->setObjectName(QLatin1String(demo_name));
    demo->setReadOnly(true);
    auto* demo_label = new QLabel(QStringLiteral("Example"), group);
    demo_label->setObjectName(QLatin1String(demo_name).chopped(2) + QStringLiteral("_L"));
    form->addRow(demo_label, demo);
    layout->addWidget(group);
  };
  // Made before the groups because its address is passed to the first call below, which puts it at
  // the top of the disk name group.
  QCheckBox* underscores = Bound_Check(Key::NDN_underscores_to_spaces, "NDN_Underscores_CB",
                                       "Convert underscores to spaces");
  connect(underscores, &QCheckBox::toggled, this, &Options_Dialog::Update_Template_Demos);
  layout->addWidget(description);
  template_group("New_Disk_Name_GB", "New disk name", Key::NDN_use_template, "NDN_Use_Template_CB",
                 Key::NDN_Disk_name_template_0, "NDN_Template_E", "NDN_Demo_E", name_demo_,
                 &underscores);
  template_group("New_Disk_Code_GB", "New disk code", Key::NDC_use_template, "NDC_Use_Template_CB",
                 Key::NDC_Disk_code_template_def, "NDC_Template_E", "NDC_Demo_E", code_demo_,
                 nullptr);
  layout->addStretch(1);
}

// The action box is left without items here; only its place on the page and its watching are set
// up.
void Options_Dialog::Build_Control_Page(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  QCheckBox* left_click =
      Bound_Check(Key::LeftClick_Menu, "LeftClick_Menu_CB", "File context menu by left click");
  connect(left_click, &QCheckBox::toggled, this, &Options_Dialog::Update_Enabled_States);
  layout->addWidget(left_click);
  auto* form = new QFormLayout;
  double_click_ = new QComboBox(page);
  double_click_->setObjectName(QStringLiteral("Dblclick_File_Action_CB"));
  Watch(double_click_);
  auto* label = new QLabel(QStringLiteral("Double-click on file action"), page);
  label->setObjectName(QStringLiteral("Dblclick_File_Action_L"));
  label->setBuddy(double_click_);
  form->addRow(label, double_click_);
  layout->addLayout(form);
  layout->addStretch(1);
}

void Options_Dialog::Build_Maintenance_Page(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  auto* db_label = new QLabel(QStringLiteral("Path to database"), page);
  db_label->setObjectName(QStringLiteral("Database_Path_L"));
  layout->addWidget(db_label);
  auto* db_row = new QHBoxLayout;
  // Bound like any other path field, but also kept in a member, because the restart notice and the
  // commands of this page need to reach it.
  database_path_ = Bound_Edit(Key::Database_Path, "Database_Path_E");
  db_label->setBuddy(database_path_);
  QPushButton* browse = Button("Database_Path_B", QStringLiteral("..."));
  browse->setMaximumWidth(40);
  connect(browse, &QPushButton::clicked, this, &Options_Dialog::Browse_Database_Path);
  QPushButton* user_folder = Button("Set_User_Folder_B", QStringLiteral("Set to user folder"));
  connect(user_folder, &QPushButton::clicked, this, &Options_Dialog::Set_User_Database_Folder);
  db_row->addWidget(database_path_, 1);
  db_row->addWidget(browse);
  db_row->addWidget(user_folder);
  layout->addLayout(db_row);
  restart_ = new QLabel(QStringLiteral("Please, restart program!"), page);
  restart_->setObjectName(QStringLiteral("Restart_L"));
  QFont bold = restart_->font();
  bold.setBold(true);
  restart_->setFont(bold);
  // Hidden explicitly, since a child widget would otherwise appear together with its page.
  restart_->setVisible(false);
  layout->addWidget(restart_);
  connect(database_path_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // Compares the exact text, so typing the old path again hides the notice, while a mere
    // trailing slash shows it. As setting the text from code triggers this too,
    // loaded_database_path_ must hold the stored path before the field is filled, or the notice
    // would appear for an unchanged path.
    restart_->setVisible(From_Q(text) != loaded_database_path_);
  });

  layout->addSpacing(8);
  auto* config_label = new QLabel(QStringLiteral("Path to configuration file"), page);
  config_label->setObjectName(QStringLiteral("Config_Path_L"));
  layout->addWidget(config_label);
  // A plain field instead of a bound one: the path is for reading and copying only, belongs to no
  // key, and is taken once, when the page is built.
  auto* config = new QLineEdit(To_Q(context_.settings->Path()), page);
  config->setObjectName(QStringLiteral("Config_Path_E"));
  config->setReadOnly(true);
  config_label->setBuddy(config);
  layout->addWidget(config);

  layout->addSpacing(8);
  auto* commands = new QHBoxLayout;
  QPushButton* history = Button("Delete_Search_History_B", QStringLiteral("Delete search history"));
  connect(history, &QPushButton::clicked, this, &Options_Dialog::Delete_Search_History);
  QPushButton* temp = Button("Delete_Temp_Files_B", QStringLiteral("Delete temp. files"));
  connect(temp, &QPushButton::clicked, this, &Options_Dialog::Delete_Temp_Files);
  commands->addWidget(history);
  commands->addWidget(temp);
  commands->addStretch(1);
  layout->addLayout(commands);
  layout->addStretch(1);
}

void Options_Dialog::Build_External_Page(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  // Created without a title, and kept in a member so that it can be reached after the page is
  // built.
  external_preview_ = new QGroupBox(page);
  external_preview_->setObjectName(QStringLiteral("External_Preview_GB"));
  auto* form = new QFormLayout(external_preview_);
  // One row for each viewer: its key, the object names of field, button and label, and the label's
  // caption.
  const struct {
    Key key;
    const char* edit;
    const char* button;
    const char* label;
    const char* caption;
  } rows[] = {
      {Key::External_Vewer_TXT, "External_Vewer_TXT_E", "External_Vewer_TXT_B",
       "External_Vewer_TXT_L", "Path to viewer (text)"},
      {Key::External_Vewer_PIC, "External_Vewer_PIC_E", "External_Vewer_PIC_B",
       "External_Vewer_PIC_L", "Path to viewer (pictures)"},
  };
  for (const auto& r : rows) {
    auto* row = new QHBoxLayout;
    // Each pass has its own field, and the handler below captures that pointer by value, so every
    // browse button keeps working on the field of its own row.
    QLineEdit* edit = Bound_Edit(r.key, r.edit);
    QPushButton* browse = Button(r.button, QStringLiteral("..."));
    browse->setMaximumWidth(40);
    // Programs on Linux have no extension to filter by.
    connect(browse, &QPushButton::clicked, this,
            [this, edit] { Browse_File(edit, QStringLiteral("Programs (*)")); });
    row->addWidget(edit, 1);
    row->addWidget(browse);
    auto* label = new QLabel(QLatin1String(r.caption), external_preview_);
    label->setObjectName(QLatin1String(r.label));
    label->setBuddy(edit);
    form->addRow(label, row);
  }
  layout->addWidget(external_preview_);
  layout->addStretch(1);
}

}  // namespace tessary::gui
