// SPDX-License-Identifier: GPL-3.0-or-later
// The Options dialog: every page reads and writes its keys, the database
// path refusals, the maintenance commands and the template demos, driven by
// the component names.

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <filesystem>
#include <functional>
#include <map>

#include "core/settings/settings.h"
#include "gui/main/main_window.h"
#include "gui/options/options_dialog.h"
#include "gui_fixture.h"

using namespace tessary;
using namespace tessary::gui;
using settings::Key;
using tessary::gui::testing::Gui_Catalogue;

namespace {

// Places inside the test's folder, with storage a fake reader tells.
struct Places_Fixture {
  // Only the temporary folder is created. The last search file and the description template are
  // just names, so a test either writes them first or sees the dialog create them. The reader
  // captures `this`, so the fixture must outlive the dialog that uses its places and must not be
  // moved; the tests declare it before the dialog.
  explicit Places_Fixture(Gui_Catalogue& c) {
    places.temp_folder = c.dir.File("tmp");
    std::filesystem::create_directories(places.temp_folder);
    places.last_search_file = c.dir.File("last_search.tsy_sq");
    places.user_database_folder = "/home/anna/.local/share/tessary/DB/";
    places.description_template = c.dir.File("new_disk.txt");
    places.read_storage =
        [this](const std::string& path) -> std::optional<platform::Folder_Storage> {
      // rfind(prefix, 0) == 0 means "starts with". For example "/media/anna/STICK/DB" starts with
      // "/media/" and is told to be removable. No prefix here begins another one, so the order of
      // the map does not matter.
      for (const auto& [prefix, storage] : storage_of) {
        if (path.rfind(prefix, 0) == 0) return storage;
      }
      // Any other path is on a fixed drive. That holds for "/" and "DB" too, so when these are
      // refused it is for the form of the path and not for the storage.
      return platform::Folder_Storage{path, false, false, platform::Drive_Kind::Fixed};
    };
  }
  Options_Places places;
  std::map<std::string, platform::Folder_Storage> storage_of = {
      {"/media/", {"/media/anna/STICK", false, false, platform::Drive_Kind::Removable}},
      {"/net/", {"/net/share", false, false, platform::Drive_Kind::Network}},
      {"/cdrom", {"/cdrom", true, true, platform::Drive_Kind::Cd_Rom}},
  };
};

// Looks through all descendants by object name and type. A wrong name or a wrong type ends the
// whole test program with the name printed, so callers use the result without a null check.
template <class T>
T* Find(QWidget& dialog, const char* name) {
  T* widget = dialog.findChild<T*>(QLatin1String(name));
  if (widget == nullptr) qFatal("no component %s", name);
  return widget;
}

// Answers in place of the modal pickers, which would block the test. Without an argument the
// folder picker returns nothing, as if it had been cancelled. The folder is captured by value
// because the parameter is gone once the pickers are returned.
Options_Pickers Test_Pickers(std::optional<QString> folder = std::nullopt) {
  Options_Pickers p;
  p.folder = [folder](QWidget*, const QString&, const QString&) { return folder; };
  p.file = [](QWidget*, const QString&, const QString&, const QString&) -> std::optional<QString> {
    return QStringLiteral("/usr/bin/viewer");
  };
  p.font = [](QWidget*, const QFont&) -> std::optional<QFont> {
    QFont f(QStringLiteral("DejaVu Sans"), 11);
    // Bold on purpose: the main font keeps it and the file list font drops it, so one answer tests
    // both rules.
    f.setBold(true);
    return f;
  };
  p.color = [](QWidget*, const QColor&) -> std::optional<QColor> {
    // Three different channel values, so that red and blue exchanged on the way to the settings
    // would show.
    return QColor(0x11, 0x22, 0x33);
  };
  // Does nothing, so that no editor is started when a test clicks the "Edit" button of the
  // description.
  p.open_file = [](const QString&) {};
  return p;
}

// Shows the dialog, so that its buttons have their size and take clicks.
bool Show(QWidget& dialog) {
  dialog.show();
  return QTest::qWaitForWindowExposed(&dialog);
}

// Runs `act` on the modal dialog that `open` brings up, as soon as it shows.
void With_Modal_Dialog(const std::function<void(QWidget&)>& act,
                       const std::function<void()>& open) {
  // `open` does not return while the dialog runs its own event loop, so `act` is called from a
  // timer which that loop serves. The flag is set before the call because the timer goes on firing
  // and `act` may itself process events. `act` has to close the dialog, or `open` never returns.
  bool acted = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || acted) return;
    acted = true;
    act(*modal);
  });
  poll.start(10);
  open();
  QVERIFY(acted);
}

// Counts over all prompts recorded so far by this catalogue's prompter, so a test that uses
// several dialogs on one catalogue sees the sum.
int Warnings(const Gui_Catalogue& c, const std::string& key) {
  int n = 0;
  for (const auto& r : c.prompter.records)
    if (r.kind == "warning" && r.prompt.key == key) ++n;
  return n;
}

}  // namespace

