// DOS file names on a directory that stands for drive C:.
#include "tools/check/dos_names.h"

#include <dirent.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The entry of directory whose name equals name ignoring ASCII letter case (the first in byte
// order among several), or "" when there is none.
std::string entry_ignoring_case(const std::string &directory, const std::string &name) {
  if (exists(directory + "/" + name)) return name;
  std::string best;
  DIR *listing = opendir(directory.c_str());
  if (listing == nullptr) return "";
  while (struct dirent *entry = readdir(listing)) {
    if (strcasecmp(entry->d_name, name.c_str()) != 0) continue;
    if (best.empty() || strcmp(entry->d_name, best.c_str()) < 0) best = entry->d_name;
  }
  closedir(listing);
  return best;
}

}  // namespace

std::string dos_host_path(const std::string &root, const std::string &dos_name) {
  std::string rest = dos_name;
  if (rest.size() >= 2 && rest[1] == ':') {
    if (rest[0] != 'C' && rest[0] != 'c') return "";
    rest.erase(0, 2);
  }
  std::vector<std::string> names;
  size_t at = 0;
  while (at <= rest.size()) {
    size_t end = rest.find_first_of("\\/", at);
    if (end == std::string::npos) end = rest.size();
    std::string name = rest.substr(at, end - at);
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
    at = end + 1;
  }
  std::string path = root;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string found = entry_ignoring_case(path, names[i]);
    if (found.empty()) {
      if (i + 1 < names.size()) return "";
      found = names[i];
    }
    path += "/" + found;
  }
  return path;
}
