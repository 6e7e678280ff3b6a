// KEYS.EXE: puts keystrokes into the BIOS keyboard buffer (int 16h function 05h), each argument
// four hexadecimal digits, scan code then character (1C0D is Enter, 011B Esc). Exit status 0,
// or 1 when an argument is not such a number or the buffer is full.
// KEYS.EXE /D file: takes every waiting keystroke out of the buffer and writes them to file, one
// per line in the same notation, so that a test sees which keys a program left behind.
#include "helper_io.h"
#include "platform/dos/dos.h"
#include "platform/dos/machine.h"
#include "platform/platform.h"

namespace {

int16_t drain_keys(const char *file_name) {
  int16_t handle = create_file(file_name);
  if (handle < 0) return 1;
  // The buffer holds at most 15 keystrokes; the bound only guards against a stuck service.
  for (uint16_t taken = 0; taken < 64; ++taken) {
    Registers r = {};
    r.ax = 0x1100;
    interrupt_16(&r);
    if (r.zero) break;
    r.ax = 0x1000;
    interrupt_16(&r);
    char line[6];
    format_hex4(r.ax, line);
    line[4] = '\r';
    line[5] = '\n';
    write_file(handle, line, sizeof line);
  }
  return file_close(handle) ? 0 : 1;
}

}  // namespace

extern "C" void dos_start(void) {
  int16_t count = 0;
  const char *const *arguments = dos_arguments(&count);
  if (count >= 2 && arguments[1][0] == '/' && (arguments[1][1] == 'D' || arguments[1][1] == 'd')) {
    process_exit(count >= 3 ? drain_keys(arguments[2]) : 1);
  }
  for (int16_t i = 1; i < count; ++i) {
    int32_t key = parse_hex(arguments[i]);
    if (key < 0) process_exit(1);
    Registers r = {};
    r.ax = 0x0500;
    r.cx = static_cast<uint16_t>(key);
    interrupt_16(&r);
    if (static_cast<uint8_t>(r.ax) != 0) process_exit(1);
  }
  process_exit(0);
}
