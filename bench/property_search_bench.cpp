// SPDX-License-Identifier: GPL-3.0-or-later
// Searching by stored property over a synthetic catalogue of 1,000,000
// files that all have properties: 100 disks of 10,000 files, half of them
// photos whose body is a small JPEG carrying its property lines (as the
// photo and film converters store them), half music files with a text body
// (as the audio converter writes it). Generated straight into the listing
// and body store files, kept between runs.
//
//   bench_property_search_bench
//
// Environment: TESSARY_PROPERTY_BENCH_DIR (default:
// <tmp>/tessary-property-bench), TESSARY_PROPERTY_BENCH_DISKS (default 100).
//
// Each search runs in a child process (its own peak memory), after one
// warm-up search that brings the files into the page cache; the figure is
// the best of three.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../plugins/common/property_text.h"
#include "bench_support.h"
#include "core/catalogue/body_store.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/platform/clock.h"
#include "core/platform/file_system.h"
#include "core/search/engine.h"
#include "core/search/property_conditions.h"

namespace {

using namespace tessary;
using namespace tessary::catalogue;
using Clock_Type = std::chrono::steady_clock;

// Times searches by stored property over a generated catalogue. The program looks for the marker
// of the chosen disk count and, if it is absent, writes the disks, listings and bodies first, with
// the marker last. Each search then opens the catalogue afresh in its own child process, so the
// searches share the files on disk and no objects in memory. The search cases depend on the names,
// ranges and spellings that the property generators produce, so the two have to be changed
// together.
constexpr int kFiles_Per_Disk = 10'000;
constexpr int kFolders_Per_Disk = 100;

// Make and model are picked by one shared index, so both arrays need the same length and order:
// index 1 gives "Nikon D750". The literal 6 in Photo_Properties has to follow that length.
const char* const kMakes[] = {"Canon", "Nikon", "Sony", "Fujifilm", "Olympus", "Panasonic"};
const char* const kModels[] = {"EOS 5D Mark IV", "D750", "ILCE-7M3", "X-T3", "E-M10", "GH5"};
// The literal 8 in Music_Properties has to follow this length, and one search case looks for "Nina
// Simone".
const char* const kArtists[] = {"Miles Davis", "Nina Simone", "Bill Evans", "Art Blakey",
                                "Sonny Rollins", "Chet Baker", "Ella Fitzgerald", "Dexter Gordon"};

std::string Bench_Dir() {
  // A variable that is set but empty counts as unset, so the default applies.
  if (const char* d = std::getenv("TESSARY_PROPERTY_BENCH_DIR"); d && *d) return d;
  return (std::filesystem::temp_directory_path() / "tessary-property-bench").string();
}

int Disk_Count() {
  if (const char* d = std::getenv("TESSARY_PROPERTY_BENCH_DISKS"); d && *d) return std::atoi(d);
  return 100;
}

std::string Db_Folder() {
  return Bench_Dir() + "/DB/";
}
// The disk count is part of the name, so asking for another count finds no marker and generates
// again: 100 disks look for ready_100.
std::string Marker_Path(int disks) {
  return Bench_Dir() + "/ready_" + std::to_string(disks);
}

// Members are destroyed in reverse order, so the cache goes before the dm it was built on, and dm
// goes before the texts, prompter and clock handed to it. Keep the declarations in this order.
struct Catalogue {
  bench::Null_Texts texts;
  bench::No_Prompter prompter;
  platform::Fixed_Clock clock{Stamp_From_Civil({2026, 12, 15, 12, 0})};
  std::unique_ptr<TDM> dm;
  std::unique_ptr<Listing_Cache> cache;

  Catalogue() {
    dm = std::make_unique<TDM>(Db_Folder(), texts, prompter, platform::Real_File_System(), clock);
    dm->Prepare_Database_Folder();
    dm->Ensure_Version_Mark();
    dm->Open_Catalogue();
    cache = std::make_unique<Listing_Cache>(*dm);
  }
};

// A stand-in for a small thumbnail: start marker, 2 KB of picture data,
// end marker. Only its segments before the picture data are ever read.
const std::string& Thumbnail() {
  static const std::string jpeg = [] {
    // These literals hold no zero byte. One inside a literal would end the conversion to
    // std::string early and drop the rest.
    std::string j = "\xFF\xD8";
    j += "\xFF\xDB";
    j += std::string(2048, '\x11');
    j += "\xFF\xD9";
    return j;
  }();
  return jpeg;
}

std::string Photo_Properties(bench::Rng& rng) {
  using plugin::Append_Property;
  std::string p;
  // Days stop at 28 so that each drawn date exists in whichever month comes up.
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d:%02d", 2005 + rng.Below(20),
                1 + rng.Below(12), 1 + rng.Below(28), rng.Below(24), rng.Below(60), rng.Below(60));
  const int camera = rng.Below(6);
  Append_Property(p, "Date taken", date);
  Append_Property(p, "Camera", std::string(kMakes[camera]) + " " + kModels[camera]);
  Append_Property(p, "Camera make", kMakes[camera]);
  Append_Property(p, "Camera model", kModels[camera]);
  // Shifting by 0 to 5 doubles the start value: 30 gives 30, 60, 120, 240, 480 or 960. The ISO
  // line does the same from 100 up to 3200.
  Append_Property(p, "Exposure", "1/" + std::to_string(30 << rng.Below(6)) + " s");
  Append_Property(p, "Aperture", "f/" + std::to_string(2 + rng.Below(14)) + ".0");
  Append_Property(p, "ISO", std::to_string(100 << rng.Below(6)));
  Append_Property(p, "Focal length", std::to_string(18 + rng.Below(180)) + " mm");
  Append_Property(p, "Dimensions", "6000 x 4000");
  Append_Property(p, "GPS latitude", std::to_string(rng.Below(90)) + ".123456");
  Append_Property(p, "GPS longitude", std::to_string(rng.Below(180)) + ".654321");
  return p;
}

