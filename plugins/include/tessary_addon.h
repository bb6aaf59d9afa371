// SPDX-License-Identifier: MIT
/*
 * The add-on interface of Tessary (metadata add-ons).
 *
 * A metadata add-on is a shared object (".so") that Tessary loads into its own
 * process. Tessary sends it disk and media metadata, asks it for metadata
 * about a disk, and answers its requests through a callback. The add-on is
 * described by an INI file in a "Plugins" folder (see docs/add-ons.md):
 *
 *   [Plugin_Info]
 *   TSY_Version=2
 *   Name=Disk notes
 *   Type=AddOn-Orvanel
 *   Path=disk_notes.so
 *
 * Conventions:
 *   - Every entry point and callback has C linkage and the platform's default
 *     C calling convention. Export the entry points with default visibility
 *     (TSY_ADDON_EXPORT below); each is looked up by name and may be left
 *     out: a missing export disables only what needs it.
 *   - Fixed-width integers, little-endian (the byte order of every machine
 *     Tessary runs on). The records without pointers (TAddOn_Host_Info,
 *     TAddOn_Disk_Rec, TAddOn_Meta_Rec) have fixed layouts, the same on every
 *     machine; the records holding pointers (TAddOn_Request,
 *     T_AddOn_Additional_Params) keep their fields in order with pointers at
 *     their natural alignment. The static asserts at the end give every size
 *     and offset.
 *   - A string[n] field is a length byte followed by n bytes of text: UTF-8,
 *     not zero-terminated. Tessary cuts a text that is too long on a character
 *     boundary. A reader must take min(length, n) bytes (TAddOn_Str_Size):
 *     a length byte past its field is possible in a record built by hand.
 *   - Ownership: every pointer Tessary passes stays valid only during the
 *     call it is passed to. An add-on must not keep it, free it, or write
 *     beyond the sizes given here. Buffers an add-on passes in a request are
 *     the add-on's; Tessary writes into them during the request only.
 *   - Threads: Tessary calls an add-on on the thread of its windows, one call
 *     at a time. The add-on's requests must come on that thread, from inside
 *     a call Tessary made (Start_AddOn, Add_Meta_Rec ...) or from the
 *     add-on's own window handling on that thread.
 *   - An add-on runs inside Tessary with the user's rights: it is trusted
 *     code. No C++ exception may cross these functions.
 *
 * When Tessary calls what:
 *   Dictate_DBPath          once, right after loading: the catalogue's folder
 *   Send_Additional_Params  the handshake, before every start, query and
 *                           record delivery: non-zero means "go on"; an add-on
 *                           without it always goes on
 *   Start_AddOn             mode 0: the user chose the add-on in a menu;
 *                           mode -1: before a query or a record delivery
 *   GetDiskMetadata         the disk's properties ask for its metadata
 *   Add_Meta_Rec            a metadata record for the add-on
 *   Close_AddOn             at the end of the program, before unloading
 *   Hide_AddOn              looked up, never called
 */
#ifndef TESSARY_ADDON_H
#define TESSARY_ADDON_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TSY_ADDON_EXPORT __attribute__((visibility("default")))
#else
#define TSY_ADDON_EXPORT
#endif

/* The description file's version and types. */
#define TSY_ADDON_DESCRIPTION_VERSION 2
#define TSY_ADDON_TYPE_METADATA "AddOn-Orvanel"
#define TSY_ADDON_TYPE_ANALYSER "Base_Receiver"

/* ---- Strings ------------------------------------------------------------ */

typedef struct TAddOn_Str50 {
  uint8_t length;
  char text[50];
} TAddOn_Str50; /* 51 bytes */

typedef struct TAddOn_Str255 {
  uint8_t length;
  char text[255];
} TAddOn_Str255; /* 256 bytes */

/* The number of text bytes of a string[n] field: its length byte, at most n. */
static inline size_t TAddOn_Str_Size(uint8_t length, size_t capacity) {
  return length < capacity ? (size_t)length : capacity;
}
#define TADDON_STR_SIZE(field) TAddOn_Str_Size((field).length, sizeof((field).text))

/* Stores `size` bytes of UTF-8 text in a string[n] field, cut to n bytes on a
 * character boundary; the bytes after the text are zeroed. */
