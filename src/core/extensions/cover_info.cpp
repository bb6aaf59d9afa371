// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/extensions/cover_info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <memory>
#include <unordered_map>

#include "core/base/error.h"
#include "core/catalogue/disks.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/catalogue/media_types.h"
#include "core/loans/loans.h"
#include "core/platform/file_system.h"
#include "core/search/mask.h"

namespace tessary::extensions {

namespace {

// Writes catalogued disks as text files of bracketed sections and key=value lines, and starts an
// external program on the result. Export_To_Cover_Designer joins the two steps: Write_Cover_Files
// calls Write_Cover_Info for the disks in turn and, for more than one, writes a list of the paths;
// Start_Cover_Designer then passes the single file or the list to the program. Write_Cover_Info
// fills the buffer of an Info_Writer, which takes its final name only when complete.
// Scan_Cover_Designers finds the programs that can be offered.
constexpr char kEol[] = "\r\n";
constexpr std::size_t kFlush_At = 1 << 20;

// The file written piece by piece through a buffer, into a temporary file
// beside it that is renamed into place when it is whole.
class Info_Writer {
 public:
  Info_Writer(platform::File_System& fs, std::string path)
      : fs_(fs), path_(std::move(path)), temp_(Temp_Name(path_)) {
    stream_ = fs_.Create_Stream(temp_);
    // The room beyond the flush mark lets the line that crosses the mark fit without the buffer
    // being moved.
    buffer_.reserve(kFlush_At + 64 * 1024);
  }
  // Also runs when an exception leaves the writing half done. The stream is let go before its file
  // is deleted, and done_ is set only after the rename, so a failed rename removes the temporary
  // file too.
  ~Info_Writer() {
    if (!done_) {
      stream_.reset();
      fs_.Delete_File(temp_);
    }
  }

  // The reference stays good across flushes, which empty the string but do not replace it. Callers
  // append to it and call Maybe_Flush now and then.
  std::string& Out() { return buffer_; }
  void Maybe_Flush() {
    if (buffer_.size() >= kFlush_At) Flush();
  }
  // The order matters: the data is synced and the stream closed before the rename, so the final
  // name never points to a half-written file. The first step that fails throws, and the destructor
  // then clears up.
  void Finish() {
    Flush();
    Check(stream_->Sync());
    Check(stream_->Close());
    Check(fs_.Rename(temp_, path_));
    done_ = true;
  }

 private:
  // The temporary file lies in the same folder, which keeps the rename within one file system. For
  // process 77, "out/cd_5.cd_cover_info" becomes "out/.cd_5.cd_cover_info.tmp77". Without a slash,
  // rfind gives npos, npos + 1 is 0, and the whole path is taken as the name.
  static std::string Temp_Name(const std::string& path) {
    const auto slash = path.rfind('/');
    return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".tmp" +
           std::to_string(::getpid());
  }
  void Flush() {
    if (buffer_.empty()) return;
    Check(stream_->Append(buffer_));
    buffer_.clear();
  }
  void Check(const Status& s) {
    if (!s.Ok()) throw Error(s, "cannot write " + path_ + ": " + s.Text());
  }

  platform::File_System& fs_;
  // Has to stay declared before temp_, whose initialiser reads it, because members are set up in
  // the order of their declaration.
  std::string path_;
  std::string temp_;
  std::unique_ptr<platform::Write_Stream> stream_;
  std::string buffer_;
  bool done_ = false;
};

// A name as a section name or key: brackets turned into angle brackets, and
// line breaks into blanks so that a name never starts a line of its own.
void Append_Name(std::string& out, std::string_view name) {
  for (const char c : name) {
    switch (c) {
      case '[':
        out += '<';
        break;
      case ']':
        out += '>';
        break;
      case '\r':
      case '\n':
        out += ' ';
        break;
      default:
        out += c;
    }
  }
}

void Append_Int(std::string& out, std::int64_t v) {
  // The longest value, the lowest 64-bit number, takes 20 characters with its sign. to_chars
  // writes no closing zero, so the text ends at r.ptr.
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, v);
  out.append(digits, r.ptr);
}

// Two decimals, whatever the C library's locale says.
void Append_Percent(std::string& out, std::int64_t part, std::int64_t whole) {
  // A whole of 0 gives 0.00% instead of a division by zero. One part of three gives 33.33%.
  const double v = whole > 0 ? static_cast<double>(part) * 100.0 / static_cast<double>(whole) : 0.0;
  char digits[48];
  const auto r = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, 2);
  out.append(digits, r.ptr);
  out += '%';
}

