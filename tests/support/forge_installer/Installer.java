import java.nio.charset.StandardCharsets;
import java.nio.file.*;

// A stand-in for a Forge or NeoForge installer's "--installServer": it lays out a version folder
// with unix_args.txt and win_args.txt whose class path is this jar (it carries the stand-in
// server), user_jvm_args.txt, run.sh and run.bat. mode.txt in the jar says how it behaves:
// "<mode> <library folder> <version>", mode one of ok, two, none, exit1, hang.
public class Installer {
    public static void main(String[] args) throws Exception {
        String[] m = new String(Installer.class.getResourceAsStream("/mode.txt").readAllBytes(),
                                StandardCharsets.UTF_8).trim().split(" ");
        String mode = m[0], libs = m[1], version = m[2];
        if (args.length != 1 || !args[0].equals("--installServer")) {
            System.err.println("usage: --installServer");
            System.exit(2);
        }
        System.out.println("Installing server of " + version);
        if (mode.equals("exit1")) {
            System.err.println("  Processor failed: bad mappings  \n");
            System.exit(1);
        }
        if (mode.equals("hang")) Thread.sleep(600_000);
        if (mode.equals("none")) return;
        Path self = Paths.get(Installer.class.getProtectionDomain().getCodeSource().getLocation().toURI());
        String[] versions = mode.equals("two") ? new String[] {version, version + "-b"} : new String[] {version};
        StringBuilder sh = new StringBuilder("#!/usr/bin/env sh\n# java @user_jvm_args.txt @" + libs
            + "/stale/unix_args.txt \"$@\"\n");
        StringBuilder bat = new StringBuilder("@echo off\nREM java @user_jvm_args.txt @"
            + libs.replace('/', '\\') + "\\stale\\win_args.txt %*\n");
        for (String v : versions) {
            Path dir = Paths.get(libs, v);
            Files.createDirectories(dir);
            Files.copy(self, dir.resolve("server.jar"), StandardCopyOption.REPLACE_EXISTING);
            String line = "-cp " + libs + "/" + v + "/server.jar\ntiny.Server\n";
            Files.write(dir.resolve("unix_args.txt"), line.getBytes(StandardCharsets.UTF_8));
            Files.write(dir.resolve("win_args.txt"), line.getBytes(StandardCharsets.UTF_8));
            sh.append("java @user_jvm_args.txt @" + libs + "/" + v + "/unix_args.txt \"$@\"\n");
            bat.append("java @user_jvm_args.txt @" + libs.replace('/', '\\') + "\\" + v + "\\win_args.txt %*\n");
        }
        Files.write(Paths.get("user_jvm_args.txt"),
                    "# JVM arguments go here\n-Dinstalled.by=stand-in\n".getBytes(StandardCharsets.UTF_8));
        Files.write(Paths.get("run.sh"), sh.toString().getBytes(StandardCharsets.UTF_8));
        Files.write(Paths.get("run.bat"), bat.toString().getBytes(StandardCharsets.UTF_8));
    }
}
