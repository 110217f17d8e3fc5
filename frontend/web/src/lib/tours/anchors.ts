// The `data-tour` values the first-run tour points at. Screens that are still being built carry
// them once they arrive; a step whose element is missing is shown centred instead.

/** Marked today: the rail's account button and its Browse (modpacks) button. */
export const ANCHORS_PRESENT = ["account-section", "open-modpacks"] as const;

/**
 * Still to be carried by other screens: the instance picker (home's library and the launch pad,
 * where the pad already has it), the Settings and Mods tabs of the instance page, and the Play
 * button on Home and the instance page.
 */
export const ANCHORS_ELSEWHERE = ["instance-picker", "tab-settings", "play-btn", "tab-mods"] as const;

export type TourAnchor = (typeof ANCHORS_PRESENT)[number] | (typeof ANCHORS_ELSEWHERE)[number];
