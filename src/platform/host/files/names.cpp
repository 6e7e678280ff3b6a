// Opening by name as on a system whose file names match whatever their letter case: the exact
// name first; then, as set_name_matching allows, the spellings people write (all capitals, a
// capital and small letters, all small letters) tried by name; then the entry of that directory
// whose last name differs only in ASCII letter case, the first in byte order. The core's look-ups
// of several candidates (the script's places, the program search) try every candidate as
// written before any other way, so a name written exactly never costs a directory read.
// Reading a directory is kept for names in odd spellings and for names that are not there at
// all: a large one (/usr/bin, 2,000 names) costs more than the whole rest of a start. A program
// search asks for several missing names in one directory (NAME.com, NAME.exe, NAME.bat along each
// PATH directory), so the names of a directory are read once and kept while the directory's
// modification time says that they are still all there is. A listing belongs to the directory
// itself (device and inode), so /bin and /usr/bin share one where they are the same. On Linux the
// names come from getdents64 into one large buffer and are packed in place, with no call per
// entry.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include "platform/host/files/files.h"
#include "platform/platform.h"

namespace {

constexpr size_t kPathSize = 4096;
constexpr int kKeptListings = 4;
constexpr size_t kLargestKeptListing = 1024 * 1024;  // bytes of names; larger ones are not kept
// A directory changed this recently may change again within the same tick of its timestamp,
// which would not show in its modification time: its names are read afresh each time.
constexpr time_t kSettledSeconds = 2;

// The names of one directory, each ended by a NUL.
struct Listing {
  int used;  // 0: the slot is free
  dev_t device;
  ino_t inode;
  struct timespec modified;
  char *names;
  size_t length;
};

// The directories' names kept for the look-ups that ignore letter case, and the ways that names
// match now.
struct Names {
  Listing kept[kKeptListings];
  int next_slot;
  int16_t matching;
};

Names kept_names = {{}, 0, kNamesEveryWay};

unsigned char lower_ascii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

int same_ignoring_ascii_case(const char *a, const char *b) {
  const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
  const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
  for (; *x != '\0' && *y != '\0'; ++x, ++y) {
    if (lower_ascii(*x) != lower_ascii(*y)) return 0;
  }
  return *x == *y;
}

int copy_fitting(char *dest, size_t size, const char *source) {
  size_t length = strlen(source);
  if (length + 1 > size) return 0;
  memcpy(dest, source, length + 1);
  return 1;
}

int is_existing_non_directory(const char *path, struct stat *st) {
  return stat(path, st) == 0 && !S_ISDIR(st->st_mode);
}

unsigned char upper_ascii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

// The last name in the common spellings, in byte order (capitals sort before small letters):
// all capitals, a capital and then small letters, all small letters. The first that exists as a
// file other than a directory goes into resolved, behind the directory part already there, and
// its status into st.
int common_spelling(const char *last_name, char *resolved, size_t prefix_length, size_t size,
                    struct stat *st) {
  size_t length = strlen(last_name);
  if (prefix_length + length + 1 > size) return 0;
  char *spelled = resolved + prefix_length;
  for (int spelling = 0; spelling < 3; ++spelling) {
    for (size_t i = 0; i < length; ++i) {
      unsigned char c = static_cast<unsigned char>(last_name[i]);
      int capital = spelling == 0 || (spelling == 1 && i == 0);
      spelled[i] = static_cast<char>(capital ? upper_ascii(c) : lower_ascii(c));
    }
    spelled[length] = '\0';
    // The name as written was tried already.
    if (strcmp(spelled, last_name) != 0 && is_existing_non_directory(resolved, st)) return 1;
  }
  return 0;
}

int same_listing(const Listing &listing, const struct stat &st) {
  return listing.used && listing.device == st.st_dev && listing.inode == st.st_ino &&
         listing.modified.tv_sec == st.st_mtim.tv_sec &&
         listing.modified.tv_nsec == st.st_mtim.tv_nsec;
}

void release(Listing *listing) {
  free(listing->names);
  listing->used = 0;
  listing->names = nullptr;
  listing->length = 0;
}

#if defined(__linux__)

// A record of getdents64: inode (8 bytes), offset (8), record length (2), type (1), name.
constexpr size_t kRecordLengthAt = 16;
constexpr size_t kRecordNameAt = 19;
constexpr size_t kDirectoryReadRoom = 32768;  // free bytes asked for at each read

// Reads the names of directory into listing->names. 0 when it cannot be read.
int read_names(const char *directory, Listing *listing) {
  int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t capacity = 65536;
  char *names = static_cast<char *>(malloc(capacity));
  size_t length = 0;
  while (names != nullptr) {
    size_t start = (length + 7) & ~static_cast<size_t>(7);  // records start 8-byte aligned
    if (capacity - start < kDirectoryReadRoom) {
      char *grown = static_cast<char *>(realloc(names, capacity * 2));
      if (grown == nullptr) break;
      names = grown;
      capacity *= 2;
    }
    long got = syscall(SYS_getdents64, fd, names + start, capacity - start);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      close(fd);
      if (got < 0) break;
      listing->names = names;
      listing->length = length;
      return 1;
    }
    // Packs the names of the records just read behind those before, each with its NUL.
    for (size_t at = start; at < start + static_cast<size_t>(got);) {
      uint16_t record_length;
      memcpy(&record_length, names + at + kRecordLengthAt, sizeof record_length);
      const char *name = names + at + kRecordNameAt;
      size_t name_size = strlen(name) + 1;
      memmove(names + length, name, name_size);
      length += name_size;
      at += record_length;
    }
  }
  close(fd);
  free(names);
  return 0;
}

#else