// A negative price gives an empty text. Any other is written in the shortest form that reads back
// as the same number, so 12.5 stays "12.5" and does not become "12.50".
std::string Price_Text(double price) {
  if (price < 0) return {};
  char digits[48];
  const auto r = std::to_chars(digits, digits + sizeof digits, price);
  return std::string(digits, r.ptr);
}

void Key_Line(std::string& out, std::string_view key, std::string_view value) {
  out += key;
  out += '=';
  out += value;
  out += kEol;
}

// The lines of a text as a string list splits them: at CR LF, LF or CR; a
// final line end makes no empty line.
std::vector<std::string_view> Lines_Of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    lines.push_back(text.substr(start, end - start));
    // CR LF counts as one line end, while a CR alone is an end of its own: "a\r\n\rb" gives "a",
    // "" and "b".
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return lines;
}

// Date and time texts of file dates: the date by day and the time by minute
// are made once each (a listing holds few distinct days).
class Date_Texts {
 public:
  explicit Date_Texts(const settings::Date_Format& f) : format_(f) {}
  void Append(std::string& out, Stamp stamp) {
    const Day_Ordinal day = Ordinal_Of_Stamp(stamp);
    auto [it, added] = days_.try_emplace(day);
    if (added) it->second = settings::Format_Date(stamp, format_.short_date);
    out += it->second;
    out += ' ';
    // Stamps count milliseconds, so this is the minute of the day, from 0 to 1439: half past one
    // in the morning is 5400000 / 60000 = 90. A negative difference would become a huge number
    // through the cast and take the uncached branch below.
    const auto minute = static_cast<std::size_t>((stamp - Stamp_Of_Ordinal(day)) / 60000);
    if (minute < times_.size()) {
      std::string& t = times_[minute];
      // An empty text marks a minute not yet formatted. The table is shared by all days, so a time
      // text may depend on nothing but the minute.
      if (t.empty()) t = settings::Format_Date(stamp, format_.time);
      out += t;
    } else {
      out += settings::Format_Date(stamp, format_.time);
    }
  }

 private:
  settings::Date_Format format_;
  std::unordered_map<Day_Ordinal, std::string> days_;
  std::array<std::string, 24 * 60> times_;
};

// The arrays are indexed by file category. A file without a category counts only in all_count and
// all_size, so the categories' percentages can add up to less than 100.
struct Category_Totals {
  std::array<std::int64_t, search::kFile_Category_Count> count{};
  std::array<std::int64_t, search::kFile_Category_Count> size{};
  std::int64_t all_count = 0;
  std::int64_t all_size = 0;
};

}  // namespace

tCDCovers_Files_List Scan_Cover_Designers(const std::vector<Extension_Folder>& folders,
                                          platform::File_System& fs) {
  tCDCovers_Files_List list;
  for (const Extension_File& f : List_Extension_Files(folders, [](const std::string&) { return true; }, fs)) {
    const std::string path = f.Path();
    struct stat st;
    // stat follows links, so a link to a regular file is accepted. Folders and entries that cannot
    // be read are passed over.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Both tests are needed: POSIX lets access grant X_OK to a privileged user even when no
    // execute bit is set.
    if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0 || ::access(path.c_str(), X_OK) != 0) continue;
    list.push_back({Name_Without_Extension(f.name), path});
  }
  return list;
}

