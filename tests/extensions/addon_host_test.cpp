// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/extensions/addon_host.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "core/settings/messages.h"
#include "core/settings/settings.h"
#include "extensions/extension_fixture.h"

namespace tessary::extensions {
namespace {

namespace fsys = std::filesystem;

// Test libraries are only copied from this folder, by Describe. The host loads the copies, so two
// add-ons made from one library are still two files to the loader.
const std::string kAddon_Dir = TESSARY_TEST_ADDON_DIR;

// Little-endian fields of raw record bytes, read by offset: the layout as
// the add-on sees it, not as the header's structs say.
std::int32_t I32(const unsigned char* b, std::size_t at) {
  // Bytes shifted by 8 and 16 fit in an int, but a top byte of 0x80 or more shifted by 24 would
  // not, so it is made unsigned first. FF FF FF FF then reads as -1 and 07 00 00 00 as 7.
  return static_cast<std::int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                   static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::int64_t I64(const unsigned char* b, std::size_t at) {
  // The low half goes through an unsigned 32-bit value: widened as a signed one, a low half with
  // its top bit set would fill the high half with ones.
  return static_cast<std::int64_t>(static_cast<std::uint32_t>(I32(b, at)) |
                                   static_cast<std::uint64_t>(static_cast<std::uint32_t>(I32(b, at + 4))) << 32);
}
std::string Str(const unsigned char* b, std::size_t at, std::size_t capacity) {
  // The length byte stands at `at` and the text after it. The cap keeps a wrong length byte from
  // reading on into the next field.
  const std::size_t n = std::min<std::size_t>(b[at], capacity);
  return std::string(reinterpret_cast<const char*>(b + at + 1), n);
}

// The test's own handle on a test add-on the host has loaded (the same copy
// of the library), to drive it and read what it recorded.
class Probe {
 public:
  // RTLD_NOLOAD never loads anything: the handle is null unless the library is already in the
  // process, so Loaded() tells whether the host has it. A handle also counts as a reference, which
  // keeps the library and its recorded events readable after the host has let go of it.
  explicit Probe(const std::string& path) : handle_(::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {}
  ~Probe() {
    // A failed probe has no reference to give back, and dlclose must not be handed null.
    if (handle_ != nullptr) ::dlclose(handle_);
  }
  bool Loaded() const { return handle_ != nullptr; }
  template <class F>
  F Get(const char* name) const {
    // The pointer goes back unchecked and is called at once by the methods below, so the probe
    // must be loaded, the library must export the name, and F must match the exported function
    // exactly.
    return reinterpret_cast<F>(::dlsym(handle_, name));
  }
  std::string Events() const { return Get<const char* (*)()>("Test_Events")(); }
  int Meta_Count() const { return Get<int (*)()>("Test_Meta_Count")(); }
  const unsigned char* Meta(int i) const { return Get<const unsigned char* (*)(int)>("Test_Meta_Bytes")(i); }
  std::int32_t Request(TAddOn_Request& r) const {
    return Get<std::int32_t (*)(TAddOn_Request*)>("Test_Request")(&r);
  }
  void Set_Answer(const std::string& text, std::int32_t result) const {
    // The length counts the closing zero too. A test that wants an answer without one has to call
    // Test_Set_Answer itself.
    Get<void (*)(const char*, std::size_t, std::int32_t)>("Test_Set_Answer")(text.data(), text.size() + 1,
                                                                           result);
  }

 private:
  void* handle_;
};

// Stands in for the main window: it keeps only the last selection made through it, as text, and
// reports whatever selection the test has put in. Left unset, that is the "no selection" case of
// request 2.
class Fake_Window : public Add_On_Window {
 public:
  TAddOn_Window Window_Handle() override { return 0x4a00007; }
  void Select_Group(std::int32_t id) override { selected = "group " + std::to_string(id); }
  void Select_Disk(std::int32_t id) override { selected = "disk " + std::to_string(id); }
  std::optional<Selection> Current_Selection() override { return selection; }
  std::string selected;
  std::optional<Selection> selection;
};

// Gives each test a shipped and a user's add-on folder beside the fixture's catalogue. A test
// writes its descriptions first, then calls Host(), which scans at that moment, and only then
// opens a Probe on a library the host has loaded.
class Add_On_Test : public Extension_Catalogue {
 protected:
  Add_On_Test() {
    // Both paths keep their closing slash, because file names are appended to them directly.
    plugins = dir.path() + "/Plugins/";
    user_plugins = dir.path() + "/user/Plugins/";
    fsys::create_directories(plugins);
    fsys::create_directories(user_plugins);
  }

  // A description file and, unless `library` is empty, a copy of a test
  // library beside it under `file`.
  void Describe(const std::string& description, const std::string& name, const std::string& type,
                const std::string& file, const std::string& library, const std::string& folder = {}) {
    const std::string at = folder.empty() ? plugins : folder;
    // copy_file throws when the target exists, so a test may use each `file` name only once per
    // folder.
    if (!library.empty()) fsys::copy_file(kAddon_Dir + "/" + library + ".so", at + file);
    testing::Write_All(at + description, "[Plugin_Info]\nTSY_Version=2\nName=" + name + "\nType=" + type +
                                             "\nPath=" + file + "\n");
  }
  // The flag beside each folder marks the user's own; `enabled` receives it with the add-on's
  // name. Without a function nothing is held back, so shipped add-ons are listed too.
  Add_On_Scan Scan(const std::function<bool(const std::string&, bool)>& enabled = {}) {
    return Scan_Add_Ons({{plugins, false}, {user_plugins, true}}, enabled);
  }
  std::unique_ptr<Add_On_Host> Host() {
    // The list is fixed here: files added or removed later do not change it. The log function
    // points into this fixture, so the host must not outlive the test.
    auto host = std::make_unique<Add_On_Host>(Scan().list, [this](const std::string& line) { log.push_back(line); });
    host->Set_Catalogue(dm.get(), cache.get());
    host->Set_Window(&window);
    return host;
  }
  std::vector<std::string> Names(const TPlugIns_List& list) {
    std::vector<std::string> names;
    // Analysers get a suffix, so one comparison checks order, names and types together.
    for (const auto& p : list.Items) names.push_back(p.Name + (p.Type == kAdd_On_Metadata ? "" : " (analyser)"));
    return names;
  }

  std::string plugins, user_plugins;
  std::vector<std::string> log;
  Fake_Window window;
};

TEST_F(Add_On_Test, Descriptions_Are_Listed_By_The_Rules_Of_The_File) {
  testing::Write_All(plugins + "lib.so", "not looked at while listing");
  testing::Write_All(plugins + "tool", "#!/bin/sh\n");
  fsys::create_directories(plugins + "sub");
  testing::Write_All(plugins + "sub/inner.so", "");
  const std::string head = "[Plugin_Info]\nTSY_Version=2\n";
  // The letters in front make the expected order plain, since entries come out in file name order.
  // The garbage file is given an explicit length because its text has zero bytes, at the first of
  // which a plain C string would end.
  const std::map<std::string, std::string> files = {
      {"a_ok.ini", head + "Name=Metadata\nType=AddOn-Orvanel\nPath=lib.so\n"},
      {"b_version1.ini", "[Plugin_Info]\nTSY_Version=1\nName=Old\nType=AddOn-Orvanel\nPath=lib.so\n"},
      {"c_no_name.ini", head + "Name=\nType=AddOn-Orvanel\nPath=lib.so\n"},
      {"d_bad_type.ini", head + "Name=Odd\nType=Something\nPath=lib.so\n"},
      {"e_missing.ini", head + "Name=Gone\nType=AddOn-Orvanel\nPath=gone.so\n"},
      {"f_no_path.ini", head + "Name=Pathless\nType=AddOn-Orvanel\n"},
      {"g_dll.ini", head + "Name=Windows name\nType=AddOn-Orvanel\nPath=lib.dll\n"},
      {"h_exe.ini", head + "Name=Analyser\nType=Base_Receiver\nPath=tool.exe\n"},
      {"i_up.ini", head + "Name=Escapee\nType=AddOn-Orvanel\nPath=../DB/cd.dat\n"},
      {"j_abs.ini", head + "Name=Absolute\nType=AddOn-Orvanel\nPath=/usr/lib/x.so\n"},
      {"k_sub.ini", head + "Name=Below\nType=AddOn-Orvanel\nPath=sub/inner.so\n"},
      {"l_docs.ini", head + "Name=Documents\nType=Base_Receiver\n"},
      {"m_garbage.ini", std::string("\x7f" "ELF\0\0\x01\x02[Plugin_Info\n\xff\xfe", 19)},
      {"n_not_ini.txt", head + "Name=Not an ini\nType=AddOn-Orvanel\n"},
  };
  for (const auto& [name, text] : files) testing::Write_All(plugins + name, text);
  const Add_On_Scan scan = Scan();
  // Eight of the fourteen drop out: the old version, the empty name, the unknown type, the missing
  // library, the two paths that leave the folder, the garbage and the file that is not .ini.
  EXPECT_EQ(Names(scan.list), (std::vector<std::string>{"Metadata", "Pathless", "Windows name",
                                                        "Analyser (analyser)", "Below",
                                                        "Documents (analyser)"}));
  EXPECT_EQ(scan.list.Count, 6);
  EXPECT_EQ(scan.list.Items[0].Path, plugins + "lib.so");
  // A description without a Path line is kept with an empty path, unlike one that names a file
  // which is not there.
  EXPECT_EQ(scan.list.Items[1].Path, "");
  // Windows names are mapped to local ones: lib.dll is found as lib.so, and below tool.exe as
  // tool.
  EXPECT_EQ(scan.list.Items[2].Path, plugins + "lib.so");
  EXPECT_EQ(scan.list.Items[3].Path, plugins + "tool");
  EXPECT_EQ(scan.list.Items[4].Path, plugins + "sub/inner.so");
  // The two that leave the folder are named for the log.
  ASSERT_EQ(scan.notes.size(), 2u);
  EXPECT_NE(scan.notes[0].find("i_up.ini"), std::string::npos);
  EXPECT_NE(scan.notes[1].find("j_abs.ini"), std::string::npos);
}

TEST_F(Add_On_Test, The_Users_Folder_Wins_And_Shipped_Add_Ons_Wait_To_Be_Switched_On) {
  Describe("notes.ini", "Shipped", "AddOn-Orvanel", "a.so", "test_addon_a");
  // The same description file name in both folders makes this one replace the shipped one, though
  // their Name lines differ.
  Describe("notes.ini", "Own copy", "AddOn-Orvanel", "a.so", "test_addon_a", user_plugins);
  Describe("other.ini", "Shipped only", "AddOn-Orvanel", "b.so", "test_addon_b");
  settings::Settings settings(dir.File("tessary.ini"));
  auto enabled = [&](const std::string& name, bool user) { return Add_On_Enabled(settings, name, user); };
  Add_On_Scan scan = Scan(enabled);
  // Nothing is stored in the settings yet, so this shows the defaults: the user's add-ons are on,
  // and shipped ones are off and reported in scan.off.
  EXPECT_EQ(Names(scan.list), std::vector<std::string>{"Own copy"});
  EXPECT_EQ(scan.list.Items[0].Path, user_plugins + "a.so");
  ASSERT_EQ(scan.off.size(), 1u);
  EXPECT_EQ(scan.off[0].Name, "Shipped only");
  Set_Add_On_Enabled(settings, "Shipped only", true);
  Set_Add_On_Enabled(settings, "Own copy", false);
  scan = Scan(enabled);
  EXPECT_EQ(Names(scan.list), std::vector<std::string>{"Shipped only"});
  // A second Settings object reads the file afresh, which shows that the switch reached the disk
  // and not just the object in memory.
  EXPECT_EQ(settings::Settings(dir.File("tessary.ini")).Ini().Read_String(kAdd_Ons_Section, "Shipped only"), "1");
}

TEST_F(Add_On_Test, Start_Loads_Dictates_The_Folder_Shakes_Hands_And_Starts) {
  Describe("a.ini", "A", "AddOn-Orvanel", "a.so", "test_addon_a");
  auto host = Host();
  host->Set_Version("2.0.0", 7);
  ASSERT_TRUE(host->Start_Add_On(0));
  Probe a(plugins + "a.so");
  ASSERT_TRUE(a.Loaded());
  // The folder is dictated on loading, before anything else; the handshake must then succeed
  // before the add-on is started.
  EXPECT_EQ(a.Events(), "Dictate_DBPath\nSend_Additional_Params 1\nStart_AddOn 0 window\n");
  // The folder as a string[255]; the host information and parameter array
  // byte by byte.
  const unsigned char* path = a.Get<const unsigned char* (*)()>("Test_Db_Path_Bytes")();
  EXPECT_EQ(Str(path, 0, 255), dm->Database_Folder());
  const unsigned char* info = a.Get<const unsigned char* (*)()>("Test_Host_Info_Bytes")();
  // The version is a string[50]: a length byte, here 5 for "2.0.0", and room for 50 characters.
  // That takes 51 bytes, so the integer after it is aligned to offset 52.
  EXPECT_EQ(info[0], 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info + 1), 5), "2.0.0");
  EXPECT_EQ(I32(info, 52), 7);
  const unsigned char* params = a.Get<const unsigned char* (*)()>("Test_Params_Bytes")();
  // One parameter is announced in the first byte. The pointer after it is aligned to its own size,
  // hence the offset of sizeof(void*), and is copied out because the bytes have no pointer type.
  EXPECT_EQ(params[0], 1);
  void* callback = nullptr;
  std::memcpy(&callback, params + sizeof(void*), sizeof callback);
  EXPECT_EQ(callback, reinterpret_cast<void*>(&Add_On_Host::Disk_List));
  // Loaded once: a second start only shakes hands and starts.
  ASSERT_TRUE(host->Start_Add_On(0));
  EXPECT_EQ(a.Events(), "Dictate_DBPath\nSend_Additional_Params 1\nStart_AddOn 0 window\n"
                        "Send_Additional_Params 1\nStart_AddOn 0 window\n");
  host->Release_Add_Ons();
  // "Close_AddOn" and its line end are 12 characters. The events can still be read after the
  // release because the probe holds its own reference.
  EXPECT_EQ(a.Events().substr(a.Events().size() - 12), "Close_AddOn\n");
  EXPECT_EQ(host->List().Count, 0);
  EXPECT_TRUE(log.empty());
}

TEST_F(Add_On_Test, A_Refused_Handshake_Stops_And_A_Missing_One_Goes_On) {
  Describe("a.ini", "Refuser", "AddOn-Orvanel", "a.so", "test_addon_a");
  Describe("b.ini", "Silent", "AddOn-Orvanel", "b.so", "test_addon_no_handshake");
  auto host = Host();
  // Loading alone makes the library reachable for the probe, so its handshake answer can be set to
  // 0 before the first start asks for it.
  ASSERT_TRUE(host->Load_Add_On(0));
  Probe a(plugins + "a.so");
  a.Get<void (*)(std::int32_t)>("Test_Set_Handshake")(0);
  EXPECT_FALSE(host->Start_Add_On(0));
  EXPECT_FALSE(host->Start_Add_On(0));
  // Each start tries the handshake again, but Start_AddOn is never reached, and the two refusals
  // give a single log line.
  EXPECT_EQ(a.Events(), "Dictate_DBPath\nSend_Additional_Params 1\nSend_Additional_Params 1\n");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("\"Refuser\""), std::string::npos);
  EXPECT_NE(log[0].find("refused the handshake"), std::string::npos);

