// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/main/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QActionEvent>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include "core/base/text.h"
#include "core/base/version.h"
#include "gui/browse/overview_dialog.h"
#include "gui/compare/compare_commands.h"
#include "gui/disks/disk_commands.h"
#include "gui/exchange/exchange_commands.h"
#include "gui/extensions/extension_commands.h"
#include "gui/loans/loan_commands.h"
#include "gui/main/action_catalogue.h"
#include "gui/support/help.h"
#include "gui/main/start_up_dialog.h"
#include "gui/search/search_commands.h"
#include "gui/options/options_commands.h"
#include "gui/preview/preview_commands.h"
#include "gui/main/catalogue_mount.h"
#include "gui/reports/report_command.h"
#include "gui/shell/shell_commands.h"
#include "gui/support/base_form.h"
#include "gui/support/icons.h"
#include "gui/support/qt_text.h"
#include "gui/support/qt_translations.h"
#include "gui/support/translate.h"

namespace tessary::gui {

using settings::Key;

namespace {

// Serves twice: as the window's object name and as the language file section that
// Translate_Interface looks its texts up in. Changing it loses the translations.
const QString kSection = QStringLiteral("MainForm_CD");

// A tool bar button whose long caption takes two lines, so that the tool bar
// of a language with long words still fits the window.
class Tool_Bar_Button final : public QToolButton {
 public:
  // The action supplies icon, caption, enabled state and click. Size and style are copied from the
  // bar once here and then followed through the two connections below.
  Tool_Bar_Button(QAction* action, QToolBar* bar) : QToolButton(bar) {
    setObjectName(action->objectName() + QStringLiteral("_TB"));
    setDefaultAction(action);
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setIconSize(bar->iconSize());
    setToolButtonStyle(bar->toolButtonStyle());
    // Apply_Tool_Bar_Look changes the bar alone. These buttons are put in with addWidget(), so
    // they take part in that change through these signals.
    connect(bar, &QToolBar::iconSizeChanged, this, &QToolButton::setIconSize);
    connect(bar, &QToolBar::toolButtonStyleChanged, this, &QToolButton::setToolButtonStyle);
    // Comes after setDefaultAction(), which puts the action's unwrapped caption on the button.
    Wrap();
  }

 protected:
  // When the action changes, for example by a translation, the base class copies the plain caption
  // to the button again. The line break therefore has to be made anew after it, not before.
  void actionEvent(QActionEvent* event) override {
    QToolButton::actionEvent(event);
    Wrap();
  }

