// SPDX-License-Identifier: GPL-3.0-or-later
/*
 * An add-on built only for the tests: it records every call the host makes
 * (with the raw bytes of what it was given) and lets the test make requests
 * from the add-on's side. Built several times: TEST_ADDON_NAME tells the
 * copies apart, TEST_ADDON_NO_HANDSHAKE leaves Send_Additional_Params out.
 */
#include <stdio.h>
#include <string.h>

#include "tessary_addon.h"

#ifndef TEST_ADDON_NAME
#define TEST_ADDON_NAME "test"
#endif

#define TEST_EXPORT __attribute__((visibility("default")))

/* The calls, one line each: "Start_AddOn -1 <window>". */
static char events[1 << 16];
static size_t events_used = 0;

static void Event(const char* line) {
  size_t n = strlen(line);
  if (events_used + n + 2 > sizeof events) return;
  memcpy(events + events_used, line, n);
  events_used += n;
  events[events_used++] = '\n';
  events[events_used] = 0;
}

/* Raw copies of what the host gave. */
static unsigned char meta_records[64][sizeof(TAddOn_Meta_Rec)];
static int meta_count = 0;
static unsigned char host_info[sizeof(TAddOn_Host_Info)];
static unsigned char params_bytes[sizeof(T_AddOn_Additional_Params)];
static unsigned char db_path[sizeof(TAddOn_Str255)];

static TAddOn_Host_Request request = NULL;
static TAddOn_Disk_List_Provider provider = NULL;
static int32_t handshake_answer = 1;
static char answer_text[TSY_METADATA_BUFFER + 16] = "";
static int32_t answer_result = 0;
static size_t answer_size = 0; /* bytes written, zero included */

/* ---- Control, called by the test ---- */

TEST_EXPORT const char* Test_Events(void) { return events; }
TEST_EXPORT void Test_Reset(void) {
  events_used = 0;
  events[0] = 0;
  meta_count = 0;
  request = NULL;
  provider = NULL;
  handshake_answer = 1;
  answer_text[0] = 0;
  answer_result = 0;
  answer_size = 0;
}
TEST_EXPORT void Test_Set_Handshake(int32_t answer) { handshake_answer = answer; }
/* What GetDiskMetadata writes (size bytes, which need not hold a zero). */
TEST_EXPORT void Test_Set_Answer(const char* text, size_t size, int32_t result) {
  if (size > sizeof answer_text) size = sizeof answer_text;
  memcpy(answer_text, text, size);
  answer_size = size;
  answer_result = result;
}
TEST_EXPORT int Test_Meta_Count(void) { return meta_count; }
TEST_EXPORT const unsigned char* Test_Meta_Bytes(int i) { return meta_records[i]; }
TEST_EXPORT const unsigned char* Test_Host_Info_Bytes(void) { return host_info; }
TEST_EXPORT const unsigned char* Test_Params_Bytes(void) { return params_bytes; }
TEST_EXPORT const unsigned char* Test_Db_Path_Bytes(void) { return db_path; }
/* A request made from the add-on's side through the callback it was given. */
TEST_EXPORT int32_t Test_Request(TAddOn_Request* r) { return request ? request(r) : -100; }
TEST_EXPORT int32_t Test_Disk_List(int32_t* count, TAddOn_Disk_Rec** records) {
  return provider ? provider(count, records) : -100;
}

/* ---- Entry points ---- */

TSY_ADDON_EXPORT void Dictate_DBPath(const TAddOn_Str255* database_folder) {
  memcpy(db_path, database_folder, sizeof db_path);
  Event("Dictate_DBPath");
}

#ifndef TEST_ADDON_NO_HANDSHAKE
TSY_ADDON_EXPORT int32_t Send_Additional_Params(TAddOn_Host_Info host, int32_t count,
                                                T_AddOn_Additional_Params** params) {
  char line[64];
  memcpy(host_info, &host, sizeof host_info);
  if (params != NULL && *params != NULL && count >= 1) {
    memcpy(params_bytes, *params, sizeof params_bytes);
    if ((*params)[0].kind == TSY_PARAM_DISK_LIST_PROVIDER) provider = (*params)[0].callback;
  }
  snprintf(line, sizeof line, "Send_Additional_Params %d", (int)count);
  Event(line);
  return handshake_answer;
}
#endif

TSY_ADDON_EXPORT void Start_AddOn(TAddOn_Window window, int32_t mode, TAddOn_Host_Request callback) {
  char line[64];
  request = callback;
  snprintf(line, sizeof line, "Start_AddOn %d %s", (int)mode, window ? "window" : "0");
  Event(line);
}

TSY_ADDON_EXPORT int32_t GetDiskMetadata(int32_t disk_id, char** buffer) {
  char line[64];
  snprintf(line, sizeof line, "GetDiskMetadata %d", (int)disk_id);
  Event(line);
  if (answer_size > 0) {
    size_t n = answer_size > TSY_METADATA_BUFFER ? TSY_METADATA_BUFFER : answer_size;
    memcpy(*buffer, answer_text, n);
  }
  return answer_result;
}

TSY_ADDON_EXPORT void Add_Meta_Rec(const TAddOn_Meta_Rec* record) {
  char line[64];
  if (meta_count < 64) memcpy(meta_records[meta_count++], record, sizeof(TAddOn_Meta_Rec));
  snprintf(line, sizeof line, "Add_Meta_Rec %d", (int)record->disk_id);
  Event(line);
}

TSY_ADDON_EXPORT void Close_AddOn(void) { Event("Close_AddOn"); }

TSY_ADDON_EXPORT void Hide_AddOn(void) { Event("Hide_AddOn"); }

TEST_EXPORT const char* Test_Name(void) { return TEST_ADDON_NAME; }