  EXPECT_TRUE(host->Start_Add_On(1));
  Probe b(plugins + "b.so");
  EXPECT_EQ(b.Events(), "Dictate_DBPath\nStart_AddOn 0 window\n");
}

TEST_F(Add_On_Test, Libraries_That_Cannot_Serve_Are_Named_Once_And_Nothing_Breaks) {
  Describe("1.ini", "Text file", "AddOn-Orvanel", "text.so", "");
  testing::Write_All(plugins + "text.so", "this is no library\n");
  Describe("2.ini", "Other machine", "AddOn-Orvanel", "elf32.so", "");
  // An ELF header of a 32-bit ARM library.
  std::string elf32(52, '\0');
  // The seven bytes are the ELF mark, then 1 for 32-bit, 1 for little-endian and 1 for the header
  // version. The 52 bytes are the full size of a 32-bit header.
  elf32.replace(0, 7, "\x7f" "ELF\x01\x01\x01");
  elf32[16] = 3;   // ET_DYN
  elf32[18] = 40;  // EM_ARM
  elf32[20] = 1;
  testing::Write_All(plugins + "elf32.so", elf32);
  Describe("3.ini", "No entry points", "AddOn-Orvanel", "plain.so", "test_not_an_addon");
  Describe("4.ini", "Vanishing", "AddOn-Orvanel", "gone.so", "test_addon_a");
  auto host = Host();
  // The file goes only after the scan, which would have left out a description whose library is
  // missing.
  fsys::remove(plugins + "gone.so");
  // The second round repeats every failure, so four log lines after eight failed starts show that
  // each add-on is reported once. `found` starts as true to show that the query clears it.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(host->Start_Add_On(i)) << i;
    bool found = true;
    EXPECT_EQ(host->Query_Disk_Metadata(photos, found), "");
    EXPECT_FALSE(found);
    int index = -1;
    EXPECT_FALSE(host->Deliver_Meta_Rec(TAddOn_Meta_Rec{}, index));
  }
  ASSERT_EQ(log.size(), 4u);
  EXPECT_NE(log[0].find("\"Text file\""), std::string::npos);
  EXPECT_NE(log[0].find("cannot be loaded"), std::string::npos);
  EXPECT_NE(log[1].find("\"Other machine\""), std::string::npos);
  EXPECT_NE(log[1].find("cannot be loaded"), std::string::npos);
  EXPECT_NE(log[2].find("exports none of the add-on entry points"), std::string::npos);
  EXPECT_NE(log[3].find("\"Vanishing\""), std::string::npos);
  EXPECT_NE(log[3].find("missing"), std::string::npos);
  EXPECT_FALSE(Probe(plugins + "plain.so").Loaded());  // unloaded again
}

