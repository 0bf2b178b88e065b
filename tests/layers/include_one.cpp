// Stands in for a source file of some subsystem: includes the one header LAYER_HEADER names,
// so that the build shows whether that subsystem's links reach it.
#include LAYER_HEADER
