#pragma once
// The live-code fixtures' C functions compiled for the host (tests/mods/mips/live_code.c, with its
// 64-bit part, and tests/mods/mips/float_compare.c), and the host form of the branch-likely loop
// (tests/mods/mips/weighted_bits.S).
namespace live_native {

int bits(int a, int b);
int loop_sum(int n, int step);
int classify(int kind, int value);
int call_chain(int n, int value);
int arrays(int n, int seed);
unsigned singles(int a, int b);
unsigned long long doubles(int a, int b);
long long wide_arith(long long a, long long b);
unsigned long long wide_shifts(unsigned long long a, int s);
int weighted_bits(unsigned x, int weight);
unsigned compare_singles(int i, int j);
unsigned compare_doubles(int i, int j);

}  // namespace live_native
