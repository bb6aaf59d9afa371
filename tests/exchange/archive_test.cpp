// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue archive: the container as written (decoded here with zlib
// alone), round trips, the refusals of bad archives, and a failure at every
// step of a restore leaving the catalogue as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "core/archive/catalogue_archive.h"
#include "core/base/coding.h"
#include "core/base/error.h"
#include "core/catalogue/body_store.h"
#include "core/catalogue/disks.h"
#include "core/catalogue/restore_folders.h"
#include "core/platform/database_lock.h"
#include "exchange_fixture.h"

namespace tessary::exchange_tests {
namespace {

using archive::Create_Archive;
using archive::Restore_Archive;

// Works through a 16 KiB buffer, so the unpacked size need not be known. The loop ends on the end
// of the stream as well as on an error; the check after it tells the two apart.
std::string Inflate_All(const std::string& compressed) {
  z_stream z{};
  EXPECT_EQ(inflateInit(&z), Z_OK);
  // zlib declares next_in without const, though inflate does not write to its input.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  std::string out;
  char buffer[1 << 14];
  int r = Z_OK;
  while (r == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    r = inflate(&z, Z_NO_FLUSH);
    // avail_out is the room inflate left unused, so the difference is what this round produced.
    // The append stands before the loop test so that the last round, which returns Z_STREAM_END,
    // still delivers its bytes.
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  EXPECT_EQ(r, Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

// Gives a zlib stream at level 9. compressBound yields the largest size the result can have;
// compress2 then sets `size` to the length really written, and the string is cut to it. Without
// that cut, padding would follow the stream.
std::string Deflate(const std::string& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  EXPECT_EQ(
      compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()), 9),
      Z_OK);
  out.resize(size);
  return out;
}

// `size` is the number in the table entry and `bytes` what was found at its place. In a container
// that ends early substr returns less, so the two can differ.
struct Decoded_Entry {
  std::string name;
  std::uint32_t size;
  std::string bytes;
};

// The container read by hand, as another program would.
std::vector<Decoded_Entry> Decode_Container(const std::string& c) {
  // 40 bytes are the least a container can have: 36 of header and 4 for the number of entries.
  EXPECT_GE(c.size(), 40u);
  // The header is a length byte and its text: 1 + 35 = 36 bytes, so the count of entries starts at
  // offset 36.
  EXPECT_EQ(static_cast<unsigned char>(c[0]), 35);
  EXPECT_EQ(c.substr(1, 35), "TSA This file is a tessary archive.");
  std::int32_t n = 0;
  std::memcpy(&n, c.data() + 36, 4);
  std::vector<Decoded_Entry> out;
  // File contents start after the table of 28-byte entries. With three entries that is 40 + 3 * 28
  // = 124.
  std::size_t data = 40 + static_cast<std::size_t>(n) * 28;
  for (std::int32_t i = 0; i < n; ++i) {
    // An entry is a length byte, 20 bytes for the name, 3 zero bytes and a 4-byte size: 1 + 20 + 3
    // + 4 = 28.
    const char* e = c.data() + 40 + i * 28;
    EXPECT_LE(static_cast<unsigned char>(e[0]), 20);
    EXPECT_EQ(std::string(e + 21, 3), std::string(3, '\0'));
    std::uint32_t size = 0;
    std::memcpy(&size, e + 24, 4);
    out.push_back(
        {std::string(e + 1, static_cast<unsigned char>(e[0])), size, c.substr(data, size)});
    // Contents lie end to end in the order of the table, with no offsets stored, so a wrong size
    // would shift all the files after it.
    data += size;
  }
  EXPECT_EQ(data, c.size()) << "the files fill the container exactly";
  return out;
}

std::vector<std::string> Names(const std::vector<Decoded_Entry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

// A container built by hand: `entries` with their sizes as given (-1: the
// content's size).
struct Raw_Entry {
  // The name is not checked here, so tests can give names that a real archive must not hold.
  std::string name;
  std::string bytes;
  long long size = -1;
};
// Lays a container out as Decode_Container reads it, but accepts wrong headers, names and sizes.
// An empty `header` stands for the right one. The result is not compressed; callers pass it
// through Deflate unless the missing compression is the point.
std::string Build_Container(const std::vector<Raw_Entry>& entries, std::string header = {}) {
  std::string c;
  if (header.empty()) {
    header = std::string(1, '\x23') + "TSA This file is a tessary archive.";
  }
  // Padded or cut to 36 bytes, so that the count lands at offset 36 whatever header a test passes.
  header.resize(36, '\0');
  c += header;
  Put_I32(c, static_cast<std::int32_t>(entries.size()));
  for (const Raw_Entry& e : entries) {
    // The length byte holds the full length of the name even when it is too long for its field. A
    // name of 21 characters fills bytes 1 to 21 and so takes one of the three zero bytes, while
    // the size stays at offset 24.
    std::string entry(1, static_cast<char>(e.name.size()));
    entry += e.name;
    entry.resize(24, '\0');
    // A given size goes into the entry in place of the true one, while the content is still
    // written as it is. This is how a test makes an entry claim more bytes than follow.
    Put_U32(entry, static_cast<std::uint32_t>(e.size < 0 ? static_cast<long long>(e.bytes.size())
                                                         : e.size));
    c += entry;
  }
  // A second pass, because the contents come after the whole table.
  for (const Raw_Entry& e : entries) c += e.bytes;
  return c;
}

// Adds to the shared catalogue fixture an archive path, three sample disks, a list of stray files
// and a lock. Tests compare whole-folder snapshots of db() to show what an operation changed.
class Archive_Test : public Catalogue_Fixture {
 protected:
  // Beside the catalogue folder, not in it: an archive inside would turn up in snapshots of db(),
  // and Create_Archive refuses such a target.
  std::string Tsa(const std::string& name = "backup.tsa") const { return dir.File(name); }

  // Three disks: the first with tags, bodies, a cover and a loan, the third
  // in a sub-group.
  void Fill() {
    const auto music = catalogue::Create_Group(*dm, "Music", 1);
    d1 = Add_Disk(*dm, *cache, "First", 1, 101);
    d2 = Add_Disk(*dm, *cache, "Second", 1, 102);
    d3 = Add_Disk(*dm, *cache, "Third", music, 103, 3);
    Add_Extras(*dm, *cache, d1);
    Write_Body_Store(d1);
    Add_Loan(*dm, d1);
  }

  // A body store with one body, as a scan writes it (the fixture's stand-in
  // bytes are no store, which check would find).
  void Write_Body_Store(std::int32_t disk) {
    catalogue::Body_Store store;
    store.Open_For_Writing(db() + "fs_" + std::to_string(disk) + ".dat");
    store.Add_Body_Bytes("stored text of disk " + std::to_string(disk),
                         catalogue::body_store::kKind_Converter_Text, "txt");
    store.Close_Writing();
  }

  // What the archive's folder holds besides the catalogue and the archives:
  // work folders left behind.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      if (name != "DB" && !name.ends_with(".tsa")) out.push_back(name);
    }
    // Directory iteration has no fixed order; sorting lets tests compare with a literal list.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Called after a test has prepared the catalogue and before Restore_Archive, which demands the
  // lock. A failed assertion here leaves this helper but not the calling test.
  void Lock() {
    std::string error;
    ASSERT_TRUE(lock.Acquire(db(), error)) << error;
  }

  // Numbers of the sample disks, 0 until Fill has run. File names such as "files_" + number +
  // ".dat" are built from them.
  std::int32_t d1 = 0, d2 = 0, d3 = 0;
  Silent_Progress progress;
  // A member of the derived fixture, so it is destroyed, and the lock with it, before the members
  // of the base fixture.
  platform::Database_Lock lock;
};

TEST_F(Archive_Test, ContainerHoldsTheCatalogueFilesInOrderWithTheirSizes) {
  Fill();
  // A deleted disk leaves a deletion log, which is never archived.
  const auto gone = Add_Disk(*dm, *cache, "Gone", 1, 104);
  ASSERT_EQ(catalogue::Delete_Disk(*dm, *cache, gone, false),
            catalogue::Delete_Disk_Result::Deleted);
  // Without this the test could pass for the wrong reason: a log that never existed cannot be in
  // the archive either.
  ASSERT_TRUE(std::filesystem::exists(db() + "dellog.dat"));

  Create_Archive(*dm, Tsa(), progress);
  const auto entries = Decode_Container(Inflate_All(testing::Read_All(Tsa())));
  const std::string a = std::to_string(d1), b = std::to_string(d2), c = std::to_string(d3);
  // Tables come first, then the files disk by disk. The second and third disk have a folder and a
  // file listing alone, so the absence of their optional files is tested too.
  const std::vector<std::string> expected = {"v.dat",
                                             "cd.dat",
                                             "group.dat",
                                             "borrower.dat",
                                             "loans.dat",
                                             "specimen.dat",
                                             "folders_" + a + ".dat",
                                             "files_" + a + ".dat",
                                             "tags_" + a + ".dat",
                                             "fs_" + a + ".dat",
                                             "ci_" + a + ".jpg",
                                             "folders_" + b + ".dat",
                                             "files_" + b + ".dat",
                                             "folders_" + c + ".dat",
                                             "files_" + c + ".dat"};
  EXPECT_EQ(Names(entries), expected);
  for (const auto& e : entries) {
    const std::string file = testing::Read_All(db() + e.name);
    // Compared apart from the bytes, since a wrong size in the table would otherwise show as a
    // confusing difference in content.
    EXPECT_EQ(e.size, file.size()) << e.name;
    EXPECT_EQ(e.bytes, file) << e.name;
  }
  // Level 9: the stream's header says "maximum compression".
  const std::string tsa = testing::Read_All(Tsa());
  EXPECT_EQ(static_cast<unsigned char>(tsa[0]), 0x78);
  // The level sits in the top two bits of the second byte: 0xDA is 1101 1010 in binary, so they
  // are 11, the highest value. The default level would give 0x9C.
  EXPECT_EQ(static_cast<unsigned char>(tsa[1]), 0xDA);
}

TEST_F(Archive_Test, EmptyCatalogueGivesTheThreeTablesAndTheOptionalFilesPresent) {
  Create_Archive(*dm, Tsa(), progress);
  EXPECT_EQ(Names(Decode_Container(Inflate_All(testing::Read_All(Tsa())))),
            (std::vector<std::string>{"v.dat", "cd.dat", "group.dat"}));

  // A copy of the disk table serves as content, as just the presence of the name is compared. The
  // second backup writes over the first one.
  testing::Write_All(db() + "location.dat", testing::Read_All(db() + "cd.dat"));
  Create_Archive(*dm, Tsa(), progress);
  EXPECT_EQ(Names(Decode_Container(Inflate_All(testing::Read_All(Tsa())))),
            (std::vector<std::string>{"v.dat", "cd.dat", "group.dat", "location.dat"}));
}

TEST_F(Archive_Test, RoundTripGivesBackEveryFileAndDropsCachedListings) {
  Fill();
  // Taken before any of the later changes; the restored folder must equal it byte for byte.
  const Snapshot archived = Take_Snapshot(db());
  Create_Archive(*dm, Tsa(), progress);

  // Changed after the backup: a new disk, a renamed file kept in the cache,
  // a deleted loan.
  Add_Disk(*dm, *cache, "Later", 1, 105);
  catalogue::TDm_Disk* listing = cache->Get_Listing(d2).get();
  ASSERT_NE(listing, nullptr);
  listing->Files_T.First();
  // Edit and Post change the listing held in memory; Save_Listing below writes it to its file.
  // Both copies then hold the new name, so a restore has to replace both.
  listing->Files_T.Edit();
  listing->Files_T.FieldByName("Name").SetString("renamed.txt");
  listing->Files_T.Post();
  cache->Save_Listing(d2);
  dm->Loans_T.First();
  dm->Loans_T.Delete();
  dm->Save_Loans();

  Lock();
  const auto result = Restore_Archive(*dm, cache.get(), Tsa(), lock, progress);
  EXPECT_TRUE(result.notes.empty());
  // Equality of the whole folder also shows that the files of "Later" are gone, not merely that
  // the archived ones are back.
  EXPECT_EQ(Take_Snapshot(db()), archived);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});

