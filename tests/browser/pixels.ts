import { inflateSync } from "node:zlib";
import type { Locator } from "playwright-core";

type Image = { width: number; height: number; channels: number; data: Uint8Array };

/** Decodes the 8-bit, non-interlaced RGB or RGBA PNG files that Chromium's screenshots are. */
export function decodePng(file: Buffer): Image {
  const width = file.readUInt32BE(16);
  const height = file.readUInt32BE(20);
  const [depth, colourType, , , interlace] = file.subarray(24, 29);
  if (depth !== 8 || interlace !== 0 || (colourType !== 2 && colourType !== 6))
    throw new Error(`unsupported PNG: depth ${depth}, colour type ${colourType}, interlace ${interlace}`);
  const channels = colourType === 6 ? 4 : 3;
  const chunks: Buffer[] = [];
  for (let at = 8; at < file.length;) {
    const length = file.readUInt32BE(at);
    if (file.toString("latin1", at + 4, at + 8) === "IDAT")
      chunks.push(file.subarray(at + 8, at + 8 + length));
    at += length + 12;
  }
  const raw = inflateSync(Buffer.concat(chunks));
  const stride = width * channels;
  const data = new Uint8Array(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const value = raw[y * (stride + 1) + 1 + x];
      const left = x >= channels ? data[y * stride + x - channels] : 0;
      const up = y > 0 ? data[(y - 1) * stride + x] : 0;
      const upLeft = x >= channels && y > 0 ? data[(y - 1) * stride + x - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const estimate = left + up - upLeft;
        const [a, b, c] = [Math.abs(estimate - left), Math.abs(estimate - up), Math.abs(estimate - upLeft)];
        predicted = a <= b && a <= c ? left : b <= c ? up : upLeft;
      }
      data[y * stride + x] = (value + predicted) & 0xff;
    }
  }
  return { width, height, channels, data };
}

/** The largest change of any colour channel between two screenshots of the same area, 0 to 255. */
export function largestChange(before: Buffer, after: Buffer): number {
  const [a, b] = [decodePng(before), decodePng(after)];
  if (a.width !== b.width || a.height !== b.height) throw new Error("screenshots differ in size");
  let largest = 0;
  for (let pixel = 0; pixel < a.width * a.height; pixel++)
    for (let channel = 0; channel < 3; channel++)
      largest = Math.max(
        largest,
        Math.abs(a.data[pixel * a.channels + channel] - b.data[pixel * b.channels + channel]),
      );
  return largest;
}

/**
 * How much `area` changes when `takeFocus` moves the keyboard focus into it, seen with a margin
 * for outlines drawn outside it.
 */
export async function focusChange(area: Locator, takeFocus: () => Promise<void>): Promise<number> {
  const page = area.page();
  const box = await area.boundingBox();
  if (!box) throw new Error("the area is not shown");
  const clip = { x: box.x - 6, y: box.y - 6, width: box.width + 12, height: box.height + 12 };
  const unfocused = await page.screenshot({ clip, animations: "disabled", caret: "hide" });
  await takeFocus();
  const focused = await page.screenshot({ clip, animations: "disabled", caret: "hide" });
  return largestChange(unfocused, focused);
}
