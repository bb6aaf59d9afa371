// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/reports/reports_dialog.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include "core/platform/file_system.h"
#include "core/report/report_settings.h"
#include "core/report/report_writers.h"
#include "gui/support/help.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

namespace {

using settings::Key;

// The built-in captions of the check boxes of "Report by disks", in the
// order of kDisk_Report_Keys.
constexpr const char* kBox_Names[] = {"Group_CB",
                                      "Group_Disks_Size_CB",
                                      "Group_Disks_Count_CB",
                                      "Group_Name_By_All_Lines_CB",
                                      "Only_Selected_Group_CB",
                                      "Disk_CB",
                                      "VolumeLabel_CB",
                                      "Disk_Size_CB",
                                      "Loading_Date_CB",
                                      "Location_CB",
                                      "Descr_CB"};
// Entry i here, in kBox_Names and in kBox_Columns describes the same check box, and the
// constructor's loop runs over the length of kBox_Names. A box added to one table must be added to
// all three at the same place.
constexpr const char* kBox_Captions[] = {"Group",
                                         "Size of group disks",
                                         "Count of group disks",
                                         "Group name by all lines",
                                         "Only for selected group",
                                         "Disk name",
                                         "Volume label",
                                         "Disk size",
                                         "Loading date",
                                         "Location",
                                         "Description"};
// The report columns of the boxes (-1: no column).
constexpr int kBox_Columns[] = {0, 1, 2, -1, -1, 3, 4, 5, 6, 7, 8};

// The parent owns the box. The object name is what Check_Box later searches for, so it has to be
// unique within the dialog.
QCheckBox* Make_Box(QWidget* parent, const char* name, const QString& caption) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(QString::fromLatin1(name));
  return box;
}

}  // namespace

// ---- View_List_Source ----

View_List_Source::View_List_Source(QAbstractItemView& view, std::function<bool(int)> is_folder)
    : view_(view), is_folder_(std::move(is_folder)) {
  // The visible columns are collected once, here; rows and cells are read from the model at each
  // call. With no model columns_ stays empty, and neither Column_Caption nor Cell may be called,
  // as both dereference the model.
  const QAbstractItemModel* model = view_.model();
  if (model == nullptr) return;
  // A list with columns (a tree, or a table such as the search results).
  const QHeaderView* header = nullptr;
  // At most one of the two casts succeeds. A view that is neither a tree nor a table leaves the
  // header null and is exported as its column 0 alone.
  if (auto* tree = qobject_cast<QTreeView*>(&view_)) header = tree->header();
  if (auto* table = qobject_cast<QTableView*>(&view_)) header = table->horizontalHeader();
  if (header != nullptr) {
    // The columns in the order the header shows them.
    for (int visual = 0; visual < header->count(); ++visual) {
      // With logical columns 0, 1 and 2, column 2 dragged to the front and column 1 hidden,
      // columns_ becomes {2, 0}. Report column 0 then reads model column 2.
      const int logical = header->logicalIndex(visual);
      if (!header->isSectionHidden(logical)) columns_.push_back(logical);
    }
  } else {
    columns_.push_back(0);
  }
}

// Counts the rows directly under the model's root, so children of expanded tree nodes are not
// included.
std::size_t View_List_Source::Row_Count() const {
  return view_.model() == nullptr ? 0 : static_cast<std::size_t>(view_.model()->rowCount());
}

// `column` is a position in columns_, not a model column, and must lie below its size; no range
// check is made.
std::string View_List_Source::Column_Caption(int column) const {
  return From_Q(view_.model()
                    ->headerData(columns_[static_cast<std::size_t>(column)], Qt::Horizontal)
                    .toString());
}

std::string View_List_Source::Cell(std::size_t row, int column) const {
  // Row numbers are the model's own, but the column goes through the same mapping as
  // Column_Caption, which keeps captions and cells aligned.
  const QModelIndex index =
      view_.model()->index(static_cast<int>(row), columns_[static_cast<std::size_t>(column)]);
  return From_Q(index.data(Qt::DisplayRole).toString());
}

