// Opening by name as on a system whose file names match whatever their letter case: the exact
// name first, else the entry of that directory whose last name differs only in ASCII letter case.
#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/host/host.h"

namespace {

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

int is_existing_non_directory(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

int resolve_name(const char *name, char *resolved, size_t size) {
  if (name == nullptr || name[0] == '\0') return 0;
  struct stat st;
  if (stat(name, &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return copy_fitting(resolved, size, name);
  } else if (errno != ENOENT) {
    return 0;  // the name exists but cannot be reached, or its directory is no directory
  }
  const char *slash = strrchr(name, '/');
  const char *last_name = slash != nullptr ? slash + 1 : name;
  size_t prefix_length = static_cast<size_t>(last_name - name);  // directory with its "/"
  if (last_name[0] == '\0' || prefix_length + 1 > size) return 0;

  char directory[4096];
  if (slash == nullptr) {
    copy_fitting(directory, sizeof directory, ".");
  } else if (prefix_length == 1) {
    copy_fitting(directory, sizeof directory, "/");
  } else {
    if (prefix_length > sizeof directory) return 0;
    memcpy(directory, name, prefix_length - 1);
    directory[prefix_length - 1] = '\0';
  }
  DIR *dir = opendir(directory);
  if (dir == nullptr) return 0;

  char best[4096];
  best[0] = '\0';
  int found = 0;
  memcpy(resolved, name, prefix_length);
  while (struct dirent *entry = readdir(dir)) {
    if (!same_ignoring_ascii_case(entry->d_name, last_name)) continue;
    if (found && strcmp(entry->d_name, best) >= 0) continue;  // strcmp orders unsigned bytes
    if (!copy_fitting(resolved + prefix_length, size - prefix_length, entry->d_name)) continue;
    if (!is_existing_non_directory(resolved)) continue;
    copy_fitting(best, sizeof best, entry->d_name);
    found = 1;
  }
  closedir(dir);
  if (!found) return 0;
  copy_fitting(resolved + prefix_length, size - prefix_length, best);
  return 1;
}