TEST_F(Add_On_Test, Every_Request_Code_And_Error) {
  Describe("a.ini", "A", "AddOn-Orvanel", "a.so", "test_addon_a");
  auto host = Host();
  ASSERT_TRUE(host->Start_Add_On(0));
  Probe a(plugins + "a.so");
  TAddOn_Str255 text;
  TAddOn_Disk_Rec disk;
  std::int32_t count = -5;
  // The result is -1 for success and 0 for failure, and `error` says more: group 0 or disk 0 is a
  // bad parameter (4), while an unknown id fails with error 0.
  struct Case {
    const char* what;
    std::uint8_t code;
    std::int32_t p1, p2;
    std::int32_t result;
    std::uint8_t error;
  } cases[] = {
      {"no operation", 0, 0, 0, -1, 0},
      {"group name", 3, trips, 0, -1, 0},
      {"group name of group 0", 3, 0, 0, 0, 4},
      {"group name of an unknown group", 3, 999, 0, 0, 0},
      {"disk", 4, 0, photos, -1, 0},
      {"disk 0", 4, 0, 0, 0, 4},
      {"unknown disk", 4, 0, 999, 0, 0},
      {"disk count", 5, 0, 0, -1, 0},
      {"metadata of disk 0", 6, 0, 0, 0, 4},
      {"unknown code", 9, 0, 0, 0, 1},
      {"selection without one", 2, 0, 0, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TAddOn_Request r{};
    r.code = c.code;
    r.param1 = c.p1;
    r.param2 = c.p2;
    r.text = &text;
    r.disk = &disk;
    r.count = &count;
    // A value no case expects, so an expected 0 must really have been written by the host.
    r.error = 77;
    EXPECT_EQ(a.Request(r), c.result);
    EXPECT_EQ(r.error, c.error);
  }
  const auto* t = reinterpret_cast<const unsigned char*>(&text);
  // The failing cases ran after the good ones on the same buffers, so this also shows that a
  // failed request leaves earlier text and disk data alone.
  EXPECT_EQ(Str(t, 0, 255), "Trips");
  const auto* d = reinterpret_cast<const unsigned char*>(&disk);
  EXPECT_EQ(I32(d, 0), photos);
  EXPECT_EQ(Str(d, 4, 255), "Holiday [2024]");
  // The name's 256 bytes run from 4 to 259, and the 64-bit size is aligned up to 264. The next
  // string fills 272 to 527, which makes a record 528 bytes.
  EXPECT_EQ(I64(d, 264), 3000);
  EXPECT_EQ(Str(d, 272, 255), "PHOTOS");
  EXPECT_EQ(count, 4);

  // Selecting, and the selection with a disk and a folder below it.
  TAddOn_Request r{};
  r.code = 1;
  r.param1 = trips;
  // A second parameter of -1 selects the group itself; a disk id there selects the disk instead.
  r.param2 = -1;
  EXPECT_EQ(a.Request(r), -1);
  EXPECT_EQ(window.selected, "group " + std::to_string(trips));
  r.param2 = photos;
  EXPECT_EQ(a.Request(r), -1);
  EXPECT_EQ(window.selected, "disk " + std::to_string(photos));
  window.selection = Add_On_Window::Selection{trips, photos, -1};
  r = TAddOn_Request{};
  r.code = 2;
  EXPECT_EQ(a.Request(r), -1);
  EXPECT_EQ(r.param1, trips);
  EXPECT_EQ(r.param2, photos);
  EXPECT_EQ(r.param3, -1);
  EXPECT_EQ(r.param4, -1);
  window.selection = Add_On_Window::Selection{trips, photos, 1};
  EXPECT_EQ(a.Request(r), -1);
  EXPECT_EQ(r.param3, 1);

  // Request 6 sends the disk's media metadata to the add-ons.
  r = TAddOn_Request{};
  r.code = 6;
  r.param2 = audio;
  EXPECT_EQ(a.Request(r), -1);
  // With one add-on in the list it is both the first and the last, so it gets all three tracks.
  EXPECT_EQ(a.Meta_Count(), 3);
}

TEST_F(Add_On_Test, The_Disk_List_Fills_No_More_Than_The_Room_Given) {
  Describe("a.ini", "A", "AddOn-Orvanel", "a.so", "test_addon_a");
  auto host = Host();
  ASSERT_TRUE(host->Start_Add_On(0));
  Probe a(plugins + "a.so");
  auto list = a.Get<std::int32_t (*)(std::int32_t*, TAddOn_Disk_Rec**)>("Test_Disk_List");
  std::vector<TAddOn_Disk_Rec> records(4);
  // The filler makes any byte the host writes, or leaves alone, visible.
  std::memset(records.data(), 0xEE, records.size() * sizeof(TAddOn_Disk_Rec));
  TAddOn_Disk_Rec* address = records.data();
  // The count goes in as the room in records and comes back as the number filled.
  std::int32_t count = 2;
  EXPECT_EQ(list(&count, &address), -1);
  EXPECT_EQ(count, 2);
  const auto* bytes = reinterpret_cast<const unsigned char*>(records.data());
  EXPECT_EQ(I32(bytes, 0), photos);
  EXPECT_EQ(Str(bytes, 4, 255), "Holiday [2024]");
  EXPECT_EQ(bytes[260], 0);  // padding is zero
  EXPECT_EQ(I32(bytes + 528, 0), audio);
  EXPECT_EQ(Str(bytes + 528, 272, 255), "Audio CD");
  EXPECT_EQ(bytes[2 * 528], 0xEE);  // beyond the room: untouched
  // More room than there are disks: the count drops to the four in the catalogue, which is also
  // all the vector can hold.
  count = 10;
  EXPECT_EQ(list(&count, &address), -1);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(list(nullptr, &address), 0);
}

TEST_F(Add_On_Test, A_Query_Joins_The_Texts_Of_The_Add_Ons_In_List_Order) {
  Describe("a.ini", "A", "AddOn-Orvanel", "a.so", "test_addon_a");
  Describe("b.ini", "B", "AddOn-Orvanel", "b.so", "test_addon_b");
  auto host = Host();
  ASSERT_TRUE(host->Load_Add_On(0));
  // Both are loaded ahead of the query, so that the probes can attach and set the answers it will
  // collect.
  ASSERT_TRUE(host->Load_Add_On(1));
  Probe a(plugins + "a.so"), b(plugins + "b.so");
  a.Set_Answer("Director=Anna\n", 1);
  b.Set_Answer("Year=1999\nno key here\n", 1);
  bool found = false;
  const std::string text = host->Query_Disk_Metadata(photos, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(text, "Director=Anna\nYear=1999\nno key here\n");
  const std::string id = std::to_string(photos);
  // A query starts the add-on with -1 where Start_Add_On passes 0, and here the handshake follows
  // the start.
  EXPECT_EQ(a.Events(), "Dictate_DBPath\nStart_AddOn -1 window\nSend_Additional_Params 1\nGetDiskMetadata " + id + "\n");
  const auto rows = Metadata_Rows(text);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].key, "Director");
  EXPECT_EQ(rows[0].value, "Anna");
  // A line without "=" is kept as a row with an empty key and the whole line as its value.
  EXPECT_EQ(rows[2].key, "");
  EXPECT_EQ(rows[2].value, "no key here");

  // A zero result adds nothing; a text filling the whole buffer without its
  // zero ends at the buffer's end.
  a.Set_Answer("ignored", 0);
  // Called directly because Set_Answer would add a zero. The answer is ten bytes longer than the
  // buffer, and only the buffer's worth may come back.
  b.Get<void (*)(const char*, std::size_t, std::int32_t)>("Test_Set_Answer")(
      std::string(TSY_METADATA_BUFFER + 10, 'x').data(), TSY_METADATA_BUFFER + 10, 1);
  EXPECT_EQ(host->Query_Disk_Metadata(photos, found), std::string(TSY_METADATA_BUFFER, 'x'));
}

