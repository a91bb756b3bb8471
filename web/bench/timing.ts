// The median and 90th percentile of a function's run time, after a few warm-up runs.
export function time(name: string, runs: number, f: (i: number) => void, unit: 'ms' | 'µs' = 'ms') {
  for (let i = 0; i < Math.min(runs, 20); i++) f(i);
  const samples: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    f(i);
    samples.push(performance.now() - t0);
  }
  samples.sort((a, b) => a - b);
  const k = unit === 'µs' ? 1000 : 1;
  console.log(`${name}: median ${(samples[runs >> 1] * k).toFixed(3)} ${unit}, p90 ${(samples[Math.floor(runs * 0.9)] * k).toFixed(3)} ${unit}`);
}