 private:
  // Starts from the action's caption, not from the button's own text, so repeated calls do not add
  // up line breaks and the action keeps its one-line caption for the menus.
  void Wrap() {
    if (defaultAction() == nullptr) return;
    QString text = defaultAction()->iconText();
    if (text.size() > 14) {
      // Break at the blank nearest the middle.
      int best = -1;
      for (int i = 0; i < text.size(); ++i) {
        // The distance to the middle decides, and of two equally near blanks the first stays.
        // "Check out a disk" has 16 characters, middle 8, and blanks at 5, 9 and 11; 9 is nearest,
        // which gives "Check out" above "a disk".
        if (text[i] == QLatin1Char(' ') && (best < 0 || std::abs(i - text.size() / 2) < std::abs(best - text.size() / 2))) {
          best = i;
        }
      }
      // Without a blank best stays -1 and the caption remains on one line, however long. A blank
      // at position 0 is not used either, since it would leave an empty first line.
      if (best > 0) text[best] = QLatin1Char('\n');
    }
    setText(text);
  }
};

// The file double-click actions by the setting's number.
const char* const kFile_Actions[] = {nullptr, "Properties_A", "Execute_A", "Copy_To_A", "Open_FileBody_A",
                                     "View_FileBody_A"};

}  // namespace

// The order of the steps matters. Menus, tool bar and connections look actions up by name, so the
// actions come first; the tool bar borrows a menu made by Create_Menus, the tray icon takes its
// menu from there, and Connect_Actions uses the language menu and the browse panel.
TMainForm_CD::TMainForm_CD(Gui_Context& context, QWidget* parent)
    : Command_Window(parent), context_(context) {
  setObjectName(kSection);
  setWindowIcon(Application_Icon());
  setMinimumSize(400, 350);
  resize(1180, 760);
  // Made before the menus, because Create_Menus connects to the panel's tree and list views.
  browse_ = new Browse_Panel(context_, this);
  // The browse panel and the search panel share the window's centre.
  auto* panels = new QStackedWidget(this);
  panels->setObjectName(QStringLiteral("Panels_Stack"));
  // The stack hides the pages that are not current. Browsing() depends on this: it tells the mode
  // from whether this page is hidden.
  panels->addWidget(browse_);
  setCentralWidget(panels);
  mount_ = new Catalogue_Mount(context_, Default_Cli_Path(), Default_Mount_Point(), this);
  Create_Actions();
  Create_Menus();
  Create_Tool_Bar();
  Create_Status_Bar();
  Create_Tray();
  Connect_Actions();
  Main_Commands& c = commands_;
  // The later objects are given references made by dereferencing the earlier pointers. Preview
  // needs search and disks, shell needs search and preview, extensions needs search and loans;
  // moving one above an object it takes would dereference a null pointer.
  c.disks = new Disk_Commands(context_, *this);
  c.search = new Search_Commands(context_, *this);
  c.preview = new Preview_Commands(context_, *this, *c.search, *c.disks);
  c.shell = new Shell_Commands(context_, *this, *c.search, *c.preview);
  c.exchange = new Exchange_Commands(context_, *this, *c.search);
  c.loans = new Loan_Commands(context_, *this, *c.search);
  c.compare = new Compare_Commands(context_, *this);
  c.extensions = new Extension_Commands(context_, *this, *c.search, *c.loans);
  Build_Language_Menu();
  // Runs once the menus and the language entries exist, and also gives the file list its columns,
  // whose widths Restore_View_Settings reads afterwards.
  Translate_Interface();
  setWindowTitle(Title());
  // Must precede Refresh_Actions, which sets the check marks from the view mode, sort column and
  // quick info state restored here.
  Restore_View_Settings();
  Refresh_Actions();
}

TMainForm_CD::~TMainForm_CD() {
  // closeEvent hides the icon too; this covers a window destroyed without having been closed.
  if (tray_ != nullptr) tray_->hide();
}

QString TMainForm_CD::Title() const {
  QString title = QStringLiteral("Tessary Catalog RU v") + QString::fromLatin1(kVersion_Text);
  if (context_.dm != nullptr && context_.dm->Read_Only()) title += QStringLiteral(" [read-only]");
  return title;
}

// isVisibleTo() asks whether the panel would show if the centre did. The answer therefore holds
// before the first show and while the window is hidden in the tray, where isVisible() would say
// false. With no central widget yet, the window counts as browsing.
bool TMainForm_CD::Browsing() const {
  return centralWidget() == nullptr || browse_->isVisibleTo(centralWidget());
}

// Null for a name that is not in the catalogue. Many callers use the result at once, so a name
// changed in the catalogue has to be changed at its uses here as well.
QAction* TMainForm_CD::Action(const char* name) const {
  const auto found = actions_.find(name);
  return found == actions_.end() ? nullptr : found->second;
}

// ---- Building ----

void TMainForm_CD::Create_Actions() {
  for (const Action_Def& def : Action_Catalogue()) {
    auto* a = new QAction(QString::fromUtf8(def.caption), this);
    a->setObjectName(QString::fromLatin1(def.name));
    a->setToolTip(a->text());
    // An empty text means no shortcut, so the action is left without a key sequence.
    if (*def.shortcut != '\0') a->setShortcut(QKeySequence(QString::fromLatin1(def.shortcut)));
    a->setIcon(Program_Icon(QString::fromLatin1(def.theme_icon), QString::fromLatin1(def.fallback_icon)));
    a->setCheckable(def.checkable);
    // Kept on the action as a property, so that a command whose work is pending can be told from
    // one that is disabled for the moment.
    a->setProperty("pending", def.pending);
    if (def.pending) a->setEnabled(false);
    // This map is what Action() searches. emplace() keeps the first entry of a name, so names have
    // to be unique.
    actions_.emplace(def.name, a);
    // An action's shortcut works only through a widget that has the action. Adding it to the
    // window keeps the keys alive for commands whose menu is hidden by Apply_Menu_Toggles or that
    // are in no menu.
    addAction(a);
  }
  // A QActionGroup is exclusive by default. Refresh_Actions checks only the current view mode and
  // leaves it to the group to uncheck the one before.
  auto* view_modes = new QActionGroup(this);
  for (const char* n : {"Files_Large_A", "Files_Small_A", "Files_List_A", "Files_Detail_A"}) view_modes->addAction(Action(n));
  auto* sorts = new QActionGroup(this);
  for (const char* n : {"SortByName_A", "SortBySize_A", "SortByType_A", "SortByDate_A"}) sorts->addAction(Action(n));
}

// Without a parent the menu goes into the menu bar, in the order of the calls; with one it becomes
// a submenu at that menu's present end.
QMenu* TMainForm_CD::Menu(const char* name, const char* caption, QMenu* parent) {
  QMenu* m = parent != nullptr ? parent->addMenu(QString::fromUtf8(caption))
                               : menuBar()->addMenu(QString::fromUtf8(caption));
  m->setObjectName(QString::fromLatin1(name));
  // The menu and the action that stands for it in its parent carry the same name, so either can be
  // found by it.
  m->menuAction()->setObjectName(QString::fromLatin1(name));
  // Apply_Menu_Toggles looks menus up here by these names.
  menus_.emplace(name, m);
  return m;
}

// A null name stands for a separator. The menus get the window's own QAction objects, not copies,
// so a caption, check mark or enabled state set once shows in every menu and tool bar button using
// that action.
void TMainForm_CD::Add(QMenu* menu, std::initializer_list<const char*> actions) {
  for (const char* n : actions) {
    if (n == nullptr) {
      menu->addSeparator();
    } else {
      menu->addAction(Action(n));
    }
  }
}

void TMainForm_CD::Create_Menus() {
  QMenu* file = Menu("File_MI", "&File");
  Add(file, {"Add_Disk_A", "Add_Disk_Here_A", "Reg_A_Kind_Of_Disk", nullptr, "Copy_To_A", "Copy_To_Desktop_A",
             "Execute_A", "CopyNames_A", nullptr, "SaveAs_FileBody_A", "Open_FileBody_A", "View_FileBody_A",
             nullptr, "Pack_To_Arc_A", "Extract_From_Arc_A", nullptr, "Export_To_Exchange_A",
             "Import_From_Exchange_A", nullptr, "Report_A", nullptr, "Open_Close_CDROM_A", "Close_CDROM_A",
             nullptr, "Exit_A"});
  QMenu* base = Menu("Base_MI", "&Catalog");
  Add(base, {"Add_Group_A", "Add_RootGroup_A", "Rename_A", "Del_A", nullptr, "Properties_A",
             "Switch_Properties_A", "Alt_Naming_A", "Assign_Code_For_Disks_A", "Drop_FileStorage_A",
             "CDDB_Retrieve_A", "Verify_Disk_A", nullptr, "Catalog_Overview_A", "Open_In_File_Manager_A", "Select_All_A", "Level_Up_A"});
  search_menu_ = Menu("Search_MI", "&Search");
  Add(search_menu_, {"Search_A", "Search_in_Selected_A", "Search_File_In_Catalog_A",
                     "Search_Selected_File_In_Catalog_A", "Search_Selected_File_On_Computer_A", nullptr,
                     "Load_Search_Query_A", "Save_Search_Query_A", nullptr, "Remove_Selected_A",
                     "Crop_Selected_A", "Crop_Same_Items_A", nullptr, "Simple_Search_Toggle_A",
                     "Search_Text_in_Preview_A"});
  QMenu* views = Menu("Views_MI", "&View");
  // Kept in a member because the tool bar's view button and the list's context menu show this same
  // menu. The arrange menu below is shared with the context menu in the same way.
  view_style_menu_ = Menu("View_Style_MI", "View mode", views);
  Add(view_style_menu_, {"Files_Large_A", "Files_Small_A", "Files_List_A", "Files_Detail_A"});
  arrange_menu_ = Menu("Arrange_MI", "Arrange icons", views);
  Add(arrange_menu_, {"SortByName_A", "SortByType_A", "SortBySize_A", "SortByDate_A"});
  Add(views, {"Files_Next_ViewMode_A", "Custom_Columns_A", nullptr, "Quick_Info_Toggle_A",
              "Disk_Preview_Toggle_A", "Preview_Toggle_A", "Show_Splitters_A", nullptr});
  QMenu* bar = Menu("ToolBar_MI", "Tool bar", views);
  Add(bar, {"Show_ToolBar_Caption_A", "ToolBarImageLarge_A", "ToolBarCaptionList_A"});
  Add(views, {"Display_Loans_Menu_A", "Display_Disk_Utilities_Menu_A", "Display_StartMacro_Menu_A", nullptr});
  // Left empty here; Build_Language_Menu fills it from the language files found.
  language_menu_ = Menu("Select_Language_MI", "Select language", views);
  QMenu* loans = Menu("Loans_MI", "&Loans");
  Add(loans, {"Loan_This_Disk_A", "Loan_History_Disk_A", nullptr, "View_All_Loans_A", "View_Borrowers_List_A",
              "View_Locations_List_A"});
  QMenu* tools = Menu("Tools_MI", "&Tools");
  Add(tools, {"Options_A", "Import_Scheme_Editor_A", nullptr});
  // Filled by Extension_Commands, as are the next two menus.
  Menu("External_Analyzers_MI", "External analyzers", tools);
  Menu("Add_Ons_MI", "Add-ons", tools);
  for (const auto& [name, caption] : {std::pair{"Disk_Utilities_MI", "Disk &utilities"},
                                      std::pair{"Start_Macro_MI", "Start &macro"}}) {
    QMenu* m = Menu(name, caption);
    // A disabled entry that stands in the menu from the start, with its caption taken from the
    // message catalogue.
    QAction* overview = m->addAction(To_Q(context_.messages->Cap_Text(settings::cap_Overview)));
    // Gives "Disk_Utilities_MI_Overview" and "Start_Macro_MI_Overview", the names under which
    // Translate_Interface finds the entries to caption them again.
    overview->setObjectName(QString::fromLatin1(name) + QStringLiteral("_Overview"));
    overview->setEnabled(false);
  }
  QMenu* help = Menu("Help_MI", "&Help");
  Add(help, {"Help_A", "Keyboard_Help_A", "Show_StartUp_A", nullptr, "Tessary_Homepage_A",
             "Online_information_A", nullptr, "About_A"});

  // The popup menus hang on the window and not on the menu bar, so the walk in Translate_Interface
  // does not reach them. Their entries are the shared actions and are translated with those.
  tree_menu_ = new QMenu(this);
  tree_menu_->setObjectName(QStringLiteral("Tree_PopupMenu"));
  Add(tree_menu_, {"Add_Group_A", "Rename_A", nullptr, "Add_Disk_A", "Add_Disk_Here_A", nullptr, "Del_A", nullptr,
                   "Search_in_Selected_A", "Loan_This_Disk_A", "Verify_Disk_A", nullptr, "Properties_A"});
  // Stays empty until shown, because its entries depend on where the click fell; Show_List_Menu
  // fills it each time.
  list_menu_ = new QMenu(this);
  list_menu_->setObjectName(QStringLiteral("Files_PopupMenu"));
  tray_menu_ = new QMenu(this);
  tray_menu_->setObjectName(QStringLiteral("Tray_PopupMenu"));
  Add(tray_menu_, {"Show_Action_A", nullptr, "Open_Close_CDROM_A", "Close_CDROM_A", nullptr, "Add_Disk_A"});
  // These signals come only from widgets whose context menu policy is Qt::CustomContextMenu. The
  // two list views share a handler, which asks the panel for its list view.
  connect(browse_->Tree(), &QWidget::customContextMenuRequested, this, &TMainForm_CD::Show_Tree_Menu);
  connect(browse_->Details(), &QWidget::customContextMenuRequested, this, &TMainForm_CD::Show_List_Menu);
  connect(browse_->Icons(), &QWidget::customContextMenuRequested, this, &TMainForm_CD::Show_List_Menu);
}

void TMainForm_CD::Show_Tree_Menu(const QPoint& pos) {
  // For a scrolling view the signal gives the position relative to the viewport. Mapping from the
  // view itself would shift the menu by the frame and the header.
  tree_menu_->popup(browse_->Tree()->viewport()->mapToGlobal(pos));
}

void TMainForm_CD::Show_List_Menu(const QPoint& pos) {
  // Removes the entries of the last showing. The shared actions and the two submenus belong to
  // other owners and survive; the separators were made by this menu and are deleted.
  list_menu_->clear();
  // Without a focused row the view and arrange menus come first.
  QAbstractItemView* view = browse_->List_View();
  // The position decides, not the selection: a click on empty space brings the two menus even
  // while rows are selected.
  if (!view->indexAt(pos).isValid()) {
    list_menu_->addMenu(view_style_menu_);
    list_menu_->addMenu(arrange_menu_);
    list_menu_->addSeparator();
  }
  Add(list_menu_, {"Execute_A", "Copy_To_A", "CopyNames_A", nullptr, "Custom_Columns_A", nullptr,
                   "SaveAs_FileBody_A", "Open_FileBody_A", "View_FileBody_A", nullptr, "Loan_This_Disk_A",
                   "Verify_Disk_A", "Properties_A"});
  list_menu_->popup(view->viewport()->mapToGlobal(pos));
}

void TMainForm_CD::Create_Tool_Bar() {
  tool_bar_ = addToolBar(QStringLiteral("Tool bar"));
  tool_bar_->setObjectName(QStringLiteral("ToolBar"));
  tool_bar_->setMovable(false);
  // Makes the button for a named action and returns it, for the callers that still have to attach
  // a menu. The bar becomes the owner.
  auto button = [this](const char* name) {
    auto* b = new Tool_Bar_Button(Action(name), tool_bar_);
    tool_bar_->addWidget(b);
    return b;
  };
  for (const char* n : {"Add_Disk_A", "Add_Group_A", "Del_A"}) button(n);
  tool_bar_->addSeparator();
  for (const char* n : {"Search_A", "Properties_A", "Copy_To_A", "Level_Up_A"}) button(n);
  QToolButton* view_mode = button("Files_Next_ViewMode_A");
  // The same menu as under View, so its check marks agree. With MenuButtonPopup a click on the
  // button itself moves to the next view mode and only the arrow opens the menu.
  view_mode->setMenu(view_style_menu_);
  view_mode->setPopupMode(QToolButton::MenuButtonPopup);
  for (const char* n : {"Report_A", "View_All_Loans_A"}) button(n);
  tool_bar_->addSeparator();
  for (const char* n : {"Open_Close_CDROM_A", "Close_CDROM_A"}) {
    QToolButton* b = button(n);
    // The CD drives of the drive list; filled with it by the disk-adding work.
    auto* drives = new QMenu(b);
    // Named after the action, for instance "Close_CDROM_A_Drives", so that the menu can be found
    // by name when it is to be filled.
    drives->setObjectName(QString::fromLatin1(n) + QStringLiteral("_Drives"));
    b->setMenu(drives);
    b->setPopupMode(QToolButton::MenuButtonPopup);
  }
  // Help sits at the right edge.
  auto* spacer = new QWidget(tool_bar_);
  spacer->setObjectName(QStringLiteral("Help_Spacer"));
  // An empty widget that takes up all spare width and so pushes the button added after it to the
  // right.
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  tool_bar_->addWidget(spacer);
  button("Help_A");
  // Replaces the main window's default context menu, which would offer to hide the tool bar.
  tool_bar_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tool_bar_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    // Lives only while exec() blocks. The entries belong to the window, so destroying the menu
    // leaves them intact.
    QMenu menu(this);
    Add(&menu, {"Show_ToolBar_Caption_A", "ToolBarImageLarge_A", "ToolBarCaptionList_A"});
    menu.exec(tool_bar_->mapToGlobal(pos));
  });
}

