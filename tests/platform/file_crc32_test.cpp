// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/file_crc32.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <random>

#include "support/privileges.h"
#include "support/test_support.h"

namespace tessary::platform {
namespace {

using testing::Temp_Dir;
using testing::Write_All;

TEST(File_CRC32, Known_Files) {
  Temp_Dir dir;
  // A file over three read blocks with a ragged end, checked against zlib.
  std::string big(3 * (1 << 20) + 12345, '\0');
  // The fixed seed gives the same bytes on each run, so a mismatch can be repeated.
  std::mt19937 rng(7);
  for (char& c : big) c = static_cast<char>(rng());
  struct Case {
    std::string name, content;
    std::uint32_t expected;
  } cases[] = {
      {"empty", "", 0},
      {"check", "123456789", 0xCBF43926u},
      {"big", big,
       static_cast<std::uint32_t>(
           crc32(0, reinterpret_cast<const Bytef*>(big.data()), static_cast<uInt>(big.size())))},
  };
  for (const Case& c : cases) {
    Write_All(dir.File(c.name), c.content);
    const auto crc = File_CRC32(dir.File(c.name));
    // An empty file has the checksum 0, which is a result and not a failure, so presence is tested
    // apart from the number.
    ASSERT_TRUE(crc.has_value()) << c.name;
    EXPECT_EQ(*crc, c.expected) << c.name;
    EXPECT_EQ(Crc32(c.content), c.expected) << c.name;
  }
  EXPECT_EQ(Crc32("6789", Crc32("12345")), 0xCBF43926u);  // continued over parts
}

TEST(File_CRC32, Reports_Failure_For_What_Cannot_Be_Read) {
  Temp_Dir dir;
  EXPECT_FALSE(File_CRC32(dir.File("missing")));
  EXPECT_FALSE(File_CRC32(dir.path()));  // a folder

  // A fifo with no writer: opening it would block, so it is never opened.
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0644), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(File_CRC32(dir.File("pipe")));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(File_CRC32("/dev/null"));  // a device

  Write_All(dir.File("secret"), "data");
  ASSERT_EQ(::chmod(dir.File("secret").c_str(), 0), 0);
  testing::Without_File_Access_Override guard;
  // The permission case stands last because the skip leaves the test at once; the expectations
  // above have run by then.
  if (!guard.Enforced()) GTEST_SKIP() << "file permissions cannot be enforced for this user";
  EXPECT_FALSE(File_CRC32(dir.File("secret")));
}

}  // namespace
}  // namespace tessary::platform
