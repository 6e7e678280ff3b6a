// The trailer of a script appended to an executable: "ZAKCOMPINF:" and the script's start offset
// as digits. Shared by the script location and the companion tools, so that all read it alike.
#include "base/fields.h"
#include "platform/platform.h"
#include "script/reader.h"
#include "startup/startup.h"

int32_t read_trailer(int16_t handle, int32_t *marker_offset) {
  char line[kLineHolderSize];
  *marker_offset = -1;
  // A file too short to seek 17 bytes back holds no trailer.
  if (file_seek(handle, -kTrailerSize, kSeekEnd) < 0) return 0;
  int32_t found = find_text(handle, kTrailerMarker, 1);
  if (found < 0) return 0;
  *marker_offset = found;
  file_seek(handle, kTrailerMarkerLength, kSeekCurrent);
  read_line(handle, line);
  int32_t start = parse_long(line);
  return start > 0 ? start : 0;
}
