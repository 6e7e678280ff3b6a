// The readiness datagram: socket, sendto, close.
#include "platform/host/process/notify.h"

#include <errno.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int ready_sent = 0;

// The socket address that text names, and its length: a path as it is (its terminating zero
// counted, as systemd counts it), or after "@" a name in the abstract namespace (a zero byte
// first, the length the name's alone). 0 for anything else (empty, too long, another family).
socklen_t notify_address(const char *text, struct sockaddr_un *address) {
  memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  size_t length = strlen(text);
  if (length < 2 || (text[0] != '/' && text[0] != '@') || length >= sizeof address->sun_path) {
    return 0;
  }
  memcpy(address->sun_path, text, length);
  if (text[0] == '@') {
    address->sun_path[0] = '\0';
    return static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + length);
  }
  return static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + length + 1);
}

}  // namespace

void notify_ready(void) {
  if (ready_sent) return;
  ready_sent = 1;
  const char *text = getenv("NOTIFY_SOCKET");
  if (text == nullptr) return;
  struct sockaddr_un address;
  socklen_t length = notify_address(text, &address);
  if (length == 0) return;
  int saved_errno = errno;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    static const char kReady[] = "READY=1";
    // A listener that is gone or full loses the message; the run goes on as without systemd.
    sendto(fd, kReady, sizeof kReady - 1, MSG_NOSIGNAL | MSG_DONTWAIT,
           reinterpret_cast<const struct sockaddr *>(&address), length);
    close(fd);
  }
  errno = saved_errno;
}
