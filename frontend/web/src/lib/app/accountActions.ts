// What the account panel asks for: add an offline account, sign in with Microsoft, remove an
// account. The dialogs live once in the page root; the panels only call these.
import { get, writable } from "svelte/store";
import { commands } from "../bindings";
import type { Account } from "../backend";
import { describeFailure, translate } from "../i18n";
import { toasts } from "../widgets/toasts";
import { loadAccounts } from "./root";
import { accountRemoveError } from "./state";
import { openSkinEditor } from "../skins/editorRequest";

/** The add-offline dialog is open. */
export const addOfflineOpen = writable(false);
/** The Microsoft account whose skin and cape dialog is open. */
export const cosmeticsFor = writable<Account | undefined>(undefined);
/** The account awaiting the removal question. */
export const removing = writable<Account | undefined>(undefined);
/** A Microsoft sign-in runs; the sign-in button shows busy and the browser-wait dialog shows. */
export const signingIn = writable(false);

// Each sign-in is numbered: hiding the wait lets another start while the first still waits in the
// back end, and only the newest one's answer may clear the mark.
let attempt = 0;

export async function signInWithMicrosoft() {
  if (get(signingIn)) return;
  const mine = ++attempt;
  signingIn.set(true);
  try {
    const r = await commands.beginMicrosoftSignin();
    if (r.status === "ok") {
      await loadAccounts();
      toasts.success(translate("page.accounts.signedInMicrosoft"));
    } else if (r.error.kind === "auth_pending_approval") {
      toasts.info(translate("page.accounts.pendingApproval"), [describeFailure(r.error)]);
    } else {
      toasts.warning(translate("page.accounts.signInFailed"), [describeFailure(r.error)]);
    }
  } finally {
    if (mine === attempt) signingIn.set(false);
  }
}

/** Cancel in the browser-wait dialog: only the page stops waiting; the back end's answer still counts. */
export function stopWaitingForSignIn() {
  attempt++;
  signingIn.set(false);
}

/** The skin tools of the account: the skin and cape dialog for Microsoft, else the skin editor. */
export function openSkinTools(account: Account | undefined) {
  if (account?.kind === "microsoft") cosmeticsFor.set(account);
  else openSkinEditor({ account, variant: "classic" });
}

/** Adds the account and makes it the active one; the failure's words, or undefined. */
export async function addOffline(name: string): Promise<string | undefined> {
  const r = await commands.addOfflineAccount(name);
  if (r.status === "error") return describeFailure(r.error);
  await commands.setActiveAccount(r.data.id);
  await loadAccounts();
  addOfflineOpen.set(false);
  return undefined;
}

/** Removes the account asked about; a keyring clean-up that failed is shown, not swallowed. */
export async function removeAccount(): Promise<string | undefined> {
  const account = get(removing);
  if (!account) return undefined;
  const r = await commands.removeAccount(account.id);
  if (r.status === "error") {
    accountRemoveError.set(r.error);
    return describeFailure(r.error);
  }
  accountRemoveError.set(undefined);
  removing.set(undefined);
  if (!r.data.keyring_cleared) {
    toasts.warning(translate("page.accounts.removeKeyringFailed"), r.data.details ? [r.data.details] : []);
  }
  await loadAccounts();
  return undefined;
}

export async function switchAccount(id: string) {
  const r = await commands.setActiveAccount(id);
  if (r.status === "error") {
    toasts.warning(translate("page.accounts.switchFailed"), [describeFailure(r.error)]);
    return;
  }
  await loadAccounts();
}
