// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scanning/archive_contents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>

#include "core/base/prompter.h"
#include "core/base/text.h"
#include "core/platform/archive_library.h"
#include "core/platform/directory_walker.h"
#include "core/scanning/zip_file.h"

namespace tessary::scanning {
namespace {

// libarchive's errno for "not this archive format" (EFTYPE where it exists,
// else EILSEQ).
constexpr int kFile_Format_Errno = EILSEQ;
constexpr std::uint32_t kFolder_Attribute = 16;
constexpr std::uint32_t kArchive_Attribute = 32;
constexpr std::uint32_t kRead_Only_Attribute = 1;

void Show_Error(Prompter& prompter, const std::string& text) {
  prompter.Show_Error({"err_Rar_Archive", "Error", text});
}

bool Ends_With_Ci(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         Ascii_Equals_Ignore_Case(std::string_view(s).substr(s.size() - suffix.size()), suffix);
}

// One volume of a RAR set, open for the listing. libarchive reads it
// through the callbacks below, each volume keeping its own position.
struct Rar_Volume {
  std::string name;
  int fd = -1;
  std::int64_t offset = 0;
  std::int64_t size = 0;
  std::vector<char> buffer;
  int read_error = 0;
};

// The open volumes of one listing; closed with it.
struct Rar_Volumes {
  std::vector<std::unique_ptr<Rar_Volume>> list;
  ~Rar_Volumes() {
    for (auto& v : list) ::close(v->fd);
  }
  // Opens `name` in the folder and adds it; the errno when it cannot.
  int Add(platform::Directory_Walker& tree, platform::Folder& folder, const std::string& name) {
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

int Volume_Open(struct archive*, void* data) {
  static_cast<Rar_Volume*>(data)->offset = 0;
  return ARCHIVE_OK;
}

la_ssize_t Volume_Read(struct archive*, void* data, const void** block) {
  auto* v = static_cast<Rar_Volume*>(data);
  if (v->buffer.empty()) v->buffer.resize(64 * 1024);
  for (;;) {
    const ssize_t got = ::pread(v->fd, v->buffer.data(), v->buffer.size(), v->offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      v->read_error = errno;
      return -1;
    }
    v->offset += got;
    *block = v->buffer.data();
    return got;
  }
}

la_int64_t Volume_Skip(struct archive*, void* data, la_int64_t request) {
  auto* v = static_cast<Rar_Volume*>(data);
  v->offset += request;
  return request;
}

la_int64_t Volume_Seek(struct archive*, void* data, la_int64_t offset, int whence) {
  auto* v = static_cast<Rar_Volume*>(data);
  const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? v->offset : v->size;
  if (base + offset < 0) return ARCHIVE_FATAL;
  v->offset = base + offset;
  return v->offset;
}

int Volume_Switch(struct archive*, void*, void* next) {
  if (next != nullptr) static_cast<Rar_Volume*>(next)->offset = 0;
  return ARCHIVE_OK;
}

int Volume_Close(struct archive*, void*) {
  return ARCHIVE_OK;  // the descriptors belong to Rar_Volumes
}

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
    if (part != std::string::npos && stem.size() > part + 5 &&
        Ascii_Equals_Ignore_Case(std::string_view(stem).substr(part + 1, 4), "part")) {
      std::string digits = stem.substr(part + 5);
      if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) {
        std::string next = std::to_string(std::stoul(digits) + 1);
        if (next.size() < digits.size()) next.insert(0, digits.size() - next.size(), '0');
        return stem.substr(0, part + 5) + next + path.substr(dot);
      }
    }
    return stem + (ext[0] == 'R' ? ".R00" : ".r00");
  }
  if (ext.size() == 3 && (ext[0] == 'r' || ext[0] == 'R') && isdigit(ext[1]) && isdigit(ext[2])) {
    int n = (ext[1] - '0') * 10 + (ext[2] - '0') + 1;
    if (n > 99) return {};
    char buffer[4];
    std::snprintf(buffer, sizeof buffer, "%c%02d", ext[0], n);
    return stem + "." + buffer;
  }
  return {};
}

// Whether the end block of a RAR volume says that another volume follows.
// libarchive ends the listing quietly at the end of the last volume it was
// given, so the set's own mark decides whether to ask for the next one.
bool Rar_Next_Volume_Follows(const Rar_Volume& volume) {
  unsigned char tail[32];
  const std::int64_t size = volume.size;
  std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(size, sizeof tail));
  if (size <= 0 ||
      ::pread(volume.fd, tail, n, size - static_cast<std::int64_t>(n)) != static_cast<ssize_t>(n))
    return false;
  // RAR 4: CRC (2), type 0x7B, flags (2), header size (2), optional fields;
  // flag 0x0001: not the last volume.
  for (std::size_t head = 7; head <= 20 && head <= n; ++head) {
    const unsigned char* b = tail + n - head;
    if (b[2] == 0x7B && static_cast<std::size_t>(b[5] | b[6] << 8) == head)
      return (b[3] & 0x01) != 0;
  }
  // RAR 5: CRC (4), size 3, type 5, header flags, end flags; end flag 1:
  // not the last volume.
  if (n >= 8) {
    const unsigned char* b = tail + n - 8;
    if (b[4] == 3 && b[5] == 5) return (b[7] & 0x01) != 0;
  }
  return false;
}

