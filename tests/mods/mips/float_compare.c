// C's NaN-aware comparisons, for the load-time translator's native code and compiled for the host:
// each predicate is a function of its own, so that the compiler gives each its own compare
// instruction (isnan and isunordered become c.un, isless c.ule with the operands swapped,
// isgreaterequal c.ult, islessgreater c.ueq, ...), and compare_singles / compare_doubles gather
// their answers for one pair of a table of ordinary and special values into one bit each.
// Valid C and C++.
static const float single_values[] = {1.0f,  2.0f,  -0.0f, 0.0f, __builtin_inff(), -__builtin_inff(),
                                      -1.5f, 1e30f, __builtin_nanf(""), -__builtin_nanf("")};
static const double double_values[] = {1.0, 2.0,  -0.0, 0.0, __builtin_inf(), -__builtin_inf(),
                                       -1.5, 1e300, __builtin_nan(""), -__builtin_nan("")};

#define FLOAT_COMPARE_PREDICATE(name, T, f, expression) \
  __attribute__((noinline)) static int name##_##f(T x, T y) { return (expression) != 0; }

#define FLOAT_COMPARE_PREDICATES(T, f)                                                      \
  FLOAT_COMPARE_PREDICATE(is_nan, T, f, ((void)y, __builtin_isnan(x)))                      \
  FLOAT_COMPARE_PREDICATE(unordered, T, f, __builtin_isunordered(x, y))                     \
  FLOAT_COMPARE_PREDICATE(less, T, f, __builtin_isless(x, y))                               \
  FLOAT_COMPARE_PREDICATE(less_equal, T, f, __builtin_islessequal(x, y))                    \
  FLOAT_COMPARE_PREDICATE(greater, T, f, __builtin_isgreater(x, y))                         \
  FLOAT_COMPARE_PREDICATE(greater_equal, T, f, __builtin_isgreaterequal(x, y))              \
  FLOAT_COMPARE_PREDICATE(less_greater, T, f, __builtin_islessgreater(x, y))                \
  __attribute__((noinline)) static int not_at_least_##f(T x, T y) {                         \
    if (!(x >= y)) return 1;                                                                \
    return 0;                                                                               \
  }                                                                                         \
  static unsigned compare_pair_##f(T x, T y) {                                              \
    return (unsigned)is_nan_##f(x, y) | (unsigned)is_nan_##f(y, x) << 1 |                   \
           (unsigned)unordered_##f(x, y) << 2 | (unsigned)less_##f(x, y) << 3 |             \
           (unsigned)less_equal_##f(x, y) << 4 | (unsigned)greater_##f(x, y) << 5 |         \
           (unsigned)greater_equal_##f(x, y) << 6 | (unsigned)less_greater_##f(x, y) << 7 | \
           (unsigned)not_at_least_##f(x, y) << 8;                                           \
  }

FLOAT_COMPARE_PREDICATES(float, s)
FLOAT_COMPARE_PREDICATES(double, d)

// Values i and j of the table (each below 10).
unsigned compare_singles(int i, int j) { return compare_pair_s(single_values[i], single_values[j]); }
unsigned compare_doubles(int i, int j) { return compare_pair_d(double_values[i], double_values[j]); }