TEST_F(Add_On_Test, The_First_Record_Of_A_Run_Goes_To_Every_Add_On_The_Rest_To_The_Last) {
  Describe("a.ini", "A", "AddOn-Orvanel", "a.so", "test_addon_a");
  Describe("b.ini", "B", "AddOn-Orvanel", "b.so", "test_addon_b");
  auto host = Host();
  // Nothing was loaded before this call: sending loads, greets and starts the add-ons by itself,
  // so the probes are opened afterwards.
  EXPECT_EQ(host->Send_Disk_Media_Metadata(audio), 3);
  Probe a(plugins + "a.so"), b(plugins + "b.so");
  ASSERT_EQ(a.Meta_Count(), 1);
  ASSERT_EQ(b.Meta_Count(), 3);
  const std::string id = std::to_string(audio);
  EXPECT_EQ(b.Events(), "Dictate_DBPath\nSend_Additional_Params 1\nStart_AddOn -1 window\nAdd_Meta_Rec " + id +
                            "\nAdd_Meta_Rec " + id + "\nAdd_Meta_Rec " + id + "\n");
  // The tracks in order, byte by byte.
  const char* titles[] = {"First Song", "Track02", "Track03"};
  // After two strings at 12 and 268 and the kind byte at 524, six strings of 256 bytes follow from
  // 525 and end at 2060. Three bytes of padding bring the track number to 2064.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const unsigned char* m = b.Meta(i);
    EXPECT_EQ(m[0], 1);
    EXPECT_EQ(I32(m, 4), 0);
    EXPECT_EQ(I32(m, 8), audio);
    EXPECT_EQ(m[12], 0);
    EXPECT_EQ(m[268], 0);
    EXPECT_EQ(m[524], 1);
    EXPECT_EQ(Str(m, 525, 255), "Some Band");
    EXPECT_EQ(Str(m, 781, 255), "Best Of");
    EXPECT_EQ(Str(m, 1037, 255), "1999");
    EXPECT_EQ(Str(m, 1293, 255), "Rock");
    EXPECT_EQ(Str(m, 1549, 255), "Audio CD");
    EXPECT_EQ(Str(m, 1805, 255), titles[i]);
    EXPECT_EQ(m[2061] | m[2062] | m[2063], 0);
    EXPECT_EQ(I32(m, 2064), i + 1);
  }
  // Comparing whole records works because padding and unused text are the same in both.
  EXPECT_EQ(std::memcmp(a.Meta(0), b.Meta(0), sizeof(TAddOn_Meta_Rec)), 0);

  // Tagged MP3 and Ogg files: those with an artist and a title, in listing
  // order (the rows were saved in the reverse of the order they were added).
  EXPECT_EQ(host->Send_Disk_Media_Metadata(music), 2);
  // The second run adds to the three tracks already recorded, so its records are at 3 and 4.
  ASSERT_EQ(b.Meta_Count(), 5);
  const unsigned char* ogg = b.Meta(3);
  EXPECT_EQ(Str(ogg, 525, 255), "Other");
  EXPECT_EQ(Str(ogg, 781, 255), "Album Other");
  EXPECT_EQ(Str(ogg, 1805, 255), "song2");
  EXPECT_EQ(Str(ogg, 1549, 255), "OGG file");
  EXPECT_EQ(I32(ogg, 2064), 0);  // "3/12" is no number
  const unsigned char* mp3 = b.Meta(4);
  EXPECT_EQ(Str(mp3, 1805, 255), "Song One");
  EXPECT_EQ(Str(mp3, 1549, 255), "MP3 file");
  EXPECT_EQ(Str(mp3, 1037, 255), "2001");
  EXPECT_EQ(Str(mp3, 1293, 255), "Pop");
  EXPECT_EQ(I32(mp3, 2064), 3);

  // An audio CD whose name has no "/" sends nothing.
  Set(audio, "Name", std::string("Some Band - Best Of"));
  EXPECT_EQ(host->Send_Disk_Media_Metadata(audio), 0);
  EXPECT_EQ(host->Send_Disk_Media_Metadata(empty), 0);
}

