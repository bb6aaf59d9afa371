// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The file import of a scan: what is stored in the disk's body store for one
// file (a copy of the whole file, its first part, a converter's output, or a
// given text such as an archive comment), and the lookup of a property in a
// stored text body.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/scanning/import_action.h"

namespace tessary::catalogue {
class Body_Store;
}

namespace tessary::platform {
class Directory_Walker;
class Folder;
}  // namespace tessary::platform

namespace tessary::scanning {

class Converter_Host;
struct Converter_Output;

// One body handed to the body store: `length` bytes from the start of the
// file at `path`, or the bytes in `text` when it is set (a given text, or
// what a converter wrote).
struct Body {
  std::uint8_t kind = 0;  // the action's Kind
  bool has_type = false;
  std::string type;  // "txt", "jpg" ... (at most 8 bytes)
  std::string path;
  std::int64_t length = 0;
  std::optional<std::string> text;

  // A body is text when it has no type or its type is exactly "txt".
  bool Is_Text() const { return !has_type || type == "txt"; }
};

// Where bodies go: the per-disk body store. Add_Body copies the body (stream
// to stream) and returns the new body number, or 0 on failure. The store is
// opened at the first body and closed by the scanner at the end of the scan.
class Body_Sink {
 public:
  virtual ~Body_Sink() = default;
  virtual std::int32_t Add_Body(const Body& body) = 0;
};

// A Body_Sink that keeps the bodies in memory, numbered from 1.
class Memory_Body_Sink : public Body_Sink {
 public:
  struct Stored {
    std::uint8_t kind;
    bool has_type;
    std::string type;
    std::string bytes;
  };
  std::int32_t Add_Body(const Body& body) override;
  std::map<std::int32_t, Stored> bodies;
};

// The Body_Sink of a scan: the disk's body store, opened for writing at the
// first body (an existing store file of the disk is replaced). The scanner
// closes the store at the end of the scan when Opened() is true.
class Store_Body_Sink : public Body_Sink {
 public:
  Store_Body_Sink(catalogue::Body_Store& store, std::string store_path)
      : store_(store), path_(std::move(store_path)) {}
  std::int32_t Add_Body(const Body& body) override;
  bool Opened() const { return opened_; }

 private:
  catalogue::Body_Store& store_;
  std::string path_;
  bool opened_ = false;
};

// Reads the bytes a Body stands for (its text, or `length` bytes of its
// file, opened as Open_Regular_File does). False when the file cannot be
// read in full.
bool Read_Body_Bytes(const Body& body, std::string& out);

// The first matching rule's action for a file name and size (Match_Rule of
// the import scheme), or nothing.
using Rule_Matcher =
    std::function<std::optional<TParsed_Action_Data>(std::string_view name, std::int64_t size)>;

class File_Importer {
 public:
  File_Importer(Rule_Matcher match, Converter_Host& host, Body_Sink& sink)
      : match_(std::move(match)), host_(host), sink_(sink) {}
  // Files still queued are forgotten.
  ~File_Importer();
  File_Importer(const File_Importer&) = delete;
  File_Importer& operator=(const File_Importer&) = delete;

  // Stores a body for the file `name` of `size` bytes in the open `folder`
  // of `tree`. With `text` (an archive comment) that text is the body;
  // otherwise the scheme decides. The file is opened through the walker
  // (never blocking, never following a link) and a converter gets that
  // descriptor. Returns the new body number, or 0 when nothing was stored.
  // Empty files are never imported.
  std::int32_t Import_File(platform::Directory_Walker& tree, platform::Folder& folder,
                           const std::string& name, std::int64_t size,
                           const std::optional<std::string>& text = {});
  // The same for a file in the folder `folder_path` of this machine.
  std::int32_t Import_File(const std::string& folder_path, const std::string& name,
                           std::int64_t size, const std::optional<std::string>& text = {});

  // Like Import_File, but a file whose converter runs in the helper process
  // is only queued there: `done` gets its body number (0 when nothing was
  // stored) when the output comes back, at a later Queue_File,
  // Import_File or Finish_Queued, while this thread goes on. Every other
  // file is stored at once and `done` is called before this returns.
  // Bodies are numbered in the order the files were given, as by
  // Import_File. Read_Failure() is set before this returns.
  using Body_Done = std::function<void(std::int32_t body)>;
  void Queue_File(platform::Directory_Walker& tree, platform::Folder& folder,
                  const std::string& name, std::int64_t size, Body_Done done);
  // Stores the bodies of every queued file, in order.
  void Finish_Queued();
  // Forgets the queued files (a cancelled scan): their `done` is not called.
  void Drop_Queued();

  // Why the last Import_File could not read its file or store its copy:
  // empty when it could, or when a rule did not ask for the file at all (no
  // matching rule, an empty file, a converter that made nothing of it).
  const std::string& Read_Failure() const { return read_failure_; }

  int Bodies_Stored() const { return stored_; }

 private:
  void Import(platform::Directory_Walker& tree, platform::Folder& folder, const std::string& name,
              std::int64_t size, const std::optional<std::string>& text, bool queue,
              const Body_Done& done);
  std::int32_t Store(const Body& body, bool converted);
  std::int32_t Store_Output(Converter_Output& out);
  void Finish_One();

  Rule_Matcher match_;
  Converter_Host& host_;
  Body_Sink& sink_;
  std::deque<Body_Done> queued_;  // of the files queued in the host, in order
  int stored_ = 0;
  std::string read_failure_;
};

}  // namespace tessary::scanning