void TMainForm_CD::Create_Status_Bar() {
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("Status_L"));
  // The stretch of 1 lets the status text take the width left over by the permanent read-only
  // mark.
  statusBar()->addWidget(status_, 1);
  read_only_ = new QLabel(this);
  read_only_->setObjectName(QStringLiteral("Read_Only_L"));
  statusBar()->addPermanentWidget(read_only_);
  // Decided once, when the window is built; the tooltip carries the catalogue's reason.
  if (context_.dm != nullptr && context_.dm->Read_Only()) {
    read_only_->setText(tr("read-only"));
    read_only_->setToolTip(To_Q(context_.dm->Read_Only_Reason()));
  } else {
    read_only_->hide();
  }
}

void TMainForm_CD::Create_Tray() {
  // Made but not shown. The icon appears in Go_To_Tray and goes again in Show_And_Raise.
  tray_ = new QSystemTrayIcon(Application_Icon(), this);
  tray_->setObjectName(QStringLiteral("Tray_Icon"));
  tray_->setToolTip(QStringLiteral("Tessary Catalog RU"));
  tray_->setContextMenu(tray_menu_);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Other reasons, such as the right click that opens the context menu, must not bring the
    // window back. Where a double click sends both reasons, the second call finds in_tray_ already
    // cleared.
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) Show_And_Raise();
  });
}

