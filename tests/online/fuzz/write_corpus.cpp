// Writes the seed corpus of every online codec fuzz target into <folder>/<target>/seed-<n>.
#include "tests/online/fuzz/targets.h"

int main(int argc, char **argv) { return fuzzsupport::writeSeedCorpus(argc, argv, wirefuzz::targets(), wirefuzz::seeds); }
