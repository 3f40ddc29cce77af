// SPDX-License-Identifier: MIT
// The figures of a series of runs: its median and quantiles.
#pragma once
#include <algorithm>
#include <vector>

// A quantile of the values, by linear interpolation (q from 0 to 1).
inline double Quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    double at = q * static_cast<double>(values.size() - 1);
    size_t below = static_cast<size_t>(at);
    if (below + 1 >= values.size()) return values.back();
    return values[below] + (at - static_cast<double>(below)) * (values[below + 1] - values[below]);
}

inline double Median(const std::vector<double>& values) { return Quantile(values, 0.5); }
