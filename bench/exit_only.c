/* The baseline of the start-up benchmarks: a program that only exits. */
int main(void) { return 0; }
