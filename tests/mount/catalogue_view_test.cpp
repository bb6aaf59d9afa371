// SPDX-License-Identifier: GPL-3.0-or-later
// The mount's catalogue view without the kernel: the tree of groups, disks,
// folders and files, names as a file system must see them, attributes,
// stored bodies, extended attributes, following another process's changes,
// a damaged listing and the bound on listings held.
#include "cli/mount/catalogue_view.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>

#include "core/catalogue/disks.h"
#include "core/catalogue/groups.h"
#include "mount/mount_fixture.h"

namespace tessary::mount {
namespace {

using catalogue::TDm_Disk;
using testing_fixture::Fixture_Catalogue;

// Fills the expected time for a catalogued date from the C library, apart from the view's own
// conversion. tm counts years from 1900 and months from 0, so 2026-01-20 goes in as 126, 0, 20.
// The result depends on the TZ in force at the call, so it must be taken under the same zone as
// the value it is compared with.
std::int64_t Mktime(const Civil_Date_Time& c) {
  std::tm tm{};
  tm.tm_year = c.year - 1900;
  tm.tm_mon = c.month - 1;
  tm.tm_mday = c.day;
  tm.tm_hour = c.hour;
  tm.tm_min = c.minute;
  tm.tm_sec = c.second;
  // -1 leaves it to the library to find whether summer time applies. A fixed 0 or 1 would put
  // dates in the other half of the year off by the summer-time shift.
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm));
}

class Catalogue_View_Test : public ::testing::Test {
 protected:
  // The members are built in the order they are declared, so the folder exists before its path
  // goes into db, and db is set before the fixture catalogue is made from it.
  Catalogue_View_Test() : db(dir.path() + "/DB/"), catalogue(db) {}

  // Takes the options by value and replaces their log callback, so a caller's own callback is not
  // used. The callback holds this, so a view must not outlive the test object. A failed Open is
  // recorded as a test failure, but the view is still returned.
  std::unique_ptr<Catalogue_View> Open_View(View_Options options = {}) {
    options.log = [this](const std::string& text) { log.push_back(text); };
    auto v = std::make_unique<Catalogue_View>(db, catalogue.texts, options);
    std::string error;
    EXPECT_TRUE(v->Open(error)) << error;
    return v;
  }

  // The node at a path of shown names ("Music/Alpha/Docs"); 0 when absent.
  Node Walk(Catalogue_View& v, const std::string& path, int* error = nullptr) {
    // An empty path never enters the loop and gives the root itself. For "Music/Alpha" the parts
    // are [0, 5) and [6, 11), then start is 12, past the size of 11, and the walk ends.
    Node node = kRoot_Node;
    std::size_t start = 0;
    while (start < path.size()) {
      auto end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      Node_Attr a;
      const int e = v.Lookup(node, path.substr(start, end - start), a);
      // The first part that fails ends the walk. The error is written only here, so after a
      // successful walk the caller's variable still holds what it held before.
      if (e) {
        if (error) *error = e;
        return 0;
      }
      node = a.node;
      start = end + 1;
    }
    return node;
  }

  std::vector<std::string> Names(Catalogue_View& v, Node folder) {
    std::shared_ptr<const Folder_Contents> c;
    EXPECT_EQ(v.List(folder, c), 0);
    std::vector<std::string> out;
    // List may have failed and left the pointer null. That failure is already recorded above, and
    // the check keeps it from becoming a crash.
    if (c) {
      for (const auto& e : c->entries) out.push_back(e.name);
    }
    return out;
  }

  tessary::testing::Temp_Dir dir;
  std::string db;
  Fixture_Catalogue catalogue;
  std::vector<std::string> log;
};

