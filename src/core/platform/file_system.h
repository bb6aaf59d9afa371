#pragma once

// File access for the core. Every table, settings and exchange file goes
// through this interface so tests can inject faults (a full disk, a failing
// write) and check that nothing half-written is ever left behind.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "core/base/big_alloc.h"

namespace tessary::platform {

enum class Io_Result { Ok, Not_Found, Access_Denied, Failed };

// The bytes of a whole file, read into a buffer. Reading many files through
// one File_Bytes reuses its buffer: on virtual machines touching fresh pages
// (or mapping a file's pages) costs more than the read itself.
class File_Bytes {
 public:
  std::string_view View() const { return std::string_view(buffer_.data(), size_); }
  void Set_Buffer(std::string_view bytes);
  // A buffer of `size` bytes to fill, keeping the allocation of earlier reads.
  char* Prepare(std::size_t size);
  void Set_Size(std::size_t size) { size_ = size; }
  void Reset() { size_ = 0; }

 private:
  Big_String buffer_;
  std::size_t size_ = 0;
};

class File_System {
 public:
  virtual ~File_System() = default;

  // Reads a whole file into `out` (replacing its contents).
  virtual Io_Result Read_File(const std::string& path, std::string& out) = 0;
  // The whole file for parsing; the default reads it with Read_File.
  virtual Io_Result Map_File(const std::string& path, File_Bytes& out);
  // Reads at most `max_bytes` from the start of a file.
  virtual Io_Result Read_Prefix(const std::string& path, std::size_t max_bytes,
                                std::string& out) = 0;
  // Replaces the file with `data` atomically: a temporary file in the same
  // folder is written, synced and renamed over the old one. On any failure
  // the old file is left as it was, the temporary file is removed and
  // tessary::Error is thrown with a message naming the path.
  virtual void Write_File_Atomic(const std::string& path, std::string_view data) = 0;

  virtual bool Exists(const std::string& path) = 0;
  virtual bool Is_Directory(const std::string& path) = 0;
  // True when the file does not exist or was deleted; false when deleting failed.
  virtual bool Delete_If_Exists(const std::string& path) = 0;
  // Creates the folder and all missing parents; throws tessary::Error on failure.
  virtual void Create_Directories(const std::string& path) = 0;
  virtual bool Rename(const std::string& from, const std::string& to) = 0;
};

// The machine's own file system (POSIX calls).
class Posix_File_System : public File_System {
 public:
  Io_Result Read_File(const std::string& path, std::string& out) override;
  Io_Result Read_Prefix(const std::string& path, std::size_t max_bytes, std::string& out) override;
  // Reads the file into the File_Bytes' own (reused) buffer.
  Io_Result Map_File(const std::string& path, File_Bytes& out) override;
  void Write_File_Atomic(const std::string& path, std::string_view data) override;
  bool Exists(const std::string& path) override;
  bool Is_Directory(const std::string& path) override;
  bool Delete_If_Exists(const std::string& path) override;
  void Create_Directories(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to) override;

 protected:
  // The primitive steps of an atomic write; tests override them to inject
  // failures part way through. Both follow the POSIX conventions (-1 and errno).
  virtual ssize_t Write_Some(int fd, const char* data, std::size_t size);
  virtual int Sync(int fd);
};

// The process-wide real file system.
File_System& Real_File_System();

}  // namespace tessary::platform
