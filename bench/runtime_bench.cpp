// Time per call of the file form of a daynum, written and read back.
#include <benchmark/benchmark.h>

#include <string>

#include "runtime/conversion.h"
#include "runtime/numbertext.h"
#include "runtime/readvalues.h"
#include "runtime/real6.h"
#include "runtime/textfile.h"

namespace chronofix {
namespace {

constexpr char fileFormLine[] = " 2.40050000000000E+0003\r\n";

// Serves the same line over and over, one block at a time, so readReal sees
// a file of endless daynum lines.
int repeatLine(TextFile& file) {
    const std::string line = fileFormLine;
    std::string block;
    while (block.size() + line.size() <= textBufferSize) block += line;
    std::copy(block.begin(), block.end(), file.buffer.begin());
    file.position = 0;
    file.limit = static_cast<int>(block.size());
    return 0;
}

void realTextFileForm(benchmark::State& state) {
    const WideReal x = real6ToWide(wideToReal6(3287.123456789L));
    for (auto _ : state) benchmark::DoNotOptimize(realText(x, 8 - fileFormWidth));
}
BENCHMARK(realTextFileForm);

void convertRealFileForm(benchmark::State& state) {
    const std::string token = "2.40050000000000E+0003";
    for (auto _ : state) benchmark::DoNotOptimize(convertReal(token));
}
BENCHMARK(convertRealFileForm);

void readRealFileForm(benchmark::State& state) {
    TextFile file;
    file.name = "repeat";
    file.mode = FileMode::reading;
    file.driver.transfer = &repeatLine;
    for (auto _ : state) {
        benchmark::DoNotOptimize(readReal(file));
        skipLine(file);
    }
    if (file.failure != 0) state.SkipWithError("the line did not read");
}
BENCHMARK(readRealFileForm);

}  // namespace
}  // namespace chronofix

BENCHMARK_MAIN();
