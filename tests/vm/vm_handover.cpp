// The console hand-over, taken apart step by step inside the guest of the virtual-machine tests.
//   vm-handover info
//     prints every DRM card (its driver's name), its connectors (state, preferred mode, the CRTCs
//     they can use), CRTCs (the framebuffer each scans out, its owner's size) and /dev/fb0, one
//     fact a line.
//   vm-handover show SCREEN.ppm STEP... [-- PROGRAM ARGUMENT...]
//     shows SCREEN.ppm as a presenter on the console does (DRM master, a dumb buffer on the first
//     connected connector, the terminal on standard input in graphics mode), then does the steps
//     in order and executes PROGRAM (without one it waits for SIGTERM). The steps:
//       fbcopy    the same picture drawn into /dev/fb0 (the fbdev emulation's buffer)
//       restore   the CRTC set back to what it scanned out before the picture
//       drop      DRM master dropped      keep   the card left open across the exec
//       close     the card closed         text / graphics   KDSETMODE on standard input
//       auto      VT_SETMODE VT_AUTO      process  VT_SETMODE VT_PROCESS (signals ignored)
//       sleep=MS  a pause                 mark=WORD   "@@ WORD" on the serial console
//       wait=PATH waits until the file exists
//       pan       FBIOPAN_DISPLAY on /dev/fb0 at its own offset: without a DRM master, the fbdev
//                 emulation sets its framebuffer on its CRTCs again
//       ready     READY=1 sent to $NOTIFY_SOCKET, as a unit of Type=notify is told that it started
//   vm-handover fbfill RRGGBB [pan] [put] [graphics] [seconds=N]
//     an fbdev program: the colour written into /dev/fb0's mapping, then optionally
//     FBIOPAN_DISPLAY, FBIOPUT_VSCREENINFO (forced); "@@ fbdrawn" and a pause of N seconds.
//   vm-handover heads SCREEN.ppm shared|each [seconds=N]
//     the picture on every connected connector at its preferred mode: one buffer for all of
//     them (shown at its top left on smaller ones) or one each; "@@ heads K" when shown.
//   vm-handover kd TTY text|graphics     vm-handover vt TTY auto
//     what a user or a unit could run to get a stuck console back.
#include <errno.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <signal.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>
#include <xf86drm.h>
#include <xf86drmMode.h>

#include <vector>

