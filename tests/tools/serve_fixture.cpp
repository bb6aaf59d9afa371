// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue the web view's HTTP and browser tests serve, written into
// a folder, with a JSON line on standard output naming its ids:
//
//   Common
//     Broken                disk whose files table is garbage
//     Cut                   disk whose files table is cut inside a row
//     Big                   disk with 250 files in one folder
//   Music
//     Rock                  (Alpha's extra group)
//     Alpha                 location "Shelf 3", a loan, a cover, a description
//       Docs/Deep/report.txt
//       notes.txt           text body (with markup in it)
//       photo.jpg           picture body (JPEG)
//       image.png           picture body (PNG)
//       grey.ppm            picture body browsers do not show (served as JPEG)
//       fake.png            "picture" body that is markup
//       page.htm            whole-file body of markup
//       data.bin            binary body
//       kwyjibo.txt         the rare fragment
//   <i>Group</i> & "Co"
//     <script>...</script> Disk   a file for every hostile name, and names
//                                 made to run script if shown as markup
//
//   tessary-serve-fixture DATABASE_FOLDER

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/base/prompter.h"
#include "core/base/texts.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/listing.h"
#include "core/loans/loans.h"
#include "core/platform/clock.h"
#include "core/platform/file_system.h"
#include "core/scanning/builtin_converters.h"
#include "support/hostile_names.h"

