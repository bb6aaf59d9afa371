// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/extensions/add_ons_page.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/extensions/addon_host.h"
#include "gui/support/form_text.h"
#include "gui/support/help.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

namespace {
// Asks the loaded add-ons for one disk's metadata when the button is clicked and fills a key and
// value grid with the answer, or offers the help page when there is none. The page keeps only the
// disk id and takes the add-on host from the context at each click, because the host is replaced
// when the add-ons are scanned again.
constexpr char kSection[] = "Disks_Attr_Frame";
}

Add_Ons_Page::Add_Ons_Page(Gui_Context& context, QWidget* parent) : QWidget(parent), context_(context) {
  setObjectName(QStringLiteral("AddOns_TabSheet"));
  open_url = [](const QUrl& url) { return Open_Url(url); };
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  get_ = new QPushButton(QStringLiteral("&Get disk description from Orvanel"), this);
  get_->setObjectName(QStringLiteral("Get_Disk_Metadata_B"));
  row->addWidget(get_);
  row->addStretch(1);
  layout->addLayout(row);
  grid_ = new QTableWidget(0, 2, this);
  grid_->setObjectName(QStringLiteral("Disk_Metadata_SG"));
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->verticalHeader()->hide();
  grid_->horizontalHeader()->setStretchLastSection(true);
  grid_->horizontalHeader()->resizeSection(0, 160);
  layout->addWidget(grid_, 1);
  connect(get_, &QPushButton::clicked, this, &Add_Ons_Page::Get_Disk_Metadata);
  // Comes last because it writes the header labels into the grid created above.
  Translate();
}

// Sets only the column headers, so it can be called again after a language switch without losing
// the rows.
void Add_Ons_Page::Translate() {
  const settings::Message_Catalogue& m = *context_.messages;
  grid_->setHorizontalHeaderLabels({Form_Text(m, kSection, "Metadata_Key_Column", "Key"),
                                    Form_Text(m, kSection, "Metadata_Value_Column", "Value")});
}

void Add_Ons_Page::Get_Disk_Metadata() {
  bool found = false;
  std::string text;
  // Without a host or with disk id 0 nothing is asked and found stays false, which leads to the
  // same question as a query without an answer.
  if (context_.add_ons != nullptr && disk_id_ > 0) {
    text = context_.add_ons->Query_Disk_Metadata(disk_id_, found);
  }
  if (!found) {
    const Prompt question{
        "", context_.Text("cap_Confirm_Caption"),
        context_.messages->Section_Text(kSection, "No_Add_On_Question", extensions::kNo_Add_On_Question),
        true};
    if (context_.prompter->Ask_Yes_No(question)) {
      open_url(Help_Page_Url(To_Q(context_.program_folder), QStringLiteral("add-ons.html")));
    }
    // The grid is left alone here, so rows from an earlier query stay visible.
    return;
  }
  const std::vector<extensions::Metadata_Row> rows = extensions::Metadata_Rows(text);
  // Sets the exact number of rows: going from five rows to two drops the last three. The grid owns
  // the items and deletes the ones that setItem replaces.
  grid_->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    grid_->setItem(r, 0, new QTableWidgetItem(To_Q(rows[static_cast<std::size_t>(r)].key)));
    grid_->setItem(r, 1, new QTableWidgetItem(To_Q(rows[static_cast<std::size_t>(r)].value)));
  }
}

}  // namespace tessary::gui
