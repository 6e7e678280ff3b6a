// startpic-bind: appends a script to an executable and ends it with the trailer that startpic
// looks for: "ZAKCOMPINF:" and the script's start offset (the executable's former length) as six
// decimal digits. The result keeps the executable's permissions.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

constexpr const char *kMarker = "ZAKCOMPINF:";
constexpr long long kLargestOffset = 999999;  // what six digits can say

void print_usage(std::ostream &out) {
  out << "usage: startpic-bind [-o OUTPUT] EXECUTABLE SCRIPT\n"
         "\n"
         "Appends SCRIPT to EXECUTABLE, followed by the 17-byte trailer \"ZAKCOMPINF:\" and the\n"
         "script's start offset as six digits, so that the program finds its script inside\n"
         "itself. A line feed is added after a script that does not end with one, so that the\n"
         "trailer never joins the script's last line. Without -o the executable itself is\n"
         "extended. The offset must lie between 1 and 999999: executables of 1,000,000 bytes\n"
         "or more, and empty ones, cannot carry a script.\n"
         "\n"
         "  -o OUTPUT   write the result to OUTPUT instead (permissions of EXECUTABLE)\n"
         "  -h, --help  show this text\n";
}

int fail(const std::string &message) {
  std::cerr << "startpic-bind: " << message << "\n";
  return 1;
}

int read_whole(const std::string &path, std::string *contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return 0;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return 0;
  *contents = buffer.str();
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  std::string output;
  std::string operands[2];
  int operand_count = 0;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "-h" || argument == "--help") {
      print_usage(std::cout);
      return 0;
    }
    if (argument == "-o") {
      if (i + 1 >= argc) return fail("-o needs a file name");
      output = argv[++i];
      continue;
    }
    if (argument.size() > 1 && argument[0] == '-' && argument != "--") {
      print_usage(std::cerr);
      return fail("unknown option " + argument);
    }
    if (argument == "--") {
      for (++i; i < argc && operand_count < 3; ++i) {
        if (operand_count < 2) operands[operand_count] = argv[i];
        ++operand_count;
      }
      break;
    }
    if (operand_count < 2) operands[operand_count] = argument;
    ++operand_count;
  }
  if (operand_count != 2) {
    print_usage(std::cerr);
    return fail("expected EXECUTABLE and SCRIPT");
  }
  const std::string &executable = operands[0];
  const std::string &script_path = operands[1];
  if (output.empty()) output = executable;

  std::string program;
  std::string script;
  struct stat st;
  if (stat(executable.c_str(), &st) != 0 || !read_whole(executable, &program)) {
    return fail("cannot read " + executable + ": " + strerror(errno));
  }
  if (!read_whole(script_path, &script)) {
    return fail("cannot read " + script_path + ": " + strerror(errno));
  }
  long long offset = static_cast<long long>(program.size());
  if (offset > kLargestOffset) {
    return fail(executable + " is " + std::to_string(offset) +
                " bytes long; the trailer's six digits reach only " +
                std::to_string(kLargestOffset));
  }
  if (offset == 0) return fail(executable + " is empty; a start offset of 0 means no script");
  if (!script.empty() && script.back() != '\n') script += '\n';
  char digits[24];
  snprintf(digits, sizeof digits, "%06lld", offset);

  // Written beside the output and renamed over it, so that a failure leaves the output as it was.
  std::string temporary = output + ".bind-tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << program << script << kMarker << digits;
    out.close();
    if (!out) {
      unlink(temporary.c_str());
      return fail("cannot write " + temporary);
    }
  }
  if (chmod(temporary.c_str(), st.st_mode & 07777) != 0 ||
      rename(temporary.c_str(), output.c_str()) != 0) {
    int error = errno;
    unlink(temporary.c_str());
    return fail("cannot write " + output + ": " + strerror(error));
  }
  return 0;
}
