// Code for the translator: integer and float arithmetic, a dense switch, loops and calls between
// the mod's functions. Built for 32-bit and for 64-bit registers.
typedef long long i64;

__attribute__((noinline)) int classify(int kind, int value) {
  switch (kind) {
    case 0: return value + 1;
    case 1: return value * 3;
    case 2: return value - 7;
    case 3: return value << 2;
    case 4: return value >> 1;
    case 5: return value ^ 0x55;
    case 6: return value | 0x100;
    case 7: return value & 0xFF;
    case 8: return -value;
    default: return 0;
  }
}

__attribute__((noinline)) float blend(float a, float b, float t) { return a + (b - a) * t; }

__attribute__((noinline)) double average(const double* values, int count) {
  double sum = 0.0;
  for (int i = 0; i < count; ++i) sum += values[i];
  return count > 0 ? sum / count : 0.0;
}

__attribute__((noinline)) int to_int(float f) { return (int)f; }

__attribute__((noinline)) unsigned divide(unsigned a, unsigned b) { return b ? a / b + a % b : 0; }

__attribute__((noinline)) i64 wide(i64 a, i64 b) { return (a * b) + (a >> 9) - (b << 3); }

int total(int n) {
  int sum = 0;
  for (int i = 0; i < n; ++i) sum += classify(i % 9, i) + to_int(blend(1.0f, 2.0f, 0.5f));
  return sum + (int)divide((unsigned)n, 3u) + (int)wide(n, 5);
}