  ASSERT_EQ(dm->Open_Catalogue(), catalogue::Open_Status::Opened);
  // Before the restore there were four disks and no loan; three and one prove that the tables come
  // from the archive.
  EXPECT_EQ(dm->CD_T.RecordCount(), 3u);
  EXPECT_EQ(dm->Loans_T.RecordCount(), 1u);
  // Fetched anew, because the earlier pointer belongs to the listing from before the restore. A
  // cache that still held that listing would give "renamed.txt" here.
  listing = cache->Get_Listing(d2).get();
  ASSERT_NE(listing, nullptr);
  listing->Files_T.First();
  EXPECT_EQ(listing->Files_T.FieldByName("Name").AsString(), "Second_file0.txt");

  // The restored folder is the one locked: a second lock is refused.
  platform::Database_Lock other;
  std::string error;
  // Were the lock still tied to the replaced folder, this second one would succeed.
  EXPECT_FALSE(other.Acquire(db(), error));
}

TEST_F(Archive_Test, RestoreKeepsTheCurrentVersionMarkAndDropsFilesTheArchiveLacks) {
  const std::string mark = testing::Read_All(db() + "v.dat");
  const std::string cd = testing::Read_All(db() + "cd.dat");
  const std::string group = testing::Read_All(db() + "group.dat");
  // The catalogue has no disks here, so these three files make a complete archive without any
  // listing. The foreign text in "v.dat" would show if it were taken over.
  testing::Write_All(Tsa(),
                     Deflate(Build_Container(
                         {{"v.dat", "an archived mark"}, {"cd.dat", cd}, {"group.dat", group}})));
  testing::Write_All(db() + "dellog.dat", "a deletion log");
  Lock();
  Restore_Archive(*dm, cache.get(), Tsa(), lock, progress);
  // The deletion log is neither in the archive nor in the expected snapshot: the restored folder
  // is not a mix of old and new files.
  EXPECT_EQ(Take_Snapshot(db()), (Snapshot{{"v.dat", mark}, {"cd.dat", cd}, {"group.dat", group}}));
}

TEST_F(Archive_Test, BadArchivesAreRefusedAndTheCatalogueIsUntouched) {
  Fill();
  Create_Archive(*dm, Tsa("good.tsa"), progress);
  const std::string good = testing::Read_All(Tsa("good.tsa"));
  const std::string cd = testing::Read_All(db() + "cd.dat");
  const std::string group = testing::Read_All(db() + "group.dat");
  // Still 35 characters, with a capital E near the end, so it is the comparison of the text that
  // must refuse it and not the length byte.
  std::string one_char_off = std::string(1, '\x23') + "TSA This file is a tessary archivE.";
  std::string corrupted = good;
  // XOR with 0x55 inverts four bits, so the byte is sure to change whatever it was.
  corrupted[corrupted.size() / 2] ^= 0x55;

  struct Case {
    const char* what;
    std::string tsa;
    // A piece of text the message must contain. An empty one is found in any message, which suits
    // the case whose exact error is not fixed.
    const char* detail;
  };
  // The containers built here hold a disk table that names three disks, yet no listings for them.
  // The expected detail therefore matters: it shows that the fault named in the case was the one
  // reported, not the missing listings. The first case has a length byte of 34 before a text of 35
  // characters; the one with a size too large claims ten bytes more than exist.
  const Case cases[] = {
      {"length byte 34",
       Deflate(Build_Container({{"cd.dat", cd}, {"group.dat", group}},
                               std::string(1, '\x22') + "TSA This file is a tessary archive.")),
       "header"},
      {"one character off",
       Deflate(Build_Container({{"cd.dat", cd}, {"group.dat", group}}, one_char_off)), "header"},
      {"not compressed", Build_Container({{"cd.dat", cd}, {"group.dat", group}}), "damaged"},
      {"empty file", "", "cut short"},
      {"truncated", good.substr(0, good.size() / 2), "cut short"},
      // A flipped bit in the compressed data shows as damage of the stream
      // or as sizes that do not add up, depending on where it falls.
      {"corrupted", corrupted, ""},
      {"name with a slash",
       Deflate(Build_Container({{"cd.dat", cd}, {"group.dat", group}, {"../x.dat", "x"}})),
       "no catalogue file"},
      {"name ..", Deflate(Build_Container({{"cd.dat", cd}, {"group.dat", group}, {"..", "x"}})),
       "no catalogue file"},
      {"a journal",
       Deflate(Build_Container({{"cd.dat", cd}, {"group.dat", group}, {"commit.jrn", "x"}})),
       "no catalogue file"},
      {"name of 21 characters",
       Deflate(
           Build_Container({{"cd.dat", cd}, {"group.dat", group}, {"folders_123456789.dat", "x"}})),
       "21 characters"},
      {"repeated name",
       Deflate(Build_Container({{"cd.dat", cd}, {"group.dat", group}, {"cd.dat", cd}})), "repeats"},
      {"size beyond the container",
       Deflate(Build_Container(
           {{"cd.dat", cd}, {"group.dat", group, static_cast<long long>(group.size()) + 10}})),
       "runs past the end"},
      {"bytes after the last file",
       Deflate(Build_Container({{"cd.dat", cd}, {"group.dat", group}}) + "extra"),
       "more than its entries"},
      {"data after the stream", good + "junk", "follow the end"},
      {"no disk table", Deflate(Build_Container({{"group.dat", group}})), "no \"cd.dat\""},
  };
  const Snapshot before = Take_Snapshot(db());
  Lock();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::Write_All(Tsa("bad.tsa"), c.tsa);
    try {
      Restore_Archive(*dm, cache.get(), Tsa("bad.tsa"), lock, progress);
      ADD_FAILURE() << "restored";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), Error::Kind::Corruption);
      const std::string message = e.what();
      // rfind with position 0 can match at the very start alone, so this tests a prefix.
      EXPECT_EQ(message.rfind("File \"" + Tsa("bad.tsa") + "\" is not Tessary archive", 0), 0u)
          << message;
      EXPECT_NE(message.find(c.detail), std::string::npos) << message;
    }
    // Compared inside the loop, so that the trace names the case that changed something.
    EXPECT_EQ(Take_Snapshot(db()), before);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
}

