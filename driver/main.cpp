// Chronofix: moves every daynum of every Vantorra game by a number of days.
int main() { return 0; }
