// One tooltip for the page: shown 400 ms after the pointer rests, at once on keyboard focus.
import { computePosition, flip, offset, shift, arrow } from "@floating-ui/dom";

let tip: HTMLDivElement | undefined;
let caret: HTMLDivElement | undefined;
let owner: HTMLElement | undefined;
let timer: ReturnType<typeof setTimeout> | undefined;

function ensure() {
  if (tip) return;
  tip = document.createElement("div");
  tip.className = "q-tooltip";
  tip.setAttribute("role", "tooltip");
  tip.id = "q-tooltip";
  caret = document.createElement("div");
  caret.className = "q-tooltip-caret";
  tip.append(document.createElement("span"), caret);
  document.body.append(tip);
  addEventListener("scroll", hide, true);
  addEventListener("resize", hide);
  addEventListener("keydown", (e) => e.key === "Escape" && hide());
}

function hide() {
  if (timer) clearTimeout(timer);
  timer = undefined;
  if (!tip) return;
  tip.classList.remove("shown");
  owner?.removeAttribute("aria-describedby");
  owner = undefined;
}

async function show(el: HTMLElement, o: TooltipOptions) {
  ensure();
  owner = el;
  tip!.firstElementChild!.textContent = shownText(o);
  const describe = o.describe ?? !el.getAttribute("aria-label");
  if (describe) el.setAttribute("aria-describedby", "q-tooltip");
  const { x, y, middlewareData, placement } = await computePosition(el, tip!, {
    placement: o.placement ?? "top",
    middleware: [offset(6), flip({ padding: 8 }), shift({ padding: 8 }), arrow({ element: caret!, padding: 12 })],
  });
  if (owner !== el) return;
  tip!.style.setProperty("left", `${x}px`);
  tip!.style.setProperty("top", `${y}px`);
  caret!.style.setProperty("left", `${middlewareData.arrow?.x ?? 0}px`);
  tip!.dataset.placement = placement;
  // Lay the side's start position out first, so the tooltip slides from it.
  void tip!.offsetWidth;
  tip!.classList.add("shown");
}

export interface TooltipOptions {
  text: string;
  placement?: "top" | "bottom";
  /** Only while the element's content is clipped (or `alsoClipped` says so). */
  whenOverflowing?: boolean;
  /** Whether the tooltip describes the element; by default only when it has no label of its own. */
  describe?: boolean;
  /** Shown instead of the text while clipped. */
  clippedText?: string;
  alsoClipped?: () => boolean;
}

/** A text or options; none when the text is empty or blank. */
export function tooltipOptions(given: string | TooltipOptions | undefined): TooltipOptions | undefined {
  const o = typeof given === "string" ? { text: given } : given;
  return o && o.text?.trim() ? o : undefined;
}

const clipped = (el: HTMLElement, o: TooltipOptions) => el.scrollWidth > el.clientWidth || !!o.alsoClipped?.();

/** Whether the tooltip may show for the element now. */
export function qualifies(el: Pick<HTMLElement, "scrollWidth" | "clientWidth">, o: TooltipOptions | undefined): boolean {
  if (!o) return false;
  return !o.whenOverflowing || clipped(el as HTMLElement, o);
}

function shownText(o: TooltipOptions): string {
  return o.whenOverflowing && o.clippedText ? o.clippedText : o.text;
}

const sameOptions = (a: TooltipOptions | undefined, b: TooltipOptions | undefined) =>
  a === b ||
  (!!a && !!b && a.text === b.text && a.placement === b.placement && a.whenOverflowing === b.whenOverflowing &&
    a.describe === b.describe && a.clippedText === b.clippedText && a.alsoClipped === b.alsoClipped);

export function tooltip(node: HTMLElement, given: string | TooltipOptions | undefined) {
  let current = tooltipOptions(given);
  const enter = () => {
    if (!qualifies(node, current)) return;
    if (timer) clearTimeout(timer);
    // A pointer resting on an element that goes away (a button that removes itself) shows nothing.
    timer = setTimeout(() => node.isConnected && qualifies(node, current) && show(node, current!), 400);
  };
  const focus = () => {
    if (qualifies(node, current) && node.matches(":focus-visible, :has(:focus-visible)")) show(node, current!);
  };
  const leave = () => (owner === node || timer ? hide() : undefined);
  node.addEventListener("pointerenter", enter);
  node.addEventListener("pointerleave", leave);
  node.addEventListener("focusin", focus);
  node.addEventListener("focusout", () => queueMicrotask(() => owner === node && !node.contains(document.activeElement) && hide()));
  return {
    update(next: string | TooltipOptions | undefined) {
      const previous = current;
      current = tooltipOptions(next);
      if (owner !== node || sameOptions(previous, current)) return;
      if (!qualifies(node, current)) hide();
      else void show(node, current!);
    },
    destroy() {
      if (owner === node) hide();
      node.removeEventListener("pointerenter", enter);
      node.removeEventListener("pointerleave", leave);
      node.removeEventListener("focusin", focus);
    },
  };
}