TEST(Mount_Names, Safe_And_Numbered_Names) {
  // Slash, backslash and the reserved names "." and ".." are shown with look-alike characters.
  // Three dots and a leading dot are ordinary names and stay. An empty name must become something,
  // since a folder entry cannot have an empty name.
  const struct {
    const char* raw;
    const char* shown;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"AC/DC", "AC\u2215DC"},
      {"a\\b", "a\u29F5b"},
      {".", "\u2024"},
      {"..", "\u2024\u2024"},
      {"...", "..."},
      {"", "_"},
      {".hidden", ".hidden"},
  };
  for (const auto& c : cases) EXPECT_EQ(Safe_Name(c.raw), c.shown) << c.raw;
  // With true the number goes before the extension. The dot that starts ".bashrc" does not count
  // as the start of one. With false the number goes at the end, so "v1.0" is not split at its dot.
  EXPECT_EQ(Numbered_Name("photo.jpg", 2, true), "photo (2).jpg");
  EXPECT_EQ(Numbered_Name(".bashrc", 3, true), ".bashrc (3)");
  EXPECT_EQ(Numbered_Name("v1.0", 2, false), "v1.0 (2)");
}

TEST_F(Catalogue_View_Test, Tree_Of_Groups_Disks_Folders_And_Files) {
  auto v = Open_View();
  // Compared unsorted, so the order in which the view lists entries is part of what is checked
  // here. In Music the group Rock comes before the disk Alpha.
  EXPECT_EQ(Names(*v, kRoot_Node), (std::vector<std::string>{"Common", "Music", "AC\u2215DC"}));
  EXPECT_EQ(Names(*v, Walk(*v, "Music")), (std::vector<std::string>{"Rock", "Alpha"}));
  // Alpha is in Rock as an extra group; Beta, also named Alpha, lives there.
  EXPECT_EQ(Names(*v, Walk(*v, "Music/Rock")), (std::vector<std::string>{"Alpha", "Alpha (2)"}));
  // An archive shows up twice: as the file pack.zip and as a folder of what it holds, whose suffix
  // keeps the two names apart. The two files named dup.txt are told apart by a number.
  const std::vector<std::string> alpha = {"Docs",    "pack.zip (contents)", "notes.txt", "song.mp3",
                                          "a\u2215b\u29F5c.txt", "dup.txt", "dup (2).txt", "pack.zip"};
  // Works on its own copy. Sorting both sides means this test does not fix the order of entries
  // within a disk.
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(Names(*v, Walk(*v, "Music/Alpha"))), sorted(alpha));
  // The same disk in two groups: the same contents under separate nodes.
  EXPECT_EQ(sorted(Names(*v, Walk(*v, "Music/Rock/Alpha"))), sorted(alpha));
  EXPECT_NE(Walk(*v, "Music/Alpha/Docs"), Walk(*v, "Music/Rock/Alpha/Docs"));
  // The comparison above would also hold if only one of the two paths were found, so this makes
  // sure that the first one exists.
  EXPECT_NE(Walk(*v, "Music/Alpha/Docs"), 0u);
  EXPECT_EQ(Names(*v, Walk(*v, "Music/Alpha/Docs")), std::vector<std::string>{"report.txt"});
  EXPECT_EQ(Names(*v, Walk(*v, "Music/Alpha/pack.zip (contents)")), std::vector<std::string>{"inner.txt"});
  EXPECT_EQ(Names(*v, Walk(*v, "Music/Rock/Alpha (2)")), std::vector<std::string>{"beta.txt"});

  int error = 0;
  // A missing name gives ENOENT. A file used as a folder in the middle of a path gives ENOTDIR,
  // and List on a file's node says the same. A node number that names nothing is ENOENT again.
  EXPECT_EQ(Walk(*v, "Music/Nope", &error), 0u);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(Walk(*v, "Music/Alpha/notes.txt/x", &error), 0u);
  EXPECT_EQ(error, ENOTDIR);
  std::shared_ptr<const Folder_Contents> c;
  EXPECT_EQ(v->List(Walk(*v, "Music/Alpha/notes.txt"), c), ENOTDIR);
  EXPECT_EQ(v->List(0xdeadbeefull, c), ENOENT);
}

