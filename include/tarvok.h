/* tarvok: containers and split blobs from programs.
 *
 * Read a container's directory as it goes, any range of a member at an
 * offset, check it as vok check does, extract it with tarvok's rules, write
 * one from files, edit one in place; the same for split blobs (B.dat cut at
 * the end offsets in B.len). Link with `pkg-config --cflags --libs tarvok`.
 *
 * Every call returns TARVOK_OK (0), TARVOK_END (1, where a walk is over) or
 * a negative code, and fills the tarvok_error the caller passes (it may be
 * NULL) with the code, the system's error number or the failed check, and
 * the message vok prints after "vok: PATH: ". No call changes what the
 * process shares (its directory, signal handling or standard streams); a
 * handle is used by one thread at a time; different handles by any. */

#ifndef TARVOK_H
#define TARVOK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) && !defined(_WIN32)
#define TARVOK_API __attribute__((visibility("default")))
#else
#define TARVOK_API
#endif

#define TARVOK_VERSION_MAJOR 0
#define TARVOK_VERSION_MINOR 1

enum tarvok_code {
  TARVOK_OK = 0,
  TARVOK_END = 1,          /* no further member or piece */
  TARVOK_E_SYSTEM = -1,    /* the system refused: tarvok_error.system_error */
  TARVOK_E_FORMAT = -2,    /* a damaged directory or range: tarvok_error.check */
  TARVOK_E_MEMORY = -3,    /* out of memory */
  TARVOK_E_ARGUMENT = -4,  /* a null pointer, a size out of range, a bad option */
  TARVOK_E_FAILED = -5     /* some members or files failed (vok's status 1); the
                              message is the first one said */
};

typedef struct tarvok_error {
  int code;             /* one of tarvok_code */
  int system_error;     /* errno (GetLastError() on Windows) for TARVOK_E_SYSTEM, else 0 */
  unsigned check;       /* 33, 39, 44 or 51 for TARVOK_E_FORMAT, else 0 */
  uint64_t slot;        /* the directory slot of a format failure */
  char message[1024];   /* NUL-terminated, cut short where longer */
} tarvok_error;

/* Which version of the library is loaded: "0.1.0". */
TARVOK_API const char *tarvok_version(void);

/* ---- Containers ---------------------------------------------------------- */

typedef struct tarvok_container tarvok_container;

/* What tarvok does with a member. */
enum tarvok_fate {
  TARVOK_WRITTEN = 0,       /* its bytes are written to its file */
  TARVOK_EMPTY = 1,         /* its file is left empty (check 51) and the container ends */
  TARVOK_NOT_EXTRACTED = 2  /* no file: the container ended at or before it */
};

typedef struct tarvok_member {
  uint64_t index;              /* its directory slot, from 0 */
  uint64_t offset;             /* of its first byte, from the container's start */
  uint64_t size;               /* in bytes */
  unsigned char window[13];    /* the raw name window */
  char name[14];               /* the name, up to its first NUL byte; NUL-terminated */
  size_t name_size;            /* its bytes, without the NUL */
  int fate;                    /* one of tarvok_fate */
  char stop[96];               /* where fate is not TARVOK_WRITTEN: where tarvok's
                                  extraction ended ("check 51 at slot 3",
                                  "a refused name at slot 3", ...); else "" */
} tarvok_member;

/* Opens the container at `path` (whatever its name: "-" is a file named
 * "-"; standard input is tarvok_open_fd(0, ...)), or one read from
 * `descriptor` where it stands (the descriptor stays the caller's: the
 * library reads a copy of it). One that cannot be read at offsets (a pipe)
 * is read whole into memory first. */
TARVOK_API int tarvok_open(const char *path, tarvok_container **container, tarvok_error *error);
TARVOK_API int tarvok_open_fd(int descriptor, tarvok_container **container, tarvok_error *error);
/* Closes it; NULL is allowed. */
TARVOK_API void tarvok_close(tarvok_container *container);
/* Its size in bytes. */
TARVOK_API uint64_t tarvok_size(const tarvok_container *container);