void TMainForm_CD::Connect_Actions() {
  // The slot may take no argument or the new check state. triggered() comes from a click, a
  // shortcut or trigger(), but not from setChecked(), so Refresh_Actions and Restore_View_Settings
  // can set check marks without running commands.
  auto on = [this](const char* name, auto slot) { connect(Action(name), &QAction::triggered, this, slot); };
  // Goes through close() so that closeEvent saves the view settings.
  on("Exit_A", [this] { close(); });
  // In search mode the search commands act on the results instead.
  on("CopyNames_A", [this] {
    if (Browsing()) QApplication::clipboard()->setText(browse_->Copy_Names_Text());
  });
  on("Select_All_A", [this] {
    if (Browsing()) browse_->Select_All();
  });
  on("Add_Group_A", [this] { browse_->Add_Group(false); });
  on("Add_RootGroup_A", [this] { browse_->Add_Group(true); });
  on("Del_A", [this] { browse_->Delete_Selected(); });
  on("Rename_A", [this] { browse_->Rename_Selected(); });
  on("Drop_FileStorage_A", [this] { browse_->Drop_File_Storage(); });
  on("Assign_Code_For_Disks_A", [this] { browse_->Assign_Codes(); });
  on("Catalog_Overview_A", [this] { Show_Catalogue_Overview(); });
  on("Open_In_File_Manager_A", [this] { mount_->Open(); });
  on("Report_A", [this] { Run_Report_Command(context_, *browse_, *this); });
  on("Options_A", [this] {
    Run_Options_Command(context_, *browse_, *this, Options_Start::First_Page);
    Refresh_Actions();
  });
  on("Custom_Columns_A", [this] {
    // In search mode the search commands edit the result list's columns.
    if (Browsing()) Run_Custom_Columns_Command(context_, *browse_, *this);
  });
  on("Level_Up_A", [this] { browse_->Level_Up(); });
  on("Quick_Info_Toggle_A", [this](bool on) {
    browse_->Set_Quick_Info_Visible(on);
    if (on) browse_->Refresh();
  });
  // The panel was closed from within, so only the check mark has to follow. setChecked() does not
  // send triggered(), and the handler above is not run again.
  connect(browse_, &Browse_Panel::Quick_Info_Closed, this, [this] { Action("Quick_Info_Toggle_A")->setChecked(false); });
  const char* const modes[] = {"Files_Large_A", "Files_Small_A", "Files_List_A", "Files_Detail_A"};
  // View modes count from 1 and the array from 0: "Files_Detail_A" at index 3 sets mode 4.
  // Refresh_Actions makes the reverse step with the same order of names. m is captured by value,
  // since the loop variable is gone when the action runs.
  for (int m = 0; m < 4; ++m) on(modes[m], [this, m] { browse_->Set_View_Mode(m + 1); Refresh_Actions(); });
  on("Files_Next_ViewMode_A", [this] {
    // Switches between modes 3 and 4 only. From mode 1 the first click gives 4, the next 3, then 4
    // again; modes 1 and 2 are left but not entered this way.
    browse_->Set_View_Mode(browse_->View_Mode() == 4 ? 3 : 4);
    Refresh_Actions();
  });
  // The numbers are list columns, and their order differs from that of the Arrange menu, where
  // type stands before size. Refresh_Actions relies on this numbering.
  const std::pair<const char*, int> sorts[] = {{"SortByName_A", 0}, {"SortBySize_A", 1}, {"SortByType_A", 2}, {"SortByDate_A", 3}};
  for (const auto& [name, column] : sorts) {
    const int c = column;
    // Sorts ascending even when the list is already sorted by this column in descending order.
    on(name, [this, c] { browse_->Sort_List(c, false); Refresh_Actions(); });
  }
  on("Show_Splitters_A", [this] {
    QSplitter* s = browse_->File_Splitter();
    // The sum is shared out anew: panes of 300 and 900 become 100 and 1100. When both together are
    // narrower than 100, max() keeps the second size from going negative.
    const int total = s->sizes().value(0) + s->sizes().value(1);
    s->setSizes({100, std::max(0, total - 100)});
  });
  for (const char* n : {"Show_ToolBar_Caption_A", "ToolBarImageLarge_A", "ToolBarCaptionList_A"}) {
    // One handler serves all three, because it reads every check mark anew; the clicked one has
    // already changed when triggered() arrives.
    on(n, [this] { Apply_Tool_Bar_Look(); });
  }
  for (const char* n : {"Display_Loans_Menu_A", "Display_Disk_Utilities_Menu_A", "Display_StartMacro_Menu_A"}) {
    on(n, [this] { Apply_Menu_Toggles(); });
  }
  on("Help_A", [this] { Open_Url(Help_Url(To_Q(context_.program_folder), kHelp_Main_Window)); });
  on("Keyboard_Help_A", [this] { Open_Url(Help_Url(To_Q(context_.program_folder), kHelp_Keyboard)); });
  on("Tessary_Homepage_A", [this] {
    Open_Url(Help_Page_Url(To_Q(context_.program_folder), QStringLiteral("index.html")));
  });
  on("Online_information_A", [this] {
    // A language file may name a page of its own.
    const std::string regional = context_.messages->Regional_Info();
    Open_Url(regional.empty() ? Help_Page_Url(To_Q(context_.program_folder), QStringLiteral("online.html"))
                              : QUrl(To_Q(regional)));
  });
  on("Show_StartUp_A", [this] {
    Show_Start_Up();
    // The startup action's check mark follows the setting, not the click. This puts it right after
    // the dialog, whatever the click did to it.
    Refresh_Actions();
  });
  on("About_A", [this] { Show_About(); });
  on("Show_Action_A", [this] { Show_And_Raise(); });
  connect(browse_, &Browse_Panel::State_Changed, this, [this] {
    Update_Status();
    Refresh_Actions();
  });
  connect(browse_, &Browse_Panel::File_Opened, this, &TMainForm_CD::Run_File_Action);
  // The check marks are set when the menu opens, so they follow a language switched elsewhere,
  // such as in the startup dialog.
  connect(language_menu_, &QMenu::aboutToShow, this, [this] {
    const QString current = To_Q(context_.messages->Current_Language().Language);
    for (QAction* a : language_menu_->actions()) {
      // Passes over the download entry and the separator.
      if (!a->isCheckable()) continue;
      QString caption = a->text();
      // A mnemonic mark in the menu text would spoil the comparison, so "&Deutsch" becomes
      // "Deutsch". Without a mark the count is 0 and nothing is removed.
      caption.remove(caption.indexOf(QLatin1Char('&')), caption.contains(QLatin1Char('&')) ? 1 : 0);
      a->setChecked(caption.compare(current, Qt::CaseInsensitive) == 0);
    }
  });
}

