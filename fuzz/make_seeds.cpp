// SPDX-License-Identifier: GPL-3.0-or-later
// Writes seed inputs for the fuzz targets, one folder per target, made by the
// builders the tests use and by the program's own writers (table files, body
// stores, commit journals), so fuzzing starts from real files.
//
//   make_seeds OUTPUT_FOLDER

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "archive_fixtures.h"
#include "core/archive/catalogue_archive.h"
#include "core/base/coding.h"
#include "core/base/date_time.h"
#include "core/catalogue/body_store.h"
#include "core/catalogue/commit_journal.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/listing.h"
#include "core/catalogue/mem_table.h"
#include "core/exchange/exchange.h"
#include "core/platform/clock.h"
#include "core/platform/file_system.h"
#include "exchange_folder_input.h"
#include "media_fixtures.h"
#include "memory_file_system.h"
#include "sample_catalogue.h"

namespace media = tessary::testing::media;
namespace arc = tessary::testing::archives;
namespace fs = std::filesystem;

using tessary::catalogue::Body_Store;
using tessary::catalogue::Field_Def;
using tessary::catalogue::Field_Type;
using tessary::catalogue::MemTable;
namespace journal = tessary::catalogue::journal;
namespace body_store = tessary::catalogue::body_store;

namespace {

// Creates the folder when needed and replaces a file of the same name. Binary mode keeps NUL and
// newline bytes as given, since seeds must match their format byte for byte.
void Put(const fs::path& dir, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary);
  out << bytes;
  // A failed open also ends here, because the stream stays in its failed state. Flushing before
  // the test matters: the destructor would swallow a write error and leave a truncated seed
  // behind.
  if (!out.flush()) throw std::runtime_error("cannot write " + (dir / name).string());
}

// A table of `rows` rows with every kind of value a listing holds: nulls,
// non-ASCII and over-long names, negative numbers, dates.
std::string Table_Bytes(const std::string& name, std::vector<Field_Def> fields, int rows) {
  MemTable t(name, std::move(fields));
  t.Open();
  // With rows = 0 the loop is skipped and the result is a table with columns but no rows.
  for (int i = 0; i < rows; ++i) {
    t.Append();
    for (int c = 0; c < t.Field_Count(); ++c) {
      auto f = t.Fields(c);
      // The nulls move one column to the left with each row: row 0 leaves columns 0 and 5 unset,
      // row 1 columns 4 and 9, row 2 columns 3 and 8.
      if ((i + c) % 5 == 0) continue;  // null
      switch (f.Type()) {
        case Field_Type::String:
        case Field_Type::Memo:
          // Rows 3 and 7 get 302 bytes, more than the 255 a name column declares, ending in a
          // two-byte UTF-8 letter. Other odd rows get names like "file_1.mp3", and even rows carry
          // a two-byte letter in the extension.
          f.SetString(i % 4 == 3 ? std::string(300, 'n') + "\xd0\x81"
                                 : "file_" + std::to_string(i) + (i % 2 ? ".mp3" : ".\xd0\x96pg"));
          break;
        case Field_Type::Date:
          // Row 0 is 2001-01-01 and row 7 is 2008-08-08. The day grows with the row and is not
          // wrapped, so row 31 would ask for day 32; keep row counts below that.
          f.SetDate(tessary::Ordinal_From_Civil(2001 + i, 1 + i % 12, 1 + i));
          break;
        case Field_Type::Date_Time:
          // The added offset is never zero, so no row holds the bare stamp of its ordinal; row 3
          // adds 3001.
          f.SetDateTime(tessary::Stamp_Of_Ordinal(738000 + i) + i * 1000 + 1);
          break;
        case Field_Type::Float64:
          // Rows 0 and 1 give -3 and -1.5, row 2 gives 0, and later rows are positive.
          f.SetFloat(i * 1.5 - 3);
          break;
        default:
          // Odd rows are negative: row 1, column 2 gives -(1009 + 2) = -1011. The column index
          // keeps neighbouring cells different. At 8 rows the magnitude stays near 7063, which
          // also fits the Int16 columns.
          f.SetInteger((i % 2 ? -1 : 1) * (std::int64_t{i} * 1009 + c));
      }
    }
    t.Post();
  }
  return t.Save_To_Bytes();
}

