// record-launch: a program for startpic to start in tests. It writes what it received to
// "launch-record.txt" in its current directory, one item a line: "arg <text>" for each argument
// (argv[0] first), "env <text>" for each environment string in order, and, when stdin is a
// terminal, "tty" with the terminal's settings as it found them and "input" with the bytes that
// were waiting to be read (in hex). Into "launch-signals.txt" it writes "sigpipe default",
// "sigpipe ignored" or "sigpipe caught" for the disposition of SIGPIPE it found, then a line of
// the same form for SIGWINCH. Into "launch-descriptors.txt", before it opens anything, "open" or
// "closed" for each of descriptors 0, 1 and 2 (a line each), then "others" and the numbers of
// any other open descriptors. It prints "record-launch ran" on stdout and exits with 0.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <string>

extern char **environ;

namespace {

void print_settings(FILE *out, const struct termios &t) {
  fprintf(out, "tty %lx %lx %lx %lx", static_cast<unsigned long>(t.c_iflag),
          static_cast<unsigned long>(t.c_oflag), static_cast<unsigned long>(t.c_cflag),
          static_cast<unsigned long>(t.c_lflag));
  for (size_t i = 0; i < NCCS; ++i)
    fprintf(out, " %02x", t.c_cc[i]);
  fprintf(out, "\n");
}

// The bytes already typed, read without waiting; the terminal's settings are put back after.
void print_waiting_input(FILE *out, const struct termios &found) {
  struct termios raw = found;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  fprintf(out, "input");
  unsigned char buffer[256];
  struct pollfd request = {STDIN_FILENO, POLLIN, 0};
  while (poll(&request, 1, 0) > 0 && (request.revents & POLLIN)) {
    ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i)
      fprintf(out, " %02x", buffer[i]);
  }
  fprintf(out, "\n");
  tcsetattr(STDIN_FILENO, TCSANOW, &found);
}

// The descriptors as this program found them, told before it opens a file (which would take the
// lowest closed number).
void record_descriptors(void) {
  std::string said;
  for (int fd = 0; fd <= 2; ++fd)
    said += fcntl(fd, F_GETFD) == -1 ? "closed\n" : "open\n";
  DIR *listing = opendir("/proc/self/fd");
  std::string others = "others";
  if (listing != nullptr) {
    for (struct dirent *entry = readdir(listing); entry != nullptr; entry = readdir(listing)) {
      if (entry->d_name[0] == '.') continue;
      int fd = atoi(entry->d_name);
      if (fd > 2 && fd != dirfd(listing)) others += " " + std::to_string(fd);
    }
    closedir(listing);
  }
  said += others + "\n";
  FILE *out = fopen("launch-descriptors.txt", "w");
  if (out == nullptr) return;
  fputs(said.c_str(), out);
  fclose(out);
}

void print_disposition(FILE *out, const char *name, int signal_number) {
  struct sigaction action;
  sigaction(signal_number, nullptr, &action);
  fprintf(out, "%s %s\n", name,
          action.sa_handler == SIG_DFL   ? "default"
          : action.sa_handler == SIG_IGN ? "ignored"
                                         : "caught");
}

}  // namespace

int main(int argc, char **argv) {
  record_descriptors();
  FILE *out = fopen("launch-record.txt", "w");
  if (out == nullptr) return 2;
  for (int i = 0; i < argc; ++i)
    fprintf(out, "arg %s\n", argv[i]);
  for (char **p = environ; *p != nullptr; ++p)
    fprintf(out, "env %s\n", *p);
  // Apart, so that comparisons of the whole record stay as they were.
  FILE *signals = fopen("launch-signals.txt", "w");
  if (signals != nullptr) {
    print_disposition(signals, "sigpipe", SIGPIPE);
    print_disposition(signals, "sigwinch", SIGWINCH);
    fclose(signals);
  }
  struct termios found;
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &found) == 0) {
    print_settings(out, found);
    print_waiting_input(out, found);
  }
  fclose(out);
  printf("record-launch ran\n");
  return 0;
}