TEST_F(Catalogue_View_Test, Attributes_From_The_Catalogue) {
  auto v = Open_View();
  const std::int64_t file_time = Mktime(testing_fixture::kFile_Time);
  const std::int64_t folder_time = Mktime(testing_fixture::kFolder_Time);
  // Blocks are units of 512 bytes, rounded up: 18 bytes take 1, 5000 take 10 (9.77), 3000 take 6
  // (5.86) and 2048 take exactly 4. Folders show size and blocks of 0.
  const struct {
    const char* path;
    bool folder;
    std::int64_t size, blocks, mtime;
    std::uint32_t mode;
  } cases[] = {
      {"Music/Alpha/notes.txt", false, 18, 1, file_time, S_IFREG | 0644},
      {"Music/Alpha/song.mp3", false, 5000, 10, file_time, S_IFREG | 0444},  // read-only bit
      {"Music/Alpha/pack.zip", false, 3000, 6, file_time, S_IFREG | 0644},
      // inside an archive: its space is the archive file's
      {"Music/Alpha/pack.zip (contents)/inner.txt", false, 1000, 0, file_time, S_IFREG | 0444},
      {"Music/Alpha/Docs", true, 0, 0, folder_time, S_IFDIR | 0555},  // read-only folder
      {"Music/Alpha/Docs/report.txt", false, 2048, 4, file_time, S_IFREG | 0644},
      {"Music/Alpha", true, 0, 0, Mktime({2026, 1, 20}), S_IFDIR | 0555},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Node node = Walk(*v, c.path);
    ASSERT_NE(node, 0u);
    // Attributes can be reached in two ways, by node and by name in the parent folder, and both
    // must agree in each field.
    Node_Attr by_lookup, by_node;
    ASSERT_EQ(v->Get_Attr(node, by_node), 0);
    // Splits off the last part: in "Music/Alpha/notes.txt" the slash is at 11, giving the parent
    // "Music/Alpha" and the name "notes.txt". A path added to the table needs at least one slash,
    // or the parent would be the path itself.
    std::size_t slash = std::string(c.path).rfind('/');
    ASSERT_EQ(v->Lookup(Walk(*v, std::string(c.path).substr(0, slash)), std::string(c.path).substr(slash + 1), by_lookup), 0);
    for (const Node_Attr& a : {by_node, by_lookup}) {
      EXPECT_EQ(a.node, node);
      EXPECT_EQ(a.is_folder, c.folder);
      EXPECT_EQ(a.size, c.size);
      EXPECT_EQ(a.blocks, c.blocks);
      EXPECT_EQ(a.mtime, c.mtime);
      EXPECT_EQ(a.mode, c.mode);
    }
  }
  Node_Attr a;
  // 0 is what Walk returns for an absent path, so it must never stand for a real node.
  EXPECT_EQ(v->Get_Attr(0, a), ENOENT);
  EXPECT_EQ(v->Get_Attr(kRoot_Node, a), 0);
  EXPECT_TRUE(a.is_folder);
}

