// A code mod whose code and data need every kind of relocation: a switch over a jump table in
// .rodata, pointers to data and code in .data, zero-filled data, a call into the game, a call to
// an imported function and a call that triggers the mod's event.
extern int game_random(int limit);
extern int helper_scale(int value);
extern void on_score(int points);

int counter = 5;
int *counter_pointer = &counter;
int scores[64];

__attribute__((noinline)) int pick(int kind) {
  switch (kind) {
    case 0: return 11;
    case 1: return game_random(3);
    case 2: return 37;
    case 3: return helper_scale(kind);
    case 4: on_score(kind); return 41;
    case 5: return scores[kind];
    case 6: return 99;
    default: return -1;
  }
}

int (*pick_pointer)(int) = pick;

int read_counter(void) { return *counter_pointer + pick_pointer(counter); }
