// Mod A of the linking tests: exports, an event of its own and a function that triggers it.
extern void a_event(int value);

int a_value(int x) { return x * 5 + 1; }

// Also exported by A's native library, whose "twice" answers 2 * x.
int twice(int x) { return x * 2 + 100; }

void a_fire(int x) { a_event(x); }
