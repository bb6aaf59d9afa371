// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scanning/audio_cd_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>

#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/scanning/scanner.h"
#include "fake_platform.h"
#include "test_support.h"

namespace tessary::scanning {
namespace {

using platform::Cd_Msf;
using platform::Cd_Toc;
using platform::Scsi_Answer;
using platform::Scsi_Outcome;
using Bytes = std::vector<std::uint8_t>;

Cd_Toc Toc(std::initializer_list<Cd_Msf> starts, Cd_Msf lead_out, bool audio = true) {
  Cd_Toc toc;
  for (const Cd_Msf& s : starts) toc.tracks.push_back({s, audio});
  toc.lead_out = lead_out;
  return toc;
}

// READ TOC answer (MSF) of the two-track disc: 00:02:00, 03:30:00, lead-out
// 07:00:00; ADR 1, control 0 (audio).
const Bytes kTwo_Track_Toc = {
    0x00, 0x1A, 0x01, 0x02,                          // length 26, tracks 1 to 2
    0x00, 0x10, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00,  // track 1
    0x00, 0x10, 0x02, 0x00, 0x00, 0x03, 0x1E, 0x00,  // track 2
    0x00, 0x10, 0xAA, 0x00, 0x00, 0x07, 0x00, 0x00,  // lead-out
};

// INQUIRY answer: peripheral type 5, then vendor, product, revision and
// vendor-specific texts at their offsets.
Bytes Inquiry_Answer() {
  Bytes b(96, 0);
  b[0] = 0x05;
  const std::string texts = "HL-DT-ST" "DVDRAM GH24NSD1 " "LG00" "2021/06/07 11:22    ";
  std::copy(texts.begin(), texts.end(), b.begin() + 8);
  return b;
}

// A drive that answers from a script; records what it was asked.
class Fake_Cd_Devices : public platform::Cd_Devices {
 public:
  std::vector<std::string> devices = {"/dev/fake-sr0"};
  Scsi_Answer inquiry{Scsi_Outcome::Done, 0, Inquiry_Answer()};
  Scsi_Answer toc{Scsi_Outcome::Done, 0, kTwo_Track_Toc};
  std::optional<Cd_Toc> control_toc;
  std::vector<std::string> calls;

