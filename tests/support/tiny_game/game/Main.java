// The tiny game the launch tests start with a real Java: prints its arguments (the access token
// masked), java.library.path, whether the native file was extracted, a class from the library
// jar, the log configuration it was given with that file's SHA-1, and with --checkAsset NAME what
// --assetsDir holds under NAME; writes logs/latest.log; with --xmlConsole prints log events as
// log4j's XML layout writes them, in pieces, ending in a torn one; with --xmlEvents N prints N
// numbered events (after the K-th of --holdAfter K it waits for a file "go" in its folder), then
// writes System.out.checkError(), whether its output failed, into stdout-check.txt; obeys
// --exitCode N, --sleepMs N and --waitForever.
package game;
import java.io.*;
import java.nio.charset.StandardCharsets;
import java.nio.file.*;
import java.security.MessageDigest;
public class Main {
  static final String EOL = "\r\n";

  // Indented by two spaces, as log4j 2's XML layout writes each event.
  static String event(String level, String thread, String body) {
    return "  <log4j:Event logger=\"game.Main\" timestamp=\"1700000000000\" level=\"" + level
        + "\" thread=\"" + thread + "\">" + EOL + body + "  </log4j:Event>" + EOL;
  }

  static String message(String inner) {
    return "  <log4j:Message>" + inner + "</log4j:Message>" + EOL;
  }

  static void write(String text) throws Exception {
    System.out.write(text.getBytes(StandardCharsets.UTF_8));
    System.out.flush();
  }

  static void xmlConsole() throws Exception {
    write(event("INFO", "Client thread", message("<![CDATA[Setting user: Steve]]>"))
        + event("INFO", "Client thread", message("<![CDATA[Backend library: LWJGL]]>")));
    write("plain line between events\n");
    String split = event("INFO", "Render thread", message("<![CDATA[Split across two writes]]>"));
    write(split.substring(0, split.length() / 2));
    Thread.sleep(200);
    write(split.substring(split.length() / 2));
    write(event("WARN", "Worker &quot;1&quot;",
        message("Failed &amp; retried &lt;3&gt;")
            + "  <log4j:Throwable><![CDATA[java.lang.Exception: boom\n"
            + "\tat game.Main.main(Main.java:1)\n]]></log4j:Throwable>" + EOL));
    write(event("ERROR", "Client thread", message("<![CDATA[a]]]]><![CDATA[>b]]>")));
    write(event("INFO", "\u041f\u043e\u0442\u043e\u043a",
        message("<![CDATA[\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440 \u2713]]>")));
    write("<log4j:Event logger=\"game.Main\" timestamp=\"1700000000000\" level=\"INFO\" "
        + "thread=\"main\">" + EOL + "  <log4j:Message><![CDATA[cut short");
  }

  static void numberedEvents(int count, int holdAfter) throws Exception {
    for (int i = 1; i <= count; i++) {
      write(event("INFO", "Render thread", message("<![CDATA[Event " + i + " of " + count + "]]>")));
      if (i == holdAfter) while (!Files.exists(Paths.get("go"))) Thread.sleep(10);
    }
    Files.write(Paths.get("stdout-check.txt"), ("checkError=" + System.out.checkError()).getBytes());
  }

  public static void main(String[] args) throws Exception {
    int exit = 0, xmlEvents = 0, holdAfter = 0; long sleep = 0; boolean forever = false, xml = false;
    String assetsDir = null, checkAsset = null;
    for (int i = 0; i < args.length; i++) {
      String a = args[i];
      boolean token = i > 0 && args[i - 1].equals("--accessToken");
      System.out.println("arg=" + (token ? "<token>" : a));
      if (a.equals("--exitCode")) exit = Integer.parseInt(args[i + 1]);
      if (a.equals("--sleepMs")) sleep = Long.parseLong(args[i + 1]);
      if (a.equals("--waitForever")) forever = true;
      if (a.equals("--xmlConsole")) xml = true;
      if (a.equals("--xmlEvents")) xmlEvents = Integer.parseInt(args[i + 1]);
      if (a.equals("--holdAfter")) holdAfter = Integer.parseInt(args[i + 1]);
      if (a.equals("--assetsDir")) assetsDir = args[i + 1];
      if (a.equals("--checkAsset")) checkAsset = args[i + 1];
    }
    String natives = System.getProperty("java.library.path");
    System.out.println("library.path=" + natives);
    System.out.println("native=" + new File(natives, "libtestgame.so").exists());
    String config = System.getProperty("log4j.configurationFile");
    if (config != null) {
      System.out.println("log4j.config=" + config);
      byte[] digest = MessageDigest.getInstance("SHA-1").digest(Files.readAllBytes(Paths.get(config)));
      StringBuilder hex = new StringBuilder();
      for (byte b : digest) hex.append(String.format("%02x", b));
      System.out.println("log4j.sha1=" + hex);
    }
    if (checkAsset != null) {
      Path asset = Paths.get(assetsDir, checkAsset);
      System.out.println("asset=" + (Files.isRegularFile(asset)
          ? new String(Files.readAllBytes(asset), StandardCharsets.UTF_8) : "missing"));
    }
    System.out.println("lib=" + quarnel.testlib.Marker.hello());
    Files.createDirectories(Paths.get("logs"));
    Files.write(Paths.get("logs", "latest.log"), "started\n".getBytes());
    System.out.flush();
    if (xml) xmlConsole();
    if (xmlEvents > 0) numberedEvents(xmlEvents, holdAfter);
    if (sleep > 0) Thread.sleep(sleep);
    while (forever) Thread.sleep(1000);
    System.exit(exit);
  }
}
