/* A read-only FUSE file system that behaves like a damaged disc in a slow
 * drive, for the damaged-disc tests and the read-order benchmark.
 *
 *   faulty_fs SOURCE MOUNTPOINT [--bad PATH:FIRST[-LAST][:TRIES]]...
 *             [--log FILE] [--seek-ms MS]
 *
 * SOURCE is an image file (shown as the one file of that name at the top)
 * or a folder (shown as it is, recursively).  Each --bad names 2048-byte
 * sectors FIRST..LAST of the file at PATH (relative to the top): a read
 * that touches one fails with EIO always, or, with TRIES, only the first
 * TRIES times that sector is asked for.  --log appends "PATH OFFSET LENGTH"
 * for every read the kernel passes on (direct_io: every read of a program
 * reaches here, uncached, as it would reach a drive).  --seek-ms charges
 * that many milliseconds for each read that does not start where the
 * previous one ended, as a drive moving its head does.
 *
 * It runs in the foreground and single-threaded (so that the log and the
 * seeks are in the order of the reads) until unmounted (fusermount3 -u) or
 * killed; the tests run it under a timeout.
 */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stdio.h>
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define SECTOR 2048

struct bad_range {
  char path[PATH_MAX];
  unsigned long long first, last;
  long tries; /* -1: always; else failures left for each sector */
  long *left; /* per sector of the range, when tries >= 0 */
};

static char Source[PATH_MAX];
static int SourceIsFile;
static const char *ImageName; /* the name the image is shown under */
static struct bad_range *Bad;
static size_t BadCount;
static FILE *LogFile;
static long SeekMs;
static char LastPath[PATH_MAX];
static unsigned long long LastEnd = ~0ULL;

/* The real path of PATH ("/x/y"), or -1 when it leaves the source. */
static int real_path(const char *path, char *out, size_t size) {
  if (strstr(path, "/../") || (strlen(path) >= 3 && !strcmp(path + strlen(path) - 3, "/..")))
    return -1;
  if (SourceIsFile) {
    if (!strcmp(path, "/")) return -2; /* the top folder itself */
    if (strcmp(path + 1, ImageName) != 0) return -1;
    snprintf(out, size, "%s", Source);
    return 0;
  }
  snprintf(out, size, "%s%s", Source, path);
  return 0;
}

static int ff_getattr(const char *path, struct stat *st, struct fuse_file_info *fi) {
  (void)fi;
  char real[PATH_MAX];
  const int r = real_path(path, real, sizeof real);
  if (r == -2) {
    memset(st, 0, sizeof *st);
    st->st_mode = S_IFDIR | 0555;
    st->st_nlink = 2;
    return 0;
  }
  if (r < 0) return -ENOENT;
  if (lstat(real, st) != 0) return -errno;
  st->st_mode &= ~0222;
  return 0;
}

static int ff_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t offset,
                      struct fuse_file_info *fi, enum fuse_readdir_flags flags) {
  (void)offset, (void)fi, (void)flags;
  fill(buf, ".", NULL, 0, 0);
  fill(buf, "..", NULL, 0, 0);
  if (SourceIsFile) {
    if (strcmp(path, "/") != 0) return -ENOTDIR;
    fill(buf, ImageName, NULL, 0, 0);
    return 0;
  }
  char real[PATH_MAX];
  if (real_path(path, real, sizeof real) < 0) return -ENOENT;
  DIR *dir = opendir(real);
  if (!dir) return -errno;
  for (struct dirent *e; (e = readdir(dir));)
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) fill(buf, e->d_name, NULL, 0, 0);
  closedir(dir);
  return 0;
}

static int ff_open(const char *path, struct fuse_file_info *fi) {
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  char real[PATH_MAX];
  if (real_path(path, real, sizeof real) < 0) return -ENOENT;
  const int fd = open(real, O_RDONLY);
  if (fd < 0) return -errno;
  fi->fh = (uint64_t)fd;
  fi->direct_io = 1;
  return 0;
}

static int ff_release(const char *path, struct fuse_file_info *fi) {
  (void)path;
  close((int)fi->fh);
  return 0;
}

/* True when the read [offset, offset + size) of path must fail now; each
 * bad sector it touches counts one try. */