  std::vector<std::string> List_Cd_Devices() override {
    calls.push_back("list");
    return devices;
  }
  Scsi_Answer Scsi_Read(const std::string& device, const Bytes& cdb, std::size_t length) override {
    calls.push_back(device + (cdb[0] == 0x12 ? " inquiry " : " toc ") + std::to_string(length));
    return cdb[0] == 0x12 ? inquiry : toc;
  }
  platform::Scsi_Address Address_Of(const std::string&) override { return {1, 2, 0}; }
  std::optional<Cd_Toc> Read_Toc_Control(const std::string& device) override {
    calls.push_back(device + " control");
    return control_toc;
  }
};

TEST(Audio_Cd_Data, Disc_Id_Of_Tables_Of_Contents) {
  struct Case {
    const char* what;
    Cd_Toc toc;
    std::uint32_t id;
  } cases[] = {
      // n = 2 + (2 + 1 + 0) = 5, t = 420 - 2 = 418.
      {"two audio tracks", Toc({{0, 2, 0}, {3, 30, 0}}, {7, 0, 0}), 0x0501A202},
      // One data track: n = 2, t = 3600 - 2 = 3598 = 0xE0E, one track.
      {"data CD", Toc({{0, 2, 0}}, {60, 0, 0}, false), 0x020E0E01},
      // 2 s, 245 s, 540 s: n = 2 + 11 + 9 = 22; t = 754 - 2 = 752 = 0x2F0;
      // frames play no part.
      {"three tracks", Toc({{0, 2, 0}, {4, 5, 32}, {9, 0, 10}}, {12, 34, 56}), 0x1602F003},
      // A first track that does not start at 2 s: t counts from it.
      {"late first track", Toc({{0, 32, 0}}, {1, 0, 0}), 0x05001C01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CDDB_Disc_Id(c.toc), c.id);
  }
  EXPECT_EQ(CDDB_Disc_Id(Cd_Toc{}), 0u);
}

TEST(Audio_Cd_Data, Frames_To_Msf) {
  struct Case {
    int frames;
    Cd_Msf msf;
  } cases[] = {{0, {0, 0, 0}}, {150, {0, 2, 0}}, {15600, {3, 28, 0}}, {15749, {3, 29, 74}},
               {4500 * 80 + 74, {80, 0, 74}}};
  for (const Case& c : cases) {
    const Cd_Msf m = Frames_To_MSF(c.frames);
    EXPECT_EQ(m.minute, c.msf.minute) << c.frames;
    EXPECT_EQ(m.second, c.msf.second) << c.frames;
    EXPECT_EQ(m.frame, c.msf.frame) << c.frames;
  }
}

TEST(Audio_Cd_Data, Toc_Answers_Decoded_From_Bytes) {
  const auto toc = Parse_Toc_Answer(kTwo_Track_Toc);
  ASSERT_TRUE(toc);
  ASSERT_EQ(toc->tracks.size(), 2u);
  EXPECT_EQ(toc->first_track, 1);
  EXPECT_EQ(toc->tracks[1].start.Frames(), 3 * 4500 + 30 * 75);
  EXPECT_TRUE(toc->tracks[0].audio);
  EXPECT_EQ(toc->lead_out.Frames(), 7 * 4500);

  // A CD-Extra: two audio tracks and a data track (control 4) from track 1.
  Bytes extra = {0x00, 0x22, 0x01, 0x03,
                 0x00, 0x10, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00,
                 0x00, 0x10, 0x02, 0x00, 0x00, 0x03, 0x1E, 0x00,
                 0x00, 0x14, 0x03, 0x00, 0x00, 0x08, 0x00, 0x00,
                 0x00, 0x14, 0xAA, 0x00, 0x00, 0x20, 0x00, 0x00};
  const auto with_data = Parse_Toc_Answer(extra);
  ASSERT_TRUE(with_data);
  EXPECT_TRUE(with_data->tracks[1].audio);
  EXPECT_FALSE(with_data->tracks[2].audio);

  // Answers that give no table: no tracks, 100 tracks, a lead-out before the
  // last track, an answer cut short, seconds out of range.
  Bytes no_tracks = {0x00, 0x02, 0x01, 0x00};
  Bytes hundred(4 + 8 * 101, 0);
  hundred[0] = static_cast<std::uint8_t>((hundred.size() - 2) >> 8);
  hundred[1] = static_cast<std::uint8_t>((hundred.size() - 2) & 0xff);
  hundred[2] = 1;
  hundred[3] = 100;
  for (int i = 0; i < 101; ++i) hundred[4 + 8 * i + 5] = static_cast<std::uint8_t>(i);
  Bytes early_lead_out = kTwo_Track_Toc;
  early_lead_out[4 + 16 + 5] = 0x01;  // 01:00:00, before track 2
  Bytes cut(kTwo_Track_Toc.begin(), kTwo_Track_Toc.end() - 8);
  cut[1] = 0x12;
  Bytes short_header = kTwo_Track_Toc;
  short_header[1] = 0x10;  // announces less than three descriptors
  Bytes bad_second = kTwo_Track_Toc;
  bad_second[4 + 8 + 6] = 60;
  Bytes lead_out_first = kTwo_Track_Toc;
  lead_out_first[4 + 16 + 5] = 0x00;
  lead_out_first[4 + 16 + 6] = 0x01;  // 00:01:00, before track 1
  for (const Bytes& b : {no_tracks, hundred, early_lead_out, lead_out_first, cut, short_header,
                         bad_second, Bytes{}}) {
    EXPECT_FALSE(Parse_Toc_Answer(b)) << b.size();
  }
}

TEST(Audio_Cd_Data, Drive_Table_From_Inquiry) {
  Fake_Cd_Devices devices;
  devices.devices = {"/dev/fake-sr0", "/dev/fake-sr1"};
  std::string error;
  auto drives = Enumerate_CD_Drives(devices, 2, error);
  ASSERT_TRUE(drives);
  ASSERT_EQ(drives->size(), 2u);
  const Cd_Drive& d = (*drives)[0];
  EXPECT_EQ(d.device, "/dev/fake-sr0");
  EXPECT_EQ(d.vendor, "HL-DT-ST");
  EXPECT_EQ(d.product, "DVDRAM GH24NSD1 ");
  EXPECT_EQ(d.revision, "LG00");
  EXPECT_EQ(d.vendor_specific, "2021/06/07 11:22    ");
  EXPECT_EQ(d.Description(), "HL-DT-STDVDRAM GH24NSD1 LG002021/06/07 11:22    ");
  EXPECT_EQ(d.address.host_adapter, 1);
  EXPECT_EQ(d.address.target, 2);
  EXPECT_EQ(devices.calls[1], "/dev/fake-sr0 inquiry 100");

  // A drive that does not answer keeps its place with empty texts.
  devices.inquiry = {Scsi_Outcome::Refused, 1, {}};
  drives = Enumerate_CD_Drives(devices, 0, error);
  ASSERT_TRUE(drives);
  ASSERT_EQ(drives->size(), 2u);
  EXPECT_EQ((*drives)[1].device, "/dev/fake-sr1");
  EXPECT_EQ((*drives)[1].Description(), "");

  // ASPI does not exist here.
  EXPECT_FALSE(Enumerate_CD_Drives(devices, 1, error));
  EXPECT_EQ(error, kNo_Usable_Interface);
  // Values outside 0 to 2 count as automatic.
  EXPECT_EQ(Cd_Interface_Of(7), Cd_Interface::Automatic);
  EXPECT_EQ(Cd_Interface_Of(-1), Cd_Interface::Automatic);
}

class Read_Audio_Cd_Test : public ::testing::Test {
 protected:
  Read_Audio_Cd_Test() {
    texts.texts = {{"cap_Error", "Error!"}, {"err_Wrong_CDInterface", "Current CD Interface..."}};
  }
  std::optional<Audio_Cd_Data> Read(const std::string& device = "/dev/fake-sr0", int setting = 2) {
    return Read_Audio_CD(devices, device, setting, prompter, texts);
  }
  Fake_Cd_Devices devices;
  testing::Scripted_Prompter prompter;
  testing::Fake_Texts texts;
};

TEST_F(Read_Audio_Cd_Test, Reads_Through_The_Pass_Through) {
  const auto data = Read();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->cddb_id, 0x0501A202u);
  EXPECT_EQ(data->track_count, 2);
  EXPECT_EQ(data->toc.tracks.size(), 2u);
  EXPECT_TRUE(prompter.records.empty());
  EXPECT_EQ(devices.calls.back(), "/dev/fake-sr0 toc 804");
}

TEST_F(Read_Audio_Cd_Test, Falls_Back_To_The_Control_Calls_When_Refused) {
  for (const Scsi_Outcome refusal : {Scsi_Outcome::Refused, Scsi_Outcome::Cannot_Open}) {
    devices.toc = {refusal, 13, {}};
    devices.control_toc = Toc({{0, 2, 0}, {3, 30, 0}}, {7, 0, 0});
    const auto data = Read();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->cddb_id, 0x0501A202u);
    EXPECT_EQ(devices.calls.back(), "/dev/fake-sr0 control");
  }
  EXPECT_TRUE(prompter.records.empty());

