package org.quiltmc.loader.impl.launch.server;

import java.io.*;
import java.net.*;
import java.nio.file.*;
import java.util.*;
import java.util.jar.*;

// A stand-in for Quilt's server launcher: it reaches the game only when our launcher jar's
// Class-Path brought it in, reads quilt-server-launcher.properties and runs the jar it names.
public class QuiltServerLauncher {
    public static void main(String[] args) throws Exception {
        Properties p = new Properties();
        try (Reader r = Files.newBufferedReader(Paths.get("quilt-server-launcher.properties"))) { p.load(r); }
        String jar = p.getProperty("serverJar");
        System.out.println("Quilt stand-in loading " + jar);
        String main;
        try (JarFile f = new JarFile(jar)) { main = f.getManifest().getMainAttributes().getValue("Main-Class"); }
        URLClassLoader loader = new URLClassLoader(new URL[] {Paths.get(jar).toUri().toURL()},
                                                   QuiltServerLauncher.class.getClassLoader());
        loader.loadClass(main).getMethod("main", String[].class).invoke(null, (Object) args);
    }
}
