// OpenSSH's sshd on 127.0.0.1 at a free port for the browser tests, set up as the C++ tests'
// SshdFixture does: its own config, host key, client key, authorized keys and pid file in a
// temporary folder, stopped by its pid; nothing of the machine's ssh setup is used or changed.
// Its SFTP server sits behind a gate: once a connection has sent `budget` bytes it waits until
// `release()`, so a test can hold an upload in flight without guessing at timing.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { userInfo, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { freePort } from "./servers-fixture.mjs";

// Passes the client's bytes on to sftp-server, stopping after the budget (the file `budget`,
// read when the connection opens) until the file `open` exists; `held` tells it is waiting.
const GATE = `import os, subprocess, sys, threading, time
gate = sys.argv[1]
budget = None
try:
    budget = int(open(os.path.join(gate, "budget")).read())
except Exception:
    pass
log = open(os.path.join(gate, "sftp.log"), "ab")
server = subprocess.Popen(["/usr/lib/openssh/sftp-server", "-e", "-l", "VERBOSE"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log)
def back():
    while True:
        b = os.read(server.stdout.fileno(), 65536)
        if not b:
            break
        os.write(1, b)
threading.Thread(target=back, daemon=True).start()
sent = 0
while True:
    b = os.read(0, 65536)
    if not b:
        break
    if budget is not None and sent + len(b) > budget and not os.path.exists(os.path.join(gate, "open")):
        open(os.path.join(gate, "held"), "w").close()
        while not os.path.exists(os.path.join(gate, "open")):
            time.sleep(0.02)
    server.stdin.write(b)
    server.stdin.flush()
    sent += len(b)
server.stdin.close()
server.wait()
`;

const fingerprintHex = (pub) => {
  const line = execFileSync("ssh-keygen", ["-E", "sha256", "-lf", pub], { encoding: "utf8" });
  const b64 = /SHA256:(\S+)/.exec(line)[1];
  return Buffer.from(b64, "base64").toString("hex");
};

/** Starts sshd; `switchHostKey()` restarts it on the same port with a second host key (the
 * changed-key case); `stop()` ends it and removes its folder. */
export async function startSshd() {
  const dir = mkdtempSync(join(tmpdir(), "quarnel-e2e-sshd-"));
  const key = (name, type) => execFileSync("ssh-keygen", ["-q", "-t", type, "-N", "", "-f", join(dir, name)]);
  key("host_key", "ed25519");
  key("host_key2", "ecdsa");
  key("client_key", "ed25519");
  writeFileSync(join(dir, "authorized_keys"), readFileSync(join(dir, "client_key.pub")));
  writeFileSync(join(dir, "gate.py"), GATE);
  const port = await freePort();
  // sshd started as root wants its privilege-separation folder, which the service makes.
  if (process.getuid?.() === 0) execFileSync("mkdir", ["-p", "/run/sshd"]);
  let log = "";
  let child;
  let exited;
  async function run(hostKey) {
    writeFileSync(join(dir, "sshd_config"), [
      `Port ${port}`, "ListenAddress 127.0.0.1", `HostKey ${join(dir, hostKey)}`, `AuthorizedKeysFile ${join(dir, "authorized_keys")}`,
      `PidFile ${join(dir, "sshd.pid")}`, "UsePAM no", "StrictModes no", "PermitRootLogin yes", "PasswordAuthentication no",
      "KbdInteractiveAuthentication no", "LogLevel DEBUG3", `Subsystem sftp /usr/bin/python3 ${join(dir, "gate.py")} ${dir}`, "",
    ].join("\n"));
    let mine = "";
    child = spawn("/usr/sbin/sshd", ["-D", "-e", "-f", join(dir, "sshd_config")], { stdio: ["ignore", "ignore", "pipe"] });
    child.stderr.on("data", (d) => ((log += d), (mine += d)));
    const ended = new Promise((r) => child.on("exit", r));
    exited = ended;
    await new Promise((resolve, reject) => {
      const check = () => (/Server listening on 127\.0\.0\.1/.test(mine) ? resolve() : undefined);
      child.stderr.on("data", check);
      ended.then(() => reject(new Error(`sshd ended:\n${mine}`)));
      check();
    });
  }
  async function end() {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
    await exited;
  }
  await run("host_key");
  const server = {
    port,
    user: userInfo().username,
    clientKey: join(dir, "client_key"),
    fingerprint: fingerprintHex(join(dir, "host_key.pub")),
    log: () => log,
    /** The SFTP server's VERBOSE lines: one "open" line per file opened. */
    sftpLog: () => (existsSync(join(dir, "sftp.log")) ? readFileSync(join(dir, "sftp.log"), "utf8") : ""),
    /** Connections opened from now on stop after `bytes` sent by the client, until `release()`; null: no gate. */
    hold: (bytes) => {
      rmSync(join(dir, "open"), { force: true });
      rmSync(join(dir, "held"), { force: true });
      if (bytes === null) rmSync(join(dir, "budget"), { force: true });
      else writeFileSync(join(dir, "budget"), String(bytes));
    },
    release: () => writeFileSync(join(dir, "open"), ""),
    /** Resolves once a connection waits at the gate. */
    held: () => new Promise((resolve, reject) => {
      const started = Date.now();
      const poll = () => (existsSync(join(dir, "held")) ? resolve() : Date.now() - started > 60000 ? reject(new Error("no upload reached the gate")) : setTimeout(poll, 20));
      poll();
    }),
    async switchHostKey() {
      await end();
      await run("host_key2");
      server.fingerprint = fingerprintHex(join(dir, "host_key2.pub"));
    },
    async stop() {
      writeFileSync(join(dir, "open"), "");
      await end();
      rmSync(dir, { recursive: true, force: true });
    },
  };
  return server;
}

/**
 * The asyncssh SSH/SFTP server of tests/support/sftp_password_server.py: password sign-in with
 * `password`, its SFTP root `root` (a remote path /srv/x lands in root/srv/x). Stopped by its pid.
 */
export async function startPasswordSftp(root, password) {
  const script = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "..", "tests/support/sftp_password_server.py");
  // Debian's interpreter: python3-asyncssh is installed for it, not for another on PATH.
  const child = spawn("/usr/bin/python3", ["-W", "ignore", script, root, password], { stdio: ["ignore", "pipe", "inherit"] });
  const exited = new Promise((r) => child.on("exit", r));
  const port = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once("line", (line) => (/^\d+$/.test(line.trim()) ? resolve(Number(line)) : reject(new Error(`the asyncssh server said: ${line}`))));
    exited.then(() => reject(new Error("the asyncssh server ended before it listened")));
  });
  return {
    port,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      await exited;
    },
  };
}