std::string Cover_Info_File_Name(std::int32_t disk_id) {
  return "cd_" + std::to_string(disk_id) + ".cd_cover_info";
}

std::string Cover_List_File_Name(Stamp now) { return settings::Date_Stamp_Str(now) + ".cd_cover_list"; }

// Returns the path of the finished file, or an empty path, with nothing written, when the disk
// does not exist. It throws when the listing cannot be read or the writing fails.
std::string Write_Cover_Info(catalogue::TDM& dm, catalogue::Listing_Cache& cache,
                             std::int32_t disk_id, const settings::Date_Format& dates,
                             const std::string& folder,
                             const std::function<void(std::int64_t)>& step) {
  catalogue::T_Disk_Params disk;
  if (disk_id < 1 || !dm.Get_Disk_Params(disk_id, disk)) return {};
  // Read before anything is written: the lookups move the table's cursor.
  const std::string group_name = dm.Get_Heading_Name(disk.Heading_ID);
  const std::string location = disk.Location_ID > 0 ? loans::Location_Name(dm, disk.Location_ID) : std::string();
  const std::string cover = catalogue::Cover_File(dm, disk_id, disk.Cover_Image_File);
  // A listing read only for this file goes again when it is written: an
  // export of many large disks holds one of them at a time.
  const bool cached = cache.Cached(disk_id) != nullptr;
  // Whether the listing was cached has to be asked before this call, which may itself bring it
  // into the cache.
  Expected<catalogue::TDm_Disk&> read = cache.Get_Listing(disk_id);
  catalogue::TDm_Disk* listing = read.get();
  struct Release {
    catalogue::Listing_Cache& cache;
    catalogue::TDm_Disk* listing;
    ~Release() {
      // The pointer is null for a listing that was cached beforehand, so one that others may be
      // using stays. As a destructor this also runs when the writing throws.
      if (listing != nullptr) cache.Release_Listing(listing);
    }
  } release{cache, cached ? nullptr : listing};
  // Not_Found is no failure: such a disk gets the short form at the end. Other problems throw
  // here, before the writer exists, so no temporary file has been made yet.
  if (!read && read.status().kind() != Status::Kind::Not_Found) {
    throw Error(Error::Kind::Corruption, "the listing of disk " + std::to_string(disk_id) +
                                             " cannot be read: " +
                                             catalogue::Listing_Problem_Text(read.status()));
  }

  std::string dir = folder;
  // An empty folder stays empty, which makes the path relative to the current directory.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  const std::string path = dir + Cover_Info_File_Name(disk_id);
  platform::File_System& fs = dm.file_system();
  Info_Writer writer(fs, path);
  std::string& out = writer.Out();

  out += "[Version]";
  out += kEol;
  Key_Line(out, "From", "Tessary cataloguer");
  Key_Line(out, "To", "External CD Cover Designer");

  out += "[Disk]";
  out += kEol;
  Key_Line(out, "Disk_ID", std::to_string(disk_id));
  Key_Line(out, "Disk_CODE", disk.Code);
  Key_Line(out, "Disk_Name", disk.Name);
  Key_Line(out, "VolumeLabel", disk.Volume_Label);
  Key_Line(out, "Group_Name", group_name);
  char serial[16];
  std::snprintf(serial, sizeof serial, "%08X", static_cast<std::uint32_t>(disk.CD_SN));
  Key_Line(out, "Serial_Number", serial);
  Key_Line(out, "Loading_Date", settings::Format_Date(disk.Loading_Date, dates.short_date));
  Key_Line(out, "Used_Size", std::to_string(disk.Disk_Size));
  Key_Line(out, "Free_Space", std::to_string(disk.Free_Space));
  Key_Line(out, "Disk_Location", location);
  Key_Line(out, "Barcode", disk.Barcode);
  Key_Line(out, "Price", Price_Text(disk.Price));
  Key_Line(out, "Cover_Image", cover);
  Key_Line(out, "Disk_Media", catalogue::Media_Type_Name(disk.CDType));

  out += "[Description]";
  out += kEol;
  const auto lines = Lines_Of(disk.Descript);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Key_Line(out, "CD_Description_line_" + std::to_string(i), lines[i]);
  }

  Category_Totals totals;
  std::int64_t reported = 0;
  auto report = [&](std::int64_t units) {
    // Callers report how far the disk has come in all, and `step` gets only the increase: reports
    // of 40 and then 100 pass on 40 and 60. A report that is no higher than the last passes on
    // nothing.
    if (step && units > reported) {
      step(units - reported);
      reported = units;
    }
  };

  if (listing != nullptr) {
    const catalogue::MemTable& files = listing->Files_T;
    const catalogue::MemTable& folders = listing->Folders_T;
    const auto& fi = listing->fi;
    const auto& fo = listing->fo;
    const std::size_t file_count = files.Row_Count();

    // The alternative names (written as the file's tag) and the media tags
    // (the tracks) of files, found in one pass over the tags.
    std::unordered_map<std::int32_t, std::string_view> alt_names, media;
    const catalogue::MemTable& tags = listing->Tags_T;
    const auto& tg = listing->tg;
    for (std::size_t r = 0; r < tags.Row_Count(); ++r) {
      if (tags.Int(tg.Folder, r) != 0) continue;
      const auto type = tags.Int(tg.TagType, r);
      // Any other tag type is bound to `media` here as well, but the next line drops it before the
      // map is touched.
      auto& map = type == catalogue::kTag_Alt_Name ? alt_names : media;
      if (type != catalogue::kTag_Alt_Name && type != catalogue::kTag_Media_Info) continue;
      // When a file has several tags of one type, the first in row order is kept.
      map.try_emplace(static_cast<std::int32_t>(tags.Int(tg.Id_Parent, r)), tags.Text(tg.Value_Str, r));
    }

    // The runs of file rows by folder (a saved listing keeps each folder's
    // files together; a run that is not is still found).
    struct Run {
      std::uint32_t begin, end;
    };
    std::unordered_map<std::int32_t, std::vector<Run>> runs;
    // Each turn takes one unbroken stretch of rows. Folder ids 0, 0, 3, 0 give folder 0 the runs
    // [0, 2) and [3, 4) and folder 3 the run [2, 3); the end is not part of the run.
    for (std::size_t r = 0; r < file_count;) {
      const auto folder_id = static_cast<std::int32_t>(files.Int(fi.Folder_ID, r));
      std::size_t e = r + 1;
      while (e < file_count && files.Int(fi.Folder_ID, e) == folder_id) ++e;
      runs[folder_id].push_back({static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(e)});
      r = e;
    }

    Date_Texts date_texts(dates);
    std::size_t written = 0;
    // The caller has written the bracketed heading without its line end, and the first thing done
    // here is to add it. Every call must therefore follow directly on a heading.
    auto section = [&](std::int32_t folder_id, std::int64_t size) {
      out += kEol;
      Key_Line(out, "*Folder_Size*", std::to_string(size));
      const auto found = runs.find(folder_id);
      // A folder without files of its own keeps just its size line.
      if (found == runs.end()) return;
      for (const Run& run : found->second) {
        for (std::size_t r = run.begin; r < run.end; ++r) {
          const std::string_view name = files.Text(fi.Name, r);
          const std::int64_t file_size = files.Int(fi.Size, r);
          // A file's line reads name=size;date time;alternative name, and the last part stays
          // empty when there is none.
          Append_Name(out, name);
          out += '=';
          Append_Int(out, file_size);
          out += ';';
          date_texts.Append(out, files.Int(fi.File_Date, r));
          out += ';';
          // UF holds the file's tag bits, as the mask test under [Tracks] shows, so a file without
          // tags is spared the lookup.
          if (files.Int(fi.UF, r) != 0) {
            const auto alt = alt_names.find(static_cast<std::int32_t>(files.Int(fi.ID, r)));
            if (alt != alt_names.end()) out += alt->second;
          }
          out += kEol;
          writer.Maybe_Flush();
        }
        written += run.end - run.begin;
      }
      if (file_count > 0) {
        // Multiplied before it is divided: the other way round, the whole-number quotient would
        // stay 0 until the last file was written.
        report(static_cast<std::int64_t>(written) * kCover_Units_Per_Disk /
               static_cast<std::int64_t>(file_count));
      }
    };

    out += "[\\]";
    // The root has folder id 0 and takes its size from the disk's record, not from the folders
    // table.
    section(0, disk.Disk_Size);
    for (std::size_t r = 0; r < folders.Row_Count(); ++r) {
      const auto id = static_cast<std::int32_t>(folders.Int(fo.ID, r));
      std::string text = listing->Folder_Path(id).Text;
      for (char& c : text) {
        if (c == '/') c = '\\';
      }
      out += '[';
      // The path goes through Append_Name, so a bracket in a folder's name cannot close the
      // heading too early.
      Append_Name(out, text);
      out += ']';
      section(id, folders.Int(fo.Size, r));
    }

    out += "[Tracks]";
    out += kEol;
    // Tracks appear in the order of the file rows, not by the track index in their tags.
    for (std::size_t r = 0; r < file_count; ++r) {
      const std::int64_t uf = files.Int(fi.UF, r);
      if ((uf & catalogue::Tag_Mask(catalogue::kTag_Media_Info)) == 0) continue;
      const auto m = media.find(static_cast<std::int32_t>(files.Int(fi.ID, r)));
      // The bit in UF alone is not enough, as the line needs the tag's text. A file whose tag was
      // not found is left out.
      if (m == media.end()) continue;
      Append_Name(out, files.Text(fi.Name, r));
      out += '=';
      // Only the playing time in front of the first dash is written: "3:25-0-0-15374" gives
      // "3:25". A value without a dash is written whole, because substr takes npos as "to the
      // end".
      out += m->second.substr(0, m->second.find('-'));
      out += kEol;
      writer.Maybe_Flush();
    }

    for (std::size_t r = 0; r < file_count; ++r) {
      const std::int64_t size = files.Int(fi.Size, r);
      ++totals.all_count;
      totals.all_size += size;
      const int category = search::File_Category_Of(files.Text(fi.Name, r));
      // A negative category means that the name belongs to none, and it must not be used as an
      // index.
      if (category >= 0) {
        ++totals.count[static_cast<std::size_t>(category)];
        totals.size[static_cast<std::size_t>(category)] += size;
      }
    }
  } else {
    // A disk without listing files has nothing below its root.
    out += "[\\]";
    out += kEol;
    Key_Line(out, "*Folder_Size*", std::to_string(disk.Disk_Size));
    out += "[Tracks]";
    out += kEol;
  }

  out += "[Statistics]";
  out += kEol;
  // Every category gets its line, even with no files, in the fixed order of the table.
  for (int i = 0; i < search::kFile_Category_Count; ++i) {
    const auto c = static_cast<std::size_t>(i);
    out += search::kFile_Categories[c].name;
    out += '=';
    Append_Int(out, totals.count[c]);
    out += ';';
    Append_Percent(out, totals.count[c], totals.all_count);
    out += ';';
    Append_Int(out, totals.size[c]);
    out += ';';
    Append_Percent(out, totals.size[c], totals.all_size);
    out += kEol;
  }
  writer.Finish();
  // Comes after Finish, so the disk counts as done only when its file is in place. It passes on
  // whatever the sections have not reported, which for a disk without a listing is the full
  // amount.
  report(kCover_Units_Per_Disk);
  return path;
}

