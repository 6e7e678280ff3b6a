// Files by handle on POSIX: read-only opens of regular files (ignoring letter case when the exact
// name is missing), reads, seeks and positions with exactly the results of the plain calls. Only a
// regular file opens: a FIFO, a device or a socket could block a read for ever or give up its
// bytes only once, so it counts as a file that cannot be opened. A file is read through one
// buffer per handle: reads and seeks inside the buffered window cost no system call, which is
// what the script reader's many short reads and seeks back need. The buffer assumes that nobody
// writes the file while the run does not wait (a script may be changed during a key wait): the
// size is taken at the open, a read that reaches it is known to be at the end, and the window
// stays when a read finds nothing more, so that a script read to its end and then searched again
// from its start (as the launch section does) is read from the file once. After a wait
// (files_after_wait) the size, the end and the window are taken afresh.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/files/files.h"
#include "platform/host/host.h"
#include "platform/platform.h"

namespace {

constexpr int16_t kFirstHandle = 5;  // as DOS numbers them: a handle never looks like a std stream
constexpr int16_t kOpenFileLimit = 32;
constexpr uint32_t kReadBufferSize = 64 * 1024;
constexpr int64_t kLargestPosition = 0x7FFFFFFF;

struct OpenFile {
  int fd;        // -1: the slot is free
  int buffered;  // 1: a regular file read through buffer; position is kept here
  int64_t position;
  int64_t size;            // 0 also for the files that tell no size (/proc), and after a wait
  int size_known;          // size is the file's since the open or the last wait
  int64_t end;             // where a read found the end of the file; -1 before one has
  int64_t buffer_start;    // file offset of buffer[0]
  uint32_t buffer_length;  // valid bytes in buffer
  uint8_t *buffer;
};

struct Files {
  OpenFile open[kOpenFileLimit];
  int slots_ready;
  int use_read_buffer;
  int first_buffer_taken;  // first_buffer is some handle's buffer
};

Files files = {{}, 0, 1, 0};
// The buffer of the first file open at a time (the program itself, then its script, then a
// picture): no heap is set up for a run that only reads a script and starts a program, and only
// the pages a read fills are ever touched. Further files open at the same time take theirs from
// the heap.
uint8_t first_buffer[kReadBufferSize];

OpenFile *slot_of(int16_t handle) {
  if (!files.slots_ready || handle < kFirstHandle || handle >= kFirstHandle + kOpenFileLimit) {
    return nullptr;
  }
  OpenFile *file = &files.open[handle - kFirstHandle];
  return file->fd >= 0 ? file : nullptr;
}

void prepare_slots(void) {
  if (files.slots_ready) return;
  for (OpenFile &file : files.open)
    file.fd = -1;
  files.slots_ready = 1;
}

// read() until count bytes or the end of the file: a short count only ever at the end.
int32_t read_fully(int fd, uint8_t *dest, uint32_t count) {
  uint32_t total = 0;
  while (total < count) {
    ssize_t got = read(fd, dest + total, count - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    total += static_cast<uint32_t>(got);
  }
  return static_cast<int32_t>(total);
}

uint8_t *take_buffer(void) {
  if (!files.first_buffer_taken) {
    files.first_buffer_taken = 1;
    return first_buffer;
  }
  return static_cast<uint8_t *>(malloc(kReadBufferSize));
}

void give_back_buffer(uint8_t *buffer) {
  if (buffer == first_buffer) {
    files.first_buffer_taken = 0;
  } else {
    free(buffer);
  }
}

int32_t buffered_read(OpenFile *file, uint8_t *dest, uint32_t count) {
  uint32_t total = 0;
  while (total < count) {
    int64_t buffer_end = file->buffer_start + file->buffer_length;
    if (file->position >= file->buffer_start && file->position < buffer_end) {
      uint64_t available = static_cast<uint64_t>(buffer_end - file->position);
      uint32_t take = count - total < available ? count - total : static_cast<uint32_t>(available);
      memcpy(dest + total, file->buffer + (file->position - file->buffer_start), take);
      total += take;
      file->position += take;
      continue;
    }
    if (file->end >= 0 && file->position >= file->end) break;  // the end, found before
    if (file->buffer == nullptr) {
      file->buffer = take_buffer();
      if (file->buffer == nullptr) {  // no room for a buffer: read directly
        int64_t got =
            pread_fully(file->fd, dest + total, count - total, file->position, file->size);
        if (got < 0) return -1;
        file->position += got;
        return static_cast<int32_t>(total + got);
      }
    }
    int64_t got = pread_fully(file->fd, file->buffer, kReadBufferSize, file->position, file->size);
    if (got < 0) {
      file->buffer_length = 0;  // the window's bytes may be half overwritten
      return -1;
    }
    if (got < kReadBufferSize || (file->size > 0 && file->position + got >= file->size)) {
      file->end = file->position + got;
    }
    if (got == 0) break;  // the end of the file; the window before it stays
    file->buffer_start = file->position;
    file->buffer_length = static_cast<uint32_t>(got);
  }
  return static_cast<int32_t>(total);
}

// The position origin refers to, or -1.
int64_t origin_position(OpenFile *file, int16_t origin) {
  if (origin == kSeekStart) return 0;
  if (origin == kSeekCurrent) return file->position;
  if (origin == kSeekEnd) {
    if (!file->size_known) {
      struct stat st;
      if (fstat(file->fd, &st) != 0) return -1;
      file->size = st.st_size;
      file->size_known = 1;
    }
    return file->size;
  }
  return -1;
}

}  // namespace

void files_after_wait(void) {
  if (!files.slots_ready) return;
  for (OpenFile &file : files.open) {
    if (file.fd < 0 || !file.buffered) continue;
    file.size = 0;
    file.size_known = 0;
    file.end = -1;
    file.buffer_length = 0;
  }
}

void files_use_read_buffer(int on) {
  files.use_read_buffer = on;
}

namespace {

// Opens path when it is a regular file, its status into st. Otherwise -1, and *other_ways set
// when the name may still be found in another letter case: nothing of that name, or a directory
// (which does not hide a file of another spelling). O_NONBLOCK, so that a FIFO without a writer
// cannot hang the open before fstat refuses it; it stays set, as it changes nothing for a
// regular file (reads of a regular file never give EAGAIN).
int open_regular(const char *path, struct stat *st, int *other_ways) {
  *other_ways = 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *other_ways = errno == ENOENT;
    return -1;
  }
  int status_known = fstat(fd, st) == 0;
  if (!status_known || !S_ISREG(st->st_mode)) {
    *other_ways = status_known && S_ISDIR(st->st_mode);
    close(fd);
    return -1;
  }
  return fd;
}

// The file of another spelling of name, opened as open_regular opens it. Its own function, so
// that its path is no part of the stack of the opens of names written exactly.
__attribute__((noinline)) int open_other_spelling(const char *name, struct stat *st) {
  char path[4096];
  int other_ways = 0;
  if (!resolve_other_spelling(name, path, sizeof path)) return -1;
  return open_regular(path, st, &other_ways);
}

}  // namespace

