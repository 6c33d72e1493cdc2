// Program entry of Velkor PC.
#include "app/startup.h"

int main(int argc, char** argv) { return app::guarded_main(argc, argv); }
