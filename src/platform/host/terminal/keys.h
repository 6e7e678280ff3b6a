// Terminal input to PC keystrokes: pure functions over a byte buffer, so that every sequence a
// terminal sends (xterm, VT220, rxvt, the Linux console, UTF-8 text) is decoded and tested without
// a terminal. The keyboard layer feeds them what the terminal has delivered so far.
#ifndef STARTPIC_PLATFORM_HOST_TERMINAL_KEYS_H
#define STARTPIC_PLATFORM_HOST_TERMINAL_KEYS_H

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

enum KeyDecodeResult : int {
  kKeyNeedMore = 0,      // the bytes begin a sequence that is not complete yet (or there are none)
  kKeyDelivered = 1,     // key holds a keystroke; consumed bytes belong to it
  kKeySwallowed = 2,     // consumed bytes form a sequence that is no PC key: dropped whole
  kKeyReportOpened = 3,  // consumed bytes open a report (below); its rest goes to report_takes
};

// The longest key sequence the decoder ever waits for; a control sequence that runs longer is
// taken for a report.
constexpr size_t kLongestKeySequence = 32;

// Decodes the keystroke at the start of bytes. settled is 1 when no further byte is coming soon
// (the short wait after an Esc ran out): an incomplete sequence is then decided (a lone Esc is the
// Esc key) instead of answering kKeyNeedMore. With length > 0 and settled, the result is never
// kKeyNeedMore. consumed is set for every result but kKeyNeedMore.
KeyDecodeResult decode_terminal_key(const uint8_t *bytes, size_t length, int settled,
                                    KeyStroke *key, size_t *consumed);

// A report is what a terminal sends that no key is: an answer to a query (the device attributes
// "CSI ? ... c", the graphics attributes "CSI ? ... S", a kitty graphics answer "ESC _ G ...
// ESC \"), a mouse report, a control sequence longer than any key. CSI, APC and ST may come in
// their 8-bit forms (9Bh, 9Fh, 9Ch). However long a report is and however its bytes are spread
// over time, it is followed byte by byte and never stored: decode_terminal_key tells where one
// opens, report_takes whether each following byte still belongs to it.
enum ReportPart : uint8_t {
  kReportEnded = 0,     // no report is open
  kReportSequence,      // a control sequence's parameter and intermediate bytes, up to its final
  kReportString,        // a string, up to ST
  kReportStringEscape,  // an ESC in a string: ST when "\" follows
  kReportMouseData,     // the data bytes of an X10 mouse report (ESC [ M and three bytes)
};

struct Report {
  uint8_t part;    // a ReportPart
  uint8_t marker;  // a control sequence's private marker ("?" in the answers asked), else 0
  uint8_t final;   // a control sequence that has ended: its final byte (0 when broken off)
  uint8_t left;    // mouse data bytes still to come
};

// The report that opening bytes begin: the bytes consumed with kKeyReportOpened.
Report report_opened(const uint8_t *opening, size_t length);

enum ReportStep : int {
  kReportBrokenOff = 0,    // the report ended before byte: byte is input of its own
  kReportTook = 1,         // byte belongs to the report (part is kReportEnded after its last)
  kReportBrokenAtEsc = 2,  // the string ended at its ESC: that ESC and byte are input
};

// Follows an open report with its next byte. A report that is not open takes nothing.
ReportStep report_takes(Report *report, uint8_t byte);

#endif
