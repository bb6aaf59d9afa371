// SPDX-License-Identifier: GPL-3.0-or-later
// The example add-on "Disk notes", loaded as the program loads it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/extensions/addon_host.h"
#include "core/settings/settings.h"
#include "extensions/extension_fixture.h"

namespace tessary::extensions {
namespace {

namespace fsys = std::filesystem;

// Loads the shipped metadata add-on from a copy of its two files, sends it records of the
// fixture's disks and compares its answers. The fixture points XDG_DATA_HOME into the temporary
// folder, so the notes file lands there and a second host can read it back. That second host
// stands for a restart of the program. Another test scans the shipped folder itself and switches
// the add-on on through the settings.
const std::string kShipped = std::string(TESSARY_PROGRAM_DIR) + "/Plugins/";

class Select_Window : public Add_On_Window {
 public:
  TAddOn_Window Window_Handle() override { return 0; }
  void Select_Group(std::int32_t) override {}
  void Select_Disk(std::int32_t) override {}
  std::optional<Selection> Current_Selection() override { return selection; }
  std::optional<Selection> selection;
};

class Disk_Notes_Test : public Extension_Catalogue {
 protected:
  Disk_Notes_Test() {
    // The text is copied at once, because getenv's pointer need not survive the setenv below.
    // saved_ stays without a value when the variable was unset, so the destructor can tell that
    // from an empty value.
    const char* old = std::getenv("XDG_DATA_HOME");
    if (old != nullptr) saved_ = old;
    data_ = dir.path() + "/data";
    ::setenv("XDG_DATA_HOME", data_.c_str(), 1);
    plugins_ = dir.path() + "/Plugins/";
    fsys::create_directories(plugins_);
    fsys::copy_file(kShipped + "disk_notes.so", plugins_ + "disk_notes.so");
    fsys::copy_file(kShipped + "disk_notes.ini", plugins_ + "disk_notes.ini");
  }
  ~Disk_Notes_Test() override {
    if (saved_) {
      ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
  }
  // Scans the folder anew on each call. The host is given raw pointers to the catalogue, cache and
  // window, and its log callback holds this, so it must not outlive the fixture.
  std::unique_ptr<Add_On_Host> Host() {
    Add_On_Scan scan = Scan_Add_Ons({{plugins_, true}});
    EXPECT_EQ(scan.list.Count, 1);
    auto host = std::make_unique<Add_On_Host>(std::move(scan.list), [this](const std::string& l) { log.push_back(l); });
    host->Set_Catalogue(dm.get(), cache.get());
    host->Set_Window(&window);
    return host;
  }
  // An add-on that answers with nothing still counts as found: the first query for the audio disk
  // expects found to be true and the text to be empty.
  std::string Query(Add_On_Host& host, std::int32_t disk) {
    bool found = false;
    std::string text = host.Query_Disk_Metadata(disk, found);
    EXPECT_TRUE(found);
    return text;
  }

  std::optional<std::string> saved_;
  std::string data_, plugins_;
  std::vector<std::string> log;
  Select_Window window;
};

TEST_F(Disk_Notes_Test, Keeps_The_Records_It_Is_Given_And_Answers_With_Them) {
  // Artist and album come from the two halves of the disk name, year and genre from its
  // description. Track 2's alternative name is only its duration, 2:30, so the file name stands in
  // as the title, as for track 3, which has no tags.
  const std::string audio_notes =
      "Artist=Some Band\nAlbum=Best Of\nYear=1999\nGenre=Rock\nMedia=Audio CD\n"
      "Track 1=First Song\nTrack 2=Track02\nTrack 3=Track03\n";
  {
    auto host = Host();
    EXPECT_EQ(Query(*host, audio), "");
    EXPECT_EQ(host->Send_Disk_Media_Metadata(audio), 3);
    EXPECT_EQ(Query(*host, audio), audio_notes);
    // Sent again: nothing is kept twice.
    host->Send_Disk_Media_Metadata(audio);
    EXPECT_EQ(Query(*host, audio), audio_notes);
    // Chosen in the menu, it has the selected disk's metadata sent.
    window.selection = Add_On_Window::Selection{trips, music, -1};
    EXPECT_TRUE(host->Start_Add_On(0));
    // Only song1 and song2 give records: song3 has no artist, song4 no tag body, and readme.txt is
    // not music. song2 has no title, so its file name is used. Year=2001 and Genre=Pop, the same
    // in both, stand once.
    EXPECT_EQ(Query(*host, music),
              "Artist=Other\nAlbum=Album Other\nYear=2001\nGenre=Pop\nMedia=OGG file\nTitle=song2\n"
              "Artist=Band\nAlbum=Album Band\nMedia=MP3 file\nTrack 3=Song One\n");
    EXPECT_TRUE(host->Deliver_Movie_Description(trips, photos));
    EXPECT_EQ(Query(*host, photos), "Movie=Holiday [2024]\nGroup=Trips\n");
  }
  // The notes are in the user's data folder and read back after a restart.
  const std::string file = testing::Read_All(data_ + "/tessary/disk_notes.txt");
  EXPECT_NE(file.find(dm->Database_Folder() + "\t" + std::to_string(audio) + "\tTrack 1=First Song\n"),
            std::string::npos);
  // The first host went with its block, so these answers can come only from the notes file.
  auto host = Host();
  EXPECT_EQ(Query(*host, audio), audio_notes);
  EXPECT_TRUE(log.empty());
  const auto rows = Metadata_Rows(Query(*host, audio));
  // Five lines about the album and three tracks make eight rows, so index 5 is the first track.
  // ASSERT stops the test before a short list is indexed.
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[5].key, "Track 1");
  EXPECT_EQ(rows[5].value, "First Song");
}

TEST_F(Disk_Notes_Test, The_Shipped_Add_On_Is_Off_Until_Switched_On_By_Name) {
  settings::Settings settings(dir.File("tessary.ini"));
  // Holds the settings by reference, so the second scan sees the switch made after the first.
  auto enabled = [&](const std::string& name, bool user) { return Add_On_Enabled(settings, name, user); };
  Add_On_Scan scan = Scan_Add_Ons({{kShipped, false}}, enabled);
  EXPECT_EQ(scan.list.Count, 0);
  ASSERT_EQ(scan.off.size(), 1u);
  EXPECT_EQ(scan.off[0].Name, "Disk notes");
  Set_Add_On_Enabled(settings, "Disk notes", true);
  scan = Scan_Add_Ons({{kShipped, false}}, enabled);
  ASSERT_EQ(scan.list.Count, 1);
  EXPECT_EQ(scan.list.Items[0].Type, kAdd_On_Metadata);
  EXPECT_EQ(scan.list.Items[0].Path, kShipped + "disk_notes.so");
}

}  // namespace
}  // namespace tessary::extensions
