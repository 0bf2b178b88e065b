// The stderr lines: what is escaped, and where a reason goes besides standard error.
#include "common/stderr_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

TEST(StderrLine, EscapesWhatATerminalWouldActOnAndKeepsUtf8) {
  struct escape_case {
    std::string text, shown;
  };
  // Invalid UTF-8 is shown byte by byte, so the cut sequence E2 82 gives two escapes; U+009B is
  // well-formed but still escaped, being a control character. The split literals stop a hex escape
  // from swallowing a following hex digit, and the length 8 keeps the text after the NUL.
  const escape_case cases[] = {
      {"plain 'clip.avi'", "plain 'clip.avi'"},
      {"ends with one line end\n", "ends with one line end"},
      {"two\nlines", "two\\nlines"},
      {"tab\there", "tab\\there"},
      {"a\\b", "a\\\\b"},
      {"\x1b"
       "c reset",
       "\\x1Bc reset"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7f", "del\\x7F"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac"},
      {"C1 CSI \xc2\x9b"
       "2J",
       "C1 CSI \\xC2\\x9B2J"},
      {"latin-1 \xe9t\xe9", "latin-1 \\xE9t\\xE9"},
      {"cut \xe2\x82", "cut \\xE2\\x82"},
      {"overlong \xc0\xaf", "overlong \\xC0\\xAF"},
      {"surrogate \xed\xa0\x80", "surrogate \\xED\\xA0\\x80"},
      {"past U+10FFFF \xf4\x90\x80\x80", "past U+10FFFF \\xF4\\x90\\x80\\x80"},
  };
  for (const escape_case& c : cases) EXPECT_EQ(stderr_escaped(c.text), c.shown) << c.shown;
}

// Standard error and the reason descriptor, each a pipe, read after the lines are written.
class StderrCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(err_pipe), 0);
    ASSERT_EQ(pipe(reason_pipe), 0);
    // Saved before the redirection, since dup2 replaces descriptor 2.
    saved_stderr = dup(STDERR_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    setenv("MORAVEL_REASON_FD", std::to_string(reason_pipe[1]).c_str(), 1);
  }
  void TearDown() override {
    dup2(saved_stderr, STDERR_FILENO);
    unsetenv("MORAVEL_REASON_FD");
    for (int fd : {err_pipe[0], err_pipe[1], reason_pipe[0], reason_pipe[1], saved_stderr})
      close(fd);
  }
  // Reads until end of file, which comes only when no write end is left open. A test must
  // therefore restore standard error before draining err_pipe, or the read blocks forever.
  static std::string drain(int fds[2]) {
    close(fds[1]);
    // Refills the slot so that TearDown still has an open descriptor to close.
    fds[1] = open("/dev/null", O_WRONLY);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    return text;
  }
  // Nothing reads while a test writes, so its output must fit in the pipe's buffer.
  int err_pipe[2]{}, reason_pipe[2]{}, saved_stderr = -1;
};

TEST_F(StderrCapture, AReasonGoesToTheDescriptorBareAndANoteDoesNot) {
  stderr_line("cannot write the log in %s", "/ro");
  stderr_reason("cannot open '%s': %s", "a\x1b[2Jb.avi", "Permission denied");
  dup2(saved_stderr, STDERR_FILENO);
  EXPECT_EQ(drain(err_pipe),
            "moravel: cannot write the log in /ro\n"
            "moravel: cannot open 'a\\x1B[2Jb.avi': Permission denied\n");
  // The same escaped text and line end, without the "moravel: " prefix.
  EXPECT_EQ(drain(reason_pipe), "cannot open 'a\\x1B[2Jb.avi': Permission denied\n");
}

TEST_F(StderrCapture, ADescriptorThatIsNotOpenOrNotANumberIsIgnored) {
  // 2 is open but is standard error itself; the expected text holds that line once, not twice.
  for (const char* value : {"999", "abc", "3x", "-1", "2", ""}) {
    setenv("MORAVEL_REASON_FD", value, 1);
    stderr_reason("%s", value);
  }
  dup2(saved_stderr, STDERR_FILENO);
  EXPECT_EQ(drain(err_pipe),
            "moravel: 999\nmoravel: abc\nmoravel: 3x\nmoravel: -1\nmoravel: 2\nmoravel: \n");
  EXPECT_EQ(drain(reason_pipe), "");
}

}  // namespace