TEST_F(Add_On_Test, A_Movie_Description_Goes_To_Every_Add_On) {
  Describe("a.ini", "A", "AddOn-Orvanel", "a.so", "test_addon_a");
  Describe("b.ini", "B", "AddOn-Orvanel", "b.so", "test_addon_b");
  auto host = Host();
  EXPECT_TRUE(host->Deliver_Movie_Description(trips, photos));
  // An unknown disk is refused before anything is sent: both counts below stay at 1.
  EXPECT_FALSE(host->Deliver_Movie_Description(trips, 999));
  Probe a(plugins + "a.so"), b(plugins + "b.so");
  ASSERT_EQ(a.Meta_Count(), 1);
  ASSERT_EQ(b.Meta_Count(), 1);
  const unsigned char* m = a.Meta(0);
  // Kind 2 marks a movie, where the tracks above carry 1. Here the group and disk names are filled
  // in, and the disk name serves as the title too.
  EXPECT_EQ(m[524], 2);
  EXPECT_EQ(I32(m, 4), trips);
  EXPECT_EQ(I32(m, 8), photos);
  EXPECT_EQ(Str(m, 12, 255), "Trips");
  EXPECT_EQ(Str(m, 268, 255), "Holiday [2024]");
  EXPECT_EQ(Str(m, 525, 255), "Holiday [2024]");
}

