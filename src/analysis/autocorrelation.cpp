#include "analysis/autocorrelation.h"

#include <cmath>

namespace tolvy::analysis {

std::vector<double> normalized_autocorrelation(std::span<const double> curve, std::size_t min_lag,
                                               std::size_t end_lag) {
  std::vector<double> acf;
  normalized_autocorrelation(curve, min_lag, end_lag, acf);
  return acf;
}

void normalized_autocorrelation(std::span<const double> curve, std::size_t min_lag, std::size_t end_lag,
                                std::vector<double>& acf) {
  acf.assign(end_lag + 2, 0.0);
  const std::size_t n = curve.size();
  for (std::size_t lag = min_lag; lag <= end_lag && lag < n; ++lag) {
    double num = 0.0;
    double e1 = 0.0;
    double e2 = 0.0;
    for (std::size_t i = 0; i + lag < n; ++i) {
      const double a = curve[i];
      const double b = curve[i + lag];
      num += a * b;
      e1 += a * a;
      e2 += b * b;
    }
    const double den = std::sqrt(e1 * e2);
    acf[lag] = den > kAutocorrelationFloor ? num / den : 0.0;
  }
}

}  // namespace tolvy::analysis