// Called for two targets, table_file and file_rows, so both start from the same four files.
void Table_Seeds(const fs::path& dir) {
  Put(dir, "files.dat", Table_Bytes("Files_T", tessary::catalogue::Files_T_Columns(), 8));
  Put(dir, "empty_files.dat", Table_Bytes("Files_T", tessary::catalogue::Files_T_Columns(), 0));
  // Columns reordered, an extra memo, a column missing and one stored with
  // another type, names in other case.
  Put(dir, "other_layout.dat",
      Table_Bytes("Files_T",
                  {{"extra", Field_Type::Memo, 0},
                   {"name", Field_Type::String, 255},
                   {"Size", Field_Type::Int32, 0},
                   {"id", Field_Type::Int32, 0},
                   {"FILE_DATE", Field_Type::Date_Time, 0},
                   {"Folder_ID", Field_Type::Int16, 0},
                   {"Virt", Field_Type::Int16, 0},
                   {"UF", Field_Type::Float64, 0}},
                  6));
  // The names, types and widths match the second table of the table file target, so its columns
  // line up with this seed. Each text written to S is longer than its width of 7; "file_0." alone
  // takes all 7 bytes.
  Put(dir, "all_types.dat",
      Table_Bytes("T",
                  {{"I16", Field_Type::Int16, 0},
                   {"I32", Field_Type::Int32, 0},
                   {"I64", Field_Type::Int64, 0},
                   {"F", Field_Type::Float64, 0},
                   {"S", Field_Type::String, 7},
                   {"M", Field_Type::Memo, 0},
                   {"D", Field_Type::Date, 0},
                   {"DT", Field_Type::Date_Time, 0}},
                  6));
}

void Body_Store_Seeds(const fs::path& dir) {
  fs::create_directories(dir);
  {
    // A store that is opened and closed with no body added gives the smallest file the writer
    // produces. The inner scope ends this store before the next one is made.
    Body_Store empty;
    empty.Open_For_Writing((dir / "empty.dat").string());
    empty.Close_Writing();
  }
  // A part of a file read from disk, texts with and without an extension,
  // a converter's text that is not ASCII, a binary body.
  const fs::path source = dir / "source.tmp";
  { std::ofstream(source, std::ios::binary) << "The first LINE of a longer file\nand more"; }
  Body_Store store;
  store.Open_For_Writing((dir / "bodies.dat").string());
  // 14 is the length of "The first LINE", so the limit falls inside the first line of the source
  // file.
  store.Add_Body_From_File(source.string(), 14, body_store::kKind_Part_Of_File, "");
  store.Add_Body_Bytes("Plain text, Mixed Case", body_store::kKind_Whole_File, "txt");
  store.Add_Body_Bytes("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 WORLD",
                       body_store::kKind_Converter_Text, "");
  // The explicit length of 16 is needed because the bytes contain NULs: built from the literal
  // alone, the string would stop after the first 8 bytes.
  store.Add_Body_Bytes(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
                       body_store::kKind_Whole_File, "png");
  // An empty body together with an eight-character extension.
  store.Add_Body_Bytes("", body_store::kKind_Whole_File, "longext8");
  store.Close_Writing();
  // The source is only input for the store. Left in place it would become a seed itself, so it
  // goes once the store is closed.
  fs::remove(source);
}

void Commit_Journal_Seeds(const fs::path& dir) {
  using Kind = journal::Entry::Kind;
  Put(dir, "empty.jrn", journal::Encode({}));
  // The last number of the entries varies its top bit: set in 0xdeadbeef, clear in 0x7fffffff, and
  // zero in one entry. 300ll << 20 is 314572800, far above the other sizes in this list.
  Put(dir, "add_disk.jrn",
      journal::Encode({{Kind::Replace, "folders_7.dat", 1234, 0xdeadbeef},
                       {Kind::Replace, "files_7.dat", 99, 0x01020304},
                       {Kind::Replace, "fs_7.dat", 300ll << 20, 0},
                       {Kind::Replace, "cd.dat", 77, 0x7fffffff}}));
  // Delete entries carry zero in both numbers, and a Replace entry follows them so that one
  // journal mixes both kinds.
  Put(dir, "delete_disk.jrn",
      journal::Encode({{Kind::Delete, "folders_3.dat", 0, 0},
                       {Kind::Delete, "files_3.dat", 0, 0},
                       {Kind::Replace, "cd.dat", 10, 0xffffffff}}));
}

