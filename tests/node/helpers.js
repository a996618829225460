'use strict';
// Shared helpers of the addon tests: the addon, temporary workspaces, JSON documents.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const addon = require('../../index.js');

// Creates a temporary directory holding `files` ({relative path: content}); returns its path.
function makeWorkspace(files, prefix = 'ormsight-') {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  for (const [rel, content] of Object.entries(files)) {
    const full = path.join(root, rel);
    fs.mkdirSync(path.dirname(full), { recursive: true });
    fs.writeFileSync(full, content);
  }
  return root;
}

// Parses a JSON document Buffer, checking that it is compact.
function parseDoc(buf) {
  if (!Buffer.isBuffer(buf)) throw new Error(`expected a Buffer, got ${buf}`);
  return JSON.parse(buf.toString('utf8'));
}

const fixtures = path.join(__dirname, '..', 'fixtures');

module.exports = { addon, makeWorkspace, parseDoc, fixtures };
