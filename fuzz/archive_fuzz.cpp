// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the catalogue archive reader and the restore. Each input
// is used twice: as a ".tsa" file as it is, and as the container compressed
// here, which lets mutations reach the header, the entry table and the
// files. Beyond not crashing, the reader must keep its promises on any bytes:
//   - it fails only with tessary::Error;
//   - the sink sees the whole entry table first, then each file in table
//     order with exactly its size in bytes;
//   - every name it hands out is a plain file name of at most 20 characters,
//     given once, and "cd.dat" and "group.dat" are among them.
// And the restore, over a sample catalogue in memory, keeps its own:
//   - it fails only with tessary::Error, and then leaves the catalogue's
//     files exactly as they were, with nothing beside them;
//   - when it succeeds, check finds no problem in what it restored.

#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/archive/catalogue_archive.h"
#include "core/base/error.h"
#include "core/catalogue/check.h"
#include "core/platform/database_lock.h"
#include "memory_file_system.h"
#include "sample_catalogue.h"

namespace archive = tessary::archive;

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

class Checking_Sink final : public archive::Archive_Sink {
 public:
  void Begin(const std::vector<archive::Archive_Entry>& entries) override {
    Check(!begun_);
    begun_ = true;
    entries_ = entries;
    std::set<std::string> names;
    for (const auto& e : entries) {
      Check(!e.name.empty() && e.name.size() <= 20);
      Check(e.name.find('/') == std::string::npos && e.name != "." && e.name != "..");
      Check(names.insert(e.name).second);
    }
    Check(names.count("cd.dat") == 1 && names.count("group.dat") == 1);
  }
  void Begin_File(const archive::Archive_Entry& entry) override {
    Check(begun_ && !open_ && next_ < entries_.size());
    Check(entry.name == entries_[next_].name && entry.size == entries_[next_].size);
    open_ = true;
    written_ = 0;
  }
  void Write(std::string_view bytes) override {
    Check(open_ && !bytes.empty());
    written_ += bytes.size();
    Check(written_ <= entries_[next_].size);
  }
  void End_File() override {
    Check(open_ && written_ == entries_[next_].size);
    open_ = false;
    ++next_;
  }
  void Finished() const { Check(begun_ && !open_ && next_ == entries_.size()); }

 private:
  bool begun_ = false;
  bool open_ = false;
  std::size_t next_ = 0;
  std::uint64_t written_ = 0;
  std::vector<archive::Archive_Entry> entries_;
};

void Read(std::string_view tsa) {
  std::size_t pos = 0;
  // Small pieces, so the reader's refilling is exercised too.
  const archive::Compressed_Source source = [&](char* buffer, std::size_t size) {
    const std::size_t n = std::min({size, tsa.size() - pos, std::size_t{7}});
    std::memcpy(buffer, tsa.data() + pos, n);
    pos += n;
    return n;
  };
  Checking_Sink sink;
  try {
    archive::Read_Archive(source, sink);
  } catch (const tessary::Error&) {
    return;
  }
  sink.Finished();
}

// The catalogue restored over, made once; each input starts from a copy.
struct Base {
  tessary::testing::Memory_File_System fs;
  std::string lock_folder;
  tessary::platform::Database_Lock lock;

  Base() {
    tessary::fuzzing::Make_Sample_Catalogue(fs, kDb);
    char name[] = "/tmp/tessary-archive-fuzz-XXXXXX";
    Check(::mkdtemp(name) != nullptr);
    lock_folder = name;
  }
  ~Base() {
    lock.Release();
    ::rmdir(lock_folder.c_str());
  }
  static constexpr const char* kDb = "/cat/DB/";
};

Base& The_Base() {
  static Base base;
  return base;
}

// The files below `prefix`, and whether any path lies beside the catalogue
// folder (a work folder left behind).
std::map<std::string, std::string> Files_Below(const tessary::testing::Memory_File_System& fs,
                                               const std::string& prefix) {
  std::map<std::string, std::string> out;
  for (const auto& [path, bytes] : fs.files) {
    if (path.rfind(prefix, 0) == 0) out.emplace(path, bytes);
  }
  return out;
}

void Restore(std::string_view tsa) {
  Base& base = The_Base();
  tessary::testing::Memory_File_System fs;
  fs.files = base.fs.files;
  fs.folders = base.fs.folders;
  fs.files["/in.tsa"] = std::string(tsa);
  std::string error;
  if (!base.lock.Held()) Check(base.lock.Acquire(base.lock_folder, error));
  tessary::fuzzing::Sample_Texts texts;
  tessary::Silent_Prompter quiet;
  tessary::platform::Fixed_Clock clock(0);
  tessary::catalogue::TDM dm(Base::kDb, texts, quiet, fs, clock);
  Check(dm.Open_Catalogue() == tessary::catalogue::Open_Status::Opened);
  tessary::Silent_Progress progress;
  bool restored = false;
  try {
    archive::Restore_Archive(dm, nullptr, "/in.tsa", base.lock, progress);
    restored = true;
  } catch (const tessary::Error&) {
  }
  for (const std::string& folder : fs.folders) {
    Check(folder.rfind("/cat/", 0) != 0 || folder.rfind("/cat/DB", 0) == 0);
    Check(folder.rfind("/cat/DBTemp", 0) != 0);
  }
  if (!restored) {
    Check(Files_Below(fs, "/cat/") == Files_Below(base.fs, "/cat/"));
    return;
  }
  tessary::catalogue::Check_Options o;
  o.folder = Base::kDb;
  o.fs = &fs;
  o.clock = &clock;
  o.texts = &texts;
  o.prompter = &quiet;
  const tessary::catalogue::Check_Result r = tessary::catalogue::Check_Catalogue(o);
  Check(r.opened && r.problems.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Read(bytes);
  Restore(bytes);
  uLongf packed_size = compressBound(static_cast<uLong>(size));
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, data,
                static_cast<uLong>(size), 1) == Z_OK) {
    packed.resize(packed_size);
    Read(packed);
    Restore(packed);
  }
  return 0;
}