bool Write_Cover_Files(catalogue::TDM& dm, catalogue::Listing_Cache& cache,
                       const settings::Date_Format& dates, const std::vector<std::int32_t>& disks,
                       const std::string& folder, Stamp now, Progress& progress, Cover_Files& out) {
  out = Cover_Files{};
  std::string dir = folder;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  platform::File_System& fs = dm.file_system();
  fs.Create_Directories(dir);
  // The total is the fixed amount per disk times the number of disks, which matches what
  // Write_Cover_Info reports for each disk it completes.
  progress.Progress_Start(Progress::Kind::Other, /*cancellable=*/false,
                          kCover_Units_Per_Disk * static_cast<std::int64_t>(disks.size()));
  struct Finish {
    Progress& p;
    // Ends the progress display on every way out, the early return and exceptions included.
    ~Finish() { p.Progress_Finish(); }
  } finish{progress};
  for (const std::int32_t id : disks) {
    // An earlier export's file goes first. If the disk is missing or its writing fails, no old
    // description is left under the name to be taken for the new one.
    fs.Delete_File(dir + Cover_Info_File_Name(id));
    const std::string path =
        Write_Cover_Info(dm, cache, id, dates, dir, [&](std::int64_t units) { progress.Progress_Step(units); });
    // The export stops at the first missing disk. Files written before it stay on disk and in
    // out.descriptions, but no list is made.
    if (path.empty()) {
      out.missing_disk = id;
      return false;
    }
    out.descriptions.push_back(path);
  }
  // For a single disk out.list stays empty, by which Start_Cover_Designer knows to pass the
  // description itself.
  if (disks.size() > 1) {
    std::string list;
    for (const std::string& p : out.descriptions) {
      list += p;
      list += kEol;
    }
    out.list = dir + Cover_List_File_Name(now);
    fs.Write_File_Atomic(out.list, list);
  }
  return true;
}

