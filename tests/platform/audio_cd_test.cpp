// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/audio_cd.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/base/coding.h"
#include "core/platform/file_crc32.h"

namespace tessary::platform {
namespace {

// Checks how an audio CD's table of contents becomes a serial number and a folder of small track
// files. Toc builds the table from track starts and a lead-out in minutes, seconds and frames, so
// the serial and track file tests need no drive. The walker's checksum and the file it opens must
// both agree with the bytes that Cda_File_Bytes gives for the same track.
Cd_Toc Toc(std::initializer_list<Cd_Msf> starts, Cd_Msf lead_out) {
  Cd_Toc toc;
  for (const Cd_Msf& s : starts) toc.tracks.push_back({s, true});
  toc.lead_out = lead_out;
  return toc;
}

TEST(Audio_Cd, Serial_Of_The_Table_Of_Contents) {
  // A packed start is not a frame count: 0:02:00 packs to 512 but is 150 frames. The one-track
  // case uses both: 512 + (4505 - 150) = 4867.
  struct Case {
    Cd_Toc toc;
    std::uint32_t serial;
  } cases[] = {
      // Three tracks: the sum of the packed starts only.
      {Toc({{0, 2, 0}, {3, 30, 10}, {7, 1, 74}}, {10, 0, 0}),
       (0u << 16 | 2u << 8 | 0u) + (3u << 16 | 30u << 8 | 10u) + (7u << 16 | 1u << 8 | 74u)},
      // Two tracks: plus lead-out frames minus the first track's frames.
      {Toc({{0, 2, 0}, {3, 30, 0}}, {7, 0, 0}),
       (0u << 16 | 2u << 8) + (3u << 16 | 30u << 8) + (7u * 4500 - 2u * 75)},
      // One track.
      {Toc({{0, 2, 0}}, {1, 0, 5}), (2u << 8) + (4500u + 5 - 150)},
  };
  for (const Case& c : cases) EXPECT_EQ(Audio_Cd_Serial(c.toc), c.serial);
}

TEST(Audio_Cd, Track_Files_Of_The_Root) {
  Cd_Toc toc = Toc({{0, 2, 0}, {3, 30, 0}, {5, 0, 0}}, {7, 0, 0});
  Audio_Cd_Walker walker("/dev/sr0/", toc);
  std::vector<std::string> names;
  EXPECT_EQ(walker
                .List_Directory("/dev/sr0",
                                [&](const Directory_Entry& e) {
                                  names.push_back(e.name);
                                  EXPECT_EQ(e.size, 44);
                                  EXPECT_FALSE(e.is_folder);
                                  EXPECT_TRUE(e.Readable_Content());
                                  return true;
                                })
                .result,
            List_Result::Ok);
  EXPECT_EQ(names, (std::vector<std::string>{"Track01.cda", "Track02.cda", "Track03.cda"}));
  EXPECT_EQ(
      walker.List_Directory("/dev/sr0/sub", [](const Directory_Entry&) { return true; }).result,
      List_Result::Unreadable);

  // The second track file: RIFF/CDDA header, track 2, serial, start and length.
  const std::string bytes = Cda_File_Bytes(toc, 1, Audio_Cd_Serial(toc));
  ASSERT_EQ(bytes.size(), 44u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 8), "CDDAfmt ");
  EXPECT_EQ(Load_Fixed<std::uint16_t>(bytes.data() + 22), 2);
  EXPECT_EQ(Load_Fixed<std::uint32_t>(bytes.data() + 24), Audio_Cd_Serial(toc));
  // There are 75 frames to a second. Track 2 starts at 3:30:00, which is 15750 frames, less the
  // 150 before the first track: 15600.
  EXPECT_EQ(Load_Fixed<std::uint32_t>(bytes.data() + 28), 210u * 75 - 150);
  // The length runs to the start of track 3: 5:00:00 less 3:30:00 is 90 seconds, or 6750 frames.
  EXPECT_EQ(Load_Fixed<std::uint32_t>(bytes.data() + 32), 90u * 75);
  auto root = walker.Open_Root("/dev/sr0/");
  ASSERT_TRUE(root.folder);
  EXPECT_EQ(walker.File_CRC32(*root.folder, "Track02.cda").crc, Crc32(bytes));
  EXPECT_FALSE(walker.File_CRC32(*root.folder, "Track09.cda").crc);
  EXPECT_FALSE(walker.Open_Folder(*root.folder, "Track02.cda").folder);
  // The track file opens as its bytes, so imports and converters can read it.
  const Opened_File file = walker.Open_File(*root.folder, "Track02.cda");
  ASSERT_TRUE(file.Ok());
  // Larger than the file, so a read of exactly 44 also shows that nothing follows those bytes.
  char read_back[64] = {};
  EXPECT_EQ(::read(file.fd, read_back, sizeof read_back), 44);
  ::close(file.fd);
  EXPECT_EQ(std::string(read_back, 44), bytes);
}

TEST(Audio_Cd, No_Table_Of_Contents_From_What_Is_Not_A_Drive) {
  // This one exists but is a plain character device; the next path does not exist.
  EXPECT_FALSE(Read_Cd_Toc("/dev/null"));
  EXPECT_FALSE(Read_Cd_Toc("/nonexistent/sr9"));
}

}  // namespace
}  // namespace tessary::platform
