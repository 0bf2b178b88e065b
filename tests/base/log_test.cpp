#include "base/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "avi_writer.h"
#include "base/player_state.h"
#include "temp_dir.h"

namespace {

// Uses a new object and not the global player, which other tests may have changed.
TEST(PlayerState, StartsWithBuiltInDefaults) {
  player_state fresh;
  EXPECT_EQ(fresh.verbosity, 1);
  EXPECT_EQ(fresh.has_audio, 1);
  EXPECT_EQ(fresh.audio_stream_no, -1);
  EXPECT_EQ(fresh.video_stream_no, -1);
  EXPECT_EQ(fresh.fps, 25.0f);
  // Joined with bitwise or, the fields give 0 only if each of them is 0; a failure therefore does
  // not tell which one differs.
  EXPECT_EQ(fresh.audio_format_override | fresh.ignore_index | fresh.force_non_interleaved |
                fresh.open_seek_pos | fresh.file_layout | fresh.has_video | fresh.index_count,
            0);
  EXPECT_EQ(fresh.stream, nullptr);
  EXPECT_EQ(fresh.frame_buffer, nullptr);
  EXPECT_EQ(fresh.video_format.biWidth, 0);
}

TEST(Log, ConversionsMatchPrintf) {
  scoped_temp_dir dir;
  const char fourcc[4] = {'D', 'I', 'V', '3'};
  log_printf("%d|%5d|%X|%0X|%4X|%04X|%08X|", -7, 42, 0xBEEF, 0xA, 0xB, 0xC, 0xDEAD);
  log_printf("%s|%.4s|%4.1f|%4.2f|%5.1f|%5.3f|%%|%*d|%-3c|%lld\n", "text", fourcc, 2.25, 29.97,
             3.14159, -0.5, 4, 9, 'z', -1234567890123ll);
  EXPECT_EQ(dir.log(),
            "-7|   42|BEEF|A|   B|000C|0000DEAD|text|DIV3| 2.2|29.97|  3.1|-0.500|%|   9|z  |"
            "-1234567890123\n");
}

// GCC warns of a null %s argument; clang has neither warning.
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wformat-overflow"
#pragma GCC diagnostic ignored "-Wformat-truncation"
#endif
TEST(Log, NullTextIsWrittenAsNull) {
  scoped_temp_dir dir;
  const char* none = nullptr;
  log_printf("win32 video codec: '%s' %s%s%s\n", none, "", "", "");
  log_printf("[%8s][%-7s][%.3s]\n", none, none, none);
  EXPECT_EQ(dir.log(), "win32 video codec: '(null)' \n[  (null)][(null) ][(nu]\n");
}
#pragma GCC diagnostic pop

TEST(Log, MessagesWithoutLineEndShareALine) {
  scoped_temp_dir dir;
  log_printf("one ");
  log_printf("two\n");
  EXPECT_EQ(dir.log(), "one two\n");
}

TEST(Log, LongTextIsWrittenWhole) {
  scoped_temp_dir dir;
  std::string path(200000, 'p');
  log_printf("File not found: '%s'\n", path.c_str());
  EXPECT_EQ(dir.log(), "File not found: '" + path + "'\n");
}

TEST(Log, DeletingLeavesOnlyTheNewRunsMessages) {
  scoped_temp_dir dir;
  log_printf("old run\n");
  log_delete_file();
  log_delete_file();  // a missing file is fine
  log_printf("new run\n");
  EXPECT_EQ(dir.log(), "new run\n");
}

TEST(Log, UnwritableLogDropsMessagesAndCarriesOn) {
  scoped_temp_dir dir;
  // A directory in the log's place cannot be opened as a file, even by root.
  std::filesystem::create_directory(dir.file("tenvok.log"));
  // Messages that cannot be written are dropped, not stored for later: once the directory is gone,
  // the log holds only "back". A failed open must not switch logging off for good either.
  log_printf("lost %d\n", 1);
  log_printf("lost %s\n", "too");
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("tenvok.log")));
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("tenvok.log")));
  std::filesystem::remove(dir.file("tenvok.log"));
  log_printf("back\n");
  EXPECT_EQ(dir.log(), "back\n");
}

