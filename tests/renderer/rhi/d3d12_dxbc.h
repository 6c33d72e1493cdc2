/*
 * Builds a complete shader container in memory from Element lists and a run of tokens made with op
 * and the operand builders. container serialises both lists through signature, places the three
 * chunks behind a header with an offset table, and patches in the total size before checksum
 * hashes the bytes, 64 at a time, through md5Block. The order matters because the hash covers the
 * offsets and the size. Words are copied in host byte order, so the result needs a little-endian
 * host.
 */
#pragma once
// A small writer of DXBC shader containers for tests: vkd3d takes shader model 5 bytecode
// (nothing here compiles HLSL), so tests assemble the few tokens their shaders need and wrap
// them with input and output signatures and the container's checksum.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace dxbc {

// MD5's block function.
inline void md5Block(uint32_t state[4], const uint8_t block[64]) {
    static const uint32_t shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                        5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    static uint32_t k[64];
    static bool ready = false;
    if (!ready) {
        // The constants come from the sine: for i = 0, sin(1) * 2^32 rounds down to 0xD76AA478.
        for (int i = 0; i < 64; i++) k[i] = uint32_t(std::floor(std::fabs(std::sin(double(i + 1))) * 4294967296.0));
        ready = true;
    }
    uint32_t m[16];
    for (int i = 0; i < 16; i++)
        m[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
               uint32_t(block[i * 4 + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; i++) {
        uint32_t f, g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // The sum must use the old a, and c must take the old b before b changes. The shifts run
        // from 4 to 23, so the right shift by 32 minus the shift stays within 9 to 28 and is
        // defined.
        const uint32_t rotated = a + f + k[i] + m[g];
        a = d;
        d = c;
        c = b;
        b = b + ((rotated << shifts[i]) | (rotated >> (32 - shifts[i])));
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// The container checksum: MD5 over everything after the first 20 bytes, with the container's
// own last block (bit count first, then the data, 0x80, zeros and the count / 4 | 1).
inline void checksum(const uint8_t *data, size_t size, uint32_t out[4]) {
    uint32_t state[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
    size_t full = size / 64 * 64;
    for (size_t i = 0; i < full; i += 64) md5Block(state, data + i);
    const size_t left = size - full;
    // For 100 bytes: full is 64, left is 36, bits is 800 and tail is 200 | 1 = 201.
    const uint32_t bits = uint32_t(size * 8);
    const uint32_t tail = (bits >> 2) | 1;
    uint8_t block[64] = {};
    // One block holds the 4-byte count, the data, 0x80 and the 4-byte tail, so at most 55 bytes
    // fit. From 56 on, the data and 0x80 fill a block of their own, and the count and tail follow
    // in a second one.
    if (left >= 56) {
        std::memcpy(block, data + full, left);
        block[left] = 0x80;
        md5Block(state, block);
        std::memset(block, 0, 64);
        std::memcpy(block, &bits, 4);
        std::memcpy(block + 60, &tail, 4);
        md5Block(state, block);
    } else {
        std::memcpy(block, &bits, 4);
        std::memcpy(block + 4, data + full, left);
        block[4 + left] = 0x80;
        std::memcpy(block + 60, &tail, 4);
        md5Block(state, block);
    }
    std::memcpy(out, state, 16);
}

struct Element {
    std::string name;
    uint32_t systemValue; // 0 none, 1 position, 64 target
    uint32_t registerIndex;
    uint8_t mask;
    uint8_t used;
};

inline std::vector<uint8_t> signature(const std::vector<Element> &elements) {
    std::vector<uint8_t> out(8 + elements.size() * 24);
    // Goes through out.data() on each call, since appending names can move the storage.
    auto put = [&out](size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
    put(0, uint32_t(elements.size()));
    put(4, 8);
    for (size_t i = 0; i < elements.size(); i++) {
        const size_t at = 8 + i * 24;
        // Offsets count from the start of this chunk's data. With two elements the records end at
        // 56, so the first name starts there; "POSITION" with its zero pads to 12 bytes and the
        // second name starts at 68.
        put(at, uint32_t(out.size()));
        out.insert(out.end(), elements[i].name.begin(), elements[i].name.end());
        out.push_back(0);
        while (out.size() % 4) out.push_back(0);
        put(at + 4, 0);                       // semantic index
        put(at + 8, elements[i].systemValue); // system value
        put(at + 12, 3);                      // 32-bit float
        put(at + 16, elements[i].registerIndex);
        out[at + 20] = elements[i].mask;
        out[at + 21] = elements[i].used;
    }
    return out;
}

// A container of the input and output signatures and the shader tokens.
inline std::vector<uint8_t> container(const std::vector<Element> &inputs, const std::vector<Element> &outputs,
                                      const std::vector<uint32_t> &tokens) {
    struct Chunk {
        const char *tag;
        std::vector<uint8_t> data;
    };
    std::vector<uint8_t> code(tokens.size() * 4);
    std::memcpy(code.data(), tokens.data(), code.size());
    const Chunk chunks[] = {{"ISGN", signature(inputs)}, {"OSGN", signature(outputs)}, {"SHEX", code}};
    // A 32-byte header and three offsets, so the first chunk starts at 44. Chunk data is a
    // multiple of 4 bytes long, which keeps the later chunks aligned too.
    std::vector<uint8_t> out(32 + 3 * 4);
    auto put = [&out](size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
    std::memcpy(out.data(), "DXBC", 4);
    put(20, 1);
    put(28, 3);
    for (int i = 0; i < 3; i++) {
        put(32 + i * 4, uint32_t(out.size()));
        out.insert(out.end(), chunks[i].tag, chunks[i].tag + 4);
        const uint32_t size = uint32_t(chunks[i].data.size());
        out.insert(out.end(), reinterpret_cast<const uint8_t *>(&size), reinterpret_cast<const uint8_t *>(&size) + 4);
        out.insert(out.end(), chunks[i].data.begin(), chunks[i].data.end());
    }
    // The size lies inside the hashed range, so it goes in before the checksum. Bytes 4 to 19
    // receive the sum and are not hashed.
    put(24, uint32_t(out.size()));
    uint32_t sum[4];
    checksum(out.data() + 20, out.size() - 20, sum);
    std::memcpy(out.data() + 4, sum, 16);
    return out;
}

// Shader model 5 tokens.
constexpr uint32_t op(uint32_t opcode, uint32_t length) { return opcode | length << 24; }
// Opcodes for op, whose length counts the opcode token itself: op(kRet, 1) is 0x0100003E.
constexpr uint32_t kAdd = 0, kIshl = 41, kMov = 54, kRet = 62, kDclConstantBuffer = 89, kDclInput = 95,
                   kDclOutput = 101, kDclOutputSiv = 103, kDclTemps = 104, kDclThreadGroup = 155, kDclUavRaw = 157,
                   kStoreRaw = 166;
// Operands: four components, a write mask or a swizzle, a register type and one or two
// immediate indices.
constexpr uint32_t masked(uint32_t type, uint32_t mask, uint32_t dims = 1) {
    // masked(kOutput, 0xF) is 0x001020F2.
    return 2u | mask << 4 | type << 12 | dims << 20;
}
constexpr uint32_t swizzled(uint32_t type, uint32_t swizzle, uint32_t dims = 1) {
    // swizzled(kInput, kXYZW) is 0x00101E46.
    return 2u | 1u << 2 | swizzle << 4 | type << 12 | dims << 20;
}
// One component picked from four.
constexpr uint32_t selected(uint32_t type, uint32_t component, uint32_t dims = 1) {
    return 2u | 2u << 2 | component << 4 | type << 12 | dims << 20;
}
constexpr uint32_t kTemp = 0, kInput = 1, kOutput = 2, kImmediate = 4, kConstantBuffer = 8, kUav = 30,
                   kThreadId = 32;
// Two bits per component, x lowest: 0xE4 reads 0, 1, 2, 3 and 0x04 reads 0, 1, 0, 0.
constexpr uint32_t kXYZW = 0xE4, kXYXX = 0x04;

} // namespace dxbc