TEST_F(Archive_Test, RestoreNeedsTheCatalogueHeldAlone) {
  Create_Archive(*dm, Tsa(), progress);
  const Snapshot before = Take_Snapshot(db());
  // Never acquired, so it stands for a caller that forgot to lock.
  platform::Database_Lock none;
  EXPECT_THROW(Restore_Archive(*dm, cache.get(), Tsa(), none, progress), Error);
  // Really held, but shared with others: having a lock is not enough when the folder is to be
  // replaced.
  platform::Database_Lock shared;
  std::string error;
  ASSERT_TRUE(shared.Acquire(db(), error, platform::Database_Lock::Mode::Shared));
  EXPECT_THROW(Restore_Archive(*dm, cache.get(), Tsa(), shared, progress), Error);
  EXPECT_EQ(Take_Snapshot(db()), before);
}

// An archive is read whole, with the checks of check, before anything of
// the catalogue changes: damage that the container's framing cannot show.
TEST_F(Archive_Test, DamageInsideAnArchiveIsFoundBeforeTheCatalogueChanges) {
  Fill();
  Create_Archive(*dm, Tsa("good.tsa"), progress);
  // Decoded once; the cases below start from a fresh copy of these entries and damage it in one
  // way.
  const auto good = Decode_Container(Inflate_All(testing::Read_All(Tsa("good.tsa"))));
  // Makes the catalogue differ from the archive. Otherwise a restore that wrongly went through
  // could leave the same files and pass unnoticed.
  Add_Disk(*dm, *cache, "Later", 1, 105);
  const Snapshot before = Take_Snapshot(db());
  const std::string a = std::to_string(d1), b = std::to_string(d2), c = std::to_string(d3);
  // Returns an empty string for a name the archive lacks, so callers must ask for names that Fill
  // produces.
  auto bytes_of = [&](const std::string& name) {
    for (const auto& e : good) {
      if (e.name == name) return e.bytes;
    }
    return std::string();
  };
  using Edit = std::function<void(std::vector<Raw_Entry>&)>;
  // Drops the second half of a file. The entry's size is worked out afterwards from what is left,
  // so the container stays well formed and the damage can be found by reading the file alone.
  auto cut = [](const std::string& name) {
    return Edit([name](std::vector<Raw_Entry>& entries) {
      for (auto& e : entries) {
        if (e.name == name) e.bytes.resize(e.bytes.size() / 2);
      }
    });
  };
  auto add = [](const std::string& name, const std::string& bytes) {
    return Edit([name, bytes](std::vector<Raw_Entry>& entries) {
      entries.push_back({name, bytes});
    });
  };
  struct Case {
    const char* what;
    Edit edit;
    std::string detail;
  };
  // Besides cut files the cases cover listings and extras that do not match the disk table, and
  // names outside the catalogue's set. "bomb.dat" is 1 MiB of zeros that compress to about a
  // kilobyte. A listing name with a leading zero before the disk number must not pass for the
  // listing of that disk.
  const Case cases[] = {
      {"cd.dat cut short", cut("cd.dat"), "cd.dat"},
      {"a listing cut short", cut("files_" + b + ".dat"), "files_" + b + ".dat"},
      {"a disk's listing missing",
       [&](std::vector<Raw_Entry>& entries) {
         // Takes away the folder listing but keeps the file listing, so the disk is left with half
         // a pair.
         std::erase_if(entries,
                       [&](const Raw_Entry& e) { return e.name == "folders_" + c + ".dat"; });
       },
       "folders_" + c + ".dat"},
      {"a listing of no disk",
       [&](std::vector<Raw_Entry>& entries) {
         // Both halves are added, so that the complaint can be about the unknown disk 99 and not
         // about an incomplete pair.
         entries.push_back({"folders_99.dat", bytes_of("folders_" + b + ".dat")});
         entries.push_back({"files_99.dat", bytes_of("files_" + b + ".dat")});
       },
       "folders_99.dat"},
      {"a tag file of a disk without tags",
       add("tags_" + b + ".dat", bytes_of("tags_" + a + ".dat")), "tags_" + b + ".dat"},
      {"a cover of a disk without one", add("ci_" + b + ".png", "picture"), "ci_" + b + ".png"},
      {"a damaged body store",
       [&](std::vector<Raw_Entry>& entries) {
         for (auto& e : entries) {
           if (e.name == "fs_" + a + ".dat") e.bytes = "not a body store";
         }
       },
       "fs_" + a + ".dat"},
      {"a file no catalogue holds", add("bomb.dat", std::string(1 << 20, '\0')),
       "\"bomb.dat\", which is no catalogue file"},
      {"a name that only looks like a listing", add("files_0" + b + ".dat", "x"),
       "which is no catalogue file"},
  };
  Lock();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<Raw_Entry> entries;
    // The size keeps its default of -1, which makes Build_Container write the true length after
    // the edit.
    for (const auto& e : good) entries.push_back({e.name, e.bytes});
    k.edit(entries);
    testing::Write_All(Tsa("bad.tsa"), Deflate(Build_Container(entries)));
    try {
      // No function for accepting problems is passed, and so any problem found is a refusal.
      Restore_Archive(*dm, cache.get(), Tsa("bad.tsa"), lock, progress);
      ADD_FAILURE() << "restored";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), Error::Kind::Corruption);
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("File \"" + Tsa("bad.tsa") + "\" is not Tessary archive", 0), 0u)
          << message;
      EXPECT_NE(message.find(k.detail), std::string::npos) << message;
    }
    EXPECT_EQ(Take_Snapshot(db()), before);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }

  // Damage the user accepts, once told what it is, is restored as it is.
  std::vector<Raw_Entry> entries;
  for (const auto& e : good) entries.push_back({e.name, e.bytes});
  cut("files_" + b + ".dat")(entries);
  testing::Write_All(Tsa("bad.tsa"), Deflate(Build_Container(entries)));
  // Filled by the callback with the files reported to it; returning true tells the restore to go
  // on.
  std::vector<std::string> told;
  const auto result = Restore_Archive(*dm, cache.get(), Tsa("bad.tsa"), lock, progress,
                                      [&](const std::vector<catalogue::Check_Problem>& problems) {
                                        for (const auto& p : problems) told.push_back(p.file);
                                        return true;
                                      });
  // One damaged file gives one problem, with no further complaints about files that depend on it.
  EXPECT_EQ(told, std::vector<std::string>{"files_" + b + ".dat"});
  ASSERT_EQ(result.notes.size(), 1u);
  EXPECT_EQ(result.notes[0].rfind("restored with 1 problem that check finds", 0), 0u)
      << result.notes[0];
  // Half the length, rounded down as `cut` does it: the damaged bytes arrive unchanged and are not
  // repaired.
  EXPECT_EQ(testing::Read_All(db() + "files_" + b + ".dat"),
            bytes_of("files_" + b + ".dat").substr(0, bytes_of("files_" + b + ".dat").size() / 2));
}

