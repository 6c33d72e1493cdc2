// 64-bit arithmetic in 64-bit registers, and a table of 64-bit constants.
static const long long kFactors[4] = {3, -7, 0x123456789LL, -0x100000000LL};

long long scale(long long value, int which) { return value * kFactors[which & 3] + (value >> 7); }

unsigned long long mix(unsigned long long a, unsigned long long b) { return (a << 13) ^ (b >> 3) ^ (a * b); }
