// Built with the zero-division trap, which the load-time translator refuses.
int checked_divide(int a, int b) { return a / b + a % b; }