bool Start_Cover_Designer(const settings::Message_Catalogue& texts, bool whole,
                          const Cover_Files& written, const TCDCovers_File_Rec& designer,
                          Prompter& prompter, const Program_Starter& start) {
  auto error = [&](const std::string& key, const std::string& text) {
    prompter.Show_Error({key, texts.Text("cap_Error"), text, true});
  };
  if (!whole) {
    error("msg_Disk_no_exists_anymore", texts.Text("msg_Disk_no_exists_anymore"));
    return false;
  }
  // An export of no disks counts as whole but leaves nothing to open, so it ends here without a
  // message.
  if (written.descriptions.empty()) return false;
  const std::string cant_find = texts.Section_Text("Extensions", "Cant_Find_Designer", kCant_Find_Designer);
  struct stat st;
  // The program is looked at again because it may have gone since the scan. This gives the user
  // its path in the message without a start being tried.
  if (::stat(designer.Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error("cap_Error", cant_find + designer.Path);
    return false;
  }
  const std::string& argument = written.list.empty() ? written.descriptions.front() : written.list;
  std::string why;
  if (!start(designer.Path, {argument}, why)) {
    // The starter's own reason follows on a second line, below the path.
    error("cap_Error", cant_find + designer.Path + "\r\n" + why);
    return false;
  }
  return true;
}

bool Export_To_Cover_Designer(catalogue::TDM& dm, catalogue::Listing_Cache& cache,
                              const settings::Message_Catalogue& texts,
                              const std::vector<std::int32_t>& disks,
                              const TCDCovers_File_Rec& designer, const std::string& folder,
                              Stamp now, Progress& progress, Prompter& prompter,
                              const Program_Starter& start, Cover_Files* files) {
  Cover_Files written;
  const bool whole = Write_Cover_Files(dm, cache, texts.Dates(), disks, folder, now, progress, written);
  // Handed over even when the export was not whole, so the caller can see the missing disk and the
  // files already written.
  if (files != nullptr) *files = written;
  return Start_Cover_Designer(texts, whole, written, designer, prompter, start);
}

}  // namespace tessary::extensions
