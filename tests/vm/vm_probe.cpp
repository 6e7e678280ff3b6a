// A program that the virtual-machine tests run inside the guest.
//   vm-probe console TTY
//     prints the terminal's mode and switching, "kd=text vt=auto" and the like.
//   vm-probe take SECONDS REPORT
//     plays the program that a stay line hands the screen to: writes into REPORT what it finds
//     (the files of a DRM card it inherited, whether the CRTC shows a picture and whether that
//     card has a master, the terminal's mode), waits SECONDS, then takes the display as a
//     compositor would (DRM master, its own buffer in a solid colour, KD_GRAPHICS; without a
//     DRM card the colour goes into /dev/fb0), says "@@ drawing" before and "@@ taken 1" after
//     on the serial console (the tests' log), shows it a second and ends with text mode, as
//     such programs do.
//   vm-probe frame PPM
//     the peer of startpic's console benchmark, the least a program does to show a picture: the
//     frame of a binary PPM (P6, 8 bits) put on the screen through a DRM dumb buffer, grown by
//     the largest whole multiple that fits and centred on black (as the console presenters place
//     it with STARTPIC_SCALE=whole),
//     then a wait for a key on stdin, polled once a second as startpic's wait does.
//   vm-probe frame PNG
//     the same for a PNG no larger than the screen (a name ending in .png): libpng's simplified
//     reader decodes it straight into the dumb buffer as 32-bit pixels, centred on black.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <png.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>
#include <xf86drm.h>
#include <xf86drmMode.h>

namespace {

constexpr uint32_t kTakenColour = 0x00336699;

const char *kd_name(int mode) {
  return mode == KD_TEXT ? "text" : mode == KD_GRAPHICS ? "graphics" : "other";
}

int print_console(const char *tty) {
  int fd = open(tty, O_RDONLY | O_NOCTTY);
  int kd = -1;
  struct vt_mode mode;
  if (fd < 0 || ioctl(fd, KDGETMODE, &kd) != 0 || ioctl(fd, VT_GETMODE, &mode) != 0) {
    printf("kd=unknown vt=unknown\n");
    return 1;
  }
  printf("kd=%s vt=%s\n", kd_name(kd), mode.mode == VT_AUTO ? "auto" : "process");
  return 0;
}

// The inherited descriptors that name a DRM card, as "fd=N" words.
void report_inherited(FILE *report, int *inherited) {
  *inherited = -1;
  DIR *fds = opendir("/proc/self/fd");
  if (fds == nullptr) return;
  int own = dirfd(fds);
  while (struct dirent *entry = readdir(fds)) {
    int fd = atoi(entry->d_name);
    if (entry->d_name[0] == '.' || fd == own) continue;
    char link[64];
    char target[256];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0) continue;
    target[length] = '\0';
    if (strncmp(target, "/dev/dri/", 9) == 0) {
      int flags = fcntl(fd, F_GETFD);
      fprintf(report, "inherited=%s fd=%d cloexec=%d master=%d\n", target, fd,
              (flags & FD_CLOEXEC) ? 1 : 0, drmIsMaster(fd));
      *inherited = fd;
    }
  }
  closedir(fds);
}

struct Output {
  uint32_t connector;
  uint32_t crtc;
  drmModeModeInfo mode;
  uint32_t shown_buffer;  // what the CRTC scans out now; 0 when off
};

