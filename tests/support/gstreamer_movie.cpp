/*
 * Looks for the tools and elements first, so that a missing one is named in the answer, and only
 * then runs the whole pipeline as one shell command.
 */
#include "gstreamer_movie.h"

#include "run_command.h"

std::string make_gstreamer_movie(const std::string& path, const std::string& encoder, int width,
                                 int height, int frames) {
  if (!have_tool("gst-launch-1.0") || !have_tool("gst-inspect-1.0"))
    return "gst-launch-1.0 and gst-inspect-1.0 are needed (scripts/setup installs them)";
  // The element name ends at the first space: "avenc_mpeg4 max-bframes=2" is looked up as
  // "avenc_mpeg4".
  for (const std::string& element : {encoder.substr(0, encoder.find(' ')), std::string("avimux")})
    if (run_command("gst-inspect-1.0 " + shell_quote(element) + " >/dev/null 2>&1").status != 0)
      return "GStreamer has no element " + element +
             " (scripts/setup installs gstreamer1.0-libav and gstreamer1.0-plugins-good)";
  // The encoder goes in unquoted so that the shell splits off its properties; the path is quoted.
  std::string command =
      "gst-launch-1.0 -q videotestsrc pattern=ball num-buffers=" + std::to_string(frames) +
      " ! video/x-raw,width=" + std::to_string(width) + ",height=" + std::to_string(height) +
      ",framerate=25/1 ! " + encoder + " ! avimux ! filesink location=" + shell_quote(path) +
      " 2>&1";
  command_result r = run_command(command);
  if (r.status != 0)
    return "failed (status " + std::to_string(r.status) + "): " + command + "\n" + r.out;
  return "";
}
