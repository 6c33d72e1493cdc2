#pragma once
// The contract between translated code, the runtime's replacements and mod code: console memory
// addressing, the register context `quorl_context` and the shape of a translated function.
//
// Console memory is one host region; console address 0x80000000 + n is byte n of the region.
// Addresses travel as 64-bit values sign-extended from 32 bits. Memory is kept in 32-bit words in
// host byte order, so a byte lies at (A XOR 3) and a halfword at (A XOR 2); a doubleword is the
// word at A (high half) followed by the word at A + 4 (low half). Reach console memory only
// through the accessors below.
#include <cstddef>
#include <cstdint>
#include <cstring>

struct quorl_context {
  uint64_t gpr[32];       // r0..r31
  uint64_t fpr[32];       // f0..f31, one 64-bit slot each
  uint64_t spare[2];      // travel with the record, never read or written by the runtime
  uint8_t* odd_float_view;  // odd float register n is the word at odd_float_view + 8*(n-1)
  uint32_t status;        // copy of the coprocessor-0 status register
  uint8_t float_mode;     // 0: FR=0 (32-bit float registers), 1: FR=1
  uint8_t reserved_[3];
};
static_assert(sizeof(quorl_context) == 544, "quorl_context is a fixed binary interface");
static_assert(offsetof(quorl_context, fpr) == 256);
static_assert(offsetof(quorl_context, spare) == 512);
static_assert(offsetof(quorl_context, odd_float_view) == 528);
static_assert(offsetof(quorl_context, status) == 536);
static_assert(offsetof(quorl_context, float_mode) == 540);

// A translated function (and every replacement routine): console memory base and register context.
using quorl_func = void(uint8_t* rdram, quorl_context* ctx);

namespace quorl {

// Register numbers of the calling convention.
enum Reg : int {
  r_zero = 0, r_at = 1, r_v0 = 2, r_v1 = 3, r_a0 = 4, r_a1 = 5, r_a2 = 6, r_a3 = 7,
  r_t0 = 8, r_s0 = 16, r_t8 = 24, r_t9 = 25, r_k0 = 26, r_k1 = 27, r_gp = 28, r_sp = 29,
  r_fp = 30, r_ra = 31,
};

constexpr uint32_t kFrBit = 0x04000000u;
constexpr size_t kOddViewFr0 = 260;
constexpr size_t kOddViewFr1 = 264;

inline constexpr uint64_t sign_extend32(uint32_t v) {
  return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)));
}

// ---- console memory -------------------------------------------------------------------------

// Host location of console address `addr`: rdram + (addr + 0x80000000) mod 2^64.
inline uint8_t* host_ptr(uint8_t* rdram, uint64_t addr) {
  return rdram + static_cast<uint64_t>(addr + 0x80000000ull);
}
inline const uint8_t* host_ptr(const uint8_t* rdram, uint64_t addr) {
  return rdram + static_cast<uint64_t>(addr + 0x80000000ull);
}

inline uint8_t read_u8(const uint8_t* rdram, uint64_t addr) { return *host_ptr(rdram, addr ^ 3); }
inline int8_t read_s8(const uint8_t* rdram, uint64_t addr) {
  return static_cast<int8_t>(read_u8(rdram, addr));
}
inline void write_u8(uint8_t* rdram, uint64_t addr, uint8_t v) { *host_ptr(rdram, addr ^ 3) = v; }

inline uint16_t read_u16(const uint8_t* rdram, uint64_t addr) {
  uint16_t v;
  std::memcpy(&v, host_ptr(rdram, addr ^ 2), 2);
  return v;
}
inline int16_t read_s16(const uint8_t* rdram, uint64_t addr) {
  return static_cast<int16_t>(read_u16(rdram, addr));
}
inline void write_u16(uint8_t* rdram, uint64_t addr, uint16_t v) {
  std::memcpy(host_ptr(rdram, addr ^ 2), &v, 2);
}