int find_output(int card, Output *output) {
  drmModeRes *resources = drmModeGetResources(card);
  if (resources == nullptr) return 0;
  int found = 0;
  for (int i = 0; i < resources->count_connectors && !found; ++i) {
    drmModeConnector *connector = drmModeGetConnector(card, resources->connectors[i]);
    if (connector == nullptr) continue;
    if (connector->connection == DRM_MODE_CONNECTED && connector->count_modes > 0) {
      drmModeEncoder *encoder = drmModeGetEncoder(
          card, connector->encoder_id != 0 ? connector->encoder_id : connector->encoders[0]);
      if (encoder != nullptr) {
        output->crtc = encoder->crtc_id != 0 ? encoder->crtc_id : resources->crtcs[0];
        drmModeFreeEncoder(encoder);
        output->connector = connector->connector_id;
        output->mode = connector->modes[0];
        drmModeCrtc *crtc = drmModeGetCrtc(card, output->crtc);
        output->shown_buffer = crtc != nullptr ? crtc->buffer_id : 0;
        if (crtc != nullptr) drmModeFreeCrtc(crtc);
        found = 1;
      }
    }
    drmModeFreeConnector(connector);
  }
  drmModeFreeResources(resources);
  return found;
}

// A dumb buffer of the mode's size made a framebuffer and mapped: 1 when made.
struct DumbBuffer {
  uint32_t id;
  uint32_t width, height, pitch;
  uint8_t *pixels;
};

int make_dumb_buffer(int card, const drmModeModeInfo &mode, DumbBuffer *dumb) {
  struct drm_mode_create_dumb create;
  memset(&create, 0, sizeof create);
  create.width = mode.hdisplay;
  create.height = mode.vdisplay;
  create.bpp = 32;
  if (drmIoctl(card, DRM_IOCTL_MODE_CREATE_DUMB, &create) != 0) return 0;
  if (drmModeAddFB(card, create.width, create.height, 24, 32, create.pitch, create.handle,
                   &dumb->id) != 0) {
    return 0;
  }
  struct drm_mode_map_dumb map;
  memset(&map, 0, sizeof map);
  map.handle = create.handle;
  if (drmIoctl(card, DRM_IOCTL_MODE_MAP_DUMB, &map) != 0) return 0;
  void *pixels = mmap(nullptr, create.size, PROT_READ | PROT_WRITE, MAP_SHARED, card, map.offset);
  if (pixels == MAP_FAILED) return 0;
  dumb->width = create.width;
  dumb->height = create.height;
  dumb->pitch = create.pitch;
  dumb->pixels = static_cast<uint8_t *>(pixels);
  return 1;
}

// The buffer on the output's CRTC in mode: 1 when shown.
int show_buffer(int card, const Output &output, const drmModeModeInfo &mode,
                const DumbBuffer &dumb) {
  uint32_t connector = output.connector;
  drmModeModeInfo shown_mode = mode;
  if (drmModeSetCrtc(card, output.crtc, dumb.id, 0, 0, &connector, 1, &shown_mode) != 0) return 0;
  drmModeDirtyFB(card, dumb.id, nullptr, 0);
  return 1;
}

// Master, a dumb buffer in one colour on the CRTC: 1 when shown.
int show_colour(int card, const Output &output) {
  DumbBuffer dumb;
  if (drmSetMaster(card) != 0 || !make_dumb_buffer(card, output.mode, &dumb)) return 0;
  for (uint32_t y = 0; y < dumb.height; ++y) {
    uint32_t *row = reinterpret_cast<uint32_t *>(dumb.pixels + y * dumb.pitch);
    for (uint32_t x = 0; x < dumb.width; ++x)
      row[x] = kTakenColour;
  }
  return show_buffer(card, output, output.mode, dumb);
}

// Without a DRM card: the colour written into the framebuffer, as a program drawing there would.
int fill_framebuffer(void) {
  int fb = open("/dev/fb0", O_RDWR | O_CLOEXEC);
  if (fb < 0) return 0;
  struct fb_var_screeninfo var;
  struct fb_fix_screeninfo fix;
  int filled = 0;
  if (ioctl(fb, FBIOGET_VSCREENINFO, &var) == 0 && ioctl(fb, FBIOGET_FSCREENINFO, &fix) == 0 &&
      var.bits_per_pixel == 32) {
    void *memory = mmap(nullptr, fix.smem_len, PROT_READ | PROT_WRITE, MAP_SHARED, fb, 0);
    if (memory != MAP_FAILED) {
      uint8_t *screen = static_cast<uint8_t *>(memory) + var.yoffset * fix.line_length;
      for (uint32_t y = 0; y < var.yres; ++y) {
        uint32_t *row = reinterpret_cast<uint32_t *>(screen + y * fix.line_length);
        for (uint32_t x = 0; x < var.xres; ++x)
          row[x] = kTakenColour;
      }
      msync(memory, fix.smem_len, MS_SYNC);
      munmap(memory, fix.smem_len);
      filled = 1;
    }
  }
  close(fb);
  return filled;
}

