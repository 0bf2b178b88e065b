#include "base/log.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// Writes one conversion. `spec` is the conversion text ("%-5.3s", "%lld", ...), which
// carries any '*' width and precision; their values come first from the argument list.
// Null strings are replaced here so that "(null)" never depends on the C library.
void write_conversion(FILE* f, const char* spec, char length, char conv, int stars, va_list* ap) {
  int star_values[2] = {0, 0};
  for (int i = 0; i < stars; ++i) star_values[i] = va_arg(*ap, int);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  auto put = [&](auto value) {
    if (stars == 2)
      fprintf(f, spec, star_values[0], star_values[1], value);
    else if (stars == 1)
      fprintf(f, spec, star_values[0], value);
    else
      fprintf(f, spec, value);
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
        const char* s = va_arg(*ap, const char*);
        put(s ? s : "(null)");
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

// Walks the format, copying plain text and writing each conversion on its own.
void write_formatted(FILE* f, const char* format, va_list* ap) {
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      const char* start = p;
      while (*p && *p != '%') ++p;
      fwrite(start, 1, size_t(p - start), f);
      continue;
    }
    const char* start = p++;
    if (*p == '%') {
      fputc('%', f);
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
      fwrite(start, 1, size_t(p - start), f);
      continue;
    }
    ++p;
    char spec[64];
    size_t n = size_t(p - start);
    if (n >= sizeof spec) {  // absurdly long flags/width text: write it literally
      fwrite(start, 1, n, f);
      continue;
    }
    std::memcpy(spec, start, n);
    spec[n] = '\0';
    write_conversion(f, spec, length, conv, stars, ap);
  }
}

}  // namespace

void log_printf(const char* format, ...) {
  FILE* f = std::fopen(LOG_FILE_NAME, "a+");
  if (!f) return;
  va_list ap;
  va_start(ap, format);
  if (format) write_formatted(f, format, &ap);
  va_end(ap);
  std::fclose(f);
}

void log_delete_file() { std::remove(LOG_FILE_NAME); }

void dump_buffer_to_file(const void* buffer, size_t length) {
  FILE* f = std::fopen("debug", "wb");
  if (!f) std::exit(1);
  std::fwrite(buffer, 1, length, f);
  std::fclose(f);
  std::exit(0);
}
