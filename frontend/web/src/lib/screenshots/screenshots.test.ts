import { describe, expect, it } from "vitest";
import type { Screenshot } from "../bindings";
import { cropFractions, cropRect, drawStrokes, hasMarks, overlayBase64, strokeWidth, zoomAround, type Pen, type Stroke } from "./annotate";
import { PAGE, groupShots, grownCount, sortShots } from "./grid";

const size = { w: 1920, h: 1080 };

describe("crop", () => {
  it.each([
    ["a drag either way gives the same rectangle", { x: 300, y: 200 }, { x: 100, y: 50 }, { x: 100, y: 50, w: 200, h: 150 }],
    ["a drag past the edges is clamped to the image", { x: -40, y: 1000 }, { x: 2500, y: 1200 }, { x: 0, y: 1000, w: 1920, h: 80 }],
    ["5 px wide is dropped", { x: 100, y: 100 }, { x: 105, y: 400 }, undefined],
    ["5 px high is dropped", { x: 100, y: 100 }, { x: 400, y: 95 }, undefined],
    ["entirely outside is dropped", { x: 2000, y: 10 }, { x: 2100, y: 500 }, undefined],
  ])("%s", (_, a, b, want) => {
    expect(cropRect(a, b, size)).toEqual(want);
  });

  it("reports fractions of the natural size only once applied and sized", () => {
    const rect = { x: 480, y: 270, w: 960, h: 540 };
    expect(cropFractions(rect, true, size)).toEqual({ x: 0.25, y: 0.25, w: 0.5, h: 0.5 });
    expect(cropFractions(rect, false, size)).toBeNull();
    expect(cropFractions(rect, true, undefined)).toBeNull();
    expect(cropFractions(undefined, true, size)).toBeNull();
  });
});

// A recording pen: what ends up on the overlay, call by call.
function recorder() {
  const calls: string[] = [];
  const pen = {
    globalCompositeOperation: "source-over", strokeStyle: "", lineWidth: 0, lineCap: "butt", lineJoin: "miter",
    clearRect: (...a: number[]) => calls.push(`clear ${a.join(",")}`),
    beginPath: () => calls.push("begin"),
    moveTo: (x: number, y: number) => calls.push(`move ${x},${y}`),
    lineTo: (x: number, y: number) => calls.push(`line ${x},${y}`),
    stroke() {
      calls.push(`stroke ${this.globalCompositeOperation} ${String(this.strokeStyle)} ${this.lineWidth} ${this.lineCap}/${this.lineJoin}`);
    },
  };
  return { pen: pen as unknown as Pen & typeof pen, calls };
}

describe("drawing", () => {
  const marker: Stroke = { color: "#ef4444", width: 7.68, erase: false, points: [{ x: 1, y: 2 }, { x: 3, y: 4 }, { x: 5, y: 6 }] };
  const eraser: Stroke = { color: "#ef4444", width: 19.2, erase: true, points: [{ x: 3, y: 4 }] };

  it("clears, then draws each stroke in order with round ends, erasing through earlier marks", () => {
    const { pen, calls } = recorder();
    drawStrokes(pen, size, [marker, eraser]);
    expect(calls).toEqual([
      "clear 0,0,1920,1080",
      "begin", "move 1,2", "line 3,4", "line 5,6", "stroke source-over #ef4444 7.68 round/round",
      "begin", "move 3,4", "line 3.01,4", "stroke destination-out #000 19.2 round/round",
    ]);
    expect(pen.globalCompositeOperation).toBe("source-over");
  });

  it("undo is dropping the last stroke: the redraw no longer has it", () => {
    const strokes = [marker, eraser];
    strokes.pop();
    const { pen, calls } = recorder();
    drawStrokes(pen, size, strokes);
    expect(calls.filter((c) => c.startsWith("stroke"))).toEqual(["stroke source-over #ef4444 7.68 round/round"]);
    strokes.pop();
    const again = recorder();
    drawStrokes(again.pen, size, strokes);
    expect(again.calls).toEqual(["clear 0,0,1920,1080"]);
  });

  it("sizes strokes by the larger side, and knows when nothing is left to send", () => {
    expect(strokeWidth(size, false)).toBeCloseTo(7.68);
    expect(strokeWidth({ w: 1080, h: 1920 }, true)).toBeCloseTo(19.2);
    expect(hasMarks([eraser])).toBe(false);
    expect(hasMarks([marker, eraser])).toBe(true);
    expect(overlayBase64(undefined)).toBe("");
    expect(overlayBase64("data:image/png;base64,iVBORw0KGgo=")).toBe("iVBORw0KGgo=");
  });
});

describe("zoom", () => {
  it("keeps the point under the pointer still and stays within 1 to 8", () => {
    const at = { x: 100, y: -50 };
    const z = zoomAround({ zoom: 1, x: 0, y: 0 }, 2, at);
    expect(z).toEqual({ zoom: 2, x: -100, y: 50 });
    // The image point under `at` maps back to `at`.
    const p = { x: (at.x - 0) / 1, y: (at.y - 0) / 1 };
    expect(p.x * z.zoom + z.x).toBe(at.x);
    expect(zoomAround({ zoom: 7, x: 5, y: 5 }, 2, at).zoom).toBe(8);
    expect(zoomAround({ zoom: 1.2, x: 30, y: 40 }, 0.5, at)).toEqual({ zoom: 1, x: 0, y: 0 });
  });
});

const shot = (name: string, ms: number): Screenshot => ({ instance_id: "a", instance_name: "A", file_name: name, size_bytes: 1, modified_unix_ms: ms });

describe("grid", () => {
  it("groups just after midnight under Today and the evening before under Yesterday", () => {
    const now = new Date(2026, 11, 17, 9, 0);
    const list = [shot("a", new Date(2026, 11, 17, 0, 5).getTime()), shot("b", new Date(2026, 11, 16, 22, 30).getTime()),
      shot("c", new Date(2026, 11, 1, 12).getTime())];
    const groups = groupShots(list, "day", (k) => k.split(".")[1], "en-GB", now);
    expect(groups.map((g) => [g.label, g.items.map((i) => i.shot.file_name)])).toEqual([
      ["groupToday", ["a"]], ["groupYesterday", ["b"]], ["1 December 2026", ["c"]],
    ]);
    expect(groupShots(list, "month", (k) => k, "en-GB", now).map((g) => g.label)).toEqual(["December 2026"]);
  });

  it("orders by time either way and grows the page to hold where the viewer went", () => {
    const list = [shot("x", 2), shot("y", 3), shot("z", 1)];
    expect(sortShots(list, "newest").map((s) => s.file_name)).toEqual(["y", "x", "z"]);
    expect(sortShots(list, "oldest").map((s) => s.file_name)).toEqual(["z", "x", "y"]);
    // 130 screenshots, paged to the 125th: all of them show after closing.
    expect(grownCount(PAGE, 124)).toBe(240);
    expect(grownCount(PAGE, 119)).toBe(PAGE);
  });
});