inline uint32_t read_u32(const uint8_t* rdram, uint64_t addr) {
  uint32_t v;
  std::memcpy(&v, host_ptr(rdram, addr), 4);
  return v;
}
inline int32_t read_s32(const uint8_t* rdram, uint64_t addr) {
  return static_cast<int32_t>(read_u32(rdram, addr));
}
inline void write_u32(uint8_t* rdram, uint64_t addr, uint32_t v) {
  std::memcpy(host_ptr(rdram, addr), &v, 4);
}

inline uint64_t read_u64(const uint8_t* rdram, uint64_t addr) {
  return (static_cast<uint64_t>(read_u32(rdram, addr)) << 32) | read_u32(rdram, addr + 4);
}
inline void write_u64(uint8_t* rdram, uint64_t addr, uint64_t v) {
  write_u32(rdram, addr, static_cast<uint32_t>(v >> 32));
  write_u32(rdram, addr + 4, static_cast<uint32_t>(v));
}

inline float read_f32(const uint8_t* rdram, uint64_t addr) {
  uint32_t u = read_u32(rdram, addr);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
inline void write_f32(uint8_t* rdram, uint64_t addr, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  write_u32(rdram, addr, u);
}
inline double read_f64(const uint8_t* rdram, uint64_t addr) {
  uint64_t u = read_u64(rdram, addr);
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}
inline void write_f64(uint8_t* rdram, uint64_t addr, double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  write_u64(rdram, addr, u);
}

// Copies between console memory and a byte stream in console order (cartridge image, save
// files, signal-processor memory), byte by byte through the XOR-3 rule.
void copy_to_console(uint8_t* rdram, uint64_t addr, const uint8_t* src, size_t size);
void copy_from_console(const uint8_t* rdram, uint64_t addr, uint8_t* dst, size_t size);

// ---- register context -----------------------------------------------------------------------

// Makes `ctx` a fresh context: all zero, FR=0 view.
void init_context(quorl_context* ctx);

inline uint32_t fpr_u32(const quorl_context* ctx, int n) {
  uint32_t v;
  if (n & 1) {
    std::memcpy(&v, ctx->odd_float_view + 8 * (n - 1), 4);
  } else {
    std::memcpy(&v, &ctx->fpr[n], 4);
  }
  return v;
}
inline void set_fpr_u32(quorl_context* ctx, int n, uint32_t v) {
  if (n & 1) {
    std::memcpy(ctx->odd_float_view + 8 * (n - 1), &v, 4);
  } else {
    std::memcpy(&ctx->fpr[n], &v, 4);
  }
}
inline float fpr_f32(const quorl_context* ctx, int n) {
  uint32_t u = fpr_u32(ctx, n);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
inline void set_fpr_f32(quorl_context* ctx, int n, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  set_fpr_u32(ctx, n, u);
}
// A double fills register n's whole slot.
inline double fpr_f64(const quorl_context* ctx, int n) {
  double d;
  std::memcpy(&d, &ctx->fpr[n], 8);
  return d;
}
inline void set_fpr_f64(quorl_context* ctx, int n, double d) { std::memcpy(&ctx->fpr[n], &d, 8); }

// Low 32 bits of a general register, as replacement routines read their arguments.
inline uint32_t arg_u32(const quorl_context* ctx, int reg) {
  return static_cast<uint32_t>(ctx->gpr[reg]);
}
// Stores a 32-bit result sign-extended.
inline void set_gpr_s32(quorl_context* ctx, int reg, uint32_t v) { ctx->gpr[reg] = sign_extend32(v); }

}  // namespace quorl

// ---- status register and fatal reports of translated code -------------------------------------

uint64_t cop0_status_read(quorl_context* ctx);
void cop0_status_write(quorl_context* ctx, uint32_t value);
[[noreturn]] void do_break(uint32_t vram);
[[noreturn]] void switch_error(const char* func, uint32_t vram, uint32_t jtbl);
