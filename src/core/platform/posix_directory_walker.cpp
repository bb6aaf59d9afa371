#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/directory_walker.h"
#include "core/platform/file_crc32.h"

namespace tessary::platform {

std::string Join_Path(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

List_Result Posix_Directory_Walker::List_Directory(const std::string& folder,
                                                   const Entry_Callback& callback) {
  const int dir_fd =
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return List_Result::Unreadable;
  struct stat dir_st {};
  if (::fstat(dir_fd, &dir_st) != 0) {
    ::close(dir_fd);
    return List_Result::Unreadable;
  }
  DIR* dir = ::fdopendir(dir_fd);
  if (!dir) {
    ::close(dir_fd);
    return List_Result::Unreadable;
  }

  List_Result result = List_Result::Ok;
  Directory_Entry entry;
  for (;;) {
    errno = 0;
    const dirent* d = ::readdir(dir);
    if (!d) {
      if (errno != 0) result = List_Result::Cut_Short;
      break;
    }
    const char* name = d->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;

    struct stat st {};
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // The entry vanished between readdir and stat: it is no longer there.
      if (errno == ENOENT) continue;
      result = List_Result::Cut_Short;
      break;
    }

    entry.name.assign(name);
    entry.is_link = S_ISLNK(st.st_mode);
    entry.is_special = false;
    entry.is_mount_point = false;
    entry.dos_time = Dos_Date_Time_From_Unix(st.st_mtime);
    std::uint32_t attr = 0;
    if (entry.is_link) {
      // The kind of a link is that of its target (looked up, not entered);
      // a broken or looping link is a file.
      struct stat target {};
      entry.is_folder = ::fstatat(dir_fd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
      entry.size = 0;
      attr |= kAttr_Reparse_Point;
    } else if (S_ISDIR(st.st_mode)) {
      entry.is_folder = true;
      entry.size = 0;
      entry.is_mount_point = st.st_dev != dir_st.st_dev;
    } else {
      entry.is_folder = false;
      entry.is_special = !S_ISREG(st.st_mode);
      entry.size = entry.is_special ? 0 : static_cast<std::int64_t>(st.st_size);
    }
    attr |= entry.is_folder ? kAttr_Folder : kAttr_Archive;
    if ((st.st_mode & S_IWUSR) == 0) attr |= kAttr_Read_Only;
    if (name[0] == '.') attr |= kAttr_Hidden;
    entry.attr = attr;

    if (!callback(entry)) break;
  }
  ::closedir(dir);
  return result;
}

std::optional<std::uint32_t> Posix_Directory_Walker::File_CRC32(const std::string& path) {
  return platform::File_CRC32(path);
}

Directory_Walker& Real_Directory_Walker() {
  static Posix_Directory_Walker walker;
  return walker;
}

}  // namespace tessary::platform
