// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/columns/properties.h"
#include "core/scanning/file_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "archive_fixtures.h"
#include "core/base/text.h"
#include "core/catalogue/body_store.h"
#include "core/preview/preview_rules.h"
#include "core/scanning/builtin_converters.h"
#include "core/scanning/converter_host.h"
#include "support/test_support.h"

namespace tessary::scanning {
namespace {

using columns::Find_Property;
using testing::Scripted_Prompter;
using testing::Temp_Dir;
using testing::Write_All;

// Builds an action as a scheme rule would give it. Kind 0 copies the whole file, 1 copies its
// beginning up to the limit, and 2 runs the named converter. The limit counts bytes unless the
// mode is kPercent.
TParsed_Action_Data Action(std::uint8_t kind, std::int64_t limit = 0, std::uint8_t mode = 0,
                           std::string converter = "") {
  TParsed_Action_Data a;
  a.Kind = kind;
  a.Limit = limit;
  a.Limit_Mode = mode;
  a.Converter = std::move(converter);
  return a;
}

// A percentage is taken of the file size and rounded down: 50% of 999 is 499. A byte limit is
// capped by the size, so 4096 on a 1000-byte file gives 1000. The last case needs 64-bit
// arithmetic, since the size alone is beyond 32 bits.
TEST(Import_Size, BytesAndPercent) {
  struct Case {
    TParsed_Action_Data action;
    std::int64_t size, expected;
  } cases[] = {
      {Action(1, 10, TParsed_Action_Data::kPercent), 1000, 100},
      {Action(1, 4096), 1000, 1000},
      {Action(1, 4096), 10000, 4096},
      {Action(2, 50, TParsed_Action_Data::kPercent), 999, 499},
      {Action(2, 0), 5000, 0},  // no parameter: the converter gets 0, "no limit"
      {Action(1, 99, TParsed_Action_Data::kPercent), 5'000'000'000, 4'950'000'000},
  };
  for (const Case& c : cases) EXPECT_EQ(Import_Size(c.action, c.size), c.expected) << c.size;
}

TEST(Find_Property, ReadsTheRestOfTheLine) {
  EXPECT_EQ(Find_Property("Title : x\r\nArtist     : Some Band\r\nYear : 1999\r\n", "Artist"),
            "Some Band");
  // The last line counts even without a line end.
  EXPECT_EQ(Find_Property("Title : x\r\nArtist     : Some Band", "Artist"), "Some Band");
  // A missing property gives an empty string, the same as one without a value would.
  EXPECT_EQ(Find_Property("Artist     : Some Band\r\n", "Album"), "");
  EXPECT_EQ(Find_Property("FileVersion          : 1.2.3.4\r\n", "FileVersion"), "1.2.3.4");
  // The name must be followed by a blank; a value may hold colons.
  EXPECT_EQ(Find_Property("Artists: no\r\nArtist : a:b\r\n", "Artist"), "a:b");
  // The colon is optional; what follows the name is returned without the blanks around it.
  EXPECT_EQ(Find_Property("Artist  no colon  \r\n", "Artist"), "no colon");
  // The property's own line wins over the name inside an earlier value or
  // at the start of a longer name.
  EXPECT_EQ(Find_Property("Title : Best Artist ever\r\nArtist : X\r\n", "Artist"), "X");
  // "Album" is followed by a blank here, yet the line belongs to the longer name "Album artist"
  // and must not answer for "Album".
  EXPECT_EQ(Find_Property("Album artist  : Various\r\n", "Album"), "");
  EXPECT_EQ(Find_Property("Album artist  : Various\r\nAlbum         : Night\r\n", "Album"), "Night");
  EXPECT_EQ(Find_Property("Album artist  : Various\r\nAlbum artist2 : Other\r\n", "Album artist"),
            "Various");
  // Without a line of its own the name is still looked for inside a line, as
  // bodies that indent their names need.
  EXPECT_EQ(Find_Property("  Artist : Indented\r\n", "Artist"), "Indented");
}

// Imports single files with a chosen action and collects the stored bodies in memory. The
// converter host is given the helper program and the scheme folder from the program directory, so
// both have to be there for the converter tests.
class Import_Test : public ::testing::Test {
 protected:
  Import_Test() {
    Converter_Host::Options options;
    options.helper_path = std::string(TESSARY_PROGRAM_DIR) + "/" + kConverter_Helper_Name;
    options.scheme_folder = std::string(TESSARY_PROGRAM_DIR) + "/Is";
    host_ = std::make_unique<Converter_Host>(options, &prompter_);
  }