// An empty callback means the list has no folders, so each row answers false.
bool View_List_Source::Is_Folder(std::size_t row) const {
  return is_folder_ && is_folder_(static_cast<int>(row));
}

// isRowSelected asks for the whole row, so a row with just some of its cells selected does not
// count. A view without a selection model has no selected rows.
bool View_List_Source::Is_Selected(std::size_t row) const {
  const QItemSelectionModel* selection = view_.selectionModel();
  return selection != nullptr && selection->isRowSelected(static_cast<int>(row), QModelIndex());
}

// ---- Reports_Dialog ----

namespace {
constexpr int kHelp_Reports = 60;
}  // namespace

// The dialog keeps `list` as a plain pointer without taking ownership, so the source must live as
// long as the dialog. It may be null, which leaves the column list of the export page empty.
Reports_Dialog::Reports_Dialog(Gui_Context& context, std::int32_t selected_group,
                               const report::List_Source* list, QWidget* parent)
    : Base_Form(context, QStringLiteral("Reports"), parent),
      selected_group_(selected_group),
      list_(list) {
  setWindowTitle(QStringLiteral("Reports"));
  resize(760, 560);
  auto* layout = new QVBoxLayout(this);
  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("RepType_PC"));
  layout->addWidget(pages_);

  // "Report by disks"
  auto* disks_page = new QWidget(pages_);
  disks_page->setObjectName(QStringLiteral("Disk_TabSheet"));
  auto* disks_layout = new QHBoxLayout(disks_page);
  auto* group_column = new QVBoxLayout;
  auto* disk_column = new QVBoxLayout;
  // The position of a box in disk_boxes_ is its identity from here on: the option keys, the report
  // columns and the fixed indexes 0, 3 and 4 below all rely on it. Boxes 0 to 4 go to the left
  // column, 5 to 10 to the right one.
  for (std::size_t i = 0; i < std::size(kBox_Names); ++i) {
    QCheckBox* box = Make_Box(disks_page, kBox_Names[i], QString::fromLatin1(kBox_Captions[i]));
    disk_boxes_.push_back(box);
    (i < 5 ? group_column : disk_column)->addWidget(box);
  }
  // Box 4 is "Only for selected group".
  for (QCheckBox* bold : {disk_boxes_[4]}) {
    QFont f = bold->font();
    f.setBold(true);
    bold->setFont(f);
  }
  group_column->addStretch(1);
  disk_column->addStretch(1);
  disks_layout->addLayout(group_column);
  disks_layout->addLayout(disk_column);
  pages_->addTab(disks_page, QStringLiteral("Report by disks"));
  // Unchecking "Group" unchecks what depends on it.
  connect(disk_boxes_[0], &QCheckBox::toggled, this, [this](bool on) {
    if (on) return;
    for (int i : {1, 2, 3}) disk_boxes_[static_cast<std::size_t>(i)]->setChecked(false);
  });

  // "Export file list"
  auto* list_page = new QWidget(pages_);
  list_page->setObjectName(QStringLiteral("FileList_TabSheet"));
  auto* list_layout = new QVBoxLayout(list_page);
  only_selected_ = Make_Box(list_page, "Only_Selected_CheckBox", QStringLiteral("Only selected"));
  folder_upper_ = Make_Box(list_page, "Folder_Uppercase_CB", QStringLiteral("Folder uppercase"));
  columns_ = new QListWidget(list_page);
  columns_->setObjectName(QStringLiteral("ParamExport_CheckListBox"));
  list_layout->addWidget(only_selected_);
  list_layout->addWidget(folder_upper_);
  list_layout->addWidget(columns_, 1);
  pages_->addTab(list_page, QStringLiteral("Export file list"));
  // Items are added in source column order, so item c stands for column c. Create_Report depends
  // on this when it turns the check marks into a plain list of flags. All columns start checked.
  if (list_ != nullptr) {
    for (int c = 0; c < list_->Column_Count(); ++c) {
      auto* item = new QListWidgetItem(To_Q(list_->Column_Caption(c)), columns_);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(Qt::Checked);
    }
  }

  // "Disk space usage"
  auto* space_page = new QWidget(pages_);
  space_page->setObjectName(QStringLiteral("Disk_space_usageTabSheet"));
  auto* space_layout = new QVBoxLayout(space_page);
  auto* space_note = new QLabel(
      QStringLiteral(
          "The sizes of the catalogue's tables and of each disk's files, with their sum."),
      space_page);
  space_note->setObjectName(QStringLiteral("Disk_Space_Usage_L"));
  space_note->setWordWrap(true);
  space_layout->addWidget(space_note);
  space_layout->addStretch(1);
  pages_->addTab(space_page, QStringLiteral("Disk space usage"));

  // Common controls.
  auto* options = new QHBoxLayout;
  execute_ = Make_Box(this, "Execute_After_Save_CB", QStringLiteral("Execute after save"));
  dont_preview_ = Make_Box(this, "Dont_Preview_CB", QStringLiteral("Don't Preview - just save"));
  headers_ = Make_Box(this, "Print_Headers_CB", QStringLiteral("Print headers"));
  titles_ = Make_Box(this, "Print_Titles_CB", QStringLiteral("Print titles"));
  QFont bold = dont_preview_->font();
  bold.setBold(true);
  dont_preview_->setFont(bold);
  // These two start checked each time the dialog is built; unlike the two boxes beside them, they
  // are neither read from the settings nor written back.
  headers_->setChecked(true);
  titles_->setChecked(true);
  for (QCheckBox* box : {titles_, headers_, execute_, dont_preview_}) options->addWidget(box);
  options->addStretch(1);
  layout->addLayout(options);

  preview_ = new QPlainTextEdit(this);
  preview_->setObjectName(QStringLiteral("Preview_M"));
  preview_->setReadOnly(true);
  preview_->setLineWrapMode(QPlainTextEdit::NoWrap);
  preview_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  layout->addWidget(preview_, 1);
  // The preview's visibility follows the box at once, while its text changes only when
  // Create_Report runs with previewing on.
  connect(dont_preview_, &QCheckBox::toggled, preview_,
          [this](bool on) { preview_->setVisible(!on); });

  auto* buttons = new QHBoxLayout;
  create_ = new QPushButton(QStringLiteral("Create report"), this);
  create_->setObjectName(QStringLiteral("Do_B"));
  save_ = new QPushButton(QStringLiteral("Save"), this);
  save_->setObjectName(QStringLiteral("Save_B"));
  // The enabled state of this button doubles as the "a report is ready" flag: Create_Report sets
  // it and Save checks it.
  save_->setEnabled(false);
  create_->setDefault(true);  // Return creates the report
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("Close_B"));
  buttons->addWidget(create_);
  buttons->addWidget(save_);
  buttons->addStretch(1);
  buttons->addWidget(close);
  auto* help = new QPushButton(QStringLiteral("Help"), this);
  help->setObjectName(QStringLiteral("Help_B"));
  // Push buttons in a dialog are auto-default, so without this Help would take over the Return key
  // from "Create report" while it has the focus.
  help->setAutoDefault(false);
  buttons->addWidget(help);
  connect(help, &QPushButton::clicked, this,
          [this] { Open_Url(Help_Url(To_Q(context_.program_folder), kHelp_Reports)); });
  layout->addLayout(buttons);
  connect(create_, &QPushButton::clicked, this, &Reports_Dialog::Create_Report);
  connect(save_, &QPushButton::clicked, this, &Reports_Dialog::Save);
  connect(close, &QPushButton::clicked, this, &Reports_Dialog::reject);

  // The stored check boxes.
  settings::Settings& s = *context_.settings;
  // Option i of the stored set belongs to box i, the same pairing Read_Options uses in the other
  // direction when the dialog closes.
  report::Disk_Report_Options stored = report::Read_Disk_Report_Options(s);
  for (std::size_t i = 0; i < disk_boxes_.size(); ++i)
    disk_boxes_[i]->setChecked(report::Option_Of_Key(stored, i));
  execute_->setChecked(s.Get_Bool(Key::Execute_Report));
  dont_preview_->setChecked(s.Get_Bool(Key::Report_Dont_Preview));
  preview_->setVisible(!dont_preview_->isChecked());

  // Save reaches the file dialog and the opening of the file through these two callables. An empty
  // string from choose_file means cancelled. A name typed without an extension gets "txt".
  choose_file = [this](const QString& proposed) {
    QFileDialog dialog(this, QStringLiteral("Save"), proposed);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(
        {QStringLiteral("HTML files (*.htm)"), QStringLiteral("text files (*.txt)"),
         QStringLiteral("Excel files (*.xls)"), QStringLiteral("RTF files (*.rtf)"),
         QStringLiteral("CSV (comma delimited) files (*.csv)"), QStringLiteral("all files (*)")});
    dialog.selectNameFilter(QStringLiteral("text files (*.txt)"));
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().first()
               : QString();
  };
  open_file = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
}

