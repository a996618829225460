'use strict';
// The text the context finder is given: other top-level blocks emptied, line numbers and the
// cursor's block kept. Whatever the cursor stands in must not change.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { addon, fixtures } = require('./helpers.js');
const { focusText } = require('../../lib/lsp/focus.js');
const { initAnalysis } = require('../../lib/check/analysis.js');

test('other blocks are emptied, the cursor block and every line number kept', () => {
  const lines = ['import x', '', 'def a(): return 1', 'def b(s="("):', '    Post.objects.filter(x=1)', '',
    'class B(View):', '    model = Post', '    def get(self):', '        return self.model.objects.fil', '',
    'def c(', '    y,', '):', '    q = 1', '    # note', ''];
  const focused = focusText(lines, 9).split('\n');
  assert.equal(focused.length, lines.length);
  assert.deepEqual(focused.slice(6, 10), lines.slice(6, 10));
  assert.deepEqual(focused.slice(0, 4), lines.slice(0, 4));
  assert.equal(focused[4], '    pass');
  assert.deepEqual(focused.slice(11, 14), lines.slice(11, 14));
  assert.deepEqual(focused.slice(14), ['    pass', '', '']);
  assert.deepEqual(focusText(lines, 14).split('\n').slice(6, 10), ['class B(View):', '    pass', '', '']);
});

test('the engine finds the same context in the focused text at every position of a module', () => {
  const root = path.join(fixtures, 'lint');
  initAnalysis(addon, root);
  const file = path.join(root, 'blog', 'views.py');
  const lines = `${fs.readFileSync(file, 'utf8')}\ndef typing():\n    Post.objects.filter(author__na`.split('\n');
  const full = lines.join('\n');
  let found = 0;
  for (let line = 0; line < lines.length; line++) {
    const focused = focusText(lines, line);
    for (let column = 0; column <= [...lines[line]].length; column++) {
      const want = addon.nativeOrmContextAt(file, full, line + 1, column).toString();
      assert.equal(addon.nativeOrmContextAt(file, focused, line + 1, column).toString(), want, `${line + 1}:${column}`);
      if (want !== 'null') found++;
    }
  }
  assert.ok(found > 100, `contexts found: ${found}`);
});

test('diagnostics judged block by block equal those of the whole module, through edits', () => {
  const { createBlockJudge } = require('../../lib/lsp/blocks.js');
  const { createJudge } = require('../../lib/check/judge.js');
  const root = path.join(fixtures, 'lint');
  const { faithful } = initAnalysis(addon, root);
  const judge = createJudge(addon, { faithful, root });
  const blocks = createBlockJudge(addon);
  const file = path.join(root, 'blog', 'views.py');
  const base = fs.readFileSync(file, 'utf8');
  const edits = [
    (t) => t,
    (t) => t.replace('autor__name', 'author__nam'),  // inside one function
    (t) => `import os\n\n${t}`,  // every block moves down
    (t) => `${t}\n\n@staticmethod\ndef more(x=Post.objects.filter(nop=1)):\n    Post.objects.exclude(titel=2)\n`,
    (t) => t.replace('Post.objects.filtr(title="a")', 'Post.objects.filtr(title="a"'),  // a syntax error being typed
  ];
  let text = base;
  let checked = 0;
  for (const edit of edits) {
    text = edit(text);
    const lines = text.split('\n');
    const got = blocks.judgeByBlocks(judge, null, 'file:///views.py', file, lines);
    const whole = JSON.parse(addon.nativeOrmCallSites(file, text).toString());
    if (whole.syntaxError) {
      // The whole module does not parse; the blocks that do keep their findings.
      assert.ok(got.some((f) => f.code === 'ORM000'));
      assert.ok(got.some((f) => f.code === 'ORM001' && f.line > 30), JSON.stringify(got));
      continue;
    }
    assert.deepEqual(got, judge.judge(whole, lines));
    checked++;
  }
  assert.equal(checked, 4);
});
