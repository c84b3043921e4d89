// Draws the 256×256 application icon (a rounded tile with a waveform) and
// writes it as an RGBA PNG. Run once by hand; the PNG is committed, so the
// page build never depends on this script.
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';

const SIZE = 256;
const OUT = fileURLToPath(new URL('../src/assets/app-icon.png', import.meta.url));

const TILE_INSET = 16;
const TILE_RADIUS = 52;
const TOP = [54, 58, 66];
const BOTTOM = [26, 26, 28];
const WAVE = [74, 158, 255];
const BAR_COUNT = 23;
const BAR_WIDTH = 5;
const BAR_GAP = 3;

const rgba = new Uint8Array(SIZE * SIZE * 4);

// Coverage of a pixel by the rounded tile, 4×4 supersampled for soft edges.
function tileCoverage(x, y) {
  let hits = 0;
  for (let sy = 0; sy < 4; sy++) {
    for (let sx = 0; sx < 4; sx++) {
      const px = x + (sx + 0.5) / 4;
      const py = y + (sy + 0.5) / 4;
      const lo = TILE_INSET + TILE_RADIUS;
      const hi = SIZE - TILE_INSET - TILE_RADIUS;
      const cx = Math.min(Math.max(px, lo), hi);
      const cy = Math.min(Math.max(py, lo), hi);
      const inEdge = px >= TILE_INSET && px <= SIZE - TILE_INSET && py >= TILE_INSET && py <= SIZE - TILE_INSET;
      if (inEdge && (px - cx) ** 2 + (py - cy) ** 2 <= TILE_RADIUS ** 2) hits++;
    }
  }
  return hits / 16;
}

// Bar heights of a decaying drum hit, symmetric about the centre line.
function barHalfHeight(i) {
  const t = i / (BAR_COUNT - 1);
  const envelope = Math.exp(-3.2 * t) * 0.85 + 0.08;
  const ripple = 0.75 + 0.25 * Math.cos(i * 1.7);
  return Math.max(4, Math.round(78 * envelope * ripple));
}

const waveLeft = Math.round((SIZE - (BAR_COUNT * BAR_WIDTH + (BAR_COUNT - 1) * BAR_GAP)) / 2);
const centre = SIZE / 2;

for (let y = 0; y < SIZE; y++) {
  for (let x = 0; x < SIZE; x++) {
    const o = (y * SIZE + x) * 4;
    const cover = tileCoverage(x, y);
    if (cover === 0) continue;
    const t = (y - TILE_INSET) / (SIZE - 2 * TILE_INSET);
    let colour = TOP.map((c, k) => Math.round(c + (BOTTOM[k] - c) * Math.min(Math.max(t, 0), 1)));
    const rel = x - waveLeft;
    const bar = Math.floor(rel / (BAR_WIDTH + BAR_GAP));
    if (rel >= 0 && bar < BAR_COUNT && rel % (BAR_WIDTH + BAR_GAP) < BAR_WIDTH) {
      if (Math.abs(y + 0.5 - centre) <= barHalfHeight(bar)) colour = WAVE;
    }
    rgba.set([colour[0], colour[1], colour[2], Math.round(255 * cover)], o);
  }
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

const ihdr = Buffer.alloc(13);
ihdr.writeUInt32BE(SIZE, 0);
ihdr.writeUInt32BE(SIZE, 4);
ihdr[8] = 8; // bit depth
ihdr[9] = 6; // RGBA
const raw = Buffer.alloc(SIZE * (SIZE * 4 + 1));
for (let y = 0; y < SIZE; y++) {
  raw[y * (SIZE * 4 + 1)] = 0; // filter: none
  Buffer.from(rgba.buffer, y * SIZE * 4, SIZE * 4).copy(raw, y * (SIZE * 4 + 1) + 1);
}
const png = Buffer.concat([
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  chunk('IHDR', ihdr),
  chunk('IDAT', deflateSync(raw, { level: 9 })),
  chunk('IEND', Buffer.alloc(0)),
]);
writeFileSync(OUT, png);
console.log(`wrote ${OUT} (${png.length} bytes)`);
