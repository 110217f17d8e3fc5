// Flat pictures drawn from skin and cape textures, pixel for pixel (no smoothing).

/** Decodes a base64 PNG; undefined when it is not an image. */
export async function pngImage(base64: string): Promise<HTMLImageElement | undefined> {
  const image = new Image();
  image.src = `data:image/png;base64,${base64}`;
  try {
    await image.decode();
    return image;
  } catch {
    return undefined;
  }
}

/** The front of a cape, (1, 1) to (11, 17) of a texture twice as wide as high, 6 px a texel. */
export function drawCapeFront(canvas: HTMLCanvasElement, image: HTMLImageElement) {
  if (image.naturalWidth !== image.naturalHeight * 2) return;
  const scale = image.naturalWidth / 64;
  canvas.width = 60;
  canvas.height = 96;
  const ctx = canvas.getContext("2d");
  if (!ctx) return;
  ctx.imageSmoothingEnabled = false;
  ctx.drawImage(image, scale, scale, 10 * scale, 16 * scale, 0, 0, 60, 96);
}

/** The player seen from the front, 3 px a texel: head, body, arms, legs and the hat layer. */
export function drawFrontView(canvas: HTMLCanvasElement, image: HTMLImageElement, slim: boolean) {
  const a = slim ? 3 : 4;
  const px = 3;
  const old = image.naturalHeight === 32;
  canvas.width = (a + 8 + a) * px;
  canvas.height = 32 * px;
  const ctx = canvas.getContext("2d");
  if (!ctx) return;
  ctx.imageSmoothingEnabled = false;
  const part = (sx: number, sy: number, w: number, h: number, dx: number, dy: number) =>
    ctx.drawImage(image, sx, sy, w, h, dx * px, dy * px, w * px, h * px);
  part(8, 8, 8, 8, a, 0);
  part(20, 20, 8, 12, a, 8);
  if (old) part(44, 20, a, 12, 0, 8);
  else part(36, 52, a, 12, 0, 8);
  part(44, 20, a, 12, a + 8, 8);
  part(4, 20, 4, 12, a, 20);
  if (old) part(4, 20, 4, 12, a + 4, 20);
  else part(20, 52, 4, 12, a + 4, 20);
  part(40, 8, 8, 8, a, 0);
}

/** The file's bytes as standard base64. */
export async function fileBase64(file: Blob): Promise<string> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}