TEST_F(Catalogue_View_Test, Stored_Bodies_And_Files_Without_One) {
  auto v = Open_View();
  Body_Location body;
  ASSERT_EQ(v->Open_Body(Walk(*v, "Music/Rock/Alpha/notes.txt"), body), 0);
  std::ifstream in(body.store_path, std::ios::binary);
  std::string store((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A body is a stretch of a store file, given by offset and size. The bound is asserted first
  // because substr throws when the offset lies past the end. The text expected below has 18 bytes,
  // the size the attributes give for notes.txt.
  ASSERT_LE(body.offset + body.size, static_cast<std::int64_t>(store.size()));
  EXPECT_EQ(store.substr(static_cast<std::size_t>(body.offset), static_cast<std::size_t>(body.size)), "Hello Needle World");

  // A file known only by its catalogue entry has no bytes to give, which is ENODATA and not an
  // empty file. Folders and groups alike answer EISDIR.
  EXPECT_EQ(v->Open_Body(Walk(*v, "Music/Alpha/song.mp3"), body), ENODATA);
  EXPECT_EQ(v->Open_Body(Walk(*v, "Music/Alpha/pack.zip (contents)/inner.txt"), body), ENODATA);
  EXPECT_EQ(v->Open_Body(Walk(*v, "Music/Alpha/Docs"), body), EISDIR);
  EXPECT_EQ(v->Open_Body(Walk(*v, "Music"), body), EISDIR);
}

TEST_F(Catalogue_View_Test, Extended_Attributes) {
  auto v = Open_View();
  // The table below keeps pointers into this string, so it must live, unchanged, as long as the
  // table is used.
  const std::string alpha = std::to_string(catalogue.alpha);
  // A file and a folder inside a disk answer with the disk's id and location as well as their own
  // values, through either group. A value that is not set, a name the view does not know and any
  // attribute asked of a group all give ENODATA.
  const struct {
    const char* path;
    const char* name;
    int error;
    const char* value;
  } cases[] = {
      {"Music/Alpha/notes.txt", kXattr_Disk_Id, 0, alpha.c_str()},
      {"Music/Alpha/notes.txt", kXattr_Crc32, 0, "1234ABCD"},
      {"Music/Alpha/notes.txt", kXattr_Alt_Name, 0, "Notes alt"},
      {"Music/Rock/Alpha/notes.txt", kXattr_Location, 0, "Shelf 3"},
      {"Music/Alpha/Docs", kXattr_Alt_Name, 0, "Papers"},
      {"Music/Alpha/Docs", kXattr_Crc32, ENODATA, ""},
      {"Music/Alpha", kXattr_Disk_Id, 0, alpha.c_str()},
      {"Music/Alpha", kXattr_Location, 0, "Shelf 3"},
      {"Music/Alpha/song.mp3", kXattr_Crc32, ENODATA, ""},
      {"Music/Alpha/song.mp3", kXattr_Alt_Name, ENODATA, ""},
      {"Music/Rock/Alpha (2)/beta.txt", kXattr_Location, ENODATA, ""},
      {"Music", kXattr_Disk_Id, ENODATA, ""},
      {"Music/Alpha/notes.txt", "user.other", ENODATA, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.name);
    std::string value;
    EXPECT_EQ(v->Get_Xattr(Walk(*v, c.path), c.name, value), c.error);
    if (!c.error) {
      EXPECT_EQ(value, c.value);
    }
  }
  std::vector<std::string> names;
  ASSERT_EQ(v->List_Xattr(Walk(*v, "Music/Alpha/notes.txt"), names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{kXattr_Disk_Id, kXattr_Crc32, kXattr_Alt_Name, kXattr_Location}));
  ASSERT_EQ(v->List_Xattr(Walk(*v, "Music"), names), 0);
  // The list still held four names from the call before, so this also shows that List_Xattr
  // replaces what it is given instead of adding to it.
  EXPECT_TRUE(names.empty());
}

TEST_F(Catalogue_View_Test, Follows_Changes_Another_Process_Makes) {
  auto v = Open_View();
  const Node old_docs = Walk(*v, "Music/Alpha/Docs");
  const auto generation = v->Generation();
  const auto shown = v->Shown_Version();
  // Refresh returns whether anything changed. Without a change the shown version must stay the
  // same, or listings already handed out would count as stale for no reason.
  EXPECT_FALSE(v->Refresh(true));  // nothing changed
  EXPECT_EQ(v->Shown_Version(), shown);

  // The writer adds a disk and a group, and takes Alpha out of Rock.
  catalogue.Add_Disk("Gamma", catalogue.music);
  catalogue::Create_Group(*catalogue.dm, "Jazz", catalogue.music);
  ASSERT_TRUE(catalogue::Remove_From_Group(*catalogue.dm, catalogue.alpha, catalogue.rock));
  EXPECT_TRUE(v->Refresh(true));
  // The generation must grow, while the shown version need only differ from the one before.
  EXPECT_GT(v->Generation(), generation);
  EXPECT_NE(v->Shown_Version(), shown);
  EXPECT_EQ(Names(*v, Walk(*v, "Music")), (std::vector<std::string>{"Rock", "Jazz", "Alpha", "Gamma"}));
  // With Alpha gone from Rock, Beta no longer shares its shown name with another disk and loses
  // its " (2)". A shown name therefore depends on its neighbours and can change without a change
  // to the disk itself.
  EXPECT_EQ(Names(*v, Walk(*v, "Music/Rock")), std::vector<std::string>{"Alpha"});
  // A node named before the change still names the same folder.
  Node_Attr a;
  EXPECT_EQ(v->Get_Attr(old_docs, a), 0);

  // Deleting the disk: its nodes are gone.
  ASSERT_EQ(catalogue::Delete_Disk(*catalogue.dm, *catalogue.cache, catalogue.alpha, false),
            catalogue::Delete_Disk_Result::Deleted);
  EXPECT_TRUE(v->Refresh(true));
  // Docs was reached through Music, where Alpha stayed after leaving Rock, so the node outlived
  // the first change. Once the disk is deleted the node must fail and not lead to some other
  // folder.
  EXPECT_EQ(v->Get_Attr(old_docs, a), ENOENT);
  EXPECT_EQ(Names(*v, Walk(*v, "Music")), (std::vector<std::string>{"Rock", "Jazz", "Gamma"}));
}

TEST_F(Catalogue_View_Test, One_Group_At_The_Top) {
  auto v = Open_View();
  // The root node now stands for this group, so paths start below it and "Music" itself can no
  // longer be found by name. A later call replaces the choice on the same open view.
  v->Set_Root_Group(catalogue.music);
  EXPECT_EQ(Names(*v, kRoot_Node), (std::vector<std::string>{"Rock", "Alpha"}));
  EXPECT_EQ(Names(*v, Walk(*v, "Rock")), (std::vector<std::string>{"Alpha", "Alpha (2)"}));
  EXPECT_EQ(Walk(*v, "Music"), 0u);
  v->Set_Root_Group(catalogue.rock);
  EXPECT_EQ(Names(*v, kRoot_Node), (std::vector<std::string>{"Alpha", "Alpha (2)"}));
}

TEST_F(Catalogue_View_Test, A_Damaged_Listing_Shows_Empty_And_Is_Logged) {
  auto v = Open_View();
  // Names also expects List to return 0, so a listing that cannot be read counts as an empty
  // folder and not as an error for whoever browses it.
  EXPECT_TRUE(Names(*v, Walk(*v, "Common/Broken")).empty());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("\"Broken\""), std::string::npos) << log[0];
  EXPECT_NE(log[0].find("files_" + std::to_string(catalogue.broken) + ".dat"), std::string::npos) << log[0];
  // Named once, not at every look.
  Names(*v, Walk(*v, "Common/Broken"));
  EXPECT_EQ(log.size(), 1u);
  // The other disks are shown.
  EXPECT_FALSE(Names(*v, Walk(*v, "Music/Alpha")).empty());
}

TEST_F(Catalogue_View_Test, A_Damaged_Disk_Table_Shows_What_Could_Be_Read) {
  // The disk table cut inside its last row (Broken's).
  const std::string cd = db + "cd.dat";
  const std::string bytes = tessary::testing::Read_All(cd);
  // The cut is made before the view opens, so Open itself meets the short table. Open_View expects
  // it to succeed all the same, with the damage reported through the log.
  tessary::testing::Write_All(cd, bytes.substr(0, bytes.size() - 8));
  auto v = Open_View();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log[0].find("cd.dat"), std::string::npos) << log[0];
  EXPECT_EQ(Names(*v, Walk(*v, "Music")), (std::vector<std::string>{"Rock", "Alpha"}));
  EXPECT_FALSE(Names(*v, Walk(*v, "Music/Alpha")).empty());
  // Only the disk row is lost. The group it belonged to is still there and can be listed, now with
  // nothing in it.
  EXPECT_TRUE(Names(*v, Walk(*v, "Common")).empty());
}

