// SPDX-License-Identifier: GPL-3.0-or-later
// The superblock readers against real images made here with the system's
// own tools (mkfs.vfat, mkfs.exfat, mkntfs, xorriso, mkudffs), checked
// without mounting. blkid, which reads the same structures independently,
// is the second opinion on labels and ids.

#include "core/platform/volume_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "support/test_support.h"

namespace tessary::platform {
namespace {

using testing::Read_All;
using testing::Temp_Dir;
using testing::Write_All;

// The shell's own "command -v" exits with 0 when the tool is found on the PATH.
bool Have(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns what std::system returns, a wait status and not a plain exit code, so compare it with 0
// and nothing else. The redirection is appended at the end: in a chain of commands it would
// silence just the last one.
int Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

// blkid's view of an image: LABEL, UUID, TYPE, VERSION.
std::map<std::string, std::string> Blkid(const std::string& image) {
  // With -p blkid reads the image itself instead of its cache. The map is empty when blkid cannot
  // be started or recognises nothing, which callers see as missing keys.
  std::map<std::string, std::string> values;
  FILE* p = ::popen(("blkid -p -o export '" + image + "' 2>/dev/null").c_str(), "r");
  if (!p) return values;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    // Split at the first "=", so a value may hold further ones; lines without any are passed over.
    const auto eq = s.find('=');
    if (eq == std::string::npos) continue;
    std::string value;  // the export format escapes blanks and the like with "\"
    for (std::size_t i = eq + 1; i < s.size(); ++i) {
      if (s[i] == '\\' && i + 1 < s.size()) ++i;
      value.push_back(s[i]);
    }
    values[s.substr(0, eq)] = value;
  }
  ::pclose(p);
  return values;
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper function it
// would leave the helper and the test would run on. The tool has to be a string literal, as it is
// joined to the message at compile time.
#define REQUIRE_TOOL(tool) \
  if (!Have(tool)) GTEST_SKIP() << tool " is not installed (scripts/setup installs it)"

// Compares a probe's result with blkid's. Without blkid it returns quietly, so each test also has
// expectations of its own. A key blkid leaves out counts as an empty string.
void Check_Against_Blkid(const std::string& image, const Probed_Volume& v) {
  if (!Have("blkid")) return;
  auto b = Blkid(image);
  EXPECT_EQ(v.fs_type, b.count("TYPE") ? b.at("TYPE") : "") << image;
  // blkid shows bytes above 127 in its own escaped form: compare ASCII only.
  const bool ascii = std::all_of(v.label.begin(), v.label.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 128; });
  // The exFAT image labelled "Stick Ü" is a case where the label is not compared here; its test
  // checks it directly.
  if (ascii) {
    EXPECT_EQ(v.label, b.count("LABEL") ? b.at("LABEL") : "") << image;
  }
  // Optical volumes have a date as UUID; their serial is a checksum instead.
  if (b.count("UUID") && v.fs_type != "iso9660" && v.fs_type != "udf") {
    // blkid gives no serial but a UUID, so the UUID is first turned into one: ABCD-1234 becomes
    // 0xABCD1234.
    EXPECT_EQ(v.serial, Serial_From_Uuid(v.fs_type, b.at("UUID")).value_or(0)) << image;
  }
  // The FAT version is compared because Windows_File_System_Name needs it to tell "FAT32" from
  // "FAT".
  if (v.fs_type == "vfat") {
    EXPECT_EQ(v.fs_version, b["VERSION"]) << image;
  }
}

TEST(Volume_Probe, Fat_Images) {
  REQUIRE_TOOL("mkfs.vfat");
  Temp_Dir dir;
  struct Case {
    const char* size;
    const char* options;
    const char* fs_name;
    const char* label;
    // The -i option fixes the serial, which mkfs.vfat would otherwise choose itself, so the exact
    // number can be expected. Rows without -F leave the FAT width to mkfs.vfat.
    std::uint32_t serial;
  } cases[] = {
      {"1440K", "-n PHOTOS -i ABCD1234", "FAT", "PHOTOS", 0xABCD1234},
      {"16M", "-F 16 -n 'MY DISK' -i 0000BEEF", "FAT", "MY DISK", 0x0000BEEF},
      {"40M", "-F 32 -n BACKUP_2024 -i 0BADF00D", "FAT32", "BACKUP_2024", 0x0BADF00D},
      {"2M", "-i 12345678", "FAT", "", 0x12345678},  // no label at all
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string image = dir.File("fat" + std::to_string(n++) + ".img");
    ASSERT_EQ(Shell(std::string("truncate -s ") + c.size + " " + image), 0);
    ASSERT_EQ(Shell(std::string("mkfs.vfat ") + c.options + " " + image), 0) << c.options;
    const auto v = Probe_Volume(image);
    ASSERT_TRUE(v) << c.options;
    EXPECT_EQ(Windows_File_System_Name(v->fs_type, v->fs_version), c.fs_name) << c.options;
    EXPECT_EQ(v->label, c.label) << c.options;
    EXPECT_EQ(v->serial, c.serial) << c.options;
    Check_Against_Blkid(image, *v);
  }
}

TEST(Volume_Probe, Fat_Label_Is_Read_From_The_Root_Directory) {
  REQUIRE_TOOL("mkfs.vfat");
  REQUIRE_TOOL("mlabel");
  Temp_Dir dir;
  // FAT12 has a root directory of fixed size in its own area, FAT32 one that is a chain of
  // clusters like any other folder, so finding the label takes a different route in each.
  for (const char* kind : {"-F 12", "-F 32"}) {
    const std::string image = dir.File("relabel.img");
    // Both rounds use the same file name, and truncate would keep the old contents of a file that
    // already has the right size.
    std::remove(image.c_str());
    ASSERT_EQ(Shell("truncate -s 40M " + image), 0);
    ASSERT_EQ(Shell(std::string("mkfs.vfat ") + kind + " -n OLDNAME " + image), 0);
    // Fill the root directory past its first cluster, then relabel: the
    // label entry is found wherever it is.
    for (int i = 0; i < 40; ++i) {
      Write_All(dir.File("f.txt"), "x");
      // Each name is 27 or 28 characters long and needs three long-name entries of 13 characters
      // plus a short one: 4 entries of 32 bytes, so 40 files fill 5120 bytes of directory.
      ASSERT_EQ(Shell("MTOOLS_SKIP_CHECK=1 mcopy -i " + image + " " + dir.File("f.txt") +
                      " ::/long_file_name_number_" + std::to_string(i) + ".txt"),
                0);
    }
    ASSERT_EQ(Shell("MTOOLS_SKIP_CHECK=1 mlabel -i " + image + " ::NEWNAME"), 0);
    const auto v = Probe_Volume(image);
    ASSERT_TRUE(v) << kind;
    EXPECT_EQ(v->label, "NEWNAME") << kind;
  }
}

TEST(Volume_Probe, Exfat_And_Ntfs_Images) {
  Temp_Dir dir;
  // The two tools are independent: either one is enough for the test to count, and it is skipped
  // when both are missing.
  int checked = 0;
  if (Have("mkfs.exfat")) {
    const std::string image = dir.File("exfat.img");
    ASSERT_EQ(Shell("truncate -s 8M " + image), 0);
    // exFAT stores the label as UTF-16, so the "Ü" shows that it comes back as UTF-8.
    ASSERT_EQ(Shell("mkfs.exfat -L 'Stick Ü' " + image), 0);
    const auto v = Probe_Volume(image);
    ASSERT_TRUE(v);
    EXPECT_EQ(Windows_File_System_Name(v->fs_type, v->fs_version), "exFAT");
    EXPECT_EQ(v->label, "Stick Ü");
    // No serial was asked for, so its value is unknown here; blkid, where installed, supplies the
    // number to compare with.
    EXPECT_NE(v->serial, 0u);
    Check_Against_Blkid(image, *v);
    ++checked;
  }
  if (Have("mkntfs")) {
    const std::string image = dir.File("ntfs.img");
    ASSERT_EQ(Shell("truncate -s 16M " + image), 0);
    // -F makes mkntfs accept a plain file instead of a block device, and -Q skips clearing the
    // whole volume.
    ASSERT_EQ(Shell("mkntfs -F -Q -L 'Win Data' " + image), 0);
    const auto v = Probe_Volume(image);
    ASSERT_TRUE(v);
    EXPECT_EQ(Windows_File_System_Name(v->fs_type, v->fs_version), "NTFS");
    EXPECT_EQ(v->label, "Win Data");
    Check_Against_Blkid(image, *v);
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "mkfs.exfat and mkntfs are not installed (scripts/setup)";
}

// The serial of an optical volume computed here the plain way, over the
// descriptor found by its own route.
std::uint32_t Sum_Serial(const std::string& block, bool udf) {
  // Every fourth byte goes to the same sum, and the four sums become the four bytes of the serial.
  // A block starting 1, 2, 3, 4 and otherwise zero gives 0x01020304, or 0x04030201 for UDF, where
  // the order is reversed.
  unsigned s[4] = {0, 0, 0, 0};
  for (std::size_t i = 0; i < 2048; ++i) s[i % 4] += static_cast<unsigned char>(block[i]);
  // Cut to one byte before shifting, or the upper bits of one sum would spill into its neighbour.
  for (unsigned& x : s) x &= 0xFF;
  return udf ? (s[3] << 24 | s[2] << 16 | s[1] << 8 | s[0])
             : (s[0] << 24 | s[1] << 16 | s[2] << 8 | s[3]);
}

TEST(Volume_Probe, Iso9660_Images) {
  REQUIRE_TOOL("xorriso");
  Temp_Dir dir;
  ASSERT_EQ(::mkdir(dir.File("content").c_str(), 0755), 0);
  Write_All(dir.File("content/readme.txt"), "hello");

  // Without Joliet the primary descriptor (sector 16) is used.
  const std::string plain = dir.File("plain.iso");
  ASSERT_EQ(Shell("xorriso -as mkisofs -V PHOTOS_2024 -o " + plain + " " + dir.File("content")), 0);
  auto v = Probe_Volume(plain);
  ASSERT_TRUE(v);
  EXPECT_EQ(Windows_File_System_Name(v->fs_type, v->fs_version), "CDFS");
  EXPECT_EQ(v->label, "PHOTOS_2024");
  std::string bytes = Read_All(plain);
  // A descriptor starts with its type, and 1 is the primary one; this makes sure the block summed
  // next is the right one.
  ASSERT_EQ(bytes[16 * 2048], 1);
  EXPECT_EQ(v->serial, Sum_Serial(bytes.substr(16 * 2048, 2048), false));

  // With Joliet the supplementary descriptor wins: its label (mixed case,
  // blanks) and its checksum.
  const std::string joliet = dir.File("joliet.iso");
  ASSERT_EQ(
      Shell("xorriso -as mkisofs -J -V 'Summer Trip' -o " + joliet + " " + dir.File("content")), 0);
  v = Probe_Volume(joliet);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->label, "Summer Trip");
  bytes = Read_All(joliet);
  std::size_t svd = 0;
  // Type 2 marks the supplementary descriptor. Its sector is searched for rather than assumed,
  // since other descriptors may come before it. The search starts at sector 16, so 0 can stand for
  // "not found".
  for (std::size_t s = 16; s < 32 && !svd; ++s) {
    if (bytes[s * 2048] == 2) svd = s * 2048;
  }
  ASSERT_NE(svd, 0u);
  EXPECT_EQ(v->serial, Sum_Serial(bytes.substr(svd, 2048), false));
  // The two descriptors sum to different serials, so the check above really tells which one was
  // used.
  EXPECT_NE(v->serial, Sum_Serial(bytes.substr(16 * 2048, 2048), false));
  Check_Against_Blkid(joliet, *v);
}

TEST(Volume_Probe, Udf_Image) {
  REQUIRE_TOOL("mkudffs");
  Temp_Dir dir;
  const std::string image = dir.File("disc.udf");
  // The image has 4000 blocks of 2048 bytes, the same size as the steps in which the search below
  // goes through it.
  ASSERT_EQ(Shell("mkudffs --new-file --blocksize=2048 --media-type=hd --label=ARCHIVE_01 " +
                  image + " 4000"),
            0);
  const auto v = Probe_Volume(image);
  ASSERT_TRUE(v);
  EXPECT_EQ(Windows_File_System_Name(v->fs_type, v->fs_version), "UDF");
  EXPECT_EQ(v->label, "ARCHIVE_01");
  // Find the file set descriptor by itself: the block whose tag says 256
  // and whose tag checksum holds.
  const std::string bytes = Read_All(image);
  std::string fsd;
  for (std::size_t at = 0; at + 2048 <= bytes.size() && fsd.empty(); at += 2048) {
    // Read as unsigned, because a checksum byte of 128 or more would be negative as a signed char
    // and not equal the masked sum.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    // The tag number is stored low byte first, so 256 is the bytes 00 01.
    if (b[0] != 0x00 || b[1] != 0x01) continue;
    // Byte 4 of the 16-byte tag holds the sum of the other 15 modulo 256. Testing it keeps out a
    // data block that merely begins with 00 01.
    unsigned sum = 0;
    for (int i = 0; i < 16; ++i) {
      if (i != 4) sum += b[i];
    }
    if ((sum & 0xFF) == b[4]) fsd = bytes.substr(at, 2048);
  }
  ASSERT_FALSE(fsd.empty());
  EXPECT_EQ(v->serial, Sum_Serial(fsd, true));
  Check_Against_Blkid(image, *v);
}

TEST(Volume_Probe, Not_A_Volume) {
  Temp_Dir dir;
  Write_All(dir.File("empty"), "");
  // Long enough to reach past sector 16 at byte 32768, so it has to be refused for its contents
  // and not for its length.
  Write_All(dir.File("text"), std::string(100000, 'x'));
  std::string fake_iso(40000, '\0');
  // Written as two literals because a hex escape takes in all hex digits that follow: "\x01CD00"
  // would be read as one oversized character. The type byte is right, but a zero stands where the
  // magic CD001 has its last digit.
  fake_iso.replace(32768, 6,
                   "\x01"
                   "CD00");  // a broken magic
  Write_All(dir.File("fake.iso"), fake_iso);
  // "missing" was not created, so a file that cannot be opened has to give the same empty result
  // as one that is no volume.
  for (const char* name : {"empty", "text", "fake.iso", "missing"}) {
    EXPECT_FALSE(Probe_Volume(dir.File(name))) << name;
  }
  EXPECT_FALSE(Probe_Volume(dir.path()));  // a folder
}

TEST(Volume_Probe, Truncated_Images_Do_Not_Read_Past_The_End) {
  REQUIRE_TOOL("mkfs.vfat");
  Temp_Dir dir;
  const std::string image = dir.File("fat.img");
  ASSERT_EQ(Shell("truncate -s 40M " + image), 0);
  ASSERT_EQ(Shell("mkfs.vfat -F 32 -n CUT -i 11112222 " + image), 0);
  const std::string bytes = Read_All(image);
  // 512 bytes are the boot sector alone, 4096 are eight whole sectors, and 40000 end 64 bytes into
  // the 79th. Only the serial is compared: the label's root directory lies behind the allocation
  // tables, beyond every one of these cuts.
  for (std::size_t keep : {std::size_t{512}, std::size_t{4096}, std::size_t{40000}}) {
    Write_All(dir.File("cut.img"), bytes.substr(0, keep));
    const auto v = Probe_Volume(dir.File("cut.img"));
    ASSERT_TRUE(v) << keep;  // the boot sector alone still names the volume
    EXPECT_EQ(v->serial, 0x11112222u) << keep;
  }
}

TEST(Volume_Probe, File_System_Names_And_Uuid_Serials) {
  // The version matters for vfat alone: FAT12 and FAT16 are both "FAT". Types without a Windows
  // name, such as ext4 or nfs4, come back unchanged.
  struct Name_Case {
    const char *type, *version, *name;
  } names[] = {
      {"iso9660", "", "CDFS"},    {"udf", "1.02", "UDF"},   {"vfat", "FAT16", "FAT"},
      {"vfat", "FAT32", "FAT32"}, {"vfat", "FAT12", "FAT"}, {"exfat", "1.0", "exFAT"},
      {"ntfs", "", "NTFS"},       {"ntfs3", "", "NTFS"},    {"ext4", "1.0", "ext4"},
      {"btrfs", "", "btrfs"},     {"nfs4", "", "nfs4"},
  };
  for (const auto& c : names)
    EXPECT_EQ(Windows_File_System_Name(c.type, c.version), c.name) << c.type;

  // Which digits count depends on the type: NTFS takes the last eight of its sixteen, ext4 the
  // first eight. An ISO date is read as if it were hex, so 2024-01-02 gives 0x20240102. An empty
  // UUID gives no serial at all, which is not the same as serial 0.
  struct Uuid_Case {
    const char *type, *uuid;
    std::optional<std::uint32_t> serial;
  } uuids[] = {
      {"vfat", "ABCD-1234", 0xABCD1234u},
      {"exfat", "0123-ABCD", 0x0123ABCDu},
      {"ntfs", "0123456789ABCDEF", 0x89ABCDEFu},  // low 32 bits
      {"ext4", "3f2a9c1e-77b0-4d7e-9a51-0c2f6f0e1b11", 0x3F2A9C1Eu},
      {"iso9660", "2024-01-02-03-04-05-00", 0x20240102u},
      {"ext4", "", std::nullopt},
  };
  for (const auto& c : uuids) EXPECT_EQ(Serial_From_Uuid(c.type, c.uuid), c.serial) << c.uuid;
}

TEST(Volume_Probe, Optical_Checksum_Sums_Each_Byte_Lane_Modulo_256) {
  std::string block(2048, '\0');
  block[0] = 1;
  block[1] = 2;
  block[2] = 3;
  block[3] = 4;
  block[4] = '\x90';  // lane 0 again: 1 + 0x90 * 3 = 0x1B1, kept as 0xB1
  block[8] = '\x90';
  block[12] = '\x90';
  // Lane 0 is the top byte here and the lowest one for UDF. Had its sum 0x1B1 not been cut to
  // 0xB1, the carry would turn the 02 beside it into 03 in the second value.
  EXPECT_EQ(Optical_Checksum_Serial(block, false), 0xB1020304u);
  EXPECT_EQ(Optical_Checksum_Serial(block, true), 0x040302B1u);
}

}  // namespace
}  // namespace tessary::platform
