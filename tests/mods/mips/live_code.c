// Code for the load-time translator's native code, also compiled for the host: each function is
// run translated and natively on the same arguments. Integer arithmetic and shifts, loops, a
// switch over a jump table, calls between functions, arrays in memory, single and double
// arithmetic with conversions and, with LIVE_CODE_WIDE (64-bit registers), 64-bit arithmetic.
// Valid C and C++; every argument set used keeps clear of undefined behaviour.
typedef unsigned int u32;
typedef long long i64;
typedef unsigned long long u64;

int bits(int a, int b) {
  u32 ua = (u32)a, ub = (u32)b;
  int r = (a << 3) - (b >> 2) + (int)(ua >> 5);
  r ^= (int)((ua << (b & 31)) | (ub >> (a & 31)));
  r += a * b + (a >> (b & 31));
  r += (a < b) + (ua < ub) * 2 + ~(a | b) + (a & 0x7F00) + (a ^ 0x12345678);
  return r;
}

int loop_sum(int n, int step) {
  int sum = 0;
  for (int i = 0; i < n; ++i) {
    sum += i * step;
    if (sum > 100000) sum -= 99991;
  }
  int k = 0;
  while (k < n && sum != 0) {
    sum = sum / 2 + (sum & 1);
    ++k;
  }
  return sum + k;
}

__attribute__((noinline)) int classify(int kind, int value) {
  switch (kind) {
    case 0: return value * 7 - 3;
    case 1: return (value >> 3) ^ value;
    case 2: return value + 0x4000;
    case 3: return (int)((u32)value >> 9);
    case 4: return value & ~0xF0;
    case 5: return value * value;
    case 6: return ~value;
    case 7: return value << 5;
    case 8: return value % 11;
    default: return 1000;
  }
}

__attribute__((noinline)) int twice(int value) { return bits(value, 7) + bits(value, value & 15); }

int call_chain(int n, int value) {
  int total = 0;
  for (int kind = -1; kind < n; ++kind) total += classify(kind, value + kind) ^ twice(kind);
  return total + loop_sum(n, value & 0xFF);
}

static int words[40];
static short halves[40];
static signed char bytes_[40];
static unsigned char ubytes[40];

int arrays(int n, int seed) {
  for (int i = 0; i < 40; ++i) {
    const int v = seed * (i + 1) + i * i * 977;
    words[i] = v;
    halves[i] = (short)(v >> 3);
    bytes_[i] = (signed char)(v >> 1);
    ubytes[i] = (unsigned char)(v >> 2);
  }
  int sum = 0;
  for (int i = 0; i < n; ++i) {
    const int j = (i * 7) % 40;
    sum += words[j] - halves[(j + 3) % 40] + bytes_[(j + 5) % 40] * 3 + ubytes[j] * 5;
    words[(j + 1) % 40] ^= sum;
  }
  return sum + words[n % 40];
}

union FloatBits {
  float f;
  u32 u;
};
union DoubleBits {
  double d;
  u64 u;
};

__attribute__((noinline)) float blend(float a, float b, float t) { return a + (b - a) * t; }

u32 singles(int a, int b) {
  const float x = (float)a * 0.375f;
  const float y = (float)b / 3.0f;
  float r = blend(x, y, 0.25f) - x * y;
  if (x < y) r += 1.5f;
  if (x == y) r -= 0.25f;
  r += (float)(int)(y * 2.0f) + (float)(u32)(a & 0xFFFF);
  union FloatBits bits_of;
  bits_of.f = r;
  return bits_of.u;
}

u64 doubles(int a, int b) {
  const double x = (double)a / 7.0;
  const float f = (float)b * 1.25f;
  double r = x * (double)f - (x + 2.5) / ((double)f + 0.5);
  if (r <= x) r = -r;
  r += (double)(float)(x * 3.0);
  r += (double)(int)(x * 10.0);
  union DoubleBits bits_of;
  bits_of.d = r;
  return bits_of.u;
}

#ifdef LIVE_CODE_WIDE
i64 wide_arith(i64 a, i64 b) {
  i64 r = a * b + (a >> 9) - (b << 3);
  r += a / b + a % b;
  r ^= (i64)((u64)a / (u64)b) + (i64)((u64)a % (u64)b);
  return r;
}

u64 wide_shifts(u64 a, int s) {
  const i64 sa = (i64)a;
  return (a << (s & 63)) ^ (a >> ((s + 17) & 63)) ^ (u64)(sa >> (s & 63)) ^ (a << 32) ^ (a >> 40) ^
         (u64)(sa >> 35);
}
#endif