// Catalogue archive seeds: the container itself (the target compresses it)
// and a whole ".tsa" file.
void Archive_Seeds(const fs::path& dir) {
  // 0x23 is 35, the length of the text that follows, so the container opens with a length-prefixed
  // string.
  std::string container(1, '\x23');
  container += "TSA This file is a tessary archive.";
  // One length byte and 35 characters already make 36, so this changes nothing now; it holds the
  // header at its fixed size if the text becomes shorter.
  container.resize(36, '\0');
  const std::vector<std::pair<std::string, std::string>> files = {
      {"v.dat", "Ver"}, {"cd.dat", "disks"}, {"group.dat", "groups"}, {"files_1.dat", ""}};
  tessary::Put_I32(container, static_cast<std::int32_t>(files.size()));
  for (const auto& [name, bytes] : files) {
    // The name field takes 24 bytes: a length byte, the name and zero padding. For "files_1.dat"
    // that is 1 + 11 + 12. A name longer than 23 characters would be cut by the resize while its
    // length byte still gave the full length.
    std::string entry(1, static_cast<char>(name.size()));
    entry += name;
    entry.resize(24, '\0');
    tessary::Put_U32(entry, static_cast<std::uint32_t>(bytes.size()));
    container += entry;
  }
  // Contents follow the whole entry list in the same order with nothing between them, so a
  // position is the sum of the sizes before it: "groups" starts 3 + 5 = 8 bytes in.
  for (const auto& file : files) container += file.second;
  Put(dir, "container.bin", container);
  // zlib uses this variable both ways: it passes in the room available, here the worst case, and
  // comes back as the packed length. The resize below then drops the unused tail.
  uLongf size = compressBound(static_cast<uLong>(container.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(container.data()),
            static_cast<uLong>(container.size()), 9);
  packed.resize(size);
  Put(dir, "backup.tsa", packed);

  // A real archive of a catalogue with every kind of file, as backup writes
  // it, and its container.
  tessary::testing::Memory_File_System memory;
  // Everything up to the finished archive stays in memory, so the absolute paths used here never
  // touch the disk.
  tessary::fuzzing::Make_Sample_Catalogue(memory, "/cat/DB/");
  {
    tessary::fuzzing::Sample_Texts texts;
    tessary::Silent_Prompter quiet;
    tessary::platform::Fixed_Clock clock(0);
    tessary::catalogue::TDM dm("/cat/DB/", texts, quiet, memory, clock);
    dm.Open_Catalogue(tessary::catalogue::Open_Intent::Read);
    tessary::Silent_Progress progress;
    tessary::archive::Create_Archive(dm, "/sample.tsa", progress);
  }
  // If no archive was written, at() throws and the run ends with an error instead of an empty
  // seed.
  const std::string sample = memory.files.at("/sample.tsa");
  Put(dir, "sample.tsa", sample);
  // uncompress needs the room up front. A sample that inflates to more than 1 MiB fails with the
  // error below, so raise this if the sample catalogue grows that far.
  std::string inflated(1 << 20, '\0');
  uLongf inflated_size = inflated.size();
  if (uncompress(reinterpret_cast<Bytef*>(inflated.data()), &inflated_size,
                 reinterpret_cast<const Bytef*>(sample.data()),
                 static_cast<uLong>(sample.size())) != Z_OK) {
    throw std::runtime_error("the sample archive does not inflate");
  }
  inflated.resize(inflated_size);
  Put(dir, "sample_container.bin", inflated);
}

// An exchange table of two disks, one with the serial the target's catalogue knows.
void Exchange_Table_Seeds(const fs::path& dir) {
  MemTable t("Exchange_CD_T", {{"ID", Field_Type::Int32, 0},
                               {"Name", Field_Type::String, 255},
                               {"CD_SN", Field_Type::Int32, 0},
                               {"File_System", Field_Type::String, 8},
                               {"CDType", Field_Type::Int32, 0},
                               {"PreSize", Field_Type::Int64, 0},
                               {"Last_Modify", Field_Type::Date_Time, 0}});
  t.Open();
  for (int i = 1; i <= 2; ++i) {
    t.Append();
    // IDs 7 and 14 differ from the row positions 1 and 2, so the two cannot be mistaken for each
    // other.
    t.FieldByName("ID").SetInteger(i * 7);
    t.FieldByName("Name").SetString("disk " + std::to_string(i));
    t.FieldByName("CD_SN").SetInteger(i);
    t.FieldByName("File_System").SetString(i == 1 ? "CDFS" : "ext4");
    t.FieldByName("CDType").SetInteger(2);
    t.FieldByName("PreSize").SetInteger(700);
    t.FieldByName("Last_Modify").SetInteger(1000 * i);
    t.Post();
  }
  Put(dir, "ecd.dat", t.Save_To_Bytes());
}

// Returns each key as its own text, so making the seeds needs no language file.
class Key_Texts final : public tessary::Texts {
 public:
  std::string Text(std::string_view key) const override { return std::string(key); }
};

// A real export of two disks (one with nested folders, a tag file and a
// cover; one plain), packed whole, without its record, and with the record
// left for the target to write.
void Exchange_Folder_Seeds(const fs::path& dir) {
  namespace catalogue = tessary::catalogue;
  const fs::path work = dir / "work";
  // A run that threw part way leaves its work folder behind, because the removal further down is
  // then skipped. Old disks in it would shift the ids this function counts on.
  fs::remove_all(work);
  fs::create_directories(work / "db");
  fs::create_directories(work / "x");
  Key_Texts texts;
  tessary::Silent_Prompter prompter;
  // A fixed time keeps stamps taken from this clock the same from run to run.
  tessary::platform::Fixed_Clock clock(tessary::Stamp_From_Civil({2026, 1, 1, 12, 0}));
  {
    catalogue::TDM dm((work / "db").string() + "/", texts, prompter,
                      tessary::platform::Real_File_System(), clock);
    // The order matters: the folder is prepared first, then marked with a version, then opened.
    // The first step that fails stops the rest.
    if (!dm.Prepare_Database_Folder() || !dm.Ensure_Version_Mark() ||
        dm.Open_Catalogue() != catalogue::Open_Status::Opened) {
      throw std::runtime_error("cannot make the seed catalogue in " + work.string());
    }
    catalogue::Listing_Cache cache(dm);
    for (int disk = 1; disk <= 2; ++disk) {
      dm.CD_T.Append();
      dm.CD_T.FieldByName("Name").SetString(disk == 1 ? "first" : "second");
      dm.CD_T.FieldByName("Heading_ID").SetInteger(1);
      dm.CD_T.FieldByName("CD_SN").SetInteger(disk == 1 ? 1 : 5);
      dm.CD_T.FieldByName("File_System").SetString("ext4");
      dm.CD_T.FieldByName("CDType").SetInteger(4);
      dm.CD_T.FieldByName("Used_Size").SetInteger(300);
      dm.CD_T.FieldByName("Location_ID").SetInteger(0);
      dm.CD_T.Post();
      // No id is set above; it is read back from the row just posted, which must still be the
      // current one.
      const auto id = static_cast<std::int32_t>(dm.CD_T.FieldByName("Id").AsInteger());
      catalogue::TDm_Disk* l = cache.Create_Listing(id);
      for (int f = 1; f <= disk; ++f) {
        l->Folders_T.Append();
        l->Folders_T.FieldByName("ID").SetInteger(++l->Folder_Counter);
        // Each folder is the child of the one before it: disk 1 gets a single folder under 0, disk
        // 2 gets folder 2 inside folder 1.
        l->Folders_T.FieldByName("Parent_ID").SetInteger(f - 1);
        l->Folders_T.FieldByName("Folder_Name").SetString("folder " + std::to_string(f));
        l->Folders_T.Post();
      }
      for (int f = 0; f < 3; ++f) {
        l->Files_T.Append();
        l->Files_T.FieldByName("ID").SetInteger(++l->File_Counter);
        // Spreads the three files over the top level and the folders: 0, 1, 0 on disk 1 and 0, 1,
        // 2 on disk 2.
        l->Files_T.FieldByName("Folder_ID").SetInteger(f % (disk + 1));
        l->Files_T.FieldByName("Name").SetString("file " + std::to_string(f) + ".txt");
        l->Files_T.FieldByName("Size").SetInteger(100);
        l->Files_T.Post();
      }
      l->Order_Rows_For_Saving();
      cache.Save_Listing(id);
      // The listing pointer must not be used after this release.
      cache.Release_Listing(id);
      dm.Save_Disks();
      // One disk and 300, the same figure as Used_Size above and the sum of its three files of
      // 100.
      catalogue::Add_To_Totals(dm, 1, 300);
      if (disk == 1) {
        cache.Set_Tag({id, 1, 0, catalogue::kTag_Alt_Name, "another name"});
        cache.Release_Listing(id);
        // The name is written out for id 1, so this relies on the first disk getting that id. The
        // row below stores only the extension.
        Put(work / "db", "ci_1.jpg", "\xff\xd8 a cover");
        // Edit works on the current row, so the disk is located first.
        dm.Locate_Disk(id);
        dm.CD_T.Edit();
        dm.CD_T.FieldByName("Cover_Image_FN").SetString(".jpg");
        dm.CD_T.Post();
        dm.Save_Disks();
      }
    }
    // The export asks for ids 1 and 2, which a new catalogue must have given to the two disks.
    if (!tessary::exchange::Export_Disks(dm, (work / "x").string(), {1, 2}))
      throw std::runtime_error("the seed export wrote nothing");
  }
  tessary::fuzzing::Folder_Files whole, unrecorded;
  for (const auto& entry : fs::directory_iterator(work / "x")) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string name = entry.path().filename().string();
    whole.emplace_back(name, bytes);
    // The second set is the same export minus its record file.
    if (name != tessary::exchange::kManifest_Name) unrecorded.emplace_back(name, bytes);
  }
  // All contents are in memory by now. The work folder lies inside the seed folder, so it must go
  // to leave only seeds there.
  fs::remove_all(work);
  Put(dir, "recorded.bin", tessary::fuzzing::Pack_Exchange_Folder(0, whole));
  Put(dir, "no_record.bin", tessary::fuzzing::Pack_Exchange_Folder(0, unrecorded));
  Put(dir, "recorded_by_target.bin",
      tessary::fuzzing::Pack_Exchange_Folder(tessary::fuzzing::kFlag_Record_The_Files, unrecorded));
}

}  // namespace

