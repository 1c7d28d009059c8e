/* A test-only LD_PRELOAD library that makes the I/O calls of a process fail on demand, to show
 * that the tool ends cleanly whichever of them fails. It is configured by its own environment
 * variables, which the tool never reads:
 *
 *   IOFAULT_MODE   count   only count the calls (the default)
 *                  fail    fail call number IOFAULT_AT (1-based) with errno IOFAULT_ERRNO
 *                  eintr   fail every call once with EINTR: its repetition (the same call on the
 *                          same path, next on this thread) goes through
 *                  short   let every read and write move a single byte
 *                  paths   fail with IOFAULT_ERRNO every call named IOFAULT_CALL ("opendir",
 *                          "open", ...) on a path listed in IOFAULT_PATHS, separated by ":"
 *   IOFAULT_LOG    a file that gets a line "fault <call> <path>" for each failure made, and
 *                  "calls <n>" at exit
 *
 * Calls are counted atomically, so a process with several threads sees each number once. The
 * path logged is the one the call named or, for a call on a descriptor or a directory stream, the
 * one it was opened under ("/dev/stdout" and "/dev/stderr" for 1 and 2, "" for getcwd).
 * close and closedir release what they were given before they report a failure, as Linux does. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

enum mode { MODE_COUNT, MODE_FAIL, MODE_EINTR, MODE_SHORT, MODE_PATHS };

static enum mode mode = MODE_COUNT;
static long failAt = 0;
static int failErrno = EIO;
static const char* logPath = NULL;
static const char* pathsCall = "";
static const char* failPaths = "";
static atomic_long calls;
/* eintr mode: the call this thread last failed, so that its repetition goes through. */
static _Thread_local const char* pendingCall;
static _Thread_local char pendingPath[4096];

/* Paths under which descriptors were opened. */
#define MAX_FDS 4096
static char* fdPaths[MAX_FDS];
static pthread_mutex_t fdLock = PTHREAD_MUTEX_INITIALIZER;

