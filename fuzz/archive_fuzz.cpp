// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the catalogue archive reader. Each input is read twice:
// as a ".tsa" file as it is, and as the container compressed here, which lets
// mutations reach the header, the entry table and the files. Beyond not
// crashing, the reader must keep its promises on any bytes:
//   - it fails only with tessary::Error;
//   - the sink sees the whole entry table first, then each file in table
//     order with exactly its size in bytes;
//   - every name it hands out is a plain file name of at most 20 characters,
//     given once, and "cd.dat" and "group.dat" are among them.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/archive/catalogue_archive.h"
#include "core/base/error.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Read(bytes);
  uLongf packed_size = compressBound(static_cast<uLong>(size));
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, data,
                static_cast<uLong>(size), 1) == Z_OK) {
    packed.resize(packed_size);
    Read(packed);
  }
  return 0;
}