Reports_Dialog::~Reports_Dialog() = default;

// The captions set here come after the base class's pass, so they replace whatever it gave these
// boxes. Box 3 has no report column and takes its caption separately; box 4 keeps the text it
// already has. Create_Report reads the box texts back as column headings, so a change of wording
// here also shows in the report.
void Reports_Dialog::Translate_Self() {
  Base_Form::Translate_Self();
  const settings::Message_Catalogue& m = *context_.messages;
  const auto captions = report::Disk_Report_Captions(m);
  for (std::size_t i = 0; i < disk_boxes_.size(); ++i) {
    if (kBox_Columns[i] >= 0)
      disk_boxes_[i]->setText(To_Q(captions[static_cast<std::size_t>(kBox_Columns[i])]));
  }
  disk_boxes_[3]->setText(To_Q(report::Group_Name_By_All_Lines_Caption(m)));
}

// Searches all descendants of the dialog by object name and returns null when none matches.
QCheckBox* Reports_Dialog::Check_Box(const char* object_name) const {
  return findChild<QCheckBox*>(QString::fromLatin1(object_name));
}

// Option_Of_Key yields a reference here, so the assignment writes straight into the option set at
// the key position equal to the box index.
report::Disk_Report_Options Reports_Dialog::Read_Options() const {
  report::Disk_Report_Options o;
  for (std::size_t i = 0; i < disk_boxes_.size(); ++i)
    report::Option_Of_Key(o, i) = disk_boxes_[i]->isChecked();
  return o;
}

