// The player's waveform from the bytes of a WAV file: the same RIFF rules as
// the core's reader (integer PCM of 8, 16, 24 in 3- or 4-byte containers and
// 32 bits, 32-bit float; plain, WAVEFORMATEX and extensible fmt chunks), and
// for each channel the largest magnitude of every one of `buckets` equal
// stretches of the file, which is all the waveform view draws. Pure; it runs
// in a worker and, where no worker starts, on the page's own thread.

export interface WavPeaks {
  /** One array per channel, `buckets` values each (fewer for a shorter file), 0…1. */
  channels: Float32Array[];
  /** Seconds of audio the data chunk holds. */
  duration: number;
}

export const PEAK_BUCKETS = 4000;

const FORMAT_PCM = 1;
const FORMAT_FLOAT = 3;
const FORMAT_EXTENSIBLE = 0xfffe;

interface Layout {
  channels: number;
  sampleRate: number;
  blockAlign: number;
  container: number;
  bits: number;
  float: boolean;
}

function tag(view: DataView, at: number): string {
  return String.fromCharCode(view.getUint8(at), view.getUint8(at + 1), view.getUint8(at + 2), view.getUint8(at + 3));
}

function readFmt(view: DataView, at: number, size: number): Layout {
  if (size < 16) throw new Error(`fmt chunk is too short (${size} bytes)`);
  const format = view.getUint16(at, true);
  const channels = view.getUint16(at + 2, true);
  const sampleRate = view.getUint32(at + 4, true);
  const blockAlign = view.getUint16(at + 12, true);
  let bits = view.getUint16(at + 14, true);
  if (channels === 0) throw new Error('the file contains zero channels');
  if (sampleRate === 0) throw new Error('the sample rate is zero');
  let float = format === FORMAT_FLOAT;
  if (format === FORMAT_EXTENSIBLE) {
    if (size < 40) throw new Error(`unexpected extensible fmt chunk size: ${size}`);
    const valid = view.getUint16(at + 18, true);
    const sub = view.getUint32(at + 24, true);
    if (sub !== FORMAT_PCM && sub !== FORMAT_FLOAT) throw new Error('unsupported sub-format');
    float = sub === FORMAT_FLOAT;
    if (valid !== 0) bits = valid;
  } else if (format !== FORMAT_PCM && format !== FORMAT_FLOAT) {
    throw new Error(`unsupported format tag: ${format}`);
  }
  if (blockAlign % channels !== 0) throw new Error('block alignment is not a whole number of bytes per channel');
  const container = blockAlign / channels;
  const supported = float
    ? container === 4 && bits === 32
    : (container === 1 && bits === 8) ||
      (container === 2 && bits === 16) ||
      (container === 3 && bits === 24) ||
      (container === 4 && (bits === 24 || bits === 32));
  if (!supported) {
    throw new Error(`unsupported sample layout: ${bits}-bit ${float ? 'float' : 'integer'} in ${container}-byte containers`);
  }
  return { channels, sampleRate, blockAlign, container, bits, float };
}

/** Reads one sample at byte `p` as a magnitude of full scale. */
function sampleReader(view: DataView, layout: Layout): (p: number) => number {
  if (layout.float) return (p) => Math.abs(view.getFloat32(p, true));
  switch (layout.container) {
    case 1:
      return (p) => Math.abs(view.getUint8(p) - 128) / 128;
    case 2:
      return (p) => Math.abs(view.getInt16(p, true)) / 32768;
    case 3:
      return (p) => Math.abs((view.getUint8(p) << 8) | (view.getUint8(p + 1) << 16) | (view.getUint8(p + 2) << 24)) / 2147483648;
    default:
      // 24 valid bits fill the top of a 4-byte container, so both read as 32.
      return (p) => Math.abs(view.getInt32(p, true)) / 2147483648;
  }
}

/**
 * The peaks of a whole RIFF/WAVE image; throws with a short description when
 * the image is not one the player can draw (the data chunk shorter than its
 * declared length among them, which the header alone does not show).
 */
export function wavPeaks(bytes: ArrayBuffer, buckets = PEAK_BUCKETS): WavPeaks {
  const view = new DataView(bytes);
  if (bytes.byteLength < 12) throw new Error('unexpected end of file');
  if (tag(view, 0) !== 'RIFF') throw new Error('no RIFF tag found');
  if (tag(view, 8) !== 'WAVE') throw new Error('no WAVE tag found');
  let at = 12;
  let layout: Layout | null = null;
  for (;;) {
    if (at + 8 > bytes.byteLength) throw new Error(layout ? 'no data chunk found' : 'no fmt chunk found');
    const id = tag(view, at);
    const size = view.getUint32(at + 4, true);
    const body = at + 8;
    if (id === 'fmt ' && !layout) {
      if (body + Math.min(size, 40) > bytes.byteLength) throw new Error('unexpected end of file');
      layout = readFmt(view, body, size);
    } else if (id === 'data') {
      if (!layout) throw new Error('no fmt chunk found before the data chunk');
      if (size % layout.blockAlign !== 0) throw new Error('the data chunk is not a whole number of frames');
      if (body + size > bytes.byteLength) throw new Error('the data chunk is shorter than its declared length');
      return peaksOf(view, body, size / layout.blockAlign, layout, buckets);
    }
    at = body + size + (size & 1);
  }
}

function peaksOf(view: DataView, start: number, frames: number, layout: Layout, buckets: number): WavPeaks {
  const count = Math.max(1, Math.min(buckets, frames));
  const read = sampleReader(view, layout);
  const channels: Float32Array[] = [];
  for (let c = 0; c < layout.channels; c++) channels.push(new Float32Array(count));
  for (let b = 0; b < count; b++) {
    const from = Math.floor((b * frames) / count);
    const to = Math.floor(((b + 1) * frames) / count);
    for (let c = 0; c < layout.channels; c++) {
      let max = 0;
      let p = start + from * layout.blockAlign + c * layout.container;
      for (let f = from; f < to; f++, p += layout.blockAlign) {
        const v = read(p);
        // A non-finite float sample counts as silence, as in the core's levels.
        if (v > max && v !== Infinity) max = v;
      }
      channels[c][b] = max;
    }
  }
  return { channels, duration: frames / layout.sampleRate };
}
