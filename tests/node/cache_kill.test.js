'use strict';
// Cache fault injection: a child process saves envelopes to one path in a tight loop and is
// killed with SIGKILL at a random moment, over and over. After every kill the file at the path
// must be, byte for byte, either the envelope that was there before the save in flight or
// the one that save was writing, and it must load. A leftover .tmp sibling is allowed; the
// next save overwrites it.
const test = require('node:test');
const assert = require('node:assert');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { addon } = require('./helpers.js');

const ROUNDS = Number(process.env.ORMSIGHT_KILL_ROUNDS || 60);
const BUDGET_MS = Number(process.env.ORMSIGHT_KILL_SECONDS || 25) * 1000;

// Sizes cycle through the integer-form boundaries and a few large payloads, so that kills
// land in writes, in the flush and around the rename.
const SIZES = [0, 1, 250, 251, 65535, 65536, 1 << 20, 3 << 20, 700_000];

// The envelope of save `i` of round `round`: metadata names it, payload is a pattern only it has.
function blobOf(round, i) {
  const metadata = Buffer.from(JSON.stringify({ round, i }));
  const payload = Buffer.alloc(SIZES[i % SIZES.length]);
  const pattern = Buffer.alloc(8);
  pattern.writeUInt32LE(round, 0);
  pattern.writeUInt32LE(i, 4);
  if (payload.length) payload.fill(pattern);
  return { metadata, payload };
}

const CHILD = `
  const addon = require(${JSON.stringify(require.resolve('../../index.js'))});
  const [target, round] = [process.argv[1], Number(process.argv[2])];
  const SIZES = ${JSON.stringify(SIZES)};
  ${blobOf.toString()}
  process.stdout.write('ready\\n');
  for (let i = 0; ; i++) {
    const { metadata, payload } = blobOf(round, i);
    const r = addon.saveCacheBlob(target, metadata, payload);
    if (r !== undefined) { process.stderr.write(String(r && r.message)); process.exit(3); }
    process.stdout.write(i + '\\n');  // save i is complete
  }`;

// Runs one child until it is killed; resolves to the index of the last save it acknowledged
// (-1 when none). Every acknowledgement written before the kill is in the pipe and is read.
function killedRun(target, round, delayMs) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, ['-e', CHILD, target, String(round)], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    let timer = null;
    child.stdout.on('data', (d) => {
      out += d;
      if (timer === null && out.startsWith('ready\n')) timer = setTimeout(() => child.kill('SIGKILL'), delayMs);
    });
    child.stderr.on('data', (d) => { err += d; });
    child.on('error', reject);
    child.on('close', (code, signal) => {
      if (signal !== 'SIGKILL') return reject(new Error(`child ended by itself (code ${code}): ${err}`));
      const acks = out.split('\n').filter((l) => /^[0-9]+$/.test(l)).map(Number);
      acks.forEach((a, k) => assert.strictEqual(a, k, 'saves acknowledged out of order'));
      resolve(acks.length ? acks[acks.length - 1] : -1);
    });
  });
}

test('a save killed at any moment leaves the previous or the new envelope, whole', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ormsight-kill-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const target = path.join(dir, 'cache', 'surface.bin');
  const reference = path.join(dir, 'reference.bin');
  const referenceBytes = ({ metadata, payload }) => {
    assert.strictEqual(addon.saveCacheBlob(reference, metadata, payload), undefined);
    return fs.readFileSync(reference);
  };

  // Round 0's envelope is in place before the first kill.
  let previous = { round: 0, i: 0 };
  assert.strictEqual(addon.saveCacheBlob(target, blobOf(0, 0).metadata, blobOf(0, 0).payload), undefined);

  const started = Date.now();
  const seen = { previous: 0, next: 0, acknowledged: 0 };
  let rounds = 0;
  let saves = 0;
  // Bounded by rounds and by time, but a slow machine (or a sanitizer build) still gets a few.
  const MIN_ROUNDS = Math.min(ROUNDS, 5);
  for (let round = 1; round <= ROUNDS && (round <= MIN_ROUNDS || Date.now() - started < BUDGET_MS); round++) {
    // Mostly short delays (kills inside the first saves), some long ones (many saves in).
    const delay = Math.random() < 0.7 ? Math.floor(Math.random() * 40) : 40 + Math.floor(Math.random() * 250);
    const last = await killedRun(target, round, delay);
    rounds++;
    saves += last + 1;

    const loaded = addon.loadCacheBlob(target);
    assert.ok(loaded && !(loaded instanceof Error), `round ${round}: load gave ${loaded && loaded.message}`);
    const id = JSON.parse(loaded.metadata.toString());
    // Candidates: the last acknowledged save (or the envelope before the round) and the one
    // after it, which may have been renamed into place just before the kill.
    const before = last >= 0 ? { round, i: last } : previous;
    const after = { round, i: last + 1 };
    const isBefore = id.round === before.round && id.i === before.i;
    const isAfter = id.round === after.round && id.i === after.i;
    assert.ok(isBefore || isAfter,
      `round ${round} (killed after ${delay} ms, last acknowledged save ${last}): file holds ${JSON.stringify(id)}`);
    const expected = blobOf(id.round, id.i);
    assert.ok(loaded.payload.equals(expected.payload), `round ${round}: payload differs`);
    assert.ok(fs.readFileSync(target).equals(referenceBytes(expected)), `round ${round}: file bytes differ`);
    if (isAfter) seen.next++;
    else if (last >= 0) seen.acknowledged++;
    else seen.previous++;
    previous = id;
  }
  t.diagnostic(`${rounds} kill rounds in ${Date.now() - started} ms, ${saves} completed saves; file held: ` +
    `the envelope from before the round ${seen.previous}x, the last acknowledged save ${seen.acknowledged}x, ` +
    `the save in flight ${seen.next}x`);
});
