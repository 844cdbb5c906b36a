// Runs the mail pane's caps-lock script (the file named on the command line) against small
// stand-ins for the page's document and prints, as one JSON line per case, where the rule ended
// up and which names the script left behind.
'use strict';
const fs = require('fs');
const vm = require('vm');
const script = fs.readFileSync(process.argv[2], 'utf8');

function run(name, { sheets, head, element }) {
  const placed = [];
  const appender = (where) => ({ appendChild(node) { placed.push([where, node.tagName, node.textContent]); } });
  const document = {
    adoptedStyleSheets: [{ existing: true }],
    head: head ? appender('head') : null,
    documentElement: element ? appender('documentElement') : null,
    createElement(tag) { return { tagName: tag, textContent: '' }; },
    addEventListener(event, listener) {
      placed.push(['listener', event]);
      this.documentElement = appender('documentElement');
      listener();
    },
  };
  const sandbox = { document };
  if (sheets) sandbox.CSSStyleSheet = class { replaceSync(text) { this.rule = text; } };
  const before = new Set(Object.keys(sandbox));
  vm.runInNewContext(script, sandbox);
  const left = Object.keys(sandbox).filter((k) => !before.has(k));
  const adopted = document.adoptedStyleSheets.map((s) => (s.existing ? 'existing' : s.rule));
  console.log(JSON.stringify({ name, adopted, placed, left }));
}

run('sheets', { sheets: true, head: true, element: true });
run('no sheets', { sheets: false, head: true, element: true });
run('no head', { sheets: false, head: false, element: true });
run('no document element yet', { sheets: true, head: false, element: false });