// The name as written is opened at once: the open and its fstat are the look-up, and a name
// written exactly (the script, the program itself, a picture) costs no stat of its own.
int16_t host_file_open(const char *name) {
  prepare_slots();
  if (name == nullptr || name[0] == '\0') return -1;
  int16_t index = 0;
  while (index < kOpenFileLimit && files.open[index].fd >= 0)
    ++index;
  if (index == kOpenFileLimit) return -1;
  struct stat st;
  int other_ways = 0;
  int fd = open_regular(name, &st, &other_ways);
  if (fd < 0 && other_ways) fd = open_other_spelling(name, &st);
  if (fd < 0) return -1;
  OpenFile &file = files.open[index];
  file.fd = fd;
  file.buffered = files.use_read_buffer;
  file.position = 0;
  file.size = st.st_size;
  file.size_known = 1;
  file.end = -1;
  file.buffer_start = 0;
  file.buffer_length = 0;
  file.buffer = nullptr;
  return static_cast<int16_t>(kFirstHandle + index);
}

int host_file_descriptor(int16_t handle) {
  OpenFile *file = slot_of(handle);
  return file != nullptr ? file->fd : -1;
}

int32_t file_read(int16_t handle, void *buffer, uint16_t count) {
  OpenFile *file = slot_of(handle);
  if (file == nullptr) return -1;
  uint8_t *dest = static_cast<uint8_t *>(buffer);
  if (!file->buffered) return read_fully(file->fd, dest, count);
  return buffered_read(file, dest, count);
}

int32_t file_seek(int16_t handle, int32_t offset, int16_t origin) {
  OpenFile *file = slot_of(handle);
  if (file == nullptr) return -1;
  if (origin != kSeekStart && origin != kSeekCurrent && origin != kSeekEnd) return -1;
  if (!file->buffered) {
    int whence = origin == kSeekStart ? SEEK_SET : origin == kSeekCurrent ? SEEK_CUR : SEEK_END;
    off_t before = lseek(file->fd, 0, SEEK_CUR);
    if (before < 0) return -1;
    off_t now = lseek(file->fd, offset, whence);  // a negative target fails and moves nothing
    if (now < 0) return -1;
    if (now > kLargestPosition) {
      lseek(file->fd, before, SEEK_SET);
      return -1;
    }
    return static_cast<int32_t>(now);
  }
  int64_t base = origin_position(file, origin);
  if (base < 0) return -1;
  int64_t target = base + offset;
  // A negative position fails; one past 32 bits cannot be reported, so it fails as well.
  if (target < 0 || target > kLargestPosition) return -1;
  file->position = target;
  return static_cast<int32_t>(target);
}

int32_t file_tell(int16_t handle) {
  OpenFile *file = slot_of(handle);
  if (file == nullptr) return -1;
  int64_t position = file->position;
  if (!file->buffered) {
    off_t now = lseek(file->fd, 0, SEEK_CUR);
    if (now < 0) return -1;
    position = now;
  }
  return position > kLargestPosition ? -1 : static_cast<int32_t>(position);
}

int16_t file_close(int16_t handle) {
  OpenFile *file = slot_of(handle);
  if (file == nullptr) return 0;
  int result = close(file->fd);
  if (file->buffer != nullptr) give_back_buffer(file->buffer);
  file->buffer = nullptr;
  file->fd = -1;
  // Linux frees the descriptor even when close reports an error; only EBADF means it was not open.
  return (result == 0 || errno != EBADF) ? 1 : 0;
}

void keep_standard_descriptors(void) {
  // One poll that waits for nothing tells which of the three are closed (POLLNVAL), where a
  // fcntl each would take three calls.
  struct pollfd standard[3] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  int polled = poll(standard, 3, 0) >= 0;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    int closed = polled ? (standard[fd].revents & POLLNVAL) != 0
                        : fcntl(fd, F_GETFD) == -1 && errno == EBADF;
    if (!closed) continue;
    // The lower ones are open, so the open takes this number.
    int opened = open("/dev/null", O_RDWR | O_CLOEXEC);
    // Without /dev/null (a bare chroot): the root directory, which takes no reads or writes.
    if (opened < 0) opened = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened >= 0 && opened != fd) {
      dup3(opened, fd, O_CLOEXEC);
      close(opened);
    }
  }
}
