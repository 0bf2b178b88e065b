// The log's file: see common/log_file.h.
#include "common/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<int> log_fd{-1};
std::atomic<bool> closed_for_good{false};
std::atomic<int> writers{0};  // uses of the descriptor under way

constexpr int OPEN_FLAGS = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW;

void say(char* why, size_t size, const char* text) { std::snprintf(why, size, "%s", text); }

// What stands in the log's place that is not a file to write, or null when it is one.
const char* unusable(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "a link that cannot be removed; a link is never followed";
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return "a FIFO or socket, not a file";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_nlink > 1) return "a file with other names (hard links), which is never written";
  if (st.st_uid != geteuid()) return "a file of another user that cannot be removed";
  return nullptr;
}

// The old file that could not be removed: opened without following a link or blocking,
// checked to be the regular file of this user with no other name that lstat saw, emptied.
int reuse(const char* name, const struct stat& seen, char* why, size_t size) {
  if (const char* refused = unusable(seen)) {
    say(why, size, refused);
    return -1;
  }
  int fd = open(name, OPEN_FLAGS | O_NONBLOCK);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    say(why, size, std::strerror(errno));
    if (fd >= 0) close(fd);
    return -1;
  }
  const char* refused = unusable(st);
  if (!refused && (st.st_dev != seen.st_dev || st.st_ino != seen.st_ino))
    refused = "a file that was replaced while it was opened";
  if (refused || ftruncate(fd, 0) != 0) {
    say(why, size, refused ? refused : std::strerror(errno));
    close(fd);
    return -1;
  }
  return fd;
}

// One attempt: a descriptor, or -1 with the reason; *again when someone put a file in the
// log's place between the removal and the creation.
int make(const char* name, char* why, size_t size, bool* again) {
  *again = false;
  struct stat seen {};
  if (lstat(name, &seen) == 0) {
    if (const char* refused = S_ISDIR(seen.st_mode) || S_ISFIFO(seen.st_mode) ||
                                      S_ISSOCK(seen.st_mode) || S_ISCHR(seen.st_mode) ||
                                      S_ISBLK(seen.st_mode)
                                  ? unusable(seen)
                                  : nullptr) {
      say(why, size, refused);
      return -1;
    }
    if (unlink(name) != 0) return reuse(name, seen, why, size);
  }
  int fd = open(name, OPEN_FLAGS | O_CREAT | O_EXCL, 0644);
  if (fd < 0) {
    *again = errno == EEXIST;
    say(why, size, std::strerror(errno));
  }
  return fd;
}

// A use of the descriptor that log_file_write_last waits for: while one is under way, the
// last line is not written (nor the descriptor read for it); once the last line came, the
// descriptor is neither written nor closed any more.
class section_of_the_file {
 public:
  section_of_the_file() { writers.fetch_add(1); }
  ~section_of_the_file() { writers.fetch_sub(1); }
  bool after_the_last_line() const { return closed_for_good.load(); }
};

void close_kept() {
  const int fd = log_fd.exchange(-1);
  if (fd >= 0) close(fd);
}

void put(int fd, const char* text, size_t n, int* error) {
  while (n > 0) {
    ssize_t done = write(fd, text, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      *error = done < 0 ? errno : ENOSPC;
      return;
    }
    text += done;
    n -= size_t(done);
  }
}

}  // namespace

bool log_file_open(const char* name, char* why, size_t why_size) {
  const section_of_the_file section;
  if (section.after_the_last_line()) return true;  // nothing is written any more
  const int kept = log_fd.load();
  struct stat named {};
  struct stat open {};
  if (kept >= 0 && lstat(name, &named) == 0 && fstat(kept, &open) == 0 &&
      named.st_dev == open.st_dev && named.st_ino == open.st_ino)
    return true;
  // Not (or no longer) the file of that name in the current folder: made anew there.
  close_kept();
  bool again = true;
  int fd = -1;
  for (int attempt = 0; fd < 0 && again && attempt < 3; ++attempt)
    fd = make(name, why, why_size, &again);
  if (fd < 0) return false;
  log_fd.store(fd);
  return true;
}

bool log_file_write(const char* text, size_t n, int* error) {
  *error = 0;
  const section_of_the_file section;
  const int fd = log_fd.load();
  if (!section.after_the_last_line() && fd >= 0) put(fd, text, n, error);
  return *error == 0;
}

void log_file_close() {
  const section_of_the_file section;
  if (!section.after_the_last_line()) close_kept();
}

void log_file_remove(const char* name) {
  struct stat st {};
  if (lstat(name, &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) unlink(name);
}

void log_file_write_last(const char* text, size_t n) {
  closed_for_good.store(true);
  timespec start{}, now{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const timespec pause{0, 1000 * 1000};
  while (writers.load() != 0) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    if ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 >= 200) break;
    nanosleep(&pause, nullptr);
  }
  int error = 0;
  const int fd = log_fd.load();
  if (fd >= 0) put(fd, text, n, &error);
}
