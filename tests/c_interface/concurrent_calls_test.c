/* The C interface as a program that embeds it uses it: calls on several
 * threads at once, each with its own handles. Every file of every sound call
 * is there and right whatever the others do (fail, redo their copies, make
 * files ahead under their names where no nameless file can be made), no
 * thread's signal mask is changed, calls share one budget of descriptors,
 * and outputs go to the directory that was opened even when its path is
 * renamed or replaced by a link meanwhile. Runs in a directory of its own
 * under TMPDIR (or /tmp), removed at the end.
 *   usage: concurrent_calls_test [named]
 * "named": the run's files ahead cannot be nameless (the fault shim's
 * notmpfile mode is preloaded), so fewer rounds are enough. */

#define _GNU_SOURCE

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

#include "tarvok.h"

static int failures = 0;
static pthread_mutex_t failures_lock = PTHREAD_MUTEX_INITIALIZER;

#define EXPECT(condition)                                                      \
  do {                                                                         \
    if (!(condition)) {                                                        \
      fprintf(stderr, "%s:%d: expected %s\n", __FILE__, __LINE__, #condition); \
      pthread_mutex_lock(&failures_lock);                                      \
      ++failures;                                                              \
      pthread_mutex_unlock(&failures_lock);                                    \
    }                                                                          \
  } while (0)

enum { kMembers = 3000, kMemberSize = 4096 };

static void fill(unsigned char *bytes, size_t size, unsigned seed) {
  for (size_t i = 0; i < size; ++i) bytes[i] = (unsigned char)(seed * 131 + i * 7 + (i >> 8));
}

static void write_file(const char *path, const void *bytes, size_t size) {
  FILE *file = fopen(path, "wb");
  if (file == NULL || fwrite(bytes, 1, size, file) != size || fclose(file) != 0) {
    perror(path);
    exit(2);
  }
}

static void member_name(char *name, size_t room, unsigned index) { snprintf(name, room, "m%u", index); }

/* A container of `count` members m0, m1, ... of `size` bytes each, packed
 * from files made in `scratch`. */
static void make_container(const char *path, const char *scratch, unsigned count, size_t size) {
  mkdir(scratch, 0700);
  char **files = calloc(count, sizeof *files);
  const char **names = calloc(count, sizeof *names);
  unsigned char *bytes = malloc(size);
  for (unsigned i = 0; i < count; ++i) {
    char name[16];
    member_name(name, sizeof name, i);
    files[i] = malloc(strlen(scratch) + sizeof name + 2);
    sprintf(files[i], "%s/%s", scratch, name);
    fill(bytes, size, i);
    write_file(files[i], bytes, size);
    names[i] = strdup(name);
  }
  tarvok_error error;
  if (tarvok_pack(path, (const char *const *)files, names, count, 0, NULL, NULL, &error) != TARVOK_OK) {
    fprintf(stderr, "pack %s: %s\n", path, error.message);
    exit(2);
  }
  for (unsigned i = 0; i < count; ++i) {
    unlink(files[i]);
    free(files[i]);
    free((void *)names[i]);
  }
  rmdir(scratch);
  free(files);
  free(names);
  free(bytes);
}

/* How many of the `count` members are in `directory` with their bytes. */
static unsigned members_right(const char *directory, unsigned count, size_t size) {
  unsigned char *expected = malloc(size);
  unsigned char *found = malloc(size + 1);
  unsigned right = 0;
  for (unsigned i = 0; i < count; ++i) {
    char path[4096];
    char name[16];
    member_name(name, sizeof name, i);
    snprintf(path, sizeof path, "%s/%s", directory, name);
    FILE *file = fopen(path, "rb");
    if (file == NULL) continue;
    const size_t got = fread(found, 1, size + 1, file);
    fclose(file);
    fill(expected, size, i);
    if (got == size && memcmp(found, expected, size) == 0) ++right;
  }
  free(expected);
  free(found);
  return right;
}

static unsigned entries_in(const char *directory) {
  DIR *listing = opendir(directory);
  if (listing == NULL) return 0;
  unsigned count = 0;
  for (struct dirent *entry; (entry = readdir(listing)) != NULL;) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) ++count;
  }
  closedir(listing);
  return count;
}

static void remove_tree(const char *path) {
  char command[4200];
  snprintf(command, sizeof command, "rm -rf -- '%s'", path);
  if (system(command) != 0) fprintf(stderr, "could not remove %s\n", path);
}