void TMainForm_CD::Run_File_Action(int row) {
  // With this setting an opened file brings up the context menu in place of the double-click
  // action.
  if (context_.settings->Get_Bool(Key::LeftClick_Menu)) {
    QAbstractItemView* view = browse_->List_View();
    // The middle of the row's rectangle lies on the row, so Show_List_Menu leaves out the view and
    // arrange menus that belong to empty space.
    Show_List_Menu(view->visualRect(browse_->List_Model().index(row, 0)).center());
    return;
  }
  const int n = context_.settings->Get_Int(Key::Dblclick_file_action);
  // Keeps the index within kFile_Actions. 0 means no action, and a number outside the table is
  // treated the same; 3, for example, runs "Copy_To_A".
  if (n < 1 || n > 5) return;
  QAction* a = Action(kFile_Actions[n]);
  // Going through the action keeps its rules: one that is disabled, because it is pending or does
  // not fit the present state, is not run.
  if (a != nullptr && a->isEnabled()) a->trigger();
}

// ---- Languages ----

void TMainForm_CD::Build_Language_Menu() {
  // Deletes the entries of an earlier build, so the method can be called again after the set of
  // language files has changed.
  language_menu_->clear();
  QAction* download = language_menu_->addAction(tr("Download new language"));
  download->setObjectName(QStringLiteral("Download_Language_MI"));
  download->setProperty("menu_item", true);
  connect(download, &QAction::triggered, this,
          [this] { Open_Url(Help_Page_Url(To_Q(context_.program_folder), QStringLiteral("languages.html"))); });
  language_menu_->addSeparator();
  const settings::tLng_Files_List& files = context_.messages->Scan_Language_Files();
  for (std::size_t i = 0; i < files.size(); ++i) {
    QAction* a = language_menu_->addAction(To_Q(files[i].Language));
    a->setObjectName(QStringLiteral("Language_%1").arg(i));
    a->setCheckable(true);
    a->setData(static_cast<int>(i));
    // The entry remembers its place in the scanned list, and Switch_Language uses that place in
    // Language_Files(). If the files are scanned again, the menu has to be rebuilt or the numbers
    // may point at other languages.
    const int index = static_cast<int>(i);
    connect(a, &QAction::triggered, this, [this, index] { Switch_Language(index); });
  }
}

// True only when the language really changed. A bad index, the language already in use and a
// failed switch all give false, on which the startup dialog sets its choice back.
bool TMainForm_CD::Switch_Language(int index) {
  const settings::tLng_Files_List& files = context_.messages->Language_Files();
  if (index < 0 || index >= static_cast<int>(files.size())) return false;
  // A copy, so that the record stays whole whatever happens to the list during the switch.
  const settings::TInterface_File_Rec chosen = files[static_cast<std::size_t>(index)];
  // The checked entry is the current language: nothing to do.
  if (Equals_Ignore_Case(chosen.Language, context_.messages->Current_Language().Language)) return false;
  bool switched = false;
  try {
    // Translate_Interface is handed over as a callback, so the message catalogue decides at what
    // point of the switch the window is retranslated.
    switched = context_.messages->Switch_Language(chosen, *context_.prompter, *context_.settings,
                                                  [this] { Translate_Interface(); });
  } catch (const std::exception& e) {
    // The error is shown and switched stays false, so the updates below are skipped.
    context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"), e.what(), true});
  }
  if (switched) {
    tool_bar_->update();
    browse_->Refresh();
    Update_Status();
    // Sent last, when the window itself has been brought up to date, for those parts that keep
    // texts of their own.
    Q_EMIT Language_Switched();
  }
  return switched;
}

