/*
 * Passes games in and out by copy through the one shared gameRecord, which each write overwrites.
 */
#include "store/gamerecord.h"

namespace chronofix {

GameRecord gameRecord;

GameRecord readGame(std::int16_t gameNumber) {
    readGameRecord(gameNumber);
    return gameRecord;
}

void writeGame(std::int16_t gameNumber, const GameRecord& game) {
    gameRecord = game;
    writeGameRecord(gameNumber);
}

}  // namespace chronofix
