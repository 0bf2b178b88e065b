// The virtual screen: one framebuffer in the screen's colour format, written by DIVE's
// blits and shown by the PM backend (the gtk backend paints the part under each client
// window; headless shows nothing). Rows run top to bottom (row 0 is the top of the
// screen); callers that work in PM coordinates (y up) convert at their edge.
//
// Created on first use of screen_get(): the size is the one the PM backend announced with
// screen_set_size (else MORAVEL_SCREEN, WxH, else 1024x768) and the depth comes from
// MORAVEL_SCREEN_DEPTH (8, 15, 16, 24 or 32; default 16). Any thread may call these;
// pixels are read and written only between screen_lock and screen_unlock.
#pragma once

#include <cstdint>

struct virtual_screen {
  int32_t width;
  int32_t height;
  int32_t depth;            // 8, 15, 16, 24, 32
  uint32_t fourcc;          // "LUT8", "R555", "R565", "BGR3", "BGR4"
  int32_t bytes_per_pixel;  // 1, 2, 2, 3, 4
  int32_t stride;           // bytes per row
  uint8_t* pixels;          // height rows of stride bytes
  uint32_t palette[256];    // LUT8 only: 0x00RRGGBB per index
};

virtual_screen* screen_get();
void screen_set_size(int32_t width, int32_t height);  // before the first screen_get
// screen_lock also waits for every queued write (below) to be done, so whoever locks the
// screen sees every blit whose call has returned.
void screen_lock();
void screen_unlock();

// A blit that another thread draws after its call has returned is announced with
// screen_write_queued before the call returns and ended with screen_write_done once it has
// drawn, marked the change and traced it. The drawing thread locks the screen with
// screen_lock_for_queued_write, which does not wait for queued writes.
void screen_write_queued();
void screen_write_done();
void screen_lock_for_queued_write();

// DIVE calls this after writing pixels (screen rows, top-down); the PM backend's listener
// schedules a redraw. The listener runs on the writing thread and must not block.
typedef void (*screen_change_listener)(int32_t x, int32_t y, int32_t width, int32_t height);
void screen_set_change_listener(screen_change_listener listener);
void screen_mark_changed(int32_t x, int32_t y, int32_t width, int32_t height);

// Converts one pixel of the screen's format to 0x00RRGGBB (palette lookup for LUT8).
uint32_t screen_pixel_rgb(const virtual_screen* s, const uint8_t* pixel);

// Writes a rectangle of the screen (top-down coordinates, clipped to the screen) as a
// binary PPM. Returns 0 on success.
int screen_write_ppm(const char* path, int32_t x, int32_t y, int32_t width, int32_t height);
