// The pixels of a screenshot, for what computed styles can't tell: how the web
// view painted its own controls. Reads the PNG the window's driver writes
// (8 bits a channel, RGB or RGBA, not interlaced).
import { readFileSync } from "node:fs";
import { inflateSync } from "node:zlib";

export function readPng(file) {
  return decodePng(readFileSync(file), file);
}

export function decodePng(data, file = "screenshot") {
  let pos = 8;
  let header;
  const idat = [];
  while (pos < data.length) {
    const length = data.readUInt32BE(pos);
    const type = data.toString("latin1", pos + 4, pos + 8);
    const body = data.subarray(pos + 8, pos + 8 + length);
    if (type === "IHDR") header = { width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8], colour: body[9], interlace: body[12] };
    if (type === "IDAT") idat.push(body);
    if (type === "IEND") break;
    pos += 12 + length;
  }
  const channels = { 2: 3, 6: 4 }[header?.colour];
  if (!header || header.depth !== 8 || !channels || header.interlace !== 0) throw new Error(`${file}: not an 8-bit RGB(A) PNG`);
  const { width, height } = header;
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const out = new Uint8Array(width * height * 4);
  let prev = new Uint8Array(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const cur = new Uint8Array(stride);
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? cur[i - channels] : 0;
      const b = prev[i];
      const c = i >= channels ? prev[i - channels] : 0;
      const predictor = [0, a, b, (a + b) >> 1, paeth(a, b, c)][filter];
      cur[i] = (line[i] + predictor) & 0xff;
    }
    for (let x = 0; x < width; x++) {
      for (let k = 0; k < 3; k++) out[(y * width + x) * 4 + k] = cur[x * channels + k];
      out[(y * width + x) * 4 + 3] = channels === 4 ? cur[x * channels + 3] : 255;
    }
    prev = cur;
  }
  return { width, height, rgba: out };
}

function paeth(a, b, c) {
  const p = a + b - c;
  const [pa, pb, pc] = [Math.abs(p - a), Math.abs(p - b), Math.abs(p - c)];
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

/**
 * The share of the pixels in `rect` (CSS pixels of the page; the window draws
 * at scale 1) that lie within `tolerance` of the colour [r, g, b] in every channel.
 */
export function shareNear(png, rect, [r, g, b], tolerance = 24) {
  const x0 = Math.max(0, Math.round(rect.left));
  const y0 = Math.max(0, Math.round(rect.top));
  const x1 = Math.min(png.width, Math.round(rect.right));
  const y1 = Math.min(png.height, Math.round(rect.bottom));
  let near = 0;
  let all = 0;
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      const i = (y * png.width + x) * 4;
      all++;
      if (Math.abs(png.rgba[i] - r) <= tolerance && Math.abs(png.rgba[i + 1] - g) <= tolerance && Math.abs(png.rgba[i + 2] - b) <= tolerance) near++;
    }
  }
  return all ? near / all : 0;
}

/**
 * How many pixels within `rect` differ between two pictures of one size by more
 * than `threshold` (the sum over red, green and blue), leaving out those in `skip`.
 */
export function differingPixels(a, b, rect, { threshold = 24, skip } = {}) {
  let n = 0;
  const x0 = Math.max(0, Math.floor(rect.left));
  const y0 = Math.max(0, Math.floor(rect.top));
  const x1 = Math.min(a.width, b.width, Math.ceil(rect.right));
  const y1 = Math.min(a.height, b.height, Math.ceil(rect.bottom));
  const inSkip = (x, y) => skip && x >= skip.left && x < skip.right && y >= skip.top && y < skip.bottom;
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      if (inSkip(x, y)) continue;
      const i = (y * a.width + x) * 4;
      const j = (y * b.width + x) * 4;
      const d = Math.abs(a.rgba[i] - b.rgba[j]) + Math.abs(a.rgba[i + 1] - b.rgba[j + 1]) + Math.abs(a.rgba[i + 2] - b.rgba[j + 2]);
      if (d > threshold) n++;
    }
  }
  return n;
}
