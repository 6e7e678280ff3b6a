// The functions of libdrm that the DRM presenter calls, each named once; libdrm's headers give
// their types.
#ifndef STARTPIC_PLATFORM_HOST_DISPLAY_DRM_SYMBOLS_H
#define STARTPIC_PLATFORM_HOST_DISPLAY_DRM_SYMBOLS_H

#include <stddef.h>
#include <xf86drm.h>
#include <xf86drmMode.h>

#include "platform/host/process/library.h"

// Expands one list of libdrm names twice, so that the two results cannot disagree: once into a
// struct of pointers, once into a table that pairs each name as a string with the offset of its
// pointer in that struct. A name added here appears in both.
#define STARTPIC_DRM_SYMBOLS(SYMBOL) \
  SYMBOL(drmIoctl)                   \
  SYMBOL(drmGetCap)                  \
  SYMBOL(drmSetMaster)               \
  SYMBOL(drmDropMaster)              \
  SYMBOL(drmModeGetResources)        \
  SYMBOL(drmModeFreeResources)       \
  SYMBOL(drmModeGetConnector)        \
  SYMBOL(drmModeFreeConnector)       \
  SYMBOL(drmModeGetEncoder)          \
  SYMBOL(drmModeFreeEncoder)         \
  SYMBOL(drmModeGetCrtc)             \
  SYMBOL(drmModeFreeCrtc)            \
  SYMBOL(drmModeSetCrtc)             \
  SYMBOL(drmModeAddFB)               \
  SYMBOL(drmModeRmFB)                \
  SYMBOL(drmModeDirtyFB)

struct DrmFunctions {
  STARTPIC_DRM_SYMBOLS(STARTPIC_LIBRARY_POINTER)
};

// Makes drmIoctl, for example, into the string "drmIoctl" and offsetof(DrmFunctions, drmIoctl).
#define STARTPIC_DRM_SYMBOL(name) {#name, offsetof(DrmFunctions, name)},
inline constexpr LibrarySymbol kDrmSymbols[] = {STARTPIC_DRM_SYMBOLS(STARTPIC_DRM_SYMBOL)};
#undef STARTPIC_DRM_SYMBOL

#endif
