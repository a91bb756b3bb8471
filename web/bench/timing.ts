// The median and 90th percentile of a function's run time, after a few warm-up runs, and the median
// of the process's CPU time over the same runs: on a machine shared with other work the wall time
// counts the waits for a core too, the CPU time only the work.
export function time(name: string, runs: number, f: (i: number) => void, unit: 'ms' | 'µs' = 'ms') {
  for (let i = 0; i < Math.min(runs, 20); i++) f(i);
  const samples: number[] = [];
  const cpu: number[] = [];
  for (let i = 0; i < runs; i++) {
    const c0 = process.cpuUsage();
    const t0 = performance.now();
    f(i);
    samples.push(performance.now() - t0);
    const c = process.cpuUsage(c0);
    cpu.push((c.user + c.system) / 1000);
  }
  samples.sort((a, b) => a - b);
  cpu.sort((a, b) => a - b);
  const k = unit === 'µs' ? 1000 : 1;
  console.log(`${name}: median ${(samples[runs >> 1] * k).toFixed(3)} ${unit}, p90 ${(samples[Math.floor(runs * 0.9)] * k).toFixed(3)} ${unit}, CPU median ${(cpu[runs >> 1] * k).toFixed(3)} ${unit}`);
}
