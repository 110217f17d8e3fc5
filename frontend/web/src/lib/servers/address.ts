// Saved-server addresses as the server screens judge them, and the rows they list.
import type { FeaturedServer, SavedServer, ServerPingOutcome } from "../bindings";
import type { Translate } from "../i18n/catalogue";

const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;

/** Whether an address can be saved: host, or host:port with a port of 0 to 65535. */
export function validAddress(address: string): boolean {
  if (address === "" || [...address].length > 260 || /\s/.test(address) || CONTROL.test(address)) return false;
  const parts = address.split(":");
  if (parts.length === 1) return true;
  if (parts.length > 2) return false;
  const [host, port] = parts;
  return host !== "" && /^\d+$/.test(port) && Number(port) <= 65535;
}

/** The address as two entries of one server compare: trimmed, lower case, no default port. */
export const normaliseAddress = (address: string) => address.trim().toLowerCase().replace(/:25565$/, "");

/** The saved servers with their stored index, without any that is the featured server. */
export function savedRows(featured: FeaturedServer | undefined, saved: SavedServer[]) {
  const pinned = featured && normaliseAddress(featured.address);
  return saved.map((server, index) => ({ server, index })).filter((r) => normaliseAddress(r.server.address) !== pinned);
}

/** "12/20", "12" or nothing: the players of an answer as the cards count them. */
export function playerCount(outcome: ServerPingOutcome): string | undefined {
  if (outcome.kind !== "online" || outcome.players_online == null) return undefined;
  return outcome.players_max == null ? String(outcome.players_online) : `${outcome.players_online}/${outcome.players_max}`;
}

/** The quick-join row's status line of an answer: players, version and latency. */
export function statusLine(tr: Translate, outcome: ServerPingOutcome): string {
  if (outcome.kind !== "online") return tr("quickJoin.ping.noAnswer");
  const parts: string[] = [];
  const players = playerCount(outcome);
  if (players) parts.push(players);
  if (outcome.version_name) parts.push(outcome.version_name);
  parts.push(`${outcome.latency_ms} ms`);
  return parts.join(" · ");
}

export type CardStatus =
  | { kind: "unknown" }
  | { kind: "pending" }
  | { kind: "offline" }
  | ({ kind: "online" } & Extract<ServerPingOutcome, { kind: "online" }>);

/** A card's status from its ping state; unknown without one or while pings are off. */
export function cardStatus(state: "pending" | ServerPingOutcome | undefined, allowed: boolean): CardStatus {
  if (!allowed || state === undefined) return { kind: "unknown" };
  if (state === "pending") return { kind: "pending" };
  return state.kind === "online" ? state : { kind: "offline" };
}
