// The DRM presenter: the Linux console's screen through the kernel's mode setting, as boot
// splashes draw it. One dumb buffer (plain memory the display scans out, no GPU, no GL) on the
// first connected connector's preferred mode, the frame placed on it by the scaler. libdrm is
// loaded with dlopen at the first graphics switch, so that the program runs without it and a run
// without a picture never loads it. The mode that the console had (normally the framebuffer
// console's) is put back at text mode, exit, exec and on every fatal signal; with the picture
// kept for a started program, the buffer stays on the screen (see drm_close).
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/host/display/console.h"
#include "platform/host/display/drm_symbols.h"
#include "platform/host/display/frame_scale.h"
#include "platform/host/display/presenter.h"
#include "platform/host/display/shown_image.h"
#include "platform/host/process/library.h"
#include "platform/platform.h"
#include "platform/vga/vga.h"

namespace {

constexpr int kMostCards = 16;  // /dev/dri/card0 ... card15

// Everything of the presenter: libdrm, and the screen while the presenter has it.
struct DrmState {
  Library library = library_of("libdrm.so.2", RTLD_NOW | RTLD_LOCAL, kDrmSymbols, &lib, "drm");
  DrmFunctions lib = {};
  int card = -1;
  uint32_t connector_id = 0;
  uint32_t crtc_id = 0;
  drmModeModeInfo mode = {};
  uint32_t buffer_handle = 0;
  uint32_t buffer_id = 0;
  uint32_t buffer_pitch = 0;
  uint64_t buffer_size = 0;
  uint8_t *pixels = nullptr;
  ScreenPainter painter = {};  // the image on the buffer, prepared for its mode
  // The frame the buffer holds (0: none), so that a change is drawn alone.
  uint32_t drawn_serial = 0;
  // What the CRTC showed before, ready to be set again from a signal handler.
  struct drm_mode_crtc saved_crtc = {};
  uint32_t saved_connector_id = 0;
  volatile sig_atomic_t master = 0;  // this process is DRM master on card
  volatile sig_atomic_t shown = 0;   // our buffer is on the CRTC
  int kept = 0;                      // left on the screen for a started program
};

DrmState drm_state;

// A CRTC that can drive the connector: the one it drives now, else the first its encoders allow.
uint32_t crtc_for(DrmState *drm, const drmModeRes *resources, const drmModeConnector *connector) {
  if (connector->encoder_id != 0) {
    drmModeEncoder *encoder = drm->lib.drmModeGetEncoder(drm->card, connector->encoder_id);
    if (encoder != nullptr) {
      uint32_t current = encoder->crtc_id;
      drm->lib.drmModeFreeEncoder(encoder);
      if (current != 0) return current;
    }
  }
  for (int e = 0; e < connector->count_encoders; ++e) {
    drmModeEncoder *encoder = drm->lib.drmModeGetEncoder(drm->card, connector->encoders[e]);
    if (encoder == nullptr) continue;
    uint32_t possible = encoder->possible_crtcs;
    drm->lib.drmModeFreeEncoder(encoder);
    for (int c = 0; c < resources->count_crtcs && c < 32; ++c) {
      if (possible & (1u << c)) return resources->crtcs[c];
    }
  }
  return 0;
}

// The first connected connector with a mode, its preferred mode (else its first) and a CRTC.
int choose_output(DrmState *drm) {
  drmModeRes *resources = drm->lib.drmModeGetResources(drm->card);
  if (resources == nullptr) return 0;
  int found = 0;
  for (int i = 0; i < resources->count_connectors && !found; ++i) {
    drmModeConnector *connector = drm->lib.drmModeGetConnector(drm->card, resources->connectors[i]);
    if (connector == nullptr) continue;
    if (connector->connection == DRM_MODE_CONNECTED && connector->count_modes > 0) {
      uint32_t crtc = crtc_for(drm, resources, connector);
      if (crtc != 0) {
        drm->mode = connector->modes[0];
        for (int m = 0; m < connector->count_modes; ++m) {
          if (connector->modes[m].type & DRM_MODE_TYPE_PREFERRED) {
            drm->mode = connector->modes[m];
            break;
          }
        }
        drm->connector_id = connector->connector_id;
        drm->crtc_id = crtc;
        found = 1;
      }
    }
    drm->lib.drmModeFreeConnector(connector);
  }
  drm->lib.drmModeFreeResources(resources);
  return found;
}

// Keeps what the CRTC shows now, as the SETCRTC request that puts it back.
void save_crtc(DrmState *drm) {
  memset(&drm->saved_crtc, 0, sizeof drm->saved_crtc);
  drm->saved_crtc.crtc_id = drm->crtc_id;
  drmModeCrtc *crtc = drm->lib.drmModeGetCrtc(drm->card, drm->crtc_id);
  if (crtc == nullptr) return;  // put back as off
  if (crtc->buffer_id != 0 && crtc->mode_valid) {
    drm->saved_connector_id = drm->connector_id;
    drm->saved_crtc.set_connectors_ptr = reinterpret_cast<uintptr_t>(&drm->saved_connector_id);
    drm->saved_crtc.count_connectors = 1;
    drm->saved_crtc.fb_id = crtc->buffer_id;
    drm->saved_crtc.x = crtc->x;
    drm->saved_crtc.y = crtc->y;
    drm->saved_crtc.mode_valid = 1;
    static_assert(sizeof drm->saved_crtc.mode == sizeof crtc->mode, "the same mode record");
    memcpy(&drm->saved_crtc.mode, &crtc->mode, sizeof drm->saved_crtc.mode);
  }
  drm->lib.drmModeFreeCrtc(crtc);
}

int create_buffer(DrmState *drm) {
  struct drm_mode_create_dumb create;
  memset(&create, 0, sizeof create);
  create.width = drm->mode.hdisplay;
  create.height = drm->mode.vdisplay;
  create.bpp = 32;
  if (drm->lib.drmIoctl(drm->card, DRM_IOCTL_MODE_CREATE_DUMB, &create) != 0) return 0;
  drm->buffer_handle = create.handle;
  drm->buffer_pitch = create.pitch;
  drm->buffer_size = create.size;
  if (drm->lib.drmModeAddFB(drm->card, drm->mode.hdisplay, drm->mode.vdisplay, 24, 32,
                            drm->buffer_pitch, drm->buffer_handle, &drm->buffer_id) != 0) {
    drm->buffer_id = 0;
    return 0;
  }
  struct drm_mode_map_dumb map;
  memset(&map, 0, sizeof map);
  map.handle = drm->buffer_handle;
  if (drm->lib.drmIoctl(drm->card, DRM_IOCTL_MODE_MAP_DUMB, &map) != 0) return 0;
  // Populated at once: the kernel maps the whole buffer in one go instead of at a fault per page
  // of the first frame.
  void *mapped = mmap(nullptr, drm->buffer_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
                      drm->card, static_cast<off_t>(map.offset));
  if (mapped == MAP_FAILED) return 0;
  drm->pixels = static_cast<uint8_t *>(mapped);
  return 1;
}

// Gives back the buffer and the card; with restore, the CRTC shows what it showed before.
void release_card(DrmState *drm, int restore) {
  if (drm->card < 0) return;
  if (restore && drm->shown) {
    // After a failed exec the master was dropped; the same process that held it may take it back.
    if (!drm->master && drm->lib.drmSetMaster(drm->card) == 0) drm->master = 1;
    if (drm->master) ioctl(drm->card, DRM_IOCTL_MODE_SETCRTC, &drm->saved_crtc);
  }
  drm->shown = 0;
  screen_painter_release(&drm->painter);
  if (drm->pixels != nullptr) munmap(drm->pixels, drm->buffer_size);
  drm->pixels = nullptr;
  if (drm->buffer_id != 0) drm->lib.drmModeRmFB(drm->card, drm->buffer_id);
  drm->buffer_id = 0;
  if (drm->buffer_handle != 0) {
    struct drm_mode_destroy_dumb destroy;
    memset(&destroy, 0, sizeof destroy);
    destroy.handle = drm->buffer_handle;
    drm->lib.drmIoctl(drm->card, DRM_IOCTL_MODE_DESTROY_DUMB, &destroy);
  }
  drm->buffer_handle = 0;
  if (drm->master) drm->lib.drmDropMaster(drm->card);
  drm->master = 0;
  close(drm->card);
  drm->card = -1;
  drm->kept = 0;
}

// The first card that has a connected screen and lets us be its master (none other is: a
// compositor on another terminal drops it while its terminal is not shown).
int take_card(DrmState *drm) {
  for (int number = 0; number < kMostCards; ++number) {
    char path[32];
    snprintf(path, sizeof path, "/dev/dri/card%d", number);
    drm->card = open(path, O_RDWR | O_CLOEXEC);
    if (drm->card < 0) continue;
    uint64_t dumb = 0;
    // The first to open a card without master becomes master; else this asks for it.
    if (drm->lib.drmGetCap(drm->card, DRM_CAP_DUMB_BUFFER, &dumb) == 0 && dumb &&
        drm->lib.drmSetMaster(drm->card) == 0) {
      drm->master = 1;
      if (choose_output(drm)) {
        save_crtc(drm);
        if (create_buffer(drm) &&
            screen_painter_prepare(&drm->painter, scale_mode_from_environment(), drm->mode.hdisplay,
                                   drm->mode.vdisplay)) {
          return 1;
        }
      }
    }
    release_card(drm, 0);
  }
  return 0;
}

// From the terminal's release signal: another terminal gets the screen.
void drop_master_now(void *state) {
  DrmState *drm = static_cast<DrmState *>(state);
  if (drm->card >= 0 && drm->master) ioctl(drm->card, DRM_IOCTL_DROP_MASTER, 0);
  drm->master = 0;
}

int show_buffer(DrmState *drm) {
  if (!drm->master && drm->lib.drmSetMaster(drm->card) == 0) drm->master = 1;
  if (!drm->master) return 0;
  return drm->lib.drmModeSetCrtc(drm->card, drm->crtc_id, drm->buffer_id, 0, 0, &drm->connector_id,
                                 1, &drm->mode) == 0;
}

int drm_open(void *state) {
  DrmState *drm = static_cast<DrmState *>(state);
  if (!console_find() || !library_open(&drm->library)) return 0;
  console_set_release_hook(drop_master_now, drm);
  return take_card(drm);
}

// Draws the frame into the buffer: only its changed area when the buffer holds the frame before.
// The buffer is ours: drawing it goes on while another terminal is shown, and it appears when
// the screen comes back.
void drm_present(void *state, ShownImage shown) {
  DrmState *drm = static_cast<DrmState *>(state);
  if (drm->card < 0 && !take_card(drm)) return;
  int resized = 0;
  if (!screen_painter_fit(&drm->painter, shown, &resized)) return;
  int whole = resized || drm->drawn_serial == 0 || shown.frame->serial != drm->drawn_serial + 1;
  ScreenArea part = {0, 0, drm->mode.hdisplay, drm->mode.vdisplay};
  if (!whole) part = screen_painter_changed(&drm->painter, shown);
  screen_painter_draw(&drm->painter, shown, part, drm->pixels, drm->buffer_pitch);
  drm->drawn_serial = shown.frame->serial;
  console_hold_switch();
  if (!console_released()) {
    if (!drm->shown) {
      console_graphics();
      drm->shown = show_buffer(drm);
    } else if (part.left < part.right && part.top < part.bottom) {
      // Drivers that copy the buffer to the screen (virtio-gpu) are told the part that changed.
      drmModeClip clip = {static_cast<uint16_t>(part.left), static_cast<uint16_t>(part.top),
                          static_cast<uint16_t>(part.right), static_cast<uint16_t>(part.bottom)};
      drm->lib.drmModeDirtyFB(drm->card, drm->buffer_id, &clip, 1);
    }
  }
  console_allow_switch();
}

void drm_text_mode(void *state) {
  DrmState *drm = static_cast<DrmState *>(state);
  console_hold_switch();
  release_card(drm, 1);
  drm->drawn_serial = 0;
  console_text();
  console_allow_switch();
}

// The exec of a started program while the picture stays (the display is in a graphics mode):
// the buffer stays on the CRTC and master is dropped, so that the started program can become
// master and set its own mode. The card stays open and is inherited by the started program:
// the kernel removes a framebuffer when the last file that made it is closed, and turns the
// CRTC off with it. The terminal stays in graphics mode, so the console does not draw over it.
void drm_close(void *state) {
  DrmState *drm = static_cast<DrmState *>(state);
  if (drm->card >= 0 && drm->shown && display_vga()->mode != kModeText) {
    console_hold_switch();
    console_keep_graphics();
    drop_master_now(drm);
    int flags = fcntl(drm->card, F_GETFD);
    if (flags >= 0) fcntl(drm->card, F_SETFD, flags & ~FD_CLOEXEC);
    drm->kept = 1;
    console_allow_switch();
    return;
  }
  drm_text_mode(drm);
}

void drm_signal_cleanup(void *state) {
  DrmState *drm = static_cast<DrmState *>(state);
  if (drm->card >= 0 && drm->shown && drm->master && !drm->kept) {
    ioctl(drm->card, DRM_IOCTL_MODE_SETCRTC, &drm->saved_crtc);
  }
  console_signal_cleanup();
}

// The screen came back from another terminal: master again and our buffer on the CRTC.
void drm_on_event(void *state, PresenterEvent event, ShownImage) {
  DrmState *drm = static_cast<DrmState *>(state);
  if (event != kEventAcquire || drm->card < 0 || !drm->shown) return;
  console_hold_switch();
  if (!console_released()) show_buffer(drm);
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
    .open = drm_open,
    .present = drm_present,
    .text_mode = drm_text_mode,
    .close = drm_close,
    .signal_cleanup = drm_signal_cleanup,
    .stop = drm_stop,
    .resume = drm_resume,
    .event = drm_on_event,
};