// Each test makes its own Gui_Catalogue, with its own settings and prompter, so the tests do not
// depend on their order. Where it matters what was really saved, they read the settings file again
// through a new Settings object.
class Options_Test : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void Opens_With_The_Stored_Values_And_Unmodified() {
    // The values include awkward ones: a double-click action of 9 where the list has six entries,
    // and two switches (the left-click menu on, alternative names off) that disable another field.
    Gui_Catalogue c(
        "[Options]\nLoan_Max_Day=14\nCDAudioInterface=1\nNew_Disk_Description=2\nDblclick_file_"
        "action=9\n"
        "Check_Disks_In_Search=1\nDatabase_Path=/srv/catalog\nLeftClick_Menu=1\n"
        "[View]\nDisplay_Alt_File_Names=0\nDisplay_Alt_File_Names_Format=<an>|<fn>\nFileList_Font="
        "Serif,12,0i,1\n"
        "[Colors]\nPictures=255\n");
    Places_Fixture f(c);
    Options_Dialog d(c.context, Options_Start::First_Page, f.places, Test_Pickers());
    QVERIFY(Show(d));
    QCOMPARE(d.objectName(), QStringLiteral("Options"));
    const char* tabs[] = {"Display_TabSheet",  "Search_TabSheet",  "Operation_TabSheet",
                          "Defaults_TabSheet", "Control_TabSheet", "Maintenance_TabSheet",
                          "External_TabSheet"};
    auto* pages = Find<QTabWidget>(d, "Options_PC");
    // The order of the pages matters beyond this test: others expect index 5 to be Maintenance and
    // index 6 to be External.
    for (int i = 0; i < 7; ++i) QCOMPARE(pages->widget(i)->objectName(), QLatin1String(tabs[i]));

