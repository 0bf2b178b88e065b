#include "app/startup.h"
#include "base/fatal.h"

// The playback thread is never stopped: it may still be decoding when the user quits. The
// process therefore ends at once, as on a fatal error, instead of returning from main, whose
// static destructors (the codec module's open decoders among them) would run under that thread.
int main(int argc, char** argv) { player_exit(moravel_main(argc, argv)); }
