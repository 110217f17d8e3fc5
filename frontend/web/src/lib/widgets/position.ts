// Places elements through the CSS object model: the page's policy forbids inline style attributes.
export function place(node: HTMLElement, pos: Record<string, string | number | undefined>) {
  const apply = (p: Record<string, string | number | undefined>) => {
    for (const [prop, value] of Object.entries(p)) {
      if (value === undefined) node.style.removeProperty(prop);
      else node.style.setProperty(prop, typeof value === "number" ? `${value}px` : value);
    }
  };
  apply(pos);
  return { update: apply };
}
