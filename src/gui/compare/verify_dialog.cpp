// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/compare/verify_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "core/base/error.h"
#include "core/compare/verify.h"
#include "core/scanning/exclude_masks.h"
#include "gui/compare/change_list.h"
#include "gui/support/form_text.h"
#include "gui/support/palette_colors.h"
#include "gui/support/qt_text.h"
#include "gui/support/worker.h"

namespace tessary::gui {

namespace {

// Compares a catalogued disk with what can be read at the typed or picked root and shows the
// result in place. Verify() checks the root, asks before going on with a disk of another serial,
// then runs the comparison under a progress dialog and stores report_ and verified_root_.
// Show_Report() draws the labels and the list from the stored report_, so a change of language
// redraws them without another reading. A run that fails or is declined leaves the earlier report
// standing.
constexpr char kSection[] = "Verify_Disk";

// Eight hex digits in capitals with leading zeros, so two serials can be compared at a glance:
// 0x1a2b3c gives 001A2B3C.
QString Serial_Text(std::uint32_t serial) {
  return QStringLiteral("%1").arg(serial, 8, 16, QLatin1Char('0')).toUpper();
}

// Returns the widget with its own type, so naming fits inside the expression that creates it.
// Translate_Self() finds the two grid labels again by these names; a name changed here has to
// change there too.
template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

}  // namespace

Verify_Dialog::Verify_Dialog(Gui_Context& context, platform::Volumes& volumes,
                             std::int32_t disk_id, const std::string& root, QWidget* parent)
    : Base_Form(context, QString::fromLatin1(kSection), parent),
      volumes_(volumes),
      disk_id_(disk_id) {
  // Read once and kept: the heading and the progress caption both use this copy.
  disk_name_ = To_Q(context_.dm->Get_Disk_Name(disk_id));
  setMinimumSize(640, 420);
  // Room for every column of the list until the user sizes it otherwise.
  resize(1060, 560);
  auto* layout = new QVBoxLayout(this);
  disk_ = Named(new QLabel(this), "Disk_Name_V");
  disk_->setTextFormat(Qt::RichText);
  layout->addWidget(disk_);

  auto* grid = new QGridLayout;
  root_ = Named(new QLineEdit(To_Q(root), this), "Root_E");
  browse_ = Named(new QToolButton(this), "Root_B");
  browse_->setText(QStringLiteral("..."));
  exclude_ = Named(new QLineEdit(this), "Exclude_E");
  // The masks the disks were last read with are the likely ones; a list of
  // masks is one mask with ";" between its parts.
  QStringList masks;
  for (const std::string& m : scanning::Remembered_Exclude_Masks(*context_.settings))
    masks << To_Q(m);
  // Remembered masks "*.tmp" and "*.bak" show as "*.tmp;*.bak".
  exclude_->setText(masks.join(QLatin1Char(';')));
  contents_ = Named(new QCheckBox(this), "Check_Contents_CB");
  grid->addWidget(Named(new QLabel(QStringLiteral("Root"), this), "Root_L"), 0, 0);
  grid->addWidget(root_, 0, 1);
  grid->addWidget(browse_, 0, 2);
  grid->addWidget(Named(new QLabel(QStringLiteral("Leave out"), this), "Exclude_L"), 1, 0);
  grid->addWidget(exclude_, 1, 1, 1, 2);
  grid->addWidget(contents_, 2, 0, 1, 3);
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);