  // Neither way reads the table: the interface message, no data.
  devices.control_toc.reset();
  EXPECT_FALSE(Read());
  EXPECT_EQ(prompter.Keys(), std::vector<std::string>{"err_Wrong_CDInterface"});
  EXPECT_EQ(prompter.records[0].prompt.caption, "Error!");
}

TEST_F(Read_Audio_Cd_Test, No_Data_Paths) {
  // Not a CD drive (a hard disk's partition, a folder): no data, no message.
  EXPECT_FALSE(Read("/dev/sda1"));
  EXPECT_FALSE(Read(""));
  EXPECT_TRUE(prompter.records.empty());

  // An empty tray or a drive short of resources: no data, no message, and
  // the control calls are not tried.
  for (const Scsi_Outcome o : {Scsi_Outcome::Io_Error, Scsi_Outcome::No_Resources}) {
    devices.toc = {o, 5, {}};
    EXPECT_FALSE(Read());
  }
  EXPECT_TRUE(prompter.records.empty());
  EXPECT_EQ(std::count(devices.calls.begin(), devices.calls.end(), "/dev/fake-sr0 control"), 0);

  // A table that makes no sense, through either way: no data.
  devices.toc = {Scsi_Outcome::Done, 0, {0x00, 0x02, 0x01, 0x00}};
  EXPECT_FALSE(Read());
  devices.toc = {Scsi_Outcome::Refused, 1, {}};
  devices.control_toc = Toc({{0, 2, 0}, {3, 30, 0}}, {0, 1, 0});  // lead-out first
  EXPECT_FALSE(Read());
  devices.control_toc = Cd_Toc{};  // no tracks
  EXPECT_FALSE(Read());
  EXPECT_TRUE(prompter.records.empty());

  // Any other error of the call is shown with its number.
  devices.toc = {Scsi_Outcome::Failed, 16, {}};
  EXPECT_FALSE(Read());
  ASSERT_EQ(prompter.records.size(), 1u);
  EXPECT_EQ(prompter.records[0].prompt.text, "IO Error: 16\n\r");
  EXPECT_EQ(prompter.records[0].prompt.caption, "Error!");

  // ASPI: the interface message, for any device.
  prompter.records.clear();
  devices.toc = {Scsi_Outcome::Done, 0, kTwo_Track_Toc};
  EXPECT_FALSE(Read("/dev/fake-sr0", 1));
  EXPECT_FALSE(Read("/dev/sda1", 1));
  EXPECT_EQ(prompter.Keys(),
            (std::vector<std::string>{"err_Wrong_CDInterface", "err_Wrong_CDInterface"}));
}

