// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/browse/overview_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/base/text.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

using settings::Key;

namespace {

// Upper-cases both texts and looks for one inside the other, so "eta" is found in "BETA". An empty
// part matches everything, which is how an empty filter box shows the whole list.
bool Contains_Ignore_Case(const QString& text, const QString& part) {
  if (part.isEmpty()) return true;
  // Unicode simple case mapping, as the catalogue compares names.
  return Upper_Case(From_Q(text)).find(Upper_Case(From_Q(part))) != std::string::npos;
}

}  // namespace

Catalogue_Overview_Dialog::Catalogue_Overview_Dialog(Gui_Context& context, QWidget* parent)
    : Base_Form(context, QStringLiteral("Catalog_Overview"), parent) {
  setWindowTitle(tr("Catalog overview"));
  setMinimumSize(580, 210);
  resize(640, 460);
  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("Overview_PC"));

  auto* disk_page = new QWidget;
  disk_page->setObjectName(QStringLiteral("Disk_List_TS"));
  disk_filter_ = new QLineEdit(disk_page);
  disk_filter_->setObjectName(QStringLiteral("Search_Disk_E"));
  disk_filter_->setClearButtonEnabled(true);
  auto* disk_label = new QLabel(tr("Search disk"), disk_page);
  disk_label->setObjectName(QStringLiteral("Search_Disk_L"));
  disk_label->setBuddy(disk_filter_);
  count_ = new QLabel(disk_page);
  count_->setObjectName(QStringLiteral("Count_L"));
  disks_ = new QTreeWidget(disk_page);
  disks_->setObjectName(QStringLiteral("Disks_Grid"));
  disks_->setRootIsDecorated(false);
  disks_->setUniformRowHeights(true);
  disks_->setColumnCount(2);
  disks_->setHeaderLabels({To_Q(context_.messages->Column_Text(settings::col_Name)), tr("Code")});
  disks_->header()->setStretchLastSection(false);
  disks_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  show_code_ = new QCheckBox(tr("Show disk code"), disk_page);
  show_code_->setObjectName(QStringLiteral("Show_Code_CB"));
  show_code_->setChecked(context_.settings->Get_Bool(Key::Show_DiskCode_in_Catalog_Overview));
  auto* disk_top = new QHBoxLayout;
  disk_top->addWidget(disk_label);
  disk_top->addWidget(disk_filter_, 1);
  disk_top->addWidget(count_);
  auto* disk_layout = new QVBoxLayout(disk_page);
  disk_layout->addLayout(disk_top);
  disk_layout->addWidget(disks_, 1);
  disk_layout->addWidget(show_code_);
  pages_->addTab(disk_page, tr("Disk list"));

  auto* group_page = new QWidget;
  group_page->setObjectName(QStringLiteral("Group_List_TS"));
  group_filter_ = new QLineEdit(group_page);
  group_filter_->setObjectName(QStringLiteral("Search_Group_E"));
  group_filter_->setClearButtonEnabled(true);
  auto* group_label = new QLabel(tr("Search group"), group_page);
  group_label->setObjectName(QStringLiteral("Search_Group_L"));
  groups_ = new QListWidget(group_page);
  groups_->setObjectName(QStringLiteral("Groups_LB"));
  auto* group_top = new QHBoxLayout;
  group_top->addWidget(group_label);
  group_top->addWidget(group_filter_, 1);
  auto* group_layout = new QVBoxLayout(group_page);
  group_layout->addLayout(group_top);
  group_layout->addWidget(groups_, 1);
  pages_->addTab(group_page, tr("Group list"));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("Ok_B"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("Cancel_B"));
  connect(buttons, &QDialogButtonBox::accepted, this, &Catalogue_Overview_Dialog::Choose);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_, 1);
  layout->addWidget(buttons);

  // Every disk and group, in table order.
  if (catalogue::TDM* dm = context_.dm) {
    const catalogue::MemTable& d = dm->CD_T;
    const catalogue::CD_Columns& dc = dm->cd_col;
    const int id = dc.Id, name = dc.Name, code = dc.Code, flag = dc.CodeFlag;
    for (std::size_t r = 0; r < d.Row_Count(); ++r) {
      auto* item = new QTreeWidgetItem(disks_);
      item->setText(0, To_Q(d.Text(name, r)));
      if (d.Int(flag, r) != 0) item->setText(1, To_Q(d.Text(code, r)));
      item->setData(0, Qt::UserRole, static_cast<int>(d.Int(id, r)));
    }
    disk_total_ = static_cast<int>(d.Row_Count());
    const catalogue::MemTable& g = dm->Heading_T;
    const int gid = dm->heading_col.Id, gname = dm->heading_col.Name;
    for (std::size_t r = 0; r < g.Row_Count(); ++r) {
      auto* item = new QListWidgetItem(To_Q(g.Text(gname, r)), groups_);
      item->setData(Qt::UserRole, static_cast<int>(g.Int(gid, r)));
    }
  }
  connect(disk_filter_, &QLineEdit::textChanged, this, [this] { Filter_Disks(); });
  connect(group_filter_, &QLineEdit::textChanged, this, [this] { Filter_Groups(); });
  connect(show_code_, &QCheckBox::toggled, this, [this](bool on) {
    try {
      context_.settings->Set_Bool(Key::Show_DiskCode_in_Catalog_Overview, on);
    } catch (const std::exception&) {
      // The choice still applies to this window.
    }
    Filter_Disks();
  });
  connect(disks_, &QTreeWidget::itemDoubleClicked, this, [this] { Choose(); });
  connect(groups_, &QListWidget::itemDoubleClicked, this, [this] { Choose(); });
  disk_filter_->installEventFilter(this);
  group_filter_->installEventFilter(this);
  Filter_Disks();
  Filter_Groups();
  disk_filter_->setFocus();
}

