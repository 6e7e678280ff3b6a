// Writes the first seeds of the PNG fuzz target into a folder: every file of the PNG fixture
// tables (tests/fixtures/png_cases.h), once as written and once with the flag that makes the
// chunks' CRCs right, so that mutations of either kind start from every case.
//   write_png_seeds OUT
#include <cstdio>
#include <fstream>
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

void write_seed(const std::string &folder, const std::string &name, const std::string &file) {
  for (int flags = 0; flags <= 1; ++flags) {
    std::ofstream(folder + "/" + file_name(name, flags), std::ios::binary)
        << static_cast<char>(flags) << file;
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_png_seeds OUT\n");
    return 2;
  }
  for (const png::DecodedCase &c : png::decoded_cases())
    write_seed(argv[1], c.name, c.file);
  for (const png::RefusedCase &c : png::refused_cases())
    write_seed(argv[1], c.name, c.file);
  return 0;
}
