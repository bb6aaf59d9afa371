// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/columns/column_editor_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/columns/column_types.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

using columns::Column_Group;
using columns::Column_Page;

namespace {

// Lets the user choose the columns of each column set by check boxes. The sets and their rules
// live in editor_, and the boxes only mirror it: a click goes through Item_Changed or Toggle_Group
// to the editor, then Fill_Page sets the whole page from the editor's answer and Show_Count renews
// the count. Pages, tabs, lists and rows are all found by number, so their order must match
// Column_Page and the column types. The caller's sets change only in Edit_Columns, after OK.
struct Page_Def {
  const char* tab_name;
  const char* list_name;
  const char* caption;
};
// Indexed by the value of Column_Page, so the entries must stand in the order of that enumeration.
constexpr std::array<Page_Def, columns::kColumn_Page_Count> kPages = {{
    {"View_Columns_TabSheet", "View_Columns_CLB", "View columns"},
    {"Search_Columns_TabSheet", "Search_Columns_CLB", "Search columns"},
    {"QuickInfo_Columns_TabSheet", "QuickInfo_Columns_CLB", "Quick info columns"},
}};

struct Group_Def {
  Column_Group group;
  const char* name;
  const char* caption;
};
// Each entry becomes one button, from left to right in this order; the group is what the click
// passes to the editor.
constexpr std::array<Group_Def, 7> kGroups = {{
    {Column_Group::Mp3_Tags, "Mp3_Tags_B", "Mp3 tags"},
    {Column_Group::Exe_Params, "Exe_Params_B", "Exe params"},
    {Column_Group::Photo_Props, "Photo_Props_B", "Photo"},
    {Column_Group::Audio_Props, "Audio_Props_B", "Audio"},
    {Column_Group::Video_Props, "Video_Props_B", "Film"},
    {Column_Group::Document_Props, "Document_Props_B", "Documents"},
    {Column_Group::Disk_Params, "Disk_Params_B", "Disk params"},
}};

}  // namespace

Column_Editor_Dialog::Column_Editor_Dialog(Gui_Context& context, const columns::Column_Sets& sets,
                                           Column_Page page, QWidget* parent)
    : Base_Form(context, QStringLiteral("Custom_Columns"), parent), editor_(sets) {
  setWindowTitle(QStringLiteral("Custom columns"));
  setMinimumSize(450, 250);
  setSizeGripEnabled(true);

  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("Columns_PC"));
  for (int p = 0; p < columns::kColumn_Page_Count; ++p) {
    auto* tab = new QWidget(pages_);
    tab->setObjectName(QLatin1String(kPages[static_cast<std::size_t>(p)].tab_name));
    auto* list = new QListWidget(tab);
    list->setObjectName(QLatin1String(kPages[static_cast<std::size_t>(p)].list_name));
    list->setUniformItemSizes(true);
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(list);
    pages_->addTab(tab, QLatin1String(kPages[static_cast<std::size_t>(p)].caption));
    lists_[static_cast<std::size_t>(p)] = list;
    // Each list's handler keeps its own page number, so a change is booked to the right set
    // whichever tab is open.
    const auto this_page = static_cast<Column_Page>(p);
    connect(list, &QListWidget::itemChanged, this,
            [this, this_page](QListWidgetItem* item) { Item_Changed(this_page, item); });
  }
  // The quick-info set is edited nowhere yet; its page exists but is hidden.
  pages_->setTabVisible(static_cast<int>(Column_Page::Quick_Info), false);

  auto* group_row = new QHBoxLayout;
  for (const Group_Def& def : kGroups) {
    auto* button = new QPushButton(QLatin1String(def.caption), this);
    button->setObjectName(QLatin1String(def.name));
    // Push buttons in a dialog are auto-default in Qt; without this, Enter could toggle a group
    // instead of confirming the dialog.
    button->setAutoDefault(false);
    const Column_Group group = def.group;
    connect(button, &QPushButton::clicked, this, [this, group] { Toggle_Group(group); });
    group_row->addWidget(button);
  }
  group_row->addStretch(1);
  count_ = new QLabel(this);
  count_->setObjectName(QStringLiteral("Count_L"));
  group_row->addWidget(count_);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
  ok->setObjectName(QStringLiteral("Ok_B"));
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  cancel->setObjectName(QStringLiteral("Cancel_B"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_, 1);
  layout->addLayout(group_row);
  layout->addWidget(buttons);

  // The lists are still empty, so this first call also creates their rows.
  for (int p = 0; p < columns::kColumn_Page_Count; ++p) Fill_Page(static_cast<Column_Page>(p));
  // The quick-info tab is hidden and cannot be opened, so a request for it leads to the first
  // page.
  pages_->setCurrentIndex(page == Column_Page::Quick_Info ? 0 : static_cast<int>(page));
  // Connected only now because adding the first tab already changes the current index, at a time
  // when count_ does not exist yet. The first count is therefore shown by hand below.
  connect(pages_, &QTabWidget::currentChanged, this, [this] { Show_Count(); });
  Show_Count();
  resize(520, 420);
}