TEST_F(Catalogue_View_Test, Many_Entries_Of_One_Name_Are_Numbered_In_Order) {
  // A folder "same.txt", a file that already carries a number, then
  // 200,000 files of one name, as a careless copy or a damaged listing may
  // hold: each later one gets the lowest number still free.
  constexpr int kSame = 200'000;
  const std::int32_t disk = catalogue.Add_Disk("Same", catalogue.music);
  // The listing is created, filled, saved and then released, all before the view opens. The parent
  // 0 in the calls below is the disk's root.
  TDm_Disk* l = catalogue.cache->Create_Listing(disk);
  catalogue.Folder(l, 0, "same.txt");
  catalogue.File(l, 0, "same (3).txt", 3);
  for (int i = 0; i < kSame; ++i) catalogue.File(l, 0, "same.txt", 1);
  ASSERT_TRUE(catalogue.cache->Save_Listing(disk));  // in this order: one run per folder
  catalogue.cache->Release_Listing(l);

  auto v = Open_View();
  std::shared_ptr<const Folder_Contents> c;
  ASSERT_EQ(v->List(Walk(*v, "Music/Same"), c), 0);
  ASSERT_EQ(c->entries.size(), static_cast<std::size_t>(kSame) + 2);
  // Names are the keys of by_name, so two entries shown alike would share a key and make it
  // smaller than the list.
  EXPECT_EQ(c->by_name.size(), c->entries.size()) << "shown names must differ";
  EXPECT_EQ(c->entries[0].name, "same.txt");
  EXPECT_TRUE(c->entries[0].attr.is_folder);
  EXPECT_EQ(c->entries[1].name, "same (3).txt");
  EXPECT_EQ(c->entries[1].attr.size, 3);
  // 2, then 4, 5, ... (3 is taken), one number each.
  for (int i = 0; i < kSame; ++i) {
    // i = 0 gives 2, i = 1 gives 4 and the last, i = 199,999, gives 200,002. The gap at 3 belongs
    // to the file that carried that number from the start.
    const int n = i == 0 ? 2 : i + 3;
    ASSERT_EQ(c->entries[static_cast<std::size_t>(i) + 2].name, "same (" + std::to_string(n) + ").txt") << i;
  }
  Node_Attr a;
  // 200,001 is the number of the last file but one. Its size of 1 tells it from "same (3).txt",
  // which has 3.
  ASSERT_EQ(v->Lookup(Walk(*v, "Music/Same"), "same (" + std::to_string(kSame + 1) + ").txt", a), 0);
  EXPECT_EQ(a.size, 1);
}