TEST_F(Archive_Test, BackupOfACatalogueWithProblemsIsRefusedUnlessAccepted) {
  Fill();
  const std::string files = db() + "files_" + std::to_string(d2) + ".dat";
  const std::string whole = testing::Read_All(files);
  // Shortens a listing by its last 7 bytes, enough for the check to report that one file.
  testing::Write_All(files, whole.substr(0, whole.size() - 7));
  try {
    Create_Archive(*dm, Tsa(), progress);
    ADD_FAILURE() << "archived";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), Error::Kind::Corruption);
    EXPECT_NE(std::string(e.what()).find("check finds 1 problem in the catalogue (files_" +
                                         std::to_string(d2) + ".dat"),
              std::string::npos)
        << e.what();
  }
  // A refused backup must not leave a file that could be taken for a good one.
  EXPECT_FALSE(std::filesystem::exists(Tsa()));
  int asked = 0;
  Create_Archive(*dm, Tsa(), progress, [&](const std::vector<catalogue::Check_Problem>& problems) {
    // Adds up problems, not calls, so the 1 expected below means a single problem was reported in
    // total.
    asked += static_cast<int>(problems.size());
    return true;
  });
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(std::filesystem::exists(Tsa()));
}

// Deleting the previous catalogue follows no link inside it: a link to a
// folder or a file outside is deleted as a link, a FIFO as it is.
TEST_F(Archive_Test, DeletingThePreviousCatalogueFollowsNoLink) {
  Fill();
  Create_Archive(*dm, Tsa(), progress);
  const Snapshot archived = Take_Snapshot(db());
  const std::string victim = dir.File("victim");
  std::filesystem::create_directories(victim + "/sub");
  testing::Write_All(victim + "/photo.jpg", "the user's photo");
  testing::Write_All(victim + "/sub/letter.txt", "the user's letter");
  // The reference for what lies outside: a deletion that went through a link would change it.
  const Snapshot victim_files = Take_Snapshot(victim);
  // Links and pipe are made after the backup and its snapshot, so the restored folder is expected
  // to have none of them.
  std::filesystem::create_directory_symlink(victim, db() + "covers");
  std::filesystem::create_symlink(victim + "/photo.jpg", db() + "photo.jpg");
  // Opening a FIFO for reading normally waits for a writer, so a clean-up that opened what it
  // deletes could hang here.
  ASSERT_EQ(::mkfifo((db() + "pipe").c_str(), 0600), 0);

  Lock();
  Restore_Archive(*dm, cache.get(), Tsa(), lock, progress);
  EXPECT_EQ(Take_Snapshot(victim), victim_files);
  EXPECT_EQ(Take_Snapshot(db()), archived);
  // Asks about the link itself, without depending on how a snapshot treats links.
  EXPECT_FALSE(std::filesystem::is_symlink(db() + "covers"));
  EXPECT_EQ(Leftovers(), std::vector<std::string>{"victim"});
}

