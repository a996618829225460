'use strict';
// The language server with a workspace loaded (the 4,000-file synthetic one): completion
// latency from request to response bytes, as the client sees it over the pipe, and the time
// from an edit of a 2,000-line module to its diagnostics. The peer, measured in the same
// run, is the round trip of a request that asks the engine nothing (hover outside any ORM
// code), i.e. the cost of the protocol and the pipe alone.
// Usage: node bench/lsp_bench.js [WORKSPACE]
const fs = require('node:fs');
const path = require('node:path');
const { startClient } = require('../tests/node/lsp_client.js');
const { workspace4k } = require('./workspaces.js');

const root = process.argv[2] ?? workspace4k();
const MODULE = 'bench_module.py';

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))];
}
function figures(name, samples) {
  const s = [...samples].sort((a, b) => a - b);
  console.log(`${name.padEnd(34)} n=${s.length}  p50 ${percentile(s, 50).toFixed(3)} ms  p99 ${percentile(s, 99).toFixed(3)} ms  max ${s[s.length - 1].toFixed(3)} ms`);
  return percentile(s, 99);
}
const ms = (t0) => Number(process.hrtime.bigint() - t0) / 1e6;

// A 2,000-line module of ORM calls on a model of the workspace, with a few errors in it.
function bigModule() {
  const lines = ['from app0001.models.m00 import RatingAddress65', '', ''];
  let i = 0;
  while (lines.length < 1996) {
    lines.push(`def view_${i}(request):`);
    lines.push(`    qs = RatingAddress65.objects.filter(profile_code__icontains="x", membership_ref__isnull=True)`);
    lines.push(`    qs = RatingAddress65.objects.order_by("-vendor_name").values("profile_value", "entry_count")`);
    lines.push(i % 50 === 0 ? '    return RatingAddress65.objects.filter(profile_cod="y")' : '    return RatingAddress65.objects.exclude(links__isnull=True)');
    lines.push('');
    i++;
  }
  return `${lines.join('\n')}\n`;
}

async function main() {
  const client = startClient(root, { args: ['--cache-dir', fs.mkdtempSync('/tmp/ormsight-lsp-bench-')] });
  const t0 = process.hrtime.bigint();
  await client.initialize();
  await client.analysed();
  console.log(`workspace ${root}: analysed in ${ms(t0).toFixed(0)} ms (server start to ready)`);

  const text = bigModule();
  const lineCount = text.split('\n').length - 1;
  client.open(MODULE, text);
  const opened = await client.diagnosticsOf(MODULE, 1);
  console.log(`${MODULE}: ${lineCount} lines, ${opened.diagnostics.length} diagnostics`);

  const typed = '    RatingAddress65.objects.filter(profile_';
  const withTyping = `${text}\ndef typing():\n${typed}`;
  client.change(MODULE, withTyping);
  const line = lineCount + 2;  // after the blank line and `def typing():`
  const peer = [];
  const completion = [];
  for (let i = 0; i < 1500; i++) {
    let s = process.hrtime.bigint();
    await client.request('textDocument/hover', MODULE, 1, 0);
    peer.push(ms(s));
    s = process.hrtime.bigint();
    const list = await client.request('textDocument/completion', MODULE, line, typed.length);
    completion.push(ms(s));
    if (i === 0 && !list.items.length) {
      await client.stop();
      throw new Error('completion answered nothing');
    }
  }
  const drop = (a) => a.slice(100);  // the first requests warm the JIT
  const peerP99 = figures('protocol round trip (peer)', drop(peer));
  const p99 = figures('completion', drop(completion));
  console.log(`completion p99 ${p99.toFixed(3)} ms (goal < 10 ms); peer p99 ${peerP99.toFixed(3)} ms`);

  const edits = [];
  for (let i = 0; i < 60; i++) {
    const edited = text.replace('profile_cod="y"', `profile_cod="${i}"`);
    const s = process.hrtime.bigint();
    const version = client.change(MODULE, edited);
    await client.diagnosticsOf(MODULE, version);
    edits.push(ms(s));
  }
  const d99 = figures(`diagnostics after an edit (${lineCount} lines)`, edits.slice(5));
  console.log(`diagnostics p99 ${d99.toFixed(3)} ms (goal < 50 ms)`);
  await client.stop();
}

main().catch((e) => {
  console.error(e.stack);
  process.exitCode = 1;
});
