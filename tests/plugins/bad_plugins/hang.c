// SPDX-License-Identifier: GPL-3.0-or-later
/* A converter that never returns: the host must stop it after its time limit. */
#include <unistd.h>

#include "tessary_converter.h"

TSY_EXPORT uint8_t Run_Converter(int32_t in_file, int32_t out_file, const char* file_name,
                                 uint32_t file_size, uint32_t limit, char* file_type,
                                 uint8_t* has_type) {
  (void)in_file; (void)out_file; (void)file_name; (void)file_size; (void)limit;
  (void)file_type; (void)has_type;
  for (;;) pause();
  return 1;
}