struct Passphrase_Context {
  Prompter* prompter;
  std::string answer;
  bool asked = false;
};

const char* Ask_Passphrase(struct archive*, void* data) {
  auto* context = static_cast<Passphrase_Context*>(data);
  // libarchive asks again after a wrong answer; one question per archive.
  if (context->asked) return nullptr;
  context->asked = true;
  std::optional<std::string> answer = context->prompter->Ask_Text(
      {"msg_Rar_Password", "Password", "Please enter the password for this archive: "}, "");
  if (!answer) return nullptr;
  context->answer = *answer;
  return context->answer.c_str();
}

using Archive_Ptr = std::unique_ptr<struct archive, int (*)(struct archive*)>;

// The message of the RAR table for a failure to open the archive.
std::string Open_Error_Text(const platform::Archive_Functions& lib, struct archive* a,
                            const std::string& path) {
  int code = lib.archive_errno(a);
  if (code == ENOMEM) return "Not enough memory";
  if (code == ENOENT || code == EACCES || code == EISDIR || code == EPERM)
    return "Cannot open " + path;
  if (code == kFile_Format_Errno) return path + " is not RAR archive";
  return path + ": archive header broken";
}

// One pass over the volumes. Lists entries after the first `skip` into
// `out`. Returns the libarchive status of the last step.
int Rar_Pass(const platform::Archive_Functions& lib, Rar_Volumes& volumes,
             const std::string& shown_path, std::size_t skip, Passphrase_Context& passphrase,
             std::vector<Archive_Entry>& out, bool& opened, std::string& error) {
  Archive_Ptr a(lib.archive_read_new(), lib.archive_read_free);
  if (!a) {
    error = "Not enough memory";
    return ARCHIVE_FATAL;
  }
  lib.archive_read_support_format_rar(a.get());
  lib.archive_read_support_format_rar5(a.get());
  lib.archive_read_set_passphrase_callback(a.get(), &passphrase, Ask_Passphrase);
  for (auto& v : volumes.list) lib.archive_read_append_callback_data(a.get(), v.get());
  lib.archive_read_set_open_callback(a.get(), Volume_Open);
  lib.archive_read_set_read_callback(a.get(), Volume_Read);
  lib.archive_read_set_skip_callback(a.get(), Volume_Skip);
  lib.archive_read_set_seek_callback(a.get(), Volume_Seek);
  lib.archive_read_set_switch_callback(a.get(), Volume_Switch);
  lib.archive_read_set_close_callback(a.get(), Volume_Close);
  opened = lib.archive_read_open1(a.get()) == ARCHIVE_OK;
  if (!opened) {
    error = Open_Error_Text(lib, a.get(), shown_path);
    return ARCHIVE_FATAL;
  }
  std::size_t index = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    int rc = lib.archive_read_next_header(a.get(), &entry);
    if (rc == ARCHIVE_EOF) return ARCHIVE_EOF;
    if (rc < ARCHIVE_WARN) {
      if (index == 0) {
        error = Open_Error_Text(lib, a.get(), shown_path);
        opened = lib.archive_errno(a.get()) != kFile_Format_Errno;
        if (!opened) return rc;
      }
      error = "File header broken";
      return rc;
    }
    if (index++ >= skip) {
      Archive_Entry e;
      const char* utf8 = lib.archive_entry_pathname_utf8(entry);
      const char* raw = lib.archive_entry_pathname(entry);
      e.path = utf8 ? utf8 : (raw ? raw : "");
      // A negative size becomes a huge one, which the listing leaves out.
      e.size = lib.archive_entry_size_is_set(entry)
                   ? static_cast<std::uint64_t>(lib.archive_entry_size(entry))
                   : 0;
      e.is_folder = lib.archive_entry_filetype(entry) == AE_IFDIR;
      e.attributes = e.is_folder ? kFolder_Attribute : kArchive_Attribute;
      if ((lib.archive_entry_mode(entry) & 0222) == 0) e.attributes |= kRead_Only_Attribute;
      // libarchive turns the stored DOS time into calendar time with the
      // local zone; turning it back with the same zone gives the stored fields.
      std::time_t t = lib.archive_entry_mtime(entry);
      std::tm local{};
      if (localtime_r(&t, &local) != nullptr && local.tm_year >= 80 && local.tm_year <= 207) {
        e.dos_date = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) |
                                                ((local.tm_mon + 1) << 5) | local.tm_mday);
        e.dos_time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                                (local.tm_sec / 2));
      } else {
        e.dos_date = (0 << 9) | (1 << 5) | 1;
      }
      out.push_back(std::move(e));
    }
    rc = lib.archive_read_data_skip(a.get());
    if (rc < ARCHIVE_WARN) {
      int code = lib.archive_errno(a.get());
      error = code == EIO ? "Read error" : code == ENOMEM ? "Not enough memory" : "Unknown error";
      return rc;
    }
  }
}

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
  std::string library_error;
  const platform::Archive_Functions* lib = platform::Archive_Library(library_error);
  if (lib == nullptr) {
    Show_Error(prompter, "Cannot read " + path + ": " + library_error);
    listing.problem = "cannot read the archive: " + library_error;
    return listing;
  }
  for (std::string next = Next_Volume(file_name);
       !next.empty() && volumes.Add(tree, folder, next) == 0; next = Next_Volume(next)) {
  }
  Passphrase_Context passphrase{&prompter, {}, false};
  for (;;) {
    bool opened = false;
    std::string error;
    int rc = Rar_Pass(*lib, volumes, path, listing.entries.size(), passphrase, listing.entries,
                      opened, error);
    for (const auto& v : volumes.list) {
      if (v->read_error != 0 && listing.problem.empty()) {
        listing.problem =
            "cannot read " + v->name + ": " + platform::Walk_Error_Text(v->read_error);
      }
    }
    if (!opened) {
      Show_Error(prompter, error);
      if (listing.problem.empty()) listing.problem = error;
      return listing;
    }
    // The set may go on in a volume that is not there yet: ask for it.
    std::string next = Next_Volume(volumes.list.back()->name);
    if (rc == ARCHIVE_EOF) {
      if (next.empty() || !Rar_Next_Volume_Follows(*volumes.list.back())) break;
    } else {
      bool multi_volume = volumes.list.size() > 1 || Ends_With_Ci(file_name, ".part1.rar") ||
                          Ends_With_Ci(file_name, ".part01.rar") ||
                          Ends_With_Ci(file_name, ".part001.rar");
      if (!multi_volume || next.empty()) {
        Show_Error(prompter, error);
        if (listing.problem.empty()) listing.problem = error;
        break;
      }
    }
    std::optional<std::string> answer =
        prompter.Ask_Text({"msg_Rar_Next_Volume", "Volume",
                           "Insert disk with " + next + " and press 'Enter' or enter 'Q' to exit "},
                          "");
    if (!answer || Ascii_Equals_Ignore_Case(Trim(*answer), "q") ||
        volumes.Add(tree, folder, next) != 0) {
      if (listing.problem.empty()) listing.problem = "the volume " + next + " is missing";
      break;
    }
  }
  listing.ok = true;
  return listing;
}

