// Describe.cpp - shortest round-trip text of floating-point numbers.
#include "CorvaneCore/Describe.h"

#include <charconv>
#include <cmath>

namespace CorvaneCore {

namespace {

    template <class Number> std::string describeNumber(Number value)
    {
        // NaN and the infinities leave early, since their text has neither a point nor an "e" and
        // would get ".0" below.
        if (std::isnan(value))
            return "nan";
        if (std::isinf(value))
            return value < 0 ? "-inf" : "inf";
        char text[64];
        auto [end, error] = std::to_chars(text, text + sizeof text, value);
        std::string result(text, end);
        // 3 arrives here as "3" and becomes "3.0"; 100000 arrives as "1e+05", whose exponent
        // already marks it as floating-point, and stays.
        if (result.find_first_of(".e") == std::string::npos)
            result += ".0";
        return result;
    }

} // namespace

std::string describe(float value) { return describeNumber(value); }

std::string describe(double value) { return describeNumber(value); }

} // namespace CorvaneCore
