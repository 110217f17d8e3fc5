// Draws the product mark as PNG (run by hand when the artwork changes; the files are committed).
import { writeFileSync } from "node:fs";
import { deflateSync } from "node:zlib";

function crc32(buf) {
  let c, crc = 0xffffffff;
  for (const b of buf) {
    c = (crc ^ b) & 0xff;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crc = (crc >>> 8) ^ c;
  }
  return (crc ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const td = Buffer.concat([Buffer.from(type), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(td));
  return Buffer.concat([len, td, crc]);
}
function mark(size) {
  const rows = [];
  for (let y = 0; y < size; y++) {
    const row = [0];
    for (let x = 0; x < size; x++) {
      const u = (x + 0.5) / size - 0.5, v = (y + 0.5) / size - 0.5;
      const inRounded = Math.max(Math.abs(u), Math.abs(v)) < 0.46 && Math.hypot(Math.max(Math.abs(u) - 0.3, 0), Math.max(Math.abs(v) - 0.3, 0)) < 0.16;
      const r = Math.hypot(u, v);
      const ring = r > 0.17 && r < 0.29;
      const tail = u > 0.08 && v > 0.08 && u < 0.3 && v < 0.3 && Math.abs(u - v) < 0.06;
      if (!inRounded) row.push(0, 0, 0, 0);
      else if (ring || tail) row.push(242, 244, 248, 255);
      else {
        const t = (u + v + 1) / 2;
        row.push(Math.round(61 - 41 * t), Math.round(118 - 28 * t), 255, 255);
      }
    }
    rows.push(Buffer.from(row));
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8; ihdr[9] = 6;
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(Buffer.concat(rows))),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}
writeFileSync(new URL("../static/favicon.png", import.meta.url), mark(64));
writeFileSync(new URL("../static/logo-mark.png", import.meta.url), mark(192));
