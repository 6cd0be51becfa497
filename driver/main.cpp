// Chronofix: moves every daynum of every Vantorra game by a number of days.
#include "driver/run.h"

int main(int argc, char** argv) {
    chronofix::runFromCommandLine(argc, argv);
}
