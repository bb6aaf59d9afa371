// SPDX-License-Identifier: MIT
/*
 * Disk notes: the example metadata add-on of Tessary.
 *
 * It keeps the metadata records Tessary sends it (the tracks of an audio CD,
 * the tags of MP3 and Ogg files, a disk description) as "key=value" notes in
 * a text file of the user's data folder, and answers GetDiskMetadata with
 * the notes it holds for that disk, which the disk's properties show on
 * their AddOns page. Chosen in the Add-ons menu, it asks Tessary for the
 * selected disk and has its media metadata sent.
 *
 * The notes file, $XDG_DATA_HOME/tessary/disk_notes.txt (by default
 * ~/.local/share/tessary/disk_notes.txt), holds one note a line:
 *
 *   <catalogue folder> TAB <disk id> TAB <key>=<value>
 *
 * New notes are appended, so a note once written is never lost; a note that
 * is already there is not written twice.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "tessary_addon.h"

typedef struct Note {
  char* catalogue;
  int32_t disk_id;
  char* line; /* key=value */
} Note;

static Note* notes = NULL;
static size_t note_count = 0;
static size_t note_room = 0;
static int notes_read = 0;
static char catalogue[256] = "";
static TAddOn_Host_Request host_request = NULL;

/* ---- Texts ---- */

static char* Copy_Text(const char* s, size_t n) {
  char* c = (char*)malloc(n + 1);
  if (c == NULL) return NULL;
  memcpy(c, s, n);
  c[n] = 0;
  return c;
}

/* The text of a string[255] field, with tabs and line breaks as blanks so
 * that a value stays on its line of the notes file. */
