// The first-run tour's steps, in order, with the element each one points at.
import type { Anchor } from "./placement";
import type { TourAnchor } from "./anchors";

export const TOUR_VERSION = "0.6.0";

export interface TourStep {
  id: "chooser" | "welcome" | "signIn" | "pickInstance" | "instanceSettings" | "installPlay" | "browseMods" | "importModpacks";
  target?: TourAnchor;
  anchor: Anchor;
  /** Where its target is on screen in the expanded window: the instance list, or the active
   * instance's page (the list when there is none). */
  shows?: "instances" | "instance";
  /** Elements its words send the player to, which its popover leaves uncovered. */
  keep?: TourAnchor[];
}

export const TOUR_STEPS: TourStep[] = [
  { id: "chooser", anchor: "centre" },
  { id: "welcome", anchor: "centre" },
  { id: "signIn", target: "account-section", anchor: "right" },
  { id: "pickInstance", target: "instance-picker", anchor: "right", shows: "instances" },
  { id: "instanceSettings", target: "tab-settings", anchor: "below", shows: "instance" },
  // Without a version its words send the player to the Settings tab first.
  { id: "installPlay", target: "play-btn", anchor: "right", shows: "instance", keep: ["tab-settings"] },
  { id: "browseMods", target: "tab-mods", anchor: "below", shows: "instance" },
  { id: "importModpacks", target: "open-modpacks", anchor: "right" },
];
export const SIGN_IN_STEP = TOUR_STEPS.findIndex((s) => s.id === "signIn");

