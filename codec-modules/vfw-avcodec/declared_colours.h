// The colours a decoded picture declares: its YCbCr matrix (colorspace) and its range, set on
// a libswscale context the way ffmpeg's own scale filter sets them, so that a picture tagged
// BT.709 or full range converts as ffmpeg converts it. A picture that declares nothing (or
// what libswscale assumes anyway: BT.601, limited range, full range for the "J" formats)
// leaves the context as it was made, so its conversion stays exactly as before. Chroma siting
// is not read: ffmpeg's scale filter does not read it either.
#pragma once

struct AVFrame;
struct SwsContext;

// Sets the matrix and range `frame` declares on `sws`, a context made for the frame's format;
// false when libswscale refuses them.
bool use_declared_colours(SwsContext* sws, const AVFrame* frame);