static void Field_Text(const TAddOn_Str255* field, char* out) {
  size_t n = TADDON_STR_SIZE(*field);
  size_t i;
  for (i = 0; i < n; ++i) {
    char c = field->text[i];
    out[i] = (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
  }
  out[n] = 0;
}

/* ---- The notes file ---- */

static int Notes_Path(char* out, size_t size) {
  const char* data = getenv("XDG_DATA_HOME");
  int n;
  if (data != NULL && data[0] == '/') {
    n = snprintf(out, size, "%s/tessary", data);
  } else {
    const char* home = getenv("HOME");
    if (home == NULL || home[0] != '/') return 0;
    n = snprintf(out, size, "%s/.local/share/tessary", home);
  }
  if (n < 0 || (size_t)n + sizeof "/disk_notes.txt" > size) return 0;
  strcat(out, "/disk_notes.txt");
  return 1;
}

static int Add_Note(const char* cat, int32_t disk_id, const char* line) {
  Note* n;
  if (note_count == note_room) {
    size_t room = note_room ? note_room * 2 : 64;
    Note* grown = (Note*)realloc(notes, room * sizeof(Note));
    if (grown == NULL) return 0;
    notes = grown;
    note_room = room;
  }
  n = &notes[note_count];
  n->catalogue = Copy_Text(cat, strlen(cat));
  n->line = Copy_Text(line, strlen(line));
  n->disk_id = disk_id;
  if (n->catalogue == NULL || n->line == NULL) {
    free(n->catalogue);
    free(n->line);
    return 0;
  }
  ++note_count;
  return 1;
}

static void Read_Notes(void) {
  char path[4096];
  char text[4096];
  FILE* f;
  if (notes_read) return;
  notes_read = 1;
  if (!Notes_Path(path, sizeof path)) return;
  f = fopen(path, "r");
  if (f == NULL) return;
  while (fgets(text, sizeof text, f) != NULL) {
    char* tab1 = strchr(text, '\t');
    char* tab2 = tab1 ? strchr(tab1 + 1, '\t') : NULL;
    char* end;
    long id;
    size_t len = strlen(text);
    while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r')) text[--len] = 0;
    if (text[0] == '#' || tab2 == NULL) continue;
    *tab1 = 0;
    *tab2 = 0;
    id = strtol(tab1 + 1, &end, 10);
    if (end == tab1 + 1 || *end != 0 || id < 1 || id > INT32_MAX) continue;
    Add_Note(text, (int32_t)id, tab2 + 1);
  }
  fclose(f);
}

static int Has_Note(int32_t disk_id, const char* line) {
  size_t i;
  for (i = 0; i < note_count; ++i) {
    if (notes[i].disk_id == disk_id && strcmp(notes[i].line, line) == 0 &&
        strcmp(notes[i].catalogue, catalogue) == 0) {
      return 1;
    }
  }
  return 0;
}

/* Keeps a note (once) and appends it to the file. */
static void Keep(int32_t disk_id, const char* key, const char* value) {
  char line[600];
  char path[4096];
  FILE* f;
  if (value[0] == 0) return;
  snprintf(line, sizeof line, "%s=%s", key, value);
  Read_Notes();
  if (Has_Note(disk_id, line) || !Add_Note(catalogue, disk_id, line)) return;
  if (!Notes_Path(path, sizeof path)) return;
  {
    /* The folder and its parents may not exist yet. */
    char folder[4096];
    char* p;
    strcpy(folder, path);
    for (p = folder + 1; *p != 0; ++p) {
      if (*p != '/') continue;
      *p = 0;
      mkdir(folder, 0700);
      *p = '/';
    }
  }
  f = fopen(path, "a");
  if (f == NULL) return;
  fprintf(f, "%s\t%d\t%s\n", catalogue, (int)disk_id, line);
  fclose(f);
}

/* ---- Entry points ---- */

TSY_ADDON_EXPORT void Dictate_DBPath(const TAddOn_Str255* database_folder) {
  size_t n;
  size_t i;
  if (database_folder == NULL) return;
  n = TADDON_STR_SIZE(*database_folder);
  for (i = 0; i < n; ++i) {
    char c = database_folder->text[i];
    catalogue[i] = (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
  }
  catalogue[n] = 0;
}

TSY_ADDON_EXPORT int32_t Send_Additional_Params(TAddOn_Host_Info host, int32_t count,
                                                T_AddOn_Additional_Params** params) {
  (void)host;
  (void)count;
  (void)params;
  return 1;
}

TSY_ADDON_EXPORT void Start_AddOn(TAddOn_Window window, int32_t mode, TAddOn_Host_Request request) {
  TAddOn_Request r;
  (void)window;
  host_request = request;
  if (mode != TSY_START_BY_USER || request == NULL) return;
  /* Chosen in the menu: have the selected disk's media metadata sent. */
  memset(&r, 0, sizeof r);
  r.code = TSY_REQUEST_SELECTION;
  if (request(&r) != TSY_HANDLED || r.param2 < 1) return;
  {
    const int32_t disk = r.param2;
    memset(&r, 0, sizeof r);
    r.code = TSY_REQUEST_SEND_METADATA;
    r.param2 = disk;
    request(&r);
  }
}

TSY_ADDON_EXPORT void Add_Meta_Rec(const TAddOn_Meta_Rec* record) {
  char value[256];
  char key[32];
  if (record == NULL || record->kind != 1 || record->disk_id < 1) return;
  if (record->item_type == TSY_META_DISK_DESCRIPTION) {
    Field_Text(&record->artist, value);
    Keep(record->disk_id, "Movie", value);
    Field_Text(&record->group_name, value);
    Keep(record->disk_id, "Group", value);
    return;
  }
  Field_Text(&record->artist, value);
  Keep(record->disk_id, "Artist", value);
  Field_Text(&record->album, value);
  Keep(record->disk_id, "Album", value);
  Field_Text(&record->year, value);
  Keep(record->disk_id, "Year", value);
  Field_Text(&record->genre, value);
  Keep(record->disk_id, "Genre", value);
  Field_Text(&record->media_kind, value);
  Keep(record->disk_id, "Media", value);
  Field_Text(&record->title, value);
  if (record->track > 0) {
    snprintf(key, sizeof key, "Track %d", (int)record->track);
  } else {
    strcpy(key, "Title");
  }
  Keep(record->disk_id, key, value);
}

TSY_ADDON_EXPORT int32_t GetDiskMetadata(int32_t disk_id, char** buffer) {
  size_t used = 0;
  size_t i;
  int any = 0;
  if (buffer == NULL || *buffer == NULL) return 0;
  Read_Notes();
  for (i = 0; i < note_count; ++i) {
    size_t n;
    if (notes[i].disk_id != disk_id || strcmp(notes[i].catalogue, catalogue) != 0) continue;
    n = strlen(notes[i].line);
    /* The line, its line break and the final zero must fit. */
    if (used + n + 2 > TSY_METADATA_BUFFER) break;
    memcpy(*buffer + used, notes[i].line, n);
    used += n;
    (*buffer)[used++] = '\n';
    any = 1;
  }
  (*buffer)[used] = 0;
  return any;
}

TSY_ADDON_EXPORT void Close_AddOn(void) {
  size_t i;
  for (i = 0; i < note_count; ++i) {
    free(notes[i].catalogue);
    free(notes[i].line);
  }
  free(notes);
  notes = NULL;
  note_count = note_room = 0;
  notes_read = 0;
  host_request = NULL;
}

TSY_ADDON_EXPORT void Hide_AddOn(void) {}
