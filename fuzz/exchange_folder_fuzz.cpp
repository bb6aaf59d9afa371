// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: a whole exchange folder (its table, records and per-disk
// files, packed as exchange_folder_input.h says) imported into a small
// catalogue in memory. Beyond not crashing: the import either fails with
// tessary::Error and leaves every file of the catalogue as it was, or
// succeeds into a catalogue in which `check` finds nothing wrong. With
// TESSARY_FUZZ_VERBOSE set, each input's outcome is printed (why it was
// refused), for sorting findings.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "core/base/error.h"
#include "core/catalogue/check.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/listing.h"
#include "core/exchange/exchange.h"
#include "core/platform/clock.h"
#include "core/platform/file_crc32.h"
#include "exchange_folder_input.h"
#include "memory_file_system.h"

namespace {

namespace catalogue = tessary::catalogue;
namespace exchange = tessary::exchange;

constexpr const char* kDb = "/db/";
constexpr const char* kFolder = "/x/";

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

class Key_Texts final : public tessary::Texts {
 public:
  std::string Text(std::string_view key) const override { return std::string(key); }
};

// The catalogue's files: a group and one disk, serial 1, with a folder and
// a file, made once and copied into each run's file system.
const std::map<std::string, std::string>& Base_Files(const tessary::Texts& texts,
                                                      tessary::Prompter& prompter,
                                                      const tessary::platform::Clock& clock) {
  static const std::map<std::string, std::string> files = [&] {
    tessary::testing::Memory_File_System fs;
    catalogue::TDM dm(kDb, texts, prompter, fs, clock);
    dm.Prepare_Database_Folder();
    dm.Ensure_Version_Mark();
    dm.Open_Catalogue();
    catalogue::Listing_Cache cache(dm);
    dm.CD_T.Append();
    dm.CD_T.FieldByName("Name").SetString("known");
    dm.CD_T.FieldByName("Heading_ID").SetInteger(1);
    dm.CD_T.FieldByName("CD_SN").SetInteger(1);
    dm.CD_T.FieldByName("File_System").SetString("ext4");
    dm.CD_T.FieldByName("CDType").SetInteger(4);
    dm.CD_T.FieldByName("Used_Size").SetInteger(10);
    dm.CD_T.FieldByName("Location_ID").SetInteger(0);
    dm.CD_T.Post();
    const auto id = static_cast<std::int32_t>(dm.CD_T.FieldByName("Id").AsInteger());
    catalogue::TDm_Disk* l = cache.Create_Listing(id);
    l->Folders_T.Append();
    l->Folders_T.FieldByName("ID").SetInteger(++l->Folder_Counter);
    l->Folders_T.FieldByName("Parent_ID").SetInteger(0);
    l->Folders_T.FieldByName("Folder_Name").SetString("docs");
    l->Folders_T.Post();
    l->Files_T.Append();
    l->Files_T.FieldByName("ID").SetInteger(++l->File_Counter);
    l->Files_T.FieldByName("Folder_ID").SetInteger(1);
    l->Files_T.FieldByName("Name").SetString("a.txt");
    l->Files_T.FieldByName("Size").SetInteger(10);
    l->Files_T.Post();
    cache.Save_Listing(id);
    dm.Save_Disks();
    catalogue::Add_To_Totals(dm, 1, 10);
    return fs.files;
  }();
  return files;
}

// What a writer that records whatever it finds would put in "ecd.sum".
std::string Record_Of(const tessary::fuzzing::Folder_Files& files) {
  std::map<std::string, std::string> last;  // a name given twice: its last bytes
  for (const auto& [name, bytes] : files) last[name] = bytes;
  std::vector<exchange::Manifest_File> record;
  for (const auto& [name, bytes] : last) {
    std::int32_t disk = 0;
    for (const std::int32_t id : {1, 2, 7}) {
      if (exchange::Is_Disk_File_Name(name, id)) disk = id;
    }
    if (disk == 0 && name != exchange::kExchange_Table) continue;
    record.push_back({disk, name, static_cast<std::int64_t>(bytes.size()),
                      tessary::platform::Crc32(bytes)});
  }
  return exchange::Encode_Manifest(record);
}

std::map<std::string, std::string> Catalogue_Files(const tessary::testing::Memory_File_System& fs) {
  std::map<std::string, std::string> out;
  for (const auto& [path, bytes] : fs.files) {
    if (path.rfind(kDb, 0) == 0) out.emplace(path, bytes);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Key_Texts texts;
  static tessary::Silent_Prompter prompter;
  static tessary::platform::Fixed_Clock clock(1'000'000'000);
  std::uint8_t flags = 0;
  const auto files = tessary::fuzzing::Unpack_Exchange_Folder(data, size, flags);

  tessary::testing::Memory_File_System fs;
  for (const auto& [path, bytes] : Base_Files(texts, prompter, clock)) fs.Put(path, bytes);
  fs.Create_Directories(kFolder);
  for (const auto& [name, bytes] : files) fs.Put(kFolder + name, bytes);
  if (flags & tessary::fuzzing::kFlag_Record_The_Files) {
    fs.Put(std::string(kFolder) + exchange::kManifest_Name, Record_Of(files));
  }
  const auto before = Catalogue_Files(fs);

  catalogue::TDM dm(kDb, texts, prompter, fs, clock);
  Check(dm.Open_Catalogue() == catalogue::Open_Status::Opened);
  catalogue::Listing_Cache cache(dm);
  bool imported = false;
  try {
    exchange::List_Exchange(dm, kFolder, 0);
    exchange::Import_Exchange(dm, cache, kFolder, 0);
    imported = true;
  } catch (const tessary::Error& e) {
    if (std::getenv("TESSARY_FUZZ_VERBOSE")) std::fprintf(stderr, "refused: %s\n", e.what());
  }
  if (std::getenv("TESSARY_FUZZ_VERBOSE") && imported) std::fprintf(stderr, "imported\n");
  if (!imported) {
    Check(Catalogue_Files(fs) == before);
    return 0;
  }
  const catalogue::Check_Options options{kDb, &fs, &clock, &texts, nullptr, {}, {}};
  Check(catalogue::Check_Catalogue(options).problems.empty());
  return 0;
}
