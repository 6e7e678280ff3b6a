// DOS file names on a directory that stands for drive C:, as DOSBox's "mount c DIR" makes it.
#ifndef STARTPIC_TOOLS_CHECK_DOS_NAMES_H
#define STARTPIC_TOOLS_CHECK_DOS_NAMES_H

#include <string>

// The host path that dos_name means with drive C: at root and its root directory current: an
// optional "C:" (any other drive is not there, which gives ""), "\" or "/" between names, each
// name matched as DOS compares names (8.3, trailing blanks dropped, in any letter case), empty
// names and "." passed over, ".." one name up (never above the root). A last name that is not there
// is kept as written, so that an open fails as on DOS; a directory that is not there gives "".
std::string dos_host_path(const std::string &root, const std::string &dos_name);

#endif