// Read afresh at each use: ticking titles or headers after the report was built affects the saved
// file, while the preview keeps its text until the next Create_Report.
report::Print_Options Reports_Dialog::Print() const {
  return {titles_->isChecked(), headers_->isChecked()};
}

void Reports_Dialog::Create_Report() {
  // Save is switched off before the old report is dropped. If building throws, the function
  // returns early and the button stays off, so a partly built report cannot be saved.
  save_->setEnabled(false);
  report_.Reset(1);
  const int page = pages_->currentIndex();
  try {
    if (page == 0) {
      if (context_.dm != nullptr) {
        std::array<std::string, report::kDisk_Report_Columns> captions;
        // Moves captions from box order to report column order: box 5, "Disk name", has column 3
        // and fills captions[3]. Boxes 3 and 4 have column -1 and are skipped, as they steer the
        // report without being columns of it.
        for (std::size_t i = 0; i < disk_boxes_.size(); ++i) {
          if (kBox_Columns[i] >= 0)
            captions[static_cast<std::size_t>(kBox_Columns[i])] = From_Q(disk_boxes_[i]->text());
        }
        report::Build_Disk_Report(*context_.dm, *context_.messages, Read_Options(), captions,
                                  selected_group_, report_);
      }
    } else if (page == 1) {
      if (list_ != nullptr) {
        report::File_List_Options o;
        o.only_selected = only_selected_->isChecked();
        o.folder_uppercase = folder_upper_->isChecked();
        // One flag per source column, unchecked ones included, so that positions still match the
        // columns of list_.
        for (int i = 0; i < columns_->count(); ++i)
          o.checked.push_back(columns_->item(i)->checkState() == Qt::Checked);
        report::Build_File_List_Report(*list_, o, report_);
      }
    } else if (context_.dm != nullptr) {
      report::Build_Space_Report(*context_.dm, *context_.messages, report_);
    }
  } catch (const std::exception& e) {
    context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"), e.what(), true});
    return;
  }
  // The title is built from the tab's current caption, so it follows the language the tab shows.
  report_.title =
      report::Report_Title(From_Q(pages_->tabText(page)), *context_.messages,
                           context_.messages->Dates().short_date, context_.clock->Now());
  // The preview shows the plain text form, whatever file type is chosen later. The sink's bytes
  // are decoded as UTF-8.
  if (!dont_preview_->isChecked()) {
    report::String_Sink text;
    report::Write_Text_Report(report_, Print(), text);
    preview_->setPlainText(
        QString::fromUtf8(text.Bytes().data(), static_cast<qsizetype>(text.Bytes().size())));
  }
  // Must come before the call to Save below, which returns at once while the button is disabled.
  // With previewing off, one click on "Create report" thus builds the report and goes on to ask
  // for the file.
  save_->setEnabled(true);
  if (dont_preview_->isChecked()) Save();
}