// A line on the serial console, the tests' log.
void say(const char *line) {
  int serial = open("/dev/ttyS0", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (serial < 0) return;
  ssize_t written = write(serial, line, strlen(line));
  (void)written;
  close(serial);
}

int take(int seconds, const char *report_path) {
  FILE *report = fopen(report_path, "w");
  if (report == nullptr) return 1;
  int kd = -1;
  ioctl(STDIN_FILENO, KDGETMODE, &kd);
  struct vt_mode switching;
  int have_switching = ioctl(STDIN_FILENO, VT_GETMODE, &switching) == 0;
  fprintf(report, "kd=%s vt=%s\n", kd_name(kd),
          !have_switching             ? "unknown"
          : switching.mode == VT_AUTO ? "auto"
                                      : "process");
  int inherited = -1;
  report_inherited(report, &inherited);
  int card = open("/dev/dri/card0", O_RDWR | O_CLOEXEC);
  Output output;
  memset(&output, 0, sizeof output);
  if (card >= 0 && find_output(card, &output)) {
    fprintf(report, "crtc_shows_buffer=%d\n", output.shown_buffer != 0 ? 1 : 0);
    fprintf(report, "master_on_open=%d\n", drmIsMaster(card));
  }
  fflush(report);
  sleep(static_cast<unsigned>(seconds));
  say("@@ drawing\n");  // before the screen changes: the tests read the log after a dump
  ioctl(STDIN_FILENO, KDSETMODE, KD_GRAPHICS);
  int shown = card >= 0 ? show_colour(card, output) : fill_framebuffer();
  fprintf(report, "taken=%d\n", shown);
  fclose(report);
  say(shown ? "@@ taken 1\n" : "@@ taken 0\n");
  sleep(1);
  ioctl(STDIN_FILENO, KDSETMODE, KD_TEXT);
  if (card >= 0) close(card);
  if (inherited >= 0) close(inherited);
  return shown ? 0 : 1;
}

// The pixels of a binary PPM of 8-bit components, or null.
uint8_t *read_ppm(const char *path, uint32_t *width, uint32_t *height) {
  FILE *file = fopen(path, "rb");
  if (file == nullptr) return nullptr;
  unsigned w = 0, h = 0, maximum = 0;
  uint8_t *pixels = nullptr;
  if (fscanf(file, "P6 %u %u %u", &w, &h, &maximum) == 3 && maximum == 255 && fgetc(file) != EOF &&
      w > 0 && h > 0) {
    size_t size = static_cast<size_t>(w) * h * 3;
    pixels = static_cast<uint8_t *>(malloc(size));
    if (pixels != nullptr && fread(pixels, 1, size, file) != size) {
      free(pixels);
      pixels = nullptr;
    }
  }
  fclose(file);
  *width = w;
  *height = h;
  return pixels;
}

// The frame's RGB pixels grown by the largest whole multiple that fits, centred on black.
void put_frame(const uint8_t *pixels, uint32_t width, uint32_t height, const DumbBuffer &dumb) {
  uint32_t scale =
      dumb.width / width < dumb.height / height ? dumb.width / width : dumb.height / height;
  if (scale == 0) scale = 1;
  uint32_t left = dumb.width > width * scale ? (dumb.width - width * scale) / 2 : 0;
  uint32_t top = dumb.height > height * scale ? (dumb.height - height * scale) / 2 : 0;
  for (uint32_t y = 0; y < dumb.height; ++y) {
    uint32_t *row = reinterpret_cast<uint32_t *>(dumb.pixels + y * dumb.pitch);
    for (uint32_t x = 0; x < dumb.width; ++x) {
      uint32_t colour = 0;
      if (y >= top && x >= left && (y - top) / scale < height && (x - left) / scale < width) {
        const uint8_t *rgb = pixels + (((y - top) / scale) * width + (x - left) / scale) * 3;
        colour = static_cast<uint32_t>(rgb[0]) << 16 | rgb[1] << 8 | rgb[2];
      }
      row[x] = colour;
    }
  }
}

// The PNG decoded by libpng into the buffer, centred on black: 1 when it fits and is decoded.
int decode_png_into(const char *path, const DumbBuffer &dumb) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return 0;
  // Blue, green, red and alpha bytes: the buffer's XRGB in memory, the alpha byte unused.
  image.format = PNG_FORMAT_BGRA;
  if (image.width > dumb.width || image.height > dumb.height) {
    png_image_free(&image);
    return 0;
  }
  uint32_t left = (dumb.width - image.width) / 2;
  uint32_t top = (dumb.height - image.height) / 2;
  if (left > 0 || top > 0) memset(dumb.pixels, 0, static_cast<size_t>(dumb.pitch) * dumb.height);
  uint8_t *start = dumb.pixels + static_cast<size_t>(top) * dumb.pitch + left * 4;
  // The row stride counts samples: of 8 bits each, the pitch in bytes.
  return png_image_finish_read(&image, nullptr, start, static_cast<png_int_32>(dumb.pitch),
                               nullptr);
}

