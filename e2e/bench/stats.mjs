// Small statistics shared by the benchmark scripts.

/** The median of a list of numbers (the mean of the middle two for an even count). */
export const median = (values) => {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

/**
 * The nearest-rank percentile: the smallest value that at least `share` (0 to 1) of the
 * values do not exceed; NaN for no values.
 */
export const percentile = (values, share) => {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(share * sorted.length) - 1))];
};

/** The means of consecutive groups of `size` values; a short last group is left out. */
export const batchMeans = (values, size) => {
  const means = [];
  for (let start = 0; start + size <= values.length; start += size) {
    let sum = 0;
    for (let i = start; i < start + size; i++) sum += values[i];
    means.push(sum / size);
  }
  return means;
};
