#include "log_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

void sink_write(log_sink* s, const char* text, size_t n) {
  if (s->text) s->text->append(text, n);
  s->remember(text, n);
}

// Writes one conversion. `spec` is the conversion text ("%-5.3s", "%lld", ...), which
// carries any '*' width and precision; their values come first from the argument list.
// Null strings are replaced here so that "(null)" never depends on the C library.
void write_conversion(log_sink* s, const char* spec, char length, char conv, int stars,
                      va_list* ap) {
  int star_values[2] = {0, 0};
  for (int i = 0; i < stars; ++i) star_values[i] = va_arg(*ap, int);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  // Formatted once into a local buffer; a longer text (a long path) is formatted again
  // straight into the message, so the log has no length limit.
  auto put = [&](auto value) {
    char text[512];
    int n;
    if (stars == 2)
      n = std::snprintf(text, sizeof text, spec, star_values[0], star_values[1], value);
    else if (stars == 1)
      n = std::snprintf(text, sizeof text, spec, star_values[0], value);
    else
      n = std::snprintf(text, sizeof text, spec, value);
    if (n < 0) return;
    if (size_t(n) < sizeof text) {
      sink_write(s, text, size_t(n));
      return;
    }
    if (s->text) {
      // The length is known now: formatted once more into the message at its full size.
      const size_t at = s->text->size();
      s->text->resize(at + size_t(n) + 1);
      char* to = s->text->data() + at;
      if (stars == 2)
        std::snprintf(to, size_t(n) + 1, spec, star_values[0], star_values[1], value);
      else if (stars == 1)
        std::snprintf(to, size_t(n) + 1, spec, star_values[0], value);
      else
        std::snprintf(to, size_t(n) + 1, spec, value);
      s->text->resize(at + size_t(n));
    }
    s->remember(text, sizeof text - 1);
  };
#pragma GCC diagnostic pop

  switch (conv) {
    case 'd':
    case 'i':
      switch (length) {
        case 'l': put(va_arg(*ap, long)); break;
        case 'q': put(va_arg(*ap, long long)); break;
        case 'z': put(va_arg(*ap, ptrdiff_t)); break;
        case 'j': put(va_arg(*ap, intmax_t)); break;
        case 't': put(va_arg(*ap, ptrdiff_t)); break;
        default: put(va_arg(*ap, int)); break;  // also hh and h, promoted to int
      }
      break;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      switch (length) {
        case 'l': put(va_arg(*ap, unsigned long)); break;
        case 'q': put(va_arg(*ap, unsigned long long)); break;
        case 'z': put(va_arg(*ap, size_t)); break;
        case 'j': put(va_arg(*ap, uintmax_t)); break;
        case 't': put(va_arg(*ap, size_t)); break;
        default: put(va_arg(*ap, unsigned)); break;
      }
      break;
    case 'c':
      if (length == 'l')
        put(static_cast<wint_t>(va_arg(*ap, wint_t)));
      else
        put(va_arg(*ap, int));
      break;
    case 's':
      if (length == 'l') {
        const wchar_t* ws = va_arg(*ap, const wchar_t*);
        put(ws ? ws : L"(null)");
      } else {
        const char* text = va_arg(*ap, const char*);
        put(text ? text : "(null)");
      }
      break;
    case 'p': put(va_arg(*ap, void*)); break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      if (length == 'L')
        put(va_arg(*ap, long double));
      else
        put(va_arg(*ap, double));
      break;
    case 'n': (void)va_arg(*ap, void*); break;  // never writes through a caller's pointer
    default: break;
  }
}

}  // namespace

void log_format(log_sink* s, const char* format, va_list* ap) {
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      const char* start = p;
      while (*p && *p != '%') ++p;
      sink_write(s, start, size_t(p - start));
      continue;
    }
    const char* start = p++;
    if (*p == '%') {
      sink_write(s, "%", 1);
      ++p;
      continue;
    }
    int stars = 0;
    while (*p && std::strchr("-+ #0'", *p)) ++p;
    if (*p == '*') {
      ++stars;
      ++p;
    } else
      while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        ++stars;
        ++p;
      } else
        while (*p >= '0' && *p <= '9') ++p;
    }
    char length = 0;
    if (p[0] == 'h') {
      length = 'h';
      p += (p[1] == 'h') ? 2 : 1;
    } else if (p[0] == 'l' && p[1] == 'l') {
      length = 'q';
      p += 2;
    } else if (*p == 'l' || *p == 'L' || *p == 'z' || *p == 'j' || *p == 't' || *p == 'q') {
      length = (*p == 'q') ? 'q' : *p;
      ++p;
    }
    char conv = *p;
    if (!conv || !std::strchr("diuoxXcspfFeEgGaAn", conv)) {
      // Not a conversion we know: write it as it stands.
      sink_write(s, start, size_t(p - start));
      continue;
    }
    ++p;
    char spec[64];
    size_t n = size_t(p - start);
    if (n >= sizeof spec) {  // absurdly long flags/width text: write it literally
      sink_write(s, start, n);
      continue;
    }
    std::memcpy(spec, start, n);
    spec[n] = '\0';
    write_conversion(s, spec, length, conv, stars, ap);
  }
}