static inline void TAddOn_Str_Store(uint8_t* length, char* text, size_t capacity,
                                    const char* value, size_t size) {
  size_t i;
  if (size > capacity) {
    size = capacity;
    /* Step back over continuation bytes (10xxxxxx) to the start of the
     * character that was cut, and leave that character out. */
    while (size > 0 && ((unsigned char)value[size] & 0xC0u) == 0x80u) --size;
  }
  for (i = 0; i < size; ++i) text[i] = value[i];
  for (; i < capacity; ++i) text[i] = 0;
  *length = (uint8_t)size;
}
#define TADDON_STR_STORE(field, value, size) \
  TAddOn_Str_Store(&(field).length, (field).text, sizeof((field).text), (value), (size))

/* ---- Records without pointers ------------------------------------------- */

/* Host information, passed by value to Send_Additional_Params (56 bytes). */
typedef struct TAddOn_Host_Info {
  TAddOn_Str50 version; /*  0: the program's version, "2.0.0" */
  uint8_t padding;      /* 51 */
  int32_t build;        /* 52: the build number of the version */
} TAddOn_Host_Info;

/* One disk (528 bytes): filled by the disk list provider and by request 4. */
typedef struct TAddOn_Disk_Rec {
  int32_t disk_id;            /*   0 */
  TAddOn_Str255 name;         /*   4 */
  uint8_t padding[4];         /* 260 */
  int64_t used_size;          /* 264: bytes */
  TAddOn_Str255 volume_label; /* 272: at most 20 bytes of text */
} TAddOn_Disk_Rec;

/* Item types of a metadata record. */
#define TSY_META_MEDIA_ITEM 1
#define TSY_META_DISK_DESCRIPTION 2

/* A metadata record (2068 bytes), passed by address to Add_Meta_Rec. Fields
 * the sender does not fill are zero. */
typedef struct TAddOn_Meta_Rec {
  uint8_t kind;               /*    0: always 1 */
  uint8_t padding1[3];        /*    1 */
  int32_t group_id;           /*    4 */
  int32_t disk_id;            /*    8 */
  TAddOn_Str255 group_name;   /*   12 */
  TAddOn_Str255 disk_name;    /*  268 */
  uint8_t item_type;          /*  524: TSY_META_MEDIA_ITEM or TSY_META_DISK_DESCRIPTION */
  TAddOn_Str255 artist;       /*  525 */
  TAddOn_Str255 album;        /*  781 */
  TAddOn_Str255 year;         /* 1037 */
  TAddOn_Str255 genre;        /* 1293 */
  TAddOn_Str255 media_kind;   /* 1549: "Audio CD", "MP3 file" or "OGG file" */
  TAddOn_Str255 title;        /* 1805 */
  uint8_t padding2[3];        /* 2061 */
  int32_t track;              /* 2064: track number, 0 when unknown */
} TAddOn_Meta_Rec;

/* ---- Records with pointers ---------------------------------------------- */

/* Request codes. */
#define TSY_REQUEST_NOP 0
#define TSY_REQUEST_SELECT 1         /* select group param1 (param2 == -1) or disk param2 */
#define TSY_REQUEST_SELECTION 2      /* param1 group, param2 disk, param3 folder, param4 -1 */
#define TSY_REQUEST_GROUP_NAME 3     /* the name of group param1 into *text */
#define TSY_REQUEST_DISK 4           /* disk param2 into *disk */
#define TSY_REQUEST_DISK_COUNT 5     /* the number of disks into *count */
#define TSY_REQUEST_SEND_METADATA 6  /* send the media metadata of disk param2 */

/* Error values of a request. */
#define TSY_ERROR_NONE 0
#define TSY_ERROR_UNKNOWN_CODE 1
#define TSY_ERROR_NOTHING_SELECTED 3
#define TSY_ERROR_BAD_ID 4

/* Results of the host's callbacks. */
#define TSY_HANDLED (-1)
#define TSY_NOT_HANDLED 0

/* A request, filled by the add-on and answered by the host's request
 * callback. On 64-bit machines (offsets below) the pointers stand at their
 * natural alignment; on 32-bit machines text is at 20, disk at 24, error at
 * 28, count at 32 and the record is 36 bytes. */
typedef struct TAddOn_Request {
  uint8_t code;          /*  0: TSY_REQUEST_... */
  int32_t param1;        /*  4 */
  int32_t param2;        /*  8 */
  int32_t param3;        /* 12 */
  int32_t param4;        /* 16 */
  TAddOn_Str255* text;   /* 24: the add-on's buffer for request 3 */
  TAddOn_Disk_Rec* disk; /* 32: the add-on's buffer for request 4 */
  uint8_t error;         /* 40: out: TSY_ERROR_... */
  int32_t* count;        /* 48: the add-on's variable for request 5 */
} TAddOn_Request;        /* 56 bytes */

