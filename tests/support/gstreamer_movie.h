// Test support: AVI movies made with GStreamer (videotestsrc, an encoder, avimux), the other
// writer of the files the player meets besides ffmpeg.
#pragma once

#include <string>

// Encodes `frames` frames of videotestsrc's moving ball of width x height at 25 frames a
// second with `encoder` (a gst-launch-1.0 element description such as
// "avenc_mpeg4 max-bframes=2") and muxes them with avimux into `path`. Returns "" when the
// file was made, else what went wrong: gst-launch-1.0, the encoder or avimux is missing
// (scripts/setup installs them), or the pipeline failed. Tests fail on a non-empty answer.
std::string make_gstreamer_movie(const std::string& path, const std::string& encoder, int width,
                                 int height, int frames);