void TMainForm_CD::Translate_Interface() {
  // Called while the window is built and again on a language switch. Without an open language file
  // the captions of actions and menus are left as they stand, while the captions derived further
  // down are set in either case.
  const settings::Message_Catalogue& m = *context_.messages;
  // Qt's own dialogs and buttons speak the same language.
  Apply_Qt_Translations(m.Language_File_Open() ? m.Current_Language().File_Name : std::string(),
                        m.Current_Language().Language);
  QList<QAction*> list;
  for (const auto& [name, a] : actions_) list << a;
  if (m.Language_File_Open()) {
    Translate_Actions(list, kSection, m);
    // Only the titles in the menu bar are set here; what lies below each of them is left to
    // Translate_Menu_Items.
    for (QAction* top : menuBar()->actions()) {
      if (QMenu* sub = top->menu()) {
        const settings::Translation t = m.Find_Translation(From_Q(kSection), From_Q(sub->objectName()));
        // A menu the language file does not name keeps its present caption instead of going blank.
        if (!t.Empty()) top->setText(To_Q(t.caption));
        Translate_Menu_Items(kSection, sub, m);
      }
    }
  }
  // Derived captions.
  Action("Switch_Properties_A")->setText(To_Q(m.Cap_Text(settings::cap_Switch_Properties)));
  // Must follow the translation of the actions and menus: the submenu takes over the caption of
  // the view mode action, replacing any title set above.
  view_style_menu_->setTitle(Action("Files_Next_ViewMode_A")->text());
  for (const char* n : {"Disk_Utilities_MI_Overview", "Start_Macro_MI_Overview"}) {
    // Looked up anew each time and passed over when absent, since the contents of these menus can
    // change after they were built.
    if (auto* a = findChild<QAction*>(QString::fromLatin1(n))) a->setText(To_Q(m.Cap_Text(settings::cap_Overview)));
  }
  if (tray_ != nullptr) tray_->setToolTip(QStringLiteral("Tessary Catalog RU"));
  // Also the first setting of the columns: the constructor comes through here before
  // Restore_View_Settings applies the column widths.
  browse_->List_Model().Set_Columns(File_List_Columns(context_));
}

// ---- State ----

void TMainForm_CD::Refresh_Actions() {
  // Sets enabled states and check marks anew from the catalogue, the settings and the browse
  // panel, keeping nothing between calls. It runs after each panel state change; code that changes
  // one of these by another way has to call it itself.
  const bool open = context_.dm != nullptr;
  const bool writable = context_.Writable();
  const QModelIndex node = browse_->Current_Node();
  const Catalogue_Tree_Model& tree = browse_->Tree_Model();
  const bool rows = browse_->List_Model().Rows() > 0;
  // True for a disk and also for a folder inside one; only groups and an empty selection are
  // excluded.
  const bool disk_current = node.isValid() && tree.Kind(node) != Node_Kind::Group;
  // In search mode these two act on the search results, so the browse list must not decide their
  // state.
  if (Browsing()) {
    Action("CopyNames_A")->setEnabled(rows);
    Action("Select_All_A")->setEnabled(rows);
  }
  Action("Add_Group_A")->setEnabled(writable);
  Action("Add_RootGroup_A")->setEnabled(writable);
  Action("Del_A")->setEnabled(browse_->Can_Delete());
  // Groups and disks have names of their own in the catalogue; folders on a disk are excluded.
  bool renamable = node.isValid() && tree.Kind(node) != Node_Kind::Folder;
  Action("Rename_A")->setEnabled(writable && renamable);
  // The order of the tests matters: the disk number is asked only of a node that belongs to a
  // disk, and context_.dm is used only behind writable, which therefore has to be false when no
  // catalogue is open.
  Action("Drop_FileStorage_A")->setEnabled(writable && disk_current &&
                                           context_.dm->Disk_Has_Bodies(tree.Disk_Id(node)));
  Action("Assign_Code_For_Disks_A")->setEnabled(writable);
  Action("Catalog_Overview_A")->setEnabled(open);
  // Offered only where the catalogue can be mounted (FUSE and the tool).
  Action("Open_In_File_Manager_A")->setVisible(mount_->Available());
  Action("Open_In_File_Manager_A")->setEnabled(open);
  Action("Report_A")->setEnabled(open);
  Action("Level_Up_A")->setEnabled(browse_->Can_Level_Up());
  const char* const modes[] = {"Files_Large_A", "Files_Small_A", "Files_List_A", "Files_Detail_A"};
  // View_Mode() has to lie in 1 to 4, since it is used as an index here: mode 4 gives modes[3],
  // "Files_Detail_A".
  Action(modes[browse_->View_Mode() - 1])->setChecked(true);
  const char* const sorts[] = {"SortByName_A", "SortBySize_A", "SortByType_A", "SortByDate_A"};
  const int c = browse_->List_Model().Sort_Column();
  // The entries stand for ascending order, so a list sorted in descending order shows no mark at
  // all.
  for (int i = 0; i < 4; ++i) Action(sorts[i])->setChecked(i == c && !browse_->List_Model().Sort_Descending());
  Action("Quick_Info_Toggle_A")->setChecked(browse_->Quick_Info_Visible());
  // The setting says "do not show", the action "show", hence the negation.
  Action("Show_StartUp_A")->setChecked(!context_.settings->Get_Bool(Key::DontShowStartUp));
}

void TMainForm_CD::Update_Status() { status_->setText(browse_->Status_Text()); }

void TMainForm_CD::Apply_Tool_Bar_Look() {
  // Showing captions at all outranks their place: with captions off the buttons have icons only,
  // whatever the third mark says. The buttons follow through the bar's signals.
  const bool captions = Action("Show_ToolBar_Caption_A")->isChecked();
  const bool large = Action("ToolBarImageLarge_A")->isChecked();
  const bool beside = Action("ToolBarCaptionList_A")->isChecked();
  tool_bar_->setIconSize(large ? QSize(32, 32) : QSize(16, 16));
  tool_bar_->setToolButtonStyle(!captions ? Qt::ToolButtonIconOnly
                                : beside  ? Qt::ToolButtonTextBesideIcon
                                          : Qt::ToolButtonTextUnderIcon);
}