// Joins the fixed prefix, the current tab's caption and a date stamp into a .txt name in the
// user's documents folder, for example "Tessary Report Disk space usage", then a space, the stamp
// and the extension.
QString Reports_Dialog::Proposed_File() const {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QString name = QStringLiteral("Tessary Report ") + pages_->tabText(pages_->currentIndex()) +
                       QStringLiteral(" ") + To_Q(settings::Date_Stamp_Str(context_.clock->Now())) +
                       QStringLiteral(".txt");
  return QDir(folder).filePath(name);
}

void Reports_Dialog::Save() {
  // Create_Report also calls this directly, so the check cannot be left to the button alone.
  if (!save_->isEnabled()) return;
  const QString path = choose_file(Proposed_File());
  if (path.isEmpty()) return;
  report::Rtf_Font font;
  font.name = From_Q(preview_->font().family());
  // pointSize is -1 for a font sized in pixels; the default size of Rtf_Font is then kept.
  if (preview_->font().pointSize() > 0) font.points = preview_->font().pointSize();
  try {
    report::Save_Report(platform::Real_File_System(), From_Q(path), report_, Print(), font);
  } catch (const std::exception& e) {
    // Returning here keeps a file whose saving failed from being opened. The report and the
    // enabled button remain, so the user can try another path.
    context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"), e.what(), true});
    return;
  }
  if (execute_->isChecked()) open_file(path);
}

// QDialog routes accepting, rejecting and closing the window through done, so the choices are
// stored however the dialog ends, not just after a report was made.
void Reports_Dialog::done(int result) {
  try {
    settings::Settings& s = *context_.settings;
    report::Write_Disk_Report_Options(s, Read_Options());
    s.Set_Bool(Key::Execute_Report, execute_->isChecked());
    s.Set_Bool(Key::Report_Dont_Preview, dont_preview_->isChecked());
  } catch (const std::exception& e) {
    // A failure to store the settings is reported but does not keep the dialog open.
    context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"), e.what(), true});
  }
  report_.Reset(1);
  Base_Form::done(result);
}

void Run_Reports_Dialog(Gui_Context& context, std::int32_t selected_group,
                        const report::List_Source* list, QWidget* parent) {
  // exec blocks until the dialog is closed, so `list` needs to stay valid only for the length of
  // this call.
  Reports_Dialog dialog(context, selected_group, list, parent);
  dialog.exec();
}

}  // namespace tessary::gui
