// Reading startpic-check's report in the tests: the quoted texts that follow a lead.
#ifndef STARTPIC_TESTS_CHECK_CHECK_OUTPUT_H
#define STARTPIC_TESTS_CHECK_CHECK_OUTPUT_H

#include <string>
#include <vector>

namespace check_test {

// The text between the double quotes after each occurrence of lead in output.
inline std::vector<std::string> quoted_after(const std::string &output, const std::string &lead) {
  std::vector<std::string> found;
  for (size_t at = output.find(lead); at != std::string::npos; at = output.find(lead, at + 1)) {
    size_t begin = output.find('"', at + lead.size()) + 1;
    found.push_back(output.substr(begin, output.find('"', begin) - begin));
  }
  return found;
}

}  // namespace check_test

#endif
