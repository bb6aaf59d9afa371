// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scanning/archive_contents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "core/base/prompter.h"
#include "core/base/text.h"
#include "core/platform/directory_walker.h"
#include "core/scanning/rar_reader.h"
#include "core/scanning/zip_file.h"

namespace tessary::scanning {
namespace {

// Lists the entries of a ZIP or RAR archive and writes them to a row sink as one virtual folder
// with its files. List_Archive takes a listing from List_Archive_Entries, which hands RAR archives
// to List_Rar and reads ZIP archives through TZipFile. Both formats end up as Archive_Entry, so
// filtering, date conversion and totals are done in one place. A listing can be ok and still carry
// a problem: the entries read before the trouble are kept and the problem becomes a warning. The
// overloads that take a path open the folder on this machine and then run the same code.
constexpr std::uint32_t kFolder_Attribute = 16;
constexpr std::uint32_t kArchive_Attribute = 32;

// Used for RAR archives only; a ZIP that fails is reported through the listing's problem alone.
void Show_Error(Prompter& prompter, const std::string& text) {
  prompter.Show_Error({"err_Rar_Archive", "Error", text});
}

// The length is compared first because the subtraction is unsigned: for "a.z" and ".zip" it would
// wrap round instead of giving -1.
bool Ends_With_Ci(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         Ascii_Equals_Ignore_Case(std::string_view(s).substr(s.size() - suffix.size()), suffix);
}

// One volume of a RAR set, open for the listing.
struct Rar_Volume {
  std::string name;
  int fd = -1;
  // Stays 0 when the size cannot be read, so the reader is then given an empty volume.
  std::int64_t size = 0;
};

// The open volumes of one listing; closed with it.
struct Rar_Volumes {
  // Held by pointer so that a reference to one volume stays valid when adding the next makes the
  // vector move its storage.
  std::vector<std::unique_ptr<Rar_Volume>> list;
  ~Rar_Volumes() {
    // Each volume in the list has an open descriptor, since Add puts one in only after the open
    // succeeded.
    for (auto& v : list) ::close(v->fd);
  }
  // Opens `name` in the folder and adds it; the errno when it cannot.
  int Add(platform::Directory_Walker& tree, platform::Folder& folder, const std::string& name) {
    // The list owns the descriptor from the push_back on. A failed open leaves the list as it was,
    // so the caller may try the same name again.
    const platform::Opened_File file = tree.Open_File(folder, name);
    if (!file.Ok()) return file.error;
    auto v = std::make_unique<Rar_Volume>();
    v->name = name;
    v->fd = file.fd;
    struct stat st {};
    v->size = ::fstat(file.fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
    list.push_back(std::move(v));
    return 0;
  }
};

// The name of the volume after `path` in a multi-volume RAR set: the new
// style "name.part2.rar" after "name.part1.rar", the old style "name.r00"
// after "name.rar" and "name.r01" after "name.r00". Empty when the name
// follows neither.
std::string Next_Volume(const std::string& path) {
  std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos) return {};
  std::string stem = path.substr(0, dot);
  std::string ext = path.substr(dot + 1);
  if (Ascii_Equals_Ignore_Case(ext, "rar")) {
    std::size_t part = stem.find_last_of('.');
    // The length test asks for at least one character after "part", which also keeps both substr
    // calls inside the stem.
    if (part != std::string::npos && stem.size() > part + 5 &&
        Ascii_Equals_Ignore_Case(std::string_view(stem).substr(part + 1, 4), "part")) {
      std::string digits = stem.substr(part + 5);
      if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) {
        std::string next = std::to_string(std::stoul(digits) + 1);
        // Keeps the width of the number: "set.part001.rar" gives "2", padded to "002", while
        // "set.part9.rar" simply grows to "set.part10.rar".
        if (next.size() < digits.size()) next.insert(0, digits.size() - next.size(), '0');
        return stem.substr(0, part + 5) + next + path.substr(dot);
      }
    }
    // A plain ".rar" starts an old-style set. The case of its first letter is carried over,
    // because the file system may tell "SET.R00" from "SET.r00".
    return stem + (ext[0] == 'R' ? ".R00" : ".r00");
  }
  if (ext.size() == 3 && (ext[0] == 'r' || ext[0] == 'R') && isdigit(ext[1]) && isdigit(ext[2])) {
    int n = (ext[1] - '0') * 10 + (ext[2] - '0') + 1;
    // Two digits are all this style has, so "set.r99" has no successor. The limit also makes the
    // letter, two digits and the terminator fit the four bytes of the buffer.
    if (n > 99) return {};
    char buffer[4];
    std::snprintf(buffer, sizeof buffer, "%c%02d", ext[0], n);
    return stem + "." + buffer;
  }
  return {};
}

// The split and volume details stay behind; List_Rar uses them before it converts an entry.
Archive_Entry From_Rar(const Rar_Entry& r) {
  Archive_Entry e;
  e.path = r.path;
  e.size = r.size;
  e.dos_date = r.dos_date;
  e.dos_time = r.dos_time;
  e.attributes = r.attributes;
  e.is_folder = r.is_folder;
  return e;
}

// Walks the set volume by volume. Trouble in opening the first volume returns with ok false;
// anything later ends the loop, records a problem and keeps the entries gathered so far.
Archive_Listing List_Rar(platform::Directory_Walker& tree, platform::Folder& folder,
                         const std::string& file_name, Prompter& prompter) {
  Archive_Listing listing;
  const std::string path = platform::Join_Path(folder.Path(), file_name);
  Rar_Volumes volumes;
  if (const int error = volumes.Add(tree, folder, file_name)) {
    Show_Error(prompter, "Cannot open " + path);
    listing.problem = "cannot open the archive: " + platform::Walk_Error_Text(error);
    return listing;
  }
  // One question for all the volumes of the set.
  Rar_Password password([&prompter]() {
    return prompter.Ask_Text(
        {"msg_Rar_Password", "Password", "Please enter the password for this archive: "}, "");
  });
  // An empty `shown` records the problem without a message to the user. The first problem recorded
  // wins.
  auto fail = [&](const std::string& shown, const std::string& problem) {
    if (!shown.empty()) Show_Error(prompter, shown);
    if (listing.problem.empty()) listing.problem = problem;
  };
  // list[index] exists on each pass: the first volume was added above, and the loop comes round
  // again only after another Add succeeded.
  for (std::size_t index = 0;; ++index) {
    const Rar_Volume& volume = *volumes.list[index];
    // Reads at an absolute offset, so no file position is shared between calls. Gives the bytes
    // read, 0 at the end of the file, or the negated errno; a read interrupted by a signal is
    // repeated.
    const Rar_Read read = [fd = volume.fd](std::uint64_t offset, void* buffer,
                                           std::size_t n) -> std::int64_t {
      for (;;) {
        const ssize_t got = ::pread(fd, buffer, n, static_cast<off_t>(offset));
        if (got >= 0) return got;
        if (errno != EINTR) return -errno;
      }
    };
    const Rar_Volume_Listing v =
        Read_Rar_Volume(read, static_cast<std::uint64_t>(volume.size), password);
    const std::string read_problem =
        "cannot read " + volume.name + ": " + platform::Walk_Error_Text(v.read_error);
    if (index == 0) {
      // What the opening of the archive reports.
      if (v.status == Rar_Status::Not_Rar) {
        fail(path + " is not RAR archive", path + " is not RAR archive");
        return listing;
      }
      if (v.status == Rar_Status::Header_Broken) {
        fail(path + ": archive header broken", "the archive header is broken");
        return listing;
      }
      // A read error after some entries is not final here. It goes on to the switch below, so
      // those entries are listed and the problem is recorded beside them.
      if (v.status == Rar_Status::Read_Error && v.entries.empty()) {
        fail("Cannot open " + path, read_problem);
        return listing;
      }
    }
    // In the first volume a file continued from an earlier one is kept: the listing may start in
    // the middle of a set, and no other volume would then bring that file in.
    for (const Rar_Entry& e : v.entries) {
      // A file split over volumes was listed in the volume where it begins.
      if (e.split_before && index > 0) continue;
      listing.entries.push_back(From_Rar(e));
    }
    // Only a volume read to its end that announces a successor turns this on; each error status
    // leaves it false and so ends the loop.
    bool go_on = false;
    switch (v.status) {
      case Rar_Status::End:
        go_on = v.next_volume_follows;
        break;
      case Rar_Status::Not_Rar:
      case Rar_Status::Header_Broken:
        fail("Bad volume", "the volume " + volume.name + " is not a volume of this archive");
        break;
      case Rar_Status::File_Header_Broken:
        fail("File header broken", "a file header is broken in " + volume.name);
        break;
      case Rar_Status::Read_Error:
        fail("Read error", read_problem);
        break;
      case Rar_Status::No_Password:
        // With no or a wrong password the user gets no further message; the reason only reaches
        // the listing's problem.
        fail("", "the archive's headers are encrypted and no password was given");
        break;
      case Rar_Status::Wrong_Password:
        fail("", "the password does not open the archive's headers");
        break;
    }
    if (!go_on) break;
    // The set goes on: the next volume beside this one, else asked for.
    const std::string next = Next_Volume(volume.name);
    if (next.empty()) {
      fail("", "the volume after " + volume.name + " has a name that cannot be told");
      break;
    }
    if (volumes.Add(tree, folder, next) == 0) continue;
    // Asked once for each volume that is not found. Any answer but "q" makes one more try with the
    // same name in the same folder, so an empty answer from the Enter key means try again.
    std::optional<std::string> answer =
        prompter.Ask_Text({"msg_Rar_Next_Volume", "Volume",
                           "Insert disk with " + next + " and press 'Enter' or enter 'Q' to exit "},
                          "");
    if (!answer || Ascii_Equals_Ignore_Case(Trim(*answer), "q") ||
        volumes.Add(tree, folder, next) != 0) {
      fail("", "the volume " + next + " is missing");
      break;
    }
  }
  // Reached after a later failure as well: a missing third volume still leaves the entries of the
  // first two usable, with the reason in `problem`.
  listing.ok = true;
  return listing;
}

bool Is_Dot_Dot(std::string_view part) {
  return part == "..";
}

}  // namespace

