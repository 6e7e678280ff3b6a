// DOS file names on a directory that stands for drive C:.
#include "tools/check/dos_names.h"

#include <dirent.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A name as DOS compares it: the part before the first "." and the part after it, each without
// trailing blanks and cut to 8 and 3 characters, in capitals ("MENU .EXE" is "MENU.EXE").
std::string dos_form(const std::string &name) {
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  for (std::string *part : {&base, &extension}) {
    part->erase(part->find_last_not_of(' ') + 1);
    for (char &c : *part) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  base.resize(std::min<size_t>(base.size(), 8));
  extension.resize(std::min<size_t>(extension.size(), 3));
  return extension.empty() ? base : base + "." + extension;
}

// The entry of directory that DOS would take for name (the first in byte order among several),
// or "" when there is none.
std::string entry_as_dos_finds(const std::string &directory, const std::string &name) {
  std::string wanted = dos_form(name);
  if (wanted.empty()) return "";
  std::string best;
  DIR *listing = opendir(directory.c_str());
  if (listing == nullptr) return "";
  while (struct dirent *entry = readdir(listing)) {
    if (entry->d_name[0] == '.' || dos_form(entry->d_name) != wanted) continue;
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
    std::string found = entry_as_dos_finds(path, names[i]);
    if (found.empty()) {
      if (i + 1 < names.size()) return "";
      found = names[i];
    }
    path += "/" + found;
  }
  return path;
}
