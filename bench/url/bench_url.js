// Node's WHATWG URL over the same corpus and with the same method as bench_url.cpp:
// every case, base included, parsed in each pass; best of five rounds.
//   node bench_url.js CORPUS [SECONDS_PER_ROUND]
'use strict';
const fs = require('fs');

const [corpusPath, roundArg] = process.argv.slice(2);
if (!corpusPath) {
  console.error('usage: node bench_url.js CORPUS [SECONDS_PER_ROUND]');
  process.exit(2);
}
const roundSeconds = roundArg ? Number(roundArg) : 0.5;
const cases = fs.readFileSync(corpusPath, 'utf8').split('\n').filter((l) => l.length > 0)
  .map((l) => {
    const tab = l.indexOf('\t');
    return tab < 0 ? { input: l, base: undefined } : { input: l.slice(0, tab), base: l.slice(tab + 1) };
  });

function parseAll(counts) {
  let checksum = 0;
  for (const c of cases) {
    try {
      const url = c.base === undefined ? new URL(c.input) : new URL(c.input, c.base);
      checksum += url.href.length;
    } catch {
      counts.failures++;
    }
  }
  return checksum;
}

const counts = { failures: 0 };
const hrefBytes = parseAll(counts);
const failuresPerPass = counts.failures;
let checksum = 0;
for (let i = 0; i < 3; i++) checksum += parseAll(counts);  // let the JIT settle
let best = 0;
for (let round = 0; round < 5; round++) {
  let parsed = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0;
  while (elapsed < roundSeconds) {
    checksum += parseAll(counts);
    parsed += cases.length;
    elapsed = Number(process.hrtime.bigint() - start) / 1e9;
  }
  best = Math.max(best, parsed / elapsed);
}
console.log(`cases ${cases.length} failures ${failuresPerPass} href_bytes ${hrefBytes} (${checksum % 2})`);
console.log(`urls_per_second ${Math.round(best)}`);