// The work folder is a new folder of a name no one else can have made; what
// users keep under names like it, or like the earlier versions' "DBTemp"
// and "DBTemp1", a restore and the next open leave alone.
TEST_F(Archive_Test, TheWorkFolderIsNewAndPrivateAndOthersAreLeftAlone) {
  Fill();
  Create_Archive(*dm, Tsa(), progress);
  const std::string victim = dir.File("victim");
  std::filesystem::create_directories(victim);
  testing::Write_All(victim + "/photo.jpg", "the user's photo");
  // Near misses of a work folder's name: no suffix, a suffix of six letters just like a real one,
  // a link and a plain file. "victim" is the target of that link and is listed because it stays
  // beside the catalogue too.
  const std::vector<std::string> planted = {"DBTemp",        "DBTemp1",       "DBTemp.abcdef",
                                            "DBTemp.linked", "DBTemp.a_file", "victim"};
  for (const char* folder : {"DBTemp", "DBTemp1", "DBTemp.abcdef"}) {
    std::filesystem::create_directories(dir.File(folder));
    testing::Write_All(dir.File(folder) + "/cd.dat", std::string("the user's ") + folder);
  }
  std::filesystem::create_directory_symlink(victim, dir.File("DBTemp.linked"));
  testing::Write_All(dir.File("DBTemp.a_file"), "a file");
  const Snapshot around = Take_Snapshot(dir.path() + "/DBTemp");
  // Gathers the planted files into one snapshot under keys such as "DBTemp/cd.dat", so equal file
  // names in different folders do not collide. The plain file is read on its own, as Take_Snapshot
  // is given folders.
  auto everything_planted = [&] {
    Snapshot out;
    for (const std::string& name : planted) {
      for (const auto& [file, bytes] : Take_Snapshot(dir.File(name)))
        out[name + "/" + file] = bytes;
    }
    out["DBTemp.a_file"] = testing::Read_All(dir.File("DBTemp.a_file"));
    return out;
  };
  const Snapshot kept = everything_planted();

  // Looks at the folders beside the catalogue while the archive is unpacked.
  struct Watching_Progress final : Progress {
    // Run at the first progress step and then cleared, so that later steps do not record the same
    // folder again. By then the work folder exists and has not been removed yet.
    std::function<void()> look;
    void Progress_Start(Kind, bool, std::int64_t) override {}
    bool Progress_Step(std::int64_t) override {
      if (look) look();
      look = nullptr;
      return true;
    }
    void Progress_Finish() override {}
  } watching;
  std::vector<std::string> new_names;
  unsigned mode = 0;
  watching.look = [&] {
    for (const std::string& name : Leftovers()) {
      // What remains after the planted names are skipped was made by the running restore.
      if (std::find(planted.begin(), planted.end(), name) != planted.end()) continue;
      new_names.push_back(name);
      struct stat st {};
      ::lstat(dir.File(name).c_str(), &st);
      // The mask keeps the permission bits with setuid, setgid and sticky, so the comparison with
      // 0700 rules those out as well. lstat reports a link as a link and does not follow it.
      mode = st.st_mode & 07777;
    }
  };
  Lock();
  Restore_Archive(*dm, cache.get(), Tsa(), lock, watching);
  // An assertion that stops the test, because the lines below read the first element.
  ASSERT_EQ(new_names.size(), 1u);
  EXPECT_EQ(new_names[0].rfind("DBTemp.", 0), 0u);
  // The prefix has 7 characters and the random part 6, so the name is 13 long.
  EXPECT_EQ(new_names[0].size(), std::string("DBTemp.").size() + 6);
  EXPECT_EQ(mode, 0700u);
  EXPECT_EQ(everything_planted(), kept);
  EXPECT_EQ(Take_Snapshot(dir.path() + "/DBTemp"), around);

  lock.Release();
  // Opening looks for interrupted restores and clears up after them, which is the second chance
  // for the planted folders to be taken for work folders.
  auto reopened = Open();
  EXPECT_EQ(everything_planted(), kept);
  std::vector<std::string> left = Leftovers();
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = planted;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

// A catalogue folder named through a link is restored where the link
// leads; the link stays a link.
TEST_F(Archive_Test, ACatalogueFolderReachedThroughALinkIsRestoredWhereItLies) {
  Fill();
  Create_Archive(*dm, Tsa(), progress);
  const Snapshot archived = Take_Snapshot(db());
  Add_Disk(*dm, *cache, "Later", 1, 105);
  // Closed before the folder moves, so that nothing goes on using the catalogue at its old place.
  dm.reset();
  cache.reset();
  const std::string store = dir.File("store");
  std::filesystem::create_directories(store);
  std::filesystem::rename(dir.File("DB"), store + "/DB");
  // The target is relative to the folder the link lies in. It is compared as text further down, so
  // a restore that made the link anew with a full path would fail.
  std::filesystem::create_directory_symlink("store/DB", dir.File("DB"));
  dm = Open();
  cache = std::make_unique<catalogue::Listing_Cache>(*dm);

  Lock();
  Restore_Archive(*dm, cache.get(), Tsa(), lock, progress);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("DB")));
  EXPECT_EQ(std::filesystem::read_symlink(dir.File("DB")), "store/DB");
  EXPECT_EQ(Take_Snapshot(store + "/DB"), archived);
  // A work folder might be left beside the real folder or beside the link. This looks at the first
  // place, Leftovers at the second.
  std::vector<std::string> beside;
  for (const auto& e : std::filesystem::directory_iterator(store))
    beside.push_back(e.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{"DB"});
  EXPECT_EQ(Leftovers(), std::vector<std::string>{"store"});
}

