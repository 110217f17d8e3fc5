// The web addresses Settings opens: the CurseForge console, the AI providers' key pages and the
// project's own pages.
const REPO = "https://github.com/quarnel-mc/quarnel";
export const LINKS = {
  curseforgeConsole: "https://console.curseforge.com/",
  curseforgeApiKeys: "https://console.curseforge.com/#/api-keys",
  aiKeyAnthropic: "https://console.anthropic.com/settings/keys",
  aiKeyGemini: "https://aistudio.google.com/app/apikey",
  aiKeyGroq: "https://console.groq.com/keys",
  repo: REPO,
  bugReport: `${REPO}/issues/new`,
  securityPolicy: `${REPO}/security/policy`,
  privacyPolicy: `${REPO}/blob/main/PRIVACY.md`,
  license: `${REPO}/blob/main/LICENSE`,
} as const;
