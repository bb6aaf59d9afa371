// SPDX-License-Identifier: GPL-3.0-or-later
// The web view's front desk: URLs name catalogue ids and nothing else; the
// texts come from the language files in English and German; the catalogue
// threads refuse what they cannot take instead of losing it.

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <set>
#include <thread>

#include "cli/serve/html_page.h"
#include "cli/serve/web_app.h"
#include "cli/serve/web_texts.h"
#include "cli/serve/worker_pool.h"
#include "core/settings/ini_file.h"
#include "core/settings/messages.h"

namespace tessary::serve {
namespace {

// Parse_Route either gives a kind with its ids or nothing. Every path is matched as a whole: a
// trailing or doubled slash, an extra part or a percent escape makes it unknown.
TEST(Web_Routes, Urls_Name_Catalogue_Ids_Only) {
  struct Case {
    const char* path;
    bool found;
    Route_Kind kind;
    // Both are 0 where the route carries no such id. Folder 0 is itself a valid folder, while disk
    // 0 and file 0 are refused.
    std::int32_t disk, id;
  };
  // An id is written in plain decimal digits, without sign, leading zero or exponent, and must fit
  // a signed 32-bit number: 2147483647 is accepted and 2147483648, one more, is not.
  const Case cases[] = {
      {"/", true, Route_Kind::Search_Page, 0, 0},
      {"/search", true, Route_Kind::Search_Page, 0, 0},
      {"/groups", true, Route_Kind::Groups_Page, 0, 0},
      {"/disk/12", true, Route_Kind::Disk_Page, 12, 0},
      {"/disk/12/cover", true, Route_Kind::Disk_Cover, 12, 0},
      {"/disk/12/folder/0", true, Route_Kind::Folder_Page, 12, 0},
      {"/disk/12/file/7", true, Route_Kind::File_Page, 12, 7},
      {"/disk/12/file/7/body", true, Route_Kind::File_Body, 12, 7},
      {"/disk/2147483647", true, Route_Kind::Disk_Page, 2147483647, 0},
      {"/api/search", true, Route_Kind::Api_Search, 0, 0},
      {"/api/groups", true, Route_Kind::Api_Groups, 0, 0},
      {"/api/disks", true, Route_Kind::Api_Disks, 0, 0},
      {"/api/disks/3", true, Route_Kind::Api_Disk, 3, 0},
      {"/api/disks/3/folders/0", true, Route_Kind::Api_Ls, 3, 0},
      {"/api/disks/3/files/9", true, Route_Kind::Api_File, 3, 9},
      {"/api/disks/3/files/9/body", true, Route_Kind::Api_Body, 3, 9},
      // Paths, names and numbers that are not ids.
      {"/disk/12/file/../../../etc/passwd", false, {}, 0, 0},
      {"/disk/../etc/passwd", false, {}, 0, 0},
      {"/disk/12/file/7/../body", false, {}, 0, 0},
      {"/disk/12/folder/%2e%2e", false, {}, 0, 0},
      {"/disk/12/folder/0/body", false, {}, 0, 0},
      {"/disk/12/file/0", false, {}, 0, 0},
      {"/disk/0", false, {}, 0, 0},
      {"/disk/-1", false, {}, 0, 0},
      {"/disk/+1", false, {}, 0, 0},
      {"/disk/012", false, {}, 0, 0},
      {"/disk/2147483648", false, {}, 0, 0},
      {"/disk/99999999999999999999", false, {}, 0, 0},
      {"/disk/1e3", false, {}, 0, 0},
      {"/disk/12/", false, {}, 0, 0},
      {"//disk/12", false, {}, 0, 0},
      {"/disk//12", false, {}, 0, 0},
      {"/disk/12/file/notes.txt", false, {}, 0, 0},
      {"/etc/passwd", false, {}, 0, 0},
      {"/api/disks/3/folders/0/body", false, {}, 0, 0},
      {"/api/../disk/1", false, {}, 0, 0},
      {"", false, {}, 0, 0},
      {"disk/1", false, {}, 0, 0},
  };
  for (const auto& c : cases) {
    const auto route = Web_App::Parse_Route(c.path);
    ASSERT_EQ(route.has_value(), c.found) << c.path;
    // A refused path has no route to compare; the kind and ids in its row are only fillers.
    if (!route) continue;
    EXPECT_EQ(route->kind, c.kind) << c.path;
    EXPECT_EQ(route->disk, c.disk) << c.path;
    EXPECT_EQ(route->id, c.id) << c.path;
  }
}

TEST(Web_Routes, Only_This_Sites_Paths_Are_Targets_To_Go_Back_To) {
  EXPECT_TRUE(Local_Target("/disk/3?x=1"));
  EXPECT_TRUE(Local_Target("/"));
  // Browsers take "//host" and "/\host" for another host although both begin with a slash, and a
  // line break would start a header of its own in the answer.
  for (const char* bad : {"", "//evil.example/", "/\\evil.example", "https://evil.example/", "evil",
                          "/a\r\nSet-Cookie: x"}) {
    EXPECT_FALSE(Local_Target(bad)) << bad;
  }
}

std::vector<std::string> Placeholders(const std::string& text) {
  static const std::regex kPlaceholder("%[1-9]");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kPlaceholder);
       it != std::sregex_iterator(); ++it)
    out.push_back(it->str());
  // Sorted, because numbered placeholders may change places in a translation; one dropped or
  // doubled still shows as a difference.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Web_Texts, Come_From_The_Language_Files_In_English_And_German) {
  // English.lng lists every key with its built-in text.
  const auto english_file = settings::Ini_File::Open_Language_File(std::string(TESSARY_SOURCE_DIR) +
                                                                   "/data/Lng/English.lng");
  const auto& rows = Web_Text_Rows();
  // Together with the unique keys and equal texts checked below, the equal count keeps file and
  // table in step: a key added to one side alone changes it.
  EXPECT_EQ(english_file.Read_Section_Keys(kWeb_Section).size(), rows.size());
  std::set<std::string_view> keys;
  for (const auto& row : rows) {
    EXPECT_TRUE(keys.insert(row.key).second) << row.key;
    EXPECT_EQ(english_file.Read_String(kWeb_Section, row.key), row.english) << row.key;
  }

