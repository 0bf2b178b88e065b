// Build-time generator: writes the FOURCC tables of libavformat's AVI reader (FOURCC -> codec
// id) as a C++ source, so that the codec module keeps libavformat's mapping without loading
// libavformat when it runs. The RIFF and QuickTime video tables are public; the reader's own
// table of unofficial tags is not, so it is found by asking the reader (avi_reader_probe.h)
// about every tag that any of libavformat's muxers and demuxers lists and that neither public
// table knows. Usage: fourcc_table_gen OUTPUT.cpp
#include <cstdio>
#include <string>
#include <vector>

#include "avi_reader_probe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

// libavformat hands the tables out as opaque arrays of these pairs (their layout since the
// tables were made public); every entry read is checked against the public lookups below.
struct AVCodecTag {
  AVCodecID id;
  unsigned int tag;
};

namespace {

constexpr size_t MAX_TAGS = 4096;  // far above any real table; a bad layout stops here

// The pairs, read until the terminating entry, added to `out`.
bool read_table(const AVCodecTag* table, std::vector<AVCodecTag>* out) {
  for (size_t n = 0; table[n].id != AV_CODEC_ID_NONE; ++n) {
    if (n == MAX_TAGS) return false;
    out->push_back(table[n]);
  }
  return true;
}

// Each exact tag must give the id of its first entry, and each id the tag of its first entry,
// by libavformat's own functions.
bool agrees_with_libavformat(const AVCodecTag* table, const std::vector<AVCodecTag>& tags) {
  const AVCodecTag* const tables[] = {table, nullptr};
  for (size_t i = 0; i < tags.size(); ++i) {
    size_t first_tag = 0, first_id = 0;
    while (tags[first_tag].tag != tags[i].tag) ++first_tag;
    while (tags[first_id].id != tags[i].id) ++first_id;
    if (av_codec_get_id(tables, tags[i].tag) != tags[first_tag].id) return false;
    if (av_codec_get_tag(tables, tags[i].id) != tags[first_id].tag) return false;
  }
  return true;
}

// Every tag of the codec tag lists libavformat's muxers and demuxers publish, in their order.
bool listed_tags(std::vector<AVCodecTag>* out) {
  auto add = [&](const AVCodecTag* const* lists) {
    for (; lists && *lists; ++lists)
      if (!read_table(*lists, out)) return false;
    return true;
  };
  void* at = nullptr;
  while (const AVOutputFormat* f = av_muxer_iterate(&at))
    if (!add(f->codec_tag)) return false;
  at = nullptr;
  while (const AVInputFormat* f = av_demuxer_iterate(&at))
    if (!add(f->codec_tag)) return false;
  return true;
}

// The tags the AVI reader maps to a codec that neither public table gives, each once.
bool reader_only_tags(const AVCodecTag* riff, const AVCodecTag* mov, std::vector<AVCodecTag>* out) {
  // The reader must read the probe file: it gives the first RIFF tag its codec.
  if (avi_reader_codec_id(riff[0].tag) != riff[0].id) return false;
  std::vector<AVCodecTag> candidates;
  if (!listed_tags(&candidates)) return false;
  const AVCodecTag* const public_tables[] = {riff, mov, nullptr};
  for (const AVCodecTag& c : candidates) {
    if (av_codec_get_id(public_tables, c.tag) != AV_CODEC_ID_NONE) continue;
    bool known = false;
    for (const AVCodecTag& t : *out) known = known || t.tag == c.tag;
    if (known) continue;
    AVCodecID id = avi_reader_codec_id(c.tag);
    if (id != AV_CODEC_ID_NONE) out->push_back({id, c.tag});
  }
  return true;
}

void write_table(FILE* out, const char* name, const std::vector<AVCodecTag>& tags) {
  std::fprintf(out, "const fourcc_tag %s[] = {\n", name);
  for (const AVCodecTag& t : tags) {
    char text[5];
    for (int i = 0; i < 4; ++i) {
      unsigned char c = static_cast<unsigned char>(t.tag >> (8 * i));
      text[i] = c >= 0x20 && c < 0x7f && c != '\\' && c != '*' && c != '/' ? char(c) : '.';
    }
    text[4] = 0;
    std::fprintf(out, "    {0x%08xu, %d},  // %s %s\n", t.tag, int(t.id), text,
                 avcodec_get_name(t.id));
  }
  std::fprintf(out, "    {0, 0},  // not counted: keeps an empty table legal\n};\n\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
    return 2;
  }
  av_log_set_level(AV_LOG_QUIET);  // the reader's remarks on the probe files
  const AVCodecTag* riff = avformat_get_riff_video_tags();
  const AVCodecTag* mov = avformat_get_mov_video_tags();
  std::vector<AVCodecTag> riff_tags, mov_tags, reader_tags;
  if (!read_table(riff, &riff_tags) || riff_tags.empty() ||
      !agrees_with_libavformat(riff, riff_tags) || !read_table(mov, &mov_tags) ||
      mov_tags.empty() || !agrees_with_libavformat(mov, mov_tags) ||
      !reader_only_tags(riff, mov, &reader_tags)) {
    std::fprintf(stderr,
                 "%s: libavformat's tag tables are not laid out as {id, tag} pairs, or its AVI "
                 "reader does not read the probe file\n",
                 argv[0]);
    return 1;
  }
  FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out,
               "// Generated by fourcc_table_gen from libavformat %s's AVI reader.\n"
               "#include \"fourcc_table.h\"\n\n"
               "#include <libavcodec/version.h>\n\n"
               "// Codec ids are stable within one major version of libavcodec.\n"
               "static_assert(LIBAVCODEC_VERSION_MAJOR == %u, \"regenerate the table\");\n\n",
               AV_STRINGIFY(LIBAVFORMAT_VERSION), avcodec_version() >> 16);
  write_table(out, "riff_tags", riff_tags);
  write_table(out, "quicktime_tags", mov_tags);
  write_table(out, "reader_tags", reader_tags);
  std::fprintf(out,
               "const fourcc_table fourcc_tables[] = {\n"
               "    {\"RIFF\", riff_tags, %zu},\n"
               "    {\"QuickTime\", quicktime_tags, %zu},\n"
               "    {\"AVI reader\", reader_tags, %zu},\n"
               "};\n\n"
               "const size_t fourcc_table_count = 3;\n",
               riff_tags.size(), mov_tags.size(), reader_tags.size());
  return std::fclose(out) == 0 ? 0 : 1;
}
