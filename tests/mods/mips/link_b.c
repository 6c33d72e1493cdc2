// Mod B of the linking tests: imports from mod A, from the runtime (one export that learns the
// calling mod) and from an optional dependency that is not installed; callbacks on A's event and
// on an event of the base game.
extern int a_value(int x);
extern int twice(int x);
extern int add_ten(int x);
extern unsigned quorl_get_config_u32(const char* option);
extern int f(int x);

int b_seen;

int b_compute(int x) { return a_value(x) + add_ten(x) + (int)quorl_get_config_u32("level"); }
int b_twice(int x) { return twice(x); }
int b_missing(int x) { return f(x); }
void b_on_a_event(int v) { b_seen += v; }
void b_on_base(int v) { b_seen += 1000 * v; }
int b_read_seen(void) { return b_seen; }