/* The host's request callback: TSY_HANDLED when the request was handled,
 * TSY_NOT_HANDLED otherwise (request->error then says why, when it can). */
typedef int32_t (*TAddOn_Host_Request)(TAddOn_Request* request);

/* The disk list provider: fills up to *count records of the array *records,
 * one per disk of the catalogue in its order, and sets *count to the number
 * of records filled. Returns TSY_HANDLED (TSY_NOT_HANDLED for null
 * arguments). */
typedef int32_t (*TAddOn_Disk_List_Provider)(int32_t* count, TAddOn_Disk_Rec** records);

#define TSY_PARAM_DISK_LIST_PROVIDER 1

/* One element of the parameter array of Send_Additional_Params; the host
 * always passes one element of kind TSY_PARAM_DISK_LIST_PROVIDER. */
typedef struct T_AddOn_Additional_Params {
  uint8_t kind;                       /* 0 */
  TAddOn_Disk_List_Provider callback; /* 8 (4 on 32-bit machines) */
} T_AddOn_Additional_Params;          /* 16 bytes (8 on 32-bit machines) */

/* ---- Entry points ------------------------------------------------------- */

/* Start_AddOn modes. */
#define TSY_START_BY_USER 0
#define TSY_START_FOR_CALL (-1)

/* Size of the buffer GetDiskMetadata writes into. */
#define TSY_METADATA_BUFFER 65535

/* The window handle passed to Start_AddOn: the X11 window id of Tessary's
 * main window, 0 where the platform has none (Wayland, no display). */
typedef uintptr_t TAddOn_Window;

typedef void (*TAddOn_Dictate_DBPath)(const TAddOn_Str255* database_folder);
typedef int32_t (*TAddOn_Send_Additional_Params)(TAddOn_Host_Info host, int32_t count,
                                                 T_AddOn_Additional_Params** params);
typedef void (*TAddOn_Start_AddOn)(TAddOn_Window window, int32_t mode,
                                   TAddOn_Host_Request request);
typedef int32_t (*TAddOn_GetDiskMetadata)(int32_t disk_id, char** buffer);
typedef void (*TAddOn_Add_Meta_Rec)(const TAddOn_Meta_Rec* record);
typedef void (*TAddOn_Close_AddOn)(void);
typedef void (*TAddOn_Hide_AddOn)(void);

/* database_folder: the catalogue's folder, ending in "/". */
TSY_ADDON_EXPORT void Dictate_DBPath(const TAddOn_Str255* database_folder);
/* host: the host information; count: 1; *params: the parameter array.
 * Returns non-zero to go on. */
TSY_ADDON_EXPORT int32_t Send_Additional_Params(TAddOn_Host_Info host, int32_t count,
                                                T_AddOn_Additional_Params** params);
/* window: TAddOn_Window; mode: TSY_START_BY_USER or TSY_START_FOR_CALL;
 * request: the host's request callback, valid while the add-on is loaded. */
TSY_ADDON_EXPORT void Start_AddOn(TAddOn_Window window, int32_t mode, TAddOn_Host_Request request);
/* *buffer: the host's buffer of TSY_METADATA_BUFFER bytes. Returns non-zero
 * when the buffer holds a zero-terminated text ("key=value" lines are shown
 * as two columns). The host reads its own buffer: changing *buffer has no
 * effect. */
TSY_ADDON_EXPORT int32_t GetDiskMetadata(int32_t disk_id, char** buffer);
TSY_ADDON_EXPORT void Add_Meta_Rec(const TAddOn_Meta_Rec* record);
TSY_ADDON_EXPORT void Close_AddOn(void);
TSY_ADDON_EXPORT void Hide_AddOn(void);

/* ---- Layout checks ------------------------------------------------------ */

#ifdef __cplusplus
#define TSY_ADDON_ASSERT(condition, message) static_assert(condition, message)
#else
#define TSY_ADDON_ASSERT(condition, message) _Static_assert(condition, message)
#endif

TSY_ADDON_ASSERT(sizeof(TAddOn_Str50) == 51, "string[50]");
TSY_ADDON_ASSERT(sizeof(TAddOn_Str255) == 256, "string[255]");

