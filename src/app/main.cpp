#include "app/startup.h"

int main(int argc, char** argv) { return moravel_main(argc, argv); }
