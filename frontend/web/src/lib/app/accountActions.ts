// What the account panel asks for: add an offline account, sign in with Microsoft, remove an
// account. The dialogs live once in the page root; the panels only call these.
import { get, writable } from "svelte/store";
import { commands } from "../bindings";
import type { Account } from "../backend";
import { describeFailure, translate } from "../i18n";
import { toasts } from "../widgets/toasts";
import { loadAccounts } from "./root";

/** The add-offline dialog is open. */
export const addOfflineOpen = writable(false);
/** The Microsoft account whose skin and cape dialog is open. */
export const cosmeticsFor = writable<Account | undefined>(undefined);
/** The account awaiting the removal question. */
export const removing = writable<Account | undefined>(undefined);
/** A Microsoft sign-in runs; the browser-wait dialog shows while it is set. */
export const signingIn = writable(false);
/** The browser-wait dialog was dismissed; the sign-in still runs in the back end. */
export const signInDialogHidden = writable(false);

let signInRunning = false;

export async function signInWithMicrosoft() {
  if (signInRunning) return;
  signInRunning = true;
  signingIn.set(true);
  signInDialogHidden.set(false);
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
    signInRunning = false;
    signingIn.set(false);
  }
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
  if (r.status === "error") return describeFailure(r.error);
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