    QCOMPARE(Find<QSpinBox>(d, "Loan_Max_Day_SE")->value(), 14);
    QCOMPARE(Find<QComboBox>(d, "CDAudio_Interface_CB")->currentText(), QStringLiteral("ASPI"));
    // The description choice is stored as a number: 2 is "from file", and 1, written in the next
    // test, is "empty".
    QVERIFY(Find<QRadioButton>(d, "Description_File_RB")->isChecked());
    QCOMPARE(Find<QRadioButton>(d, "Description_File_RB")->text(), QStringLiteral("From file"));
    auto* double_click = Find<QComboBox>(d, "Dblclick_File_Action_CB");
    // The index in the list is the stored number, so 0 to 5 are valid and anything beyond falls
    // back to entry 0, "-".
    QCOMPARE(double_click->count(), 6);
    QCOMPARE(double_click->itemText(0), QStringLiteral("-"));
    QCOMPARE(double_click->itemText(2), QStringLiteral("Execute"));
    QCOMPARE(double_click->currentIndex(), 0);  // 9 is beyond the list
    QVERIFY(!double_click->isEnabled());        // left-click menu on
    QVERIFY(Find<QCheckBox>(d, "Check_Disks_In_Search_CB")->isChecked());
    QVERIFY(!Find<QCheckBox>(d, "Check_Files_In_Search_CB")->isChecked());
    QCOMPARE(Find<QLineEdit>(d, "Database_Path_E")->text(), QStringLiteral("/srv/catalog"));
    QCOMPARE(Find<QLineEdit>(d, "Config_Path_E")->text(),
             QString::fromStdString(c.settings->Path()));
    QVERIFY(Find<QLineEdit>(d, "Config_Path_E")->isReadOnly());
    auto* format = Find<QComboBox>(d, "Alt_Names_Format_CB");
    // The stored format is shown even though the field is disabled, so it is not lost while
    // alternative names are off.
    QCOMPARE(format->currentText(), QStringLiteral("<an>|<fn>"));
    QVERIFY(!format->isEnabled());  // alternative names off
    QCOMPARE(format->count(), 6);
    // A font is stored as "family,size,style,...". The style has two places, the first for bold
    // and the second for italic, so "Serif,12,0i,1" is 12 points, italic and not bold. The label
    // is drawn in the font it names.
    auto* list_font = Find<QLabel>(d, "FileList_Font_L");
    QVERIFY(list_font->text().endsWith(QStringLiteral(", 12")));
    QVERIFY(list_font->font().italic());
    QVERIFY(!list_font->font().bold());
    // No tree font is stored, so the sample falls back to the application's font.
    QCOMPARE(Find<QLabel>(d, "Tree_Font_L")->font().pointSize(), QApplication::font().pointSize());
    auto* categories = Find<QListWidget>(d, "Categories_LB");
    QCOMPARE(categories->count(), 8);
    QCOMPARE(categories->item(1)->text(), QStringLiteral("Pictures"));
    QCOMPARE(categories->item(1)->foreground().color(), QColor(255, 0, 0));  // 0x0000FF is red
    QCOMPARE(categories->item(7)->foreground().color(), QColor(255, 0, 0));  // built-in red
    // This group box has no caption of its own but takes over that of the other preview group,
    // which is why a translation needs only the one entry.
    QCOMPARE(Find<QGroupBox>(d, "External_Preview_GB")->title(),
             Find<QGroupBox>(d, "File_Preview_GB")->title());
    QCOMPARE(Find<QPushButton>(d, "External_Vewer_TXT_B")->toolTip(),
             QStringLiteral("Select file"));
    // Filling the fields must not count as an edit, not even where the stored 9 was shown as entry
    // 0. Otherwise Apply would be enabled as soon as the dialog opens.
    QVERIFY(!d.Modified());
    QVERIFY(!Find<QPushButton>(d, "Apply_B")->isEnabled());
    QVERIFY(Find<QLabel>(d, "Restart_L")->isHidden());
  }

  void Apply_Writes_Every_Key_Of_The_Pages() {
    Gui_Catalogue c;
    Places_Fixture f(c);
    Options_Dialog d(c.context, Options_Start::First_Page, f.places, Test_Pickers());
    QVERIFY(Show(d));
    auto* apply = Find<QPushButton>(d, "Apply_B");

    Find<QCheckBox>(d, "File_List_Hints_CB")->setChecked(false);
    // One changed box is enough to mark the dialog as modified and to enable Apply.
    QVERIFY(d.Modified());
    QVERIFY(apply->isEnabled());
    Find<QCheckBox>(d, "FileSize_IECprefixes_CB")->setChecked(true);
    Find<QCheckBox>(d, "PreviewText_WordWrap_CB")->setChecked(true);
    Find<QCheckBox>(d, "Scan_Hard_Drives_CB")->setChecked(true);
    Find<QCheckBox>(d, "MinimizeSystemTray_CB")->setChecked(true);
    Find<QCheckBox>(d, "NDN_Use_Template_CB")->setChecked(true);
    Find<QComboBox>(d, "Alt_Names_Format_CB")->setEditText(QString());  // empty: the default
    Find<QSpinBox>(d, "Loan_Max_Day_SE")->setValue(45);
    Find<QComboBox>(d, "CDAudio_Interface_CB")->setCurrentIndex(0);
    Find<QRadioButton>(d, "Description_Empty_RB")->setChecked(true);
    Find<QComboBox>(d, "Dblclick_File_Action_CB")->setCurrentIndex(5);
    Find<QLineEdit>(d, "DoneWav_E")->setText(QStringLiteral("/usr/share/sounds/done.wav"));
    Find<QLineEdit>(d, "NDC_Template_E")->setText(QStringLiteral("C-<ID>"));
    QTest::mouseClick(Find<QPushButton>(d, "External_Vewer_PIC_B"), Qt::LeftButton);
    QCOMPARE(Find<QLineEdit>(d, "External_Vewer_PIC_E")->text(), QStringLiteral("/usr/bin/viewer"));
    QTest::mouseClick(Find<QPushButton>(d, "FileList_Font_B"), Qt::LeftButton);
    QTest::mouseClick(Find<QPushButton>(d, "Main_Font_B"), Qt::LeftButton);
    QCOMPARE(d.font().family(), QStringLiteral("DejaVu Sans"));  // the dialog shows the main font
    auto* categories = Find<QListWidget>(d, "Categories_LB");
    // The signal is emitted directly, which spares working out where the item lies in the list.
    // The handler takes its colour from the picker and paints the item with it.
    Q_EMIT categories->itemDoubleClicked(categories->item(2));
    QCOMPARE(categories->item(2)->foreground().color(), QColor(0x11, 0x22, 0x33));
    // Nothing is written before Apply.
    QVERIFY(c.settings->Get_Bool(Key::File_List_Hints));

    QTest::mouseClick(apply, Qt::LeftButton);
    QVERIFY(!apply->isEnabled());
    QVERIFY(!d.Modified());
    QVERIFY(d.Result().applied);
    // The result tells the caller what changed: the hard drive setting was switched, while the
    // database path was left alone and must not be reported.
    QVERIFY(d.Result().scan_hard_drives_changed);
    QVERIFY(!d.Result().database_path_changed);

    // A second Settings object reads the file, so a value that had reached only the settings in
    // memory would be noticed.
    const settings::Settings s(c.settings->Path());  // what the file holds
    QVERIFY(!s.Get_Bool(Key::File_List_Hints));
    QVERIFY(s.Get_Bool(Key::FileSize_IECprefixes));
    QVERIFY(s.Get_Bool(Key::PreviewText_WordWrap));
    QVERIFY(s.Get_Bool(Key::MinimizeSystemTray));
    QVERIFY(s.Get_Bool(Key::NDN_use_template));
    QVERIFY(s.Get_Bool(Key::Display_Alt_File_Names));  // untouched keys are written as shown
    // The emptied field is saved as the default format and not as an empty string, which would
    // leave nothing to show for a name.
    QCOMPARE(s.Get_String(Key::Display_Alt_File_Names_Format), std::string("<an> (<fn>)"));
    QCOMPARE(s.Get_Int(Key::Loan_Max_Day), 45);
    QCOMPARE(s.Get_Int(Key::CDAudioInterface), 0);
    QCOMPARE(s.Get_Int(Key::New_Disk_Description), 1);
    QCOMPARE(s.Get_Int(Key::Dblclick_file_action), 5);
    QCOMPARE(s.Get_String(Key::DoneWav), std::string("/usr/share/sounds/done.wav"));
    QCOMPARE(s.Get_String(Key::NDC_Disk_code_template_def), std::string("C-<ID>"));
    QCOMPARE(s.Get_String(Key::External_Vewer_PIC), std::string("/usr/bin/viewer"));
    QCOMPARE(s.Get_String(Key::FileList_Font), std::string("DejaVu Sans,11,00,1"));  // never bold
    // The picker gave the same bold font for both buttons. Here the first style place is "b",
    // while the file list font above has "0".
    QCOMPARE(s.Get_String(Key::Main_Font), std::string("DejaVu Sans,11,b0,1"));
    // The tree font was not picked, so its key stays empty and the sample's fallback font is not
    // written as if it had been chosen.
    QCOMPARE(s.Get_String(Key::Tree_Font), std::string());
    // Colours are stored with red in the lowest byte: red 0x11, green 0x22 and blue 0x33 give
    // 0x332211.
    QCOMPARE(s.Load_Category_Colors()[2], 0x332211u);
    QCOMPARE(s.Load_Category_Colors()[0], 0x008000u);  // written as it was
    // The file holds the colour as a decimal number: 8388608 is 0x800000, blue at 0x80 with no red
    // or green.
    QCOMPARE(s.Ini().Read_String("Colors", "Archives"), std::string("8388608"));
  }

  void Ok_Without_Changes_And_Cancel_Write_Nothing() {
    Gui_Catalogue c("[Options]\nLoan_Max_Day=7\n");
    Places_Fixture f(c);
    {
      Options_Dialog d(c.context, Options_Start::First_Page, f.places, Test_Pickers());
      QVERIFY(Show(d));
      // OK with nothing changed closes the dialog but skips the saving, so `applied` stays false.
      QTest::mouseClick(Find<QPushButton>(d, "Ok_B"), Qt::LeftButton);
      QVERIFY(!d.isVisible());
      QVERIFY(!d.Result().applied);
    }
    {
      Options_Dialog d(c.context, Options_Start::First_Page, f.places, Test_Pickers());
      QVERIFY(Show(d));
      Find<QSpinBox>(d, "Loan_Max_Day_SE")->setValue(60);
      // Here there is a change, but Cancel drops it.
      QTest::mouseClick(Find<QPushButton>(d, "Cancel_B"), Qt::LeftButton);
      QVERIFY(!d.Result().applied);
    }
    // Only the window's placement was added (its section is the form's name,
    // "Options", which the settings share).
    const settings::Settings s(c.settings->Path());
    QCOMPARE(s.Get_Int(Key::Loan_Max_Day), 7);
    // Allowed are the five placement keys and the one key the file began with. Any other key would
    // mean that a page had been saved.
    for (const auto& [key, value] : s.Ini().Read_Section_Values("Options")) {
      const bool placement =
          key == "Top" || key == "Left" || key == "Width" || key == "Height" || key == "Maximized";
      QVERIFY2(placement || key == "Loan_Max_Day", key.c_str());
    }
    // Saving writes untouched keys as well, as the Apply test shows, so the absence of these two
    // sections proves that no save took place.
    QVERIFY(!s.Ini().Section_Exists("View"));
    QVERIFY(!s.Ini().Section_Exists("Colors"));
    {
      // The counterpart of the first block: the same button with a change does save, so the checks
      // above did not pass merely because OK never writes.
      Options_Dialog d(c.context, Options_Start::First_Page, f.places, Test_Pickers());
      QVERIFY(Show(d));
      Find<QSpinBox>(d, "Loan_Max_Day_SE")->setValue(60);
      QTest::mouseClick(Find<QPushButton>(d, "Ok_B"), Qt::LeftButton);
      QVERIFY(d.Result().applied);
    }
    QCOMPARE(settings::Settings(c.settings->Path()).Get_Int(Key::Loan_Max_Day), 60);
  }

  void Loan_Days_That_Are_No_Number_Become_30() {
    Gui_Catalogue c;
    Places_Fixture f(c);
    Options_Dialog d(c.context, Options_Start::First_Page, f.places, Test_Pickers());
    QVERIFY(Show(d));
    auto* days = Find<QSpinBox>(d, "Loan_Max_Day_SE");
    QCOMPARE(days->maximum(), 99999);
    // A value other than 30, so that the 30 found below cannot be a leftover.
    days->setValue(12);
    // A field left empty (no number) takes 30 when its text is read.
    days->findChild<QLineEdit*>()->setText(QString());
    // Setting the text of the inner line edit does not fix the value yet; interpretText() makes
    // the spin box read it, as it does when the field is left.
    days->interpretText();
    QCOMPARE(days->value(), 30);
  }

  void Database_Path_Refusals() {
    const struct {
      const char* path;
      bool accepted;
    } cases[] = {
        {"/media/anna/STICK/DB", false},  // removable
        {"/net/share/DB", false},         // network
        {"/cdrom/DB", false},             // read-only
        {"/", false},                     // the bare root
        {"DB", false},                    // relative
        {"/srv/catalog/DB", true},
    };
    // A new catalogue for every case, so that the warnings are counted from zero and no accepted
    // path stays in the settings.
    for (const auto& k : cases) {
      Gui_Catalogue c;
      Places_Fixture f(c);
      Options_Dialog d(c.context, Options_Start::First_Page, f.places, Test_Pickers());
      QVERIFY(Show(d));
      auto* pages = Find<QTabWidget>(d, "Options_PC");
      Find<QLineEdit>(d, "Database_Path_E")->setText(QLatin1String(k.path));
      // The note about the restart appears as soon as the text changes, before the path has been
      // checked, and so for refused paths too.
      QVERIFY(!Find<QLabel>(d, "Restart_L")->isHidden());
      // An unrelated change in the same save. It shows below that a refused path holds back the
      // whole save and not just the path.
      Find<QCheckBox>(d, "Tree_HotTrack_CB")->setChecked(true);
      QCOMPARE(d.Save(), k.accepted);
      const settings::Settings s(c.settings->Path());
      if (k.accepted) {
        QCOMPARE(s.Get_String(Key::Database_Path), std::string(k.path));
        QVERIFY(d.Result().database_path_changed);
        QCOMPARE(Warnings(c, "msg_Wrong_Path_to_DB"), 0);
      } else {
        // The dialog was opened on its first page, so the switch brings the refused field into
        // view.
        QCOMPARE(pages->currentIndex(), 5);  // switched to Maintenance
        QCOMPARE(Warnings(c, "msg_Wrong_Path_to_DB"), 1);
        QCOMPARE(c.prompter.records.back().prompt.text,
                 std::string("Wrong path to database. Please, choose another path!"));
        QVERIFY(!s.Ini().Value_Exists("Options", "Database_Path"));
        QVERIFY(!s.Get_Bool(Key::Tree_HotTrack));  // nothing written
        // The edits are still pending, so the user can correct the path and save again without
        // repeating the rest.
        QVERIFY(d.Modified());
      }
    }
  }

  void Ok_With_A_Refused_Path_Keeps_The_Dialog_Open() {
    Gui_Catalogue c;
    Places_Fixture f(c);
    Options_Dialog d(c.context, Options_Start::First_Page, f.places, Test_Pickers());
    QVERIFY(Show(d));
    Find<QLineEdit>(d, "Database_Path_E")->setText(QStringLiteral("/net/share/DB"));
    // OK goes through the same check as Save(), and a refusal must keep the dialog open, or the
    // other edits would be lost with it.
    QTest::mouseClick(Find<QPushButton>(d, "Ok_B"), Qt::LeftButton);
    QVERIFY(d.isVisible());
    QCOMPARE(Warnings(c, "msg_Wrong_Path_to_DB"), 1);
    Find<QLineEdit>(d, "Database_Path_E")->clear();  // empty: the default folder
    QTest::mouseClick(Find<QPushButton>(d, "Ok_B"), Qt::LeftButton);
    QVERIFY(!d.isVisible());
  }

  void Proposed_Folders_Are_Checked_Before_They_Are_Taken() {
    Gui_Catalogue c;
    Places_Fixture f(c);
    {
      Options_Dialog d(c.context, Options_Start::Database_Path, f.places, Test_Pickers());
      QVERIFY(Show(d));
      // The start value chooses the page and the field that gets the focus: here the database path
      // on page 5, and in the last block the text viewer on page 6.
      QCOMPARE(Find<QTabWidget>(d, "Options_PC")->currentIndex(), 5);
      QCOMPARE(d.focusWidget(), Find<QLineEdit>(d, "Database_Path_E"));
      // The button proposes the user's database folder from the places. It lies under none of the
      // fixture's prefixes, so it counts as a fixed drive and is taken without a warning.
      QTest::mouseClick(Find<QPushButton>(d, "Set_User_Folder_B"), Qt::LeftButton);
      QCOMPARE(Find<QLineEdit>(d, "Database_Path_E")->text(),
               QStringLiteral("/home/anna/.local/share/tessary/DB/"));
      QCOMPARE(Warnings(c, "msg_Wrong_Path_to_DB"), 0);
    }
    {
      Places_Fixture network(c);
      // Now both ways of proposing a folder lead to refused storage: the user's folder is on the
      // network, and the picker returns one on the removable stick.
      network.places.user_database_folder = "/net/share/home/DB/";
      Options_Dialog d(c.context, Options_Start::First_Page, network.places,
                       Test_Pickers(QStringLiteral("/media/anna/STICK/DB")));
      QVERIFY(Show(d));
      QTest::mouseClick(Find<QPushButton>(d, "Set_User_Folder_B"), Qt::LeftButton);
      QCOMPARE(Find<QLineEdit>(d, "Database_Path_E")->text(), QString());
      QTest::mouseClick(Find<QPushButton>(d, "Database_Path_B"), Qt::LeftButton);
      QCOMPARE(Find<QLineEdit>(d, "Database_Path_E")->text(), QString());
      // One warning for each refused proposal. The first block gave none, so the sum on this
      // shared catalogue is 2.
      QCOMPARE(Warnings(c, "msg_Wrong_Path_to_DB"), 2);
      // A refused proposal leaves the field as it was, so there is nothing to save.
      QVERIFY(!d.Modified());
    }
    {
      Options_Dialog d(c.context, Options_Start::Text_Viewer, f.places,
                       Test_Pickers(QStringLiteral("/srv/db")));
      QVERIFY(Show(d));
      QCOMPARE(Find<QTabWidget>(d, "Options_PC")->currentIndex(), 6);
      QCOMPARE(d.focusWidget(), Find<QLineEdit>(d, "External_Vewer_TXT_E"));
      QTest::mouseClick(Find<QPushButton>(d, "Database_Path_B"), Qt::LeftButton);
      // An accepted folder from the picker goes into the field as it is, without a trailing slash
      // being added.
      QCOMPARE(Find<QLineEdit>(d, "Database_Path_E")->text(), QStringLiteral("/srv/db"));
    }
  }

  void Check_Box_Rules() {
    Gui_Catalogue c;
    Places_Fixture f(c);
    Options_Dialog d(c.context, Options_Start::First_Page, f.places, Test_Pickers());
    QVERIFY(Show(d));
    auto* files = Find<QCheckBox>(d, "Check_Files_In_Search_CB");
    auto* folders = Find<QCheckBox>(d, "Check_Folders_In_Search_CB");
    auto* disks = Find<QCheckBox>(d, "Check_Disks_In_Search_CB");
    // Ticking folders ticks files along with it.
    folders->setChecked(true);
    QVERIFY(files->isChecked() && folders->isChecked());
    // Disks exclude the other two: ticking it clears both, and ticking folders again clears disks.
    disks->setChecked(true);
    QVERIFY(!files->isChecked() && !folders->isChecked());
    folders->setChecked(true);
    QVERIFY(!disks->isChecked());

    auto* alt = Find<QCheckBox>(d, "Display_Alt_File_Names_CB");
    auto* format = Find<QComboBox>(d, "Alt_Names_Format_CB");
    QVERIFY(format->isEnabled());
    // The format matters only while alternative names are shown, so its field follows the box at
    // once, without Apply.
    alt->setChecked(false);
    QVERIFY(!format->isEnabled());

    auto* left = Find<QCheckBox>(d, "LeftClick_Menu_CB");
    auto* double_click = Find<QComboBox>(d, "Dblclick_File_Action_CB");
    QVERIFY(double_click->isEnabled());
    QCOMPARE(double_click->currentIndex(), 2);  // default: execute
    // With the left-click menu on, the double-click action is not available, just as when the
    // dialog opens with that setting stored.
    left->setChecked(true);
    QVERIFY(!double_click->isEnabled());
  }

  void Template_Demos() {
    Gui_Catalogue c;
    Places_Fixture f(c);
    Options_Dialog d(c.context, Options_Start::First_Page, f.places, Test_Pickers());
    QVERIFY(Show(d));
    // The sample label is "Disk label" and the sample group "Common", so the template gives "Disk
    // label_Common". The underscores option is on at first and turns the underscore into a space;
    // with the box cleared below, it stays.
    Find<QLineEdit>(d, "NDN_Template_E")->setText(QStringLiteral("<LABEL>_<GROUP_NAME>"));
    QCOMPARE(Find<QLineEdit>(d, "NDN_Demo_E")->text(), QStringLiteral("Disk label Common"));
    Find<QCheckBox>(d, "NDN_Underscores_CB")->setChecked(false);
    QCOMPARE(Find<QLineEdit>(d, "NDN_Demo_E")->text(), QStringLiteral("Disk label_Common"));
    QCOMPARE(Find<QLineEdit>(d, "NDC_Demo_E")->text(), QStringLiteral("#00019"));
    // A macro that is not known replaces the whole demo with a message, so a mistyped template is
    // noticed while it is being edited.
    Find<QLineEdit>(d, "NDC_Template_E")->setText(QStringLiteral("<FOO>"));
    QCOMPARE(Find<QLineEdit>(d, "NDC_Demo_E")->text(), QStringLiteral("Unknown macros"));

    auto* memo = Find<QPlainTextEdit>(d, "Description_Demo_M");
    // The memo previews the chosen kind of description, here the one that is set by default, and
    // goes blank when "empty" is chosen.
    QVERIFY(memo->toPlainText().startsWith(QStringLiteral("disk Disk#1 ")));
    Find<QRadioButton>(d, "Description_Empty_RB")->setChecked(true);
    QCOMPARE(memo->toPlainText(), QString());
    // "Edit" creates the template file and chooses it.
    QTest::mouseClick(Find<QPushButton>(d, "Description_Edit_B"), Qt::LeftButton);
    QVERIFY(std::filesystem::exists(f.places.description_template));
    QVERIFY(Find<QRadioButton>(d, "Description_File_RB")->isChecked());
    // The memo now shows the text of the new template file, so choosing the file also refreshed
    // the preview.
    QVERIFY(memo->toPlainText().contains(QStringLiteral("New disk description MACROS")));
  }

  void Delete_Temp_Files_Asks_First() {
    Gui_Catalogue c;
    Places_Fixture f(c);
    tessary::testing::Write_All(f.places.temp_folder + "/body.txt", "x");
    // A subfolder beside the file, so that the command has to clear folders too and not just plain
    // files.
    std::filesystem::create_directories(f.places.temp_folder + "/sub");
    Options_Dialog d(c.context, Options_Start::First_Page, f.places, Test_Pickers());
    QVERIFY(Show(d));
    // Answers are queued before the click because the question is asked, and answered, during it.
    c.prompter.answers.push_back(Answer::No);
    QTest::mouseClick(Find<QPushButton>(d, "Delete_Temp_Files_B"), Qt::LeftButton);
    QVERIFY(std::filesystem::exists(f.places.temp_folder + "/body.txt"));
    const auto& asked = c.prompter.records.back();
    QCOMPARE(asked.kind, std::string("yes_no"));
    QCOMPARE(asked.prompt.key, std::string("msg_Confirm_Temp_Files_Delete"));
    // "No" is the preset answer, since the deletion cannot be undone.
    QVERIFY(!asked.prompt.default_yes);
    QCOMPARE(asked.prompt.text,
             std::string("Are you sure, you want to delete the temporary files?\n"
                         "This command has no undo!"));
    c.prompter.answers.push_back(Answer::Yes);
    QTest::mouseClick(Find<QPushButton>(d, "Delete_Temp_Files_B"), Qt::LeftButton);
    // The folder itself must stay; only its contents go. This check comes first because is_empty()
    // throws when the path does not exist.
    QVERIFY(std::filesystem::is_directory(f.places.temp_folder));
    QVERIFY(std::filesystem::is_empty(f.places.temp_folder));
  }

  void Delete_Search_History_Erases_The_Section_And_The_Last_Search() {
    Gui_Catalogue c(
        "[Search_Params]\nNameHistory_Item_0=*.mp3\nSearch_Query=0\n[Options]\nLoan_Max_Day=5\n");
    Places_Fixture f(c);
    tessary::testing::Write_All(f.places.last_search_file, "saved");
    Options_Dialog d(c.context, Options_Start::Database_Path, f.places, Test_Pickers());
    QVERIFY(Show(d));
    // After a "no" both the last search file and the flag in the result are as before.
    c.prompter.answers.push_back(Answer::No);
    QTest::mouseClick(Find<QPushButton>(d, "Delete_Search_History_B"), Qt::LeftButton);
    QVERIFY(std::filesystem::exists(f.places.last_search_file));
    QVERIFY(!d.Result().search_history_cleared);
    c.prompter.answers.push_back(Answer::Yes);
    QTest::mouseClick(Find<QPushButton>(d, "Delete_Search_History_B"), Qt::LeftButton);
    QVERIFY(!std::filesystem::exists(f.places.last_search_file));
    // The flag is set without OK or Apply: the command acts at once, and the caller learns from
    // the result that the history is gone.
    QVERIFY(d.Result().search_history_cleared);
    const settings::Settings s(c.settings->Path());
    // The history is a whole section of the settings file and is removed as one, while keys in
    // other sections, such as the loan days, keep their values.
    QVERIFY(!s.Ini().Section_Exists("Search_Params"));
    QCOMPARE(s.Get_Int(Key::Loan_Max_Day), 5);
  }

  void Texts_Come_From_The_Language_File() {
    Gui_Catalogue c;
    // The language is set before the dialog is made, so that it is built with these texts.
    // Component captions are found as "<component>.Caption" in the section named after the form,
    // and the form's own title is "Options.Caption".
    c.messages->Use_Language_Bytes(
        "[Info]\nLanguage=Deutsch\n"
        "[Cap]\ncap_New_Disk_Description_Empty=Leer\ncap_Select_File=Datei wählen\n"
        "[Options]\nOptions.Caption=Einstellungen\nFile_Preview_GB.Caption=Dateivorschau\n"
        "Tree_HotTrack_CB.Caption=Baum folgt der Maus\nMaintenance_TabSheet.Caption=Wartung\n");
    Places_Fixture f(c);
    Options_Dialog d(c.context, Options_Start::First_Page, f.places, Test_Pickers());
    QVERIFY(Show(d));
    QCOMPARE(d.windowTitle(), QStringLiteral("Einstellungen"));
    QCOMPARE(Find<QCheckBox>(d, "Tree_HotTrack_CB")->text(), QStringLiteral("Baum folgt der Maus"));
    QCOMPARE(Find<QTabWidget>(d, "Options_PC")->tabText(5), QStringLiteral("Wartung"));
    QCOMPARE(Find<QGroupBox>(d, "External_Preview_GB")->title(), QStringLiteral("Dateivorschau"));
    // This text and the tool tip below come from the general messages in [Cap] and not from the
    // dialog's own section.
    QCOMPARE(Find<QRadioButton>(d, "Description_Empty_RB")->text(), QStringLiteral("Leer"));
    QCOMPARE(Find<QPushButton>(d, "DoneWav_B")->toolTip(), QStringLiteral("Datei wählen"));
    // Putting translated texts into the components must not count as an edit either.
    QVERIFY(!d.Modified());
    d.reject();
  }

  void Main_Window_Reapplies_The_Settings_After_Ok() {
    Gui_Catalogue c;
    const std::int32_t g = c.Add_Group("Music");
    c.Add_Disk("Album", g, {{"a.txt", 10}});
    TMainForm_CD w(c.context);
    w.show_start_up_on_first_show = false;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The group is selected first so that the list shows its disk; the size column is then read
    // through the model before and after the dialog.
    w.Browse()->Select_Group(g);
    QAbstractItemModel& list = w.Browse()->List_Model();
    QCOMPARE(list.data(list.index(0, 1)).toString(), QStringLiteral("1 KB"));
    QVERIFY(w.Action("Options_A")->isEnabled());

    // Filled inside the dialog and compared after it has closed, since the dialog and its combo
    // box are gone by then.
    QString execute_caption;
    With_Modal_Dialog(
        [&](QWidget& dialog) {
          QCOMPARE(dialog.objectName(), QStringLiteral("Options"));
          execute_caption = Find<QComboBox>(dialog, "Dblclick_File_Action_CB")->itemText(2);
          Find<QCheckBox>(dialog, "FileSize_IECprefixes_CB")->setChecked(true);
          Find<QCheckBox>(dialog, "Tree_HotTrack_CB")->setChecked(true);
          // OK closes the dialog, which lets trigger() return below.
          QTest::mouseClick(Find<QPushButton>(dialog, "Ok_B"), Qt::LeftButton);
        },
        [&] { w.Action("Options_A")->trigger(); });
    // The choices are the main window's own action captions.
    QCOMPARE(execute_caption, w.Action("Execute_A")->text());
    QVERIFY(c.settings->Get_Bool(Key::FileSize_IECprefixes));
    // The same model gives the new unit without the group being selected again, so the window
    // itself refreshed the list after OK.
    QCOMPARE(list.data(list.index(0, 1)).toString(), QStringLiteral("1 KiB"));
    QVERIFY(w.Browse()->Tree()->hasMouseTracking());

    // Cancel changes nothing.
    With_Modal_Dialog(
        [&](QWidget& dialog) {
          // The box is changed back before Cancel, so the list would read "1 KB" again if
          // cancelled edits were applied.
          Find<QCheckBox>(dialog, "FileSize_IECprefixes_CB")->setChecked(false);
          QTest::mouseClick(Find<QPushButton>(dialog, "Cancel_B"), Qt::LeftButton);
        },
        [&] { w.Action("Options_A")->trigger(); });
    QCOMPARE(list.data(list.index(0, 1)).toString(), QStringLiteral("1 KiB"));
  }

  // Every text of the dialog has its German translation in the shipped file
  // (the rest are derived: message texts, action captions, font samples).
  void German_File_Covers_The_Dialog() {
    Gui_Catalogue c;
    c.messages->Set_Current_Language({"German.lng", "Deutsch", ""});
    c.messages->Open_Language_File();
    // Checked first because without an open language file every lookup below would fail and hide
    // the real cause.
    QVERIFY(c.messages->Language_File_Open());
    Places_Fixture f(c);
    Options_Dialog d(c.context, Options_Start::First_Page, f.places, Test_Pickers());
    QVERIFY(Show(d));
    // A component counts as translated when the "Options" section of the language file has a
    // caption under its name that is not empty.
    const auto translated = [&](const QString& name) {
      return !c.messages->Find_Translation("Options", name.toStdString()).caption.empty();
    };
    QVERIFY(translated(d.objectName()));
    auto* pages = Find<QTabWidget>(d, "Options_PC");
    for (int i = 0; i < pages->count(); ++i)
      QVERIFY2(translated(pages->widget(i)->objectName()), qPrintable(pages->tabText(i)));
    int checked = 0;
    // Labels, buttons (check boxes and radio buttons are buttons too) and group boxes carry a
    // text. Other widgets leave it empty and are skipped, as are the "..." buttons and components
    // without a name, which could not be looked up.
    for (QWidget* w : d.findChildren<QWidget*>()) {
      QString text;
      if (auto* label = qobject_cast<QLabel*>(w)) text = label->text();
      if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text();
      if (auto* group = qobject_cast<QGroupBox*>(w)) text = group->title();
      const QString name = w->objectName();
      if (text.isEmpty() || text == QStringLiteral("...") || name.isEmpty()) continue;
      // Exempt are the font samples, which show the name of a font, the description choices, whose
      // texts are messages, and the group box that copies its title from the other preview group.
      if (name.endsWith(QStringLiteral("_Font_L")) ||
          name.startsWith(QStringLiteral("Description_")) ||
          name == QStringLiteral("External_Preview_GB")) {
        continue;  // derived texts
      }
      ++checked;
      QVERIFY2(translated(name), qPrintable(name + QStringLiteral(": ") + text));
    }
    // Guards against a loop that passes because it skipped nearly everything. A new component with
    // a text needs an entry in the German file, or the check above names it.
    QVERIFY(checked > 50);
    // Two samples of what is really shown: one caption from the dialog's section and one derived
    // from a message, which the loop had left out.
    QCOMPARE(Find<QCheckBox>(d, "Tree_HotTrack_CB")->text(), QStringLiteral("Baum folgt der Maus"));
    QCOMPARE(Find<QRadioButton>(d, "Description_Empty_RB")->text(), QStringLiteral("Leer"));
    d.reject();
  }
};

// The application object that this main() creates is needed before any widget, and the tests also
// read its default font.
QTEST_MAIN(Options_Test)
#include "options_test.moc"
