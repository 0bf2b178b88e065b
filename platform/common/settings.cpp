/*
 * Reads platform settings from text and checks them before use. Each parser here returns false for
 * text it refuses and writes its output only once the whole text has passed, so a caller's earlier
 * value survives a refusal. settings_problem runs the parsers over the environment and turns the
 * first refusal into one message, leaving an empty string when there is none.
 */
#include "common/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool settings_parse_screen_size(const char* text, int32_t* width, int32_t* height) {
  if (!text) return false;
  const char* x = std::strchr(text, 'x');
  // At most 8 characters may precede the x, so they fit in first together with its zero
  // terminator.
  if (!x || size_t(x - text) > 8) return false;
  char first[9] = {};
  std::memcpy(first, text, size_t(x - text));
  long w = 0, h = 0;
  if (!settings_parse_number(first, 1, SETTINGS_MAX_SCREEN_SIDE, &w) ||
      !settings_parse_number(x + 1, 1, SETTINGS_MAX_SCREEN_SIDE, &h))
    return false;
  *width = int32_t(w);
  *height = int32_t(h);
  return true;
}

bool settings_parse_screen_depth(const char* text, int32_t* depth) {
  long n = 0;
  if (!settings_parse_number(text, 8, 32, &n)) return false;
  // The range check alone would let through depths such as 12.
  if (n != 8 && n != 15 && n != 16 && n != 24 && n != 32) return false;
  *depth = int32_t(n);
  return true;
}

bool settings_parse_codec_timeout(const char* text, double* seconds) {
  if (!text) return false;
  double value = 0, scale = 1;
  bool digits = false, fraction = false;
  for (const char* c = text; *c; ++c) {
    if (*c == '.' && !fraction) {
      fraction = true;
    } else if (*c >= '0' && *c <= '9') {
      digits = true;
      if (fraction)
        value += (scale /= 10) * (*c - '0');
      else
        value = value * 10 + (*c - '0');
      // Checked after each digit, so a long run of digits is refused early instead of growing
      // without bound. The text 1.25 builds up as 1, then 1.2, then 1.25.
      if (value > SETTINGS_MAX_CODEC_TIMEOUT) return false;
    } else {
      return false;
    }
  }
  // Refuses text without a digit, such as a lone point, and zero in any spelling.
  if (!digits || value <= 0) return false;
  *seconds = value;
  return true;
}

void settings_problem(char* out, size_t size) {
  if (size == 0) return;
  out[0] = '\0';
  int32_t a = 0, b = 0;
  double seconds = 0;
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    // A variable set to nothing counts as unset.
    return value && *value ? value : nullptr;
  };
  if (const char* v = set("MORAVEL_SCREEN"); v && !settings_parse_screen_size(v, &a, &b))
    std::snprintf(out, size,
                  "MORAVEL_SCREEN=%s is not a screen size; it takes WxH, each side 1 to %d", v,
                  int(SETTINGS_MAX_SCREEN_SIDE));
  else if (const char* d = set("MORAVEL_SCREEN_DEPTH"); d && !settings_parse_screen_depth(d, &a))
    std::snprintf(out, size,
                  "MORAVEL_SCREEN_DEPTH=%s is not a screen depth; it takes 8, 15, 16, 24 or 32", d);
  else if (const char* t = set("MORAVEL_CODEC_THREADS"); t && !settings_parse_codec_threads(t, &a))
    std::snprintf(out, size,
                  "MORAVEL_CODEC_THREADS=%s is not a thread count; it takes a number from 1 to %d",
                  t, int(SETTINGS_MAX_CODEC_THREADS));
  else if (const char* l = set("MORAVEL_CODEC_TIMEOUT");
           l && !settings_parse_codec_timeout(l, &seconds))
    std::snprintf(out, size,
                  "MORAVEL_CODEC_TIMEOUT=%s is not a time limit; it takes seconds above 0 and up "
                  "to %d, fractions allowed (0.5)",
                  l, int(SETTINGS_MAX_CODEC_TIMEOUT));
}
