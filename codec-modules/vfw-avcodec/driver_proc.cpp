// The module's one export: the Video for Windows driver entry point over libavcodec.
//
// Driver messages: DRV_LOAD, DRV_ENABLE, DRV_DISABLE and DRV_FREE answer 1 (DRV_FREE also
// closes what is still open); DRV_OPEN with an ICOPEN of type "vidc" whose fccHandler maps to
// a libavcodec decoder answers a new instance id (a small positive number), else 0; DRV_CLOSE
// answers 1 for an open instance, else 0. Codec messages on an instance: the four
// ICM_DECOMPRESS_* messages and ICM_DECOMPRESS (lParam1 the ICDECOMPRESS record, lParam2 its
// size); an unknown instance answers ICERR_BADHANDLE, a missing record ICERR_BADPARAM. Every
// other message answers ICERR_UNSUPPORTED. Instances may be used from different threads, each
// from one thread at a time. No C++ exception leaves DriverProc: memory that runs out where
// the C++ library allocates answers as a failed message (ICERR_MEMORY, or 0 for the driver
// messages), any other exception ICERR_INTERNAL (or 0).
#include <cstddef>
#include <mutex>
#include <new>

#include "codec_instance.h"
#include "fourcc_decoder.h"
#include "instance_table.h"
#include "win32/vfw.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr LRESULT DRV_OK = 1;

void module_init() {
  // Damaged frames are answered with codes; libav's own reports would only clutter stderr.
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

LRESULT open_instance(const ICOPEN* open) {
  if (!open || open->dwSize < offsetof(ICOPEN, dwVersion)) return 0;
  bool ok = false;
  int32_t id = 0;
  if (open->fccType == ICTYPE_VIDEO) {
    if (const AVCodec* decoder = fourcc_decoder(open->fccHandler)) {
      if (codec_instance_ptr instance = codec_instance_create(decoder)) {
        id = instance_add(std::move(instance));
        ok = id != 0;
      }
    }
  }
  if (open->dwSize >= offsetof(ICOPEN, dwError) + sizeof open->dwError)
    const_cast<ICOPEN*>(open)->dwError = ok ? ICERR_OK : ICERR_UNSUPPORTED;
  return id;
}

const BITMAPINFOHEADER* format_at(LPARAM p) { return reinterpret_cast<const BITMAPINFOHEADER*>(p); }

LRESULT codec_message(codec_instance& c, UINT message, LPARAM lParam1, LPARAM lParam2) {
  switch (message) {
    case ICM_DECOMPRESS_GET_FORMAT:
      return codec_get_format(c, format_at(lParam1), reinterpret_cast<BITMAPINFOHEADER*>(lParam2));
    case ICM_DECOMPRESS_QUERY: return codec_query(c, format_at(lParam1), format_at(lParam2));
    case ICM_DECOMPRESS_BEGIN: return codec_begin(c, format_at(lParam1), format_at(lParam2));
    case ICM_DECOMPRESS: {
      auto* request = reinterpret_cast<const ICDECOMPRESS*>(lParam1);
      if (!request || lParam2 < LPARAM(sizeof(ICDECOMPRESS))) return ICERR_BADPARAM;
      return codec_decompress(c, *request);
    }
    default:  // ICM_DECOMPRESS_END
      return codec_end(c);
  }
}

LRESULT driver_message(DWORD_PTR dwDriverId, UINT uMsg, LPARAM lParam1, LPARAM lParam2) {
  switch (uMsg) {
    case DRV_LOAD:
    case DRV_ENABLE:
    case DRV_DISABLE: return DRV_OK;
    case DRV_FREE: instance_remove_all(); return DRV_OK;
    case DRV_OPEN: return open_instance(reinterpret_cast<const ICOPEN*>(lParam2));
    case DRV_CLOSE: return instance_remove(dwDriverId) ? DRV_OK : 0;
    case ICM_DECOMPRESS_GET_FORMAT:
    case ICM_DECOMPRESS_QUERY:
    case ICM_DECOMPRESS_BEGIN:
    case ICM_DECOMPRESS:
    case ICM_DECOMPRESS_END: {
      codec_instance* c = instance_find(dwDriverId);
      return c ? codec_message(*c, uMsg, lParam1, lParam2) : ICERR_BADHANDLE;
    }
    default: return ICERR_UNSUPPORTED;
  }
}

// What a message answers when it fails: the driver messages 0, the codec messages `error`.
LRESULT failed(UINT uMsg, LRESULT error) { return uMsg < ICM_USER ? 0 : error; }

}  // namespace

extern "C" __attribute__((visibility("default"))) LRESULT DriverProc(DWORD_PTR dwDriverId,
                                                                     HDRVR /*hDriver*/, UINT uMsg,
                                                                     LPARAM lParam1,
                                                                     LPARAM lParam2) {
  try {
    module_init();
    return driver_message(dwDriverId, uMsg, lParam1, lParam2);
  } catch (const std::bad_alloc&) {
    return failed(uMsg, ICERR_MEMORY);
  } catch (...) {
    return failed(uMsg, ICERR_INTERNAL);
  }
}
