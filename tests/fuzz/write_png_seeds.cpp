// Writes the first seeds of the PNG fuzz target into a folder: every file of the PNG fixture
// tables (tests/fixtures/png_cases.h), once as written and once with the flag that makes the
// chunks' CRCs right, so that mutations of either kind start from every case. With --check it
// writes nothing and fails, naming each, when a seed of the tables is missing from the folder or
// differs from its case (the tests run it on corpus/png, so that the seeds follow the tables).
//   write_png_seeds [--check] FOLDER
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "fixtures/png_cases.h"

namespace {

std::string file_name(const std::string &name, int flags) {
  std::string out = "png-";
  for (char c : name) {
    char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    out += (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') ? lower : '-';
  }
  return out + (flags ? "-crc" : "");
}

// Writes the case's two seeds, or with check compares them with those in the folder: 1 when they
// are there as written.
int write_seed(const std::string &folder, const std::string &name, const std::string &file,
               int check) {
  int same = 1;
  for (int flags = 0; flags <= 1; ++flags) {
    std::string path = folder + "/" + file_name(name, flags);
    std::string seed = static_cast<char>(flags) + file;
    if (!check) {
      std::ofstream(path, std::ios::binary) << seed;
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.is_open() || stored != seed) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), in.is_open() ? "differs" : "missing");
      same = 0;
    }
  }
  return same;
}

}  // namespace

int main(int argc, char **argv) {
  int check = argc == 3 && std::string(argv[1]) == "--check";
  if (argc != 2 + check) {
    std::fprintf(stderr, "usage: write_png_seeds [--check] FOLDER\n");
    return 2;
  }
  const char *folder = argv[1 + check];
  int same = 1;
  for (const png::DecodedCase &c : png::decoded_cases())
    same &= write_seed(folder, c.name, c.file, check);
  for (const png::RefusedCase &c : png::refused_cases())
    same &= write_seed(folder, c.name, c.file, check);
  return same ? 0 : 1;
}