// The states an interrupted restore leaves, as the next open finds them.
TEST_F(Archive_Test, TheNextOpenFinishesOrUndoesAnInterruptedRestore) {
  Fill();
  Create_Archive(*dm, Tsa(), progress);
  const Snapshot archived = Take_Snapshot(db());
  Add_Disk(*dm, *cache, "Later", 1, 105);
  // Differs from `archived` by the disk "Later"; in the blocks below this tells an undone restore
  // from a finished one.
  const Snapshot current = Take_Snapshot(db());
  dm.reset();
  cache.reset();
  namespace rf = catalogue::restore_folders;

  {
    SCOPED_TRACE("an earlier version's restore, stopped between its renames");
    // The old catalogue has been moved away and the new one is not yet in place, so there is no
    // "DB" at all. With no marker to vouch for "DBTemp", the previous catalogue is what must come
    // back.
    std::filesystem::rename(db(), dir.File("DBTemp1"));
    Put_Snapshot(dir.File("DBTemp"), archived);
    // Cleared so that the keys compared below come from this open alone.
    prompter.records.clear();
    auto reopened = Open();
    EXPECT_EQ(Take_Snapshot(db()), current);
    EXPECT_EQ(Take_Snapshot(dir.File("DBTemp")), archived) << "not ours to delete";
    EXPECT_FALSE(std::filesystem::exists(dir.File("DBTemp1")));
    EXPECT_EQ(prompter.Keys(), std::vector<std::string>{"restore_finished"});
    ASSERT_FALSE(reopened->Open_Notes().empty());
    EXPECT_NE(reopened->Open_Notes()[0].find("put back"), std::string::npos)
        << reopened->Open_Notes()[0];
    // Removed before the next block, which expects no other candidates around.
    std::filesystem::remove_all(dir.File("DBTemp"));
  }
  {
    SCOPED_TRACE("stopped between the renames, the catalogue folder reached through a link");
    const std::string store = dir.File("store");
    std::filesystem::create_directories(store);
    const std::string work = store + "/DBTemp.q1w2e3";
    // This layout has the unpacked archive, the previous catalogue and the marker inside one work
    // folder. Put_Snapshot comes first, since the rename below needs the folder to exist.
    Put_Snapshot(work + "/" + rf::kUnpacked, archived);
    std::filesystem::rename(db(), work + "/" + rf::kPrevious);
    testing::Write_All(work + "/" + rf::kMarker, rf::Marker_Text("DB"));
    // The link leads nowhere at this moment, as store/DB was just moved away. The open must still
    // find the work folder beside the link's target.
    std::filesystem::create_directory_symlink("store/DB", dir.File("DB"));
    // The same, first in name order, but a folder others may enter: no
    // restore made it.
    const std::string lookalike = store + "/DBTemp.a1b2c3";
    // Filled with `current`, so that using this folder by mistake would give a catalogue different
    // from the expected `archived`.
    Put_Snapshot(lookalike + "/" + rf::kUnpacked, current);
    testing::Write_All(lookalike + "/" + rf::kMarker, rf::Marker_Text("DB"));
    // Mode 0750. The work folder gets 0700 below, the mode a restore gives its own.
    std::filesystem::permissions(lookalike, std::filesystem::perms::owner_all |
                                                std::filesystem::perms::group_read |
                                                std::filesystem::perms::group_exec);
    std::filesystem::permissions(work, std::filesystem::perms::owner_all);
    prompter.records.clear();
    auto reopened = Open();
    EXPECT_EQ(Take_Snapshot(lookalike + "/" + rf::kUnpacked), current);
    // Cleared away by the test once it is shown to be untouched, so that it does not reach the
    // next block.
    std::filesystem::remove_all(lookalike);
    EXPECT_EQ(Take_Snapshot(store + "/DB"), archived);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("DB")));
    EXPECT_FALSE(std::filesystem::exists(work));
    EXPECT_EQ(prompter.Keys(), std::vector<std::string>{"restore_finished"});
  }
  {
    SCOPED_TRACE("a work folder a running restore holds");
    // Here the catalogue is in place and the work folder has no previous one, so there is nothing
    // to finish. The folder is left over and can go, unless somebody holds it.
    const std::string work = dir.File("store/DBTemp.r4t5y6");
    Put_Snapshot(work + "/" + rf::kUnpacked, current);
    testing::Write_All(work + "/" + rf::kMarker, rf::Marker_Text("DB"));
    std::filesystem::permissions(work, std::filesystem::perms::owner_all);
    platform::Database_Lock running;
    std::string error;
    ASSERT_TRUE(running.Acquire(work, error)) << error;
    // Called while the lock is held: the marker must survive, or a second process would delete the
    // files of a restore still at work.
    rf::Finish_Interrupted_Restore(fs, db());
    EXPECT_TRUE(std::filesystem::exists(work + "/" + rf::kMarker));
    running.Release();
    // The same call with the lock gone now deletes the folder. The catalogue still equals
    // `archived`, although the leftover folder held `current`.
    const auto r = rf::Finish_Interrupted_Restore(fs, db());
    EXPECT_FALSE(std::filesystem::exists(work));
    EXPECT_FALSE(r.catalogue_changed);
    EXPECT_EQ(Take_Snapshot(db()), archived);
  }
}

