// Writes the seed corpus of every texture-pack fuzz target into <folder>/<target>/seed-<n>.
#include "tests/renderer/app/fuzz/targets.h"

int main(int argc, char **argv) { return fuzzsupport::writeSeedCorpus(argc, argv, packfuzz::targets(), packfuzz::seeds); }
