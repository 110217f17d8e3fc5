// One request per instance for its custom picture, shared by every avatar of that instance.
type Ask = (id: string) => Promise<{ status: "ok"; data: { png_base64: string } | null } | { status: "error"; error: unknown }>;

const cache = new Map<string, Promise<string | undefined>>();

export function instancePicture(id: string, ask: Ask): Promise<string | undefined> {
  let entry = cache.get(id);
  if (!entry) {
    entry = ask(id).then(
      (r) => (r.status === "ok" && r.data?.png_base64 ? `data:image/png;base64,${r.data.png_base64}` : undefined),
      () => {
        cache.delete(id);
        return undefined;
      },
    );
    cache.set(id, entry);
  }
  return entry;
}

/** After the picture changed or went. */
export function forgetPicture(id: string) {
  cache.delete(id);
}