  // Writes the file, then imports it with an importer made for this call. The sink lives as long
  // as the test, so body ids run on from one call to the next. A result of 0 means that nothing
  // was stored.
  std::int32_t Import(const std::optional<TParsed_Action_Data>& action, const std::string& name,
                      const std::string& bytes, const std::optional<std::string>& text = {}) {
    Write_All(temp_.File(name), bytes);
    // The rule lookup ignores name and size and answers with the given action; an empty optional
    // stands for a file that no rule matches.
    File_Importer importer([&](std::string_view, std::int64_t) { return action; }, *host_, sink_);
    return importer.Import_File(temp_.path(), name, static_cast<std::int64_t>(bytes.size()), text);
  }

  Temp_Dir temp_;
  // Declared before the host, which is given its address, so that it is destroyed after the host.
  Scripted_Prompter prompter_;
  std::unique_ptr<Converter_Host> host_;
  Memory_Body_Sink sink_;
};

TEST_F(Import_Test, CopyRules) {
  std::string data(1000, 'd');
  // A different first byte shows that a partial copy starts at the beginning of the file; with
  // equal bytes throughout, any slice would pass.
  data[0] = 'S';
  std::int32_t whole = Import(Action(0), "a.txt", data);
  std::int32_t tenth = Import(Action(1, 10, TParsed_Action_Data::kPercent), "b.txt", data);
  std::int32_t capped = Import(Action(1, 4096), "c.txt", data);
  ASSERT_GT(whole, 0);
  EXPECT_EQ(sink_.bodies[whole].bytes, data);
  // A plain copy carries no type of its own, unlike converter output and given texts.
  EXPECT_FALSE(sink_.bodies[whole].has_type);
  EXPECT_EQ(sink_.bodies[whole].kind, 0);
  EXPECT_EQ(sink_.bodies[tenth].bytes, data.substr(0, 100));
  EXPECT_EQ(sink_.bodies[tenth].kind, 1);
  // The limit of 4096 is above the file's size, so the whole file is kept without padding.
  EXPECT_EQ(sink_.bodies[capped].bytes.size(), 1000u);
  EXPECT_EQ(std::vector<std::int32_t>({whole, tenth, capped}),
            std::vector<std::int32_t>({1, 2, 3}));
}

// Sends bodies through the file-backed sink and reads them back from the store: a partial copy, a
// converter's output and a given text, with ids 1 to 3 in the order of import.
TEST_F(Import_Test, BodiesGoIntoTheDiskBodyStore) {
  catalogue::Body_Store store;
  Store_Body_Sink sink(store, temp_.File("fs_1.dat"));
  Write_All(temp_.File("a.txt"), "text file");
  Write_All(temp_.File("p.ppm"), "P3\n1 1\n255\n10 20 30\n");
  File_Importer importer(
      [&](std::string_view name, std::int64_t) {
        return name == "p.ppm" ? Action(2, 0, 0, kThumbnails_Converter) : Action(1, 4);
      },
      *host_, sink);
  // The body file is opened only when the first body arrives, so a scan that imports nothing
  // leaves the sink unopened.
  EXPECT_FALSE(sink.Opened());
  EXPECT_EQ(importer.Import_File(temp_.path(), "a.txt", 9), 1);
  EXPECT_EQ(importer.Import_File(temp_.path(), "p.ppm", 21), 2);
  // No c.rar exists in the folder. The given text is stored in place of file contents, even though
  // the lookup would answer with a copy action for this name.
  EXPECT_EQ(importer.Import_File(temp_.path(), "c.rar", 5, std::string("note")), 3);
  ASSERT_TRUE(sink.Opened());
  // Writing has to be finished before the same file is opened for reading.
  store.Close_Writing();
  ASSERT_TRUE(store.Open_For_Reading(temp_.File("fs_1.dat")));
  std::string bytes;
  ASSERT_TRUE(store.Read_Body(1, bytes));
  EXPECT_EQ(bytes, "text");
  EXPECT_FALSE(store.Header(1)->has_extension);
  EXPECT_EQ(store.Header(2)->extension, "jpg");
  EXPECT_EQ(store.Header(2)->kind, 2);
  EXPECT_EQ(store.Read_Body_Text(3), "note\r\n");
}

TEST_F(Import_Test, NothingIsStoredWithoutAMatchOrForEmptyFiles) {
  EXPECT_EQ(Import(std::nullopt, "a.txt", "abc"), 0);
  EXPECT_EQ(Import(Action(0), "empty.txt", ""), 0);
  // The empty size decides before the given text does, so even a comment is not stored for such a
  // file.
  EXPECT_EQ(Import(Action(0), "empty.txt", "", std::string("a comment")), 0);
  EXPECT_TRUE(sink_.bodies.empty());
}

// A given text needs no matching rule. It is stored as a "txt" body with the kind of converter
// output, gains a line end, and the file's own bytes stay out of it.
TEST_F(Import_Test, GivenTextBecomesATextBody) {
  std::int32_t id = Import(std::nullopt, "pack.rar", "RAR bytes", std::string("Archive comment"));
  ASSERT_GT(id, 0);
  EXPECT_EQ(sink_.bodies[id].bytes, "Archive comment\r\n");
  EXPECT_TRUE(sink_.bodies[id].has_type);
  EXPECT_EQ(sink_.bodies[id].type, "txt");
  EXPECT_EQ(sink_.bodies[id].kind, 2);
}

// A binary PPM whose pixel (x, y) is (x, y, 0x80), with the coordinates cut to one byte. The
// comment line in the header makes the decoder prove that it skips comments.
std::string Ppm(int w, int h) {
  std::string p =
      "P6\n# made by the test\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p += {static_cast<char>(x), static_cast<char>(y), '\x80'};
  return p;
}

// A 24-bit BMP in one colour. The numbers are appended in the machine's own byte order, which
// matches the format only on a little-endian machine.
std::string Bmp24(int w, int h) {
  // BMP rows are padded to a multiple of four bytes: 30 pixels take 90 bytes and become 92.
  int row = (w * 3 + 3) / 4 * 4;
  std::string b = "BM";
  auto u32 = [&](std::uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
  // The file size: 54 bytes of headers, 14 for the file and 40 for the picture, then the rows.
  u32(54 + row * h);
  u32(0);
  u32(54);
  u32(40);
  u32(w);
  u32(h);
  u16(1);
  u16(24);
  u32(0);
  u32(row * h);
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  b += std::string(static_cast<std::size_t>(row) * h, '\x40');
  return b;
}

// A 256-colour PCX in which each row has one palette index, its own number.
std::string Pcx256(int w, int h) {
  std::string p(128, '\0');
  p[0] = 10;
  p[1] = 5;
  p[2] = 1;
  p[3] = 8;
  // The header holds the last coordinates, not the size: a width of 10 is stored as 9.
  std::uint16_t xmax = static_cast<std::uint16_t>(w - 1), ymax = static_cast<std::uint16_t>(h - 1);
  std::memcpy(p.data() + 8, &xmax, 2);
  std::memcpy(p.data() + 10, &ymax, 2);
  p[65] = 1;
  // Bytes per line must be even, so a width of 11 would take 12.
  std::uint16_t bpl = static_cast<std::uint16_t>((w + 1) / 2 * 2);
  std::memcpy(p.data() + 66, &bpl, 2);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < bpl;) {
      // A count byte has its two top bits set and the run length in the lower six, hence at most
      // 63. Each value is written as a run, so pixel values from 0xC0 up need no special case. A
      // row 10 pixels wide is the byte 0xCA followed by its index.
      int run = std::min(63, bpl - x);
      p += static_cast<char>(0xC0 | run);
      p += static_cast<char>(y % 256);
      x += run;
    }
  }
  // The marker that has to stand directly before the 768 palette bytes at the end of the file.
  p += '\x0C';
  for (int i = 0; i < 256; ++i) p += {static_cast<char>(i), static_cast<char>(255 - i), '\0'};
  return p;
}

// The longer side becomes 100 and the other follows in proportion, rounded to the nearest: 30 x
// 120 gives 25 x 100, and 300 x 200 gives 100 x 67, from 66.7.
TEST_F(Import_Test, ThumbnailsAreJpegsWithALongerSideOf100) {
  struct Case {
    const char* name;
    std::string bytes;
    int width, height;
  } cases[] = {
      {"wide.ppm", Ppm(200, 100), 100, 50},
      {"tall.bmp", Bmp24(30, 120), 25, 100},
      {"small.pcx", Pcx256(10, 8), 100, 80},  // small pictures grow
      {"photo.jpg", Encode_Jpeg(*Decode_Pnm(Ppm(300, 200))), 100, 67},
  };
  TParsed_Action_Data thumbs = Action(2, 0, 0, kThumbnails_Converter);
  for (const Case& c : cases) {
    std::int32_t id = Import(thumbs, c.name, c.bytes);
    ASSERT_GT(id, 0) << c.name;
    const auto& body = sink_.bodies[id];
    EXPECT_TRUE(body.has_type);
    EXPECT_EQ(body.type, "jpg");
    // The body is decoded again to measure it, so this also proves that it is a readable JPEG.
    Write_All(temp_.File("out.jpg"), body.bytes);
    auto image = Decode_Picture(temp_.File("out.jpg"), "jpg");
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(image->width, c.width) << c.name;
    EXPECT_EQ(image->height, c.height) << c.name;
  }
  // Not a picture, or a picture type the maker does not know.
  EXPECT_EQ(Import(thumbs, "broken.png", "not a png"), 0);
  EXPECT_TRUE(prompter_.records.empty());
  EXPECT_EQ(Import(thumbs, "notes.xyz", "text"), 0);
  ASSERT_EQ(prompter_.records.size(), 1u);
  EXPECT_EQ(prompter_.records[0].prompt.text, "Unknown extension .xyz");
}

// An uncompressed RGB TIFF, one strip; pixel (x, y) is (5x, y, 77).
std::string Tiff_Rgb(int w, int h) {
  std::string t = "II*";
  // Appended on its own because a zero inside the literal would end it. The format's number 42,
  // the asterisk, is stored in two bytes, low byte first.
  t += '\0';
  auto u16 = [&t](unsigned v) { t += {static_cast<char>(v & 255), static_cast<char>(v >> 8)}; };
  auto u32 = [&](unsigned v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  // The directory follows the 8-byte header: a count of 2 bytes, ten entries of 12 and a 4-byte
  // link, so the sample sizes start at 134 and, 6 bytes later, the pixels at 140. An added entry
  // must be counted here or both offsets go wrong.
  const unsigned entries = 10, bits_at = 8 + 2 + entries * 12 + 4, pixels_at = bits_at + 6;
  u32(8);
  u16(entries);
  // The value field has four bytes. A 16-bit value fills the first two and is padded with zeros;
  // the three sample sizes of tag 258 need six bytes, so the field holds their offset instead.
  auto entry = [&](unsigned tag, unsigned type, unsigned value) {
    u16(tag);
    u16(type);
    u32(tag == 258 ? 3 : 1);
    if (type == 3 && tag != 258) {
      u16(value);
      u16(0);
    } else {
      u32(value);
    }
  };
  // Entries must stand in ascending order of their tags.
  entry(256, 4, w);                    // width
  entry(257, 4, h);                    // length
  entry(258, 3, bits_at);              // 8, 8, 8 bits per sample
  entry(259, 3, 1);                    // no compression
  entry(262, 3, 2);                    // RGB
  entry(273, 4, pixels_at);            // strip offset
  entry(277, 3, 3);                    // samples per pixel
  entry(278, 4, h);                    // rows per strip
  entry(279, 4, unsigned(w * h * 3));  // strip bytes
  entry(284, 3, 1);                    // chunky
  // No further directory follows.
  u32(0);
  for (int i = 0; i < 3; ++i) u16(8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      t += {static_cast<char>(x * 5), static_cast<char>(y), static_cast<char>(77)};
  return t;
}

// TIFF pictures are read by a library opened on first use, in the helper
// for thumbnails and in the process for Decode_Picture.
TEST_F(Import_Test, TiffPicturesAreReadThroughTheTiffLibrary) {
  const std::string tiff = Tiff_Rgb(40, 160);
  std::int32_t id = Import(Action(2, 0, 0, kThumbnails_Converter), "scan.tif", tiff);
  ASSERT_GT(id, 0);
  Write_All(temp_.File("thumb.jpg"), sink_.bodies[id].bytes);
  auto thumb = Decode_Picture(temp_.File("thumb.jpg"), "jpg");
  ASSERT_TRUE(thumb);
  // 160 shrinks to 100, so 40 becomes 25.
  EXPECT_EQ(thumb->width, 25);
  EXPECT_EQ(thumb->height, 100);
  EXPECT_TRUE(prompter_.records.empty());

  Write_All(temp_.File("scan.tiff"), tiff);
  auto image = Decode_Picture(temp_.File("scan.tiff"), "tiff");
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 40);
  ASSERT_EQ(image->height, 160);
  // Pixels are stored row by row with three bytes each, so pixel (3, 150) starts at (150 * 40 + 3)
  // * 3 = 18009.
  auto pixel = [&](int x, int y) {
    return image->pixels.substr((static_cast<std::size_t>(y) * 40 + x) * 3, 3);
  };
  EXPECT_EQ(pixel(0, 0), std::string({0, 0, 77}));
  EXPECT_EQ(pixel(39, 0), std::string({static_cast<char>(195), 0, 77}));
  EXPECT_EQ(pixel(3, 150), std::string({15, static_cast<char>(150), 77}));
  EXPECT_FALSE(Decode_Picture(temp_.File("thumb.jpg"), "tif"));  // not a TIFF
}

TEST(Rtf_To_Text, ParagraphsCodePagesAndSkippedGroups) {
  struct Case {
    const char* rtf;
    const char* text;
  } cases[] = {
      {R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}{\colortbl;\red0\green0\blue0;}\f0 Hello\par World})",
       "Hello\r\nWorld\r\n"},
      {R"({\rtf1\ansi\ansicpg1252 caf\'e9 na\'efve\par})", "caf\xC3\xA9 na\xC3\xAFve\r\n"},
      {R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8\'e2\'e5\'f2})",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n"},
      {R"({\rtf1 \u1044?\u-3913?\uc2\u8364 xx end})", "\xD0\x94\xEF\x82\xB7\xE2\x82\xAC end\r\n"},
      {R"({\rtf1{\*\generator Writer 1.0;}{\stylesheet{\s1 Heading;}}A{\pict\pngblip 89504e47}B})",
       "AB\r\n"},
      {R"({\rtf1 braces \{ \} and \\ backslash\line tab\tab x})",
       "braces { } and \\ backslash\r\ntab\tx\r\n"},
      {R"({\rtf1 {\field{\*\fldinst HYPERLINK "x"}{\fldrslt link}}})", "link\r\n"},
      {"{\\rtf1 data\\bin4 {}\\} after}", "data after\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Rtf_To_Text(c.rtf), c.text) << c.rtf;
}

// The converter wants both the extension and the contents to be RTF: RTF text under .txt and plain
// text under .rtf each store nothing.
TEST_F(Import_Test, RtfConverterRunsOnRtfFilesOnly) {
  TParsed_Action_Data rtf = Action(2, 0, 0, kRtf_Converter);
  std::int32_t id = Import(rtf, "letter.rtf", R"({\rtf1\ansi Dear reader\par Bye})");
  ASSERT_GT(id, 0);
  EXPECT_EQ(sink_.bodies[id].bytes, "Dear reader\r\nBye\r\n");
  EXPECT_EQ(sink_.bodies[id].type, "txt");
  EXPECT_EQ(Import(rtf, "letter.txt", R"({\rtf1\ansi Dear reader})"), 0);
  EXPECT_EQ(Import(rtf, "fake.rtf", "plain text"), 0);
}

// The ZIP listing is read back by the preview's own column rules: every
// column must land in its slice, whatever the names' lengths and encodings.
TEST(Zip_Listing, Columns_Land_In_The_Preview_Slices) {
  auto entry = [](std::string name, std::uint64_t packed, std::uint64_t size) {
    Zip_Entry e;
    e.name = std::move(name);
    // DOS dates count years from 1980 in the bits from 9 up, then hold the month in four bits and
    // the day in five; 44 gives 2024.
    e.dos_date = (44 << 9) | (3 << 5) | 15;   // 2024-03-15
    // Seconds are kept in steps of two, so 4 stands for 8.
    e.dos_time = (10 << 11) | (30 << 5) | 4;  // 10:30:08
    e.compressed_size = packed;
    e.uncompressed_size = size;
    return e;
  };
  const std::string long_name(300, 'n');
  // The literal is split after \x9C because the "be" that follows would be read as more hex
  // digits. The byte \x81 alone is not valid UTF-8 and is expected as "?" in the listing, while
  // the 300-character name is cut to 255.
  const std::vector<Zip_Entry> entries = {
      entry("a.txt", 12, 40), entry("Ordner/\xC3\x9C" "berblick.pdf", 123456789012, 987654321098),
      entry("dos\x81name.txt", 0, 0), entry(long_name, 1, 2)};
  // A limit of 0 lists everything.
  const std::string text = Zip_Listing_Text(entries, 0);
  const preview::Archive_Listing listing = preview::Parse_Archive_Listing(text);
  ASSERT_TRUE(listing.is_listing);
  ASSERT_EQ(listing.rows.size(), entries.size());
  auto trimmed = [](const std::string& s) { return std::string(Trim(s)); };
  const std::vector<std::array<std::string, 5>> expected = {
      {"a.txt", "15.03.24", "10:30:08", "12", "40"},
      {"Ordner/\xC3\x9C" "berblick.pdf", "15.03.24", "10:30:08", "123456789012", "987654321098"},
      {"dos?name.txt", "15.03.24", "10:30:08", "0", "0"},
      {long_name.substr(0, 255), "15.03.24", "10:30:08", "1", "2"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    for (std::size_t k = 0; k < 5; ++k)
      EXPECT_EQ(trimmed(listing.rows[i][k]), expected[i][k]) << "row " << i << " column " << k;
  }
  // A limit keeps whole lines only.
  const std::size_t two_lines = text.find("\r\n", text.find("\r\n") + 2) + 2;
  // Five bytes more reach into the third line, which has to be dropped whole.
  const std::string cut = Zip_Listing_Text(entries, two_lines + 5);
  EXPECT_EQ(cut, text.substr(0, two_lines));
}

// Runs the same listing through the converter host, from a real archive to the stored body. The
// empty b.bin still gets its row.
TEST_F(Import_Test, ZipListingConverterListsZipFiles) {
  TParsed_Action_Data list = Action(2, 0, 0, kZip_Listing_Converter);
  const std::string zip = testing::archives::Zip_File({{"docs/readme.txt", "hello"}, {"b.bin", ""}});
  std::int32_t id = Import(list, "pack.zip", zip);
  ASSERT_GT(id, 0);
  EXPECT_EQ(sink_.bodies[id].type, "txt");
  const preview::Archive_Listing listing = preview::Parse_Archive_Listing(sink_.bodies[id].bytes);
  ASSERT_EQ(listing.rows.size(), 2u);
  EXPECT_EQ(std::string(Trim(listing.rows[0][0])), "docs/readme.txt");
  // The last column is the unpacked size, here the five bytes of "hello".
  EXPECT_EQ(std::string(Trim(listing.rows[0][4])), "5");
  EXPECT_EQ(Import(list, "fake.zip", "no archive at all"), 0);
}

}  // namespace
}  // namespace tessary::scanning