TEST_F(Catalogue_View_Test, A_Stop_Ends_A_Long_Listing_And_Keeps_Nothing_Of_It) {
  // Declared before the view, so it outlives the callback that refers to it. It is already true
  // while the view opens, which must not make Open fail.
  bool stop = true;
  View_Options options;
  options.stop_requested = [&stop] { return stop; };
  auto v = Open_View(options);
  const Node alpha = Walk(*v, "Music/Alpha");  // groups and disks are listed before
  ASSERT_NE(alpha, 0u);
  std::shared_ptr<const Folder_Contents> c;
  EXPECT_EQ(v->List(alpha, c), EINTR);
  stop = false;
  // The same node is listed again after the stop. All 8 entries must come, so the part read before
  // EINTR was not kept as if it were the whole folder.
  EXPECT_EQ(v->List(alpha, c), 0);
  EXPECT_EQ(c->entries.size(), 8u);
}

TEST_F(Catalogue_View_Test, Rows_Of_A_Folder_Stored_Apart_Are_All_Shown) {
  // Rows no scan writes: the root's folders and files each in two runs.
  const std::int32_t disk = catalogue.Add_Disk("Apart", catalogue.music);
  TDm_Disk* l = catalogue.cache->Create_Listing(disk);
  // Folder returns the number that later rows use as their parent. Y, a child of X, comes between
  // X and Z, and in_x.txt between a.txt and c.txt. A reader that stopped at the end of the first
  // run would lose Z and c.txt.
  const std::int32_t x = catalogue.Folder(l, 0, "X");
  catalogue.Folder(l, x, "Y");
  catalogue.Folder(l, 0, "Z");
  catalogue.File(l, 0, "a.txt", 1);
  catalogue.File(l, x, "in_x.txt", 2);
  catalogue.File(l, 0, "c.txt", 3);
  ASSERT_TRUE(catalogue.cache->Save_Listing(disk));
  catalogue.cache->Release_Listing(l);

  auto v = Open_View();
  EXPECT_EQ(Names(*v, Walk(*v, "Music/Apart")), (std::vector<std::string>{"X", "Z", "a.txt", "c.txt"}));
  EXPECT_EQ(Names(*v, Walk(*v, "Music/Apart/X")), (std::vector<std::string>{"Y", "in_x.txt"}));
}

