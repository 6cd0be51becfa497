#include "store/gamerecord.h"

namespace chronofix {

GameRecord gameRecord;

}  // namespace chronofix
