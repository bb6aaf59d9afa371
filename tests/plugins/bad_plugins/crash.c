// SPDX-License-Identifier: GPL-3.0-or-later
/* A converter that crashes on every file, after writing part of an output:
 * the host must lose only that body, and the next file must not see the
 * leftover. */
#include <signal.h>
#include <unistd.h>

#include "tessary_converter.h"

TSY_EXPORT uint8_t Run_Converter(int32_t in_file, int32_t out_file, const char* file_name,
                                 uint32_t file_size, uint32_t limit, char* file_type,
                                 uint8_t* has_type) {
  (void)in_file; (void)file_name; (void)file_size; (void)limit;
  (void)file_type; (void)has_type;
  static const char junk[] = "LEFTOVER OF A CRASHED CONVERTER, LONGER THAN THE NEXT BODY\n";
  if (write(out_file, junk, sizeof junk - 1) < 0) return 0;
  raise(SIGSEGV);
  return 1;
}
