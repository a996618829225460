'use strict';
// Python source files as CPython reads them: UTF-8 unless a coding declaration on the first
// or second line (the second only after a blank or comment line) names another encoding.
// The engine takes UTF-8 only, so a file declaring another encoding is decoded here and its
// text handed over.
const fs = require('node:fs');

const COOKIE = /^[ \t\f]*#.*?coding[:=][ \t]*([-\w.]+)/;
const BLANK_OR_COMMENT = /^[ \t\f]*(?:#.*)?$/;

// CPython's spellings of the encodings decoded here, normalised as its codec registry does
// (lower case, `-` and spaces as `_`). Latin-1 and ASCII are decoded by hand: TextDecoder
// takes both labels as windows-1252.
const SINGLE = { cp1252: 'cp1252', windows_1252: 'cp1252', latin_1: 'latin-1', iso_8859_1: 'latin-1', iso8859_1: 'latin-1', latin1: 'latin-1', l1: 'latin-1',
  iso_latin_1: 'latin-1', '8859': 'latin-1', cp819: 'latin-1', latin: 'latin-1',
  ascii: 'ascii', us_ascii: 'ascii', '646': 'ascii' };
// Only encodings whose TextDecoder table is CPython's codec byte for byte (the Windows code
// pages once the bytes they leave undefined are refused); others are reported, not guessed.
const DECODERS = {
  utf_8: 'utf-8', utf8: 'utf-8', u8: 'utf-8', utf: 'utf-8', utf_8_sig: 'utf-8', cp65001: 'utf-8',
  cp1250: 'windows-1250', windows_1250: 'windows-1250', cp1251: 'windows-1251', windows_1251: 'windows-1251',
  iso8859_2: 'iso-8859-2', iso_8859_2: 'iso-8859-2', latin2: 'iso-8859-2', l2: 'iso-8859-2',
  iso8859_5: 'iso-8859-5', iso_8859_5: 'iso-8859-5', cyrillic: 'iso-8859-5',
  iso8859_7: 'iso-8859-7', iso_8859_7: 'iso-8859-7', greek: 'iso-8859-7',
  iso8859_15: 'iso-8859-15', iso_8859_15: 'iso-8859-15', latin9: 'iso-8859-15', l9: 'iso-8859-15',
  koi8_r: 'koi8-r',
};
// Bytes these code pages leave undefined: CPython refuses them, TextDecoder maps them to
// control characters.
const UNDEFINED = { 'windows-1250': [0x81, 0x83, 0x88, 0x90, 0x98], 'windows-1251': [0x98] };
// Windows-1252 from 0x80 to 0x9f (U+FFFD where undefined); Node's TextDecoder takes the
// label as latin-1, so it is decoded by hand.
const CP1252_HIGH = '\u20ac\ufffd\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\ufffd\u017d\ufffd\ufffd\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\ufffd\u017e\u0178';

class SourceError extends Error {}

// The encoding a file's first bytes declare (CPython's spelling), or null.
function declaredEncoding(bytes) {
  const head = bytes.subarray(0, 1024).toString('latin1').split(/\r\n|\r|\n/, 2);
  for (const [i, line] of head.entries()) {
    const m = COOKIE.exec(line);
    if (m) return m[1];
    if (i === 0 && !BLANK_OR_COMMENT.test(line)) return null;
  }
  return null;
}

function normalise(name) {
  let n = name.toLowerCase().replace(/[-\s]/g, '_');
  // CPython's tokenizer takes `utf-8-*` and `latin-1-*` (`utf-8-unix`) as the encoding itself.
  if (n === 'utf_8' || n.startsWith('utf_8_')) n = n === 'utf_8_sig' ? n : 'utf_8';
  if (/^(latin_1|iso_8859_1|iso_latin_1)_/.test(n)) n = 'latin_1';
  return n;
}

// The decoder for a declared encoding: 'utf-8' (the engine reads the file itself), a
// function from bytes to text, or null for an encoding not decoded here.
function decoderFor(name) {
  const n = normalise(name);
  if (SINGLE[n] === 'latin-1') return (bytes) => bytes.toString('latin1');
  if (SINGLE[n] === 'cp1252') {
    return (bytes) => {
      let text = '';
      for (const [i, b] of bytes.entries()) {
        const ch = b >= 0x80 && b < 0xa0 ? CP1252_HIGH[b - 0x80] : String.fromCharCode(b);
        if (ch === '\ufffd') throw new SourceError(`byte 0x${b.toString(16)} at offset ${i} is undefined in ${name}`);
        text += ch;
      }
      return text;
    };
  }
  if (SINGLE[n] === 'ascii') {
    return (bytes) => {
      const bad = bytes.findIndex((b) => b > 0x7f);
      if (bad >= 0) throw new SourceError(`byte 0x${bytes[bad].toString(16)} at offset ${bad} is not ascii`);
      return bytes.toString('latin1');
    };
  }
  const label = DECODERS[n];
  if (!label) return null;
  if (label === 'utf-8') return 'utf-8';
  return (bytes) => {
    for (const b of UNDEFINED[label] ?? []) {
      const at = bytes.indexOf(b);
      if (at >= 0) throw new SourceError(`byte 0x${b.toString(16)} at offset ${at} is undefined in ${name}`);
    }
    try {
      return new TextDecoder(label, { fatal: true }).decode(bytes);
    } catch {
      throw new SourceError(`the text is not valid ${name}`);
    }
  };
}

/**
 * Reads a Python source file. Returns { text } for a file in another encoding than UTF-8
 * (decoded as its declaration says), { text: null } for a UTF-8 file (left to the engine,
 * which reads and checks it), and throws a SourceError for an encoding that is unknown here
 * or bytes that do not decode.
 */
function readDeclared(file, bytes = null) {
  let head = bytes;
  if (!head) {
    const fd = fs.openSync(file, 'r');
    try {
      head = Buffer.alloc(1024);
      head = head.subarray(0, fs.readSync(fd, head, 0, 1024, 0));
    } finally {
      fs.closeSync(fd);
    }
  }
  // A byte-order mark means UTF-8 whatever follows; the engine refuses a cookie that disagrees.
  if (head[0] === 0xef && head[1] === 0xbb && head[2] === 0xbf) return { text: null };
  const encoding = declaredEncoding(head);
  if (encoding === null) return { text: null };
  const decode = decoderFor(encoding);
  if (decode === null) throw new SourceError(`encoding ${encoding} is not supported`);
  if (decode === 'utf-8') return { text: null };
  return { text: decode(bytes ?? fs.readFileSync(file)), encoding };
}

// The text of a Python source file, decoded as CPython decodes it.
function readSource(file) {
  const bytes = fs.readFileSync(file);
  return readDeclared(file, bytes).text ?? bytes.toString('utf8');
}

module.exports = { readDeclared, readSource, declaredEncoding, decoderFor, SourceError };
