// The DRM presenter: the Linux console's screen through the kernel's mode setting, as boot
// splashes draw it. One dumb buffer (plain memory the display scans out, no GPU, no GL) on the
// first connected connector's preferred mode, the frame placed by layout_frame. libdrm is loaded
// with dlopen at the first graphics switch, so that the program runs without it and a run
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
#include <xf86drm.h>
#include <xf86drmMode.h>

#include "platform/host/console.h"
#include "platform/host/frame_layout.h"
#include "platform/host/presenter.h"
#include "platform/platform.h"
#include "platform/vga/vga.h"

namespace {

constexpr int kMostCards = 16;  // /dev/dri/card0 ... card15

// The functions of libdrm that the presenter calls, found by name.
struct DrmLibrary {
  void *handle;
  decltype(&drmIoctl) Ioctl;
  decltype(&drmGetCap) GetCap;
  decltype(&drmSetMaster) SetMaster;
  decltype(&drmDropMaster) DropMaster;
  decltype(&drmModeGetResources) GetResources;
  decltype(&drmModeFreeResources) FreeResources;
  decltype(&drmModeGetConnector) GetConnector;
  decltype(&drmModeFreeConnector) FreeConnector;
  decltype(&drmModeGetEncoder) GetEncoder;
  decltype(&drmModeFreeEncoder) FreeEncoder;
  decltype(&drmModeGetCrtc) GetCrtc;
  decltype(&drmModeFreeCrtc) FreeCrtc;
  decltype(&drmModeSetCrtc) SetCrtc;
  decltype(&drmModeAddFB) AddFB;
  decltype(&drmModeRmFB) RmFB;
  decltype(&drmModeDirtyFB) DirtyFB;
};

DrmLibrary drm;

// The screen while the presenter has it.
int card = -1;
uint32_t connector_id = 0;
uint32_t crtc_id = 0;
drmModeModeInfo mode;
uint32_t buffer_handle = 0;
uint32_t buffer_id = 0;
uint32_t buffer_pitch = 0;
uint64_t buffer_size = 0;
uint8_t *pixels = nullptr;
// What the CRTC showed before, ready to be set again from a signal handler.
struct drm_mode_crtc saved_crtc;
uint32_t saved_connector_id = 0;
volatile sig_atomic_t master = 0;  // this process is DRM master on card
volatile sig_atomic_t shown = 0;   // our buffer is on the CRTC
int kept = 0;                      // left on the screen for a started program

uint8_t frame_rgb[kFrameWidth * kFrameHeight * 3];

template <typename Function>
int find(Function *function, const char *name) {
  *function = reinterpret_cast<Function>(dlsym(drm.handle, name));
  return *function != nullptr;
}

int load_library(void) {
  if (drm.handle != nullptr) return 1;
  drm.handle = dlopen("libdrm.so.2", RTLD_NOW | RTLD_LOCAL);
  if (drm.handle == nullptr) return 0;
  int found = find(&drm.Ioctl, "drmIoctl") && find(&drm.GetCap, "drmGetCap") &&
              find(&drm.SetMaster, "drmSetMaster") && find(&drm.DropMaster, "drmDropMaster") &&
              find(&drm.GetResources, "drmModeGetResources") &&
              find(&drm.FreeResources, "drmModeFreeResources") &&
              find(&drm.GetConnector, "drmModeGetConnector") &&
              find(&drm.FreeConnector, "drmModeFreeConnector") &&
              find(&drm.GetEncoder, "drmModeGetEncoder") &&
              find(&drm.FreeEncoder, "drmModeFreeEncoder") &&
              find(&drm.GetCrtc, "drmModeGetCrtc") && find(&drm.FreeCrtc, "drmModeFreeCrtc") &&
              find(&drm.SetCrtc, "drmModeSetCrtc") && find(&drm.AddFB, "drmModeAddFB") &&
              find(&drm.RmFB, "drmModeRmFB") && find(&drm.DirtyFB, "drmModeDirtyFB");
  if (!found) {
    dlclose(drm.handle);
    drm.handle = nullptr;
  }
  return found;
}

// A CRTC that can drive the connector: the one it drives now, else the first its encoders allow.
uint32_t crtc_for(const drmModeRes *resources, const drmModeConnector *connector) {
  if (connector->encoder_id != 0) {
    drmModeEncoder *encoder = drm.GetEncoder(card, connector->encoder_id);
    if (encoder != nullptr) {
      uint32_t current = encoder->crtc_id;
      drm.FreeEncoder(encoder);
      if (current != 0) return current;
    }
  }
  for (int e = 0; e < connector->count_encoders; ++e) {
    drmModeEncoder *encoder = drm.GetEncoder(card, connector->encoders[e]);
    if (encoder == nullptr) continue;
    uint32_t possible = encoder->possible_crtcs;
    drm.FreeEncoder(encoder);
    for (int c = 0; c < resources->count_crtcs && c < 32; ++c) {
      if (possible & (1u << c)) return resources->crtcs[c];
    }
  }
  return 0;
}

// The first connected connector with a mode, its preferred mode (else its first) and a CRTC.
int choose_output(void) {
  drmModeRes *resources = drm.GetResources(card);
  if (resources == nullptr) return 0;
  int found = 0;
  for (int i = 0; i < resources->count_connectors && !found; ++i) {
    drmModeConnector *connector = drm.GetConnector(card, resources->connectors[i]);
    if (connector == nullptr) continue;
    if (connector->connection == DRM_MODE_CONNECTED && connector->count_modes > 0) {
      uint32_t crtc = crtc_for(resources, connector);
      if (crtc != 0) {
        mode = connector->modes[0];
        for (int m = 0; m < connector->count_modes; ++m) {
          if (connector->modes[m].type & DRM_MODE_TYPE_PREFERRED) {
            mode = connector->modes[m];
            break;
          }
        }
        connector_id = connector->connector_id;
        crtc_id = crtc;
        found = 1;
      }
    }
    drm.FreeConnector(connector);
  }
  drm.FreeResources(resources);
  return found;
}

// Keeps what the CRTC shows now, as the SETCRTC request that puts it back.
void save_crtc(void) {
  memset(&saved_crtc, 0, sizeof saved_crtc);
  saved_crtc.crtc_id = crtc_id;
  drmModeCrtc *crtc = drm.GetCrtc(card, crtc_id);
  if (crtc == nullptr) return;  // put back as off
  if (crtc->buffer_id != 0 && crtc->mode_valid) {
    saved_connector_id = connector_id;
    saved_crtc.set_connectors_ptr = reinterpret_cast<uintptr_t>(&saved_connector_id);
    saved_crtc.count_connectors = 1;
    saved_crtc.fb_id = crtc->buffer_id;
    saved_crtc.x = crtc->x;
    saved_crtc.y = crtc->y;
    saved_crtc.mode_valid = 1;
    static_assert(sizeof saved_crtc.mode == sizeof crtc->mode, "the same mode record");
    memcpy(&saved_crtc.mode, &crtc->mode, sizeof saved_crtc.mode);
  }
  drm.FreeCrtc(crtc);
}

int create_buffer(void) {
  struct drm_mode_create_dumb create;
  memset(&create, 0, sizeof create);
  create.width = mode.hdisplay;
  create.height = mode.vdisplay;
  create.bpp = 32;
  if (drm.Ioctl(card, DRM_IOCTL_MODE_CREATE_DUMB, &create) != 0) return 0;
  buffer_handle = create.handle;
  buffer_pitch = create.pitch;
  buffer_size = create.size;
  if (drm.AddFB(card, mode.hdisplay, mode.vdisplay, 24, 32, buffer_pitch, buffer_handle,
                &buffer_id) != 0) {
    buffer_id = 0;
    return 0;
  }
  struct drm_mode_map_dumb map;
  memset(&map, 0, sizeof map);
  map.handle = buffer_handle;
  if (drm.Ioctl(card, DRM_IOCTL_MODE_MAP_DUMB, &map) != 0) return 0;
  // Populated at once: the kernel maps the whole buffer in one go instead of at a fault per page
  // of the first frame.
  void *mapped = mmap(nullptr, buffer_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, card,
                      static_cast<off_t>(map.offset));
  if (mapped == MAP_FAILED) return 0;
  pixels = static_cast<uint8_t *>(mapped);
  return 1;
}

// Gives back the buffer and the card; with restore, the CRTC shows what it showed before.
void release_card(int restore) {
  if (card < 0) return;
  if (restore && shown) {
    // After a failed exec the master was dropped; the same process that held it may take it back.
    if (!master && drm.SetMaster(card) == 0) master = 1;
    if (master) ioctl(card, DRM_IOCTL_MODE_SETCRTC, &saved_crtc);
  }
  shown = 0;
  if (pixels != nullptr) munmap(pixels, buffer_size);
  pixels = nullptr;
  if (buffer_id != 0) drm.RmFB(card, buffer_id);
  buffer_id = 0;
  if (buffer_handle != 0) {
    struct drm_mode_destroy_dumb destroy;
    memset(&destroy, 0, sizeof destroy);
    destroy.handle = buffer_handle;
    drm.Ioctl(card, DRM_IOCTL_MODE_DESTROY_DUMB, &destroy);
  }
  buffer_handle = 0;
  if (master) drm.DropMaster(card);
  master = 0;
  close(card);
  card = -1;
  kept = 0;
}

// The first card that has a connected screen and lets us be its master (none other is: a
// compositor on another terminal drops it while its terminal is not shown).
int take_card(void) {
  for (int number = 0; number < kMostCards; ++number) {
    char path[32];
    snprintf(path, sizeof path, "/dev/dri/card%d", number);
    card = open(path, O_RDWR | O_CLOEXEC);
    if (card < 0) continue;
    uint64_t dumb = 0;
    // The first to open a card without master becomes master; else this asks for it.
    if (drm.GetCap(card, DRM_CAP_DUMB_BUFFER, &dumb) == 0 && dumb && drm.SetMaster(card) == 0) {
      master = 1;
      if (choose_output()) {
        save_crtc();
        if (create_buffer()) return 1;
      }
    }
    release_card(0);
  }
  return 0;
}

// From the terminal's release signal: another terminal gets the screen.
void drop_master_now(void) {
  if (card >= 0 && master) ioctl(card, DRM_IOCTL_DROP_MASTER, 0);
  master = 0;
}

int show_buffer(void) {
  if (!master && drm.SetMaster(card) == 0) master = 1;
  if (!master) return 0;
  return drm.SetCrtc(card, crtc_id, buffer_id, 0, 0, &connector_id, 1, &mode) == 0;
}

int drm_open(void) {
  if (!console_find() || !load_library()) return 0;
  console_set_release_hook(drop_master_now);
  return take_card();
}

void drm_present(const VgaState *vga) {
  if (card < 0 && !take_card()) return;
  vga_render_rgb_640x480(vga, frame_rgb);
  draw_frame_xrgb(frame_rgb, layout_frame(mode.hdisplay, mode.vdisplay), pixels, mode.hdisplay,
                  mode.vdisplay, buffer_pitch);
  // The buffer is ours: drawing it goes on while another terminal is shown, and it appears when
  // the screen comes back.
  console_hold_switch();
  if (!console_released()) {
    if (!shown) {
      console_graphics();
      shown = show_buffer();
    } else {
      drm.DirtyFB(card, buffer_id, nullptr, 0);  // drivers that copy the buffer (virtio-gpu)
    }
  }
  console_allow_switch();
}

void drm_text_mode(void) {
  console_hold_switch();
  release_card(1);
  console_text();
  console_allow_switch();
}

// The exec of a started program while the picture stays (the display is in a graphics mode):
// the buffer stays on the CRTC and master is dropped, so that the started program can become
// master and set its own mode. The card stays open and is inherited by the started program:
// the kernel removes a framebuffer when the last file that made it is closed, and turns the
// CRTC off with it. The terminal stays in graphics mode, so the console does not draw over it.
void drm_close(void) {
  if (card >= 0 && shown && display_vga()->mode != kModeText) {
    console_hold_switch();
    console_keep_graphics();
    drop_master_now();
    int flags = fcntl(card, F_GETFD);
    if (flags >= 0) fcntl(card, F_SETFD, flags & ~FD_CLOEXEC);
    kept = 1;
    console_allow_switch();
    return;
  }
  drm_text_mode();
}

void drm_signal_cleanup(void) {
  if (card >= 0 && shown && master && !kept) ioctl(card, DRM_IOCTL_MODE_SETCRTC, &saved_crtc);
  console_signal_cleanup();
}

// The screen came back from another terminal: master again and our buffer on the CRTC.
int drm_take_key(KeyStroke *) {
  if (console_take_reacquired() && card >= 0 && shown) {
    console_hold_switch();
    if (!console_released()) show_buffer();
    console_allow_switch();
  }
  return 0;
}

}  // namespace

const Presenter kDrmPresenter = {
    .name = "drm",
    .shows_graphics = 1,
    .open = drm_open,
    .present = drm_present,
    .text_mode = drm_text_mode,
    .close = drm_close,
    .signal_cleanup = drm_signal_cleanup,
    .take_key = drm_take_key,
};
