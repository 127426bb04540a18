// A target of the parent project's own.
int main() { return 0; }
