// The page's .zip writer in node: what it makes is read back by python's
// zipfile (which checks every CRC) with the names, bytes and directories
// written, with the classic fields and with zip64 forced everywhere by low
// bounds (sizes and offsets from 16 bytes, end records from 3 entries).
//
//   node --test web/tests/unit/zip_writer.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { crc32 } from 'node:zlib';
import { ZipWriter } from '../../src/zip.js';

// What python reads: each member's name, zip64 use, and bytes as hex.
const READ_BACK = `
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    print(json.dumps([[i.filename, i.file_size, z.read(i).hex()] for i in z.infolist()]))
`;

function zipOf(writer, members) {
  const pieces = [];
  for (const m of members) {
    if (m.name.endsWith('/')) { pieces.push(writer.directory(m.name)); continue; }
    pieces.push(writer.fileStart(m.name, m.bytes.length));
    // A file's bytes come in chunks, as from the CD.
    for (let at = 0; at < m.bytes.length; at += 7) pieces.push(m.bytes.subarray(at, at + 7));
    pieces.push(writer.fileEnd(crc32(m.bytes), m.bytes.length));
  }
  pieces.push(writer.finish());
  return Buffer.concat(pieces);
}

function readBack(zip) {
  const work = mkdtempSync(join(tmpdir(), 'kelvora-zip-writer-'));
  try {
    writeFileSync(join(work, 'a.zip'), zip);
    return JSON.parse(execFileSync('python3', ['-c', READ_BACK, join(work, 'a.zip')], { encoding: 'utf8', timeout: 30000 }));
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

const MEMBERS = [
  { name: 'Empty/' },
  { name: 'Docs/hello.txt', bytes: Buffer.from('Hello, harbour.\n') },
  { name: 'Docs/Привет.txt', bytes: Buffer.from('текст в UTF-8\n') },
  { name: 'Docs/empty.bin', bytes: Buffer.alloc(0) },
  { name: 'Pictures/large.bin', bytes: Buffer.from(Array.from({ length: 1000 }, (_, i) => (i * 37) & 0xff)) },
];

const CASES = [
  { what: 'classic fields', options: {} },
  { what: 'zip64 sizes, offsets and end records', options: { limit: 16, countLimit: 3 } },
  { what: 'zip64 end records only', options: { countLimit: 3 } },
];

for (const c of CASES) {
  test(`a .zip with ${c.what} reads back whole`, () => {
    const got = readBack(zipOf(new ZipWriter(c.options), MEMBERS));
    assert.deepEqual(got, MEMBERS.map((m) => [m.name, m.bytes ? m.bytes.length : 0, m.bytes ? m.bytes.toString('hex') : '']));
  });
}

test('a file dropped after its header leaves no trace in the .zip', () => {
  const writer = new ZipWriter({ limit: 16 });
  const pieces = [writer.fileStart(MEMBERS[1].name, MEMBERS[1].bytes.length), MEMBERS[1].bytes];
  pieces.push(writer.fileEnd(crc32(MEMBERS[1].bytes), MEMBERS[1].bytes.length));
  const kept = writer.offset;
  writer.fileStart('Docs/failed.bin', 100);
  writer.dropFile(kept);
  pieces.push(writer.finish());
  assert.deepEqual(readBack(Buffer.concat(pieces)), [[MEMBERS[1].name, 16, MEMBERS[1].bytes.toString('hex')]]);
});
