package tiny;

import java.io.*;
import java.net.*;
import java.nio.charset.StandardCharsets;
import java.nio.file.*;
import java.text.SimpleDateFormat;
import java.util.*;

// A stand-in for the game's dedicated server: its console lines, its eula.txt check, its
// server-port with the status ping, and console commands that make it misbehave on purpose.
public class Server {
    static final PrintStream out = new PrintStream(new FileOutputStream(FileDescriptor.out), true);
    static volatile boolean ignoreStop = false;

    static void log(String level, String text) {
        String time = new SimpleDateFormat("HH:mm:ss").format(new Date());
        out.println("[" + time + "] [Server thread/" + level + "]: " + text);
    }

    static Properties readProperties() throws IOException {
        Properties p = new Properties();
        Path file = Paths.get("server.properties");
        if (Files.exists(file)) {
            try (Reader r = Files.newBufferedReader(file, StandardCharsets.UTF_8)) { p.load(r); }
        } else {
            Files.write(file, "server-port=25565\nonline-mode=true\n".getBytes(StandardCharsets.UTF_8));
            p.setProperty("server-port", "25565");
        }
        return p;
    }

    public static void main(String[] args) throws Exception {
        log("INFO", "Starting minecraft server version 1.20.4");
        Path eula = Paths.get("eula.txt");
        String eulaText = Files.exists(eula)
            ? new String(Files.readAllBytes(eula), StandardCharsets.UTF_8) : "";
        if (!eulaText.contains("eula=true")) {
            log("WARN", "You need to agree to the EULA in order to run the server. Go to eula.txt for more info.");
            System.exit(0);
        }
        log("INFO", "Loading properties");
        Properties props = readProperties();
        int port = Integer.parseInt(props.getProperty("server-port", "25565").trim());
        ServerSocket socket = new ServerSocket();
        socket.setReuseAddress(true);
        socket.bind(new InetSocketAddress(InetAddress.getLoopbackAddress(), port));
        Thread status = new Thread(() -> serveStatus(socket));
        status.setDaemon(true);
        status.start();
        log("INFO", "Default game type: SURVIVAL");
        log("INFO", "Starting Minecraft server on *:" + socket.getLocalPort());
        log("INFO", "Preparing level \"world\"");
        log("INFO", "Done (0.042s)! For help, type \"help\"");

        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        String line;
        while ((line = in.readLine()) != null) {
            String[] words = line.split(" ", 2);
            String rest = words.length > 1 ? words[1] : "";
            switch (words[0]) {
                case "stop":
                    if (ignoreStop) { log("INFO", "echo: stop (ignored)"); break; }
                    log("INFO", "Stopping the server");
                    log("INFO", "Saving worlds");
                    System.exit(0);
                    break;
                case "save-all":
                    log("INFO", "Saving the game (this may take a moment!)");
                    log("INFO", "Saved the game");
                    break;
                case "ignore-stop": ignoreStop = true; log("INFO", "echo: " + line); break;
                case "exit": System.exit(Integer.parseInt(rest.trim()));
                case "flood": {
                    int n = Integer.parseInt(rest.trim());
                    StringBuilder b = new StringBuilder();
                    for (int i = 0; i < n; i++) {
                        b.append("[00:00:00] [Server thread/INFO]: flood line ").append(i).append('\n');
                        if (b.length() > 1 << 16) { out.print(b); b.setLength(0); }
                    }
                    out.print(b);
                    out.flush();
                    log("INFO", "flood done");
                    break;
                }
                case "badbytes":
                    // "caf\xe9" in Latin-1, then a line that no character set reads as UTF-8.
                    out.write(new byte[] {'c', 'a', 'f', (byte) 0xE9, '\r', '\n'});
                    out.flush();
                    break;
                case "oom":
                    System.err.println("Exception in thread \"Server thread\" java.lang.OutOfMemoryError: Java heap space");
                    System.err.flush();
                    System.exit(1);
                    break;
                default:
                    log("INFO", "echo: " + line);
            }
        }
    }

    static int readVarInt(DataInputStream in) throws IOException {
        int value = 0, shift = 0, b;
        do {
            b = in.readUnsignedByte();
            value |= (b & 0x7F) << shift;
            shift += 7;
        } while ((b & 0x80) != 0 && shift < 35);
        return value;
    }

    static void writeVarInt(ByteArrayOutputStream out, int value) {
        while ((value & ~0x7F) != 0) { out.write((value & 0x7F) | 0x80); value >>>= 7; }
        out.write(value);
    }

    static void sendPacket(OutputStream socketOut, ByteArrayOutputStream body) throws IOException {
        ByteArrayOutputStream framed = new ByteArrayOutputStream();
        writeVarInt(framed, body.size());
        body.writeTo(framed);
        socketOut.write(framed.toByteArray());
        socketOut.flush();
    }

    static void serveStatus(ServerSocket socket) {
        for (;;) {
            try (Socket client = socket.accept()) {
                DataInputStream in = new DataInputStream(client.getInputStream());
                OutputStream o = client.getOutputStream();
                for (;;) {
                    int length = readVarInt(in);
                    byte[] packet = new byte[length];
                    in.readFully(packet);
                    DataInputStream p = new DataInputStream(new ByteArrayInputStream(packet));
                    int id = readVarInt(p);
                    if (id == 0 && length > 1) continue;  // the handshake
                    ByteArrayOutputStream body = new ByteArrayOutputStream();
                    if (id == 0) {
                        byte[] json = ("{\"version\":{\"name\":\"1.20.4\",\"protocol\":765},"
                            + "\"players\":{\"max\":20,\"online\":0},"
                            + "\"description\":{\"text\":\"A tiny server\"}}").getBytes(StandardCharsets.UTF_8);
                        writeVarInt(body, 0);
                        writeVarInt(body, json.length);
                        body.write(json);
                    } else {
                        writeVarInt(body, 1);
                        body.write(packet, 1, packet.length - 1);
                    }
                    sendPacket(o, body);
                    if (id == 1) break;
                }
            } catch (IOException e) {
                if (socket.isClosed()) return;
            }
        }
    }
}
