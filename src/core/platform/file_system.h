// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// File access for the core. Every table, settings and exchange file goes
// through this interface so tests can inject faults (a full disk, a failing
// write) and check that nothing half-written is ever left behind.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/big_alloc.h"
#include "core/base/status.h"

namespace tessary::platform {

class Database_Lock;

// Every call here that reads or writes answers with a Status
// (core/base/status.h): the errno whole, the path where the caller needs
// it. A read of a FIFO, device, socket or folder where a file is read is
// refused with Status::Kind::Not_Regular (Not_Regular_Text in regular_file.h
// words it).

// A file written piece by piece from its start (a body store during a scan).
// Nothing is synced until Sync.
class Write_Stream {
 public:
  virtual ~Write_Stream() = default;
  virtual Status Append(std::string_view data) = 0;
  // Cuts the file back to `size` bytes; appends go on from there.
  virtual Status Truncate(std::int64_t size) = 0;
  virtual Status Sync() = 0;
  virtual Status Close() = 0;
};

// A file read piece by piece from its start (an archive being unpacked).
class Read_Stream {
 public:
  virtual ~Read_Stream() = default;
  // Reads up to `size` bytes into `data`; `got` is 0 at the end of the file.
  virtual Status Read(char* data, std::size_t size, std::size_t& got) = 0;
};

// The bytes of a whole file, read into a buffer. Reading many files through
// one File_Bytes reuses its buffer: on virtual machines touching fresh pages
// (or mapping a file's pages) costs more than the read itself. The buffer is
// never filled ahead (a read of a few ranges of a large file touches only
// their pages).
class File_Bytes {
 public:
  File_Bytes() = default;
  ~File_Bytes() { Big_Free(data_, capacity_); }
  File_Bytes(File_Bytes&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        capacity_(std::exchange(other.capacity_, 0)),
        size_(std::exchange(other.size_, 0)) {}
  File_Bytes& operator=(File_Bytes&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(capacity_, other.capacity_);
    std::swap(size_, other.size_);
    return *this;
  }
  File_Bytes(const File_Bytes&) = delete;
  File_Bytes& operator=(const File_Bytes&) = delete;

  std::string_view View() const { return std::string_view(data_, size_); }
  void Set_Buffer(std::string_view bytes);
  // A buffer of `size` bytes to fill, keeping the allocation of earlier
  // reads; what it held before is not kept, and what is not written stays
  // undefined.
  char* Prepare(std::size_t size);
  void Set_Size(std::size_t size) { size_ = size; }
  void Reset() { size_ = 0; }

 private:
  char* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

// ---- Writes that reach what the path names ----
// Every file the program writes whole goes where its path leads
// (write_target.h): a symbolic link is followed and stays a link, the file it
// leads to is replaced by a temporary file made beside it and renamed over
// it (keeping its mode and, where the process may, its owner); a FIFO or a
// character device is written straight through; a folder, a block device, a
// socket or a loop of links is refused with a message naming the path.

// A file written whole from its start, piece by piece, that takes the place
// of the old one only at Commit: destroyed without a Commit, it leaves the
// old file as it was. On a FIFO or device the pieces go out as they come.
class Replacing_Stream {
 public:
  virtual ~Replacing_Stream() = default;
  virtual Status Append(std::string_view data) = 0;
  // Syncs the file and puts it in place.
  virtual Status Commit() = 0;
};

class File_System {
 public:
  virtual ~File_System() = default;

  // Begins a Replacing_Stream for `path`; throws tessary::Error naming the
  // path when nothing can be written there. The default writes a temporary
  // file beside `path` with Create_Stream and renames it at Commit.
  virtual std::unique_ptr<Replacing_Stream> Create_Replacing_Stream(const std::string& path);
  // Puts the finished file `staged` in the place of `target` by the same
  // rule (a staged file that a journal commits): renamed over the file a
  // link leads to (copied there when it lies on another file system), copied
  // into a FIFO or device and removed. The default renames.
  virtual Status Replace_With(const std::string& staged, const std::string& target);

  // Reads a whole file into `out` (replacing its contents). Every read of a
  // file by its path takes a regular file only (a link to one is followed):
  // a FIFO, device, socket or folder is never read (Not_Regular), and no read
  // goes past the size the file had when it was opened.
  virtual Status Read_File(const std::string& path, std::string& out) = 0;
  // The whole file for parsing; the default reads it with Read_File.
  virtual Status Map_File(const std::string& path, File_Bytes& out);
  // Reads at most `max_bytes` from the start of a file.
  virtual Status Read_Prefix(const std::string& path, std::size_t max_bytes,
                                std::string& out) = 0;
  // Replaces the file with `data` atomically: a temporary file in the same
  // folder is written, synced and renamed over the old one (by the rule
  // above where the path is a link, a FIFO or a device). On any failure
  // the old file is left as it was, the temporary file is removed and
  // tessary::Error is thrown with a message naming the path.
  virtual void Write_File_Atomic(const std::string& path, std::string_view data) = 0;
  // Writes `data` as the whole file at `path` (created or replaced in place)
  // and syncs it, without a rename: the staged file of a change that a
  // journal then commits. Throws tessary::Error naming the path.
  virtual void Write_File_Synced(const std::string& path, std::string_view data) = 0;
  // Creates (or empties) `path` for writing from its start, in place (a
  // link is followed; a FIFO or device is written straight through, a FIFO
  // only while a program reads it); throws tessary::Error naming the path
  // when it cannot be created or is no file.
  virtual std::unique_ptr<Write_Stream> Create_Stream(const std::string& path) = 0;
  // Opens a file for reading from its start; nullptr, with the reason in
  // `error`, when it cannot be opened or is no regular file. The default
  // reads the whole file.
  virtual std::unique_ptr<Read_Stream> Open_Stream(const std::string& path, Status& error);
  // Removes an empty folder. The default refuses (ENOTSUP).
  virtual Status Remove_Folder(const std::string& folder);
  // Swaps the names of two existing folders in one step. The default, and a
  // file system that cannot, answer ENOTSUP or EINVAL.
  virtual Status Exchange_Folders(const std::string& a, const std::string& b);

  virtual bool Exists(const std::string& path) = 0;
  virtual bool Is_Directory(const std::string& path) = 0;
  // The size of a file in bytes; -1 when it does not exist or is no file.
  virtual std::int64_t File_Size(const std::string& path) = 0;
  // Reads the byte ranges (offset, size) of a file into `out`, one string
  // per range, opening the file once; a range past the end gives fewer
  // bytes. The default reads the whole file.
  struct Range {
    std::uint64_t offset = 0;
    std::size_t size = 0;
  };
  virtual Status Read_Ranges(const std::string& path, const std::vector<Range>& ranges,
                                std::vector<std::string>& out);
  // A file kept open for reads of byte ranges: a lookup that reads a few
  // ranges of one file, in several steps, opens it once. The reads see the
  // file that was opened, even when a rename replaces it meanwhile.
  class Range_Reader {
   public:
    virtual ~Range_Reader() = default;
    // As Read_Ranges, from the open file.
    virtual Status Read(const std::vector<Range>& ranges, std::vector<std::string>& out) = 0;
    // The size of the open file; -1 when it cannot be had.
    virtual std::int64_t Size() = 0;
  };
  // Opens a file for Range_Reader reads; nullptr, with the reason in
  // `result`, when it cannot be opened. The default reads by path with
  // Read_Ranges at each call.
  virtual std::unique_ptr<Range_Reader> Open_Ranges(const std::string& path, Status& result);
  // Whether this process may open the file for reading now (a link to it
  // followed); for a file whose kind is known already. The default opens it.
  virtual bool May_Read(const std::string& path);
  // Whether Stamp_File, Read_Ranges, Open_Ranges (and the readers it gives)
  // and May_Read may be called from several threads at once. The default
  // says no.
  virtual bool Reads_From_Any_Thread() const { return false; }
  // What tells one state of a file from another: its size, the time of its
  // last change in nanoseconds and the identity of the file itself (a file
  // replaced by a rename is another file); -1 for what cannot be had, all -1
  // when the file does not exist. The default knows only the size.
  struct File_Stamp {
    std::int64_t size = -1;
    std::int64_t time_ns = -1;
    std::int64_t identity = -1;
  };
  virtual File_Stamp Stamp_File(const std::string& path);
  // What tells one state of a folder's names from another: the folder's
  // identity and the times its names last changed (a file created, renamed
  // over another or deleted in it), in nanoseconds; and the clock as it
  // stood just before the folder was looked at, by the same coarse clock the
  // file system stamps changes with. A change made after the look gets a
  // time of at least `clock_ns`, so when both times are below it any later
  // change shows (Later_Changes_Show, which allows for file systems that
  // keep whole seconds). -1 for what cannot be had (all of it on a network
  // or user-space file system); the default knows nothing.
  struct Folder_Stamp {
    std::int64_t identity = -1;
    std::int64_t change_ns = -1;  // of its entries (mtime)
    std::int64_t status_ns = -1;  // of its entries or the folder itself (ctime)
    std::int64_t clock_ns = -1;
    bool operator==(const Folder_Stamp& o) const {
      return identity == o.identity && change_ns == o.change_ns && status_ns == o.status_ns;
    }
    bool Known() const { return identity >= 0 && change_ns >= 0 && status_ns >= 0; }
    // Whether a change made after the look is sure to show in the times.
    bool Later_Changes_Show() const;
  };
  virtual Folder_Stamp Stamp_Folder(const std::string& folder);
  // Overwrites `data.size()` bytes of an existing file at `offset`, in
  // place, and syncs them: for a small self-checked record that must not
  // change the folder's names. The default refuses (ENOTSUP).
  virtual Status Write_In_Place(const std::string& path, std::uint64_t offset,
                                   std::string_view data);
  // Deletes a file; Ok when it did not exist.
  virtual Status Delete_File(const std::string& path) = 0;
  // True when the file does not exist or was deleted; false when deleting failed.
  bool Delete_If_Exists(const std::string& path) { return Delete_File(path).Ok(); }
  // Creates the folder and all missing parents; throws tessary::Error on failure.
  virtual void Create_Directories(const std::string& path) = 0;
  // Renames a file, replacing `to` when it exists.
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  // Makes the names in a folder (renames, new and deleted files) durable.
  virtual Status Sync_Directory(const std::string& folder) = 0;
  // The names in a folder ("." and ".." left out), in no particular order.
  virtual Status List_Folder(const std::string& folder, std::vector<std::string>& names) = 0;

  // ---- Whole folders, for replacing the catalogue folder (folder_tree.cpp) ----
  enum class Node_Kind { Missing, File, Folder, Link, Other };
  // What `path` names; a final symbolic link is not followed.
  virtual Node_Kind Kind_Of(const std::string& path);
  // `path` with every symbolic link resolved, a final one that points at
  // nothing included; `path` itself when it cannot be resolved.
  virtual std::string Resolved_Path(const std::string& path);
  // Makes a folder `prefix` + six random characters that did not exist
  // before, readable by this user only; its path in `made`.
  virtual Status Create_Unique_Folder(const std::string& prefix, std::string& made);
  // Deletes `folder` and everything below it, following no symbolic link (a
  // link is deleted as a link) and entering no other file system. ENOTDIR,
  // with nothing deleted, when `folder` is a link or no folder; else the
  // first error met, having deleted what it could.
  virtual Status Remove_Tree(const std::string& folder);
  // Bytes this user may still write on the file system of `folder`; -1 when
  // unknown.
  virtual std::int64_t Free_Bytes(const std::string& folder);
  // Takes `lock` (a catalogue lock) on a folder of this file system.
  virtual bool Lock_Folder(const std::string& folder, Database_Lock& lock, std::string& error);
  // Whether another holder has a catalogue lock on the folder right now.
  virtual bool Folder_In_Use(const std::string& folder);
  // Whether `path` is a folder (not a link) this user owns; with
  // `private_too`, one that no one else may enter either.
  virtual bool Is_Own_Folder(const std::string& path, bool private_too);
};

// The machine's own file system (POSIX calls).
class Posix_File_System : public File_System {
 public:
  std::unique_ptr<Replacing_Stream> Create_Replacing_Stream(const std::string& path) override;
  Status Replace_With(const std::string& staged, const std::string& target) override;
  Status Read_File(const std::string& path, std::string& out) override;
  Status Read_Prefix(const std::string& path, std::size_t max_bytes, std::string& out) override;
  // Reads the file into the File_Bytes' own (reused) buffer.
  Status Map_File(const std::string& path, File_Bytes& out) override;
  void Write_File_Atomic(const std::string& path, std::string_view data) override;
  void Write_File_Synced(const std::string& path, std::string_view data) override;
  std::unique_ptr<Write_Stream> Create_Stream(const std::string& path) override;
  std::unique_ptr<Read_Stream> Open_Stream(const std::string& path, Status& error) override;
  Status Remove_Folder(const std::string& folder) override;
  Status Exchange_Folders(const std::string& a, const std::string& b) override;
  bool Exists(const std::string& path) override;
  bool Is_Directory(const std::string& path) override;
  std::int64_t File_Size(const std::string& path) override;
  File_Stamp Stamp_File(const std::string& path) override;
  Folder_Stamp Stamp_Folder(const std::string& folder) override;
  Status Write_In_Place(const std::string& path, std::uint64_t offset,
                           std::string_view data) override;
  Status Read_Ranges(const std::string& path, const std::vector<Range>& ranges,
                        std::vector<std::string>& out) override;
  std::unique_ptr<Range_Reader> Open_Ranges(const std::string& path, Status& result) override;
  bool May_Read(const std::string& path) override;
  bool Reads_From_Any_Thread() const override { return true; }
  Status Delete_File(const std::string& path) override;
  void Create_Directories(const std::string& path) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status Sync_Directory(const std::string& folder) override;
  Status List_Folder(const std::string& folder, std::vector<std::string>& names) override;
  Node_Kind Kind_Of(const std::string& path) override;
  std::string Resolved_Path(const std::string& path) override;
  Status Create_Unique_Folder(const std::string& prefix, std::string& made) override;
  Status Remove_Tree(const std::string& folder) override;
  std::int64_t Free_Bytes(const std::string& folder) override;
  bool Folder_In_Use(const std::string& folder) override;
  bool Is_Own_Folder(const std::string& path, bool private_too) override;

 protected:
  // The primitive steps of an atomic write; tests override them to inject
  // failures part way through. Both follow the POSIX conventions (-1 and errno).
  virtual ssize_t Write_Some(int fd, const char* data, std::size_t size);
  virtual int Sync(int fd);
};

// The folder part of a path ("." when it has none).
std::string Folder_Of(const std::string& path);
// The name part of a path.
std::string Name_Of(const std::string& path);

// The process-wide real file system.
File_System& Real_File_System();

}  // namespace tessary::platform