/* The next member of the directory, in order: TARVOK_OK, TARVOK_END after
 * the last, or TARVOK_E_FORMAT where the directory or the member's range is
 * damaged (for check 51, `member` still holds the member, fate
 * TARVOK_EMPTY); the walk ends at the first failure. */
TARVOK_API int tarvok_next(tarvok_container *container, tarvok_member *member, tarvok_error *error);
/* Starts the walk again from the first member. */
TARVOK_API int tarvok_rewind(tarvok_container *container, tarvok_error *error);

/* Reads up to `size` bytes of the member at `offset` within it into `buffer`;
 * `*done` is how many (0 at or past its end). Reading a member the walk
 * gave is never more than its range; the container's end cut short gives
 * TARVOK_E_SYSTEM with EIO. */
TARVOK_API int tarvok_read(tarvok_container *container, const tarvok_member *member,
                           uint64_t offset, void *buffer, size_t size, size_t *done,
                           tarvok_error *error);

/* ---- Checking ------------------------------------------------------------ */

typedef struct tarvok_finding {
  uint64_t slot;
  int error;              /* 1: an error, 0: a note */
  const char *kind;       /* "check-51", "duplicate-name", ... */
  const char *message;    /* as vok check prints it */
} tarvok_finding;

/* Called for each finding, in order; valid during the call only. */
typedef void (*tarvok_finding_fn)(const tarvok_finding *finding, void *user);

/* Checks the container at `path` as vok check does: how many errors and
 * notes it found (either pointer may be NULL); TARVOK_E_SYSTEM where it
 * cannot be read. Findings go to `found` where it is not NULL. */
TARVOK_API int tarvok_check(const char *path, tarvok_finding_fn found, void *user,
                            unsigned *errors, unsigned *notes, tarvok_error *error);
/* The same of a container open already, named in findings as it was opened. */
TARVOK_API int tarvok_check_open(tarvok_container *container, tarvok_finding_fn found, void *user,
                                 unsigned *errors, unsigned *notes, tarvok_error *error);

/* ---- Extracting and writing ---------------------------------------------- */

/* Called with each line vok would say on its error stream for a member or
 * an input (the message after "vok: PATH: "), in order. */
typedef void (*tarvok_message_fn)(const char *what, const char *message, void *user);

enum tarvok_existing {
  TARVOK_REPLACE = 0,  /* a file of a member's name is replaced, as tarvok does */
  TARVOK_KEEP = 1,     /* it stays, and that member fails (vok extract -k) */
  TARVOK_SKIP = 2      /* it stays, silently (--skip-old-files) */
};

typedef struct tarvok_extract_options {
  int existing;                /* one of tarvok_existing */
  const char *const *names;    /* only these members (exact names), or NULL: all;
                                  a list of none (name_count 0) extracts nothing */
  size_t name_count;
  tarvok_message_fn said;      /* each message, or NULL */
  void *user;
  int ends_at_failure;         /* 1: a member that fails ends the extraction, as tarvok's
                                  failures end its container (what is left is what tarvok
                                  leaves); 0: the next member is still tried (vok extract) */
} tarvok_extract_options;

/* Extracts the container at `path` into `directory` (NULL: the current one)
 * with vok extract's rules, `options` NULL for all members: TARVOK_OK when
 * every member was extracted; TARVOK_E_FAILED when a member failed, was kept
 * or is not in the container, or the container is damaged or unreadable
 * (vok extract's status 1); TARVOK_E_SYSTEM when `directory` cannot be
 * used (status 2). Members are copied on tarvok's threads; at every moment
 * the names in `directory` are those one thread would have left. Where the
 * file system cannot make nameless files (no O_TMPFILE), files made ahead
 * have their names from the start, and the library installs no signal
 * handler to remove them: a process killed or interrupted during the call
 * may leave files of members after the last one extracted. */
TARVOK_API int tarvok_extract(const char *path, const char *directory,
                              const tarvok_extract_options *options, tarvok_error *error);

/* The same from a container open already (by tarvok_open or tarvok_open_fd),
 * named in messages as it was opened; its walk is not disturbed. */
