// Runs DOS commands in DOSBox, headless, on a folder of our own mounted as drive C:, and reads
// the results back from that folder. Also reads the frame files of VGADUMP.EXE and HOOK10.EXE.
#ifndef STARTPIC_TESTS_DOS_DOSBOX_RUN_H
#define STARTPIC_TESTS_DOS_DOSBOX_RUN_H

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/vga/vga.h"

namespace dostest {

// A fresh temporary folder holding STARTPIC.EXE, the helper programs and STATUS.BAT; removed
// again unless the test failed (then its path is printed, with DOSBox's log beside it).
class DosFolder {
 public:
  DosFolder();
  ~DosFolder();
  DosFolder(const DosFolder &) = delete;
  DosFolder &operator=(const DosFolder &) = delete;

  // The folder that DOSBox mounts as C:.
  const std::filesystem::path &drive() const { return drive_; }
  // Writes a file (name relative to C:\, "\" or "/" between directories).
  void write(const std::string &name, const std::string &content) const;
  void copy_startpic(const std::string &name) const;
  std::string read(const std::string &name) const;
  bool exists(const std::string &name) const;

  // Runs the commands after "mount c" and "c:", then exits. False when DOSBox did not finish in
  // time or failed to run; the reason is in failure().
  bool run(const std::vector<std::string> &commands);
  const std::string &failure() const { return failure_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path drive_;
  std::string failure_;
};

// The command that records the exit status of the program run just before it in file, as
// decimal text: it calls STATUS.BAT, which tells the status apart through "if errorlevel".
std::string record_status(const std::string &file);
// The status a record_status file holds, or -1 when it holds none.
int recorded_status(const DosFolder &folder, const std::string &file);

// Reads a frame file into a VGA state. False (with the reason in *why) when it is not one.
bool read_frame_file(const std::string &bytes, VgaState *vga, std::string *why);

// "" when both frames show the same picture pixel for pixel (mode, colour of every pixel), else a
// description of the first differences.
std::string compare_frames(const VgaState &dos, const VgaState &reference);

// What ENVDUMP.EXE recorded in ENV.OUT: its command tail, the name of its first FCB, its
// environment strings and the program path behind them.
struct EnvDump {
  std::string tail;
  std::string fcb1_name;  // the 11 name bytes of the first FCB
  std::vector<std::string> strings;
  std::string program;  // the path behind the strings
};
EnvDump read_env_dump(const std::string &bytes);

}  // namespace dostest

#endif