bool Is_Dot_Dot(std::string_view part) {
  return part == "..";
}

}  // namespace

std::optional<Archive_Kind> Archive_Kind_Of(const std::string& file_name) {
  if (Ends_With_Ci(file_name, ".zip")) return Archive_Kind::Zip;
  if (Ends_With_Ci(file_name, ".rar")) return Archive_Kind::Rar;
  return std::nullopt;
}

std::string Entry_Name(const std::string& path) {
  std::size_t cut = path.find_last_of("/\\:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

Stamp Stamp_From_Dos(std::uint16_t dos_date, std::uint16_t dos_time) {
  Civil_Date_Time c;
  c.year = 1980 + (dos_date >> 9);
  c.month = (dos_date >> 5) & 15;
  c.day = dos_date & 31;
  c.hour = dos_time >> 11;
  c.minute = (dos_time >> 5) & 63;
  c.second = (dos_time & 31) * 2;
  if (!Is_Valid_Civil_Date(c.year, c.month, c.day) || c.hour > 23 || c.minute > 59 ||
      c.second > 59) {
    c = Civil_Date_Time{};
    c.year = 1980;
  }
  return Stamp_From_Civil(c);
}

bool Is_Unusable_Entry_Path(const std::string& path) {
  const std::string name = Entry_Name(path);
  if (name.empty() || name == "." || name == "..") return true;
  std::size_t start = 0;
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
  if (read_error != 0) {
    listing.problem =
        "cannot read the archive to its end: " + platform::Walk_Error_Text(read_error);
  }
  listing.ok = true;
  for (const Zip_Entry& z : zip.Entries()) {
    Archive_Entry e;
    e.path = z.name;
    e.is_folder = z.Is_Folder();
    e.size = e.is_folder ? 0 : z.uncompressed_size;
    e.dos_date = z.dos_date;
    e.dos_time = z.dos_time;
    e.attributes = e.is_folder ? kFolder_Attribute : kArchive_Attribute;
    listing.entries.push_back(std::move(e));
  }
  return listing;
}

Archive_Listing List_Archive_Entries(const std::string& archive_path, Archive_Kind kind,
                                     Prompter& prompter) {
  platform::Posix_Directory_Walker tree;
  const std::size_t slash = archive_path.find_last_of('/');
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
  if (!listing.problem.empty()) result.warnings.push_back({path, listing.problem});
  if (!listing.ok) return result;
  result.ok = true;
  result.comment = listing.comment;
  result.folder_id = rows.Add_Virtual_Folder(parent_id, file_name, archive_date);
  bool capped = false;
  for (const Archive_Entry& e : listing.entries) {
    // Folder entries give no rows: their files carry the contents.
    if (e.is_folder) continue;
    if (Is_Unusable_Entry_Path(e.path)) {
      result.warnings.push_back({path, "entry \"" + e.path + "\" left out: it has no usable name"});
      continue;
    }
    if (e.size > kMax_Entry_Size) {
      result.warnings.push_back({path, "entry \"" + e.path + "\" left out: its size " +
                                           std::to_string(e.size) + " does not fit"});
      continue;
    }
    rows.Add_Virtual_File(result.folder_id, Entry_Name(e.path), e.attributes,
                          static_cast<std::int64_t>(e.size),
                          Stamp_From_Dos(e.dos_date, e.dos_time));
    result.files = Add_Capped<std::int32_t>(result.files, 1, capped);
    result.size = Add_Capped<std::int64_t>(result.size, static_cast<std::int64_t>(e.size), capped);
  }
  if (capped) {
    result.warnings.push_back(
        {path, "the archive's totals are too large to store; they are held at the largest value"});
  }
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
    if (kind == Archive_Kind::Rar) Show_Error(prompter, "Cannot open " + path);
    result.warnings.push_back(
        {path, "cannot open the archive: " + platform::Walk_Error_Text(folder.error)});
    return result;
  }
  return List_Archive(tree, *folder.folder, file_name, kind, archive_date, parent_id, rows,
                      prompter);
}

}  // namespace tessary::scanning
