// PNG pictures that startpic refuses, through the real program: each refusal is one line on
// stderr that names the file and why, given before any large allocation, and the run goes on as
// after any picture not shown (the text section prints, the exit status is the text mode's). No
// display is reachable here; the refusals come before the display is asked for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/png_cases.h"
#include "host_test_support.h"

namespace {

using host_test::RunOptions;
using host_test::RunResult;
using host_test::ScratchDirectory;
using host_test::write_file;

const std::string kStartpic = STARTPIC_PROGRAM;

std::string refused_file(const std::string &name) {
  for (const png::RefusedCase &c : png::refused_cases()) {
    if (c.name == name) return c.file;
  }
  ADD_FAILURE() << "no refused case " << name;
  return "";
}

TEST(PngRefusals, SayWhyInOneLineAndTheRunGoesOn) {
  struct Case {
    const char *fixture;  // of png::refused_cases, or null for the bytes below
    std::string bytes;
    std::string line;  // after "startpic: LOGO.PNG ..."
  } cases[] = {
      {"100000 x 100000", "",
       "PNG picture LOGO.PNG cannot be shown: too large: 100000 x 100000 pixels, more than 16384 "
       "on a side"},
      {"bomb of 128 Mi pixels", "",
       "PNG picture LOGO.PNG cannot be shown: too large: 16384 x 8192 pixels, more than the 8192 "
       "x 8192 of the largest screen"},
      {"cut in the image data", "",
       "PNG picture LOGO.PNG cannot be shown: cut short: the file ends before its picture does"},
      {"IDAT CRC", "",
       "PNG picture LOGO.PNG cannot be shown: damaged: a chunk's checksum does not match"},
      {"damaged compressed data", "",
       "PNG picture LOGO.PNG cannot be shown: damaged: its image data does not decode"},
      {nullptr, "a text file, neither PCX nor PNG, named as a PNG\n", "LOGO.PNG is no PCX file"},
      {nullptr, "\x89PNG", "LOGO.PNG is no PCX file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fixture != nullptr ? c.fixture : c.bytes);
    ScratchDirectory dir;
    write_file(dir / "LOGO.PNG", c.fixture != nullptr ? refused_file(c.fixture) : c.bytes);
    write_file(dir / "STARTUP.INF",
               "_SHOW_FILE LOGO.PNG@0@0@1\n_WAIT_SECONDS 0\n_SAY_TEXT the run goes on\n");
    RunOptions options;
    options.program = kStartpic;
    options.argv = {kStartpic};
    options.env = {"PATH=/usr/bin:/bin", "HOME=/"};
    options.directory = dir.path;
    options.catch_stderr = true;
    RunResult result = host_test::run_program(options);
    EXPECT_EQ(result.errors, "startpic: " + c.line + "\n");
    EXPECT_EQ(result.output, "\nthe run goes on");
    EXPECT_EQ(result.exit_code(), 25);
  }
}

}  // namespace
