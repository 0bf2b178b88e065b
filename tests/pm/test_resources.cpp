// The resources of the PM test programs: the player's menu (File, Exit = 259) and a small
// 16-colour icon, defined the way an executable defines its resource table.
#include "pm/pm_resource.h"

namespace {

const pm_menu_item file_items[] = {{"E~xit", MIS_TEXT, 259, nullptr}};
const pm_menu file_menu = {file_items, 1};
const pm_menu_item bar_items[] = {{"~File", MIS_TEXT | MIS_SUBMENU, 257, &file_menu}};
const pm_menu menu_bar = {bar_items, 1};

// A disc in four colour bands on a transparent background.
constexpr pm_icon make_icon() {
  pm_icon icon{};
  const uint32_t palette[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  for (int i = 0; i < 16; ++i) icon.palette[i] = palette[i];
  for (int y = 0; y < PM_ICON_SIZE; ++y) {
    for (int x = 0; x < PM_ICON_SIZE; ++x) {
      int dx = 2 * x - 31, dy = 2 * y - 31;
      bool inside = dx * dx + dy * dy <= 30 * 30;
      int colour = inside ? 9 + y / 8 : 0;
      int i = y * PM_ICON_SIZE + x;
      icon.pixels[i / 2] |= uint8_t(x & 1 ? colour : colour << 4);
      if (inside) icon.mask[i / 8] |= uint8_t(0x80 >> (i % 8));
    }
  }
  return icon;
}
const pm_icon icon = make_icon();

const pm_resource entries[] = {{RT_MENU, 256, &menu_bar}, {RT_POINTER, 256, &icon}};

}  // namespace

const pm_resource_table pm_executable_resources = {entries, 2};