TEST(Log, DeletingRemovesOnlyAFileOrALink) {
  scoped_temp_dir dir;
  std::filesystem::create_directory(dir.file("tenvok.log"));
  log_delete_file();  // an empty folder of that name stays too
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("tenvok.log")));
  std::filesystem::remove(dir.file("tenvok.log"));
  std::ofstream(dir.file("target")) << "kept\n";
  std::filesystem::create_symlink(dir.file("target"), dir.file("tenvok.log"));
  log_delete_file();
  // symlink_status looks at the link itself. A plain exists would follow it, and could not tell a
  // removed link from one left behind with its target deleted.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.file("tenvok.log"))));
  EXPECT_EQ(avi_writer::read_file(dir.file("target")), "kept\n");
}

// The log keeps its file open; a link put in its place while the player runs is removed at
// the next message and never written through, and the log goes on in a new file.
TEST(Log, ALinkPutInTheLogsPlaceIsRemovedNotFollowed) {
  scoped_temp_dir dir;
  log_delete_file();
  log_printf("first\n");
  std::ofstream(dir.file("target")) << "kept\n";
  std::filesystem::rename(dir.file("tenvok.log"), dir.file("moved.log"));
  std::filesystem::create_symlink(dir.file("target"), dir.file("tenvok.log"));
  log_printf("second\n");
  EXPECT_EQ(avi_writer::read_file(dir.file("target")), "kept\n");
  EXPECT_FALSE(std::filesystem::is_symlink(dir.file("tenvok.log")));
  EXPECT_EQ(dir.log(), "second\n");
  EXPECT_EQ(avi_writer::read_file(dir.file("moved.log")), "first\n");
}

// The reason a fatal end names: the last line, trailing blanks dropped, a held line winning
// over what follows it, an unfinished line counting as the last.
TEST(Log, ReasonIsTheLastOrTheHeldLine) {
  scoped_temp_dir dir;
  struct reason_case {
    const char* name;
    std::function<void()> log;
    const char* reason;
  };
  const reason_case cases[] = {
      {"nothing logged", [] {}, ""},
      {"last line", [] { log_printf("first\nsecond %d  \n", 2); }, "second 2"},
      {"unfinished line",
       [] {
         log_printf("done\n");
         log_printf("half ");
         log_printf("way");
       },
       "half way"},
      {"leading line end",
       [] {
         // The second message is an empty line, which must not replace "one" as the reason.
         log_printf("one\n");
         log_printf("\n");
       },
       "one"},
      {"held line",
       [] {
         // Without the hold, the later "advice" line would be the reason.
         log_printf("UNKNOWN video codec: QQQQ\n");
         log_hold_reason();
         log_printf("advice\n");
       },
       "UNKNOWN video codec: QQQQ"},
  };
  for (const reason_case& c : cases) {
    SCOPED_TRACE(c.name);
    log_delete_file();  // forgets the lines, and the held one, of the case before
    c.log();
    char reason[LOG_REASON_MAX];
    log_reason_text(reason, sizeof reason);
    EXPECT_STREQ(reason, c.reason);
  }
  log_delete_file();
  std::string path(3000, 'p');
  log_printf("File not found: '%s'\n", path.c_str());
  // 16 bytes hold 15 characters and the terminating zero, which is exactly "File not found:".
  char cut[16];
  log_reason_text(cut, sizeof cut);
  EXPECT_STREQ(cut, "File not found:");
}

TEST(Log, DumpBufferWritesDebugAndExits) {
  scoped_temp_dir dir;
  const char bytes[] = {'a', '\n', '\0', 'b'};
  // The function ends the process with status 0, so it has to run in a child. The zero byte in the
  // middle shows that the given length counts, not the first terminator.
  EXPECT_EXIT(dump_buffer_to_file(bytes, sizeof bytes), ::testing::ExitedWithCode(0), "");
  std::string got = avi_writer::read_file(dir.file("debug"));
  EXPECT_EQ(got, std::string(bytes, sizeof bytes));
}

}  // namespace
