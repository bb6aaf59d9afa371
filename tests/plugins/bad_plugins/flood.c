// SPDX-License-Identifier: GPL-3.0-or-later
/* A converter that writes without end and ignores every write error: the
 * helper's output bound must stop it, and the host must store nothing. */
#include <string.h>
#include <unistd.h>

#include "tessary_converter.h"

TSY_EXPORT uint8_t Run_Converter(int32_t in_file, int32_t out_file, const char* file_name,
                                 uint32_t file_size, uint32_t limit, char* file_type,
                                 uint8_t* has_type) {
  (void)in_file; (void)file_name; (void)file_size; (void)limit;
  static char block[65536];
  memset(block, 'x', sizeof block);
  for (int failures = 0; failures < 1000;)
    if (write(out_file, block, sizeof block) <= 0) ++failures;
  memcpy(file_type, "txt", 4);
  *has_type = 1;
  return 1;
}
