// Normalised autocorrelation of an onset curve: for each lag, the correlation
// of the curve with itself shifted by that lag, divided by the geometric mean
// of the two overlapping parts' energies. Pure, safe to call from any thread.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace tolvy::analysis {

// An energy product at or below this gives a correlation of 0.
inline constexpr double kAutocorrelationFloor = 1e-12;

// A list of length end_lag + 2 indexed by lag: entries min_lag .. end_lag hold
// sum o[i] o[i+L] / sqrt(sum o[i]^2 x sum o[i+L]^2) over i = 0 .. n-L-1 (all in
// f64, in index order); every other entry is 0.0.
void normalized_autocorrelation(std::span<const double> curve, std::size_t min_lag, std::size_t end_lag,
                                std::vector<double>& acf, std::vector<double>& energies);

}  // namespace tolvy::analysis