TARVOK_API int tarvok_extract_open(tarvok_container *container, const char *directory,
                                   const tarvok_extract_options *options, tarvok_error *error);

/* Writes a container at `path` (replacing what is there once it is whole)
 * from `count` files, named `names[i]` or, where `names` is NULL, by their
 * base names, with vok pack's rules; `pad` pads each member as --pad does.
 * TARVOK_E_FAILED when a file is refused or unreadable (each said). */
TARVOK_API int tarvok_pack(const char *path, const char *const *files, const char *const *names,
                           size_t count, int pad, tarvok_message_fn said, void *user,
                           tarvok_error *error);

/* ---- Editing in place ---------------------------------------------------- */

/* vok delete, rename and add: the container at `path` is rewritten under a
 * temporary name beside it and takes its place only once whole (a regular
 * file of one link; it keeps its permission bits). One in which vok check
 * finds an error is refused, saying which, unless `force`. TARVOK_E_FAILED
 * (the container unchanged) when a name is not in it, a file is refused or
 * unreadable, or writing fails; TARVOK_E_ARGUMENT when the container is not
 * one that can be replaced. */

/* The members named `names` (exact names) leave it. */
TARVOK_API int tarvok_delete(const char *path, const char *const *names, size_t count, int force,
                             tarvok_message_fn said, void *user, tarvok_error *error);
/* The members named `old_name` take `new_name`, which no other member may
 * hold (ignoring case). */
TARVOK_API int tarvok_rename(const char *path, const char *old_name, const char *new_name, int force,
                             tarvok_message_fn said, void *user, tarvok_error *error);
/* Each file (named names[i], or by its base name where `names` or names[i]
 * is NULL) takes the place of the member tarvok leaves of its name, or goes
 * after the last member, in order; `pad` pads as --pad does. */
TARVOK_API int tarvok_add(const char *path, const char *const *files, const char *const *names,
                          size_t count, int pad, int force, tarvok_message_fn said, void *user,
                          tarvok_error *error);

/* ---- Split blobs --------------------------------------------------------- */

typedef struct tarvok_blob tarvok_blob;

typedef struct tarvok_piece {
  uint64_t index;
  uint64_t start;   /* in B.dat */
  uint64_t end;
  const char *name; /* its file's path, as lensplit makes it ("dir/B.000");
                       valid until the next call on the blob */
} tarvok_piece;

/* Opens B.dat and B.len for `base` ("dir/B"). */
TARVOK_API int tarvok_blob_open(const char *base, tarvok_blob **blob, tarvok_error *error);
TARVOK_API void tarvok_blob_close(tarvok_blob *blob);
/* The next piece of the index, in order: TARVOK_OK, TARVOK_END, or the failure
 * lensplit stops at. */
TARVOK_API int tarvok_blob_next(tarvok_blob *blob, tarvok_piece *piece, tarvok_error *error);
/* Reads up to `size` bytes of the piece at `offset` within it. */
TARVOK_API int tarvok_blob_read(tarvok_blob *blob, const tarvok_piece *piece, uint64_t offset,
                                void *buffer, size_t size, size_t *done, tarvok_error *error);

/* Cuts the blob into its pieces as lensplit does (its rules, its threads):
 * beside B as B.000, B.001, ... (`directory` NULL), or into `directory` under
 * B's base name. TARVOK_E_FAILED where lensplit stops (the pieces before it
 * stay, as lensplit leaves them). */
TARVOK_API int tarvok_blob_split(const char *base, const char *directory, tarvok_error *error);
/* Writes B.dat and B.len for `base` from `count` files, so that lensplit gives
 * them back (vok blob pack --force): the pair replaces what has those names
 * once both are whole. TARVOK_E_FAILED when a file cannot be read or the
 * files hold more than 4 GiB (each said). */
TARVOK_API int tarvok_blob_pack(const char *base, const char *const *files, size_t count,
                                tarvok_message_fn said, void *user, tarvok_error *error);

#ifdef __cplusplus
}
#endif

#endif /* TARVOK_H */
