// The tiny game the launch tests start with a real Java: prints its arguments (the access token
// masked), java.library.path, whether the native file was extracted and a class from the
// library jar; writes logs/latest.log; obeys --exitCode N, --sleepMs N and --waitForever.
package game;
import java.io.*;
import java.nio.file.*;
public class Main {
  public static void main(String[] args) throws Exception {
    int exit = 0; long sleep = 0; boolean forever = false;
    for (int i = 0; i < args.length; i++) {
      String a = args[i];
      boolean token = i > 0 && args[i - 1].equals("--accessToken");
      System.out.println("arg=" + (token ? "<token>" : a));
      if (a.equals("--exitCode")) exit = Integer.parseInt(args[i + 1]);
      if (a.equals("--sleepMs")) sleep = Long.parseLong(args[i + 1]);
      if (a.equals("--waitForever")) forever = true;
    }
    String natives = System.getProperty("java.library.path");
    System.out.println("library.path=" + natives);
    System.out.println("native=" + new File(natives, "libtestgame.so").exists());
    System.out.println("lib=" + quarnel.testlib.Marker.hello());
    Files.createDirectories(Paths.get("logs"));
    Files.write(Paths.get("logs", "latest.log"), "started\n".getBytes());
    System.out.flush();
    if (sleep > 0) Thread.sleep(sleep);
    while (forever) Thread.sleep(1000);
    System.exit(exit);
  }
}