/* ---- Calls side by side ------------------------------------------------ */

struct extraction {
  const char *container;
  char directory[64];
  int expect_ok;
  int code;
};

static void *extract_thread(void *argument) {
  struct extraction *job = argument;
  tarvok_error error;
  job->code = tarvok_extract(job->container, job->directory, NULL, &error);
  if (job->code != TARVOK_OK && job->expect_ok) fprintf(stderr, "%s into %s: %s\n", job->container, job->directory, error.message);
  return NULL;
}

/* One extraction redoing its copies (every name taken), one into an empty
 * directory, one of a container that fails part-way, side by side: the
 * sound ones leave every file right. */
static void extractions_side_by_side(int rounds) {
  for (int round = 0; round < rounds; ++round) {
    struct extraction jobs[3] = {{"c.tvk", "taken", 1, 0}, {"c.tvk", "empty", 1, 0}, {"cut.tvk", "cut", 0, 0}};
    remove_tree("taken");
    remove_tree("empty");
    remove_tree("cut");
    mkdir("taken", 0700);
    mkdir("empty", 0700);
    mkdir("cut", 0700);
    for (unsigned i = 0; i < kMembers; i += 1) {
      char path[64];
      snprintf(path, sizeof path, "taken/m%u", i);
      write_file(path, "old", 3);
    }
    pthread_t threads[3];
    for (int i = 0; i < 3; ++i) pthread_create(&threads[i], NULL, extract_thread, &jobs[i]);
    for (int i = 0; i < 3; ++i) pthread_join(threads[i], NULL);
    EXPECT(jobs[0].code == TARVOK_OK);
    EXPECT(jobs[1].code == TARVOK_OK);
    EXPECT(jobs[2].code != TARVOK_OK);
    EXPECT(members_right("taken", kMembers, kMemberSize) == kMembers);
    EXPECT(members_right("empty", kMembers, kMemberSize) == kMembers);
    EXPECT(entries_in("empty") == kMembers);
    if (failures != 0) {
      fprintf(stderr, "round %d\n", round);
      return;
    }
  }
}

/* ---- Signal masks ------------------------------------------------------ */

static int same_mask(const sigset_t *a, const sigset_t *b) {
  for (int number = 1; number < 32; ++number) {
    if (sigismember(a, number) != sigismember(b, number)) return 0;
  }
  return 1;
}

static void *masked_calls_thread(void *argument) {
  const int index = (int)(intptr_t)argument;
  sigset_t before;
  sigset_t after;
  pthread_sigmask(SIG_SETMASK, NULL, &before);
  char directory[64];
  char packed[64];
  snprintf(directory, sizeof directory, "mask%d", index);
  snprintf(packed, sizeof packed, "mask%d.tvk", index);
  mkdir(directory, 0700);
  for (int call = 0; call < 50; ++call) {
    tarvok_error error;
    /* Over existing files: the replace path of every member. */
    EXPECT(tarvok_extract("small.tvk", directory, NULL, &error) == TARVOK_OK);
    char file[128];
    snprintf(file, sizeof file, "%s/m0", directory);
    const char *files[] = {file};
    const char *names[] = {"again"};
    EXPECT(tarvok_pack(packed, files, names, 1, 0, NULL, NULL, &error) == TARVOK_OK);
    EXPECT(tarvok_rename(packed, "again", "more", 0, NULL, NULL, &error) == TARVOK_OK);
  }
  pthread_sigmask(SIG_SETMASK, NULL, &after);
  EXPECT(same_mask(&before, &after));
  return NULL;
}

/* 5 threads of packs, edits and extractions over existing files: each
 * thread's mask is as it was, and SIGTERM then ends the process. Run in a
 * child, which the signal ends. */
