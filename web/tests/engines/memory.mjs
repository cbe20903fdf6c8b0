// The resident memory of a browser: all the descendants of a process (not
// the process itself: the root is the test runner or the driver), from
// /proc, in KiB; and a sampler of its peak while something runs.  The
// suite's memory test and bench/web share it.
import { readFileSync, readdirSync } from 'node:fs';

export function treeRssKiB(root) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(name));
    } catch { /* gone */ }
  }
  let total = 0;
  const pending = [...(children.get(root) || [])];
  while (pending.length) {
    const pid = pending.pop();
    try {
      const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/);
      if (m) total += Number(m[1]);
    } catch { /* gone */ }
    pending.push(...(children.get(pid) || []));
  }
  return total;
}

// Runs work while the memory below root is sampled every 100 ms; resolves
// with work's result and the figures in MiB: idle (just before) and peak.
export async function sampled(root, work) {
  const idle = treeRssKiB(root);
  let peak = idle;
  const timer = setInterval(() => { peak = Math.max(peak, treeRssKiB(root)); }, 100);
  try {
    const result = await work();
    peak = Math.max(peak, treeRssKiB(root));
    return { result, idleMiB: idle / 1024, peakMiB: peak / 1024 };
  } finally {
    clearInterval(timer);
  }
}