// The scanner with a fake drive holding an audio CD: the id and track count
// go to the disk row, the durations to the track files' tags.
class Audio_Cd_Scan_Test : public ::testing::Test {
 protected:
  Audio_Cd_Scan_Test() {
    texts.texts = {{"cap_New_Folder_Name", "Common"}};
    dm = std::make_unique<catalogue::TDM>(dir.path(), texts, prompter, fs, clock);
    dm->Ensure_Version_Mark();
    EXPECT_EQ(dm->Open_Catalogue(), catalogue::Open_Status::Opened);
    cache = std::make_unique<catalogue::Listing_Cache>(*dm);
  }

  std::int32_t Add(const std::string& label, int expected_tracks = 3) {
    auto& drive = volumes.Add_Drive(root, platform::Drive_Kind::Cd_Rom, label, 0x0102, "CDFS",
                                    132, 0, &walker);
    drive.info->device = "/dev/fake-sr0";
    Scan_Context c{*dm, *cache, volumes, progress, prompter, {}, nullptr, {}, {}};
    Audio_Cd_Reader reader(devices, volumes, 2, prompter, texts);
    reader.Attach(c);
    catalogue::T_Disk_Params p;
    p.Path = root;
    p.Name = "Album";
    p.Heading_ID = 1;
    p.Volume_Label = label;
    p.File_System = "CDFS";
    p.Disk_Size = 132;
    p.CDType = 2;
    const std::int32_t id = Add_Scanned_Disk(c, p, {});
    EXPECT_EQ(p.Track_Count, expected_tracks);
    return id;
  }

  // Tag type → value of each file, by name.
  std::map<std::string, std::map<int, std::string>> Tags(std::int32_t id) {
    std::map<std::string, std::map<int, std::string>> out;
    catalogue::TDm_Disk* l = cache->Get_Listing(id).get();
    EXPECT_TRUE(l);
    if (!l) return out;
    for (std::size_t r = 0; r < l->Files_T.Row_Count(); ++r) {
      const auto file_id = static_cast<std::int32_t>(l->Files_T.Int(l->fi.ID, r));
      const std::string name(l->Files_T.Text(l->fi.Name, r));
      for (std::uint8_t type : {0, 1}) {
        if (auto v = l->Get_Tag({id, file_id, 0, type, ""})) out[name][type] = *v;
      }
      EXPECT_EQ(l->Files_T.Int(l->fi.UF, r), out.count(name) ? 3 : 0);
    }
    return out;
  }

