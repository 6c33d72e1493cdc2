// Compiled with contraction allowed on an FMA-capable target: the scan of game_math_no_fma must
// find a fused instruction here, or it could not find one anywhere.
float fma_control_multiply_add(float a, float b, float c) { return a * b + c; }