// Old-style continuation volumes such as "set.r00" give nullopt; they are reached from "set.rar"
// through Next_Volume.
std::optional<Archive_Kind> Archive_Kind_Of(const std::string& file_name) {
  if (Ends_With_Ci(file_name, ".zip")) return Archive_Kind::Zip;
  if (Ends_With_Ci(file_name, ".rar")) return Archive_Kind::Rar;
  return std::nullopt;
}

// A path that ends in a separator, such as "docs/", gives an empty name, which
// Is_Unusable_Entry_Path then turns down.
std::string Entry_Name(const std::string& path) {
  std::size_t cut = path.find_last_of("/\\:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The date packs 7 bits of years since 1980, 4 of month and 5 of day; the time packs 5 bits of
// hour, 6 of minute and 5 of two-second steps. So 0x5821 and 0x6C20 give 1 January 2024, 13:33:00.
Stamp Stamp_From_Dos(std::uint16_t dos_date, std::uint16_t dos_time) {
  Civil_Date_Time c;
  c.year = 1980 + (dos_date >> 9);
  c.month = (dos_date >> 5) & 15;
  c.day = dos_date & 31;
  c.hour = dos_time >> 11;
  c.minute = (dos_time >> 5) & 63;
  c.second = (dos_time & 31) * 2;
  // The bit fields can hold more than a calendar allows: a zero date has month 0 and day 0, and a
  // seconds field of 30 gives 60. One bad part replaces the whole stamp, not just that part.
  if (!Is_Valid_Civil_Date(c.year, c.month, c.day) || c.hour > 23 || c.minute > 59 ||
      c.second > 59) {
    c = Civil_Date_Time{};
    c.year = 1980;
  }
  return Stamp_From_Civil(c);
}

bool Is_Unusable_Entry_Path(const std::string& path) {
  const std::string name = Entry_Name(path);
  // Looks at the last part, which Entry_Name also cuts at ":", so "C:.." is caught here although
  // the loop below splits at slashes only.
  if (name.empty() || name == "." || name == "..") return true;
  std::size_t start = 0;
  // Checks each part, since "a/../b.txt" has a good name but climbs on the way. The last part sets
  // start to size + 1, which ends the loop; start equal to size is still a valid, empty part.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    if (Is_Dot_Dot(std::string_view(path).substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

Archive_Listing List_Archive_Entries(platform::Directory_Walker& tree, platform::Folder& folder,
                                     const std::string& file_name, Archive_Kind kind,
                                     Prompter& prompter) {
  if (kind == Archive_Kind::Rar) return List_Rar(tree, folder, file_name, prompter);
  Archive_Listing listing;
  const platform::Opened_File file = tree.Open_File(folder, file_name);
  if (!file.Ok()) {
    listing.problem = "cannot open the archive: " + platform::Walk_Error_Text(file.error);
    return listing;
  }
  TZipFile zip;
  const int read_error = zip.Read_Descriptor(file.fd);
  ::close(file.fd);
  // The listing stays ok after a read error, so entries found before it are still passed on.
  if (read_error != 0) {
    listing.problem =
        "cannot read the archive to its end: " + platform::Walk_Error_Text(read_error);
  }
  listing.ok = true;
  for (const Zip_Entry& z : zip.Entries()) {
    Archive_Entry e;
    e.path = z.name;
    e.is_folder = z.Is_Folder();
    // A folder counts as 0 bytes whatever size the archive records for it.
    e.size = e.is_folder ? 0 : z.uncompressed_size;
    e.dos_date = z.dos_date;
    e.dos_time = z.dos_time;
    // Unlike RAR entries, which bring their own attributes, ZIP entries get one of two fixed
    // values.
    e.attributes = e.is_folder ? kFolder_Attribute : kArchive_Attribute;
    listing.entries.push_back(std::move(e));
  }
  return listing;
}

Archive_Listing List_Archive_Entries(const std::string& archive_path, Archive_Kind kind,
                                     Prompter& prompter) {
  platform::Posix_Directory_Walker tree;
  const std::size_t slash = archive_path.find_last_of('/');
  // The slash stays with the folder, so "/a.zip" opens "/" and not an empty path. A bare name is
  // looked for in the current folder.
  const std::string folder_path =
      slash == std::string::npos ? "." : archive_path.substr(0, slash + 1);
  const std::string name =
      slash == std::string::npos ? archive_path : archive_path.substr(slash + 1);
  platform::Folder_Open folder = tree.Open_Root(folder_path);
  if (!folder.folder) {
    Archive_Listing listing;
    if (kind == Archive_Kind::Rar) Show_Error(prompter, "Cannot open " + archive_path);
    listing.problem = "cannot open the archive: " + platform::Walk_Error_Text(folder.error);
    return listing;
  }
  return List_Archive_Entries(tree, *folder.folder, name, kind, prompter);
}

List_Archive_Result List_Archive(platform::Directory_Walker& tree, platform::Folder& folder,
                                 const std::string& file_name, Archive_Kind kind,
                                 Stamp archive_date, std::int32_t parent_id, Virtual_Row_Sink& rows,
                                 Prompter& prompter) {
  List_Archive_Result result;
  const std::string path = platform::Join_Path(folder.Path(), file_name);
  Archive_Listing listing = List_Archive_Entries(tree, folder, file_name, kind, prompter);
  // Comes before the ok test because a problem can go with either outcome: a listing that failed,
  // or one that was cut short.
  if (!listing.problem.empty()) result.warnings.push_back({path, listing.problem});
  if (!listing.ok) return result;
  result.ok = true;
  result.comment = listing.comment;
  // Added before the files, which need its id, and only after the listing succeeded, so a failed
  // archive leaves no rows.
  result.folder_id = rows.Add_Virtual_Folder(parent_id, file_name, archive_date);
  bool capped = false;
  for (const Archive_Entry& e : listing.entries) {
    // Folder entries give no rows: their files carry the contents.
    if (e.is_folder) continue;
    if (Is_Unusable_Entry_Path(e.path)) {
      result.warnings.push_back({path, "entry \"" + e.path + "\" left out: it has no usable name"});
      continue;
    }
    // Besides keeping out absurd sizes, this limit lets the casts to a signed 64-bit size below
    // keep their value.
    if (e.size > kMax_Entry_Size) {
      result.warnings.push_back({path, "entry \"" + e.path + "\" left out: its size " +
                                           std::to_string(e.size) + " does not fit"});
      continue;
    }
    rows.Add_Virtual_File(result.folder_id, Entry_Name(e.path), e.attributes,
                          static_cast<std::int64_t>(e.size),
                          Stamp_From_Dos(e.dos_date, e.dos_time));
    result.files = Add_Capped<std::int32_t>(result.files, 1, capped);
    // Two entries of 2^62 bytes already add up to one more than the signed 64-bit maximum, so the
    // sum has to be capped. The flag is shared with the file count, and one warning covers both.
    result.size = Add_Capped<std::int64_t>(result.size, static_cast<std::int64_t>(e.size), capped);
  }
  if (capped) {
    result.warnings.push_back(
        {path, "the archive's totals are too large to store; they are held at the largest value"});
  }
  // Written last, when the totals are known; they count only the entries that got a row.
  rows.Set_Virtual_Folder_Totals(result.folder_id, result.size, result.files);
  return result;
}

List_Archive_Result List_Archive(const std::string& folder_path, const std::string& file_name,
                                 Archive_Kind kind, Stamp archive_date, std::int32_t parent_id,
                                 Virtual_Row_Sink& rows, Prompter& prompter) {
  platform::Posix_Directory_Walker tree;
  platform::Folder_Open folder = tree.Open_Root(folder_path);
  if (!folder.folder) {
    List_Archive_Result result;
    const std::string path = platform::Join_Path(folder_path, file_name);
    // As in List_Rar, a RAR that cannot be reached is also shown to the user; a ZIP gives only the
    // warning.
    if (kind == Archive_Kind::Rar) Show_Error(prompter, "Cannot open " + path);
    result.warnings.push_back(
        {path, "cannot open the archive: " + platform::Walk_Error_Text(folder.error)});
    return result;
  }
  return List_Archive(tree, *folder.folder, file_name, kind, archive_date, parent_id, rows,
                      prompter);
}

}  // namespace tessary::scanning