void TMainForm_CD::Apply_Menu_Toggles() {
  // Hides the entry in the menu bar only; the actions belong to the window as well, so their
  // shortcuts go on working. The names must match those given to Menu(), or the lookup yields a
  // null menu.
  menus_["Loans_MI"]->menuAction()->setVisible(Action("Display_Loans_Menu_A")->isChecked());
  menus_["Disk_Utilities_MI"]->menuAction()->setVisible(Action("Display_Disk_Utilities_Menu_A")->isChecked());
  menus_["Start_Macro_MI"]->menuAction()->setVisible(Action("Display_StartMacro_Menu_A")->isChecked());
}

// ---- View settings ----

void TMainForm_CD::Restore_View_Settings() {
  // The counterpart of Save_View_Settings: a view setting added to one needs its line in the
  // other, under the same key.
  const settings::Settings& s = *context_.settings;
  Action("Show_ToolBar_Caption_A")->setChecked(s.Get_Bool(Key::Show_ToolBar_Caption));
  Action("ToolBarImageLarge_A")->setChecked(s.Get_Bool(Key::ToolBar_ImageLarge));
  Action("ToolBarCaptionList_A")->setChecked(s.Get_Bool(Key::ToolBar_Caption_List));
  Action("Display_Loans_Menu_A")->setChecked(s.Get_Bool(Key::Display_Loans_Menu));
  Action("Display_Disk_Utilities_Menu_A")->setChecked(s.Get_Bool(Key::Display_Disk_Utilities_Menu));
  Action("Display_StartMacro_Menu_A")->setChecked(s.Get_Bool(Key::Display_StartMacro_Menu));
  Action("Simple_Search_Toggle_A")->setChecked(s.Get_Bool(Key::Simple_Search_Mode));
  Action("Disk_Preview_Toggle_A")->setChecked(s.Get_Bool(Key::Disk_Preview_Toggle));
  Action("Preview_Toggle_A")->setChecked(s.Get_Bool(Key::Preview_Toggle));
  // setChecked() above ran no handler, so the look and the menus have to be applied by hand, after
  // all their marks are set.
  Apply_Tool_Bar_Look();
  Apply_Menu_Toggles();
  browse_->Set_Quick_Info_Visible(s.Get_Bool(Key::Quick_Info_Toggle));
  browse_->Set_View_Mode(s.Get_Int(Key::Files_Icon_View));
  int sort = s.Get_Int(Key::Files_Sort);
  // A number from the settings that names none of the four sort columns falls back to 0, by name.
  if (sort < 0 || sort > 3) sort = 0;
  browse_->Sort_List(sort, s.Get_Bool(Key::Files_Sort_Descend));
  browse_->Tree()->setMouseTracking(s.Get_Bool(Key::Tree_HotTrack));
  // The tree gets at least 100 and the list at least 300. With a width of 1180 a saved 250 gives
  // 250 and 930, and a saved 1000 gives 1000 and 300; the splitter then scales the sizes to the
  // room it has.
  const int tree_width = std::max(100, s.Get_Int(Key::File_Splitter));
  browse_->File_Splitter()->setSizes({tree_width, std::max(300, width() - tree_width)});
  QFont font;
  // font is used only after a true answer; otherwise the widget keeps the font it has. The
  // variable can therefore serve all three settings.
  if (Font_From_Setting(s, Key::FileList_Font, font)) {
    browse_->Details()->setFont(font);
    browse_->Icons()->setFont(font);
  }
  if (Font_From_Setting(s, Key::Tree_Font, font)) browse_->Tree()->setFont(font);
  // The window's font passes down to child widgets, but those given a font of their own above keep
  // it.
  if (Font_From_Setting(s, Key::Main_Font, font)) setFont(font);
  // Column widths of the file list, from the view column set.
  const std::vector<List_Column>& columns = browse_->List_Model().Columns();
  for (std::size_t c = 0; c < columns.size(); ++c) {
    // Concerns the detail view alone; the icon views have no column widths.
    browse_->Details()->setColumnWidth(static_cast<int>(c), columns[c].width);
  }
  // Comes last, so width() above is the width before the saved placement is applied.
  Restore_Placement(this, s, true);
}

void TMainForm_CD::Save_View_Settings() {
  // Called from closeEvent. Storing may throw, which is caught there; settings after the failing
  // one are then not stored.
  settings::Settings& s = *context_.settings;
  s.Set_Bool(Key::Show_ToolBar_Caption, Action("Show_ToolBar_Caption_A")->isChecked());
  s.Set_Bool(Key::ToolBar_ImageLarge, Action("ToolBarImageLarge_A")->isChecked());
  s.Set_Bool(Key::ToolBar_Caption_List, Action("ToolBarCaptionList_A")->isChecked());
  s.Set_Bool(Key::Display_Loans_Menu, Action("Display_Loans_Menu_A")->isChecked());
  s.Set_Bool(Key::Display_Disk_Utilities_Menu, Action("Display_Disk_Utilities_Menu_A")->isChecked());
  s.Set_Bool(Key::Display_StartMacro_Menu, Action("Display_StartMacro_Menu_A")->isChecked());
  s.Set_Bool(Key::Quick_Info_Toggle, browse_->Quick_Info_Visible());
  s.Set_Bool(Key::Disk_Preview_Toggle, Action("Disk_Preview_Toggle_A")->isChecked());
  s.Set_Bool(Key::Preview_Toggle, Action("Preview_Toggle_A")->isChecked());
  s.Set_Bool(Key::Simple_Search_Mode, Action("Simple_Search_Toggle_A")->isChecked());
  s.Set_Int(Key::Files_Icon_View, browse_->View_Mode());
  // Restore_View_Settings accepts 0 to 3 only, so a list sorted by a further column is saved as
  // the nearest of these, 3.
  s.Set_Int(Key::Files_Sort, std::clamp(browse_->List_Model().Sort_Column(), 0, 3));
  s.Set_Bool(Key::Files_Sort_Descend, browse_->List_Model().Sort_Descending());
  // The window does not keep this value itself, so it is written back as read.
  s.Set_Bool(Key::File_List_HotTrack, s.Get_Bool(Key::File_List_HotTrack));
  s.Set_Bool(Key::Tree_HotTrack, browse_->Tree()->hasMouseTracking());
  Save_Placement(this, s);
  // The tree's width is enough; the list's share is worked out from the window's width on
  // restoring.
  s.Set_Int(Key::File_Splitter, browse_->File_Splitter()->sizes().value(0));
  const QModelIndex node = browse_->Current_Node();
  // With nothing selected the group saved earlier stays. showEvent selects the saved group at the
  // next start.
  if (node.isValid()) s.Set_Int(Key::Last_Viewed_Group, browse_->Tree_Model().Top_Group_Of(node));
  s.Set_Font(Key::FileList_Font, Font_Spec_Of(browse_->Details()->font()));
  s.Set_Font(Key::Tree_Font, Font_Spec_Of(browse_->Tree()->font()));
  // The current widths go into the view column set; the other sets are
  // written back as they were read.
  const std::vector<List_Column> columns = Shown_List_Columns(*browse_);
  // Before "::" the name is looked up among namespaces and types only, so the local vector columns
  // does not hide the namespace columns.
  columns::Column_Sets sets = columns::Load_Column_Sets(s);
  sets.view = columns::Column_Set_Of(columns);
  columns::Store_Column_Sets(s, sets);
}