namespace {

using namespace tessary;
using catalogue::TDm_Disk;

// Builds a small catalogue on disk through the real catalogue classes, then prints one JSON line
// of ids so that a test can find each record. Builder holds the catalogue and its listing cache,
// and its helpers append disks, folders and files and save them. The free functions make picture
// bytes for covers and bodies. Control runs straight down main: groups and loan parties first,
// since disks refer to their ids, then one disk after another. Two listings are damaged only after
// they were saved. The catalogue is then closed and opened again for writing before anything is
// printed.
class Fixture_Texts final : public Texts {
 public:
  std::string Text(std::string_view key) const override {
    return key == "cap_New_Folder_Name" ? "Common" : std::string(key);
  }
};

// Shared by every folder and file row the helpers make, so listed dates do not change from run to
// run.
const Civil_Date_Time kFile_Time{2025, 5, 1, 10, 20, 30};

// Scripts that would run if a name were put into a page as markup.
const std::vector<std::string> kScript_Names = {
    "<img src=x onerror=\"window.__pwned=1\">.jpg",
    "<script>window.__pwned=1</script>",
    "\" onmouseover=\"window.__pwned=1\" x=\"",
    "</td></tr></table><b class=\"injected\">bold</b>",
};

// PNG stores its lengths, checksums and dimensions with the high byte first, whatever the
// machine's own order: 0x1234 is appended as 00 00 12 34.
void Put_Be32(std::string& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
}

// A small RGB picture as PNG (stored, zlib-compressed rows).
std::string Png(int width, int height) {
  // Each row is one filter byte followed by three bytes per pixel, so a 24 by 16 picture gives 16
  // * (1 + 72) = 1168 bytes before compression.
  std::string raw;
  for (int y = 0; y < height; ++y) {
    // Filter type 0 means the row's bytes are stored as they are; without this byte a decoder
    // would take the first red value for the filter.
    raw += '\0';
    for (int x = 0; x < width; ++x) {
      // Red grows from left to right and green from top to bottom. Both stay within a byte: at
      // width 24 the last column gives 40 + 200 * 23 / 24 = 231.
      raw += static_cast<char>(40 + 200 * x / width);
      raw += static_cast<char>(80 + 150 * y / height);
      raw += static_cast<char>(160);
    }
  }
  // compressBound gives the worst case, so the buffer cannot be too small. compress2 then
  // overwrites size with the length really used, and the resize below drops the unused tail.
  uLongf size = compressBound(raw.size());
  std::string z(size, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
            raw.size(), 9);
  z.resize(size);
  // A chunk is length, type, data and checksum. The length counts the data alone, while the
  // checksum covers type and data together, which is why the two are joined in body first.
  auto chunk = [](std::string& out, const char* type, const std::string& data) {
    Put_Be32(out, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    Put_Be32(out, static_cast<std::uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  };
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  Put_Be32(ihdr, static_cast<std::uint32_t>(width));
  Put_Be32(ihdr, static_cast<std::uint32_t>(height));
  // The explicit length is needed: built from the bare literal, the string would end at the first
  // zero byte and the header would be too short. The values declare 8 bits per channel and RGB
  // colour, matching the three bytes per pixel written above.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", "");
  return png;
}

// Pixels are packed as three bytes each with no row padding, so 32 by 20 gives 1920 bytes. Green
// repeats every 60 pixels, from 120 to 179, so the picture is not one flat colour.
scanning::Rgb_Image Picture(int width, int height) {
  scanning::Rgb_Image image;
  image.width = width;
  image.height = height;
  for (int i = 0; i < width * height; ++i) {
    image.pixels += static_cast<char>(200);
    image.pixels += static_cast<char>(120 + (i % 60));
    image.pixels += static_cast<char>(40);
  }
  return image;
}

// Member order matters: the cache is built on dm and declared after it, so it is destroyed first,
// and the texts, prompter and clock handed to dm outlive both.
struct Builder {
  Fixture_Texts texts;
  Silent_Prompter prompter;
  // A fixed time, so that whatever the catalogue asks the clock for is the same in every run.
  platform::Fixed_Clock clock{Stamp_From_Civil({2026, 6, 10, 12, 0})};
  std::unique_ptr<catalogue::TDM> dm;
  std::unique_ptr<catalogue::Listing_Cache> cache;

  // The folder is prepared and marked before the open, since the catalogue starts from a folder
  // that may be empty. A failed open ends the process with status 1, so no later helper meets a
  // missing cache.
  explicit Builder(const std::string& folder) {
    dm = std::make_unique<catalogue::TDM>(folder, texts, prompter, platform::Real_File_System(),
                                          clock);
    dm->Prepare_Database_Folder();
    dm->Ensure_Version_Mark();
    if (dm->Open_Catalogue() != catalogue::Open_Status::Opened) std::exit(1);
    cache = std::make_unique<catalogue::Listing_Cache>(*dm);
  }

  // Adds a disk record and returns its id, read from the row after Post. The used size is stored
  // as given and not summed from files, so it need not agree with the listing made later.
  std::int32_t Disk(const std::string& name, std::int32_t group, std::int64_t used) {
    auto& t = dm->CD_T;
    t.Append();
    t.FieldByName("Name").SetString(name);
    t.FieldByName("Heading_ID").SetInteger(group);
    t.FieldByName("Loading_Date").SetDate(Ordinal_From_Civil(2026, 1, 20));
    t.FieldByName("Used_Size").SetInteger(used);
    t.Post();
    const auto id = static_cast<std::int32_t>(t.FieldByName("Id").AsInteger());
    dm->Save_Disks();
    return id;
  }
  // Parent 0 puts the folder at the top of the disk. The returned id serves as the parent of a
  // deeper folder, as with Docs and then Deep, or as the folder of a file.
  std::int32_t Folder(TDm_Disk* l, std::int32_t parent, const std::string& name) {
    const auto r = l->Append_Folder_Row(parent);
    l->Folders_T.Put_Text(l->fo.Folder_Name, r, name);
    l->Folders_T.Put_Int(l->fo.Attr, r, 0x10);
    l->Folders_T.Put_Int(l->fo.Folder_Date, r, Stamp_From_Civil(kFile_Time));
    return static_cast<std::int32_t>(l->Folders_T.Int(l->fo.ID, r));
  }
  // A body of 0 means the file has no stored content, and its body field is left untouched.
  // Otherwise body is an id that Add_Body_Bytes returned for the same listing.
  std::int32_t File(TDm_Disk* l, std::int32_t folder, const std::string& name, std::int64_t size,
                    std::int32_t body = 0) {
    const auto r = l->Append_File_Row(folder);
    l->Files_T.Put_Text(l->fi.Name, r, name);
    l->Files_T.Put_Int(l->fi.Size, r, size);
    l->Files_T.Put_Int(l->fi.Attr, r, 0x20);
    l->Files_T.Put_Int(l->fi.File_Date, r, Stamp_From_Civil(kFile_Time));
    if (body) l->Files_T.Put_Int(l->fi.Id_in_FS, r, body);
    return static_cast<std::int32_t>(l->Files_T.Int(l->fi.ID, r));
  }
  // Rows are put in order before they are written, and the release comes last. The pointer must
  // not be used after this call.
  void Save(TDm_Disk* l) {
    l->Order_Rows_For_Saving();
    cache->Save_Listing(l->Disk_Id());
    cache->Save_Tags(*l);
    cache->Release_Listing(l);
  }
  // Finds the row again by id, so it does not depend on which disk was current, and saves the
  // disks table at once. The overload below does the same for numbers.
  void Edit_Disk(std::int32_t disk, const char* field, const std::string& value) {
    dm->Locate_Disk(disk);
    dm->CD_T.Edit();
    dm->CD_T.FieldByName(field).SetString(value);
    dm->CD_T.Post();
    dm->Save_Disks();
  }
  void Edit_Disk(std::int32_t disk, const char* field, std::int64_t value) {
    dm->Locate_Disk(disk);
    dm->CD_T.Edit();
    dm->CD_T.FieldByName(field).SetInteger(value);
    dm->CD_T.Post();
    dm->Save_Disks();
  }
};

// Quotes the string and puts a backslash before each quote or backslash, so a"b becomes "a\"b".
// Other bytes pass through unchanged.
std::string Json(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tessary-serve-fixture DATABASE_FOLDER\n");
    return 2;
  }
  std::string folder = argv[1];
  // The cover's path is later made by plain joining, folder + "ci_...", which needs the slash at
  // the end.
  if (folder.back() != '/') folder += '/';
  std::filesystem::create_directories(folder);
  Builder b(folder);
  catalogue::TDM& dm = *b.dm;

  const auto music = catalogue::Create_Group(dm, "Music", 0);
  const auto rock = catalogue::Create_Group(dm, "Rock", music);
  const auto odd = catalogue::Create_Group(dm, "<i>Group</i> & \"Co\"", 0);
  const auto shelf = loans::Add_Location(dm, "Shelf 3");
  const auto dana = loans::Add_Borrower(dm, "Dana <Lee>");

  // Alpha: bodies of every kind, a loan, a cover, a description.
  const auto alpha = b.Disk("Alpha", music, 123456789);
  b.Edit_Disk(alpha, "Location_ID", shelf);
  b.Edit_Disk(alpha, "HaveBodies", 1);
  b.Edit_Disk(alpha, "CD_SN", 0x1234ABCD);
  b.Edit_Disk(alpha, "Volume_Label", std::string("ALPHA"));
  b.Edit_Disk(alpha, "File_System", std::string("ext4"));
  b.Edit_Disk(alpha, "Descript", std::string("First line\n<b>not bold</b> & more"));
  // Alpha keeps Music as its own group and is listed under Rock in addition.
  catalogue::Add_To_Group(dm, alpha, rock);
  {
    const std::string cover = Png(24, 16);
    // The file name carries the disk id, while the record below holds only the extension: for id 7
    // the file is ci_7.png and the field is ".png". The temporary stream closes at the end of this
    // statement, so the picture is complete before the record names it.
    std::ofstream(folder + "ci_" + std::to_string(alpha) + ".png", std::ios::binary) << cover;
    b.Edit_Disk(alpha, "Cover_Image_FN", std::string(".png"));
  }
  loans::TLoans loan;
  loan.CD_ID = alpha;
  loan.Borrower_ID = dana;
  // The loan starts before the fixed clock's date in June 2026 and is due in 2030, so by that
  // clock it is running and not overdue.
  loan.Date_Start = Stamp_From_Civil({2026, 5, 1, 0, 0});
  loan.Date_Max_Return = Stamp_From_Civil({2030, 1, 31, 0, 0});
  loans::Save_Loan(dm, 0, loan);

  std::int32_t notes = 0, photo = 0, image = 0, grey = 0, fake = 0, page = 0, data = 0, song = 0,
               rare = 0, deep = 0, report = 0;
  {
    TDm_Disk* l = b.cache->Create_Listing(alpha);
    const auto docs = b.Folder(l, 0, "Docs");
    deep = b.Folder(l, docs, "Deep");
    report = b.File(l, deep, "report.txt", 2048);
    // Bodies can be added only between this call and Close_Writing. They are written first because
    // the file rows below need their ids.
    l->Bodies.Open_For_Writing(dm.Listing_File("fs_", alpha));
    const auto text_body = l->Bodies.Add_Body_Bytes(
        "Hello Needle World\n<script>window.__pwned=1</script>\nline three\n", 2, "");
    const std::string jpeg = scanning::Encode_Jpeg(Picture(32, 20));
    const auto jpeg_body = l->Bodies.Add_Body_Bytes(jpeg, 0, "jpg");
    const std::string png = Png(20, 12);
    const auto png_body = l->Bodies.Add_Body_Bytes(png, 0, "png");
    std::string ppm = "P6\n4 2\n255\n";
    // Eight pixels fill the 4 by 2 picture promised by the header, each with three equal bytes,
    // which makes it grey.
    for (int i = 0; i < 8; ++i) ppm += std::string("\x80\x80\x80", 3);
    const auto ppm_body = l->Bodies.Add_Body_Bytes(ppm, 0, "ppm");
    const std::string markup = "<html><body><script>window.__pwned=1</script>markup</body></html>";
    // The same markup is stored twice, once under a picture's extension and once as a page, so the
    // two differ only in what they claim to be.
    const auto fake_body = l->Bodies.Add_Body_Bytes(markup, 0, "png");
    const auto page_body = l->Bodies.Add_Body_Bytes(markup, 0, "htm");
    const auto data_body =
        l->Bodies.Add_Body_Bytes(std::string("\x00\x01\x02\xFF binary", 11), 0, "bin");
    l->Bodies.Close_Writing();
    notes = b.File(l, 0, "notes.txt", 60, text_body);
    photo = b.File(l, 0, "photo.jpg", static_cast<std::int64_t>(jpeg.size()), jpeg_body);
    image = b.File(l, 0, "image.png", static_cast<std::int64_t>(png.size()), png_body);
    grey = b.File(l, 0, "grey.ppm", static_cast<std::int64_t>(ppm.size()), ppm_body);
    fake = b.File(l, 0, "fake.png", static_cast<std::int64_t>(markup.size()), fake_body);
    page = b.File(l, 0, "page.htm", static_cast<std::int64_t>(markup.size()), page_body);
    data = b.File(l, 0, "data.bin", 11, data_body);
    song = b.File(l, 0, "song.mp3", 5000);
    rare = b.File(l, 0, "kwyjibo.txt", 7);
    b.Save(l);
  }

  // Hostile names everywhere.
  const std::string hostile_disk_name = "<script>window.__pwned=1</script> Disk";
  const auto hostile = b.Disk(hostile_disk_name, odd, 1000);
  b.Edit_Disk(hostile, "Descript", std::string("<img src=x onerror=\"window.__pwned=1\">"));
  std::vector<std::int32_t> hostile_files;
  {
    TDm_Disk* l = b.cache->Create_Listing(hostile);
    std::vector<std::string> names = tessary::testing::Hostile_Names();
    names.insert(names.end(), kScript_Names.begin(), kScript_Names.end());
    // Ids are kept in the order of the names, the shared hostile names first and the script names
    // after them, and are printed in that order.
    for (const auto& n : names) hostile_files.push_back(b.File(l, 0, n, 10));
    b.Folder(l, 0, "<b class=\"injected\">folder</b>");
    b.Save(l);
  }

  // Damaged listings.
  const auto broken = b.Disk("Broken", 1, 10);
  {
    TDm_Disk* l = b.cache->Create_Listing(broken);
    b.File(l, 0, "lost.txt", 1);
    b.Save(l);
  }
  // Done after Save, which would otherwise write a good table over the garbage. Only the files
  // table is replaced; the disk record and the rest of the listing stay as saved.
  std::ofstream(dm.Listing_File("files_", broken), std::ios::binary | std::ios::trunc)
      << "this is not a table file";
  const auto cut = b.Disk("Cut", 1, 10);
  {
    TDm_Disk* l = b.cache->Create_Listing(cut);
    for (int i = 0; i < 40; ++i) b.File(l, 0, "kept " + std::to_string(i) + ".txt", i);
    b.Save(l);
  }
  {
    const std::string path = dm.Listing_File("files_", cut);
    // Taking 25 bytes off the end leaves the beginning of the table exactly as it was saved,
    // unlike Broken, where nothing of it remains.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 25);
  }

  // Many files in one folder (paging).
  const auto big = b.Disk("Big", 1, 250);
  {
    TDm_Disk* l = b.cache->Create_Listing(big);
    char name[32];
    for (int i = 1; i <= 250; ++i) {
      // Zero padding makes the order by name equal the order by number, file0001.txt to
      // file0250.txt, so a page's expected content is easy to work out.
      std::snprintf(name, sizeof name, "file%04d.txt", i);
      b.File(l, 0, name, i);
    }
    b.Save(l);
  }

  // Opened for writing once more: the group totals are counted as a writer
  // keeps them.
  b.cache.reset();
  b.dm.reset();
  {
    // The inner scope closes this second catalogue before the ids are printed. If the open fails,
    // nothing reaches standard output and the status is 1.
    catalogue::TDM again(folder, b.texts, b.prompter, platform::Real_File_System(), b.clock);
    if (again.Open_Catalogue(catalogue::Open_Intent::Write) != catalogue::Open_Status::Opened)
      return 1;
  }

  std::printf(
      "{\"music\":%d,\"rock\":%d,\"odd_group\":%d,\"alpha\":%d,\"hostile\":%d,\"broken\":%d,"
      "\"cut\":%d,"
      "\"big\":%d,\"notes\":%d,\"photo\":%d,\"image\":%d,\"grey\":%d,\"fake\":%d,\"page\":%d,"
      "\"data\":%d,"
      "\"song\":%d,\"rare\":%d,\"deep\":%d,\"report\":%d,\"hostile_disk_name\":%s,\"hostile_"
      "files\":[",
      music, rock, odd, alpha, hostile, broken, cut, big, notes, photo, image, grey, fake, page,
      data, song, rare, deep, report, Json(hostile_disk_name).c_str());
  // The comma goes before each id but the first, so the array has no trailing comma and an empty
  // list would still give [].
  for (std::size_t i = 0; i < hostile_files.size(); ++i)
    std::printf("%s%d", i ? "," : "", hostile_files[i]);
  std::printf("]}\n");
  return 0;
}
