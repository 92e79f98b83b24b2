// The floor of the boot benchmark: a C++ program that starts and exits.
int main() { return 0; }