// Returns 2 for a wrong call, 1 when a step throws and 0 on success. The first failure stops the
// run, and seeds written before it stay.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  try {
    Put(out / "tagprobe", "cbr.mp3", media::Mp3_Frames(4000));
    // An ID3v1 tag belongs at the very end of an MP3 file, so it is appended after the frames.
    Put(out / "tagprobe", "tag.mp3",
        media::Mp3_Frames(2000) + media::Id3v1_Tag("t", "a", "b", "2000", "c", 7, 3));
    Put(out / "tagprobe", "v.ogg",
        media::Ogg_File(2, 44100, 128000, {"TITLE=x", "TRACKNUMBER=3/12"}, 44100, 600));
    Put(out / "exeinfo", "pe32.exe", media::Pe_File(false, {{"CompanyName", "X"}}));
    Put(out / "exeinfo", "pe64.exe", media::Pe_File(true, {{"FileVersion", "1.0"}}));
    // Mixes named and numeric entities with a list item left open and a closing tag that was never
    // opened.
    Put(out / "htmstrip", "a.html",
        "<html><head><title>t</title></head><body>a<br>b &amp; &copy; &#8364;<ul><li>x</ul></p>");
    std::vector<arc::Member> members = {{"a.txt", "hello"}, {"d/", ""}, {"d/b.txt", "bb"}};
    Put(out / "zip", "plain.zip", arc::Zip_File(members));
    Put(out / "zip", "dd.zip", arc::Zip_File(members, {true, false, ""}));
    Put(out / "zip", "z64.zip", arc::Zip_File(members, {true, true, ""}));
    Put(out / "rar", "plain.rar", arc::Rar4_File(members));
    Put(out / "rar", "volume.rar",
        arc::Rar4_Volume({{{"a.txt", "hello"}}, {{"big.bin", "xyz"}, false, true}}, true, true));
    // The raw string keeps the backslashes. It covers a code page byte, a Unicode character with
    // its "?" fallback, a group that may be ignored, and \bin2 with its two raw bytes "ab".
    Put(out / "builtin", "a.rtf",
        R"({\rtf1\ansi\ansicpg1251{\fonttbl{\f0 A;}}\'cf\u1044?{\*\x y}\par\bin2 ab})");
    Put(out / "builtin", "a.pbm", "P1\n3 2\n1 0 1\n0 1 0\n");
    // Two pixels of three one-byte samples need 6 bytes, which "abcdef" fills exactly.
    Put(out / "builtin", "a.ppm", "P6\n2 1\n255\nabcdef");
    Table_Seeds(out / "table_file");
    Table_Seeds(out / "file_rows");
    Body_Store_Seeds(out / "body_store");
    Commit_Journal_Seeds(out / "commit_journal");
    Archive_Seeds(out / "archive");
    Exchange_Table_Seeds(out / "exchange_table");
    Exchange_Folder_Seeds(out / "exchange_folder");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
