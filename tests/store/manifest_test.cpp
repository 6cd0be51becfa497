// The manifest of a backup and the dated names of --backups ROOT: a manifest
// reads back as it was written, and one cut short or changed anywhere does
// not read at all, so nothing takes an incomplete backup for whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/regular.h"
#include "store/backups.h"
#include "store/manifest.h"

namespace chronofix {
namespace {

BackupManifest sample() {
    BackupManifest m;
    m.made = "2026-12-22 06:00:00";
    m.from = "/srv/bbs/doors/van torra\\x";  // a blank and a backslash in a name
    platform::KeptFile game;
    game.name = "VNT02.DAT";
    game.size = 3456;
    game.checksum = 0x0123456789abcdefULL;
    game.owner = 1000;
    game.group = 65534;
    game.mode = 0104640;
    game.modifiedSeconds = 1000000000;
    game.modifiedNanoseconds = 250000000;
    game.attributes = 2;
    game.attributesSum = 0xfedcba9876543210ULL;
    platform::KeptFile link;
    link.name = "vnt09.rec";
    link.link = true;
    link.target = "../elsewhere/VNT09 .REC\n";
    platform::KeptFile mark;
    mark.name = ".chronofix-mark";
    mark.size = 13;
    m.files = {game, link, mark};
    return m;
}

bool same(const BackupManifest& a, const BackupManifest& b) {
    return a.made == b.made && a.from == b.from && a.files == b.files;
}

TEST(Manifest, ReadsBackAsItWasWritten) {
    const std::string text = manifestText(sample());
    const std::optional<BackupManifest> read = readManifestText(text);
    ASSERT_TRUE(read) << text;
    EXPECT_TRUE(same(*read, sample())) << text;
    const std::optional<BackupManifest> empty = readManifestText(manifestText({"d", "/", {}}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->files.empty());
}

// Every cut (a kill in the write, a power cut before the flush) and every
// changed byte is refused.
TEST(Manifest, ACutOrAChangedManifestDoesNotRead) {
    const std::string text = manifestText(sample());
    for (std::size_t length = 0; length < text.size(); ++length) {
        EXPECT_FALSE(readManifestText(text.substr(0, length))) << length;
    }
    for (std::size_t at = 0; at < text.size(); ++at) {
        std::string changed = text;
        changed[at] = changed[at] == '7' ? '8' : '7';
        EXPECT_FALSE(readManifestText(changed)) << at;
    }
    EXPECT_FALSE(readManifestText(text + text));
}

TEST(Checksum, ZerosAddedWithoutReadingSumAsTheBytes) {
    for (std::uint64_t count : {0ULL, 1ULL, 2ULL, 3ULL, 1000ULL, 65537ULL}) {
        platform::Checksum read;
        read.add("ab", 2);
        const std::string zeros(count, '\0');
        read.add(zeros.data(), zeros.size());
        platform::Checksum skipped;
        skipped.add("ab", 2);
        skipped.addZeros(count);
        EXPECT_EQ(skipped.value(), read.value()) << count;
    }
}

TEST(DatedBackupNames, SortAsTheirDatesAndAreToldFromOtherNames) {
    const platform::ClockReading when{2026, 12, 2, 6, 5, 9, 50};
    EXPECT_EQ(datedBackupName(when, 1), "2026-12-02-060509");
    EXPECT_EQ(datedBackupName(when, 2), "2026-12-02-060509.02");
    EXPECT_EQ(datedBackupName(when, 99), "2026-12-02-060509.99");
    EXPECT_LT(datedBackupName(when, 1), datedBackupName(when, 2));
    EXPECT_LT(datedBackupName(when, 9), datedBackupName(when, 10));
    EXPECT_LT(datedBackupName(when, 99), datedBackupName({2026, 12, 2, 6, 5, 10, 0}, 1));
    for (int sequence : {1, 2, 10, 99}) {
        EXPECT_TRUE(isDatedBackupName(datedBackupName(when, sequence))) << sequence;
    }
    for (const char* other :
         {"", "notes.txt", "2026-12-02", "2026-12-02-06050", "2026-12-02-0605090",
          "2026-12-02-060509.01", "2026-12-02-060509.2", "2026-12-02-060509.x9",
          "2026-12-02T060509", "2026-12-02-060509.020"}) {
        EXPECT_FALSE(isDatedBackupName(other)) << other;
    }
}

}  // namespace
}  // namespace chronofix