/* The next definition of `name` after this library's, looked up once. */
#define REAL(name)                                \
  static __typeof__(name)* real_##name;           \
  if (real_##name == NULL) {                      \
    void* found = dlsym(RTLD_NEXT, #name);        \
    memcpy(&real_##name, &found, sizeof found);   \
  }

static void logLine(const char* what, const char* call, const char* path) {
  if (logPath == NULL) return;
  REAL(open);
  REAL(write);
  REAL(close);
  const int fd = real_open(logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[8192];
  const int n = snprintf(line, sizeof line, "%s %s %s\n", what, call, path);
  if (n > 0) {
    const size_t len = (size_t)n < sizeof line ? (size_t)n : sizeof line - 1;
    if (real_write(fd, line, len) < 0) { /* nothing to be done */ }
  }
  real_close(fd);
}

__attribute__((constructor)) static void configure(void) {
  const char* m = getenv("IOFAULT_MODE");
  if (m != NULL && strcmp(m, "fail") == 0) mode = MODE_FAIL;
  if (m != NULL && strcmp(m, "eintr") == 0) mode = MODE_EINTR;
  if (m != NULL && strcmp(m, "short") == 0) mode = MODE_SHORT;
  if (m != NULL && strcmp(m, "paths") == 0) mode = MODE_PATHS;
  const char* c = getenv("IOFAULT_CALL");
  if (c != NULL) pathsCall = c;
  const char* p = getenv("IOFAULT_PATHS");
  if (p != NULL) failPaths = p;
  const char* at = getenv("IOFAULT_AT");
  if (at != NULL) failAt = atol(at);
  const char* e = getenv("IOFAULT_ERRNO");
  if (e != NULL) failErrno = atoi(e);
  logPath = getenv("IOFAULT_LOG");
}

__attribute__((destructor)) static void report(void) {
  char n[32];
  snprintf(n, sizeof n, "%ld", atomic_load(&calls));
  logLine("calls", n, "");
}

static void remember(int fd, const char* path) {
  if (fd < 0 || fd >= MAX_FDS) return;
  char* copy = strdup(path);
  pthread_mutex_lock(&fdLock);
  free(fdPaths[fd]);
  fdPaths[fd] = copy;
  pthread_mutex_unlock(&fdLock);
}

/* Copies the path of `fd` into `out`. */
static void pathOf(int fd, char* out, size_t size) {
  out[0] = '\0';
  if (fd == 1) snprintf(out, size, "/dev/stdout");
  if (fd == 2) snprintf(out, size, "/dev/stderr");
  if (fd < 3 || fd >= MAX_FDS) return;
  pthread_mutex_lock(&fdLock);
  if (fdPaths[fd] != NULL) snprintf(out, size, "%s", fdPaths[fd]);
  pthread_mutex_unlock(&fdLock);
}

/* Whether `path` is one of the ":"-separated paths of failPaths. */
static int listedPath(const char* path) {
  const size_t len = strlen(path);
  for (const char* at = failPaths; *at != '\0';) {
    const char* end = strchr(at, ':');
    const size_t n = end == NULL ? strlen(at) : (size_t)(end - at);
    if (n == len && strncmp(at, path, n) == 0) return 1;
    if (end == NULL) break;
    at = end + 1;
  }
  return 0;
}

/* Counts one call and says whether it is to fail, logging the failure; sets errno when so. */
static int faulty(const char* call, const char* path) {
  const long n = atomic_fetch_add(&calls, 1) + 1;
  if (mode == MODE_PATHS && strcmp(call, pathsCall) == 0 && listedPath(path)) {
    logLine("fault", call, path);
    errno = failErrno;
    return 1;
  }
  if (mode == MODE_FAIL && n == failAt) {
    logLine("fault", call, path);
    errno = failErrno;
    return 1;
  }
  if (mode == MODE_EINTR) {
    if (pendingCall != NULL && strcmp(pendingCall, call) == 0 && strcmp(pendingPath, path) == 0) {
      pendingCall = NULL;
      return 0;
    }
    pendingCall = call;
    snprintf(pendingPath, sizeof pendingPath, "%s", path);
    logLine("fault", call, path);
    errno = EINTR;
    return 1;
  }
  return 0;
}

static int faultyFd(const char* call, int fd) {
  char path[4096];
  pathOf(fd, path, sizeof path);
  return faulty(call, path);
}

static mode_t modeArg(int flags, va_list ap) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(ap, int) : 0;
}

/* open and open64 are one call on this platform, under two names. */
#define DEFINE_OPEN(name)                          \
  int name(const char* path, int flags, ...) {     \
    REAL(name);                                    \
    va_list ap;                                    \
    va_start(ap, flags);                           \
    const mode_t m = modeArg(flags, ap);           \
    va_end(ap);                                    \
    if (faulty("open", path)) return -1;           \
    const int fd = real_##name(path, flags, m);    \
    remember(fd, path);                            \
    return fd;                                     \
  }
DEFINE_OPEN(open)
DEFINE_OPEN(open64)

int openat(int dirfd, const char* path, int flags, ...) {
  REAL(openat);
  va_list ap;
  va_start(ap, flags);
  const mode_t m = modeArg(flags, ap);
  va_end(ap);
  if (faulty("openat", path)) return -1;
  const int fd = real_openat(dirfd, path, flags, m);
  remember(fd, path);
  return fd;
}

ssize_t read(int fd, void* buf, size_t count) {
  REAL(read);
  if (faultyFd("read", fd)) return -1;
  if (mode == MODE_SHORT && count > 1) count = 1;
  return real_read(fd, buf, count);
}

ssize_t write(int fd, const void* buf, size_t count) {
  REAL(write);
  if (faultyFd("write", fd)) return -1;
  if (mode == MODE_SHORT && count > 1) count = 1;
  return real_write(fd, buf, count);
}

ssize_t writev(int fd, const struct iovec* iov, int iovcnt) {
  REAL(writev);
  if (faultyFd("writev", fd)) return -1;
  if (mode == MODE_SHORT) {
    for (int i = 0; i < iovcnt; ++i) {
      if (iov[i].iov_len > 0) {
        REAL(write);
        return real_write(fd, iov[i].iov_base, 1);
      }
    }
  }
  return real_writev(fd, iov, iovcnt);
}

int close(int fd) {
  REAL(close);
  const int failed = faultyFd("close", fd);
  const int saved = errno;
  const int r = real_close(fd);
  if (failed) {
    errno = saved;
    return -1;
  }
  return r;
}

int fcntl(int fd, int cmd, ...) {
  REAL(fcntl);
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if (faultyFd("fcntl", fd)) return -1;
  return real_fcntl(fd, cmd, arg);
}

int stat(const char* path, struct stat* st) {
  REAL(stat);
  if (faulty("stat", path)) return -1;
  return real_stat(path, st);
}

int lstat(const char* path, struct stat* st) {
  REAL(lstat);
  if (faulty("lstat", path)) return -1;
  return real_lstat(path, st);
}

int fstat(int fd, struct stat* st) {
  REAL(fstat);
  if (faultyFd("fstat", fd)) return -1;
  return real_fstat(fd, st);
}

int fstatat(int dirfd, const char* path, struct stat* st, int flags) {
  REAL(fstatat);
  char full[8192];
  pathOf(dirfd, full, sizeof full);
  const size_t used = strlen(full);
  snprintf(full + used, sizeof full - used, "%s%s", used > 0 ? "/" : "", path);
  if (faulty("fstatat", full)) return -1;
  return real_fstatat(dirfd, path, st, flags);
}

DIR* opendir(const char* path) {
  REAL(opendir);
  if (faulty("opendir", path)) return NULL;
  DIR* d = real_opendir(path);
  if (d != NULL) remember(dirfd(d), path);
  return d;
}

DIR* fdopendir(int fd) {
  REAL(fdopendir);
  if (faultyFd("fdopendir", fd)) return NULL;
  return real_fdopendir(fd);
}

struct dirent* readdir(DIR* d) {
  REAL(readdir);
  if (faultyFd("readdir", dirfd(d))) return NULL;
  return real_readdir(d);
}

struct dirent64* readdir64(DIR* d) {
  REAL(readdir64);
  if (faultyFd("readdir", dirfd(d))) return NULL;
  return real_readdir64(d);
}

int closedir(DIR* d) {
  REAL(closedir);
  const int failed = faultyFd("closedir", dirfd(d));
  const int saved = errno;
  const int r = real_closedir(d);
  if (failed) {
    errno = saved;
    return -1;
  }
  return r;
}

char* getcwd(char* buf, size_t size) {
  REAL(getcwd);
  if (faulty("getcwd", "")) return NULL;
  return real_getcwd(buf, size);
}
