// SPDX-License-Identifier: GPL-3.0-or-later
// Puts an audio CD into a catalogue without a CD drive, for the demo
// catalogue of scripts/screenshots: a twelve-track disc is read through the
// same scanner an added disc goes through, with a stand-in drive holding it.
//
//   tessary-demo-audio-cd DATABASE_FOLDER GROUP_PATH
//
// Prints the new disk's id. The catalogue must exist (the lock is taken as
// the command line takes it: not while the desktop program has it open).

#include <cstdio>
#include <exception>
#include <string>

#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/platform/audio_cd.h"
#include "core/platform/clock.h"
#include "core/scanning/add_disk.h"
#include "core/scanning/audio_cd_data.h"
#include "core/scanning/scanner.h"
#include "fake_platform.h"
#include "test_support.h"

using namespace tessary;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tessary-demo-audio-cd DATABASE_FOLDER GROUP_PATH\n");
    return 2;
  }
  try {
    testing::Fake_Texts texts;
    texts.texts = {{"cap_New_Folder_Name", "Common"}};
    testing::Scripted_Prompter prompter;  // answers yes: the group is made when missing
    platform::Posix_File_System fs;
    platform::System_Clock clock;
    catalogue::TDM dm(argv[1], texts, prompter, fs, clock);
    if (dm.Open_Catalogue() != catalogue::Open_Status::Opened) {
      std::fprintf(stderr, "cannot open the catalogue in %s\n", argv[1]);
      return 1;
    }
    catalogue::Listing_Cache cache(dm);

    // Twelve tracks of three to five minutes, a plausible album.
    platform::Cd_Toc toc;
    int frames = 150;
    for (int t = 0; t < 12; ++t) {
      toc.tracks.push_back({{frames / (60 * 75), frames / 75 % 60, frames % 75}, true});
      frames += (180 + (t * 37) % 120) * 75 + t * 11;
    }
    toc.lead_out = {frames / (60 * 75), frames / 75 % 60, frames % 75};

    const std::string root = "/dev/demo-sr0/";
    platform::Audio_Cd_Walker walker(root, toc);
    testing::Fake_Volumes volumes;
    volumes.Add_Drive(root, platform::Drive_Kind::Cd_Rom, "Audio CD", platform::Audio_Cd_Serial(toc), "CDFS",
                      static_cast<std::int64_t>(frames) * 2352, 0, &walker);
    testing::Counting_Progress progress;
    scanning::Scan_Context c{dm, cache, volumes, progress, prompter, {}, nullptr, {}, {}};
    c.read_audio_cd = [&](const std::string&) {
      return std::optional<scanning::Audio_Disc_Info>(
          {scanning::CDDB_Disc_Id(toc), static_cast<int>(toc.tracks.size())});
    };
    c.write_track_tags = [&](catalogue::TDm_Disk& l, const std::string&) {
      scanning::Write_Track_Tags(l, toc);
    };

    // The disk record as an add fills it from the drive: serial, size, label.
    const scanning::Drive_Reading reading = scanning::Read_Drive(dm, volumes, root);
    catalogue::T_Disk_Params p;
    scanning::Fill_From_Reading(p, reading, root, dm.Now());
    p.Name = "Audio CD";
    p.CDType = 2;
    scanning::Confirm_Checks checks;
    checks.group_text = argv[2];
    std::string failed;
    if (!scanning::Check_Add_Confirm(dm, p, checks, failed)) {
      std::fprintf(stderr, "the disk was refused (%s)\n", failed.c_str());
      return 1;
    }
    const std::int32_t id = scanning::Add_Scanned_Disk(c, p, {});
    if (id < 0) {
      std::fprintf(stderr, "the disk was not added\n");
      return 1;
    }
    std::printf("%d\n", id);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
