// The executable's resources: the menus and icons that WinCreateStdWindow looks up by
// type (RT_MENU, RT_POINTER) and id. The executable defines the table
//
//   const pm_resource_table pm_executable_resources = {entries, count};
//
// in one of its own sources; the library holds a weak empty default, so programs and
// tests without resources still link. Everything in the table is constant data that
// lives as long as the program; PM only reads it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os2/pmwin.h"

struct pm_menu;

// One menu item: text with '~' before the mnemonic letter ("E~xit"; "~~" is a tilde),
// MIS_* style, command id, and for MIS_SUBMENU the submenu.
struct pm_menu_item {
  const char* text;
  USHORT style;
  USHORT id;
  const pm_menu* submenu;
};

struct pm_menu {
  const pm_menu_item* items;
  size_t count;
};

// A 32 x 32 icon with 16 colours: rows top to bottom; two pixels a byte, the left one in
// the high nibble, each an index into the palette (0x00RRGGBB); the mask has one bit a
// pixel, the leftmost in the most significant bit, 1 where the icon is opaque.
constexpr int PM_ICON_SIZE = 32;
struct pm_icon {
  uint32_t palette[16];
  uint8_t pixels[PM_ICON_SIZE * PM_ICON_SIZE / 2];
  uint8_t mask[PM_ICON_SIZE * PM_ICON_SIZE / 8];
};

struct pm_resource {
  ULONG type;  // RT_MENU: data is a pm_menu; RT_POINTER: data is a pm_icon
  ULONG id;
  const void* data;
};

struct pm_resource_table {
  const pm_resource* entries;
  size_t count;
};

extern const pm_resource_table pm_executable_resources;

// The resource of that type and id, or null.
const void* pm_find_resource(ULONG type, ULONG id);