// A failure at each step of a restore (unpacking, the version mark, the
// renames, the clean-up) either leaves the catalogue as it was, with no work
// folder, or restores it whole; with and without the one-step folder swap.
TEST_F(Archive_Test, FailureAtEveryStepOfARestoreLeavesTheCatalogueWholeOrRestored) {
  Fill();
  Create_Archive(*dm, Tsa(), progress);
  const Snapshot archived = Take_Snapshot(db());
  Add_Disk(*dm, *cache, "Later", 1, 105);
  Edit_Disk(*dm, d1, "Name", "Renamed");
  const Snapshot before = Take_Snapshot(db());
  // If the two were equal, the check in the loop could not tell a restored catalogue from an
  // untouched one.
  ASSERT_NE(before, archived);

  for (bool no_exchange : {false, true}) {
    fs.no_exchange = no_exchange;
    // A clean run counts the steps.
    fs.fail_at = -1;
    fs.changes = 0;
    Lock();
    // No listing cache is passed; the steps counted here are the ones repeated below, so the calls
    // must stay alike.
    Restore_Archive(*dm, nullptr, Tsa(), lock, progress);
    const long long steps = fs.changes;
    ASSERT_GT(steps, 10);
    int failed = 0;
    for (long long n = 1; n <= steps; ++n) {
      SCOPED_TRACE("exchange " + std::string(no_exchange ? "off" : "on") + ", failing step " +
                   std::to_string(n));
      // Released before the catalogue is put back to its earlier state and taken again afterwards,
      // so that each round starts with a new lock.
      lock.Release();
      Put_Snapshot(db(), before);
      // A run that restored the catalogue but failed in its clean-up may leave a work folder; it
      // must not affect the next round.
      for (const std::string& name : Leftovers()) std::filesystem::remove_all(dir.File(name));
      Lock();
      fs.changes = 0;
      fs.fail_at = n;
      bool restored = true;
      try {
        Restore_Archive(*dm, nullptr, Tsa(), lock, progress);
      } catch (const Error&) {
        restored = false;
        ++failed;
      }
      fs.fail_at = -1;
      // The outcome must agree with what the caller was told: an exception means the old files, a
      // normal return the archived ones. A mix of both fails either way.
      EXPECT_EQ(Take_Snapshot(db()), restored ? archived : before);
      // Leftovers are checked for refused restores alone, since a failed clean-up after a
      // successful one may leave its folder.
      if (!restored) {
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
      }
    }
    // Guards against a loop that proves nothing because the injected failures never reach the
    // caller.
    EXPECT_GT(failed, 5);
    lock.Release();
  }
}