// ---- Window events ----

void TMainForm_CD::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The event comes again whenever the window returns from the tray. Building the tree a second
  // time would throw away the user's place in it.
  if (!first_show_) return;
  first_show_ = false;
  browse_->Build_Tree();
  const int last = context_.settings->Get_Int(Key::Last_Viewed_Group);
  // Numbers of 0 and below mean that no group was saved.
  if (last > 0) browse_->Select_Group(last);
  Refresh_Actions();
  Update_Status();
  if (show_start_up_on_first_show && !context_.settings->Get_Bool(Key::DontShowStartUp)) {
    // Queued so that the window can finish showing first. The dialog runs an event loop of its
    // own, which would otherwise hold up this handler until it is closed.
    QMetaObject::invokeMethod(this, [this] { Show_Start_Up(); Refresh_Actions(); }, Qt::QueuedConnection);
  }
}

void TMainForm_CD::closeEvent(QCloseEvent* event) {
  // Closing is never refused; a settings file that cannot be written costs
  // the view settings only.
  try {
    Save_View_Settings();
  } catch (const std::exception& e) {
    // The exception must end here: Qt does not support one passing out of an event handler.
    std::fprintf(stderr, "tessary: view settings not saved: %s\n", e.what());
  }
  if (tray_ != nullptr) tray_->hide();
  event->accept();
}

void TMainForm_CD::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && isMinimized() &&
      context_.settings->Get_Bool(Key::MinimizeSystemTray) && QSystemTrayIcon::isSystemTrayAvailable()) {
    // Hidden only where a notification area can bring it back.
    QMetaObject::invokeMethod(this, [this] { Go_To_Tray(); }, Qt::QueuedConnection);
  }
}

void TMainForm_CD::Go_To_Tray() {
  // The icon comes before the window goes, so there is a way back at each moment. in_tray_ then
  // tells Show_And_Raise to take the icon away again.
  tray_->show();
  hide();
  in_tray_ = true;
}

void TMainForm_CD::Show_And_Raise() {
  if (in_tray_) {
    in_tray_ = false;
    tray_->hide();
  }
  show();
  // A window that went to the tray was minimized and would come back so. Only that bit is cleared:
  // minimized and maximized together become maximized and active.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  // For a window that is already open but covered by others, showing it changes nothing; it has to
  // be raised and given the focus.
  raise();
  activateWindow();
}

// ---- Dialogs ----

void TMainForm_CD::Show_Start_Up() {
  Start_Up_Dialog dialog(context_, this);
  // The language changes while the dialog is open. Holding it by reference works because it
  // outlives exec(), and the connection ends when the dialog is destroyed.
  connect(&dialog, &Start_Up_Dialog::Language_Chosen, this, [this, &dialog](int index) {
    if (Switch_Language(index)) {
      dialog.Translate_Self();
    } else {
      dialog.Restore_Language();
    }
  });
  const int result = dialog.exec();
  if (result == Start_Up_Dialog::kAdd_First_Disk) {
    // The chosen command starts only after the dialog has closed, and through its action, so one
    // that is disabled, for instance in a read-only catalogue, is left alone.
    if (Action("Add_Disk_A")->isEnabled()) Action("Add_Disk_A")->trigger();
  } else if (result == Start_Up_Dialog::kGo_To_Options) {
    if (Action("Options_A")->isEnabled()) Action("Options_A")->trigger();
  }
}

void TMainForm_CD::Show_Catalogue_Overview() {
  if (context_.dm == nullptr) return;
  Catalogue_Overview_Dialog dialog(context_, this);
  if (dialog.exec() != QDialog::Accepted) return;
  if (dialog.Chosen_Disk() > 0) {
    // A disk's node is found by way of its group: first the group's number from the catalogue,
    // then the group's node, then the disk below it.
    const std::int32_t home = context_.dm->Get_Disk_Group(dialog.Chosen_Disk());
    const QModelIndex disk = browse_->Tree_Model().Disk_Child(browse_->Tree_Model().Find_Group(home), dialog.Chosen_Disk());
    browse_->Select_Node(disk);
  } else if (dialog.Chosen_Group() > 0) {
    // Reached only when no disk was chosen; a chosen disk goes before a chosen group, and with
    // neither the selection stays as it is.
    browse_->Select_Group(dialog.Chosen_Group());
  }
}

void TMainForm_CD::Show_About() {
  QMessageBox box(this);
  box.setObjectName(QStringLiteral("About"));
  // text() returns a copy, so taking out the mnemonic mark for the title leaves the menu caption
  // as it is.
  box.setWindowTitle(Action("About_A")->text().remove(QLatin1Char('&')));
  box.setIconPixmap(Application_Icon().pixmap(64, 64));
  box.setTextFormat(Qt::RichText);
  box.setText(QStringLiteral("<b>Tessary %1</b><br>%2").arg(QString::fromLatin1(kVersion_Text),
                                                            tr("A disk cataloguer for Linux.")));
  // Without an open catalogue the line stays, with an empty folder name.
  QString details = tr("Catalogue folder: %1").arg(context_.dm != nullptr ? To_Q(context_.dm->Database_Folder()) : QString());
  details += QLatin1Char('\n') + tr("Settings file: %1").arg(To_Q(context_.settings->Path()));
  box.setInformativeText(details);
  box.exec();
}

}  // namespace tessary::gui