std::string Music_Properties(bench::Rng& rng) {
  using plugin::Append_Property;
  std::string p;
  const int artist = rng.Below(8);
  // Draws 60 to 659 seconds, so lengths lie on both sides of the 540 seconds that the duration
  // search asks for.
  const int seconds = 60 + rng.Below(600);
  Append_Property(p, "ID3Status", "ID3v2.4 tag");
  Append_Property(p, "Artist", kArtists[artist]);
  Append_Property(p, "Title", "Take " + std::to_string(rng.Below(1000)));
  Append_Property(p, "Genre", "Jazz");
  Append_Property(p, "Year", std::to_string(1950 + rng.Below(70)));
  Append_Property(p, "Album", "Album " + std::to_string(rng.Below(500)));
  Append_Property(p, "Track", std::to_string(1 + rng.Below(12)));
  Append_Property(p, "Album artist", kArtists[artist]);
  Append_Property(p, "Duration", plugin::Duration_Text(static_cast<unsigned>(seconds)));
  Append_Property(p, "Codec", "FLAC");
  Append_Property(p, "Bitrate", std::to_string(800 + rng.Below(400)) + " kbps");
  Append_Property(p, "Sample rate", "44100 Hz");
  Append_Property(p, "Channels", "2");
  return p;
}

void Generate(int disks) {
  // Clears the whole folder, markers of other disk counts included, so the folder holds one
  // catalogue at a time and no marker outlives the files it stands for.
  std::filesystem::remove_all(Bench_Dir());
  std::filesystem::create_directories(Bench_Dir());
  Catalogue c;
  // One generator with a constant seed serves all disks, so adding or removing a draw shifts the
  // values that come after it.
  bench::Rng rng{7};
  char name[64];
  for (int d = 1; d <= disks; ++d) {
    std::snprintf(name, sizeof name, "Media %03d", d);
    c.dm->CD_T.Append();
    c.dm->CD_T.FieldByName("Name").SetString(name);
    c.dm->CD_T.FieldByName("Heading_ID").SetInteger(1);
    c.dm->CD_T.FieldByName("CDType").SetInteger(2);
    c.dm->CD_T.FieldByName("HaveBodies").SetInteger(1);
    c.dm->CD_T.Post();
    // The Id is read back after Post; it names the listing and the body file of this disk.
    const auto disk_id = static_cast<std::int32_t>(c.dm->CD_T.FieldByName("Id").AsInteger());
    TDm_Disk* l = c.cache->Create_Listing(disk_id);
    l->Bodies.Open_For_Writing(c.dm->Listing_File("fs_", disk_id));
    for (int f = 0; f < kFolders_Per_Disk; ++f) {
      // Even folders hold photos and odd ones music: 50 folders of 100 files each, so 5,000 of
      // either kind per disk.
      const bool photos = f % 2 == 0;
      std::snprintf(name, sizeof name, photos ? "Photos %03d" : "Music %03d", f);
      const auto fr = l->Append_Folder_Row(0);
      l->Folders_T.Put_Text(l->fo.Folder_Name, fr, name);
      const auto folder = static_cast<std::int32_t>(l->Folders_T.Int(l->fo.ID, fr));
      for (int i = 0; i < kFiles_Per_Disk / kFolders_Per_Disk; ++i) {
        // The photo format uses the first i and ignores the second, which printf permits. Names
        // repeat from folder to folder, IMG_00000.jpg to IMG_00099.jpg.
        std::snprintf(name, sizeof name, photos ? "IMG_%05d.jpg" : "%02d Take %d.flac", i, i);
        // The body is added before its file row because the row stores the number returned here in
        // Id_in_FS, which ties the file to its properties.
        const std::int32_t body =
            photos ? l->Bodies.Add_Body_Bytes(
                         plugin::Jpeg_With_Properties(Thumbnail(), Photo_Properties(rng)),
                         body_store::kKind_Converter_Text, "jpg")
                   : l->Bodies.Add_Body_Bytes(Music_Properties(rng),
                                              body_store::kKind_Converter_Text, "txt");
        const auto r = l->Append_File_Row(folder);
        l->Files_T.Put_Text(l->fi.Name, r, name);
        l->Files_T.Put_Int(l->fi.Size, r, photos ? 6'000'000 + rng.Below(4'000'000) : 30'000'000);
        // A day from 2010-01-01 onwards, drawn independently of the "Date taken" property, so the
        // two dates of a photo usually differ.
        l->Files_T.Put_Int(l->fi.File_Date, r,
                           Stamp_Of_Ordinal(Ordinal_From_Civil(2010, 1, 1) + rng.Below(5000)));
        l->Files_T.Put_Int(l->fi.Attr, r, 0x20);
        l->Files_T.Put_Int(l->fi.Id_in_FS, r, body);
      }
    }
    l->Bodies.Close_Writing();
    l->Order_Rows_For_Saving();
    c.cache->Save_Listing(disk_id);
    c.cache->Release_Listing(l);
  }
  c.dm->Save_Disks();
  // Created only after everything is saved, so a generation that stops halfway leaves no marker
  // and the next run starts over.
  if (std::FILE* marker = std::fopen(Marker_Path(disks).c_str(), "w")) std::fclose(marker);
}

