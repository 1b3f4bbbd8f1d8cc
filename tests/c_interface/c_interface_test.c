/* The C interface as a C program meets it: every call on good input, and
 * its failure paths (a missing file, a directory, a damaged container, a
 * container cut short, a buffer of 0 bytes, null arguments). Runs in a
 * directory of its own under TMPDIR (or /tmp), removed at the end. */

#define _POSIX_C_SOURCE 200809L
#define _DEFAULT_SOURCE

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tarvok.h"

/* Checks go through one shared failure counter that never stops the run, so one pass can report
   several mismatches, and main turns the counter into the exit status. The two test functions use
   relative paths, so main must enter its fresh directory before calling them. Inside containers()
   the steps build on each other: c.tvk is packed, read, truncated, restored, extracted and then
   edited in place, so moving a block changes what later ones find. */
static int failures = 0;

/* Evaluates the condition exactly once, so calls that advance a container can stand inside it. The
   do/while (0) makes it a single statement, usable under an unbraced if. */
#define EXPECT(condition)                                                   \
  do {                                                                      \
    if (!(condition)) {                                                     \
      fprintf(stderr, "%s:%d: expected %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                           \
    }                                                                       \
  } while (0)

/* A setup failure ends the program with status 2 instead of being counted. fclose is part of the
   test because buffered bytes may only reach the file there. Size 0 works: fwrite returns 0, which
   equals the size, and an empty file remains. */
static void write_file(const char *path, const void *bytes, size_t size) {
  FILE *file = fopen(path, "wb");
  if (file == NULL || fwrite(bytes, 1, size, file) != size || fclose(file) != 0) {
    perror(path);
    exit(2);
  }
}

/* The whole file, or NULL; its size in *size. */
static unsigned char *read_file(const char *path, size_t *size) {
  FILE *file = fopen(path, "rb");
  /* *size keeps its old value here, so callers test the pointer before they look at the size. */
  if (file == NULL) return NULL;
  /* At most 65,536 bytes are read, ample for these files: c.tvk has 576. The caller frees the
     buffer. */
  unsigned char *bytes = malloc(1 << 16);
  *size = fread(bytes, 1, 1 << 16, file);
  fclose(file);
  return bytes;
}

/* Seed 1 gives 131, 138, 145 and so on; seed 2 starts at 262 mod 256 = 6. The step of 7 is odd, so
   no value repeats within 256 bytes and data read from a wrong offset shows up. */
static void fill(unsigned char *bytes, size_t size, unsigned seed) {
  for (size_t i = 0; i < size; ++i) bytes[i] = (unsigned char)(seed * 131 + i * 7);
}

/* What the callbacks record, reached through their user pointer: how many calls came, and the text
   of the latest one only. */
struct seen {
  int count;
  char last[1024];
};

/* Puts the kind first, so a caller can compare just the start of the text. snprintf cuts an
   overlong message and still terminates it. */
static void note_finding(const tarvok_finding *finding, void *user) {
  struct seen *seen = user;
  ++seen->count;
  snprintf(seen->last, sizeof seen->last, "%s %s", finding->kind, finding->message);
}

static void note_message(const char *what, const char *message, void *user) {
  struct seen *seen = user;
  ++seen->count;
  snprintf(seen->last, sizeof seen->last, "%s: %s", what, message);
}

static void containers(void) {
  unsigned char one[48], two[16];
  fill(one, sizeof one, 1);
  fill(two, sizeof two, 2);
  write_file("one.bin", one, sizeof one);
  write_file("TWO.BIN", two, sizeof two);
  tarvok_error error;

  const char *files[] = {"one.bin", "TWO.BIN"};
  /* A null entry makes the member take its file's own name, which the check of the second member
     confirms. */
  const char *names[] = {"FIRST.BIN", NULL};
  EXPECT(tarvok_pack("c.tvk", files, names, 2, 0, NULL, NULL, &error) == TARVOK_OK);
  /* The error struct was never initialised, so this passes only if a successful call fills it in
     too. */
  EXPECT(error.code == TARVOK_OK && error.message[0] == '\0');

  tarvok_container *container = NULL;
  EXPECT(tarvok_open("c.tvk", &container, &error) == TARVOK_OK && container != NULL);
  tarvok_member first, second, past;
  EXPECT(tarvok_next(container, &first, &error) == TARVOK_OK);
  EXPECT(first.index == 0 && first.size == 48 && strcmp(first.name, "FIRST.BIN") == 0);
  EXPECT(first.name_size == 9 && memcmp(first.window, "FIRST.BIN", 9) == 0);
  EXPECT(first.fate == TARVOK_WRITTEN && first.stop[0] == '\0');
  EXPECT(tarvok_next(container, &second, &error) == TARVOK_OK);
  EXPECT(second.index == 1 && second.size == 16 && strcmp(second.name, "TWO.BIN") == 0);
  /* The members lie back to back: the second starts right after the first one's 48 bytes. */
  EXPECT(second.offset == first.offset + 48);
  EXPECT(tarvok_next(container, &past, &error) == TARVOK_END);
  /* The end is lasting: asking again gives the same answer, not an error. */
  EXPECT(tarvok_next(container, &past, &error) == TARVOK_END);

  unsigned char buffer[64];
  /* Starts at a value no read here returns, so a call that leaves it untouched is noticed. */
  size_t done = 99;
  EXPECT(tarvok_read(container, &first, 0, buffer, sizeof buffer, &done, &error) == TARVOK_OK);
  EXPECT(done == 48 && memcmp(buffer, one, 48) == 0);
  /* A read is clipped to the member: from offset 45 of 48, a request for 7 bytes yields 3. At or
     past the end it succeeds with 0. */
  EXPECT(tarvok_read(container, &first, 45, buffer, 7, &done, &error) == TARVOK_OK);
  EXPECT(done == 3 && memcmp(buffer, one + 45, 3) == 0);
  EXPECT(tarvok_read(container, &first, 48, buffer, 7, &done, &error) == TARVOK_OK && done == 0);
  EXPECT(tarvok_read(container, &first, 1000, buffer, 7, &done, &error) == TARVOK_OK && done == 0);
  /* A buffer of 0 bytes, even a null one, reads nothing. */
  EXPECT(tarvok_read(container, &second, 0, NULL, 0, &done, &error) == TARVOK_OK && done == 0);
  EXPECT(tarvok_read(container, &second, 0, NULL, 4, &done, &error) == TARVOK_E_ARGUMENT);
  EXPECT(strcmp(error.message, "buffer is null") == 0);
  EXPECT(tarvok_rewind(container, &error) == TARVOK_OK);
  EXPECT(tarvok_next(container, &past, &error) == TARVOK_OK && past.offset == first.offset);
  /* 512 bytes ahead of the data, then 48 + 16 bytes of members. */
  EXPECT(tarvok_size(container) == 512 + 64);
  tarvok_close(container);
  tarvok_close(NULL);

  /* Read through a pipe: held in memory, then read like a file. */
  int pipe_ends[2];
  EXPECT(pipe(pipe_ends) == 0);
  size_t size = 0;
  unsigned char *bytes = read_file("c.tvk", &size);
  /* Nobody reads the pipe yet, so the whole container must fit in its buffer or this write would
     block. */
  EXPECT(bytes != NULL && write(pipe_ends[1], bytes, size) == (ssize_t)size);
  /* Without this close the reader would never see the end of the pipe and would wait forever. */
  close(pipe_ends[1]);
  EXPECT(tarvok_open_fd(pipe_ends[0], &container, &error) == TARVOK_OK);
  close(pipe_ends[0]);  /* the container keeps its own copy */
  EXPECT(tarvok_next(container, &past, &error) == TARVOK_OK && past.size == 48);
  EXPECT(tarvok_read(container, &past, 0, buffer, 48, &done, &error) == TARVOK_OK && done == 48);
  EXPECT(memcmp(buffer, one, 48) == 0);
  tarvok_close(container);

  /* Cut short while open: the system's EIO, never other bytes. */
  EXPECT(tarvok_open("c.tvk", &container, &error) == TARVOK_OK);
  EXPECT(tarvok_next(container, &first, &error) == TARVOK_OK);
  /* Leaves 20 of the first member's 48 bytes. The read must fail as a whole, with done at 0, not
     hand over those 20. */
  EXPECT(truncate("c.tvk", 512 + 20) == 0);
  EXPECT(tarvok_read(container, &first, 0, buffer, 48, &done, &error) == TARVOK_E_SYSTEM);
  EXPECT(error.system_error == EIO && done == 0);
  tarvok_close(container);
  /* Puts the intact container back from the copy read before the pipe test; the steps below need
     it. */
  write_file("c.tvk", bytes, size);

  /* Checking. */
  struct seen findings = {0, ""};
  unsigned errors = 9, notes = 9;
  EXPECT(tarvok_check("c.tvk", note_finding, &findings, &errors, &notes, &error) == TARVOK_OK);
  EXPECT(errors == 0 && notes == 0 && findings.count == 0);

  /* Extracting, all and by name. */
  EXPECT(mkdir("out", 0755) == 0);
  EXPECT(tarvok_extract("c.tvk", "out", NULL, &error) == TARVOK_OK);
  unsigned char *written = read_file("out/FIRST.BIN", &size);
  EXPECT(written != NULL && size == 48 && memcmp(written, one, 48) == 0);
  free(written);
  written = read_file("out/TWO.BIN", &size);
  EXPECT(written != NULL && size == 16 && memcmp(written, two, 16) == 0);
  free(written);
  struct seen said = {0, ""};
  const char *wanted[] = {"TWO.BIN", "NOPE"};
  /* TWO.BIN is already there from the extraction above and NOPE is not a member, so two messages
     come. The error keeps the first, while said.last holds the second. */
  tarvok_extract_options options = {TARVOK_KEEP, wanted, 2, note_message, &said, 0};
  EXPECT(tarvok_extract("c.tvk", "out", &options, &error) == TARVOK_E_FAILED);
  EXPECT(strcmp(error.message, "TWO.BIN: exists, kept") == 0);
  EXPECT(said.count == 2 && strcmp(said.last, "c.tvk: NOPE: no such member") == 0);
  options.existing = 7;
  EXPECT(tarvok_extract("c.tvk", "out", &options, &error) == TARVOK_E_ARGUMENT);
  EXPECT(tarvok_extract("c.tvk", "missing", NULL, &error) == TARVOK_E_SYSTEM);
  EXPECT(error.system_error == ENOENT && strcmp(error.message, "No such file or directory") == 0);
  EXPECT(tarvok_extract("c.tvk", "one.bin", NULL, &error) == TARVOK_E_SYSTEM);
  EXPECT(error.system_error == ENOTDIR);
  free(bytes);

  /* Edits in place: rename, delete, add, and a name that is not there. */
  EXPECT(tarvok_rename("c.tvk", "TWO.BIN", "ZWEI.BIN", 0, NULL, NULL, &error) == TARVOK_OK);
  const char *gone[] = {"FIRST.BIN"};
  EXPECT(tarvok_delete("c.tvk", gone, 1, 0, NULL, NULL, &error) == TARVOK_OK);
  const char *added[] = {"one.bin"};
  const char *added_names[] = {"ONE.BIN"};
  EXPECT(tarvok_add("c.tvk", added, added_names, 1, 0, 0, NULL, NULL, &error) == TARVOK_OK);
  const char *missing_names[] = {"NOPE"};
  EXPECT(tarvok_delete("c.tvk", missing_names, 1, 0, NULL, NULL, &error) == TARVOK_E_FAILED);
  EXPECT(strcmp(error.message, "NOPE: no such member") == 0);
  EXPECT(tarvok_rename("c.tvk", "ZWEI.BIN", "one.bin", 0, NULL, NULL, &error) == TARVOK_E_FAILED);
  /* Reopened to see the net result: the renamed member comes first, the added one after it, and
     the two refused edits left no trace. */
  EXPECT(tarvok_open("c.tvk", &container, &error) == TARVOK_OK);
  EXPECT(tarvok_next(container, &first, &error) == TARVOK_OK && strcmp(first.name, "ZWEI.BIN") == 0);
  EXPECT(tarvok_next(container, &second, &error) == TARVOK_OK && strcmp(second.name, "ONE.BIN") == 0);
  EXPECT(tarvok_read(container, &second, 0, buffer, sizeof buffer, &done, &error) == TARVOK_OK);
  EXPECT(done == 48 && memcmp(buffer, one, 48) == 0);
  EXPECT(tarvok_next(container, &past, &error) == TARVOK_END);
  tarvok_close(container);

  /* A missing file, a directory, and an empty (damaged) container. */
  EXPECT(tarvok_open("missing.tvk", &container, &error) == TARVOK_E_SYSTEM && container == NULL);
  EXPECT(error.code == TARVOK_E_SYSTEM && error.system_error == ENOENT);
  EXPECT(strcmp(error.message, "No such file or directory") == 0);
  EXPECT(tarvok_open("out", &container, &error) == TARVOK_E_SYSTEM && container == NULL);
  EXPECT(error.system_error == EISDIR);
  EXPECT(tarvok_check("missing.tvk", NULL, NULL, NULL, NULL, &error) == TARVOK_E_SYSTEM);
  EXPECT(error.system_error == ENOENT);
  write_file("empty.tvk", "", 0);
  /* Opening succeeds even with 0 bytes; the damage is reported by the first tarvok_next, and the
     call after that gives the end, so a reading loop terminates. */
  EXPECT(tarvok_open("empty.tvk", &container, &error) == TARVOK_OK);
  EXPECT(tarvok_next(container, &first, &error) == TARVOK_E_FORMAT);
  EXPECT(error.check == 33 && error.slot == 0);
  EXPECT(strcmp(error.message, "check 33 at slot 0 (byte 0): the container is empty") == 0);
  EXPECT(tarvok_next(container, &first, &error) == TARVOK_END);
  tarvok_close(container);
  findings.count = 0;
  /* Damage is a finding, not a failed call: the status is OK and the error count is 1. The notes
     pointer may be null. */
  EXPECT(tarvok_check("empty.tvk", note_finding, &findings, &errors, NULL, &error) == TARVOK_OK);
  EXPECT(errors == 1 && findings.count == 1 && strncmp(findings.last, "check-33 ", 9) == 0);

  /* A refused name: listed, with where tarvok's extraction ends. */
  const char *refused[] = {"one.bin"};
  const char *bad_names[] = {".."};
  EXPECT(tarvok_pack("bad.tvk", refused, bad_names, 1, 0, note_message, &said, &error) == TARVOK_E_FAILED);
  EXPECT(error.message[0] != '\0');

  /* Null arguments. */
  EXPECT(tarvok_open(NULL, &container, &error) == TARVOK_E_ARGUMENT);
  EXPECT(strcmp(error.message, "path is null") == 0);
  EXPECT(tarvok_next(NULL, &first, NULL) == TARVOK_E_ARGUMENT);
  EXPECT(tarvok_pack("p.tvk", NULL, NULL, 1, 0, NULL, NULL, &error) == TARVOK_E_ARGUMENT);
  EXPECT(tarvok_pack("p.tvk", files, NULL, 0, 0, NULL, NULL, &error) == TARVOK_E_ARGUMENT);
}

static void blobs(void) {
  unsigned char data[40];
  fill(data, sizeof data, 3);
  write_file("B.dat", data, sizeof data);
  /* An 8-byte header, then little-endian end offsets 10, 40 and 50. The blob has 40 bytes, so the
     third entry points past it. */
  const unsigned char index[] = {'L', 'E', 'N', 'I', 'N', 'D', 'E', 'X', 10, 0, 0, 0, 40, 0, 0, 0, 50, 0, 0, 0};
  write_file("B.len", index, sizeof index);
  tarvok_error error;
  tarvok_blob *blob = NULL;
  EXPECT(tarvok_blob_open("B", &blob, &error) == TARVOK_OK);
  tarvok_piece piece;
  EXPECT(tarvok_blob_next(blob, &piece, &error) == TARVOK_OK);
  EXPECT(piece.index == 0 && piece.start == 0 && piece.end == 10 && strcmp(piece.name, "B.000") == 0);
  EXPECT(tarvok_blob_next(blob, &piece, &error) == TARVOK_OK);
  EXPECT(piece.index == 1 && piece.start == 10 && piece.end == 40 && strcmp(piece.name, "B.001") == 0);
  unsigned char buffer[64];
  size_t done = 0;
  EXPECT(tarvok_blob_read(blob, &piece, 5, buffer, sizeof buffer, &done, &error) == TARVOK_OK);
  /* The offset counts from the piece's start: 10 + 5 is blob byte 15, and 30 - 5 = 25 bytes
     remain. */
  EXPECT(done == 25 && memcmp(buffer, data + 15, 25) == 0);
  EXPECT(tarvok_blob_next(blob, &piece, &error) == TARVOK_E_FAILED);
  EXPECT(strcmp(error.message, "entry 2 ends beyond the blob: lensplit stops there") == 0);
  /* The bad entry is reported once; after it the blob is at its end. */
  EXPECT(tarvok_blob_next(blob, &piece, &error) == TARVOK_END);
  tarvok_blob_close(blob);
  /* Split as lensplit splits: it stops at entry 2, the two pieces before it written. */
  EXPECT(mkdir("pieces", 0755) == 0);
  EXPECT(tarvok_blob_split("B", "pieces", &error) == TARVOK_E_FAILED);
  size_t size = 0;
  unsigned char *written = read_file("pieces/B.001", &size);
  EXPECT(written != NULL && size == 30 && memcmp(written, data + 10, 30) == 0);
  free(written);
  EXPECT(tarvok_blob_split("B", "missing", &error) == TARVOK_E_SYSTEM && error.system_error == ENOENT);
  EXPECT(tarvok_blob_open("missing", &blob, &error) == TARVOK_E_SYSTEM && blob == NULL);
  EXPECT(error.system_error == ENOENT);
}

int main(void) {
  const char *base = getenv("TMPDIR");
  char directory[4096];
  snprintf(directory, sizeof directory, "%s/tarvok-c-XXXXXX", base != NULL && *base != '\0' ? base : "/tmp");
  /* mkdtemp replaces the X's in place, so directory then holds the real path for the cleanup. */
  if (mkdtemp(directory) == NULL || chdir(directory) != 0) {
    perror(directory);
    return 2;
  }
  EXPECT(strcmp(tarvok_version(), "0.1.0") == 0 || tarvok_version()[0] != '\0');
  containers();
  blobs();
  char command[4200];
  snprintf(command, sizeof command, "rm -rf '%s'", directory);
  /* Steps out of the directory before deleting it. A failed cleanup counts as a test failure. */
  if (chdir("/") != 0 || system(command) != 0) ++failures;
  if (failures != 0) fprintf(stderr, "%d failed\n", failures);
  return failures == 0 ? 0 : 1;
}