int frame(const char *ppm) {
  size_t length = strlen(ppm);
  int png = length > 4 && strcmp(ppm + length - 4, ".png") == 0;
  uint32_t width = 0, height = 0;
  uint8_t *pixels = png ? nullptr : read_ppm(ppm, &width, &height);
  int card = open("/dev/dri/card0", O_RDWR | O_CLOEXEC);
  Output output;
  memset(&output, 0, sizeof output);
  if ((!png && pixels == nullptr) || card < 0 || !find_output(card, &output) ||
      drmSetMaster(card) != 0) {
    return 1;
  }
  // The mode the console shows, as startpic keeps it; the console's own buffer goes back on the
  // screen at the end.
  drmModeCrtc *console = drmModeGetCrtc(card, output.crtc);
  if (console != nullptr && console->mode_valid) output.mode = console->mode;
  DumbBuffer dumb;
  if (!make_dumb_buffer(card, output.mode, &dumb)) return 1;
  if (png) {
    if (!decode_png_into(ppm, dumb)) return 1;
  } else {
    put_frame(pixels, width, height, dumb);
  }
  if (!show_buffer(card, output, output.mode, dumb)) return 1;
  // The key is taken as it is typed and not echoed, as startpic takes it.
  struct termios settings, keys;
  int terminal = tcgetattr(STDIN_FILENO, &settings) == 0;
  if (terminal) {
    keys = settings;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &keys);
  }
  for (;;) {
    struct pollfd request = {STDIN_FILENO, POLLIN, 0};
    int ready = poll(&request, 1, 1000);
    if (ready > 0) break;
  }
  char key;
  ssize_t got = read(STDIN_FILENO, &key, 1);
  (void)got;
  if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &settings);
  if (console != nullptr && console->buffer_id != 0) {
    uint32_t connector = output.connector;
    drmModeSetCrtc(card, console->crtc_id, console->buffer_id, console->x, console->y, &connector,
                   1, &console->mode);
  }
  close(card);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && strcmp(argv[1], "console") == 0) return print_console(argv[2]);
  if (argc == 4 && strcmp(argv[1], "take") == 0) return take(atoi(argv[2]), argv[3]);
  if (argc == 3 && strcmp(argv[1], "frame") == 0) return frame(argv[2]);
  fprintf(stderr,
          "usage: vm-probe console TTY | vm-probe take SECONDS REPORT | vm-probe frame PPM\n");
  return 2;
}
