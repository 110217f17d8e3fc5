// The `data-tour` values the first-run tour points at: the account button (rail, launch pad and
// Home), the instance picker (Home's library and the launch pad), the instance page's Settings and
// Add-ons tabs, the Play buttons (library cards and the instance page) and the rail's Browse
// button. A step whose element is not on the current screen is shown centred instead.
export type TourAnchor = "account-section" | "instance-picker" | "tab-settings" | "play-btn" | "tab-mods" | "open-modpacks";
