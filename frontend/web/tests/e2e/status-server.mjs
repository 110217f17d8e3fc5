// A game server's status side on 127.0.0.1, speaking the Server List Ping: it reads the
// handshake (protocol, host, port, next state 1) and the status request, then answers one
// status response packet with the JSON document it was given.
import { createServer } from "node:net";

const varint = (value) => {
  const out = [];
  let v = value >>> 0;
  do {
    let byte = v & 0x7f;
    v >>>= 7;
    if (v) byte |= 0x80;
    out.push(byte);
  } while (v);
  return Buffer.from(out);
};

/** Reads a VarInt at `at`; undefined while the bytes are not all there. */
function readVarint(buf, at) {
  let value = 0;
  for (let i = 0; i < 5; i++) {
    if (at + i >= buf.length) return undefined;
    const byte = buf[at + i];
    value |= (byte & 0x7f) << (7 * i);
    if (!(byte & 0x80)) return { value: value | 0, next: at + i + 1 };
  }
  throw new Error("VarInt longer than 5 bytes");
}

/** One packet at the start of `buf`: its id and body, or undefined while incomplete. */
function readPacket(buf) {
  const length = readVarint(buf, 0);
  if (!length || buf.length < length.next + length.value) return undefined;
  const frame = buf.subarray(length.next, length.next + length.value);
  const id = readVarint(frame, 0);
  return { id: id.value, body: frame.subarray(id.next), rest: buf.subarray(length.next + length.value) };
}

const stringPacket = (id, text) => {
  const bytes = Buffer.from(text, "utf8");
  const body = Buffer.concat([varint(id), varint(bytes.length), bytes]);
  return Buffer.concat([varint(body.length), body]);
};

/**
 * Starts a status server answering `status` (an object, sent as JSON). Returns its `port`, the
 * handshakes it read (`requests`: protocol, host, port, nextState) and `close`.
 */
export async function startStatusServer(status) {
  const requests = [];
  const sockets = new Set();
  const server = createServer((socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
    socket.on("error", () => undefined);
    let buf = Buffer.alloc(0);
    let handshake;
    socket.on("data", (chunk) => {
      buf = Buffer.concat([buf, chunk]);
      for (let packet = readPacket(buf); packet; packet = readPacket(buf)) {
        buf = packet.rest;
        if (!handshake) {
          if (packet.id !== 0) return socket.destroy();
          const protocol = readVarint(packet.body, 0);
          const hostLength = readVarint(packet.body, protocol.next);
          const host = packet.body.subarray(hostLength.next, hostLength.next + hostLength.value).toString("utf8");
          const portAt = hostLength.next + hostLength.value;
          const next = readVarint(packet.body, portAt + 2);
          handshake = { protocol: protocol.value, host, port: packet.body.readUInt16BE(portAt), nextState: next.value };
          requests.push(handshake);
          if (handshake.nextState !== 1) return socket.destroy();
        } else if (packet.id === 0 && packet.body.length === 0) {
          socket.end(stringPacket(0, JSON.stringify(status)));
        }
      }
    });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return {
    port: server.address().port,
    requests,
    close: () => new Promise((r) => (sockets.forEach((s) => s.destroy()), server.close(r))),
  };
}

/** A port on 127.0.0.1 that refuses connections: a server's, closed again. */
export async function refusedPort() {
  const server = createServer();
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const { port } = server.address();
  await new Promise((r) => server.close(r));
  return port;
}
