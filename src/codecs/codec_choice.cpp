/*
 * Picks the module that decodes the video. A FOURCC in the built-in table is settled there; for
 * another one the installed modules are asked in turn, and if none accepts it, the table lookup
 * runs after all, to log the unknown codec and return null.
 */
#include "codecs/codec_choice.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/player_state.h"
#include "codecs/codec_tables.h"
#include "codecs/driver.h"
#include "codecs/video_decoder.h"
#include "win32/codec_modules.h"

namespace {

// Owns the text behind the pointer that ask_the_modules returns, since the list of names is gone
// by then.
std::string found_module;  // the chosen module's name, for the rest of the run

std::vector<std::string> modules_in_asking_order() {
  std::vector<std::string> modules = installed_codec_modules();
  // Modules that the table does not name move to the front; within each group the order stays.
  std::stable_partition(modules.begin(), modules.end(), [](const std::string& name) {
    return !video_codec_file_listed(name.c_str());
  });
  return modules;
}

const char* ask_the_modules() {
  if (!video_decoder_prepare_input()) return nullptr;
  const FOURCC handler = player.video_format.biCompression;
  for (const std::string& name : modules_in_asking_order()) {
    if (driver_query(name.c_str(), ICTYPE_VIDEO, handler, ICMODE_FASTDECOMPRESS,
                     player.codec_input_format)) {
      found_module = name;
      return found_module.c_str();
    }
  }
  return nullptr;
}

}  // namespace

const char* video_codec_choose() {
  const FOURCC fourcc = player.video_format.biCompression;
  if (video_codec_listed(fourcc)) return video_codec_for_fourcc();
  if (const char* found = ask_the_modules()) {
    player.codec_yuv = player.codec_hack = player.codec_flip = 0;
    log_printf("Video in %.4s format (codec found by asking the modules)\n", fourcc_text(fourcc));
    return found;
  }
  return video_codec_for_fourcc();
}
