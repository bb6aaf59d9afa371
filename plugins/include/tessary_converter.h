// SPDX-License-Identifier: MIT
/*
 * The converter plug-in contract of Tessary.
 *
 * A converter is a shared object (".so") that turns one catalogued file into
 * a short body, as a rule a text, which the catalogue stores with the file's
 * entry. It exports exactly these four functions with C linkage and the
 * platform's default calling convention:
 *
 *   Init_Converter   optional; called once after loading
 *   Run_Converter    converts one file
 *   Done_Converter   optional; called once before unloading, also after a
 *                    failed Run_Converter
 *   About_Converter  describes the converter
 *
 * The host calls Init_Converter, Run_Converter and Done_Converter in this
 * order for every file. It runs these calls in a separate helper process with
 * a time limit, so a converter that crashes or hangs costs one body and
 * nothing else; the helper may keep the library loaded between the files of
 * one scan, so a converter keeps no state between files. A converter must
 * still never let an error escape (no C++ exception may cross these
 * functions).
 *
 * Conventions:
 *   - Fixed-width types only; every text is a zero-terminated byte string
 *     (UTF-8 on this platform).
 *   - File handles are POSIX file descriptors. in_file is open for reading
 *     and positioned at the start; out_file is open for writing on a new,
 *     empty file. The converter must not close either of them.
 *   - Ownership: file_name, file_type and has_type point into buffers owned
 *     by the host. The converter may write into file_type (at most
 *     TSY_TYPE_BUFFER bytes, zero terminator included) and *has_type, must not
 *     free any of them and must not keep the pointers after returning.
 *   - The texts returned by About_Converter are owned by the converter and
 *     stay valid while the library is loaded.
 */
#ifndef TESSARY_CONVERTER_H
#define TESSARY_CONVERTER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The contract version About_Converter reports. */
#define TSY_CONVERTER_CONTRACT_VERSION 2u

/* Size of the host's buffer holding the source path (zero-terminated). */
#define TSY_PATH_BUFFER 4096
/* Size of the host's type buffer: on entry the source's extension without
 * the dot (at most 7 characters), on success the type of the output. */
#define TSY_TYPE_BUFFER 8

#if defined(__GNUC__)
#define TSY_EXPORT __attribute__((visibility("default")))
#else
#define TSY_EXPORT
#endif

/*
 * Run_Converter arguments:
 *   in_file    descriptor of the source file, open for reading
 *   out_file   descriptor of the new, empty output file
 *   file_name  full path of the source file
 *   file_size  low 32 bits of the source's size
 *   limit      number of bytes the import rule allows (0: no limit)
 *   file_type  in: extension of the source; out: type of the body ("txt")
 *   has_type   out: 1 when file_type holds the body's type
 * Result: 1 when a body was written, 0 otherwise (the host then ignores the
 * output file, file_type and *has_type).
 */
typedef void (*Tsy_Init_Converter)(void);
typedef uint8_t (*Tsy_Run_Converter)(int32_t in_file, int32_t out_file, const char* file_name,
                                     uint32_t file_size, uint32_t limit, char* file_type,
                                     uint8_t* has_type);
typedef void (*Tsy_Done_Converter)(void);
typedef void (*Tsy_About_Converter)(uint32_t* version, const char** name, const char** author,
                                    const char** description);

TSY_EXPORT void Init_Converter(void);
TSY_EXPORT uint8_t Run_Converter(int32_t in_file, int32_t out_file, const char* file_name,
                                 uint32_t file_size, uint32_t limit, char* file_type,
                                 uint8_t* has_type);
TSY_EXPORT void Done_Converter(void);
TSY_EXPORT void About_Converter(uint32_t* version, const char** name, const char** author,
                                const char** description);

#ifdef __cplusplus
}
#endif

#endif /* TESSARY_CONVERTER_H */
