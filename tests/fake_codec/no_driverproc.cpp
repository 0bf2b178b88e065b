// A loadable module that is no codec: it exports something, but no DriverProc.
extern "C" int NotADriverProc() { return 0; }
