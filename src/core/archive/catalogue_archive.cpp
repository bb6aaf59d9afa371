// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/archive/catalogue_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <set>

#include "core/archive/archive_format.h"
#include "core/base/coding.h"
#include "core/base/error.h"
#include "core/base/prompter.h"
#include "core/catalogue/check.h"
#include "core/catalogue/commit_journal.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/catalogue/restore_folders.h"
#include "core/platform/database_lock.h"
#include "core/platform/file_system.h"
#include "core/settings/messages.h"

namespace tessary::archive {
namespace {

using catalogue::TDM;
using platform::File_System;

// Files are read and compressed in blocks of this size.
constexpr std::size_t kBlock = 1 << 20;

// Listed without looking whether they exist, so a missing one makes Create_Archive fail with
// Not_Found instead of giving an archive that lacks it.
const char* const kAlways_Files[] = {"v.dat", "cd.dat", "group.dat"};
// Left out without an error when the catalogue has no such file.
const char* const kOptional_Files[] = {"borrower.dat", "loans.dat", "location.dat", "specimen.dat",
                                       "ag.dat"};

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// The size test keeps the root folder "/" from becoming an empty string; "/data/cat//" becomes
// "/data/cat".
std::string Without_Slash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// True when `path` names something inside `folder` (both made absolute and
// normal by their text alone).
bool Is_Inside(const std::string& path, const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path p = fs::absolute(path, ec).lexically_normal();
  const fs::path f = fs::absolute(Without_Slash(folder), ec).lexically_normal();
  const auto rel = p.lexically_relative(f);
  // With the folder "/data/cat", the path "/data/cat/x.tsa" gives "x.tsa" and counts as inside,
  // while "/data/cat.tsa" gives "../cat.tsa" and does not. The folder itself gives "." and is not
  // inside. Comparing path parts instead of leading characters is what keeps "/data/cat.tsa" out.
  return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

[[noreturn]] void Throw_Io(const std::string& what, const Status& status) {
  throw Error(Error::Kind::Io, what + ": " + status.Text());
}

// ---- Compression ----

// zlib's deflate over a Replacing_Stream: bytes in, compressed bytes appended.
class Deflater {
 public:
  Deflater(platform::Replacing_Stream& out, std::string path) : out_(out), path_(std::move(path)) {
    if (deflateInit(&z_, kCompression_Level) != Z_OK) {
      throw Error(Error::Kind::Io, "cannot start the compressor (out of memory)");
    }
    buffer_.resize(kBlock);
  }
  ~Deflater() { deflateEnd(&z_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  void Add(std::string_view bytes) { Run(bytes, Z_NO_FLUSH); }
  void Finish() { Run({}, Z_FINISH); }
  // The compressed bytes handed to the stream so far.
  std::int64_t Written() const { return static_cast<std::int64_t>(z_.total_out); }

 private:
  void Run(std::string_view bytes, int flush) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z_.avail_in = static_cast<uInt>(bytes.size());
    for (;;) {
      z_.next_out = reinterpret_cast<Bytef*>(buffer_.data());
      z_.avail_out = static_cast<uInt>(buffer_.size());
      const int r = deflate(&z_, flush);
      if (r == Z_STREAM_ERROR) throw Error(Error::Kind::Io, "the compressor failed");
      const std::size_t produced = buffer_.size() - z_.avail_out;
      if (produced > 0) {
        if (const Status s = out_.Append(std::string_view(buffer_.data(), produced)); !s.Ok()) {
          Throw_Io("Cannot write " + Quoted(path_), s);
        }
      }
      if (flush == Z_FINISH ? r == Z_STREAM_END : (z_.avail_in == 0 && z_.avail_out != 0)) return;
    }
  }

  z_stream z_{};
  platform::Replacing_Stream& out_;
  std::string path_;
  std::string buffer_;
};

// zlib's inflate over a Compressed_Source, read in exact counts.
class Inflater {
 public:
  explicit Inflater(const Compressed_Source& source) : source_(source) {
    if (inflateInit(&z_) != Z_OK)
      throw Error(Error::Kind::Io, "cannot start the decompressor (out of memory)");
    input_.resize(1 << 16);
  }
  ~Inflater() { inflateEnd(&z_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Fills `out` whole; false when the container ended first. Throws for a
  // damaged or cut compressed stream.
  bool Read(char* out, std::size_t size) {
    z_.next_out = reinterpret_cast<Bytef*>(out);
    z_.avail_out = static_cast<uInt>(size);
    while (z_.avail_out > 0) {
      if (ended_) return false;
      // Input is fetched only once the previous piece is used up, since next_in points into
      // `input_` and a refill overwrites it. Unused bytes stay there for the next Read.
      if (z_.avail_in == 0 && !input_done_) {
        const std::size_t got = source_(input_.data(), input_.size());
        if (got == 0) input_done_ = true;
        z_.next_in = reinterpret_cast<Bytef*>(input_.data());
        z_.avail_in = static_cast<uInt>(got);
      }
      const int r = inflate(&z_, Z_NO_FLUSH);
      if (r == Z_STREAM_END) {
        // This alone does not make the read fail: if the last bytes also filled `out`, the loop
        // ends and the result is true. Otherwise the next round returns false.
        ended_ = true;
      } else if (r == Z_BUF_ERROR) {
        // zlib could not go on. With input still to come that is normal and the loop fetches more;
        // after the source has reported its end, the stream lacks its tail.
        if (input_done_) Corrupt("the compressed data is cut short");
      } else if (r != Z_OK) {
        Corrupt(std::string("the compressed data is damaged (") + (z_.msg ? z_.msg : "zlib error") +
                ")");
      }
    }
    return true;
  }

  // True when the container has no byte left and the compressed stream
  // ended there; throws when it goes on, or the stream is cut.
  void Expect_End() {
    char probe;
    // Asking for one more byte also makes zlib work through the end of the stream: the last file
    // byte can be handed out before the closing checksum has been read and compared. A whole
    // archive makes this Read return false.
    if (Read(&probe, 1)) Corrupt("the container holds more than its entries describe");
    if (z_.avail_in > 0) Corrupt("bytes follow the end of the compressed data");
    // The stream may have ended exactly at the end of a buffer, leaving avail_in at 0 though the
    // source has more, so the source is asked once again.
    if (!input_done_ && source_(input_.data(), input_.size()) > 0) {
      Corrupt("bytes follow the end of the compressed data");
    }
  }

  [[noreturn]] static void Corrupt(const std::string& what) {
    throw Error(Error::Kind::Corruption, what);
  }

 private:
  z_stream z_{};
  // Kept by reference: the source must outlive the Inflater.
  const Compressed_Source& source_;
  std::string input_;
  bool input_done_ = false;
  bool ended_ = false;
};

// ---- Container ----

std::string Encode_Head(const std::vector<Archive_Entry>& entries) {
  // Builds everything that precedes the file bytes. Two entries give 36 + 4 + 2 * 28 = 96 bytes.
  std::string out;
  out.reserve(kHeader_Size + kCount_Size + entries.size() * kEntry_Size);
  Put_U8(out, static_cast<std::uint8_t>(kHeader_Text.size()));
  out.append(kHeader_Text);
  out.resize(kHeader_Size, '\0');
  Put_I32(out, static_cast<std::int32_t>(entries.size()));
  for (const Archive_Entry& e : entries) {
    const std::size_t start = out.size();
    Put_U8(out, static_cast<std::uint8_t>(e.name.size()));
    out.append(e.name);
    // Fills the rest of the name field and the gap with zeros: "v.dat" takes 1 + 5 bytes, 18 zeros
    // bring it to offset 24, and the size completes the 28. Names hold at most 20 characters, as
    // Archive_Members checks, so this never cuts one.
    out.resize(start + kEntry_Size_Offset, '\0');
    Put_U32(out, e.size);
  }
  return out;
}

// A disk id as file names write it: decimal, no leading zero, above 0.
bool Is_Id_Text(std::string_view digits) {
  if (digits.empty() || digits.size() > 10 || digits[0] == '0') return false;
  std::int64_t id = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    id = id * 10 + (c - '0');
  }
  return id <= INT32_MAX;
}

std::string Size_Text(std::uint64_t bytes) {
  const std::string digits = std::to_string(bytes);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Puts a comma wherever a multiple of three digits remains: for 1234567 that is before the 2
    // (six left) and the 5 (three left), giving "1,234,567 bytes".
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out + " bytes";
}

// Unpacks into a folder through the file system.
class Folder_Sink final : public Archive_Sink {
 public:
  Folder_Sink(File_System& fs, std::string folder) : fs_(fs), folder_(std::move(folder)) {}
  void Begin(const std::vector<Archive_Entry>& entries) override {
    entries_ = entries;
    // What the files take is known from the entry table: an archive that
    // cannot fit is refused before a byte is written.
    std::uint64_t total = 0;
    for (const Archive_Entry& e : entries) total += e.size;
    const std::int64_t free = fs_.Free_Bytes(folder_);
    if (free >= 0 && total > static_cast<std::uint64_t>(free)) {
      throw Error(Error::Kind::Io, "the archive unpacks to " + Size_Text(total) + ", but only " +
                                       Size_Text(static_cast<std::uint64_t>(free)) +
                                       " are free beside " + Quoted(Without_Slash(folder_)));
    }
  }
  void Begin_File(const Archive_Entry& entry) override {
    path_ = folder_ + entry.name;
    stream_ = fs_.Create_Stream(path_);
  }
  void Write(std::string_view bytes) override {
    if (const Status s = stream_->Append(bytes); !s.Ok())
      Throw_Io("Cannot write " + Quoted(path_), s);
  }
  void End_File() override {
    if (Status s = stream_->Sync(); !s.Ok()) Throw_Io("Cannot write " + Quoted(path_), s);
    if (Status s = stream_->Close(); !s.Ok()) Throw_Io("Cannot write " + Quoted(path_), s);
    stream_.reset();
  }
  // The entry table, as handed over.
  const std::vector<Archive_Entry>& Entries() const { return entries_; }

 private:
  File_System& fs_;
  std::string folder_;
  std::string path_;
  std::unique_ptr<platform::Write_Stream> stream_;
  std::vector<Archive_Entry> entries_;
};

}  // namespace

// ---- Members ----

std::vector<Archive_Member> Archive_Members(TDM& dm) {
  File_System& fs = dm.file_system();
  std::vector<Archive_Member> members;
  auto add = [&](std::string name) {
    if (name.size() > kMax_Entry_Name) {
      // Only a cover stored by an earlier version can be that long.
      throw Error(Error::Kind::Invalid,
                  "the file name " + Quoted(name) + " is longer than the " +
                      std::to_string(kMax_Entry_Name) + " characters an archive entry holds" +
                      (name.rfind("ci_", 0) == 0 ? "; the cover is given a shorter name when the "
                                                   "catalogue is next opened for changing"
                                                 : ""));
    }
    std::string path = dm.Database_File(name);
    members.push_back({std::move(name), std::move(path)});
  };
  for (const char* name : kAlways_Files) add(name);
  for (const char* name : kOptional_Files) {
    if (fs.Exists(dm.Database_File(name))) add(name);
  }
  struct Disk {
    std::int64_t id;
    bool tags;
    bool bodies;
    std::string cover;
  };
  std::vector<Disk> disks;
  const catalogue::MemTable& cd = dm.CD_T;
  if (cd.Active()) {
    const int id = cd.Field_Index("Id");
    const int tags = cd.Field_Index("HaveTags");
    const int bodies = cd.Field_Index("HaveBodies");
    const int cover = cd.Field_Index("Cover_Image_FN");
    for (std::size_t r = 0; r < cd.Row_Count(); ++r) {
      disks.push_back({cd.Int(id, r), cd.Int(tags, r) == 1, cd.Int(bodies, r) == 1,
                       std::string(cd.Text(cover, r))});
    }
  }
  std::sort(disks.begin(), disks.end(), [](const Disk& a, const Disk& b) { return a.id < b.id; });
  for (const Disk& d : disks) {
    const std::string n = std::to_string(d.id);
    add("folders_" + n + ".dat");
    add("files_" + n + ".dat");
    if (d.tags && fs.Exists(dm.Database_File("tags_" + n + ".dat"))) add("tags_" + n + ".dat");
    if (d.bodies && fs.Exists(dm.Database_File("fs_" + n + ".dat"))) add("fs_" + n + ".dat");
    if (!d.cover.empty() && fs.Exists(dm.Database_File("ci_" + n + d.cover)))
      add("ci_" + n + d.cover);
  }
  return members;
}

// ---- Checks ----

std::string Problems_Text(const std::vector<catalogue::Check_Problem>& problems) {
  constexpr std::size_t kShown = 5;
  std::string text;
  for (std::size_t i = 0; i < problems.size() && i < kShown; ++i) {
    if (i > 0) text += "; ";
    text += problems[i].Line();
  }
  if (problems.size() > kShown)
    text += "; and " + std::to_string(problems.size() - kShown) + " more";
  return text;
}

namespace {

catalogue::Check_Result Check_Folder(TDM& dm, const std::string& folder) {
  Silent_Prompter quiet;
  catalogue::Check_Options o;
  o.folder = folder;
  o.fs = &dm.file_system();
  o.clock = &dm.clock();
  o.texts = &dm.texts();
  o.prompter = &quiet;
  return catalogue::Check_Catalogue(o);
}

// What is wrong with the catalogue unpacked into `folder`: the files of the
// archive that the catalogue does not name, then what check finds.
std::vector<catalogue::Check_Problem> Check_Unpacked(TDM& dm, const std::string& folder,
                                                     const std::vector<Archive_Entry>& entries) {
  std::vector<catalogue::Check_Problem> problems;
  {
    Silent_Prompter quiet;
    TDM restored(folder, dm.texts(), quiet, dm.file_system(), dm.clock());
    if (restored.Open_Catalogue(catalogue::Open_Intent::Read) == catalogue::Open_Status::Opened) {
      std::set<std::string, std::less<>> members;
      try {
        for (const Archive_Member& m : Archive_Members(restored)) members.insert(m.name);
      } catch (const Error& e) {
        problems.push_back({"cd.dat", e.what()});
      }
      for (const Archive_Entry& e : entries) {
        // The version mark is the current one; a deletion log is a table
        // of the catalogue that archives leave out.
        if (e.name == "v.dat" || e.name == "dellog.dat" || members.count(e.name)) continue;
        problems.push_back({e.name,
                            "the catalogue in the archive names no such file (no disk of its "
                            "cd.dat has it)"});
      }
    }
  }
  catalogue::Check_Result r = Check_Folder(dm, folder);
  if (!r.opened) {
    // The version mark is the current one: it is the disk table that is not
    // one of this version's, or nothing can be read.
    problems.push_back(
        {"cd.dat",
         "the catalogue cannot be opened: it is no table of this program version, or "
         "it cannot be read"});
  }
  problems.insert(problems.end(), r.problems.begin(), r.problems.end());
  return problems;
}

// Removes the temporary files that interrupted archives to `archive_path`
// left beside it ("<name>.<16 hex digits>.tmp"); nothing else.
void Remove_Earlier_Temporaries(File_System& fs, const std::string& archive_path) {
  const std::string folder = platform::Folder_Of(archive_path);
  const std::string name = platform::Name_Of(archive_path);
  std::vector<std::string> names;
  if (!fs.List_Folder(folder, names).Ok()) return;
  for (const std::string& n : names) {
    if (n.size() != name.size() + 21 || n.compare(0, name.size(), name) != 0 ||
        !catalogue::journal::Is_Atomic_Write_Temp(n)) {
      continue;
    }
    const std::string path = (folder == "/" ? "" : folder) + "/" + n;
    if (fs.Kind_Of(path) == File_System::Node_Kind::File) fs.Delete_File(path);
  }
}

}  // namespace

// ---- Create ----

std::int64_t Create_Archive(TDM& dm, const std::string& archive_path, Progress& progress,
                            const Accept_Problems& accept_problems) {
  File_System& fs = dm.file_system();
  if (fs.Exists(dm.Database_File(catalogue::journal::kJournal_Name))) {
    throw Error(
        Error::Kind::Invalid,
        "an interrupted change of the catalogue is still pending (" +
            std::string(catalogue::journal::kJournal_Name) +
            "): open the catalogue for changing it, which finishes the change, then archive it");
  }
  // By the text of the paths, and by where their links lead: a link from
  // outside into the catalogue folder (to it, to a folder in it, or to a
  // file in it) puts the archive inside it all the same.
  if (Is_Inside(archive_path, dm.Database_Folder()) ||
      Is_Inside(fs.Resolved_Path(archive_path), fs.Resolved_Path(dm.Database_Folder()))) {
    throw Error(Error::Kind::Invalid,
                "the archive " + Quoted(archive_path) +
                    " would lie inside the catalogue folder, which a restore replaces: "
                    "choose another folder");
  }
  // An archive is a backup: one of a damaged catalogue is not written
  // without saying so.
  const catalogue::Check_Result check = Check_Folder(dm, dm.Database_Folder());
  std::vector<catalogue::Check_Problem> problems = check.problems;
  if (!check.opened) problems.insert(problems.begin(), {"", check.open_error});
  if (!problems.empty() && !(accept_problems && accept_problems(problems))) {
    throw Error(Error::Kind::Corruption, "check finds " + std::to_string(problems.size()) +
                                             (problems.size() == 1 ? " problem" : " problems") +
                                             " in the catalogue (" + Problems_Text(problems) + ")");
  }
  const std::vector<Archive_Member> members = Archive_Members(dm);
  std::vector<Archive_Entry> entries;
  std::int64_t total = 0;
  for (const Archive_Member& m : members) {
    const std::int64_t size = fs.File_Size(m.path);
    if (size < 0)
      throw Error(Error::Kind::Not_Found,
                  "Cannot read " + Quoted(m.path) + ": the file is missing");
    if (static_cast<std::uint64_t>(size) > kMax_Entry_Bytes) {
      throw Error(Error::Kind::Invalid, Quoted(m.name) + " holds " +
                                            Size_Text(static_cast<std::uint64_t>(size)) +
                                            "; a file in a catalogue archive can hold at most " +
                                            Size_Text(kMax_Entry_Bytes));
    }
    entries.push_back({m.name, static_cast<std::uint32_t>(size)});
    total += size;
  }

  // The temporary file of a killed backup lies beside the file the path
  // leads to (a link's target), where the next one is made.
  Remove_Earlier_Temporaries(fs, fs.Resolved_Path(archive_path));
  progress.Progress_Start(Progress::Kind::Archive, true, total);
  std::int64_t written = 0;
  try {
    // The archive path's own rule: a link stays a link, a FIFO or device
    // gets the bytes as they come, a folder is refused.
    std::unique_ptr<platform::Replacing_Stream> out = fs.Create_Replacing_Stream(archive_path);
    {
      Deflater deflater(*out, archive_path);
      deflater.Add(Encode_Head(entries));
      std::string block(kBlock, '\0');
      for (std::size_t i = 0; i < members.size(); ++i) {
        Status status;
        std::unique_ptr<platform::Read_Stream> in = fs.Open_Stream(members[i].path, status);
        if (!in) Throw_Io("Cannot read " + Quoted(members[i].path), status);
        std::uint64_t done = 0;
        for (;;) {
          std::size_t got = 0;
          if (const Status s = in->Read(block.data(), block.size(), got); !s.Ok()) {
            Throw_Io("Cannot read " + Quoted(members[i].path), s);
          }
          if (got == 0) break;
          done += got;
          if (done > entries[i].size) break;
          deflater.Add(std::string_view(block.data(), got));
          if (!progress.Progress_Step(static_cast<std::int64_t>(got))) {
            throw Error(Error::Kind::Cancelled, "the archive was cancelled");
          }
        }
        if (done != entries[i].size) {
          throw Error(Error::Kind::Io, Quoted(members[i].path) + " changed while it was archived");
        }
      }
      deflater.Finish();
      written = deflater.Written();
    }
    if (const Status s = out->Commit(); !s.Ok())
      Throw_Io("Cannot write " + Quoted(archive_path), s);
  } catch (...) {
    progress.Progress_Finish();
    throw;
  }
  progress.Progress_Finish();
  return written;
}

// ---- Read ----

bool Is_Catalogue_File_Name(std::string_view name) {
  for (const char* table : {"v.dat", "cd.dat", "group.dat", "borrower.dat", "loans.dat",
                            "location.dat", "specimen.dat", "ag.dat", "dellog.dat"}) {
    if (name == table) return true;
  }
  const auto starts = [&](std::string_view p) { return name.substr(0, p.size()) == p; };
  for (const std::string_view prefix : {"folders_", "files_", "tags_", "fs_"}) {
    if (starts(prefix) && name.size() > prefix.size() + 4 &&
        name.substr(name.size() - 4) == ".dat" &&
        Is_Id_Text(name.substr(prefix.size(), name.size() - prefix.size() - 4))) {
      return true;
    }
  }
  // A cover: "ci_" n and the picture's extension (a dot and at least one
  // character; no folder part).
  if (starts("ci_")) {
    const std::string_view rest = name.substr(3);
    const std::size_t dot = rest.find('.');
    return dot != std::string_view::npos && Is_Id_Text(rest.substr(0, dot)) &&
           rest.size() - dot >= 2 && rest.find('/') == std::string_view::npos &&
           rest.find('\0') == std::string_view::npos;
  }
  return false;
}

void Read_Archive(const Compressed_Source& source, Archive_Sink& sink) {
  Inflater in(source);
  char header[kHeader_Size];
  if (!in.Read(header, sizeof header))
    Inflater::Corrupt("the container is shorter than its header");
  const auto length = static_cast<std::uint8_t>(header[0]);
  if (length != kHeader_Text.size() || std::string_view(header + 1, length) != kHeader_Text) {
    Inflater::Corrupt("the header is not that of a catalogue archive");
  }
  char count_bytes[kCount_Size];
  if (!in.Read(count_bytes, sizeof count_bytes))
    Inflater::Corrupt("the container ends before its entry count");
  const auto count = Load_Fixed<std::int32_t>(count_bytes);
  if (count < 0) Inflater::Corrupt("the entry count is negative (" + std::to_string(count) + ")");
  if (count > kMax_Entries) {
    Inflater::Corrupt("it claims " + std::to_string(count) +
                      " files, more than a catalogue holds (at most " +
                      std::to_string(kMax_Entries) + ")");
  }

  std::vector<Archive_Entry> entries;
  std::set<std::string, std::less<>> names;
  for (std::int32_t i = 0; i < count; ++i) {
    char raw[kEntry_Size];
    const std::string which = "entry " + std::to_string(i + 1) + " of " + std::to_string(count);
    if (!in.Read(raw, sizeof raw)) Inflater::Corrupt("the container ends inside " + which);
    const auto name_length = static_cast<std::uint8_t>(raw[0]);
    if (name_length > kMax_Entry_Name) {
      Inflater::Corrupt(which + " has a name of " + std::to_string(name_length) +
                        " characters (at most " + std::to_string(kMax_Entry_Name) + ")");
    }
    Archive_Entry e{std::string(raw + 1, name_length),
                    Load_Fixed<std::uint32_t>(raw + kEntry_Size_Offset)};
    // Only the files a catalogue holds: anything else is not unpacked at all.
    if (!Is_Catalogue_File_Name(e.name))
      Inflater::Corrupt(which + " has the name " + Quoted(e.name) + ", which is no catalogue file");
    if (!names.insert(e.name).second)
      Inflater::Corrupt(which + " repeats the name " + Quoted(e.name));
    entries.push_back(std::move(e));
  }
  for (const char* needed : {"cd.dat", "group.dat"}) {
    if (!names.count(needed)) Inflater::Corrupt(std::string("it holds no \"") + needed + "\"");
  }

  sink.Begin(entries);
  std::string block(kBlock, '\0');
  for (const Archive_Entry& e : entries) {
    sink.Begin_File(e);
    std::uint64_t left = e.size;
    while (left > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
      if (!in.Read(block.data(), n)) {
        Inflater::Corrupt(Quoted(e.name) + " (" + Size_Text(e.size) +
                          ") runs past the end of the container");
      }
      sink.Write(std::string_view(block.data(), n));
      left -= n;
    }
    sink.End_File();
  }
  in.Expect_End();
}

// ---- Restore ----

namespace {

using Kind = File_System::Node_Kind;
namespace rf = catalogue::restore_folders;

}  // namespace

Restore_Result Restore_Archive(TDM& dm, catalogue::Listing_Cache* cache,
                               const std::string& archive_path, platform::Database_Lock& lock,
                               Progress& progress, const Accept_Problems& accept_problems) {
  File_System& fs = dm.file_system();
  const Texts& texts = dm.texts();
  const std::string cant_write = texts.Text("err_Cant_Write_On_Disk");
  const std::string bad_archive =
      settings::Format_Text(texts.Text("err_BAD_Archive"), {archive_path});

  if (!lock.Held() || lock.Held_Mode() != platform::Database_Lock::Mode::Exclusive) {
    throw Error(
        Error::Kind::Invalid,
        "the catalogue is not held alone by this program (another process may be using it); "
        "nothing was restored");
  }
  // The folder itself, where a link leads to it: the link stays a link.
  const std::string database = rf::Catalogue_Folder(fs, dm.Database_Folder());
  // (Its links followed too: the previous catalogue is deleted, and with it
  // whatever a link from outside led into.)
  if (Is_Inside(archive_path, dm.Database_Folder()) ||
      Is_Inside(fs.Resolved_Path(archive_path), database)) {
    throw Error(Error::Kind::Invalid,
                "the archive " + Quoted(archive_path) +
                    " lies inside the catalogue folder, which the restore replaces: "
                    "move it to another folder first");
  }
  Restore_Result result;
  // What an earlier restore left is dealt with first.
  const rf::Recovery recovery = rf::Finish_Interrupted_Restore(fs, dm.Database_Folder(), &texts);
  result.notes = recovery.notes;
  if (!recovery.error.empty()) {
    throw Error(Error::Kind::Io,
                settings::Format_Text(
                    texts.Section_Text("Archive", "Nothing_Restored", "%s; nothing was restored"),
                    {recovery.error}));
  }
  if (fs.Kind_Of(database) != Kind::Folder) {
    throw Error(Error::Kind::Io,
                cant_write + " " + Quoted(database) + " is no folder; nothing was restored");
  }

  // The work folder: a new name beside the catalogue folder, on its file
  // system, that no one else holds or can have made.
  std::string work;
  if (const Status s = fs.Create_Unique_Folder(database + rf::kWork_Infix, work); !s.Ok()) {
    throw Error(Error::Kind::Io, cant_write + " Cannot make a work folder beside " +
                                     Quoted(database) + ": " + s.Text());
  }
  const std::string unpacked = work + "/" + rf::kUnpacked;
  const std::string previous = work + "/" + rf::kPrevious;
  platform::Database_Lock work_lock;      // tells other processes the work folder is in use
  platform::Database_Lock restored_lock;  // the restored catalogue's, handed to the caller
  bool committed = false;
  progress.Progress_Start(Progress::Kind::Archive, true,
                          std::max<std::int64_t>(fs.File_Size(archive_path), 0));
  try {
    std::string lock_error;
    if (!fs.Lock_Folder(work + "/", work_lock, lock_error))
      throw Error(Error::Kind::Io, cant_write + " " + lock_error);
    fs.Write_File_Synced(work + "/" + rf::kMarker, rf::Marker_Text(platform::Name_Of(database)));
    fs.Create_Directories(unpacked);
    if (!fs.Lock_Folder(unpacked + "/", restored_lock, lock_error))
      throw Error(Error::Kind::Io, cant_write + " " + lock_error);

    Status status;
    std::unique_ptr<platform::Read_Stream> in = fs.Open_Stream(archive_path, status);
    if (!in) {
      throw Error(status.error() == ENOENT ? Error::Kind::Not_Found : Error::Kind::Io,
                  "Cannot read " + Quoted(archive_path) + ": " + status.Text());
    }
    const Compressed_Source source = [&](char* buffer, std::size_t size) {
      std::size_t got = 0;
      if (const Status s = in->Read(buffer, size, got); !s.Ok())
        Throw_Io("Cannot read " + Quoted(archive_path), s);
      if (got > 0 && !progress.Progress_Step(static_cast<std::int64_t>(got))) {
        throw Error(Error::Kind::Cancelled,
                    "the restore was cancelled; the catalogue is unchanged");
      }
      return got;
    };
    Folder_Sink sink(fs, unpacked + "/");
    try {
      Read_Archive(source, sink);
    } catch (const Error& e) {
      if (e.kind() != Error::Kind::Corruption) throw;
      throw Error(Error::Kind::Corruption, bad_archive + " (" + e.what() + ")");
    }

    // The archived version mark is never used: the catalogue keeps its own
    // (a new one when it has none).
    const std::string mark = unpacked + "/v.dat";
    if (const Status s = fs.Delete_File(mark); !s.Ok())
      Throw_Io(cant_write + " " + Quoted(mark), s);
    std::string current_mark;
    if (fs.Read_File(database + "/v.dat", current_mark).Ok()) {
      fs.Write_File_Synced(mark, current_mark);
    } else {
      Silent_Prompter quiet;
      TDM fresh(unpacked + "/", texts, quiet, fs, dm.clock());
      if (!fresh.Ensure_Version_Mark())
        throw Error(Error::Kind::Io, cant_write + " " + Quoted(mark));
    }
    if (const Status s = fs.Sync_Directory(unpacked); !s.Ok())
      Throw_Io(cant_write + " " + Quoted(unpacked), s);

    // The archive is checked whole, as check reads a catalogue, before the
    // catalogue is touched.
    const std::vector<catalogue::Check_Problem> problems =
        Check_Unpacked(dm, unpacked + "/", sink.Entries());
    if (!problems.empty()) {
      if (!(accept_problems && accept_problems(problems))) {
        throw Error(Error::Kind::Corruption,
                    bad_archive + " (check finds " + std::to_string(problems.size()) +
                        (problems.size() == 1 ? " problem" : " problems") +
                        " in the catalogue it holds: " + Problems_Text(problems) + ")");
      }
      result.notes.push_back(
          problems.size() == 1
              ? settings::Format_Text(
                    texts.Section_Text("Archive", "Restored_With_Problem",
                                       "restored with 1 problem that check finds: %s"),
                    {Problems_Text(problems)})
              : settings::Format_Text(
                    texts.Section_Text("Archive", "Restored_With_Problems",
                                       "restored with %s problems that check finds: %s"),
                    {std::to_string(problems.size()), Problems_Text(problems)}));
    }

    // The commit: the unpacked folder takes the catalogue folder's place.
    const std::string parent = platform::Folder_Of(database);
    const Status exchanged = fs.Exchange_Folders(unpacked, database);
    if (exchanged.Ok()) {
      committed = true;
    } else if (exchanged.error() == EINVAL || exchanged.error() == ENOTSUP ||
               exchanged.error() == ENOSYS) {
      // In two steps. Between them the catalogue folder is missing and the
      // checked catalogue lies in the work folder: the next open finishes.
      if (const Status s = fs.Rename(database, previous); !s.Ok()) {
        Throw_Io(cant_write + " Cannot rename " + Quoted(database) + " to " + Quoted(previous), s);
      }
      fs.Sync_Directory(work);
      if (const Status s = fs.Rename(unpacked, database); !s.Ok()) {
        if (const Status back = fs.Rename(previous, database); !back.Ok()) {
          // Committed as far as the next open is concerned: it finishes.
          committed = true;
          throw Error(Error::Kind::Io,
                      cant_write + " Cannot rename " + Quoted(unpacked) + " to " +
                          Quoted(database) + " (" + s.Text() +
                          "), nor the previous catalogue back (" + back.Text() +
                          "); the restore is finished when the catalogue is next opened");
        }
        fs.Sync_Directory(parent);
        Throw_Io(cant_write + " Cannot rename " + Quoted(unpacked) + " to " + Quoted(database), s);
      }
      committed = true;
    } else {
      Throw_Io(
          cant_write + " Cannot put " + Quoted(unpacked) + " in the place of " + Quoted(database),
          exchanged);
    }
    fs.Sync_Directory(parent);
    lock.Swap(restored_lock);
    restored_lock.Release();
    // The work folder now holds the previous catalogue: it goes, following
    // no link that may be inside it.
    work_lock.Release();
    if (const Status s = rf::Remove_Work_Folder(fs, work); !s.Ok()) {
      result.notes.push_back(settings::Format_Text(
          texts.Section_Text("Archive", "Previous_Not_Deleted",
                             "the previous catalogue could not be deleted from \"%s\": %s (it "
                             "is deleted when the catalogue is next opened)"),
          {work, s.Text()}));
    }
  } catch (...) {
    if (!committed) {
      restored_lock.Release();
      work_lock.Release();
      rf::Remove_Work_Folder(fs, work);
    }
    progress.Progress_Finish();
    throw;
  }
  progress.Progress_Finish();
  if (cache) cache->Release_All();
  return result;
}

}  // namespace tessary::archive
