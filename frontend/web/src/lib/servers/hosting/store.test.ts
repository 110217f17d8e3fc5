import { get } from "svelte/store";
import { afterEach, describe, expect, it } from "vitest";
import { setTransport } from "../../ipc";
import { createServerStore } from "./store";

type Answer = { resolve: (v: unknown) => void; reject: (e: unknown) => void };

/** A back end whose `server_upload` answers when told, and whose events the test sends. */
function backEnd() {
  let deliver: (event: string, payload: unknown) => void = () => undefined;
  let answer: Answer | undefined;
  setTransport({
    invoke: (command) =>
      command === "server_upload" ? new Promise((resolve, reject) => (answer = { resolve, reject })) : Promise.resolve(command === "server_list" ? [] : null),
    connect: (d) => (deliver = d),
  });
  return {
    progress: (server_id: string, files_done: number) =>
      deliver("server-upload-progress", { server_id, current_file: "", files_done, files_total: 4, bytes_done: files_done * 10, bytes_total: 40 }),
    answer: () => answer!,
  };
}

afterEach(() => setTransport(undefined));

describe("server upload state", () => {
  it.each<[string, (a: Answer) => void]>([
    ["done", (a) => a.resolve(null)],
    ["cancelled", (a) => a.reject({ kind: "upload_cancelled" })],
    ["error", (a) => a.reject({ kind: "sftp_transfer_failed", details: "closed" })],
  ])("stays %s when the run's last events come after its answer", async (phase, end) => {
    const back = backEnd();
    const store = createServerStore();
    const stop = store.start();
    const upload = () => get(store.uploads).Lobby;

    const first = store.upload("Lobby", false, false, null, false);
    back.progress("Lobby", 3);
    expect(upload()).toMatchObject({ phase: "uploading", filesDone: 3, bytesDone: 30 });
    end(back.answer());
    await first;
    back.progress("Lobby", 4);
    expect(upload()).toMatchObject({ phase, filesDone: 3 });

    // The next run is fed by its own events again.
    const second = store.upload("Lobby", false, false, null, true);
    back.progress("Lobby", 1);
    expect(upload()).toMatchObject({ phase: "uploading", filesDone: 1 });
    back.answer().resolve(null);
    await second;

    // An upload this page did not start (one running when it loaded) is shown from its events.
    back.progress("Other", 2);
    expect(get(store.uploads).Other).toMatchObject({ phase: "uploading", filesDone: 2 });
    stop();
  });
});
