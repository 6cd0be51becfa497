#include "runtime/numbertext.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "runtime/fpenv.h"

namespace chronofix {

namespace {

constexpr int significantDigits = 18;
constexpr int maxDigitParameter = 18;
// From 10^36 on, fixed notation gives way to scientific notation.
constexpr int firstScientificExponent = 36;
constexpr WideReal tenTo17 = 1e17L;
constexpr WideReal tenTo18 = 1e18L;

// S, the decimal significand (most significant digit first), and X, the
// power of ten of its first digit.
struct DecimalForm {
    std::string digits;
    int exponent = 0;
};

// floor(e * log10 2) from below: 19728 / 65536 = 0.301025... The shift
// floors negative products too.
int estimatedDecimalExponent(int binaryExponent) {
    return (binaryExponent * 19728) >> 16;
}

std::string eighteenDigits(std::uint64_t v) {
    std::string digits(significantDigits, '0');
    for (int i = significantDigits - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    return digits;
}

// The first rounding: |x| to an 18-digit integer v with ties to even, under
// the forced environment whatever the caller has set.
DecimalForm eighteenDigitForm(WideReal x) {
    const ForcedWideEnvironment environment;
    WideReal a = std::fabs(x);
    settle(a);
    int exponent = estimatedDecimalExponent(std::ilogb(a));
    WideReal v = std::rint(scaleByPowerOfTen(a, static_cast<std::int16_t>(17 - exponent)));
    if (v < tenTo17) {
        // Far below the Real6 range (from about 10^-205 down) the estimate
        // can be one too high; one more power of ten gives all 18 digits.
        exponent -= 1;
        v = std::rint(scaleByPowerOfTen(a, static_cast<std::int16_t>(17 - exponent)));
    }
    if (v >= tenTo18) {
        v = std::rint(v / 10.0L);
        exponent += 1;
    }
    if (v >= tenTo18) {
        // v / 10 rounded up to 10^18 itself: its first 18 digits are 1 and zeros.
        v = tenTo17;
        exponent += 1;
    }
    settle(v);
    return {eighteenDigits(static_cast<std::uint64_t>(v)), exponent};
}

// The second rounding: half up at k digits, the carry running to the left; a
// digit that becomes ten is dropped, as trailing zeros are implied.
void roundToDigits(DecimalForm& form, int k) {
    if (k < 0 || k >= static_cast<int>(form.digits.size())) return;
    const bool roundUp = form.digits[k] >= '5';
    form.digits.resize(k);
    if (!roundUp) return;
    while (!form.digits.empty() && form.digits.back() == '9') form.digits.pop_back();
    if (form.digits.empty()) {
        form.digits.assign(1, '1');  // not = "1": a false restrict warning of g++ 12 at -O3
        form.exponent += 1;
    } else {
        form.digits.back() += 1;
    }
}

// Digits of S in order, then zeros once S is used up.
class DigitSource {
  public:
    explicit DigitSource(const std::string& digits) : digits_(digits) {}
    char take() { return next_ < digits_.size() ? digits_[next_++] : '0'; }

  private:
    const std::string& digits_;
    std::size_t next_ = 0;
};

std::string fixedText(const DecimalForm& form, bool negative, int decimals) {
    DigitSource source(form.digits);
    std::string text = negative ? "-" : "";
    if (form.exponent < 0) {
        text += '0';
    } else {
        for (int i = 0; i <= form.exponent; ++i) text += source.take();
    }
    if (decimals > 0) {
        text += '.';
        const int zeros = form.exponent < -1 ? std::min(-form.exponent - 1, decimals) : 0;
        text.append(zeros, '0');
        for (int i = zeros; i < decimals; ++i) text += source.take();
    }
    return text;
}

std::string scientificText(const DecimalForm& form, bool negative, int digits) {
    DigitSource source(form.digits);
    std::string text(1, negative ? '-' : ' ');
    text += source.take();
    if (digits > 1) {
        text += '.';
        for (int i = 1; i < digits; ++i) text += source.take();
    }
    text += 'E';
    text += form.exponent < 0 ? '-' : '+';
    const std::string magnitude = integerText(std::abs(form.exponent));
    text.append(magnitude.size() < 4 ? 4 - magnitude.size() : 0, '0');
    return text + magnitude;
}

// Infinities and NaN are never written by the program (every value it writes
// is a widened Real6 or a difference of two); they get a plain name.
std::string nonFiniteText(WideReal x) {
    if (std::isnan(x)) return "NAN";
    return x < 0 ? "-INF" : "INF";
}

}  // namespace

std::string realText(WideReal x, int d) {
    if (!std::isfinite(x)) return nonFiniteText(x);
    d = std::clamp(d, -maxDigitParameter, maxDigitParameter);
    const bool negative = x < 0;
    DecimalForm form;
    if (x != 0) form = eighteenDigitForm(x);
    if (d >= 0 && form.exponent >= firstScientificExponent) d = -significantDigits;
    const bool scientific = d < 0;
    const int k = scientific ? -d : d + form.exponent + 1;
    if (k < 0) form.digits.clear();
    roundToDigits(form, k);
    return scientific ? scientificText(form, negative, -d) : fixedText(form, negative, d);
}

std::string integerText(std::int32_t n) {
    std::uint32_t magnitude =
        n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
    // Digits from the last one back, then the sign.
    char text[11];
    char* first = std::end(text);
    do {
        *--first = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (n < 0) *--first = '-';
    return std::string(first, std::end(text));
}

std::string integerToShortText(std::int32_t n, int width, int maxLength) {
    const std::string text = integerText(n);
    const int m = std::clamp(maxLength, 0, 255);
    const int kept = std::min(static_cast<int>(text.size()), m);
    const int length = std::max(std::min(width, m), kept);
    return std::string(length - kept, ' ') + text.substr(0, kept);
}

void writeReal(TextFile& file, WideReal x, int width, int decimals) {
    const int d = decimals >= 0 ? decimals : std::min(8 - width, -2);
    writeString(file, realText(x, d), width);
}

void writeInteger(TextFile& file, std::int32_t n, int width) {
    writeString(file, integerText(n), width);
}

}  // namespace chronofix