static int read_fails(const char *path, unsigned long long offset, size_t size) {
  if (size == 0) return 0;
  const unsigned long long first = offset / SECTOR, last = (offset + size - 1) / SECTOR;
  int fails = 0;
  for (size_t i = 0; i < BadCount; ++i) {
    struct bad_range *b = &Bad[i];
    if (strcmp(b->path, path + 1) != 0 || b->last < first || b->first > last) continue;
    const unsigned long long lo = b->first > first ? b->first : first;
    const unsigned long long hi = b->last < last ? b->last : last;
    if (b->tries < 0) {
      fails = 1;
      continue;
    }
    for (unsigned long long s = lo; s <= hi; ++s)
      if (b->left[s - b->first] > 0) {
        b->left[s - b->first] -= 1;
        fails = 1;
      }
  }
  return fails;
}

static int ff_read(const char *path, char *buf, size_t size, off_t offset,
                   struct fuse_file_info *fi) {
  const unsigned long long at = (unsigned long long)offset;
  if (LogFile) {
    fprintf(LogFile, "%s %llu %zu\n", path + 1, at, size);
    fflush(LogFile);
  }
  if (SeekMs > 0 && (at != LastEnd || strcmp(path, LastPath) != 0)) {
    const struct timespec pause = {SeekMs / 1000, (SeekMs % 1000) * 1000000L};
    nanosleep(&pause, NULL);
  }
  snprintf(LastPath, sizeof LastPath, "%s", path);
  LastEnd = at + size;
  if (read_fails(path, at, size)) return -EIO;
  const ssize_t got = pread((int)fi->fh, buf, size, offset);
  return got < 0 ? -errno : (int)got;
}

static const struct fuse_operations OPERATIONS = {
    .getattr = ff_getattr,
    .readdir = ff_readdir,
    .open = ff_open,
    .release = ff_release,
    .read = ff_read,
};

static int usage(void) {
  fprintf(stderr,
          "usage: faulty_fs SOURCE MOUNTPOINT [--bad PATH:FIRST[-LAST][:TRIES]]... "
          "[--log FILE] [--seek-ms MS]\n");
  return 2;
}

static int add_bad(const char *arg) {
  const char *colon = strrchr(arg, ':');
  if (!colon) return -1;
  struct bad_range b = {.tries = -1};
  /* PATH:FIRST[-LAST] or PATH:FIRST[-LAST]:TRIES: the path ends at the
   * first colon followed by a digit sequence that the rest parses as. */
  const char *first_colon = strchr(arg, ':');
  const size_t path_len = (size_t)(first_colon - arg);
  if (path_len == 0 || path_len >= sizeof b.path) return -1;
  memcpy(b.path, arg, path_len);
  char *end = NULL;
  b.first = strtoull(first_colon + 1, &end, 10);
  b.last = b.first;
  if (*end == '-') b.last = strtoull(end + 1, &end, 10);
  if (*end == ':') b.tries = strtol(end + 1, &end, 10);
  if (*end != '\0' || b.last < b.first || b.last - b.first > 1000000) return -1;
  if (b.tries >= 0) {
    b.left = calloc(b.last - b.first + 1, sizeof *b.left);
    if (!b.left) return -1;
    for (unsigned long long s = 0; s <= b.last - b.first; ++s) b.left[s] = b.tries;
  }
  Bad = realloc(Bad, (BadCount + 1) * sizeof *Bad);
  if (!Bad) return -1;
  Bad[BadCount++] = b;
  return 0;
}

int main(int argc, char **argv) {
  if (argc < 3) return usage();
  if (!realpath(argv[1], Source)) {
    perror(argv[1]);
    return 2;
  }
  struct stat st;
  if (stat(Source, &st) != 0) return usage();
  SourceIsFile = S_ISREG(st.st_mode);
  ImageName = strrchr(Source, '/') + 1;
  for (int i = 3; i < argc; ++i) {
    if (!strcmp(argv[i], "--bad") && i + 1 < argc) {
      if (add_bad(argv[++i]) != 0) {
        fprintf(stderr, "faulty_fs: bad --bad %s\n", argv[i]);
        return 2;
      }
    } else if (!strcmp(argv[i], "--log") && i + 1 < argc) {
      LogFile = fopen(argv[++i], "a");
      if (!LogFile) {
        perror(argv[i]);
        return 2;
      }
    } else if (!strcmp(argv[i], "--seek-ms") && i + 1 < argc) {
      SeekMs = strtol(argv[++i], NULL, 10);
    } else {
      return usage();
    }
  }
  char *fuse_argv[] = {argv[0], argv[2], "-f", "-s", "-o", "ro,default_permissions,fsname=faulty",
                       NULL};
  return fuse_main(6, fuse_argv, &OPERATIONS, NULL);
}
