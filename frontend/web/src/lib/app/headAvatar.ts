// Draws an account's head from its skin: the 8 × 8 face at (8, 8) and the hat layer at (40, 8),
// without smoothing. Leaves the letter avatar in place when there is no skin or it won't decode.
import { commands } from "../bindings";
import { createSkinCache } from "./accounts";

export const skinOf = createSkinCache(async (uuid) => {
  const r = await commands.accountSkin(uuid);
  if (r.status === "error") throw r.error;
  return r.data?.skin_png_base64 ?? undefined;
});

export function headAvatar(canvas: HTMLCanvasElement, uuid: string) {
  let current = uuid;
  async function draw(id: string) {
    const skin = await skinOf(id);
    if (!skin || id !== current) return;
    const image = new Image();
    image.src = `data:image/png;base64,${skin}`;
    try {
      await image.decode();
    } catch {
      return;
    }
    if (id !== current) return;
    const size = canvas.clientWidth || 20;
    const scale = window.devicePixelRatio || 1;
    canvas.width = Math.round(size * scale);
    canvas.height = Math.round(size * scale);
    const ctx = canvas.getContext("2d");
    if (!ctx) return;
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(image, 8, 8, 8, 8, 0, 0, canvas.width, canvas.height);
    ctx.drawImage(image, 40, 8, 8, 8, 0, 0, canvas.width, canvas.height);
    canvas.classList.add("drawn");
  }
  void draw(uuid);
  return {
    update(next: string) {
      current = next;
      canvas.classList.remove("drawn");
      void draw(next);
    },
  };
}