static void masks_stay(void) {
  const pid_t child = fork();
  if (child == 0) {
    sigset_t main_before;
    sigset_t main_after;
    pthread_sigmask(SIG_SETMASK, NULL, &main_before);
    pthread_t threads[5];
    for (int i = 0; i < 5; ++i) pthread_create(&threads[i], NULL, masked_calls_thread, (void *)(intptr_t)i);
    for (int i = 0; i < 5; ++i) pthread_join(threads[i], NULL);
    pthread_sigmask(SIG_SETMASK, NULL, &main_after);
    EXPECT(same_mask(&main_before, &main_after));
    if (failures != 0) _exit(1);
    kill(getpid(), SIGTERM);
    sleep(10);
    _exit(3);  /* the signal was held */
  }
  int status = 0;
  EXPECT(waitpid(child, &status, 0) == child);
  EXPECT(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  if (WIFEXITED(status)) fprintf(stderr, "masks: the child exited with %d\n", WEXITSTATUS(status));
}

/* ---- One budget of descriptors ----------------------------------------- */

/* 16 extractions of the container at once under a soft limit of `limit`
 * descriptors: every file of every one right (in a child, whose limit it
 * is). */
static void extractions_within(rlim_t limit) {
  const pid_t child = fork();
  if (child == 0) {
    struct rlimit bound;
    getrlimit(RLIMIT_NOFILE, &bound);
    bound.rlim_cur = limit;
    if (setrlimit(RLIMIT_NOFILE, &bound) != 0) _exit(2);
    struct extraction jobs[16];
    pthread_t threads[16];
    for (int i = 0; i < 16; ++i) {
      jobs[i].container = "c.tvk";
      snprintf(jobs[i].directory, sizeof jobs[i].directory, "limit%d", i);
      remove_tree(jobs[i].directory);
      mkdir(jobs[i].directory, 0700);
      jobs[i].code = -1;
      jobs[i].expect_ok = 1;
      pthread_create(&threads[i], NULL, extract_thread, &jobs[i]);
    }
    for (int i = 0; i < 16; ++i) pthread_join(threads[i], NULL);
    unsigned wrong = 0;
    for (int i = 0; i < 16; ++i) {
      EXPECT(jobs[i].code == TARVOK_OK);
      wrong += kMembers - members_right(jobs[i].directory, kMembers, kMemberSize);
      remove_tree(jobs[i].directory);
    }
    if (wrong != 0) fprintf(stderr, "ulimit -n %lu: %u files wrong or missing\n", (unsigned long)limit, wrong);
    EXPECT(wrong == 0);
    _exit(failures != 0);
  }
  int status = 0;
  EXPECT(waitpid(child, &status, 0) == child);
  EXPECT(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

static void *pack_thread(void *argument) {
  const int index = (int)(intptr_t)argument;
  char packed[64];
  snprintf(packed, sizeof packed, "packed%d.tvk", index);
  const char *files[] = {"limit-file"};
  const char *names[] = {"one"};
  for (int call = 0; call < 20; ++call) {
    tarvok_error error;
    const int code = tarvok_pack(packed, files, names, 1, 0, NULL, NULL, &error);
    EXPECT(code == TARVOK_OK);
    if (code != TARVOK_OK) fprintf(stderr, "pack: %s\n", error.message);
    EXPECT(tarvok_add(packed, files, (const char *const[]){"two"}, 1, 0, 0, NULL, NULL, &error) == TARVOK_OK);
  }
  return NULL;
}

/* 8 packs and edits at once: all succeed. */
static void packs_side_by_side(void) {
  write_file("limit-file", "0123456789abcdef", 16);
  pthread_t threads[8];
  for (int i = 0; i < 8; ++i) pthread_create(&threads[i], NULL, pack_thread, (void *)(intptr_t)i);
  for (int i = 0; i < 8; ++i) pthread_join(threads[i], NULL);
}

/* ---- The directory that was opened ------------------------------------- */

struct swap {
  const char *directory;
  const char *moved;
  unsigned after;  /* entries seen before the swap */
  unsigned seen;   /* entries when it was made */
};

static void *swap_thread(void *argument) {
  struct swap *swap = argument;
  for (int i = 0; i < 200000 && (swap->seen = entries_in(swap->directory)) < swap->after; ++i) {
    usleep(50);
  }
  EXPECT(rename(swap->directory, swap->moved) == 0);
  EXPECT(symlink("elsewhere", swap->directory) == 0);
  return NULL;
}

/* The output directory renamed, and its name made a link to another one,
 * once 200 files are there: every file in the directory that was opened,
 * none through the link. */
static void directory_swapped(int split) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    remove_tree("out");
    remove_tree("moved");
    remove_tree("elsewhere");
    mkdir("out", 0700);
    mkdir("elsewhere", 0700);
    struct swap swap = {"out", "moved", 200, 0};
    pthread_t swapper;
    pthread_create(&swapper, NULL, swap_thread, &swap);
    tarvok_error error;
    const int code = split ? tarvok_blob_split("b", "out", &error) : tarvok_extract("c.tvk", "out", NULL, &error);
    pthread_join(swapper, NULL);
    EXPECT(code == TARVOK_OK);
    if (swap.seen >= kMembers) continue;  /* over before the swap: try again */
    EXPECT(entries_in("elsewhere") == 0);
    if (split) {
      EXPECT(entries_in("moved") == kMembers);
    } else {
      EXPECT(members_right("moved", kMembers, kMemberSize) == kMembers);
    }
    remove_tree("out");
    remove_tree("moved");
    remove_tree("elsewhere");
    return;
  }
  fprintf(stderr, "the %s always ended before the swap\n", split ? "split" : "extraction");
  EXPECT(0);
}

/* ---- Names and selections ---------------------------------------------- */

static void literal_paths_and_empty_selections(void) {
  /* "-" is a file named "-", not standard input. */
  const int input = open("small.tvk", O_RDONLY);
  const int dash = open("-", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  char block[65536];
  for (ssize_t got; (got = read(input, block, sizeof block)) > 0;) EXPECT(write(dash, block, (size_t)got) == got);
  close(input);
  close(dash);
  tarvok_container *container = NULL;
  tarvok_error error;
  EXPECT(tarvok_open("-", &container, &error) == TARVOK_OK);
  tarvok_member member;
  EXPECT(container != NULL && tarvok_next(container, &member, &error) == TARVOK_OK && strcmp(member.name, "m0") == 0);
  /* An empty selection extracts nothing, and succeeds. */
  mkdir("none", 0700);
  const char *no_names[] = {NULL};
  tarvok_extract_options none = {TARVOK_REPLACE, no_names, 0, NULL, NULL, 0};
  EXPECT(tarvok_extract_open(container, "none", &none, &error) == TARVOK_OK);
  EXPECT(tarvok_extract("-", "none", &none, &error) == TARVOK_OK);
  EXPECT(entries_in("none") == 0);
  tarvok_close(container);
  /* A missing file is a system error with its errno. */
  EXPECT(tarvok_open("missing.tvk", &container, &error) == TARVOK_E_SYSTEM && error.system_error == ENOENT);
  EXPECT(container == NULL);
}

int main(int argc, char **argv) {
  const int named = argc > 1 && strcmp(argv[1], "named") == 0;
  const char *base = getenv("TMPDIR");
  char root[4096];
  snprintf(root, sizeof root, "%s/tarvok-concurrent-XXXXXX", base != NULL && *base != '\0' ? base : "/tmp");
  if (mkdtemp(root) == NULL || chdir(root) != 0) {
    perror(root);
    return 2;
  }
  make_container("c.tvk", "scratch", kMembers, kMemberSize);
  make_container("small.tvk", "scratch", 400, 16);
  /* A container cut short in its members' data: read part-way, then fails. */
  {
    FILE *whole = fopen("c.tvk", "rb");
    fseek(whole, 0, SEEK_END);
    const long size = ftell(whole);
    fclose(whole);
    if (truncate("c.tvk", size) != 0) return 2;
    char command[128];
    snprintf(command, sizeof command, "head -c %ld c.tvk > cut.tvk", size / 2);
    if (system(command) != 0) return 2;
  }
  /* A blob of kMembers pieces of 1 KiB, for the split. */
  {
    unsigned char *bytes = malloc((size_t)kMembers * 1024);
    fill(bytes, (size_t)kMembers * 1024, 9);
    write_file("b.dat", bytes, (size_t)kMembers * 1024);
    /* The index: its 8-byte header, then each piece's end, little-endian. */
    unsigned char *index = malloc(8 + 4 * (size_t)kMembers);
    memcpy(index, "LENINDEX", 8);
    for (unsigned i = 0; i < kMembers; ++i) {
      const uint32_t end = (i + 1) * 1024U;
      for (unsigned byte = 0; byte < 4; ++byte) index[8 + 4 * i + byte] = (unsigned char)(end >> (8 * byte));
    }
    write_file("b.len", index, 8 + 4 * (size_t)kMembers);
    free(index);
    free(bytes);
  }

  extractions_side_by_side(50);
  if (!named) {
    masks_stay();
    packs_side_by_side();
    for (int i = 0; i < 3; ++i) extractions_within(((rlim_t[]){1024, 300, 100})[i]);
    directory_swapped(0);
    directory_swapped(1);
    literal_paths_and_empty_selections();
  }

  if (chdir("/") != 0) return 2;
  remove_tree(root);
  if (failures != 0) {
    fprintf(stderr, "%d failed\n", failures);
    return 1;
  }
  printf("concurrent calls: all passed\n");
  return 0;
}