TEST_F(Catalogue_View_Test, Listings_Held_Stay_Bounded) {
  View_Options options;
  options.max_listings = 1;
  options.max_folder_contents = 1;
  auto v = Open_View(options);
  // Open_View took a copy, so these changes do not reach the first view. The limit of one folder's
  // contents stays in force for the second.
  options.max_listings = 16;
  options.max_listing_rows = 5;  // fewer than Alpha's rows alone
  auto by_rows = Open_View(options);
  // The paths go from Alpha to Beta and back to Alpha, and then round again, so a listing that had
  // to be dropped is needed once more and must be read anew.
  for (int round = 0; round < 2; ++round) {
    for (const char* path : {"Music/Alpha/notes.txt", "Music/Rock/Alpha (2)/beta.txt", "Music/Alpha/Docs/report.txt"}) {
      SCOPED_TRACE(path);
      const Node node = Walk(*v, path);
      ASSERT_NE(node, 0u);
      Node_Attr a;
      EXPECT_EQ(v->Get_Attr(node, a), 0);
      EXPECT_LE(v->Listings_Held(), 1u);
      // Both views must give a path the same node number, though they drop their listings under
      // different limits. A disk larger than the row limit must still be usable while it is the
      // one held.
      ASSERT_EQ(Walk(*by_rows, path), node);
      EXPECT_EQ(by_rows->Get_Attr(node, a), 0);
      EXPECT_LE(by_rows->Listings_Held(), 1u);
    }
  }
}

// ---- Times in the local zone ----

// Sets TZ for the time of a test and puts it back afterwards.
class Zone_Setting {
 public:
  Zone_Setting() {
    // Copied into a string, since a later setenv may make the pointer from getenv invalid. When TZ
    // was not set saved_ stays empty, and the destructor removes the variable, because an empty TZ
    // would mean UTC and not the system's zone.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  ~Zone_Setting() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
    // Comes after the environment is put back, so that the conversion code does not carry this
    // test's zone into the next one.
    Check_Time_Zone();
  }
  // nullptr: TZ not set (the zone of /etc/localtime).
  static void Set(const char* zone) {
    // Changes only the environment. The conversion code learns of it through Check_Time_Zone,
    // called directly or by way of a view.
    if (zone) {
      ::setenv("TZ", zone, 1);
    } else {
      ::unsetenv("TZ");
    }
  }

 private:
  std::optional<std::string> saved_;
};

// Besides whole-hour zones the list has offsets of 45 minutes (Kathmandu, Chatham) and 30 minutes
// (St. John's), and Lord Howe, whose summer time shifts by half an hour. The null entry must be
// checked before it is printed.
const char* const kZones[] = {nullptr,           "UTC",           "Europe/Berlin",      "America/New_York",
                              "Asia/Kathmandu",  "Australia/Lord_Howe", "America/St_Johns", "Pacific/Chatham"};

