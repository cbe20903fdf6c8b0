// A streaming .zip writer: stored entries only (the files are written as
// they are read, never compressed), each file's CRC and sizes in a data
// descriptor after its bytes, zip64 fields wherever a size, an offset or the
// number of entries does not fit the classic ones.  The writer only makes
// the records; the caller writes them, and each file's bytes between its
// header and its descriptor.  Names are UTF-8 (flag bit 11).
const UTF8_NAME = 0x0800;
const DESCRIPTOR = 0x0008;
const VERSION = 20;        // 2.0: stored entries and directories
const VERSION_ZIP64 = 45;  // 4.5: zip64 fields
const DIRECTORY_ATTRIBUTE = 0x10;  // MS-DOS attribute in the central record
const ZIP64_EXTRA = 0x0001;

// The MS-DOS time and date of a local time (1980 at the earliest).
function dosTime(date) {
  const year = Math.max(1980, date.getFullYear());
  return {
    time: (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
    date: ((year - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate(),
  };
}

// Little-endian fields written one after the other.
class Record {
  constructor(size) {
    this.bytes = new Uint8Array(size);
    this.view = new DataView(this.bytes.buffer);
    this.at = 0;
  }

  u16(value) { this.view.setUint16(this.at, value, true); this.at += 2; return this; }
  u32(value) { this.view.setUint32(this.at, value >>> 0, true); this.at += 4; return this; }
  u64(value) { this.view.setBigUint64(this.at, BigInt(value), true); this.at += 8; return this; }
  raw(bytes) { this.bytes.set(bytes, this.at); this.at += bytes.length; return this; }
}

export class ZipWriter {
  // limit: a size or offset from this value up goes into zip64 fields;
  // countLimit: as many entries or more need the zip64 end records.  Both
  // are the format's own bounds unless a test lowers them.
  constructor({ limit = 0xFFFFFFFF, countLimit = 0xFFFF, date = new Date() } = {}) {
    this.limit = limit;
    this.countLimit = countLimit;
    this.stamp = dosTime(date);
    this.offset = 0;     // bytes of the .zip so far
    this.entries = [];   // what the central directory records
    this.open = null;    // the file whose bytes are being written
  }

  // The local header of an empty directory (name ends with '/').
  directory(name) {
    return this.header({ name, size: 0, crc: 0, flags: UTF8_NAME, attributes: DIRECTORY_ATTRIBUTE });
  }

  // The local header of a file of size bytes, which the caller writes next.
  fileStart(name, size) {
    this.open = { name, size, crc: 0, flags: UTF8_NAME | DESCRIPTOR, attributes: 0 };
    return this.header(this.open);
  }

  // The descriptor after the open file's bytes (size of them, written by
  // the caller after the header): their CRC-32 and size.
  fileEnd(crc, size) {
    const entry = this.open;
    this.open = null;
    entry.crc = crc;
    entry.size = size;
    const wide = entry.wide;
    const record = new Record(wide ? 24 : 16).u32(0x08074b50).u32(crc);
    if (wide) record.u64(size).u64(size);
    else record.u32(size).u32(size);
    this.offset += size + record.bytes.length;
    return record.bytes;
  }

  // Forgets the open file: the caller has cut the .zip back to offset, the
  // start of its header.
  dropFile(offset) {
    this.entries.pop();
    this.open = null;
    this.offset = offset;
  }

  header(entry) {
    entry.nameBytes = new TextEncoder().encode(entry.name);
    // The name's length is a 16-bit field: a longer one would make a .zip
    // that no tool opens.  The export plan keeps paths far below it.
    if (entry.nameBytes.length > 0xFFFF) throw new RangeError(`zip entry name of ${entry.nameBytes.length} bytes`);
    entry.at = this.offset;
    // A file's sizes are known only in its descriptor; one that may not
    // fit 32 bits has zip64 fields from its header on.
    entry.wide = entry.size >= this.limit;
    const record = new Record(30 + entry.nameBytes.length + (entry.wide ? 20 : 0))
      .u32(0x04034b50).u16(entry.wide ? VERSION_ZIP64 : VERSION).u16(entry.flags).u16(0)
      .u16(this.stamp.time).u16(this.stamp.date).u32(0);
    if (entry.wide) record.u32(0xFFFFFFFF).u32(0xFFFFFFFF);
    else record.u32(0).u32(0);
    record.u16(entry.nameBytes.length).u16(entry.wide ? 20 : 0).raw(entry.nameBytes);
    if (entry.wide) record.u16(ZIP64_EXTRA).u16(16).u64(0).u64(0);
    this.entries.push(entry);
    this.offset += record.bytes.length;
    return record.bytes;
  }

  // The central directory and the end records.
  finish() {
    const start = this.offset;
    const records = this.entries.map((entry) => this.central(entry));
    const size = records.reduce((sum, r) => sum + r.length, 0);
    const count = this.entries.length;
    const wide = count >= this.countLimit || start >= this.limit || size >= this.limit;
    const end = new Record((wide ? 56 + 20 : 0) + 22);
    if (wide) {
      const at = start + size;
      end.u32(0x06064b50).u64(44).u16(VERSION_ZIP64).u16(VERSION_ZIP64).u32(0).u32(0)
        .u64(count).u64(count).u64(size).u64(start);
      end.u32(0x07064b50).u32(0).u64(at).u32(1);
    }
    const fit = (value) => (wide ? 0xFFFFFFFF : value);
    end.u32(0x06054b50).u16(0).u16(0).u16(wide ? 0xFFFF : count).u16(wide ? 0xFFFF : count)
      .u32(fit(size)).u32(fit(start)).u16(0);
    const all = new Uint8Array(size + end.bytes.length);
    let at = 0;
    for (const r of records) { all.set(r, at); at += r.length; }
    all.set(end.bytes, at);
    this.offset += all.length;
    return all;
  }

  // An entry's central record: a field that does not fit holds all ones
  // and its value is in the zip64 extra field, in the format's order.
  central(entry) {
    const big = (value) => value >= this.limit;
    const extra = [entry.size, entry.size, entry.at].filter(big);
    const record = new Record(46 + entry.nameBytes.length + (extra.length ? 4 + 8 * extra.length : 0));
    const version = extra.length || entry.wide ? VERSION_ZIP64 : VERSION;
    const field = (value) => (big(value) ? 0xFFFFFFFF : value);
    record.u32(0x02014b50).u16(version).u16(version).u16(entry.flags).u16(0)
      .u16(this.stamp.time).u16(this.stamp.date).u32(entry.crc)
      .u32(field(entry.size)).u32(field(entry.size))
      .u16(entry.nameBytes.length).u16(extra.length ? 4 + 8 * extra.length : 0).u16(0)
      .u16(0).u16(0).u32(entry.attributes).u32(field(entry.at)).raw(entry.nameBytes);
    if (extra.length) {
      record.u16(ZIP64_EXTRA).u16(8 * extra.length);
      for (const value of extra) record.u64(value);
    }
    return record.bytes;
  }
}