  // German translates every key, keeping the placeholders; both languages
  // are offered, and a browser asking for German gets it.
  settings::Message_Catalogue messages(std::string(TESSARY_SOURCE_DIR) + "/data");
  const Web_Languages languages(messages);
  const Web_Texts* de = languages.By_Code("de");
  const Web_Texts* en = languages.By_Code("en");
  // Both pointers are used from here on, so the test stops if either language was not found.
  ASSERT_TRUE(de && en);
  EXPECT_EQ(de->Name(), "Deutsch");
  for (const auto& row : rows) {
    if (row.key == "Language_Code") continue;
    const std::string& german = de->Text(row.key);
    EXPECT_FALSE(german.empty()) << row.key;
    EXPECT_EQ(Placeholders(german), Placeholders(std::string(row.english))) << row.key;
  }
  EXPECT_EQ(de->Text("Nav_Search"), "Suchen");
  EXPECT_EQ(en->Text("Nav_Search"), "Search");
  // The addresses are compared: the very object that By_Code returned must come back. "de-DE"
  // finds German through its language part.
  EXPECT_EQ(&languages.For_Accept_Language("de-DE,de;q=0.9,en;q=0.8"), de);
  // French is not offered, so the choice falls to the highest weight among the rest, 0.5 for
  // English over 0.4 for German.
  EXPECT_EQ(&languages.For_Accept_Language("fr-FR, en;q=0.5, de;q=0.4"), en);
  EXPECT_EQ(&languages.For_Accept_Language("fr"), &languages.Default());
  EXPECT_EQ(&languages.For_Accept_Language(""), &languages.Default());
  EXPECT_EQ(de->Format("Loan_To_Until", {"Dana", "2030-01-31"}),
            "verliehen an Dana bis 2030-01-31");
}