struct Outcome {
  double seconds = 0;
  long long count = 0;
  long peak_kb = 0;
};

// The clock runs inside the child, around work alone, so starting the process is not in the
// figure. The peak memory comes from the usage record and is filled in afterwards.
template <class Work>
Outcome In_Child(Work work) {
  struct rusage usage {};
  Outcome o = bench::Run_In_Child<Outcome>(
      [&](Outcome& out) {
        const auto t0 = Clock_Type::now();
        out.count = work();
        out.seconds = std::chrono::duration<double>(Clock_Type::now() - t0).count();
      },
      usage);
  o.peak_kb = usage.ru_maxrss;
  return o;
}

struct Condition_Text {
  const char* key;
  const char* op;
  const char* value;
};

// Opening the catalogue and parsing the conditions happen in here, so both are part of the
// measured time. A condition that does not parse ends the process with its error text.
long long Run_Search(const std::string& mask, const std::vector<Condition_Text>& conditions) {
  Catalogue c;
  search::Search_Engine engine(*c.dm, *c.cache, c.clock);
  search::T_Search_Params p;
  p.File_Name = mask;
  for (const Condition_Text& t : conditions) {
    std::string error;
    auto condition = search::Parse_Property_Condition(t.key, t.op, t.value, error);
    if (!condition) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::exit(1);
    }
    p.Properties.push_back(std::move(*condition));
  }
  struct Counting_Events : search::Search_Events {} events;
  engine.Search_Catalogue(p, {}, events);
  return engine.Pages().Current().Count;
}

}  // namespace

int main() {
  const int disks = Disk_Count();
  if (!std::filesystem::exists(Marker_Path(disks))) {
    std::printf("generating %d disks x %d files with properties in %s ...\n", disks,
                kFiles_Per_Disk, Bench_Dir().c_str());
    std::fflush(stdout);
    // Generating in a child means that the memory it used is gone before the searches start.
    const Outcome g = In_Child([disks] {
      Generate(disks);
      return static_cast<long long>(disks);
    });
    std::printf("generated in %.1f s\n", g.seconds);
  }
  // The searched values rely on how properties are compared: "canon" and "nina simone" are lower
  // case while the stored text is capitalised, and "2019" is a year alone while "Date taken" holds
  // a full date and time.
  struct Case {
    const char* label;
    std::string mask;
    std::vector<Condition_Text> conditions;
  } cases[] = {
      {"photos of 2019 by Canon", "", {{"Date taken", "=", "2019"}, {"Camera", "contains", "canon"}}},
      {"music longer than 9 min", "", {{"Duration", ">", "540"}}},
      {"one artist's FLAC files", "*.flac", {{"Artist", "contains", "nina simone"}}},
      {"ISO 800 to 1600", "", {{"ISO", "range", "800..1600"}}},
  };
  // No generated camera contains "warm-up", so this search has no hits, and its outcome is
  // dropped.
  In_Child([&] { return Run_Search("", {{"Camera", "contains", "warm-up"}}); });
  std::printf("\n%-26s %10s %10s %9s   over %d files\n", "property search", "seconds", "results",
              "peak MB", disks * kFiles_Per_Disk);
  for (const Case& c : cases) {
    Outcome best;
    for (int run = 0; run < 3; ++run) {
      const Outcome o = In_Child([&] { return Run_Search(c.mask, c.conditions); });
      // The first run is taken unconditionally, since best starts at 0 seconds and no run could
      // beat that. Count and peak memory come from the fastest run too, not from the largest of
      // the three.
      if (run == 0 || o.seconds < best.seconds) best = o;
    }
    std::printf("%-26s %10.3f %10lld %9.1f\n", c.label, best.seconds, best.count,
                best.peak_kb / 1024.0);
  }
  return 0;
}
