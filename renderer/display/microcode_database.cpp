// The built-in microcode database: 110 known builds, their text and data segments.
// One row per build, then the two hash tables with their builds in row order (sorted by size once
// per process, when first used).
#include <iterator>
#include <utility>

#include "renderer/display/gbi.h"

namespace Vexel {

namespace {

// The position in this array identifies a build: the rows field of both hash tables refers to it
// by index, which the trailing number on each line repeats. Inserting, removing or moving a row
// shifts the indices behind it and makes those references name other builds, so a new build
// belongs at the end, with the bound raised from 110. More rows than the bound fail to compile;
// fewer leave default-filled descriptors at the end. Values cannot be copied from a neighbour with
// a similar name: row 6 has 2 in its second column, row 7 has 0.
const MicrocodeDescriptor kDescriptors[110] = {
    {"2.0D, 04-01-96 (F3D SDK 2.0E)", 2, 0x0, 0},  // 0
    {"2.0D, 04-01-96 (F3D SDK 2.0F)", 2, 0x0, 0},  // 1
    {"2.0G, 09-30-96 (F3D SDK Unknown)", 2, 0x0, 0},  // 2
    {"2.0H, 02-12-97 (F3D SDK Unknown)", 2, 0x0, 0},  // 3
    {"2.0D, 04-01-96 (F3D.fifo SDK 2.0E)", 2, 0x0, 0},  // 4
    {"2.0D, 04-01-96 (F3D.fifo SDK 2.0F)", 2, 0x0, 0},  // 5
    {"2.0D, 04-01-96 (F3D.NoN SDK 2.0E)", 2, 0x100, 0},  // 6
    {"2.0D, 04-01-96 (F3D.NoN SDK Unknown)", 0, 0x100, 0},  // 7
    {"2.0G, 09-30-96 (F3D.NoN SDK Unknown)", 2, 0x100, 0},  // 8
    {"2.0D, 04-01-96 (F3D.NoN.fifo SDK 2.0E)", 2, 0x100, 0},  // 9
    {"2.0D, 04-01-96 (F3D variant A)", 2, 0x0, 0},  // 10
    {"2.0G, 09-30-96 (F3D variant B)", 2, 0x0, 0},  // 11
    {"2.0D, 04-01-96 (F3D.fifo variant C)", 2, 0x0, 0},  // 12
    {"2.0H, 02-12-97 (F3D.fifo variant D)", 2, 0x0, 0},  // 13
    {"2.0D, 04-01-96 (F3D variant E)", 2, 0x0, 0},  // 14
    {"2.0G, 09-30-96 (family 3 microcode)", 3, 0x0, 0},  // 15
    {"version unknown (family 4 microcode)", 4, 0x0, 0},  // 16
    {"2.0D, 04-01-96 (family 5 microcode)", 5, 0x0, 0},  // 17
    {"F3DEX 0.95", 6, 0x0, 0},  // 18
    {"F3DLX 0.95", 6, 0x1, 0},  // 19
    {"F3DEX 0.96", 6, 0x0, 0},  // 20
    {"F3DLP 0.96.Rej", 6, 0x10001, 0},  // 21
    {"F3DEX 1.00", 6, 0x0, 0},  // 22
    {"F3DEX 1.21", 6, 0x0, 0},  // 23
    {"F3DEX 1.21 (Variant)", 6, 0x0, 0},  // 24
    {"F3DLX 1.21", 6, 0x1, 0},  // 25
    {"F3DLX 1.21.Rej", 6, 0x10001, 0},  // 26
    {"F3DLP 1.21.Rej", 6, 0x10001, 0},  // 27
    {"F3DLX 1.22", 6, 0x1, 0},  // 28
    {"F3DEX 1.23", 6, 0x0, 0},  // 29
    {"F3DEX 1.23 (Variant)", 6, 0x0, 0},  // 30
    {"F3DLX 1.23", 6, 0x1, 0},  // 31
    {"F3DLX 1.23 (Variant)", 6, 0x1, 0},  // 32
    {"F3DLX 1.23.Rej", 6, 0x10001, 0},  // 33
    {"F3DLX 1.23.Rej (Variant)", 6, 0x10001, 0},  // 34
    {"F3DLP 1.23.Rej", 6, 0x10001, 0},  // 35
    {"F3DTEX/A 1.23", 0, 0x0, 0},  // 36
    {"F3DEX.NoN 0.96", 6, 0x100, 0},  // 37
    {"F3DEX.NoN 1.00", 6, 0x100, 0},  // 38
    {"F3DLX.NoN 1.00", 6, 0x101, 0},  // 39
    {"F3DEX.NoN 1.21", 6, 0x100, 0},  // 40
    {"F3DEX.NoN 1.21 (Variant)", 6, 0x100, 0},  // 41
    {"F3DLX.NoN 1.21", 6, 0x101, 0},  // 42
    {"F3DEX.NoN 1.22", 6, 0x100, 0},  // 43
    {"F3DEX.NoN 1.22 (Variant)", 6, 0x100, 0},  // 44
    {"F3DEX.NoN 1.23", 6, 0x100, 0},  // 45
    {"F3DEX.NoN 1.23 (Variant)", 6, 0x100, 0},  // 46
    {"F3DLX.NoN 1.23", 6, 0x101, 0},  // 47
    {"F3DLX.NoN 1.23 (Variant)", 6, 0x101, 0},  // 48
    {"F3DEX2.fifo 2.03", 7, 0x0, 0},  // 49
    {"F3DLX2.fifo 2.03.Rej", 7, 0x10001, 0},  // 50
    {"F3DFLX2.fifo 2.03F.ReJ", 0, 0x10001, 0},  // 51
    {"F3DEX2.fifo 2.04", 7, 0x0, 0},  // 52
    {"F3DEX2.fifo 2.04H", 7, 0x1000000, 0},  // 53
    {"F3DEX2.fifo 2.05", 7, 0x0, 0},  // 54
    {"F3DEX2.fifo 2.05.Rej", 7, 0x10000, 0},  // 55
    {"F3DLX2.fifo 2.05.Rej", 7, 0x10001, 0},  // 56
    {"F3DAM2.fifo 2.05", 0, 0x0, 0},  // 57
    {"F3DEX2.fifo 2.06", 7, 0x0, 0},  // 58
    {"F3DEX2.fifo 2.06.Rej", 7, 0x10000, 0},  // 59
    {"F3DLX2.fifo 2.06.Rej", 7, 0x10001, 0},  // 60
    {"F3DEX2.fifo 2.07", 7, 0x0, 0},  // 61
    {"F3DEX2.fifo 2.08", 7, 0x0, 0},  // 62
    {"F3DEX2.fifo 2.08.Rej", 7, 0x10000, 0},  // 63
    {"F3DLX2.fifo 2.08.Rej", 7, 0x10001, 0},  // 64
    {"F3DEX2.fifo 2.08 (variant)", 0, 0x0, 0},  // 65
    {"F3DEX2.fifo 2.08 (POSLIGHT)", 7, 0x0, 1},  // 66
    {"F3DEX2.xbus 2.05", 7, 0x0, 0},  // 67
    {"F3DEX2.xbus 2.07", 7, 0x0, 0},  // 68
    {"F3DLX2.xbus 2.07.Rej", 7, 0x10001, 0},  // 69
    {"F3DEX2.xbus 2.08", 7, 0x0, 0},  // 70
    {"F3DLX2.xbus 2.08.Rej", 7, 0x10001, 0},  // 71
    {"F3DEX2.NoN.fifo 2.03", 7, 0x100, 0},  // 72
    {"F3DEX2.NoN.fifo 2.04", 7, 0x100, 0},  // 73
    {"F3DEX2.NoN.fifo 2.05", 7, 0x100, 0},  // 74
    {"F3DEX2.NoN.fifo 2.05 (variant)", 0, 0x100, 0},  // 75
    {"F3DEX2.NoN.fifo 2.06", 7, 0x100, 0},  // 76
    {"F3DEX2.NoN.fifo 2.07", 7, 0x100, 0},  // 77
    {"F3DEX2.NoN.fifo 2.08", 7, 0x100, 0},  // 78
    {"F3DEX2.NoN.fifo 2.08H", 7, 0x1000100, 0},  // 79
    {"F3DEX2.NoN.xbus 2.06", 7, 0x100, 0},  // 80
    {"F3DEX2.NoN.xbus 2.08", 7, 0x100, 0},  // 81
    {"F3DZEX2.NoN.fifo 2.06H", 8, 0x100, 0},  // 82
    {"F3DZEX2.NoN.fifo 2.08I", 8, 0x100, 1},  // 83
    {"F3DZEX2.NoN.fifo 2.08J", 8, 0x100, 1},  // 84
    {"2.0H, 02-12-97 (S2D)", 0, 0x0, 0},  // 85
    {"2.0H, 02-12-97 (S2D variant)", 0, 0x0, 0},  // 86
    {"2.0H, 02-12-97 (S2D.fifo)", 0, 0x0, 0},  // 87
    {"2.0H, 02-12-97 (S2D.fifo variant)", 0, 0x0, 0},  // 88
    {"S2DEX 1.03", 9, 0x0, 0},  // 89
    {"S2DEX 1.05", 9, 0x0, 0},  // 90
    {"S2DEX 1.06", 9, 0x0, 0},  // 91
    {"S2DEX 1.07", 9, 0x0, 0},  // 92
    {"S2DEX2.fifo 2.04", 10, 0x0, 0},  // 93
    {"S2DEX2.fifo 2.05", 10, 0x0, 0},  // 94
    {"S2DEX2.fifo 2.05 [Safe]", 10, 0x0, 0},  // 95
    {"S2DEX2.fifo 2.06", 10, 0x0, 0},  // 96
    {"S2DEX2.fifo 2.07", 10, 0x0, 0},  // 97
    {"S2DEX2.fifo 2.08", 10, 0x0, 0},  // 98
    {"S2DEX2.xbus 2.06", 10, 0x0, 0},  // 99
    {"S2DEX2.xbus 2.08", 10, 0x0, 0},  // 100
    {"2.0D, 04-01-96 (L3D variant)", 0, 0x0, 0},  // 101
    {"L3DEX 1.00", 0, 0x0, 0},  // 102
    {"L3DEX 1.21", 0, 0x0, 0},  // 103
    {"L3DEX 1.23", 0, 0x0, 0},  // 104
    {"L3DEX 1.23 (variant)", 0, 0x0, 0},  // 105
    {"L3DEX2.fifo 2.05", 11, 0x0, 0},  // 106
    {"L3DEX2.fifo 2.05 (variant)", 0, 0x0, 0},  // 107
    {"L3DEX2.fifo 2.08", 11, 0x0, 0},  // 108
    {"ZSortp 0.33", 0, 0x0, 0},  // 109
};

// The constant form of a hash entry, which names its builds by row number. The database holds
// pointers to descriptors instead, and those exist only after its own descriptor list has been
// filled, so builtinMicrocodeDatabase converts the entries at run time. One entry stands for one
// distinct segment, which several builds can share.
struct RawEntry {
  // Not unique: the text entries of rows 0, 4 and 12 all have 0x1408 and differ in the hash alone.
  uint32_t size;
  // Tells segments of equal size apart. Nothing here recomputes or checks it, so a mistyped digit
  // still compiles and ends up in the table.
  uint64_t hash;
  // How many leading elements of rows count, from 1 to 3. It cannot be replaced by a scan for
  // zero, because unlisted elements are zero and 0 is also a valid row: a count of 1 with {0}
  // means row 0 once, not three times.
  int count;
  // Indices into kDescriptors, from 0 to 109; the conversion does not check them. Three slots fit
  // the largest groups, such as {1, 2, 3}, and a fourth build with the same segment would need a
  // larger array.
  int rows[3];
};

// The text segments: 94 entries for 110 builds, because twelve entries are shared. Each build
// occurs exactly once here and once in kDataEntries, and no two builds share both entries, so the
// pair singles out one build. Rows 1, 2 and 3, for instance, have the same text but three
// different data entries. A new build therefore needs an entry, or a place in an existing one, in
// both tables; a group that grows needs its count raised as well.
const RawEntry kTextEntries[94] = {
    {0x1408, 0x9c0926f5e466be70ULL, 1, {0}},
    {0x1400, 0x34eaa6e921bcf1b2ULL, 3, {1, 2, 3}},
    {0x1408, 0x3e05e9bbe814c700ULL, 1, {4}},
    {0x13f8, 0x7d8eb8bdcae7df81ULL, 3, {5, 11, 13}},
    {0x1428, 0x3343ea81180a60eaULL, 1, {6}},
    {0x13f8, 0xdf4ffeda859b3e81ULL, 1, {7}},
    {0x1418, 0x8e49f8c85f8d80cbULL, 1, {8}},
    {0x1428, 0x048153add9701e33ULL, 1, {9}},
    {0x1418, 0x4039fc02bc24a2f3ULL, 1, {10}},
    {0x1408, 0xf50165c013fcb8a2ULL, 1, {12}},
    {0x1400, 0x2963554db650e3b2ULL, 1, {14}},
    {0x1420, 0xeda47a4c2b7e69f8ULL, 1, {15}},
    {0x1418, 0xaebf9966dd0486ddULL, 1, {16}},
    {0x1430, 0x547a4f6cede3c737ULL, 1, {17}},
    {0x13e0, 0x28825eef49ee29cfULL, 1, {18}},
    {0x1410, 0xf1cc01ccc3607d27ULL, 1, {19}},
    {0x13a0, 0x2dae911b08f94fcfULL, 2, {20, 22}},
    {0x1230, 0x5762888c48511fb7ULL, 1, {21}},
    {0x1430, 0x9a7772037d709388ULL, 2, {23, 30}},
    {0x1430, 0x2bda7a08a7e967d7ULL, 1, {24}},
    {0x1430, 0x631c3deb122d3d90ULL, 2, {25, 32}},
    {0x13d0, 0x1bea638e869b0195ULL, 1, {26}},
    {0x13c8, 0x57af272d794b1706ULL, 1, {27}},
    {0x1430, 0x777e1616fee67aedULL, 1, {28}},
    {0x1430, 0xac03de5b7b1e710fULL, 1, {29}},
    {0x1430, 0x158a39ae852c6a07ULL, 1, {31}},
    {0x13d0, 0xde1e6bcf9ebfbae9ULL, 1, {33}},
    {0x13d0, 0xbdc34fd53910d3ccULL, 1, {34}},
    {0x13c8, 0x9ca29a9add6cfc0bULL, 1, {35}},
    {0x1430, 0xee7cc90b5f7ab1d9ULL, 1, {36}},
    {0x13c0, 0x600945ccae7bfec8ULL, 2, {37, 38}},
    {0x13e8, 0x5fb61b550cb0d50aULL, 1, {39}},
    {0x1430, 0x454b7c0482c64f7fULL, 3, {40, 43, 46}},
    {0x1430, 0xb9d3cd38eee33417ULL, 1, {41}},
    {0x1430, 0xb5535afa4144ce0bULL, 2, {42, 48}},
    {0x14b0, 0xec5d1d98aeb0eff6ULL, 1, {44}},
    {0x1430, 0xa0132d3a6104a582ULL, 1, {45}},
    {0x1430, 0x81182ab598274ee9ULL, 1, {47}},
    {0x1370, 0xb15c4de0c3534f47ULL, 1, {49}},
    {0x1188, 0x4aeeb7b9e57e2d2eULL, 1, {50}},
    {0x1188, 0x2e8975dfb266ffa1ULL, 1, {51}},
    {0x1390, 0xf2931e7e69049a7aULL, 1, {52}},
    {0x1390, 0x15c2462591e78d2bULL, 1, {53}},
    {0x1390, 0xba192dfa28437d3dULL, 1, {54}},
    {0x1188, 0x462d273e7c98cac7ULL, 2, {55, 59}},
    {0x1188, 0x87a4c67f1885e875ULL, 2, {56, 60}},
    {0x1188, 0x6f800a00cf591778ULL, 1, {57}},
    {0x1390, 0x0b8fe363267adcb4ULL, 1, {58}},
    {0x1390, 0x8c1c9814e75e1b4bULL, 1, {61}},
    {0x1390, 0xcf55fae288bfe48dULL, 1, {62}},
    {0x1188, 0xb9fbb8e71f72b596ULL, 1, {63}},
    {0x1188, 0x5235c026ec14b4fbULL, 1, {64}},
    {0x1378, 0xc2ae06b691610132ULL, 1, {65}},
    {0x1630, 0x4588323f6f7e7720ULL, 1, {66}},
    {0x13a0, 0xd734cfd78f6ccd45ULL, 1, {67}},
    {0x13a0, 0x0a4f40d3a58cb674ULL, 1, {68}},
    {0x1198, 0x3b23dff75831391cULL, 1, {69}},
    {0x13a0, 0xa7b96a2fc8c94e60ULL, 1, {70}},
    {0x1198, 0xd5e0aabe069ba75cULL, 1, {71}},
    {0x1370, 0xcfcf197526613f82ULL, 1, {72}},
    {0x1390, 0xdf624201bc21895eULL, 1, {73}},
    {0x1390, 0x0856c0ca45b9abc4ULL, 1, {74}},
    {0x1390, 0x07287e3b3682efbbULL, 1, {75}},
    {0x1390, 0x150739719e00add0ULL, 1, {76}},
    {0x1390, 0xa4686fa3c97ad3ccULL, 1, {77}},
    {0x1390, 0x4c12dae0534d7135ULL, 1, {78}},
    {0x1390, 0x35d374be816bc7daULL, 1, {79}},
    {0x13a0, 0xba58701614d1a902ULL, 1, {80}},
    {0x13a0, 0x9bf34794d785e01bULL, 1, {81}},
    {0x1390, 0x1a24186ad41d2568ULL, 1, {82}},
    {0x1630, 0xf5ee0949f308cfe3ULL, 1, {83}},
    {0x1630, 0x7502444d3ddbd4bfULL, 1, {84}},
    {0xea0, 0x76cc0f7edcb9d6adULL, 1, {85}},
    {0xea0, 0x129c21833f31999dULL, 1, {86}},
    {0xed0, 0xe4910220be1d53d7ULL, 1, {87}},
    {0xed0, 0x56e22d6b0fe5bdeeULL, 1, {88}},
    {0x17e0, 0x5034e426aa0213e3ULL, 1, {89}},
    {0x17e0, 0x24e4de8f087eef34ULL, 1, {90}},
    {0x17e0, 0xe3aabe6d3aa1dc84ULL, 1, {91}},
    {0x17e0, 0x874a5915c0c4c8a8ULL, 1, {92}},
    {0x18c0, 0xb524d27bed87de3aULL, 1, {93}},
    {0x18c0, 0x7f6dea6a33ff67bdULL, 3, {94, 96, 97}},
    {0x18c0, 0x252c09a4bbb2f9d3ULL, 1, {95}},
    {0x18c0, 0x9300f34f3b438634ULL, 1, {98}},
    {0x18d0, 0x1b84eb8def3dc2e7ULL, 1, {99}},
    {0x18d0, 0xdd4ddb087a3cac5eULL, 1, {100}},
    {0xfa8, 0xcd640ec520d9f1e0ULL, 1, {101}},
    {0xf68, 0x75a9f04bcf222d6aULL, 1, {102}},
    {0xff0, 0xcfaee316f8af900cULL, 2, {103, 105}},
    {0xff0, 0xc8d5e51f62d4f740ULL, 1, {104}},
    {0x1190, 0xa2f9906594260fd4ULL, 1, {106}},
    {0x1190, 0x019210e4f59b27c1ULL, 1, {107}},
    {0x1190, 0x60b6ba671ee6f1f6ULL, 1, {108}},
    {0x10b0, 0xe8028e4bc6529e6eULL, 1, {109}},
};

// The data segments: 105 entries, five of them shared by two builds each. Data alone does not
// settle a build: rows 23 and 24 share an entry here, and their text separates them, since row 23
// is listed there with row 30 and row 24 alone. Size narrows little, as the entries for rows 0 to
// 48 all have 0x800. The entries stand in row order, not size order; the sort in
// builtinMicrocodeDatabase makes up for that, so a new entry can go anywhere.
const RawEntry kDataEntries[105] = {
    {0x800, 0xeeb10d73400213b3ULL, 1, {0}},
    {0x800, 0x49651e384b48f694ULL, 1, {1}},
    {0x800, 0x1a736198f90e81c5ULL, 1, {2}},
    {0x800, 0x6d784f182608475dULL, 1, {3}},
    {0x800, 0x276ac049785a7e70ULL, 2, {4, 12}},
    {0x800, 0xf6d6112068370b46ULL, 1, {5}},
    {0x800, 0x1798191d01f4d743ULL, 1, {6}},
    {0x800, 0x40c193ab87ad57afULL, 1, {7}},
    {0x800, 0xecd447c4539036a6ULL, 1, {8}},
    {0x800, 0xe6332a7a1278b05dULL, 1, {9}},
    {0x800, 0xd17ed94bb63dc244ULL, 1, {10}},
    {0x800, 0x89e9cdc032c3f810ULL, 1, {11}},
    {0x800, 0x880fce853ce3e422ULL, 1, {13}},
    {0x800, 0x53af11fa4205f4e7ULL, 1, {14}},
    {0x800, 0xb2152361a81ed3b0ULL, 1, {15}},
    {0x800, 0x72ad2373cec74aa7ULL, 1, {16}},
    {0x800, 0x3e7a693ea9a18e45ULL, 1, {17}},
    {0x800, 0x4bb61d72241efd23ULL, 1, {18}},
    {0x800, 0x58641378a6d4ff0cULL, 1, {19}},
    {0x800, 0x1d53de103b933358ULL, 1, {20}},
    {0x800, 0x478f5508a96a070bULL, 1, {21}},
    {0x800, 0xce617f2a645340f4ULL, 1, {22}},
    {0x800, 0x4b5fded20c137ec1ULL, 2, {23, 24}},
    {0x800, 0xccf255deb0faa63dULL, 1, {25}},
    {0x800, 0x484c6940f5072c39ULL, 1, {26}},
    {0x800, 0x914e659b39fae202ULL, 1, {27}},
    {0x800, 0x360e69ea3e9eb6b7ULL, 1, {28}},
    {0x800, 0x3828b4f75b0a0e6aULL, 1, {29}},
    {0x800, 0x4a9d9c1bbffea48dULL, 1, {30}},
    {0x800, 0xeddb46181fe78de8ULL, 1, {31}},
    {0x800, 0x2773fdfc5e62c0b0ULL, 1, {32}},
    {0x800, 0x6bd0fea8c97d3442ULL, 1, {33}},
    {0x800, 0x2a042ae973c2e3abULL, 1, {34}},
    {0x800, 0x50d70b247e16a681ULL, 1, {35}},
    {0x800, 0x6bf03bd84c267741ULL, 1, {36}},
    {0x800, 0xc3131ea8eb614fe3ULL, 1, {37}},
    {0x800, 0xd19be2945518bda8ULL, 1, {38}},
    {0x800, 0x43b301361ebfd848ULL, 1, {39}},
    {0x800, 0xeacd63eaecaf00b5ULL, 2, {40, 41}},
    {0x800, 0xa5e20037ab033be2ULL, 1, {42}},
    {0x800, 0x2a0468f401eebdfaULL, 1, {43}},
    {0x800, 0x312e7a6e9f144186ULL, 1, {44}},
    {0x800, 0xec283c51058db925ULL, 1, {45}},
    {0x800, 0xccb420ed1cc65f3fULL, 1, {46}},
    {0x800, 0x9c7395bab35e1e49ULL, 1, {47}},
    {0x800, 0x73678ec81b2d0d1fULL, 1, {48}},
    {0x420, 0x3bf767e62b44abc6ULL, 1, {49}},
    {0x410, 0xe967951d7760e73cULL, 1, {50}},
    {0x3b0, 0x33ff4026cf6458f5ULL, 1, {51}},
    {0x420, 0xb2c65790c7a8d338ULL, 1, {52}},
    {0x420, 0x4484b6d3398c3b6cULL, 1, {53}},
    {0x420, 0xf71b0a57d680f2b3ULL, 1, {54}},
    {0x410, 0x9ab5b5144a3bd300ULL, 1, {55}},
    {0x410, 0x7bf113f398b8301cULL, 1, {56}},
    {0x430, 0xd7d5f81345fc5310ULL, 1, {57}},
    {0x420, 0xd4619cedd1213e15ULL, 1, {58}},
    {0x410, 0xd3135f48a08c1982ULL, 1, {59}},
    {0x410, 0x47ba278dd7db79ebULL, 1, {60}},
    {0x420, 0xf8649121fab40a06ULL, 1, {61}},
    {0x420, 0x3d4cab9c82ad3772ULL, 1, {62}},
    {0x410, 0x14f9d11c0f58afb5ULL, 1, {63}},
    {0x410, 0x25a00931c3c2a573ULL, 1, {64}},
    {0x420, 0xd381b0139965ee5cULL, 1, {65}},
    {0x420, 0xb411adc06faa9d83ULL, 1, {66}},
    {0x420, 0x58ba836de5c3b968ULL, 1, {67}},
    {0x420, 0x1d0b2b02f7c09d84ULL, 1, {68}},
    {0x410, 0xce0daa8259433956ULL, 1, {69}},
    {0x420, 0x5fb335c8cdf86f48ULL, 1, {70}},
    {0x410, 0x2869dc3116dea560ULL, 1, {71}},
    {0x420, 0x38ff0fe9d7cfbd34ULL, 1, {72}},
    {0x420, 0x2e3b70a49807bf89ULL, 1, {73}},
    {0x420, 0xe57a61ca7770a4eaULL, 1, {74}},
    {0x420, 0xd62bdc3a200cbb35ULL, 1, {75}},
    {0x420, 0xd415349186dc365cULL, 1, {76}},
    {0x420, 0x806beaf49f944e89ULL, 1, {77}},
    {0x420, 0x3be3fad9073feb78ULL, 1, {78}},
    {0x420, 0xe762274ab4b747cdULL, 1, {79}},
    {0x420, 0x3e29dc0570e8b835ULL, 1, {80}},
    {0x420, 0x8309f513b20c9040ULL, 1, {81}},
    {0x420, 0xe3e5c20bc750105eULL, 1, {82}},
    {0x420, 0x002d7fa254abd8e7ULL, 1, {83}},
    {0x420, 0x6069a2803cb39e66ULL, 1, {84}},
    {0xfc0, 0xdc8a6b7535c3ec67ULL, 2, {85, 86}},
    {0xfc0, 0x6255273a8c5887f3ULL, 2, {87, 88}},
    {0x3c0, 0x59ee4d449ca1f9afULL, 1, {89}},
    {0x3c0, 0x14a890ec7b06f2e9ULL, 1, {90}},
    {0x3c0, 0x7a9811cf7e7fcccfULL, 1, {91}},
    {0x3c0, 0x2018f33cbc3e2818ULL, 1, {92}},
    {0x390, 0xb3108e4928cb6b1dULL, 1, {93}},
    {0x390, 0x47829093527f366bULL, 1, {94}},
    {0x390, 0x01de3936615b8c9cULL, 1, {95}},
    {0x390, 0x507670688a6e0671ULL, 1, {96}},
    {0x390, 0xb0fa15f7cfbb1978ULL, 1, {97}},
    {0x390, 0x50ef0dfbd3a8cd0fULL, 1, {98}},
    {0x390, 0x123c6688307483b6ULL, 1, {99}},
    {0x390, 0x4143792286c20cffULL, 1, {100}},
    {0x800, 0x4b2d1a8c46895b0dULL, 1, {101}},
    {0x800, 0xd15737a2a52f0b12ULL, 1, {102}},
    {0x800, 0x5c189b2c6243eb6dULL, 1, {103}},
    {0x800, 0x880ef9b9011cb11eULL, 1, {104}},
    {0x800, 0x67315143b3de852eULL, 1, {105}},
    {0x3f0, 0x58f659deba493c69ULL, 1, {106}},
    {0x3f0, 0x772e4f4bd7f82defULL, 1, {107}},
    {0x3f0, 0xe261c98a63863db4ULL, 1, {108}},
    {0x400, 0x8f5d64011662220cULL, 1, {109}},
};

}  // namespace

// Builds the database on the first call and returns the same object on later ones: it copies the
// descriptors, turns both raw tables into entries that point at those copies, then sorts. The
// language initialises a function-local static once, even when several threads make the first call
// together, so the filling needs no lock. Changes made later through the returned reference have
// no such protection.
MicrocodeDatabase& builtinMicrocodeDatabase() {
  // Declared before filled, whose initialiser works on it. Its entries hold pointers into its own
  // descriptor list, so a copy of this object would still point into the original; pass it by
  // reference.
  static MicrocodeDatabase database;
  // The lambda is called at once and its result initialises a second static, which ties the
  // filling to the same once-only rule.
  static const bool filled = [](MicrocodeDatabase& db) {
    // Comes first because the entries built below take the addresses of these elements. The list
    // must not grow or be reassigned afterwards, as a reallocation would leave the pointers in
    // both tables dangling.
    db.descriptors.assign(std::begin(kDescriptors), std::end(kDescriptors));
    // Converts one raw table into out, for text and data alike.
    auto build = [&db](const RawEntry* raw, size_t count, std::vector<MicrocodeHashEntry>& out) {
      // The final size is known, so one allocation holds the whole table and no entry is moved
      // while it grows.
      out.reserve(count);
      for (size_t i = 0; i < count; ++i) {
        MicrocodeHashEntry entry{raw[i].size, raw[i].hash, {}};
        // Bounded by count, not by the length of rows, so that unused zero elements do not add row
        // 0. The entry with {5, 11, 13} gets three pointers, to descriptors 5, 11 and 13 in that
        // order.
        for (int k = 0; k < raw[i].count; ++k) {
          // Points at the database's own copy, not at kDescriptors.
          entry.descriptors.push_back(&db.descriptors[static_cast<size_t>(raw[i].rows[k])]);
        }
        out.push_back(std::move(entry));
      }
    };
    // Both calls need the filled descriptor list. std::size takes the element count from the array
    // type, so a table that gains an entry needs a new bound at its definition but no change here.
    build(kTextEntries, std::size(kTextEntries), db.textEntries);
    build(kDataEntries, std::size(kDataEntries), db.dataEntries);
    // Sorted once per process; the tables never change afterwards.
    db.sortBySize();
    // The value carries no information; the initialiser has to yield something for filled to hold.
    return true;
  }(database);
  (void)filled;
  // The object lives until static destruction at program exit, which suits an Interpreter, whose
  // database has to outlive it.
  return database;
}

}  // namespace Vexel
