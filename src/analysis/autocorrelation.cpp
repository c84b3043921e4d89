#include "analysis/autocorrelation.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "analysis/lanes.h"

namespace tolvy::analysis {

namespace {

double correlation(double num, double e1, double e2) {
  const double den = std::sqrt(e1 * e2);
  return den > kAutocorrelationFloor ? num / den : 0.0;
}

}  // namespace

void normalized_autocorrelation(std::span<const double> curve, std::size_t min_lag, std::size_t end_lag,
                                std::vector<double>& acf, std::vector<double>& energies) {
  acf.assign(end_lag + 2, 0.0);
  const std::size_t n = curve.size();
  if (min_lag >= n || min_lag > end_lag) return;
  const std::size_t last = std::min(end_lag, n - 1);
  const double* const o = curve.data();

  // The first part's energy for lag L sums o[i]^2 over i < n - L in index
  // order: the first n - L steps of one running sum.
  energies.resize(n - min_lag + 1);
  energies[0] = 0.0;
  for (std::size_t m = 0; m < n - min_lag; ++m) energies[m + 1] = energies[m] + o[m] * o[m];

  std::size_t lag = min_lag;
  // Four lags side by side, two per vector: each lane's sums keep their own
  // index order; the lanes of longer overlap finish on their own.
  for (; lag + 3 <= last; lag += 4) {
    const std::size_t common = n - (lag + 3);
    lanes::d2 num01{0.0, 0.0}, num23{0.0, 0.0}, e01{0.0, 0.0}, e23{0.0, 0.0};
    for (std::size_t i = 0; i < common; ++i) {
      const lanes::d2 a{o[i], o[i]};
      const lanes::d2 b01 = lanes::load(o + i + lag);
      const lanes::d2 b23 = lanes::load(o + i + lag + 2);
      num01 = num01 + a * b01;
      num23 = num23 + a * b23;
      e01 = e01 + b01 * b01;
      e23 = e23 + b23 * b23;
    }
    double num[4] = {num01[0], num01[1], num23[0], num23[1]};
    double e2[4] = {e01[0], e01[1], e23[0], e23[1]};
    for (std::size_t r = 0; r < 4; ++r) {
      const std::size_t l = lag + r;
      for (std::size_t i = common; i + l < n; ++i) {
        num[r] += o[i] * o[i + l];
        e2[r] += o[i + l] * o[i + l];
      }
      assert(n - l < energies.size());
      acf[l] = correlation(num[r], energies[n - l], e2[r]);
    }
  }
  for (; lag <= last; ++lag) {
    double num = 0.0;
    double e2 = 0.0;
    for (std::size_t i = 0; i + lag < n; ++i) {
      num += o[i] * o[i + lag];
      e2 += o[i + lag] * o[i + lag];
    }
    acf[lag] = correlation(num, energies[n - lag], e2);
  }
}

}  // namespace tolvy::analysis
