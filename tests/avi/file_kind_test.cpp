// The kind of file the first bytes tell, on real files of each format made by ffmpeg: the
// words a failure gives for a file that is not an AVI file.
#include "avi/file_kind.h"

#include <gtest/gtest.h>

#include <string>

#include "avi_writer.h"
#include "run_command.h"
#include "temp_dir.h"

namespace {

// Only the first 512 bytes go in, together with the full size of the file. A null result means AVI
// and becomes "(AVI)" here, which keeps it apart from "", the answer for bytes of an unknown kind.
std::string kind_of(const std::string& bytes) {
  const char* words = file_kind_words(reinterpret_cast<const uint8_t*>(bytes.data()),
                                      std::min<size_t>(bytes.size(), 512), int64_t(bytes.size()));
  return words ? words : "(AVI)";
}

TEST(FileKind, FfmpegsFormatsAreNamedAndAnAviIsNot) {
  struct kind_case {
    const char* file;
    const char* options;
    const char* words;
  };
  const kind_case cases[] = {
      {"a.avi", "-c:v mpeg4", "(AVI)"},
      {"a.mp4", "-c:v mpeg4", "an MP4/QuickTime file"},
      {"a.mov", "-c:v mpeg4", "an MP4/QuickTime file"},
      {"a.mkv", "-c:v mpeg4", "a Matroska/WebM file"},
      {"a.webm", "-c:v libvpx", "a Matroska/WebM file"},
      {"a.mpg", "-c:v mpeg2video", "an MPEG-PS program stream"},
      {"a.ts", "-c:v mpeg2video", "an MPEG-TS transport stream"},
      {"a.ogv", "-c:v libtheora", "an Ogg file"},
      {"a.png", "-update 1", "a PNG picture"},
      {"a.jpg", "-update 1", "a JPEG picture"},
      {"a.wav", "", "a RIFF WAVE sound file"},
  };
  scoped_temp_dir dir;
  for (const kind_case& c : cases) {
    SCOPED_TRACE(c.file);
    // The WAV case needs a sound source; the others encode a 64x48 test picture. That picture
    // source has no end of its own, so -frames:v 2 stops it, while the sine ends by itself after
    // 0.1 seconds.
    std::string input =
        std::string(c.file) == "a.wav" ? "sine=duration=0.1" : "testsrc2=size=64x48";
    command_result r =
        run_command("ffmpeg -nostdin -loglevel error -y -f lavfi -i " + input + " -frames:v 2 " +
                    c.options + " " + shell_quote(dir.file(c.file)));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(kind_of(avi_writer::read_file(dir.file(c.file))), c.words);
  }
}

TEST(FileKind, TextEmptyAndUnknownBytes) {
  EXPECT_EQ(kind_of(""), "empty");
  EXPECT_EQ(kind_of("Subtitles \xc3\xa9t\xc3\xa9\r\n\tline two\n"), "a text file");
  EXPECT_EQ(kind_of(std::string("\x01\x02\x03", 3)), "");
  EXPECT_EQ(kind_of(std::string(200, 'G')), "a text file");  // 'G' is 0x47, yet no TS packets
  // The length 12 is passed because the literal holds zero bytes, at which a plain C string would
  // end. It is split before "AVI " because a hex escape takes in every hex digit that follows:
  // \x00A would be a single character.
  EXPECT_EQ(kind_of(std::string("RIFF\x04\x00\x00\x00"
                                "AVI ",
                                12)),
            "(AVI)");
  EXPECT_EQ(kind_of(std::string("RIFF\x04\x00\x00\x00"
                                "CDXA",
                                12)),
            "a RIFF file of another form");
}

}  // namespace
