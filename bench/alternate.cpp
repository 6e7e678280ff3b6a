// alternate: times commands side by side in strict alternation, A B, then B A, and so on, so that
// a load that drifts during the run weighs on every command alike (a block of runs of one command,
// then a block of the next, as hyperfine times them, let one pair move between 0.83 and 1.30 on a
// busy machine). Each command is run as a user would run it: its words (split at blanks, '...'
// and "..." kept together) executed directly, no shell, standard input from /dev/null, standard
// output to /dev/null or, after a word ">", to that file (truncated for each run), standard error
// to /dev/null. The wall time of each run is taken from the spawn to the end of the wait; the
// processor time (user and system, of all threads and children) from the wait's resource usage.
//   alternate [-w WARMUP_ROUNDS] [-r ROUNDS] [--export-json FILE] COMMAND...
// The JSON holds, per command in the order given, the median, mean, minimum and maximum of the
// wall times and the median processor time in seconds, and every time ("times", "cpu").
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

extern char **environ;

namespace {

struct Command {
  std::string text;
  std::vector<std::string> words;
  std::string output;  // empty: /dev/null
  std::vector<double> times;
  std::vector<double> cpu;
};

std::vector<std::string> split_words(const std::string &text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (char c : text) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      in_word = true;
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

double seconds_between(const timespec &a, const timespec &b) {
  return static_cast<double>(b.tv_sec - a.tv_sec) +
         static_cast<double>(b.tv_nsec - a.tv_nsec) * 1e-9;
}

// One run; 0 when the command could not be started or did not end with status 0.
int run_once(Command &command) {
  std::vector<char *> argv;
  for (std::string &word : command.words)
    argv.push_back(&word[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const char *output = command.output.empty() ? "/dev/null" : command.output.c_str();
  posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    fprintf(stderr, "alternate: cannot start %s: %s\n", argv[0], strerror(spawned));
    return 0;
  }
  int status = 0;
  rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) return 0;
  clock_gettime(CLOCK_MONOTONIC, &end);
  command.times.push_back(seconds_between(start, end));
  command.cpu.push_back(static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) *
                            1e-6);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "alternate: %s ended with status %d\n", command.text.c_str(), status);
    return 0;
  }
  return 1;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void write_json(FILE *out, const std::vector<Command> &commands) {
  fprintf(out, "{\"results\": [");
  for (size_t i = 0; i < commands.size(); ++i) {
    const Command &c = commands[i];
    double sum = 0;
    for (double t : c.times)
      sum += t;
    std::string escaped;
    for (char ch : c.text) {
      if (ch == '"' || ch == '\\') escaped += '\\';
      escaped += ch;
    }
    fprintf(out,
            "%s\n {\"command\": \"%s\", \"median\": %.9f, \"mean\": %.9f, \"min\": %.9f, "
            "\"max\": %.9f, \"cpu_median\": %.9f, \"times\": [",
            i ? "," : "", escaped.c_str(), median(c.times), sum / c.times.size(),
            *std::min_element(c.times.begin(), c.times.end()),
            *std::max_element(c.times.begin(), c.times.end()), median(c.cpu));
    for (size_t k = 0; k < c.times.size(); ++k)
      fprintf(out, "%s%.9f", k ? ", " : "", c.times[k]);
    fprintf(out, "], \"cpu\": [");
    for (size_t k = 0; k < c.cpu.size(); ++k)
      fprintf(out, "%s%.9f", k ? ", " : "", c.cpu[k]);
    fprintf(out, "]}");
  }
  fprintf(out, "\n]}\n");
}

}  // namespace

int main(int argc, char **argv) {
  int warmup = 1;
  int rounds = 10;
  const char *json = nullptr;
  std::vector<Command> commands;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "-w" && i + 1 < argc) {
      warmup = atoi(argv[++i]);
    } else if (argument == "-r" && i + 1 < argc) {
      rounds = atoi(argv[++i]);
    } else if (argument == "--export-json" && i + 1 < argc) {
      json = argv[++i];
    } else {
      Command command;
      command.text = argument;
      std::vector<std::string> words = split_words(argument);
      for (size_t k = 0; k < words.size(); ++k) {
        if (words[k] == ">" && k + 1 < words.size()) {
          command.output = words[++k];
        } else {
          command.words.push_back(words[k]);
        }
      }
      if (command.words.empty()) {
        fprintf(stderr, "alternate: an empty command\n");
        return 2;
      }
      commands.push_back(command);
    }
  }
  if (commands.empty() || rounds < 1) {
    fprintf(stderr, "usage: alternate [-w WARMUP] [-r ROUNDS] [--export-json FILE] COMMAND...\n");
    return 2;
  }
  for (int round = -warmup; round < rounds; ++round) {
    // Forward in even rounds, backward in odd ones: A B, B A, A B, ...
    for (size_t k = 0; k < commands.size(); ++k) {
      size_t index = (round + warmup) % 2 == 0 ? k : commands.size() - 1 - k;
      if (!run_once(commands[index])) return 1;
      if (round < 0) {  // warm-up runs count for nothing
        commands[index].times.pop_back();
        commands[index].cpu.pop_back();
      }
    }
  }
  for (const Command &c : commands)
    printf("%-60s median %.6f s  min %.6f s  cpu %.6f s\n", c.text.c_str(), median(c.times),
           *std::min_element(c.times.begin(), c.times.end()), median(c.cpu));
  if (json != nullptr) {
    FILE *out = fopen(json, "w");
    if (out == nullptr) return 1;
    write_json(out, commands);
    fclose(out);
  }
  return 0;
}
