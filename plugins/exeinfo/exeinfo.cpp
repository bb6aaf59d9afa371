// SPDX-License-Identifier: GPL-3.0-or-later
// The "exeinfo" converter: the version texts of executables and libraries.

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "exe_version.h"
#include "plugin_io.h"
#include "tessary_converter.h"

extern "C" {

TSY_EXPORT void Init_Converter(void) {}
TSY_EXPORT void Done_Converter(void) {}

TSY_EXPORT void About_Converter(uint32_t* version, const char** name, const char** author,
                                const char** description) {
  if (version) *version = TSY_CONVERTER_CONTRACT_VERSION;
  if (name) *name = "exeinfo";
  if (author) *author = "Veldra software";
  if (description) *description = "Extract exe-file version information";
}

TSY_EXPORT uint8_t Run_Converter(int32_t /*in_file*/, int32_t out_file, const char* file_name,
                                 uint32_t /*file_size*/, uint32_t /*limit*/, char* file_type,
                                 uint8_t* has_type) {
  try {
    if (file_name == nullptr) return 0;
    // The version information belongs to the file named by the path.
    int fd = open(file_name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::string body;
    bool ok = tessary::exeinfo::Exe_Version_Report(tessary::plugin::Fd_Source(fd), body);
    close(fd);
    if (!ok) return 0;
    if (!tessary::plugin::Write_All(out_file, body.data(), body.size())) return 0;
    tessary::plugin::Set_Text_Type(file_type, has_type);
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
