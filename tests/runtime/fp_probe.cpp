// Built with the translated-code flags and -mfma: a*b + c must stay two roundings.
float fp_probe_multiply_add(float a, float b, float c) { return a * b + c; }