  summary_ = Named(new QLabel(this), "Summary_L");
  summary_->setWordWrap(true);
  summary_->setTextFormat(Qt::RichText);
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  totals_ = Named(new QLabel(this), "Totals_L");
  totals_->setWordWrap(true);
  layout->addWidget(summary_);
  layout->addWidget(totals_);
  model_ = new Change_List_Model(context_, this);
  view_ = Make_Change_View(model_, this);
  layout->addWidget(view_, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  verify_ = Named(new QPushButton(this), "Verify_B");
  verify_->setDefault(true);
  close_ = Named(new QPushButton(this), "Close_B");
  buttons->addWidget(verify_);
  buttons->addWidget(close_);
  layout->addLayout(buttons);

  // A replaceable hook: the button's handler calls whatever is set at the time of the click and
  // treats an unset hook like a cancelled choice.
  choose_folder = [this](const QString& title, const QString& start) {
    return QFileDialog::getExistingDirectory(this, title, start);
  };
  connect(browse_, &QToolButton::clicked, this, [this] {
    const QString start = root_->text().isEmpty() ? QDir::homePath() : root_->text();
    const QString chosen =
        choose_folder ? choose_folder(To_Q(context_.messages->Cap_Text(settings::cap_Browse_Folder)), start) : QString();
    // A cancelled choice is empty and must not wipe the root already typed.
    if (!chosen.isEmpty()) root_->setText(chosen);
  });
  connect(verify_, &QPushButton::clicked, this, [this] { Verify(); });
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
  // Comes last because it writes to the labels, buttons and model created above and calls
  // Show_Report(), which may also need the view.
  Translate_Self();
}

void Verify_Dialog::Translate_Self() {
  Base_Form::Translate_Self();
  const settings::Message_Catalogue& m = *context_.messages;
  setWindowTitle(Form_Text(m, kSection, "Verify_Disk.Caption", "Verify disk"));
  disk_->setText(Form_Text(m, kSection, "Disk_Name", "Disk: %1")
                     .arg(QStringLiteral("<b>") + disk_name_.toHtmlEscaped() +
                          QStringLiteral("</b>")));
  findChild<QLabel*>(QStringLiteral("Root_L"))
      ->setText(Form_Text(m, kSection, "Root_L", "Where the disk is"));
  findChild<QLabel*>(QStringLiteral("Exclude_L"))
      ->setText(Form_Text(m, kSection, "Exclude_L", "Leave out"));
  exclude_->setToolTip(Form_Text(m, kSection, "Exclude_E",
                                 "The masks the disk was read with, separated by \";\": what "
                                 "they leave out is not reported as added"));
  browse_->setToolTip(To_Q(context_.messages->Cap_Text(settings::cap_Browse_Folder)));
  contents_->setText(Form_Text(m, kSection, "Check_Contents_CB",
                               "Compare &contents by CRC-32 (reads every file that has one)"));
  verify_->setText(Form_Text(m, kSection, "Verify_B", "&Verify"));
  close_->setText(Form_Text(m, kSection, "Close_B", "Close"));
  model_->Retranslate();
  Show_Report();
}

// Each early return comes before report_ and verified_root_ are touched, so the two keep
// describing the same run.
bool Verify_Dialog::Verify() {
  const settings::Message_Catalogue& m = *context_.messages;
  QString typed = root_->text().trimmed();
  if (typed.isEmpty()) {
    context_.prompter->Show_Warning(
        {"verify_no_root", context_.Text("cap_Warning"),
         From_Q(Form_Text(m, kSection, "No_Root", "Choose where the disk is first.")), true});
    root_->setFocus();
    return false;
  }
  // A folder of this machine is named as the scanner names roots.
  if (QFileInfo(typed).isDir()) typed = QFileInfo(typed).canonicalFilePath();
  std::string root = From_Q(typed);
  // Empty input has returned above, so there is a last character to look at. "/media/disk" becomes
  // "/media/disk/", while "/" stays as it is.
  if (root.back() != '/') root += '/';

  // Two outcomes are handled below: no disk stops the run, another disk asks. Any other result
  // goes straight on to the comparison.
  const compare::Root_Check_Result check =
      compare::Check_Root(*context_.dm, volumes_, disk_id_, root);
  if (check.check == compare::Root_Check::No_Disk) {
    context_.prompter->Show_Error(
        {"verify_no_disk", context_.Text("cap_Error"),
         From_Q(Form_Text(m, kSection, "No_Disk", "Nothing can be read at %1.").arg(To_Q(root))),
         true});
    return false;
  }
  if (check.check == compare::Root_Check::Other_Disk) {
    // All three values go in with one arg() call, so a "%2" inside the path is not taken for a
    // place to fill.
    const QString text =
        Form_Text(m, kSection, "Other_Disk",
                  "%1 holds another disk: its serial is %2, the catalogued disk's %3. Compare "
                  "all the same?")
            .arg(To_Q(root), Serial_Text(check.found_serial),
                 Serial_Text(check.catalogued_serial));
    if (!context_.prompter->Ask_Yes_No(
            {"verify_other_disk", context_.Text("cap_Confirm_Caption"), From_Q(text), false}))
      return false;
  }

  compare::Verify_Options options;
  options.check_contents = contents_->isChecked();
  const QString masks = exclude_->text().trimmed();
  // The field's text goes on as one entry, separators included; a blank field adds no mask.
  if (!masks.isEmpty()) options.exclude_masks.push_back(From_Q(masks));
  // Filled as a local, so an exception during the reading cannot leave report_ half written.
  compare::Change_Report report;
  Progress_Dialog progress(Form_Text(m, kSection, "Progress_Caption", "Verifying %1...")
                               .arg(disk_name_),
                           this);
  progress.setLabelText(To_Q(root));
  const std::int32_t disk = disk_id_;
  try {
    // The lambda holds locals by reference and report is moved from right after, so this relies on
    // Run() returning only once the work has ended.
    progress.Run([&](Progress& p) {
      report = compare::Verify_Disk({*context_.dm, *context_.cache, volumes_, p, *context_.prompter},
                                    disk, root, options);
    });
  } catch (const std::exception& e) {
    context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"), e.what(), true});
    return false;
  }
  report_ = std::move(report);
  verified_root_ = root;
  Show_Report();
  return true;
}

void Verify_Dialog::Show_Report() {
  const settings::Message_Catalogue& m = *context_.messages;
  if (!report_) {
    summary_->setText(Form_Text(m, kSection, "Not_Yet",
                                "Nothing is written to the catalogue: the disk is read and "
                                "compared with its catalogued listing."));
    totals_->clear();
    model_->Set_Entries({});
    return;
  }
  const compare::Change_Report& r = *report_;
  QString text = Change_Summary(m, r);
  // With the box ticked the count is shown even at zero. It also stays when the box was cleared
  // after a run that did check contents, because the report still carries its number.
  if (contents_->isChecked() || r.crc_checked > 0) {
    text += QLatin1Char(' ') +
            Form_Text(m, kSection, "Crc_Checked", "(%1 CRC-32 checked)")
                .arg(To_Q(settings::Int64_To_Grouped_Str(r.crc_checked,
                                                          m.Units().thousands_separator)));
  }
  QString head;
  // Tested first: a stopped run may not have met a difference yet and must not be announced as a
  // match.
  if (!r.complete) {
    head = Form_Text(m, kSection, "Stopped", "Stopped; what was found so far:");
  } else if (r.Differs()) {
    head = Form_Text(m, kSection, "Differs", "The disk differs from its catalogue entry:");
  } else {
    head = Form_Text(m, kSection, "Matches", "The disk matches its catalogue entry:");
  }
  // The || binds tighter than the ?:, so a stopped or differing run takes the problem colour and
  // only a complete run without differences takes the other.
  const QString colour =
      Readable_On_Window(!r.complete || r.Differs() ? kProblem_Color : kAdded_Color, summary_).name();
  // arg() applies to the first literal alone, so percent signs in the texts stay as they are. Both
  // texts are escaped because the label reads rich text.
  summary_->setText(QStringLiteral("<span style=\"color:%1\">").arg(colour) + head.toHtmlEscaped() +
                    QStringLiteral("</span> <b>") + text.toHtmlEscaped() + QStringLiteral("</b>"));
  totals_->setText(Change_Totals(m, r));
  model_->Set_Entries(r.entries);
  // Follows Set_Entries(), so the columns are fitted to the new rows.
  Fit_Change_Columns(view_);
}

}  // namespace tessary::gui
