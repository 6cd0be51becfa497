// Chronofix: moves every daynum of every Vantorra game by a number of days.
// It takes no arguments and reads no settings.
#include "driver/run.h"

int main() {
    chronofix::runChronofix();
}
