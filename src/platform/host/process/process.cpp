// The process on the host: the start of the run and every way out of it (the exit, the start of
// another program by execve), and the platform's standard output.
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/host/display/presenter.h"
#include "platform/host/files/files.h"
#include "platform/host/host.h"
#include "platform/host/process/failures.h"
#include "platform/host/process/notify.h"
#include "platform/host/process/signals.h"
#include "platform/host/process/stdout.h"
#include "platform/host/terminal/input.h"
#include "platform/host/terminal/settings.h"
#include "platform/platform.h"

extern char **environ;  // handed on when the script changes nothing

// --- start-up and leaving ----------------------------------------------------------------------

void host_start(void) {
  signals_start();
  terminal_setup();
}

void host_leave(void) {
  stdout_flush();
  display_close();
  notify_ready();  // a run that showed no picture is done starting up all the same
  terminal_give_back();
  terminal_restore();
}

void host_come_back(void) {
  signals_come_back();
  terminal_reapply();
}

// --- process operations of the platform --------------------------------------------------------

int16_t program_start(const char *path, const char *tail, const char *const *arguments,
                      const char *const *environment) {
  (void)tail;  // the argument vector carries the same arguments, each as its own string
  char resolved[4096];
  if (path == nullptr || !find_program_file(path, resolved, sizeof resolved)) {
    host_note_start_error(ENOENT);
    return kStartNoSuchFile;
  }
  const char *only_name[] = {path, nullptr};
  const char *const *argv =
      (arguments != nullptr && arguments[0] != nullptr) ? arguments : only_name;
  char *const *envp = environment != nullptr ? const_cast<char *const *>(environment) : environ;

  host_leave();
  signals_leave();
  execve(resolved, const_cast<char *const *>(argv), envp);
  int error = errno;
  if (errno == ENOEXEC) {
    // No known executable format: a shell script without "#!", run by the shell as execvp does.
    size_t count = 0;
    while (argv[count] != nullptr)
      ++count;
    const char **shell_argv = static_cast<const char **>(malloc((count + 2) * sizeof(char *)));
    if (shell_argv != nullptr) {
      shell_argv[0] = "/bin/sh";
      shell_argv[1] = resolved;
      for (size_t i = 1; i <= count; ++i)
        shell_argv[i + 1] = argv[i];
      execve("/bin/sh", const_cast<char *const *>(shell_argv), envp);
      error = errno;
      free(shell_argv);
    }
  }
  host_note_start_error(error);
  host_come_back();
  return kStartFailed;
}

void process_exit(int16_t status) {
  host_leave();
  _exit(static_cast<uint8_t>(status));
}

// In a graphics mode the text is drawn into the frame too, as the BIOS draws it. It still goes
// to standard output (a terminal, a pipe, a log, the journal: a kiosk's output that a service
// manager keeps), except where that is the very terminal that shows the frame: there the frame
// shows it, and a second copy would land below the picture or, on the console, in the text that
// comes back after it. There the frame is shown at the run's next moment (a key poll, a wait,
// the start of a program), so that the lines of a text section reach the screen together.
void stdout_write(const char *bytes, uint16_t count) {
  if (count == 0) return;
  int on_frame = display_text_shown();
  if (on_frame) display_text_draw(bytes, count);
  if (on_frame && display_text_on_stdout()) return;
  display_moment(kMomentText);  // the screen shows what was drawn before the text goes out
  stdout_buffer_add(bytes, count);
}
