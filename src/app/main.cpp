// The program entry; the door itself is filled in by the application work.
int main() { return 0; }
