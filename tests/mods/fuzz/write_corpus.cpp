// Writes the seed corpus of every mod file reader fuzz target into <folder>/<target>/seed-<n>.
#include "tests/mods/fuzz/targets.h"

int main(int argc, char **argv) { return fuzzsupport::writeSeedCorpus(argc, argv, modfuzz::targets(), modfuzz::seeds); }