TEST_F(Catalogue_View_Test, Times_Are_The_Catalogues_In_Every_Zone_And_Follow_A_Change) {
  // Declared first and so destroyed last, also when an ASSERT leaves the test early.
  Zone_Setting restore;
  View_Options quick;
  // An interval of 0 leaves no wait between checks, so the calls straight after a zone change can
  // be held to the new zone.
  quick.refresh_interval = std::chrono::milliseconds(0);
  for (const char* zone : kZones) {
    SCOPED_TRACE(zone ? zone : "TZ not set");
    Zone_Setting::Set(zone);
    auto v = Open_View(quick);
    for (const auto& [path, time] : {std::pair{"Music/Alpha/notes.txt", testing_fixture::kFile_Time},
                                     std::pair{"Music/Alpha/Docs", testing_fixture::kFolder_Time}}) {
      Node_Attr a;
      ASSERT_EQ(v->Get_Attr(Walk(*v, path), a), 0) << path;
      EXPECT_EQ(a.mtime, Mktime(time)) << path;
      // What a program shows of it is the catalogued wall-clock time.
      std::tm shown{};
      const std::time_t t = a.mtime;
      // localtime_r need not read TZ by itself. The Mktime call above has already loaded the zone,
      // as mktime does what tzset does.
      ASSERT_NE(::localtime_r(&t, &shown), nullptr);
      EXPECT_EQ(shown.tm_hour, time.hour) << path;
      EXPECT_EQ(shown.tm_min, time.minute) << path;
    }
  }
  // The zone changes while the view is open: what is shown next, by node,
  // by name and in a folder's listing, is in the new zone.
  Zone_Setting::Set("Europe/Berlin");
  auto v = Open_View(quick);
  const Node docs = Walk(*v, "Music/Alpha/Docs");
  const Node alpha = Walk(*v, "Music/Alpha");
  Node_Attr before;
  ASSERT_EQ(v->Get_Attr(docs, before), 0);
  const auto shown = v->Shown_Version();
  Zone_Setting::Set("Asia/Kathmandu");
  Node_Attr by_node, by_name;
  // This call comes before the version is read again, since it is a call into the view that
  // notices the new zone.
  ASSERT_EQ(v->Get_Attr(docs, by_node), 0);
  EXPECT_NE(v->Shown_Version(), shown);  // listings handed out before are stale
  ASSERT_EQ(v->Lookup(alpha, "Docs", by_name), 0);
  EXPECT_EQ(by_node.mtime, Mktime(testing_fixture::kFolder_Time));
  EXPECT_EQ(by_name.mtime, by_node.mtime);
  // The same wall-clock time comes earlier in UTC the further east the zone is: 345 minutes less
  // 60 is 285 minutes, or 17,100 seconds.
  EXPECT_EQ(before.mtime - by_node.mtime, (5 * 60 + 45 - 60) * 60);  // +05:45 against +01:00
}

TEST(Mount_Times, Every_Hour_Converts_As_The_C_Library_Converts_It) {
  Zone_Setting restore;
  for (const char* zone : kZones) {
    SCOPED_TRACE(zone ? zone : "TZ not set");
    Zone_Setting::Set(zone);
    // No view is open here to do this, so the new zone has to be made known by hand before
    // Unix_Time is used.
    Check_Time_Zone();
    // Three years of hours, each at a few minutes into it, across every
    // change to and from summer time (and Lord Howe's half hour).
    const Stamp first = Stamp_From_Civil({2019, 1, 1, 0, 0, 0});
    // 3 * 366 days are 1,098, two more than 2019 to 2021 have (1,096), so the run ends just after
    // the start of 2022.
    for (std::int64_t hour = 0; hour < 3 * 366 * 24; ++hour) {
      const Stamp at = first + hour * 3'600'000;
      // Milliseconds into the hour: its start, 59 s, 29 min 59 s (just before the half hour) and
      // 59 min 59 s (its last second).
      for (const std::int64_t into : {0LL, 59'000LL, 1'799'000LL, 3'599'000LL}) {
        const Civil_Date_Time c = Civil_From_Stamp(at);
        // The hour's start as mktime gives it, and the time into the hour.
        const std::int64_t expected = Mktime({c.year, c.month, c.day, c.hour, 0, 0}) + into / 1000;
        ASSERT_EQ(Unix_Time(at + into), expected) << c.year << "-" << c.month << "-" << c.day << " " << c.hour;
      }
    }
  }
}

}  // namespace
}  // namespace tessary::mount
