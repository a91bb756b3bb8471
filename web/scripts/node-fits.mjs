// Judges the Node.js that runs it against the page's tools (package.json's engines.node): exits 0 when
// it fits; else 1, saying why on the standard error (2 when the range cannot be read). scripts/setup
// and the build run it with whatever `node` a machine has, Debian's older ones included.
import { engineRange, fits } from './node-range.mjs';

let range;
let ok;
try {
  range = engineRange();
  ok = fits(process.versions.node, range);
} catch (e) {
  process.stderr.write(`node-fits: ${e.message}\n`);
  process.exit(2);
}
if (!ok) {
  process.stderr.write(`Node.js ${process.versions.node} (${process.execPath}) does not fit: the page's tools need ${range}\n`);
  process.exit(1);
}