Column_Page Column_Editor_Dialog::Current_Page() const {
  // Tabs were added in the order of Column_Page, and a hidden tab keeps its index, so the index
  // converts directly.
  return static_cast<Column_Page>(pages_->currentIndex());
}

void Column_Editor_Dialog::Translate_Self() {
  Base_Form::Translate_Self();
  // The column captions follow the language.
  for (int p = 0; p < columns::kColumn_Page_Count; ++p) Fill_Page(static_cast<Column_Page>(p));
}

void Column_Editor_Dialog::Fill_Page(Column_Page page) {
  QListWidget* list = lists_[static_cast<std::size_t>(page)];
  // Setting text, flags or check state makes the list send itemChanged. The flag makes
  // Item_Changed ignore these, or each row filled would be taken for a click and start another
  // fill.
  filling_ = true;
  // The rows are created once and then reused. This matters because Item_Changed calls this method
  // while the list is still reporting one of its items; clearing the list then would delete that
  // item.
  if (list->count() != columns::kColumn_Type_Count) {
    list->clear();
    for (int type = 0; type < columns::kColumn_Type_Count; ++type) new QListWidgetItem(list);
  }
  for (int type = 0; type < columns::kColumn_Type_Count; ++type) {
    QListWidgetItem* item = list->item(type);
    item->setText(To_Q(columns::Column_Caption(type, *context_.messages)));
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    // A column the editor will not let change still shows its box, but greyed out.
    if (editor_.Can_Change(page, type)) flags |= Qt::ItemIsEnabled;
    item->setFlags(flags);
    item->setCheckState(editor_.Checked(page, type) ? Qt::Checked : Qt::Unchecked);
  }
  filling_ = false;
}

void Column_Editor_Dialog::Item_Changed(Column_Page page, QListWidgetItem* item) {
  if (filling_) return;
  // Fill_Page makes one row per type, starting at 0, so the row number is the column type.
  const int type = lists_[static_cast<std::size_t>(page)]->row(item);
  editor_.Set_Checked(page, type, item->checkState() == Qt::Checked);
  // A rule may have changed other boxes (or refused this one).
  Fill_Page(page);
  Show_Count();
}

void Column_Editor_Dialog::Toggle_Group(Column_Group group) {
  // Acts on the open page only; the other sets keep their columns.
  editor_.Toggle_Group(Current_Page(), group);
  Fill_Page(Current_Page());
  Show_Count();
}

void Column_Editor_Dialog::Show_Count() {
  count_->setText(To_Q(editor_.Count_Text(Current_Page())));
}

bool Edit_Columns(Gui_Context& context, columns::Column_Sets& sets, Column_Page page,
                  QWidget* parent) {
  Column_Editor_Dialog dialog(context, sets, page, parent);
  // On Cancel the editor's state is dropped with the dialog and the caller's sets stay as they
  // were.
  if (dialog.exec() != QDialog::Accepted) return false;
  sets = dialog.Result();
  return true;
}

}  // namespace tessary::gui