TEST(Web_Texts, Placeholders_Are_Filled_As_Text_Never_As_A_Format) {
  // The text is filled in one pass: the "%1" that arrives inside the second argument stays as it
  // is. "%%" becomes "%", "%s" and "%n" are left alone, and "%3", which has no argument, becomes
  // empty and leaves the space at the end.
  EXPECT_EQ(Fill_Placeholders("%2 before %1, 100%% %s %n %3", {"a", "%1 b"}),
            "%1 b before a, 100% %s %n ");
}

// The context that each pool thread works with. It only counts how many were made, in an atomic
// because the factory may run on any thread.
struct Counter {
  std::atomic<int>* made;
  explicit Counter(std::atomic<int>* m) : made(m) { ++*made; }
};

TEST(Worker_Pool, Refuses_What_It_Cannot_Take_And_Answers_Every_Task) {
  // Declared outside the block, so they outlive the pool whose tasks refer to them and can be read
  // once it is gone.
  std::atomic<int> made{0}, ran{0}, refused{0};
  std::atomic<bool> release{false};
  {
    // Two threads, three places in the queue and a limit of 60 s, far longer than the test, so no
    // task is refused for having waited.
    Worker_Pool<Counter> pool(2, 3, std::chrono::milliseconds(60'000),
                              [&made] { return std::make_unique<Counter>(&made); });
    // Holds its thread until release is set, which keeps both threads busy while the queue fills.
    auto block = [&](Counter&) {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++ran;
    };
    auto refuse = [&] { ++refused; };
    // Two run, three wait, the sixth finds the queue full.
    EXPECT_TRUE(pool.Submit(block, refuse));
    EXPECT_TRUE(pool.Submit(block, refuse));
    while (pool.Queued() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The loop above waits until both threads have taken their tasks. Otherwise these could still
    // occupy the queue, and one of the next three would be turned away.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pool.Submit(block, refuse)) << i;
    EXPECT_FALSE(pool.Submit(block, refuse));
    // Stopping refuses the waiting ones; the running ones finish.
    std::thread stopper([&] { pool.Stop(); });
    // Gives Stop() time to refuse the three waiting tasks while both threads are still held.
    // Released sooner, a thread could take up another task and more than two would run. Stop() has
    // its own thread because the running tasks end only after the release below.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
    stopper.join();
    EXPECT_FALSE(pool.Submit(block, refuse));
  }
  EXPECT_EQ(made.load(), 2);  // one context per thread
  // Seven tasks were submitted: two ran and three were refused while waiting. The two for which
  // Submit() returned false do not appear, so a false result comes without a call to refuse.
  EXPECT_EQ(ran.load() + refused.load(), 5);
  EXPECT_EQ(ran.load(), 2);

  // A task that waited too long is refused instead of run.
  std::atomic<int> late_ran{0}, late_refused{0};
  {
    // One thread and a limit of 30 ms: the first task holds the thread for 100 ms, so the second
    // has waited too long when its turn comes.
    Worker_Pool<Counter> pool(1, 8, std::chrono::milliseconds(30),
                              [&made] { return std::make_unique<Counter>(&made); });
    pool.Submit([](Counter&) { std::this_thread::sleep_for(std::chrono::milliseconds(100)); },
                [] {});
    pool.Submit([&](Counter&) { ++late_ran; }, [&] { ++late_refused; });
    std::this_thread::sleep_for(
        std::chrono::milliseconds(250));  // taken only after its time ran out
    EXPECT_EQ(late_refused.load(), 1);
  }
  // Looked at again once the pool is gone, so a task run or refused twice during its shutdown
  // would show too.
  EXPECT_EQ(late_ran.load(), 0);
  EXPECT_EQ(late_refused.load(), 1);
}

}  // namespace
}  // namespace tessary::serve
