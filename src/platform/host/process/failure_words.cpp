// The words of the failure lines: the reason a file does not open, and what is said of a picture
// that is not shown.
#include "platform/host/process/failure_words.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/bytes.h"
#include "platform/host/files/files.h"
#include "platform/host/picture/png_picture.h"
#include "platform/platform.h"

namespace {

// Puts failures into words. One function finds out why a file name does not open by going through
// the steps of an open again; the other composes a picture's line and asks the first for the
// reason when the picture file did not open. Neither prints: the line goes into the caller's
// buffer, and the reason may be strerror's own text, to be used before the next strerror call.
constexpr size_t kHostPathSize = 4096;

}  // namespace

const char *open_failure_reason(const char *name) {
  char resolved[kHostPathSize];
  if (strlen(name) >= kPathHolderSize) return strerror(ENAMETOOLONG);
  struct stat status;
  // The name as given comes first; only ENOENT leads on to resolve_name, any other error is
  // already the reason.
  if (stat(name, &status) == 0) {
    snprintf(resolved, sizeof resolved, "%s", name);
  } else if (errno != ENOENT) {
    return strerror(errno);  // a loop of links, a folder that may not be entered, ...
  } else if (!resolve_name(name, resolved, sizeof resolved)) {
    return strerror(ENOENT);
  }
  if (stat(resolved, &status) != 0) return strerror(errno);
  if (S_ISDIR(status.st_mode)) return strerror(EISDIR);
  if (!S_ISREG(status.st_mode)) return "not a regular file";
  // stat needs no read permission on the file itself, so only a real open brings out EACCES.
  // O_NONBLOCK keeps it from waiting should a FIFO have taken the file's place since the stat.
  int descriptor = open(resolved, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return strerror(errno);
  close(descriptor);
  return "cannot be read";
}

void picture_failure_words(int16_t kind, const char *file, const char *shown, int32_t detail,
                           char *line, size_t size) {
  // An unknown kind leaves this empty string, so size must be at least 1.
  line[0] = '\0';
  switch (kind) {
    case kFailurePictureNotOpened:
      if (detail >= 0) {
        snprintf(line, size, "cannot open picture %s: %s", shown, open_failure_reason(file));
      } else if (strspn(file, "@") == strlen(file)) {
        snprintf(line, size, "no picture file named in \"%s\"", shown);
      } else {
        snprintf(line, size, "cannot open picture %s: %s", shown, strerror(ENAMETOOLONG));
      }
      break;
    case kFailurePictureNotPcx:
      snprintf(line, size, "%s is no PCX file", shown);
      break;
    case kFailurePictureNoPalette:
      // A detail of 24 is reported as 24-bit colour; 8 or less means the palette is what is
      // lacking.
      if (detail > 8) {
        snprintf(line, size,
                 "%s cannot be shown: %d-bit colour (pictures of 2, 16 or 256 colours are shown)",
                 shown, static_cast<int>(detail));
      } else {
        snprintf(line, size, "%s cannot be shown: no 256-colour palette at its end", shown);
      }
      break;
    case kFailurePictureNoMemory:
      snprintf(line, size, "%s cannot be shown: no memory for a scan line of %d bytes", shown,
               static_cast<int>(detail));
      break;
    case kFailurePictureScanLine:
      snprintf(line, size, "%s cannot be shown: scan line %d is damaged or cut short", shown,
               static_cast<int>(detail));
      break;
    case kFailurePicturePackedPixels:
      snprintf(line, size,
               "%s cannot be shown: packed pixels (several bits of a pixel in one plane); scan "
               "line %d does not decode",
               shown, static_cast<int>(detail));
      break;
    // These three kinds share one wording; only detail tells them apart.
    case kFailurePictureDamaged:
    case kFailurePictureTooLarge:
    case kFailurePictureNoDecoder: {
      // The host's other format is PNG: detail is the decoder's reason, and a size refused is
      // the one of the header that it last read.
      char reason[256];
      png_failure_reason(static_cast<int16_t>(detail), png_last_header(), reason, sizeof reason);
      snprintf(line, size, "PNG picture %s cannot be shown: %s", shown, reason);
      break;
    }
    default:
      break;
  }
}
