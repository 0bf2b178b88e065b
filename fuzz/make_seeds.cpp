// Makes the seed corpora of the fuzz targets from AVI files made at fuzz time.
//
//   make_seeds container OUTDIR FILE.avi...   each file, and its regroupings into a
//                                             non-interleaved file with and without index,
//                                             behind every settings byte of interest; plus
//                                             small writer-made movies that break one rule
//   make_seeds codec OUTDIR FILE.avi...       the video format and the first packets of each
//                                             file as a codec input, for every output format
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "avi_reader.h"
#include "avi_reorder.h"
#include "avi_writer.h"
#include "codec_input.h"
#include "opendml_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace avi_writer;

constexpr size_t MAX_SEED_BYTES = 64 * 1024;
constexpr size_t CODEC_SEED_PACKETS = 12;

void save(const fs::path& dir, const std::string& name, const std::string& bytes) {
  if (bytes.size() > MAX_SEED_BYTES) return;  // beyond what the runs' max_len lets in
  write_file((dir / name).string(), bytes);
}

// Settings bytes of the container target: the four reading modes at verbosity 1, the
// interleaved mode at verbosity 3, and queues drained in turn.
const uint8_t container_settings[] = {0x04, 0x05, 0x06, 0x07, 0x0C, 0x14, 0x15, 0x16};

void container_seed(const fs::path& dir, const std::string& stem, const std::string& avi) {
  for (uint8_t s : container_settings) {
    char name[16];
    std::snprintf(name, sizeof name, "-%02x", s);
    save(dir, stem + name, std::string(1, char(s)) + avi);
  }
}

// Small movies, each one rule broken, so that the fuzzer starts next to the damage paths.
std::vector<std::pair<std::string, std::string>> writer_movies() {
  std::vector<std::pair<std::string, std::string>> out;
  movie m;
  for (int i = 0; i < 4; ++i) {
    m.chunks.push_back({"00dc", std::string(size_t(30 + i), char('v' + i)), {}});
    m.chunks.push_back({"01wb", std::string(size_t(11 + i), 'a'), {}});
  }
  out.emplace_back("writer-plain", build(m).bytes);

  movie from_file = m;
  from_file.index = index_mode::from_file;
  out.emplace_back("writer-index-from-file", build(from_file).bytes);

  movie no_index = m;
  no_index.index = index_mode::none;
  out.emplace_back("writer-no-index", build(no_index).bytes);

  movie odd_sizes = m;
  odd_sizes.chunks[0].declared_length = 0x80000000u;
  odd_sizes.chunks[2].declared_length = 0xFFFFFFFFu;
  out.emplace_back("writer-huge-chunk-sizes", build(odd_sizes).bytes);

  movie list_flags = m;
  list_flags.chunks[1].index_flags = 1;
  list_flags.chunks.push_back({"JUNK", std::string(7, 'j'), {}, 0x10, false});
  out.emplace_back("writer-list-flag-junk", build(list_flags).bytes);

  movie video_only = m;
  video_only.audio_tag = -1;
  video_only.chunks = {{"00dc", "abc", {}}, {"00dc", "", {}}, {"00dc", "defg", {}}};
  out.emplace_back("writer-video-only", build(video_only).bytes);

  movie zero_rate = m;
  zero_rate.rate = 0;
  zero_rate.scale = 0;
  out.emplace_back("writer-zero-rate", build(zero_rate).bytes);

  // OpenDML files of three small parts, with and without idx1 beside the OpenDML index.
  for (bool idx1 : {true, false}) {
    fs::path path = fs::temp_directory_path() / "make_seeds-opendml.avi";
    opendml_writer::write_movie(
        path.string(),
        {{{0, 2}, {0, 1}, {40, 2}}, idx1, true, opendml_writer::audio_mode::interleaved});
    out.emplace_back(idx1 ? "writer-opendml" : "writer-opendml-no-idx1", read_file(path.string()));
    fs::remove(path);
  }
  return out;
}

int make_container(const fs::path& dir, const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    std::string avi = read_file(file);
    std::string stem = fs::path(file).stem().string();
    container_seed(dir, stem, avi);
    try {
      container_seed(dir, stem + "-regrouped-index", avi_regroup_streams(avi, true, 64));
      container_seed(dir, stem + "-regrouped-no-index", avi_regroup_streams(avi, false, 64));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "make_seeds: %s: no regrouping: %s\n", file.c_str(), e.what());
    }
  }
  for (const auto& [name, bytes] : writer_movies()) container_seed(dir, name, bytes);
  return 0;
}

int make_codec(const fs::path& dir, const std::vector<std::string>& files) {
  using namespace codec_input;
  int status = 0;
  for (const std::string& file : files) {
    avi_reader::video_track track = avi_reader::read_video_track(read_file(file));
    size_t index = 0;
    const fourcc_list& list = fourccs();
    while (index < list.count && list.fourccs[index] != track.format.biCompression) ++index;
    if (index == list.count) {
      std::fprintf(stderr, "make_seeds: %s: FOURCC %.4s is not in the codec table\n", file.c_str(),
                   reinterpret_cast<const char*>(&track.format.biCompression));
      status = 1;
      continue;
    }
    codec_case c;
    c.fourcc = list.fourccs[index];
    c.width = track.format.biWidth;
    c.height = track.format.biHeight;
    c.bit_count = track.format.biBitCount;
    for (size_t i = 0; i < track.packets.size() && i < CODEC_SEED_PACKETS; ++i)
      c.packets.push_back(track.packets[i]);
    std::string stem = fs::path(file).stem().string();
    for (uint8_t options : {OUT_BGR24, OUT_RGB565, OUT_BGRA32, OUT_YUY2}) {
      c.options = options;
      save(dir, stem + "-out" + std::to_string(options), serialize(c, uint8_t(index)));
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_seeds container|codec OUTDIR FILE.avi...\n");
    return 2;
  }
  std::string what = argv[1];
  fs::path dir = argv[2];
  fs::create_directories(dir);
  std::vector<std::string> files(argv + 3, argv + argc);
  try {
    if (what == "container") return make_container(dir, files);
    if (what == "codec") return make_codec(dir, files);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_seeds: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "make_seeds: unknown corpus %s\n", what.c_str());
  return 2;
}