namespace {

void say(const char *format, ...) __attribute__((format(printf, 1, 2)));

// A line on the serial console, the tests' log.
void say(const char *format, ...) {
  char line[512];
  va_list arguments;
  va_start(arguments, format);
  int length = vsnprintf(line, sizeof line - 1, format, arguments);
  va_end(arguments);
  if (length < 0) return;
  if (length > static_cast<int>(sizeof line) - 2) length = static_cast<int>(sizeof line) - 2;
  line[length++] = '\n';
  int serial = open("/dev/ttyS0", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (serial < 0) return;
  ssize_t written = write(serial, line, static_cast<size_t>(length));
  (void)written;
  close(serial);
}

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

// An 8-bit binary PPM, as QEMU's screendump and startpic-check --screen write them.
int read_ppm(const char *path, Picture *picture) {
  FILE *file = fopen(path, "rb");
  if (file == nullptr) return 0;
  int maximum = 0;
  int ok = fscanf(file, "P6 %d %d %d", &picture->width, &picture->height, &maximum) == 3 &&
           maximum == 255 && fgetc(file) != EOF && picture->width > 0 && picture->height > 0 &&
           picture->width <= 8192 && picture->height <= 8192;
  if (ok) {
    picture->rgb.resize(static_cast<size_t>(picture->width) * picture->height * 3);
    ok = fread(picture->rgb.data(), 1, picture->rgb.size(), file) == picture->rgb.size();
  }
  fclose(file);
  return ok;
}

// The picture centred on black in 32-bit pixels 0x00RRGGBB (cut where the screen is smaller).
void draw_xrgb(const Picture &picture, uint8_t *screen, int width, int height, size_t pitch) {
  int left = (width - picture.width) / 2;
  int top = (height - picture.height) / 2;
  for (int y = 0; y < height; ++y) {
    uint32_t *row = reinterpret_cast<uint32_t *>(screen + static_cast<size_t>(y) * pitch);
    int source_y = y - top;
    for (int x = 0; x < width; ++x) {
      int source_x = x - left;
      uint32_t pixel = 0;
      if (source_y >= 0 && source_y < picture.height && source_x >= 0 && source_x < picture.width) {
        const uint8_t *rgb =
            &picture.rgb[(static_cast<size_t>(source_y) * picture.width + source_x) * 3];
        pixel = static_cast<uint32_t>(rgb[0]) << 16 | static_cast<uint32_t>(rgb[1]) << 8 | rgb[2];
      }
      row[x] = pixel;
    }
  }
}

// --- facts ---------------------------------------------------------------------------------

const char *connection_name(drmModeConnection connection) {
  return connection == DRM_MODE_CONNECTED      ? "connected"
         : connection == DRM_MODE_DISCONNECTED ? "disconnected"
                                               : "unknown";
}

void print_card(const char *path) {
  int card = open(path, O_RDWR | O_CLOEXEC);
  if (card < 0) return;
  drmVersion *version = drmGetVersion(card);
  printf("card %s driver=%s master_on_open=%d\n", path, version != nullptr ? version->name : "?",
         drmIsMaster(card));
  if (version != nullptr) drmFreeVersion(version);
  drmModeRes *resources = drmModeGetResources(card);
  if (resources == nullptr) {
    close(card);
    return;
  }
  for (int i = 0; i < resources->count_connectors; ++i) {
    drmModeConnector *connector = drmModeGetConnector(card, resources->connectors[i]);
    if (connector == nullptr) continue;
    printf("connector %u type=%u-%u %s modes=%d encoder=%u", connector->connector_id,
           connector->connector_type, connector->connector_type_id,
           connection_name(connector->connection), connector->count_modes, connector->encoder_id);
    for (int m = 0; m < connector->count_modes; ++m) {
      const drmModeModeInfo &mode = connector->modes[m];
      if (m == 0 || (mode.type & DRM_MODE_TYPE_PREFERRED)) {
        printf(" %s=%ux%u@%u", (mode.type & DRM_MODE_TYPE_PREFERRED) ? "preferred" : "first",
               mode.hdisplay, mode.vdisplay, mode.vrefresh);
      }
    }
    for (int e = 0; e < connector->count_encoders; ++e) {
      drmModeEncoder *encoder = drmModeGetEncoder(card, connector->encoders[e]);
      if (encoder == nullptr) continue;
      printf(" encoder%u_crtc=%u_possible=0x%x", encoder->encoder_id, encoder->crtc_id,
             encoder->possible_crtcs);
      drmModeFreeEncoder(encoder);
    }
    printf("\n");
    drmModeFreeConnector(connector);
  }
  for (int c = 0; c < resources->count_crtcs; ++c) {
    drmModeCrtc *crtc = drmModeGetCrtc(card, resources->crtcs[c]);
    if (crtc == nullptr) continue;
    printf("crtc %u fb=%u mode=%ux%u valid=%d", crtc->crtc_id, crtc->buffer_id, crtc->mode.hdisplay,
           crtc->mode.vdisplay, crtc->mode_valid);
    if (crtc->buffer_id != 0) {
      drmModeFB *fb = drmModeGetFB(card, crtc->buffer_id);
      if (fb != nullptr) {
        printf(" fb_size=%ux%u", fb->width, fb->height);
        drmModeFreeFB(fb);
      }
    }
    printf("\n");
    drmModeFreeCrtc(crtc);
  }
  drmModeFreeResources(resources);
  close(card);
}

int print_info(void) {
  for (int number = 0; number < 4; ++number) {
    char path[32];
    snprintf(path, sizeof path, "/dev/dri/card%d", number);
    print_card(path);
  }
  int fb = open("/dev/fb0", O_RDONLY | O_CLOEXEC);
  fb_var_screeninfo var;
  fb_fix_screeninfo fix;
  if (fb >= 0 && ioctl(fb, FBIOGET_VSCREENINFO, &var) == 0 &&
      ioctl(fb, FBIOGET_FSCREENINFO, &fix) == 0) {
    printf("fb0 id=%.16s %ux%u virtual=%ux%u offset=%u,%u bpp=%u line=%u smem=%u\n", fix.id,
           var.xres, var.yres, var.xres_virtual, var.yres_virtual, var.xoffset, var.yoffset,
           var.bits_per_pixel, fix.line_length, fix.smem_len);
  }
  if (fb >= 0) close(fb);
  return 0;
}

// --- the picture on the console, and the steps of a hand-over ----------------------------------

struct Output {
  uint32_t connector = 0;
  uint32_t crtc = 0;
  drmModeModeInfo mode;
};

// Connected connectors with their preferred mode and a CRTC of their own.
std::vector<Output> find_outputs(int card) {
  std::vector<Output> outputs;
  drmModeRes *resources = drmModeGetResources(card);
  if (resources == nullptr) return outputs;
  uint32_t taken_crtcs = 0;
  for (int i = 0; i < resources->count_connectors; ++i) {
    drmModeConnector *connector = drmModeGetConnector(card, resources->connectors[i]);
    if (connector == nullptr) continue;
    if (connector->connection == DRM_MODE_CONNECTED && connector->count_modes > 0) {
      Output output;
      output.connector = connector->connector_id;
      output.mode = connector->modes[0];
      for (int m = 0; m < connector->count_modes; ++m) {
        if (connector->modes[m].type & DRM_MODE_TYPE_PREFERRED) {
          output.mode = connector->modes[m];
          break;
        }
      }
      for (int e = 0; e < connector->count_encoders && output.crtc == 0; ++e) {
        drmModeEncoder *encoder = drmModeGetEncoder(card, connector->encoders[e]);
        if (encoder == nullptr) continue;
        for (int c = 0; c < resources->count_crtcs && c < 32; ++c) {
          if ((encoder->possible_crtcs & (1u << c)) && !(taken_crtcs & (1u << c))) {
            output.crtc = resources->crtcs[c];
            taken_crtcs |= 1u << c;
            break;
          }
        }
        drmModeFreeEncoder(encoder);
      }
      if (output.crtc != 0) outputs.push_back(output);
    }
    drmModeFreeConnector(connector);
  }
  drmModeFreeResources(resources);
  return outputs;
}

struct Buffer {
  uint32_t id = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t pitch = 0;
  uint8_t *pixels = nullptr;
};

int make_buffer(int card, uint32_t width, uint32_t height, Buffer *buffer) {
  struct drm_mode_create_dumb create;
  memset(&create, 0, sizeof create);
  create.width = width;
  create.height = height;
  create.bpp = 32;
  if (drmIoctl(card, DRM_IOCTL_MODE_CREATE_DUMB, &create) != 0) return 0;
  if (drmModeAddFB(card, width, height, 24, 32, create.pitch, create.handle, &buffer->id) != 0) {
    return 0;
  }
  struct drm_mode_map_dumb map;
  memset(&map, 0, sizeof map);
  map.handle = create.handle;
  if (drmIoctl(card, DRM_IOCTL_MODE_MAP_DUMB, &map) != 0) return 0;
  void *mapped = mmap(nullptr, create.size, PROT_READ | PROT_WRITE, MAP_SHARED, card,
                      static_cast<off_t>(map.offset));
  if (mapped == MAP_FAILED) return 0;
  buffer->pixels = static_cast<uint8_t *>(mapped);
  buffer->width = width;
  buffer->height = height;
  buffer->pitch = create.pitch;
  return 1;
}

int set_crtc(int card, const Output &output, const Buffer &buffer) {
  uint32_t connector = output.connector;
  drmModeModeInfo mode = output.mode;
  if (drmModeSetCrtc(card, output.crtc, buffer.id, 0, 0, &connector, 1, &mode) != 0) return 0;
  drmModeDirtyFB(card, buffer.id, nullptr, 0);  // drivers that copy the buffer (virtio-gpu)
  return 1;
}

// The picture drawn into the fbdev buffer's visible part. 1 when drawn.
int draw_framebuffer(const Picture &picture) {
  int fb = open("/dev/fb0", O_RDWR | O_CLOEXEC);
  if (fb < 0) return 0;
  fb_var_screeninfo var;
  fb_fix_screeninfo fix;
  int drawn = 0;
  if (ioctl(fb, FBIOGET_VSCREENINFO, &var) == 0 && ioctl(fb, FBIOGET_FSCREENINFO, &fix) == 0 &&
      var.bits_per_pixel == 32) {
    void *memory = mmap(nullptr, fix.smem_len, PROT_READ | PROT_WRITE, MAP_SHARED, fb, 0);
    if (memory != MAP_FAILED) {
      uint8_t *screen = static_cast<uint8_t *>(memory) +
                        static_cast<size_t>(var.yoffset) * fix.line_length + var.xoffset * 4u;
      draw_xrgb(picture, screen, static_cast<int>(var.xres), static_cast<int>(var.yres),
                fix.line_length);
      msync(memory, fix.smem_len, MS_SYNC);
      munmap(memory, fix.smem_len);
      drawn = 1;
    }
  }
  close(fb);
  return drawn;
}

// FBIOPAN_DISPLAY at the offset /dev/fb0 has: 0 when the kernel took it.
int pan_framebuffer(void) {
  int fb = open("/dev/fb0", O_RDWR | O_CLOEXEC);
  if (fb < 0) return -1;
  fb_var_screeninfo var;
  int result = ioctl(fb, FBIOGET_VSCREENINFO, &var) == 0 ? ioctl(fb, FBIOPAN_DISPLAY, &var) : -1;
  close(fb);
  return result;
}

int set_kd(int fd, const char *mode) {
  return ioctl(fd, KDSETMODE, strcmp(mode, "text") == 0 ? KD_TEXT : KD_GRAPHICS);
}

int set_switching(int fd, int process) {
  struct vt_mode switching;
  memset(&switching, 0, sizeof switching);
  switching.mode = process ? VT_PROCESS : VT_AUTO;
  if (process) {
    switching.relsig = SIGUSR1;
    switching.acqsig = SIGUSR2;
  }
  return ioctl(fd, VT_SETMODE, &switching);
}

// systemd's notification: one datagram of "KEY=VALUE" lines to the socket that NOTIFY_SOCKET
// names, a path or, after "@", a name in the abstract namespace. 0 when sent.
int notify_ready(void) {
  const char *address = getenv("NOTIFY_SOCKET");
  if (address == nullptr || address[0] == '\0') return -1;
  struct sockaddr_un socket_address;
  memset(&socket_address, 0, sizeof socket_address);
  socket_address.sun_family = AF_UNIX;
  size_t length = strlen(address);
  if (length >= sizeof socket_address.sun_path) return -1;
  memcpy(socket_address.sun_path, address, length);
  if (address[0] == '@') socket_address.sun_path[0] = '\0';
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  static const char kMessage[] = "READY=1\nSTATUS=The picture is on the screen";
  socklen_t size = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + length);
  ssize_t sent = sendto(fd, kMessage, sizeof kMessage - 1, MSG_NOSIGNAL,
                        reinterpret_cast<struct sockaddr *>(&socket_address), size);
  close(fd);
  return sent == static_cast<ssize_t>(sizeof kMessage - 1) ? 0 : -1;
}

void wait_for_file(const char *path) {
  while (access(path, F_OK) != 0)
    usleep(20000);
}

volatile sig_atomic_t terminated = 0;

void on_terminate(int) {
  terminated = 1;
}

// The steps of a hand-over as above; each is said on the log as it is done, with its result.
int show(const char *picture_path, char **steps) {
  Picture picture;
  if (!read_ppm(picture_path, &picture)) {
    fprintf(stderr, "vm-handover: cannot read %s\n", picture_path);
    return 2;
  }
  signal(SIGUSR1, SIG_IGN);
  signal(SIGUSR2, SIG_IGN);
  int card = open("/dev/dri/card0", O_RDWR | O_CLOEXEC);
  if (card < 0 || drmSetMaster(card) != 0) {
    say("@@ show failed master errno=%d", errno);
    return 1;
  }
  std::vector<Output> outputs = find_outputs(card);
  Buffer buffer;
  if (outputs.empty() ||
      !make_buffer(card, outputs[0].mode.hdisplay, outputs[0].mode.vdisplay, &buffer)) {
    say("@@ show failed buffer");
    return 1;
  }
  drmModeCrtc *before = drmModeGetCrtc(card, outputs[0].crtc);
  draw_xrgb(picture, buffer.pixels, static_cast<int>(buffer.width), static_cast<int>(buffer.height),
            buffer.pitch);
  ioctl(STDIN_FILENO, KDSETMODE, KD_GRAPHICS);
  int shown = set_crtc(card, outputs[0], buffer);
  say("@@ shown %d fb=%u before=%u", shown, buffer.id, before != nullptr ? before->buffer_id : 0);
  char **program = nullptr;
  for (char **step = steps; *step != nullptr; ++step) {
    const char *name = *step;
    int result = 0;
    if (strcmp(name, "--") == 0) {
      program = step + 1;
      break;
    } else if (strcmp(name, "fbcopy") == 0) {
      result = draw_framebuffer(picture) ? 0 : -1;
    } else if (strcmp(name, "restore") == 0) {
      uint32_t connector = outputs[0].connector;
      result = before != nullptr && before->buffer_id != 0
                   ? drmModeSetCrtc(card, before->crtc_id, before->buffer_id, before->x, before->y,
                                    &connector, 1, &before->mode)
                   : -1;
    } else if (strcmp(name, "drop") == 0) {
      result = drmDropMaster(card);
    } else if (strcmp(name, "keep") == 0) {
      result = fcntl(card, F_SETFD, 0);
    } else if (strcmp(name, "close") == 0) {
      result = close(card);
      card = -1;
    } else if (strcmp(name, "text") == 0 || strcmp(name, "graphics") == 0) {
      result = set_kd(STDIN_FILENO, name);
    } else if (strcmp(name, "auto") == 0 || strcmp(name, "process") == 0) {
      result = set_switching(STDIN_FILENO, strcmp(name, "process") == 0);
    } else if (strncmp(name, "sleep=", 6) == 0) {
      usleep(static_cast<useconds_t>(atoi(name + 6)) * 1000u);
    } else if (strncmp(name, "mark=", 5) == 0) {
      say("@@ %s", name + 5);
      continue;
    } else if (strncmp(name, "wait=", 5) == 0) {
      wait_for_file(name + 5);
    } else if (strcmp(name, "ready") == 0) {
      result = notify_ready();
    } else if (strcmp(name, "pan") == 0) {
      result = pan_framebuffer();
    } else {
      fprintf(stderr, "vm-handover: no step %s\n", name);
      return 2;
    }
    say("@@ step %s %d", name, result);
  }
  if (program != nullptr && program[0] != nullptr) {
    execv(program[0], program);
    say("@@ exec failed errno=%d", errno);
    return 127;
  }
  signal(SIGTERM, on_terminate);
  while (!terminated)
    pause();
  return 0;
}

// --- an fbdev program ---------------------------------------------------------------------------

int fbfill(char **arguments) {
  uint32_t colour = static_cast<uint32_t>(strtoul(arguments[0], nullptr, 16));
  int pan = 0, put = 0, seconds = 2;
  for (char **word = arguments + 1; *word != nullptr; ++word) {
    if (strcmp(*word, "pan") == 0) pan = 1;
    if (strcmp(*word, "put") == 0) put = 1;
    if (strcmp(*word, "graphics") == 0) ioctl(STDIN_FILENO, KDSETMODE, KD_GRAPHICS);
    if (strncmp(*word, "seconds=", 8) == 0) seconds = atoi(*word + 8);
  }
  int fb = open("/dev/fb0", O_RDWR | O_CLOEXEC);
  fb_var_screeninfo var;
  fb_fix_screeninfo fix;
  if (fb < 0 || ioctl(fb, FBIOGET_VSCREENINFO, &var) != 0 ||
      ioctl(fb, FBIOGET_FSCREENINFO, &fix) != 0 || var.bits_per_pixel != 32) {
    say("@@ fbdrawn 0");
    return 1;
  }
  void *memory = mmap(nullptr, fix.smem_len, PROT_READ | PROT_WRITE, MAP_SHARED, fb, 0);
  if (memory == MAP_FAILED) {
    say("@@ fbdrawn 0");
    return 1;
  }
  uint8_t *screen = static_cast<uint8_t *>(memory) +
                    static_cast<size_t>(var.yoffset) * fix.line_length + var.xoffset * 4u;
  for (uint32_t y = 0; y < var.yres; ++y) {
    uint32_t *row = reinterpret_cast<uint32_t *>(screen + static_cast<size_t>(y) * fix.line_length);
    for (uint32_t x = 0; x < var.xres; ++x)
      row[x] = colour;
  }
  msync(memory, fix.smem_len, MS_SYNC);
  int panned = pan ? ioctl(fb, FBIOPAN_DISPLAY, &var) : 0;
  int panned_errno = pan && panned != 0 ? errno : 0;
  int put_result = 0, put_errno = 0;
  if (put) {
    var.activate = FB_ACTIVATE_NOW | FB_ACTIVATE_FORCE;
    put_result = ioctl(fb, FBIOPUT_VSCREENINFO, &var);
    put_errno = put_result != 0 ? errno : 0;
  }
  say("@@ fbdrawn 1 pan=%d/%d put=%d/%d", panned, panned_errno, put_result, put_errno);
  sleep(static_cast<unsigned>(seconds));
  munmap(memory, fix.smem_len);
  close(fb);
  return 0;
}

// --- every head ---------------------------------------------------------------------------------

int heads(const char *picture_path, const char *how, int seconds) {
  Picture picture;
  if (!read_ppm(picture_path, &picture)) return 2;
  int card = open("/dev/dri/card0", O_RDWR | O_CLOEXEC);
  if (card < 0 || drmSetMaster(card) != 0) {
    say("@@ heads failed master");
    return 1;
  }
  std::vector<Output> outputs = find_outputs(card);
  int shared = strcmp(how, "shared") == 0;
  ioctl(STDIN_FILENO, KDSETMODE, KD_GRAPHICS);
  int lit = 0;
  Buffer common;
  if (shared) {
    uint32_t width = 0, height = 0;
    for (const Output &output : outputs) {
      if (output.mode.hdisplay > width) width = output.mode.hdisplay;
      if (output.mode.vdisplay > height) height = output.mode.vdisplay;
    }
    if (outputs.empty() || !make_buffer(card, width, height, &common)) return 1;
    draw_xrgb(picture, common.pixels, static_cast<int>(width), static_cast<int>(height),
              common.pitch);
  }
  for (const Output &output : outputs) {
    Buffer own;
    if (!shared) {
      if (!make_buffer(card, output.mode.hdisplay, output.mode.vdisplay, &own)) continue;
      draw_xrgb(picture, own.pixels, static_cast<int>(own.width), static_cast<int>(own.height),
                own.pitch);
    }
    int result = set_crtc(card, output, shared ? common : own);
    say("@@ head connector=%u crtc=%u mode=%ux%u set=%d", output.connector, output.crtc,
        output.mode.hdisplay, output.mode.vdisplay, result);
    lit += result;
  }
  say("@@ heads %d", lit);
  sleep(static_cast<unsigned>(seconds));
  ioctl(STDIN_FILENO, KDSETMODE, KD_TEXT);
  close(card);  // the last close gives the CRTCs back to the fbdev emulation
  return lit > 0 ? 0 : 1;
}

int tty_command(const char *tty, const char *what, const char *value) {
  int fd = open(tty, O_RDWR | O_NOCTTY);
  if (fd < 0) return 1;
  int result = strcmp(what, "kd") == 0 ? set_kd(fd, value) : set_switching(fd, 0);
  close(fd);
  return result == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "info") == 0) return print_info();
  if (argc >= 3 && strcmp(argv[1], "show") == 0) return show(argv[2], argv + 3);
  if (argc >= 3 && strcmp(argv[1], "fbfill") == 0) return fbfill(argv + 2);
  if (argc >= 4 && strcmp(argv[1], "heads") == 0) {
    int seconds = argc >= 5 && strncmp(argv[4], "seconds=", 8) == 0 ? atoi(argv[4] + 8) : 3;
    return heads(argv[2], argv[3], seconds);
  }
  if (argc == 4 && (strcmp(argv[1], "kd") == 0 || strcmp(argv[1], "vt") == 0)) {
    return tty_command(argv[2], argv[1], argv[3]);
  }
  fprintf(stderr,
          "usage: vm-handover info | show SCREEN.ppm STEP... [-- PROGRAM...] |\n"
          "       fbfill RRGGBB [pan] [put] [graphics] [seconds=N] |\n"
          "       heads SCREEN.ppm shared|each [seconds=N] | kd TTY text|graphics | vt TTY auto\n");
  return 2;
}