TEST(Add_On_Records, Texts_Are_Cut_On_A_Character_Boundary) {
  TAddOn_Str255 field;
  // 127 two-byte letters (254 bytes) and one more: the last does not fit.
  std::string text;
  for (int i = 0; i < 128; ++i) text += "\xC3\xA9";
  Store_Text(field, text);
  EXPECT_EQ(field.length, 254);
  // The field has room for 255 bytes, but the 255th would be the first half of a letter, so 254
  // are kept.
  EXPECT_EQ(Text_Of(field), text.substr(0, 254));
  Store_Text(field, "abc");
  EXPECT_EQ(field.length, 3);
  // The longer text before it would show here if storing did not clear what follows the new one.
  EXPECT_EQ(field.text[3], 0);
  // A length byte past a string[50] field is read as the whole field.
  TAddOn_Host_Info info;
  // With every byte set and no zero in the field, only the cap on the length can end the text at
  // 50.
  std::memset(&info, 'z', sizeof info);
  info.version.length = 200;
  EXPECT_EQ(TADDON_STR_SIZE(info.version), 50u);
}

// ---- External analysers ----

TEST_F(Add_On_Test, An_Analyser_Runs_After_The_Tables_Are_Exported) {
  settings::Message_Catalogue messages;
  const std::string documents = dir.path() + "/Documents/";
  const std::string marker = dir.path() + "/ran";
  // The count is written to a temporary name and then moved, so once the marker exists its content
  // is complete.
  Write_Program(plugins + "analyse", "#!/bin/sh\ncount=$(ls \"" + documents + "\" | wc -l)\necho \"$count\" > \"" +
                                         marker + ".tmp\"\nmv \"" + marker + ".tmp\" \"" + marker + "\"\n");
  testing::Write_All(plugins + "a.ini", "[Plugin_Info]\nTSY_Version=2\nName=Count\nType=Base_Receiver\nPath=analyse\n");
  testing::Write_All(plugins + "b.ini", "[Plugin_Info]\nTSY_Version=2\nName=Folder\nType=Base_Receiver\n");
  const Add_On_Scan scan = Scan();
  ASSERT_EQ(scan.list.Count, 2);
  std::string error, opened;
  auto open = [&](const std::string& f) { opened = f; };
  EXPECT_EQ(Run_External_Analyser(scan.list.Items[0], *dm, messages, documents, open, error),
            Analyser_Result::Started);
  // The analyser runs on its own after Started is returned, so the test polls for up to 500 times
  // 10 ms, about five seconds.
  for (int i = 0; i < 500 && !fsys::exists(marker); ++i) ::usleep(10000);
  EXPECT_EQ(testing::Read_All(marker), "7\n");  // the seven tables were there first
  EXPECT_EQ(opened, "");
  // Without a program to run, the exported folder is opened for the user instead.
  EXPECT_EQ(Run_External_Analyser(scan.list.Items[1], *dm, messages, documents, open, error),
            Analyser_Result::Opened_Folder);
  EXPECT_EQ(opened, documents);

  // A failed export stops the analyser.
  fsys::remove(marker);
  // A plain file stands where the export needs a folder, so the tables cannot be written.
  testing::Write_All(dir.path() + "/Blocked", "a file where the folder should be");
  EXPECT_EQ(Run_External_Analyser(scan.list.Items[0], *dm, messages, dir.path() + "/Blocked/", open, error),
            Analyser_Result::Export_Failed);
  EXPECT_EQ(prompter.Keys().back(), "err_Cant_Write_On_Disk");
  ::usleep(100000);
  // The old marker was removed first, and the short wait gives a wrongly started analyser time to
  // leave a new one.
  EXPECT_FALSE(fsys::exists(marker));
}

}  // namespace
}  // namespace tessary::extensions