TEST_F(Archive_Test, ArchiveRefusals) {
  Fill();
  // A file of 4 GiB does not fit an entry's 32-bit size (a sparse file).
  const std::string body = db() + "fs_" + std::to_string(d1) + ".dat";
  // 4 << 30 is 4,294,967,296, one more than the largest 32-bit number, so this is the smallest
  // file that must be refused.
  std::filesystem::resize_file(body, 4ull << 30);
  try {
    // The grown body store no longer checks; the backup is told to go on,
    // so that the entry's size limit is what refuses it.
    Create_Archive(*dm, Tsa(), progress,
                   [](const std::vector<catalogue::Check_Problem>&) { return true; });
    ADD_FAILURE() << "archived";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), Error::Kind::Invalid);
    EXPECT_NE(
        std::string(e.what()).find("fs_" + std::to_string(d1) + ".dat\" holds 4,294,967,296 bytes"),
        std::string::npos)
        << e.what();
  }
  // Back to a small file, so that the calls below do not work through 4 GiB.
  std::filesystem::resize_file(body, 10);

  // A pending change, a target inside the catalogue, a missing listing file.
  testing::Write_All(db() + "commit.jrn", "pending");
  EXPECT_THROW(Create_Archive(*dm, Tsa(), progress), Error);
  // Taken away before the next call, which would otherwise be refused because of the pending
  // change again.
  std::filesystem::remove(db() + "commit.jrn");
  EXPECT_THROW(Create_Archive(*dm, db() + "inside.tsa", progress), Error);
  std::filesystem::remove(db() + "files_" + std::to_string(d2) + ".dat");
  EXPECT_THROW(Create_Archive(*dm, Tsa(), progress), Error);

  std::vector<std::string> names;
  fs.List_Folder(dir.path(), names);
  std::sort(names.begin(), names.end());
  // No archive was written in this test so far, so this one look covers all the refusals above.
  EXPECT_EQ(names, std::vector<std::string>{"DB"}) << "no archive and no temporary file";
}

TEST_F(Archive_Test, FailedOrCancelledArchiveLeavesNoFileBehind) {
  Fill();
  // The target exists already: a failed backup must keep the user's older archive, not just avoid
  // a partial new one.
  testing::Write_All(Tsa(), "an older archive");
  // A disk full at every write of the archive in turn.
  fs.changes = 0;
  // A full run under another name counts the changes a backup makes, and leaves the older archive
  // alone.
  Create_Archive(*dm, Tsa("probe.tsa"), progress);
  const long long steps = fs.changes;
  std::filesystem::remove(Tsa("probe.tsa"));
  for (long long n = 1; n <= steps; ++n) {
    SCOPED_TRACE(n);
    fs.changes = 0;
    fs.fail_at = n;
    // Unlike in a restore, no step may fail quietly here: each of them has to end in an exception.
    EXPECT_THROW(Create_Archive(*dm, Tsa(), progress), Error);
    fs.fail_at = -1;
    // Read after every failure, which shows that the old file is replaced only once the new one is
    // complete.
    EXPECT_EQ(testing::Read_All(Tsa()), "an older archive");
  }
  testing::Counting_Progress cancel;
  // Cancels at an early step, while the archive is still being written.
  cancel.cancel_after_steps = 1;
  try {
    Create_Archive(*dm, Tsa(), cancel);
    ADD_FAILURE() << "not cancelled";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), Error::Kind::Cancelled);
  }
  // Progress has to be finished exactly once even when the work ends in an exception, or a display
  // would stay open.
  EXPECT_EQ(cancel.finishes, 1);
  std::vector<std::string> names;
  fs.List_Folder(dir.path(), names);
  std::sort(names.begin(), names.end());
  // Also covers the failed runs of the loop: none of them left a temporary file behind.
  EXPECT_EQ(names, (std::vector<std::string>{"DB", "backup.tsa"}));
}

}  // namespace
}  // namespace tessary::exchange_tests