TSY_ADDON_ASSERT(sizeof(TAddOn_Host_Info) == 56, "host information");
TSY_ADDON_ASSERT(offsetof(TAddOn_Host_Info, version) == 0, "host version");
TSY_ADDON_ASSERT(offsetof(TAddOn_Host_Info, build) == 52, "host build");

TSY_ADDON_ASSERT(sizeof(TAddOn_Disk_Rec) == 528, "disk record");
TSY_ADDON_ASSERT(offsetof(TAddOn_Disk_Rec, disk_id) == 0, "disk id");
TSY_ADDON_ASSERT(offsetof(TAddOn_Disk_Rec, name) == 4, "disk name");
TSY_ADDON_ASSERT(offsetof(TAddOn_Disk_Rec, used_size) == 264, "disk used size");
TSY_ADDON_ASSERT(offsetof(TAddOn_Disk_Rec, volume_label) == 272, "disk volume label");

TSY_ADDON_ASSERT(sizeof(TAddOn_Meta_Rec) == 2068, "metadata record");
TSY_ADDON_ASSERT(offsetof(TAddOn_Meta_Rec, kind) == 0, "meta kind");
TSY_ADDON_ASSERT(offsetof(TAddOn_Meta_Rec, group_id) == 4, "meta group id");
TSY_ADDON_ASSERT(offsetof(TAddOn_Meta_Rec, disk_id) == 8, "meta disk id");
TSY_ADDON_ASSERT(offsetof(TAddOn_Meta_Rec, group_name) == 12, "meta group name");
TSY_ADDON_ASSERT(offsetof(TAddOn_Meta_Rec, disk_name) == 268, "meta disk name");
TSY_ADDON_ASSERT(offsetof(TAddOn_Meta_Rec, item_type) == 524, "meta item type");
TSY_ADDON_ASSERT(offsetof(TAddOn_Meta_Rec, artist) == 525, "meta artist");
TSY_ADDON_ASSERT(offsetof(TAddOn_Meta_Rec, album) == 781, "meta album");
TSY_ADDON_ASSERT(offsetof(TAddOn_Meta_Rec, year) == 1037, "meta year");
TSY_ADDON_ASSERT(offsetof(TAddOn_Meta_Rec, genre) == 1293, "meta genre");
TSY_ADDON_ASSERT(offsetof(TAddOn_Meta_Rec, media_kind) == 1549, "meta media kind");
TSY_ADDON_ASSERT(offsetof(TAddOn_Meta_Rec, title) == 1805, "meta title");
TSY_ADDON_ASSERT(offsetof(TAddOn_Meta_Rec, track) == 2064, "meta track");

TSY_ADDON_ASSERT(sizeof(void*) == 8 || sizeof(void*) == 4, "pointers of 4 or 8 bytes");
TSY_ADDON_ASSERT(offsetof(TAddOn_Request, code) == 0, "request code");
TSY_ADDON_ASSERT(offsetof(TAddOn_Request, param1) == 4, "request param1");
TSY_ADDON_ASSERT(offsetof(TAddOn_Request, param2) == 8, "request param2");
TSY_ADDON_ASSERT(offsetof(TAddOn_Request, param3) == 12, "request param3");
TSY_ADDON_ASSERT(offsetof(TAddOn_Request, param4) == 16, "request param4");
TSY_ADDON_ASSERT(offsetof(TAddOn_Request, text) == (sizeof(void*) == 8 ? 24 : 20), "request text");
TSY_ADDON_ASSERT(offsetof(TAddOn_Request, disk) == (sizeof(void*) == 8 ? 32 : 24), "request disk");
TSY_ADDON_ASSERT(offsetof(TAddOn_Request, error) == (sizeof(void*) == 8 ? 40 : 28), "request error");
TSY_ADDON_ASSERT(offsetof(TAddOn_Request, count) == (sizeof(void*) == 8 ? 48 : 32), "request count");
TSY_ADDON_ASSERT(sizeof(TAddOn_Request) == (sizeof(void*) == 8 ? 56 : 36), "request");

TSY_ADDON_ASSERT(offsetof(T_AddOn_Additional_Params, kind) == 0, "params kind");
TSY_ADDON_ASSERT(offsetof(T_AddOn_Additional_Params, callback) == sizeof(void*), "params callback");
TSY_ADDON_ASSERT(sizeof(T_AddOn_Additional_Params) == 2 * sizeof(void*), "params");

TSY_ADDON_ASSERT(sizeof(TAddOn_Window) == sizeof(void*), "window handle");

#ifdef __cplusplus
}
#endif

#endif /* TESSARY_ADDON_H */