// Hides the rows that do not match and counts the rest. With the disks Alpha, Beta and Gamma and
// the filter "et", only Beta stays, the counter reads 1/3 and Beta becomes the current row. The
// total is the row count taken when the dialog was filled.
void Catalogue_Overview_Dialog::Filter_Disks() {
  const bool codes = show_code_->isChecked();
  disks_->setColumnHidden(1, !codes);
  const QString filter = disk_filter_->text();
  int shown = 0;
  QTreeWidgetItem* first = nullptr;
  for (int i = 0; i < disks_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = disks_->topLevelItem(i);
    const bool keep = Contains_Ignore_Case(item->text(0), filter) || (codes && Contains_Ignore_Case(item->text(1), filter));
    item->setHidden(!keep);
    if (keep) {
      ++shown;
      if (first == nullptr) first = item;
    }
  }
  count_->setText(QStringLiteral("%1/%2").arg(shown).arg(disk_total_));
  // Still null when nothing matched, which leaves no current row, so Choose then reports no disk.
  disks_->setCurrentItem(first);
}

// Same scheme as for the disks, but by name alone and without a counter.
void Catalogue_Overview_Dialog::Filter_Groups() {
  const QString filter = group_filter_->text();
  QListWidgetItem* first = nullptr;
  for (int i = 0; i < groups_->count(); ++i) {
    QListWidgetItem* item = groups_->item(i);
    const bool keep = Contains_Ignore_Case(item->text(), filter);
    item->setHidden(!keep);
    if (keep && first == nullptr) first = item;
  }
  groups_->setCurrentItem(first);
}

// Takes the navigation keys away from the two filter boxes; all other events go on to the base
// class. Home and End therefore move through the list, not the text cursor.
bool Catalogue_Overview_Dialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && (watched == disk_filter_ || watched == group_filter_)) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Up || key == Qt::Key_Down ||
        key == Qt::Key_Home || key == Qt::Key_End) {
      // Typed into the filter box, these move the list's selection.
      QWidget* list = watched == disk_filter_ ? static_cast<QWidget*>(disks_) : static_cast<QWidget*>(groups_);
      // The copy carries no modifiers, so Shift+Down reaches the list as a plain Down. It may live
      // on the stack because sendEvent delivers it before returning.
      QKeyEvent copy(QEvent::KeyPress, key, Qt::NoModifier);
      QApplication::sendEvent(list, &copy);
      // Reports the key as handled, so the filter box does not act on it as well.
      return true;
    }
  }
  return Base_Form::eventFilter(watched, event);
}

// Clears both results first and then reads only the list on the open tab, so at most one of them
// is set. Index 0 is the disk page because it was added first. The dialog is accepted even when no
// row is current, so a caller must be ready for both ids being 0.
void Catalogue_Overview_Dialog::Choose() {
  chosen_disk_ = chosen_group_ = 0;
  if (pages_->currentIndex() == 0) {
    // A row hidden by the filter does not count as chosen, even if it is still the current one.
    if (QTreeWidgetItem* item = disks_->currentItem(); item != nullptr && !item->isHidden()) {
      chosen_disk_ = item->data(0, Qt::UserRole).toInt();
    }
  } else if (QListWidgetItem* item = groups_->currentItem(); item != nullptr && !item->isHidden()) {
    chosen_group_ = item->data(Qt::UserRole).toInt();
  }
  accept();
}

}  // namespace tessary::gui
