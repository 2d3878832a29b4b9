/*
 * Clamps a value to its range first, then rounds it to the nearest grid point counted from the
 * minimum. Without a positive increment, or with crossed limits, only the clamping is done.
 */
#include "featurecontrols/CorrectValue.h"

#include <cmath>
#include <cstdint>

int CorrectValue(int value, int minimum, int maximum, int increment) {
    // 64-bit arithmetic keeps v - low and the rounded-up result from overflowing when the range
    // spans nearly all of int.
    const int64_t low = minimum;
    const int64_t high = maximum;
    int64_t v = value < low ? low : (value > high ? high : value);
    if (increment <= 0 || high < low) {
        return int(v);
    }
    const int64_t step = increment;
    const int64_t d = v - low;
    const int64_t q = d / step;
    const int64_t r = d % step;
    // Halves round up: with minimum 0 and step 10, 15 gives q = 1, r = 5 and the result 20.
    int64_t result = low + step * (q + int64_t(std::floor(double(r) / double(step) + 0.5)));
    // With range 0 to 25 and step 10, 25 rounds to 30 and steps back to 20.
    if (result > high) {
        result -= step;
    }
    return int(result);
}

double CorrectValue(double value, double minimum, double maximum, double increment) {
    double v = value < minimum ? minimum : (value > maximum ? maximum : value);
    if (!(increment > 0) || maximum < minimum) {
        return v;
    }
    const double q = (v - minimum) / increment;
    const int64_t t = int64_t(q);
    // Here halves round down, unlike the int form: 15 with step 10 gives q = 1.5 and the result
    // 10.
    double result = (q - double(t) > 0.5 ? double(t + 1) : double(t)) * increment + minimum;
    if (result > maximum) {
        result -= increment;
    }
    return result;
}

int CorrectTextValue(const QString& text, int fallback, int minimum, int maximum, int increment) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // The fallback is returned as given, without being clamped or put on the grid.
    return ok ? CorrectValue(value, minimum, maximum, increment) : fallback;
}

double CorrectTextValue(const QString& text, double fallback, double minimum, double maximum, double increment) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? CorrectValue(value, minimum, maximum, increment) : fallback;
}
