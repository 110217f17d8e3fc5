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

async function show(el: HTMLElement, text: string) {
  ensure();
  owner = el;
  tip!.firstElementChild!.textContent = text;
  if (!el.getAttribute("aria-label")) el.setAttribute("aria-describedby", "q-tooltip");
  const { x, y, middlewareData, placement } = await computePosition(el, tip!, {
    placement: "top",
    middleware: [offset(6), flip({ padding: 8 }), shift({ padding: 8 }), arrow({ element: caret!, padding: 12 })],
  });
  if (owner !== el) return;
  tip!.style.setProperty("left", `${x}px`);
  tip!.style.setProperty("top", `${y}px`);
  caret!.style.setProperty("left", `${middlewareData.arrow?.x ?? 0}px`);
  tip!.dataset.placement = placement;
  tip!.classList.add("shown");
}

export function tooltip(node: HTMLElement, text: string | undefined) {
  let current = text;
  const enter = () => {
    if (!current?.trim()) return;
    if (timer) clearTimeout(timer);
    timer = setTimeout(() => show(node, current!), 400);
  };
  const focus = () => {
    if (current?.trim() && node.matches(":focus-visible, :has(:focus-visible)")) show(node, current);
  };
  const leave = () => owner === node || timer ? hide() : undefined;
  node.addEventListener("pointerenter", enter);
  node.addEventListener("pointerleave", leave);
  node.addEventListener("focusin", focus);
  node.addEventListener("focusout", () => queueMicrotask(() => owner === node && !node.contains(document.activeElement) && hide()));
  return {
    update(next: string | undefined) {
      current = next;
      if (owner === node) {
        if (!next?.trim()) hide();
        else tip!.firstElementChild!.textContent = next;
      }
    },
    destroy() {
      if (owner === node) hide();
      node.removeEventListener("pointerenter", enter);
      node.removeEventListener("pointerleave", leave);
      node.removeEventListener("focusin", focus);
    },
  };
}
