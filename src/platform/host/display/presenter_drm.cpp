// The DRM presenter: the Linux console's screen through the kernel's mode setting, as boot
// splashes draw it. Every connected connector (a head) shows the picture at its preferred mode,
// each from a dumb buffer of its own size (plain memory the display scans out, no GPU, no GL);
// heads of the same size share one buffer, drawn once, each size with the scaler prepared for it
// (display/frame_scale.h). libdrm is loaded with dlopen at the first
// graphics switch, so that the program runs without it and a run without a picture never loads
// it. What each head showed before (normally the framebuffer console's buffer) is put back at
// text mode, exit and on every fatal signal; with the picture kept for a started program the
// console's buffer gets the picture too and is put on the heads (drm_close), so that a program
// that draws through /dev/fb0 and one that sets its own mode both find it (docs/console.md).
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/display/console.h"
#include "platform/host/display/drm_symbols.h"
#include "platform/host/display/fbdev.h"
#include "platform/host/display/frame_scale.h"
#include "platform/host/display/presenter.h"
#include "platform/host/display/shown_image.h"
#include "platform/host/process/library.h"
#include "platform/platform.h"
#include "platform/vga/vga.h"

namespace {

constexpr int kMostCards = 16;  // /dev/dri/card0 ... card15
constexpr int kMostHeads = 8;   // heads lit at once; further connectors are left as they are

struct DrmBuffer {
  int width = 0;
  int height = 0;
  uint32_t handle = 0;
  uint32_t id = 0;
  uint32_t pitch = 0;
  uint64_t size = 0;
  uint8_t *pixels = nullptr;
  ScreenPainter painter = {};  // the image on the buffer, prepared for its size
  uint32_t drawn_serial = 0;   // the frame it holds (0: none), so that a change is drawn alone
};

struct DrmHead {
  uint32_t connector_id = 0;
  uint32_t crtc_id = 0;
  drmModeModeInfo mode = {};
  int buffer = 0;  // in DrmState::buffers
  // What the CRTC showed before, ready to be set again from a signal handler.
  struct drm_mode_crtc saved_crtc = {};
  uint32_t saved_connector_id = 0;
};

// Why no card was taken, the most telling reason first: access to a card beats a card without
// a screen, which beats no card at all.
enum CardTrouble { kTroubleNone, kTroubleNoDevice, kTroubleNoScreen, kTroubleAccess };

// Everything of the presenter: libdrm, and the screen while the presenter has it.
struct DrmState {
  Library library = library_of("libdrm.so.2", RTLD_NOW | RTLD_LOCAL, kDrmSymbols, &lib, "drm");
  DrmFunctions lib = {};
  int card = -1;
  DrmHead heads[kMostHeads];
  int head_count = 0;
  DrmBuffer buffers[kMostHeads];
  int buffer_count = 0;
  // /dev/fb0 when it is this card's fbdev emulation: the picture is drawn there too.
  FbDevice console_copy;
  ScreenPainter copy_painter = {};  // the image on the console's buffer, prepared for its size
  uint32_t copy_serial = 0;
  volatile sig_atomic_t master = 0;  // this process is DRM master on card
  volatile sig_atomic_t shown = 0;   // our buffers are on the CRTCs
  CardTrouble trouble = kTroubleNone;
  char why[256] = "";
};

DrmState drm_state;

void note_trouble(DrmState *drm, CardTrouble trouble, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

void note_trouble(DrmState *drm, CardTrouble trouble, const char *format, ...) {
  if (trouble <= drm->trouble) return;
  drm->trouble = trouble;
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(drm->why, sizeof drm->why, format, arguments);
  va_end(arguments);
}

// A CRTC that can drive the connector and that no head has yet: the one it drives now, else the
// first its encoders allow. 0 when none is left.
uint32_t crtc_for(DrmState *drm, const drmModeRes *resources, const drmModeConnector *connector,
                  uint32_t *taken) {
  int count = resources->count_crtcs < 32 ? resources->count_crtcs : 32;
  if (connector->encoder_id != 0) {
    drmModeEncoder *encoder = drm->lib.drmModeGetEncoder(drm->card, connector->encoder_id);
    if (encoder != nullptr) {
      uint32_t current = encoder->crtc_id;
      drm->lib.drmModeFreeEncoder(encoder);
      for (int c = 0; c < count && current != 0; ++c) {
        if (resources->crtcs[c] == current && !(*taken & (1u << c))) {
          *taken |= 1u << c;
          return current;
        }
      }
    }
  }
  for (int e = 0; e < connector->count_encoders; ++e) {
    drmModeEncoder *encoder = drm->lib.drmModeGetEncoder(drm->card, connector->encoders[e]);
    if (encoder == nullptr) continue;
    uint32_t possible = encoder->possible_crtcs;
    drm->lib.drmModeFreeEncoder(encoder);
    for (int c = 0; c < count; ++c) {
      if ((possible & (1u << c)) && !(*taken & (1u << c))) {
        *taken |= 1u << c;
        return resources->crtcs[c];
      }
    }
  }
  return 0;
}

// Every connected connector with a mode and a CRTC of its own, at its preferred mode (else its
// first). The number of heads found.
int choose_heads(DrmState *drm) {
  drm->head_count = 0;
  drmModeRes *resources = drm->lib.drmModeGetResources(drm->card);
  if (resources == nullptr) return 0;
  uint32_t taken = 0;
  for (int i = 0; i < resources->count_connectors && drm->head_count < kMostHeads; ++i) {
    drmModeConnector *connector = drm->lib.drmModeGetConnector(drm->card, resources->connectors[i]);
    if (connector == nullptr) continue;
    if (connector->connection == DRM_MODE_CONNECTED && connector->count_modes > 0) {
      uint32_t crtc = crtc_for(drm, resources, connector, &taken);
      if (crtc != 0) {
        DrmHead *head = &drm->heads[drm->head_count++];
        head->mode = connector->modes[0];
        for (int m = 0; m < connector->count_modes; ++m) {
          if (connector->modes[m].type & DRM_MODE_TYPE_PREFERRED) {
            head->mode = connector->modes[m];
            break;
          }
        }
        head->connector_id = connector->connector_id;
        head->crtc_id = crtc;
      }
    }
    drm->lib.drmModeFreeConnector(connector);
  }
  drm->lib.drmModeFreeResources(resources);
  return drm->head_count;
}

// Keeps what the head's CRTC shows now, as the SETCRTC request that puts it back (off when it
// showed nothing).
void save_crtc(DrmState *drm, DrmHead *head) {
  memset(&head->saved_crtc, 0, sizeof head->saved_crtc);
  head->saved_crtc.crtc_id = head->crtc_id;
  drmModeCrtc *crtc = drm->lib.drmModeGetCrtc(drm->card, head->crtc_id);
  if (crtc == nullptr) return;
  if (crtc->buffer_id != 0 && crtc->mode_valid) {
    head->saved_connector_id = head->connector_id;
    head->saved_crtc.set_connectors_ptr = reinterpret_cast<uintptr_t>(&head->saved_connector_id);
    head->saved_crtc.count_connectors = 1;
    head->saved_crtc.fb_id = crtc->buffer_id;
    head->saved_crtc.x = crtc->x;
    head->saved_crtc.y = crtc->y;
    head->saved_crtc.mode_valid = 1;
    static_assert(sizeof head->saved_crtc.mode == sizeof crtc->mode, "the same mode record");
    memcpy(&head->saved_crtc.mode, &crtc->mode, sizeof head->saved_crtc.mode);
  }
  drm->lib.drmModeFreeCrtc(crtc);
}

int create_buffer(DrmState *drm, DrmBuffer *buffer) {
  struct drm_mode_create_dumb create;
  memset(&create, 0, sizeof create);
  create.width = static_cast<uint32_t>(buffer->width);
  create.height = static_cast<uint32_t>(buffer->height);
  create.bpp = 32;
  if (drm->lib.drmIoctl(drm->card, DRM_IOCTL_MODE_CREATE_DUMB, &create) != 0) return 0;
  buffer->handle = create.handle;
  buffer->pitch = create.pitch;
  buffer->size = create.size;
  if (drm->lib.drmModeAddFB(drm->card, create.width, create.height, 24, 32, buffer->pitch,
                            buffer->handle, &buffer->id) != 0) {
    buffer->id = 0;
    return 0;
  }
  struct drm_mode_map_dumb map;
  memset(&map, 0, sizeof map);
  map.handle = buffer->handle;
  if (drm->lib.drmIoctl(drm->card, DRM_IOCTL_MODE_MAP_DUMB, &map) != 0) return 0;
  // Populated at once: the kernel maps the whole buffer in one go instead of at a fault per page
  // of the first frame.
  void *mapped = mmap(nullptr, buffer->size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
                      drm->card, static_cast<off_t>(map.offset));
  if (mapped == MAP_FAILED) return 0;
  buffer->pixels = static_cast<uint8_t *>(mapped);
  return 1;
}

// A buffer for each head: the one of an earlier head of the same size, else a new one. 1 when
// every head has one.
int create_buffers(DrmState *drm) {
  for (int h = 0; h < drm->head_count; ++h) {
    DrmHead *head = &drm->heads[h];
    int width = head->mode.hdisplay;
    int height = head->mode.vdisplay;
    int found = -1;
    for (int b = 0; b < drm->buffer_count && found < 0; ++b) {
      if (drm->buffers[b].width == width && drm->buffers[b].height == height) found = b;
    }
    if (found < 0) {
      found = drm->buffer_count++;
      DrmBuffer *buffer = &drm->buffers[found];
      buffer->width = width;
      buffer->height = height;
      if (!create_buffer(drm, buffer) ||
          !screen_painter_prepare(&buffer->painter, scale_mode_from_environment(), width, height)) {
        return 0;
      }
    }
    head->buffer = found;
  }
  return 1;
}

// Every head set back to what its CRTC showed before the picture (as master). 1 when each was.
int restore_heads(DrmState *drm) {
  int all = 1;
  for (int h = 0; h < drm->head_count; ++h) {
    if (ioctl(drm->card, DRM_IOCTL_MODE_SETCRTC, &drm->heads[h].saved_crtc) != 0) all = 0;
  }
  return all;
}

// The buffers given back. A buffer still on a CRTC turns it off as it goes.
void free_buffers(DrmState *drm) {
  for (int b = 0; b < drm->buffer_count; ++b) {
    DrmBuffer *buffer = &drm->buffers[b];
    screen_painter_release(&buffer->painter);
    if (buffer->pixels != nullptr) munmap(buffer->pixels, buffer->size);
    if (buffer->id != 0) drm->lib.drmModeRmFB(drm->card, buffer->id);
    if (buffer->handle != 0) {
      struct drm_mode_destroy_dumb destroy;
      memset(&destroy, 0, sizeof destroy);
      destroy.handle = buffer->handle;
      drm->lib.drmIoctl(drm->card, DRM_IOCTL_MODE_DESTROY_DUMB, &destroy);
    }
    *buffer = DrmBuffer();
  }
  drm->buffer_count = 0;
}

void drop_master(DrmState *drm) {
  if (drm->master) drm->lib.drmDropMaster(drm->card);
  drm->master = 0;
}

// Buffers, master and the card given back; the CRTCs keep whatever is on them (a buffer of ours
// still there goes dark with it).
void close_card(DrmState *drm) {
  if (drm->card < 0) return;
  drm->shown = 0;
  free_buffers(drm);
  drop_master(drm);
  close(drm->card);
  drm->card = -1;
  drm->head_count = 0;
  fbdev_close(&drm->console_copy);
  screen_painter_release(&drm->copy_painter);
  drm->copy_serial = 0;
}

// /dev/fb0 when it is this card's fbdev emulation, as the console copy; its picture is kept when
// the screen is not ours (a first picture, a splash).
void open_console_copy(DrmState *drm) {
  struct stat card;
  if (fstat(drm->card, &card) != 0 || !fbdev_belongs_to_card(card.st_rdev)) return;
  char why[128];
  if (!fbdev_open(&drm->console_copy, why, sizeof why)) return;
  if (!screen_painter_prepare(&drm->copy_painter, scale_mode_from_environment(),
                              drm->console_copy.width, drm->console_copy.height)) {
    fbdev_close(&drm->console_copy);
    return;
  }
  if (console_found_graphics()) fbdev_keep(&drm->console_copy);
}

// Opens the card at path and becomes its master with a buffer for every head; 1 when it did.
int take_card_at(DrmState *drm, const char *path) {
  drm->card = open(path, O_RDWR | O_CLOEXEC);
  if (drm->card < 0) {
    int error = errno;
    if (error == EACCES || error == EPERM) {
      note_trouble(drm, kTroubleAccess,
                   "cannot open %s: %s (the video group, or a login on this seat, gives access)",
                   path, strerror(error));
    } else if (error == ENOENT || error == ENXIO || error == ENODEV) {
      note_trouble(drm, kTroubleNoDevice, "no DRM device %s (no DRM driver for the display)", path);
    } else {
      note_trouble(drm, kTroubleNoScreen, "cannot open %s: %s", path, strerror(error));
    }
    return 0;
  }
  uint64_t dumb = 0;
  if (drm->lib.drmGetCap(drm->card, DRM_CAP_DUMB_BUFFER, &dumb) != 0 || !dumb) {
    note_trouble(drm, kTroubleNoScreen, "%s has no dumb buffers", path);
  } else if (drm->lib.drmSetMaster(drm->card) != 0) {
    // The first to open a card without master becomes master; this one has another's.
    struct stat card;
    if (fstat(drm->card, &card) == 0) console_note_other_master(card.st_rdev);
    note_trouble(drm, kTroubleAccess,
                 "another program is DRM master of %s (a compositor or a boot splash shows its "
                 "own picture; plymouth deactivate makes a splash let go)",
                 path);
  } else {
    drm->master = 1;
    if (!choose_heads(drm)) {
      note_trouble(drm, kTroubleNoScreen, "%s has no connected screen", path);
    } else if (!create_buffers(drm)) {
      note_trouble(drm, kTroubleNoScreen, "no buffer for the screen of %s: %s", path,
                   strerror(errno));
    } else {
      for (int h = 0; h < drm->head_count; ++h)
        save_crtc(drm, &drm->heads[h]);
      open_console_copy(drm);
      return 1;
    }
  }
  close_card(drm);
  return 0;
}

// The first card that has a connected screen and lets us be its master (none other is: a
// compositor on another terminal drops it while its terminal is not shown).
int take_card(DrmState *drm) {
  drm->trouble = kTroubleNone;
  drm->why[0] = '\0';
  for (int number = 0; number < kMostCards; ++number) {
    char path[32];
    snprintf(path, sizeof path, "/dev/dri/card%d", number);
    if (take_card_at(drm, path)) return 1;
  }
  return 0;
}

// From the terminal's release signal: another terminal gets the screen.
void drop_master_now(void *state) {
  DrmState *drm = static_cast<DrmState *>(state);
  if (drm->card >= 0 && drm->master) ioctl(drm->card, DRM_IOCTL_DROP_MASTER, 0);
  drm->master = 0;
}

// Every head's buffer on its CRTC (master again first, after a switch). 1 when all are shown.
int show_buffers(DrmState *drm) {
  if (!drm->master && drm->lib.drmSetMaster(drm->card) == 0) drm->master = 1;
  if (!drm->master) return 0;
  int all = 1;
  for (int h = 0; h < drm->head_count; ++h) {
    DrmHead *head = &drm->heads[h];
    if (drm->lib.drmModeSetCrtc(drm->card, head->crtc_id, drm->buffers[head->buffer].id, 0, 0,
                                &head->connector_id, 1, &head->mode) != 0) {
      all = 0;
    }
  }
  return all;
}

int drm_available(void *) {
  return console_find();
}

int drm_open(void *state) {
  DrmState *drm = static_cast<DrmState *>(state);
  if (!library_open(&drm->library)) {
    // A library that lacks a function has said so itself.
    if (drm->library.missing == nullptr) {
      snprintf(drm->why, sizeof drm->why, "%s cannot be loaded (Debian's package libdrm2)",
               drm->library.file);
    } else {
      drm->why[0] = '\0';
    }
    return 0;
  }
  console_set_release_hook(drop_master_now, drm);
  return take_card(drm);
}

const char *drm_why_not(void *state) {
  return static_cast<DrmState *>(state)->why;
}

// Draws the image through painter into a screen that holds the frame of *drawn_serial: only the
// part its frame's changed area touches when that is the frame before (and the image's size is
// the one before), else all of it. The part drawn; none when there is no memory for the image.
ScreenArea draw_screen(const ShownImage &shown, ScreenPainter *painter, uint8_t *pixels,
                       size_t stride, uint32_t *drawn_serial) {
  int resized = 0;
  if (!screen_painter_fit(painter, shown, &resized)) return {0, 0, 0, 0};
  ScreenArea part = {0, 0, painter->screen_width, painter->screen_height};
  if (!resized && *drawn_serial != 0 && shown.frame->serial == *drawn_serial + 1) {
    part = screen_painter_changed(painter, shown);
  }
  screen_painter_draw(painter, shown, part, pixels, stride);
  *drawn_serial = shown.frame->serial;
  return part;
}

// Draws the frame into every buffer, and tells the drivers that copy a buffer to the screen
// (virtio-gpu) the part that changed. The buffers are ours: drawing them goes on while another
// terminal is shown, and they appear when the screen comes back.
void drm_present(void *state, ShownImage shown) {
  DrmState *drm = static_cast<DrmState *>(state);
  if (drm->card < 0 && !take_card(drm)) return;
  ScreenArea parts[kMostHeads];
  for (int b = 0; b < drm->buffer_count; ++b) {
    DrmBuffer *buffer = &drm->buffers[b];
    parts[b] =
        draw_screen(shown, &buffer->painter, buffer->pixels, buffer->pitch, &buffer->drawn_serial);
  }
  console_hold_switch();
  if (!console_released()) {
    if (!drm->shown) {
      console_graphics();
      drm->shown = show_buffers(drm);
    } else {
      for (int b = 0; b < drm->buffer_count; ++b) {
        ScreenArea part = parts[b];
        if (part.left >= part.right || part.top >= part.bottom) continue;
        drmModeClip clip = {static_cast<uint16_t>(part.left), static_cast<uint16_t>(part.top),
                            static_cast<uint16_t>(part.right), static_cast<uint16_t>(part.bottom)};
        drm->lib.drmModeDirtyFB(drm->card, drm->buffers[b].id, &clip, 1);
      }
    }
  }
  console_allow_switch();
  // The console's buffer gets each frame once the heads show it, so that the kernel has copied
  // it to the scanned-out buffer long before a started program needs it there.
  FbDevice *copy = &drm->console_copy;
  if (copy->screen != nullptr) {
    draw_screen(shown, &drm->copy_painter, copy->screen, copy->stride, &drm->copy_serial);
    fbdev_sync(copy);
  }
}

// The end of the picture: each head back to what it showed before, the card closed, and the
// terminal's mode given back. A screen that the run did not take (the terminal was in graphics
// mode) gets its console buffer's picture back too, and stays in graphics mode.
void drm_text_mode(void *state) {
  DrmState *drm = static_cast<DrmState *>(state);
  console_hold_switch();
  if (drm->card >= 0 && drm->shown) {
    if (console_found_graphics()) {
      fbdev_put_back(&drm->console_copy);
      fbdev_sync(&drm->console_copy);
    }
    // After a failed exec the master was dropped; the same process that held it may take it back.
    if (!drm->master && drm->lib.drmSetMaster(drm->card) == 0) drm->master = 1;
    int restored = drm->master && restore_heads(drm);
    drop_master(drm);
    // What was on the screen is gone (its program ended): the console's buffer instead of a dark
    // screen. In text mode the console takes the screen anyway.
    if (!restored && console_found_graphics()) fbdev_pan(&drm->console_copy);
  }
  close_card(drm);
  console_text();
  console_allow_switch();
}

// The exec of a started program while the picture stays (the display is in a graphics mode). The
// console's buffer holds the picture already (drm_present); it goes back on the heads, a page
// flip in the same mode, and the card is closed, so that a program drawing through /dev/fb0
// draws over the picture and one that opens the card becomes master and replaces it with its
// first mode set. The terminal stays in graphics mode (text mode would put the console's own
// text there). Where the heads showed the console's buffer before, they are set back to it as
// master; where they showed another program's picture, whose buffer may be gone by now (a
// splash that quit), the emulation is asked to put its own buffer back once master is dropped.
void drm_close(void *state) {
  DrmState *drm = static_cast<DrmState *>(state);
  if (drm->card < 0 || !drm->shown || display_vga()->mode == kModeText) {
    drm_text_mode(drm);
    return;
  }
  console_hold_switch();
  console_keep_graphics();
  fbdev_sync(&drm->console_copy);
  if (!drm->master && drm->lib.drmSetMaster(drm->card) == 0) drm->master = 1;
  if (console_found_graphics() && drm->console_copy.screen != nullptr) {
    drop_master(drm);
    if (!fbdev_pan(&drm->console_copy) && drm->lib.drmSetMaster(drm->card) == 0) {
      drm->master = 1;
      restore_heads(drm);
    }
  } else if (drm->master) {
    restore_heads(drm);
  }
  close_card(drm);
  console_allow_switch();
}

void drm_signal_cleanup(void *state) {
  DrmState *drm = static_cast<DrmState *>(state);
  if (drm->card >= 0 && drm->shown && drm->master) {
    if (console_found_graphics()) fbdev_put_back(&drm->console_copy);
    restore_heads(drm);
  }
  console_signal_cleanup();
}

// The screen came back from another terminal: master again and our buffers on the CRTCs.
void drm_on_event(void *state, PresenterEvent event, ShownImage) {
  DrmState *drm = static_cast<DrmState *>(state);
  if (event != kEventAcquire || drm->card < 0 || !drm->shown) return;
  console_hold_switch();
  if (!console_released()) show_buffers(drm);
  console_allow_switch();
}

// Around a stop the screen and the terminal are given back as at a switch to another terminal
// (console_stop), and taken again at the continue.
void drm_stop(void *) {
  console_stop();
}

void drm_resume(void *) {
  console_continue();
}

}  // namespace

const Presenter kDrmPresenter = {
    .name = "drm",
    .state = &drm_state,
    .shows_graphics = 1,
    .says_why_passed_over = 1,
    .available = drm_available,
    .open = drm_open,
    .present = drm_present,
    .text_mode = drm_text_mode,
    .close = drm_close,
    .signal_cleanup = drm_signal_cleanup,
    .stop = drm_stop,
    .resume = drm_resume,
    .event = drm_on_event,
    .why_not = drm_why_not,
};
