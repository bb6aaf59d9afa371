// SPDX-License-Identifier: GPL-3.0-or-later
// The support classes: translating a window by component names, the
// prompter answering a worker thread through the GUI thread, the worker's
// cancel flag, the error hook on exceptions reaching the event loop, and a
// language switch re-texting the main window.

#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <atomic>

#include "core/base/error.h"
#include "gui/main/main_window.h"
#include "gui/compare/change_list.h"
#include "gui/support/application.h"
#include "gui/support/palette_colors.h"
#include "gui/support/qt_prompter.h"
#include "gui/support/translate.h"
#include "gui/support/worker.h"
#include "gui_fixture.h"

using namespace tessary;
using namespace tessary::gui;
using tessary::gui::testing::Gui_Catalogue;

namespace {

// An object whose events throw, as a faulty handler would.
class Throwing_Object : public QObject {
 public:
  bool event(QEvent* e) override {
    // The exception leaves the handler while the event is being delivered, which is the path the
    // on_error test below needs. Other event types keep the normal QObject handling.
    if (e->type() == QEvent::User) throw Error(Error::Kind::Io, "disk went away");
    return QObject::event(e);
  }
};

}  // namespace

// QTest runs each private slot as a test. A slot whose name ends in _data is not a test itself: it
// supplies the rows for the slot of the same name without that ending.
class Support_Test : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Colours of meaning stay readable on a dark palette as on a light one:
  // the lost entries of a change list, and the tint of every other band.
  void Colours_Stay_Readable_Under_A_Dark_Palette_data() {
    // The column names and types must match the QFETCH lines of the test, which looks the values
    // up by name at run time.
    QTest::addColumn<QColor>("base");
    QTest::addColumn<QColor>("text");
    QTest::newRow("light") << QColor(Qt::white) << QColor(Qt::black);
    QTest::newRow("dark") << QColor(0x2b, 0x2b, 0x2b) << QColor(0xe8, 0xe8, 0xe8);
    QTest::newRow("black") << QColor(Qt::black) << QColor(Qt::white);
  }
  void Colours_Stay_Readable_Under_A_Dark_Palette() {
    QFETCH(QColor, base);
    QFETCH(QColor, text);
    // The palette belongs to the whole application. The last line of the test puts this copy back
    // once all the checks have passed.
    const QPalette before = QApplication::palette();
    QPalette p = before;
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::Window, base);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
    QApplication::setPalette(p);
    // Neither Readable_On_List nor the change list model below is handed a palette, so the
    // application's own one is set before they are called.
    for (const QColor& c : {QColor(Qt::red), kProblem_Color, kAdded_Color})
      QVERIFY(Contrast_Ratio(Readable_On_List(c), base) >= 3.0);
    // The band is a tint of the background under the same text.
    QVERIFY(Band_Color(p) != base);
    // The band is held to two limits: it must differ from the background, and the normal text on
    // it must reach a higher ratio than the 3.0 asked of the coloured entries.
    QVERIFY(Contrast_Ratio(Band_Color(p), text) >= 4.5);
    tessary::gui::testing::Gui_Catalogue c;
    Change_List_Model changes(c.context, nullptr);
    compare::Change_Entry lost;
    lost.kind = compare::Change_Kind::Deleted;
    lost.path = "/a.txt";
    compare::Change_Entry added;
    added.kind = compare::Change_Kind::Added;
    added.path = "/b.txt";
    changes.Set_Entries({lost, added});
    for (int row = 0; row < 2; ++row) {
      // The colour is read through the model's ForegroundRole, as a view would ask for it, so this
      // covers the model's own choice and not just the helper function.
      const auto brush = changes.index(row, Change_List_Model::kChange).data(Qt::ForegroundRole).value<QBrush>();
      QVERIFY2(Contrast_Ratio(brush.color(), base) >= 3.0, qPrintable(brush.color().name()));
    }
    QApplication::setPalette(before);
  }

  void Components_Take_Their_Texts_By_Name() {
    settings::Message_Catalogue m(tessary::gui::testing::Program_Folder());
    // A section is named after the form's object name, and a key is a component's object name
    // followed by .Caption or .Hint. Common.Controls holds entries shared between forms.
    m.Use_Language_Bytes(
        "[Info]\nLanguage=Test\n"
        "[Common.Controls]\nOk_B.Caption=Fine\nHelp_B.Hint=Only a hint\n"
        "[Form_X]\nForm_X.Caption=Window title\nName_L.Caption=Name:\nName_L.Hint=The name\n"
        "Only_Hint_B.Hint=Hint alone\nOnly_Caption_CB.Caption=Checked\nBox_GB.Caption=Frame\n"
        "Page_TS.Caption=First page\nName_E.Caption=never\nOk_B.Caption=Form's own\n"
        "Help_B.Caption=Help here\n");
    // The form lives on the stack and is the parent of the widgets made below, so they are
    // destroyed with it and need no delete.
    QWidget form;
    form.setObjectName(QStringLiteral("Form_X"));
    // Each widget starts with an old hint, so a hint that was cleared can be told from one that
    // was never set. The requires test lets the same lambda take widget types without a setText.
    auto make = [&form](auto* w, const char* name, const char* text) {
      w->setObjectName(QString::fromLatin1(name));
      w->setParent(&form);
      w->setToolTip(QStringLiteral("old hint"));
      if constexpr (requires { w->setText(QString()); }) w->setText(QString::fromLatin1(text));
      return w;
    };
    auto* label = make(new QLabel, "Name_L", "old");
    auto* only_hint = make(new QPushButton, "Only_Hint_B", "Keep?");
    auto* only_caption = make(new QCheckBox, "Only_Caption_CB", "old");
    auto* ok = make(new QPushButton, "Ok_B", "OK");
    auto* help = make(new QPushButton, "Help_B", "Help");
    auto* edit = make(new QLineEdit, "Name_E", "typed");
    // A group box carries its caption as a title, not as a text, so it is built without the
    // lambda.
    auto* box = new QGroupBox(QStringLiteral("old"), &form);
    box->setObjectName(QStringLiteral("Box_GB"));
    auto* tabs = new QTabWidget(&form);
    auto* page = new QWidget;
    // The page's own object name is the key, but its caption ends up as the text of the tab that
    // holds the page.
    page->setObjectName(QStringLiteral("Page_TS"));
    tabs->addTab(page, QStringLiteral("old"));
    Translate_Form_Caption(&form, m);
    Translate_Components(&form, m);
    QCOMPARE(form.windowTitle(), QStringLiteral("Window title"));
    QCOMPARE(label->text(), QStringLiteral("Name:"));
    QCOMPARE(label->toolTip(), QStringLiteral("The name"));
    // Only a hint: the caption becomes empty. Only a caption: the hint goes.
    QCOMPARE(only_hint->text(), QString());
    QCOMPARE(only_hint->toolTip(), QStringLiteral("Hint alone"));
    QCOMPARE(only_caption->text(), QStringLiteral("Checked"));
    QCOMPARE(only_caption->toolTip(), QString());
    // Common.Controls wins with a caption; with a hint only the form's
    // section is read instead.
    QCOMPARE(ok->text(), QStringLiteral("Fine"));
    QCOMPARE(help->text(), QStringLiteral("Help here"));
    QCOMPARE(box->title(), QStringLiteral("Frame"));
    QCOMPARE(tabs->tabText(0), QStringLiteral("First page"));
    // Edit boxes are not translated.
    QCOMPARE(edit->text(), QStringLiteral("typed"));
  }

  void A_Worker_Asks_Through_The_Gui_Thread() {
    Qt_Prompter prompter;
    // Written by the worker thread and read by this one, hence atomic. The start value -1 means no
    // answer yet and differs from 0, which is a No.
    std::atomic<int> answer{-1};
    Prompt seen_prompt;
    Worker worker([&](Progress&) {
      // With false as the last field the box has No as its default button. The poll clicks Yes, so
      // an answer of 1 cannot come from the default.
      answer = prompter.Ask_Yes_No({"msg_Test", "Confirm required!", "Go on?", false}) ? 1 : 0;
    });
    QString caption, text;
    bool default_no = false;
    // The GUI thread finds the box, notes what it shows and answers Yes.
    QTimer poll;
    // The timer also fires in the event loop of the modal box, so it can press the button while
    // the question is open. Until a message box is up the tick just returns.
    connect(&poll, &QTimer::timeout, this, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      caption = box->windowTitle();
      text = box->text();
      default_no = box->defaultButton() == box->button(QMessageBox::No);
      box->button(QMessageBox::Yes)->click();
    });
    poll.start(20);
    worker.Start();
    // This wait keeps the event loop running, which the box needs to be shown and answered.
    // Blocking in Wait before the answer is there would leave the worker and this thread waiting
    // for each other.
    QTRY_COMPARE_WITH_TIMEOUT(answer.load(), 1, 10000);
    worker.Wait();
    QCOMPARE(caption, QStringLiteral("Confirm required!"));
    QCOMPARE(text, QStringLiteral("Go on?"));
    QVERIFY(default_no);
  }

  void Cancel_Reaches_The_Job_Through_Progress_Step() {
    // The job's loop has no limit of its own: it ends when Progress_Step returns false, which here
    // follows from the Cancel call below.
    std::atomic<int> steps{0};
    Worker worker([&](Progress& p) {
      p.Progress_Start(Progress::Kind::Other, true, 0);
      while (p.Progress_Step(1)) ++steps;
      p.Progress_Finish();
    });
    // The spy is connected before the worker starts, so the signal cannot be missed however soon
    // the job ends.
    QSignalSpy done(&worker, &Worker::Done);
    worker.Start();
    // Waiting for more than 100 steps makes sure that the cancel meets a job already under way,
    // not one that has yet to begin.
    QTRY_VERIFY(steps.load() > 100);
    worker.progress().Cancel();
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
    QVERIFY(!worker.Running());
    // The job left its loop and returned normally after the cancel, so there is no exception to
    // keep.
    QVERIFY(worker.Error() == nullptr);
  }

  void A_Job_That_Throws_Hands_The_Error_Back() {
    // The three dialogs show the three ways Run can end: a Cancelled error becomes a false result,
    // another error is thrown on to the caller, and a job that simply returns gives true.
    Progress_Dialog cancelled(QStringLiteral("Work"), nullptr);
    QVERIFY(!cancelled.Run([](Progress&) { throw Error(Error::Kind::Cancelled, "stopped"); }));
    Progress_Dialog failing(QStringLiteral("Work"), nullptr);
    bool thrown = false;
    try {
      failing.Run([](Progress&) { throw Error(Error::Kind::Io, "write failed"); });
    } catch (const Error& e) {
      thrown = std::string(e.what()) == "write failed";
    }
    QVERIFY(thrown);
    Progress_Dialog fine(QStringLiteral("Work"), nullptr);
    QVERIFY(fine.Run([](Progress& p) { p.Progress_Step(1); }));
  }

  void Errors_Reaching_The_Event_Loop_Are_Logged_And_The_Program_Goes_On() {
    // The cast succeeds because main below builds an Application. With a plain QApplication it
    // would give null and the test would stop here.
    auto* app = qobject_cast<Application*>(QCoreApplication::instance());
    QVERIFY(app != nullptr);
    Gui_Catalogue c;
    // The hook holds the local catalogue by reference, so it is taken off again before the
    // catalogue goes out of scope.
    app->on_error = [&](const std::string& message) {
      settings::Log_Error(message, Active_Form_Caption(), *c.messages, c.prompter, c.clock, c.context.log_path);
    };
    Throwing_Object target;
    // The event is posted, not sent, so the throw happens inside processEvents and not in a direct
    // call from the test. Qt takes ownership of a posted event, which is why it is made with new.
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    app->on_error = nullptr;
    // A single prompt is expected: the one saying that the log file was created. Its text must
    // also name the file, which is checked below.
    QCOMPARE(c.prompter.Keys(), std::vector<std::string>{"err_LogFileCreated"});
    const std::string log = tessary::testing::Read_All(c.context.log_path);
    // No window was active: the brackets are empty.
    QVERIFY2(log.find(" [] disk went away\n") != std::string::npos, log.c_str());
    QVERIFY(c.prompter.records.front().prompt.text.find(c.context.log_path) != std::string::npos);
    // Events after it are still delivered.
    bool later = false;
    QTimer::singleShot(0, this, [&] { later = true; });
    QTRY_VERIFY(later);
  }

  void Switching_The_Language_Re_Texts_The_Main_Window() {
    Gui_Catalogue c("[Options]\nLng_File=English.lng\nLanguage=English\n[View]\nDontShowStartUp=1\n");
    TMainForm_CD w(c.context);
    w.show_start_up_on_first_show = false;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.Action("Add_Group_A")->text(), QStringLiteral("Add group"));
    // The index is looked up by language name, so the test does not depend on the order of the
    // files. If German is absent, -1 remains and the check after the loop fails.
    int german = -1;
    const auto& files = c.messages->Language_Files();
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (files[i].Language == "Deutsch") german = static_cast<int>(i);
    }
    QVERIFY(german >= 0);
    // Queues the reply to the question that Switch_Language asks before it changes anything.
    c.prompter.answers = {Answer::Yes};
    QVERIFY(w.Switch_Language(german));
    QCOMPARE(w.Action("Add_Group_A")->text(), QStringLiteral("Gruppe hinzufügen"));
    QCOMPARE(w.menuBar()->actions().front()->text(), QStringLiteral("&Datei"));
    // The header is compared with what the catalogue now gives for that column, so this checks
    // that the list follows the catalogue and not a particular wording.
    QCOMPARE(w.Browse()->List_Model().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
             QString::fromStdString(c.messages->Column_Text(settings::col_Name)));
    QVERIFY(w.Status_Label()->text().startsWith(QStringLiteral("Objekte:")));
    // The preview pane, built beside the window, follows too.
    auto* dock = w.findChild<QDockWidget*>(QStringLiteral("Main_Preview_Dock"));
    QVERIFY(dock);
    QCOMPARE(dock->windowTitle(), QStringLiteral("Vorschau"));
    QCOMPARE(dock->findChild<QTabWidget*>()->tabText(0), QStringLiteral("Datenträgerbeschreibung"));
    QCOMPARE(w.findChild<QAction*>(QStringLiteral("Copy_Preview_A"))->text(),
             QStringLiteral("In die Zwischenablage kopieren"));
    // The setting keeps the file's name, whereas the search above went by the language name
    // Deutsch.
    QCOMPARE(c.settings->Get_String(settings::Key::Lng_File), std::string("German.lng"));
    // The question came first, the confirmation in the new language last.
    QCOMPARE(c.prompter.records.front().kind, std::string("yes_no"));
    QCOMPARE(c.prompter.records.back().kind, std::string("info"));
    // Choosing the current language again does nothing.
    c.prompter.records.clear();
    // The records were emptied just before, so the check after this call speaks of the second
    // switch alone.
    QVERIFY(!w.Switch_Language(german));
    QVERIFY(c.prompter.records.empty());
  }

  void The_German_File_Covers_The_Windows() {
    // Every text the main window's actions and menus show has a German entry.
    Gui_Catalogue c("[Options]\nLng_File=German.lng\nLanguage=Deutsch\n");
    // The window is never shown: building it is enough to create the actions that are looked up.
    TMainForm_CD w(c.context);
    // Names are collected and reported together, so one run lists every missing entry instead of
    // stopping at the first.
    QStringList untranslated;
    for (QAction* a : w.findChildren<QAction*>()) {
      // Language names and the entries named by a catalogue message are
      // not looked up in the window's section.
      if (a->objectName().isEmpty() || a->objectName().startsWith(QStringLiteral("Language_")) ||
          a->objectName().endsWith(QStringLiteral("_Overview"))) {
        continue;
      }
      // The section is called MainForm_CD, without the leading T of the class name.
      const settings::Translation t = c.messages->Find_Translation("MainForm_CD", a->objectName().toStdString());
      // Only a caption is required; an entry that lacks a hint still passes.
      if (t.caption.empty()) untranslated << a->objectName();
    }
    QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join(QLatin1Char(' '))));
  }
};

// Written out instead of using QTEST_MAIN, which would build a plain QApplication without the
// on_error hook.
int main(int argc, char** argv) {
  Application app(argc, argv);
  Support_Test test;
  // The result is the number of failed tests, so the process ends with 0 only when none failed.
  return QTest::qExec(&test, argc, argv);
}
#include "support_test.moc"