// Reads the names of directory into listing->names. 0 when it cannot be read.
int read_names(const char *directory, Listing *listing) {
  DIR *dir = opendir(directory);
  if (dir == nullptr) return 0;
  size_t capacity = 0;
  listing->names = nullptr;
  listing->length = 0;
  while (struct dirent *entry = readdir(dir)) {
    size_t length = strlen(entry->d_name) + 1;
    if (listing->length + length > capacity) {
      size_t grown = capacity == 0 ? 16384 : capacity * 2;
      while (grown < listing->length + length)
        grown *= 2;
      char *names = static_cast<char *>(realloc(listing->names, grown));
      if (names == nullptr) {
        closedir(dir);
        free(listing->names);
        listing->names = nullptr;
        return 0;
      }
      listing->names = names;
      capacity = grown;
    }
    memcpy(listing->names + listing->length, entry->d_name, length);
    listing->length += length;
  }
  closedir(dir);
  return 1;
}

#endif

// The names of directory, kept or freshly read. *temporary is set when the caller must release
// the listing after use.
Listing *names_of(const char *directory, Listing *fresh, int *temporary) {
  *temporary = 0;
  struct stat st;
  if (stat(directory, &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  for (Listing &listing : kept_names.kept) {
    if (same_listing(listing, st)) return &listing;
  }
  if (!read_names(directory, fresh)) return nullptr;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec - st.st_mtim.tv_sec < kSettledSeconds || fresh->length > kLargestKeptListing) {
    *temporary = 1;
    return fresh;
  }
  Listing *slot = &kept_names.kept[kept_names.next_slot];
  kept_names.next_slot = (kept_names.next_slot + 1) % kKeptListings;
  release(slot);
  slot->used = 1;
  slot->device = st.st_dev;
  slot->inode = st.st_ino;
  slot->modified = st.st_mtim;
  slot->names = fresh->names;
  slot->length = fresh->length;
  fresh->names = nullptr;
  return slot;
}

// The entry of name's directory whose last name matches ignoring ASCII letter case, the first in
// byte order that is no directory, into resolved behind its directory part (prefix_length bytes,
// there already), its status into st. Its own function, so that the directory's path and
// listing are no part of the stack of the look-ups that find the name as written.
__attribute__((noinline)) int any_letter_case(const char *name, const char *last_name,
                                              size_t prefix_length, char *resolved, size_t size,
                                              struct stat *st) {
  char directory[kPathSize];
  if (prefix_length == 0) {
    copy_fitting(directory, sizeof directory, ".");
  } else if (prefix_length == 1) {
    copy_fitting(directory, sizeof directory, "/");
  } else {
    memcpy(directory, name, prefix_length - 1);
    directory[prefix_length - 1] = '\0';
  }
  Listing fresh = {0, 0, 0, {0, 0}, nullptr, 0};
  int temporary = 0;
  Listing *listing = names_of(directory, &fresh, &temporary);
  if (listing == nullptr) return 0;

  const char *best = nullptr;
  for (size_t at = 0; at < listing->length; at += strlen(listing->names + at) + 1) {
    const char *entry = listing->names + at;
    if (!same_ignoring_ascii_case(entry, last_name)) continue;
    if (best != nullptr && strcmp(entry, best) >= 0) continue;  // strcmp orders unsigned bytes
    if (!copy_fitting(resolved + prefix_length, size - prefix_length, entry)) continue;
    struct stat entry_status;
    if (!is_existing_non_directory(resolved, &entry_status)) continue;
    best = entry;
    *st = entry_status;
  }
  int found = best != nullptr && copy_fitting(resolved + prefix_length, size - prefix_length, best);
  if (temporary) free(fresh.names);
  return found;
}

// Every way but the name as written, which is missing or a directory, as set_name_matching
// allows: the common spellings, then any letter case.
int other_spelling(const char *name, char *resolved, size_t size, struct stat *st) {
  const char *slash = strrchr(name, '/');
  const char *last_name = slash != nullptr ? slash + 1 : name;
  size_t prefix_length = static_cast<size_t>(last_name - name);  // directory with its "/"
  if (last_name[0] == '\0' || prefix_length + 1 > size || prefix_length >= kPathSize) return 0;

  memcpy(resolved, name, prefix_length);
  if ((kept_names.matching & kNamesInCommonSpellings) &&
      common_spelling(last_name, resolved, prefix_length, size, st)) {
    return 1;
  }
  if (!(kept_names.matching & kNamesInAnyLetterCase)) return 0;
  return any_letter_case(name, last_name, prefix_length, resolved, size, st);
}

// resolve_name, with the status of the file found into st.
int resolve_with_status(const char *name, char *resolved, size_t size, struct stat *st) {
  if (name == nullptr || name[0] == '\0') return 0;
  if (stat(name, st) == 0) {
    if (!S_ISDIR(st->st_mode)) return copy_fitting(resolved, size, name);
  } else if (errno != ENOENT) {
    return 0;  // the name exists but cannot be reached, or its directory is no directory
  }
  return other_spelling(name, resolved, size, st);
}

}  // namespace

void host_set_name_matching(int16_t ways) {
  kept_names.matching = ways;
}

int resolve_name(const char *name, char *resolved, size_t size) {
  struct stat st;
  return resolve_with_status(name, resolved, size, &st);
}

int resolve_other_spelling(const char *name, char *resolved, size_t size) {
  if (name == nullptr || name[0] == '\0') return 0;
  struct stat st;
  return other_spelling(name, resolved, size, &st);
}

int is_executable_file(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

int find_program_file(const char *name, char *resolved, size_t size) {
  // Only an executable regular file is a program; anything else lets a search go on. The status
  // is the look-up's own: the file is stat'ed once.
  struct stat st;
  return resolve_with_status(name, resolved, size, &st) && S_ISREG(st.st_mode) &&
         access(resolved, X_OK) == 0;
}
