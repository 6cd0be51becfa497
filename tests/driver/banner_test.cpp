// Every line of the banner and of the not-found ending is a write statement
// of its own, with a check of its own: no two share a place.
#include "driver/banner.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "runtime/runstop.h"

namespace chronofix {
namespace {

TEST(Banner, EveryLineIsCheckedAtItsOwnPlace) {
    std::set<std::pair<std::uint16_t, std::uint16_t>> places;
    std::size_t lines = 0;
    for (const TextLine& line : banner) {
        Place place = placeOf(line.where);
        EXPECT_EQ(place.segment, segmentOf("driver/banner.h")) << line.text;
        places.emplace(place.segment, place.offset);
        ++lines;
    }
    for (const TextLine& line : notFound) {
        Place place = placeOf(line.where);
        places.emplace(place.segment, place.offset);
        ++lines;
    }
    EXPECT_EQ(places.size(), lines);
}

}  // namespace
}  // namespace chronofix