  testing::Temp_Dir dir;
  testing::Fake_Texts texts;
  testing::Scripted_Prompter prompter;
  platform::Posix_File_System fs;
  platform::Fixed_Clock clock{0};
  std::unique_ptr<catalogue::TDM> dm;
  std::unique_ptr<catalogue::Listing_Cache> cache;
  testing::Fake_Volumes volumes;
  testing::Counting_Progress progress;
  Fake_Cd_Devices devices;
  const std::string root = "/dev/fake-sr0/";
  // 00:02:00, 03:30:00, 05:00:40, lead-out 07:00:00.
  Cd_Toc toc = Toc({{0, 2, 0}, {3, 30, 0}, {5, 0, 40}}, {7, 0, 0});
  platform::Audio_Cd_Walker walker{root, toc};
};

TEST_F(Audio_Cd_Scan_Test, Stores_Id_Count_And_Track_Tags) {
  devices.toc = {Scsi_Outcome::Refused, 1, {}};
  devices.control_toc = toc;
  const std::int32_t id = Add("Audio CD");
  ASSERT_GT(id, 0);
  ASSERT_TRUE(dm->Locate_Disk(id));
  // n = 2 + 3 + 3 = 8; t = 420 - 2 = 418.
  EXPECT_EQ(dm->CD_T.FieldByName("CDDB_ID").AsInteger(), 0x0801A203);
  EXPECT_EQ(dm->CD_T.FieldByName("Track_Count").AsInteger(), 3);
  EXPECT_EQ(dm->CD_T.FieldByName("HaveTags").AsInteger(), 1);

  // Track 1: 150 to 15750 (3:28); track 2: 15750 to 22540 (1:30, 40
  // frames); track 3: 22540 to 31500 (1:59, 35 frames).
  const auto tags = Tags(id);
  const std::map<std::string, std::map<int, std::string>> expected = {
      {"Track01.cda", {{0, "3:28"}, {1, "3:28-00-150-15750"}}},
      {"Track02.cda", {{0, "1:30"}, {1, "1:30-01-15750-22540"}}},
      {"Track03.cda", {{0, "1:59"}, {1, "1:59-02-22540-31500"}}},
  };
  EXPECT_EQ(tags, expected);
  EXPECT_TRUE(prompter.records.empty());
}

TEST_F(Audio_Cd_Scan_Test, A_Disc_Not_Labelled_Audio_Cd_Gets_No_Tags) {
  devices.toc = {Scsi_Outcome::Done, 0, {}};
  // The pass-through answer of the same three tracks.
  Bytes b = {0x00, 0x22, 0x01, 0x03};
  for (const auto& [track, m, s, f] : std::vector<std::array<int, 4>>{
           {1, 0, 2, 0}, {2, 3, 30, 0}, {3, 5, 0, 40}, {0xAA, 7, 0, 0}}) {
    for (int v : {0, 0x10, track, 0, 0, m, s, f}) b.push_back(static_cast<std::uint8_t>(v));
  }
  devices.toc.data = b;
  const std::int32_t id = Add("MIXED");
  ASSERT_GT(id, 0);
  ASSERT_TRUE(dm->Locate_Disk(id));
  EXPECT_EQ(dm->CD_T.FieldByName("CDDB_ID").AsInteger(), 0x0801A203);
  EXPECT_EQ(dm->CD_T.FieldByName("HaveTags").AsInteger(), 0);
  EXPECT_TRUE(Tags(id).empty());
}

TEST_F(Audio_Cd_Scan_Test, No_Disc_Data_Leaves_The_Disk_Without_Id) {
  devices.toc = {Scsi_Outcome::Io_Error, 5, {}};
  const std::int32_t id = Add("Audio CD", 0);
  ASSERT_GT(id, 0);
  ASSERT_TRUE(dm->Locate_Disk(id));
  EXPECT_EQ(dm->CD_T.FieldByName("CDDB_ID").AsInteger(), 0);
  EXPECT_EQ(dm->CD_T.FieldByName("Track_Count").AsInteger(), 0);
  EXPECT_TRUE(Tags(id).empty());
}

}  // namespace
}  // namespace tessary::scanning
