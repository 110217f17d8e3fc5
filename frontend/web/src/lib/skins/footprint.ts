// Where a texel of the skin sits on the 3D model: the corners of its little square on the face
// of a body part's box, so the brush's footprint can be drawn over the model while hovering.
import { Vector3, type BufferGeometry, type Object3D } from "three";
import { regionAt, SIZE, type Layer, type Model, type Part } from "./layout";

export const MAX_QUADS = 36;
const LIFT = 0.05;

/** A box mesh whose geometry carries the skin's texture coordinates, four vertices a face. */
export interface TexturedBox {
  geometry: BufferGeometry;
  matrixWorld: Object3D["matrixWorld"];
}

/**
 * The texel's square on the box in world coordinates (four corners in order around it), lifted
 * off the face along its outward normal; undefined when no face of the box shows that texel.
 */
export function texelQuad(box: TexturedBox, x: number, y: number, lift = LIFT): Vector3[] | undefined {
  const uv = box.geometry.getAttribute("uv");
  const pos = box.geometry.getAttribute("position");
  if (!uv || !pos) return undefined;
  const cu = (x + 0.5) / SIZE;
  const cv = 1 - (y + 0.5) / SIZE;
  for (let f = 0; f * 4 + 3 < uv.count; f++) {
    const i = f * 4;
    const us = [0, 1, 2, 3].map((k) => uv.getX(i + k));
    const vs = [0, 1, 2, 3].map((k) => uv.getY(i + k));
    if (cu < Math.min(...us) || cu > Math.max(...us) || cv < Math.min(...vs) || cv > Math.max(...vs)) continue;
    // The face maps texture to space affinely: solve for the face coordinates (s, t) of a
    // texture point from the edges v0→v1 and v0→v2.
    const du1 = us[1] - us[0], dv1 = vs[1] - vs[0], du2 = us[2] - us[0], dv2 = vs[2] - vs[0];
    const det = du1 * dv2 - du2 * dv1;
    if (Math.abs(det) < 1e-12) continue;
    const p0 = new Vector3().fromBufferAttribute(pos, i);
    const e1 = new Vector3().fromBufferAttribute(pos, i + 1).sub(p0);
    const e2 = new Vector3().fromBufferAttribute(pos, i + 2).sub(p0);
    const at = (u: number, v: number) => {
      const s = ((u - us[0]) * dv2 - (v - vs[0]) * du2) / det;
      const t = ((v - vs[0]) * du1 - (u - us[0]) * dv1) / det;
      return p0.clone().addScaledVector(e1, s).addScaledVector(e2, t).applyMatrix4(box.matrixWorld);
    };
    const u0 = x / SIZE, u1 = (x + 1) / SIZE, v0 = 1 - y / SIZE, v1 = 1 - (y + 1) / SIZE;
    const corners = [at(u0, v0), at(u1, v0), at(u1, v1), at(u0, v1)];
    const centre = corners.reduce((a, c) => a.add(c), new Vector3()).multiplyScalar(0.25);
    const normal = new Vector3().subVectors(corners[1], corners[0]).cross(new Vector3().subVectors(corners[3], corners[0])).normalize();
    // Outward is away from the middle of the box.
    const middle = new Vector3().setFromMatrixPosition(box.matrixWorld);
    if (normal.dot(new Vector3().subVectors(centre, middle)) < 0) normal.negate();
    return corners.map((c) => c.addScaledVector(normal, lift));
  }
  return undefined;
}

/** The brush's texels that the footprint shows: the k × k square at the pointer's texel. */
export function brushTexels(x: number, y: number, size: number): [number, number][] {
  const o = Math.floor((size - 1) / 2);
  const out: [number, number][] = [];
  for (let dy = 0; dy < size; dy++) {
    for (let dx = 0; dx < size; dx++) {
      const tx = x - o + dx, ty = y - o + dy;
      if (tx >= 0 && tx < SIZE && ty >= 0 && ty < SIZE) out.push([tx, ty]);
    }
  }
  return out;
}

/**
 * Two triangles a texel for every texel of the brush that lies on a visible layer, at most
 * MAX_QUADS of them, as a flat list of world positions.
 */
export function footprintTriangles(
  x: number, y: number, size: number, model: Model,
  visible: Record<Layer, boolean>, meshOf: (part: Part, layer: Layer) => TexturedBox | undefined,
): number[] {
  const out: number[] = [];
  let quads = 0;
  for (const [tx, ty] of brushTexels(x, y, size)) {
    if (quads >= MAX_QUADS) break;
    const region = regionAt(model, tx, ty);
    if (!region || !visible[region.layer]) continue;
    const box = meshOf(region.part, region.layer);
    const q = box && texelQuad(box, tx, ty);
    if (!q) continue;
    for (const c of [q[0], q[1], q[2], q[0], q[2], q[3]]) out.push(c.x, c.y, c.z);
    quads++;
  }
  return out;
}
