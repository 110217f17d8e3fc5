package quarnel.testlib;
public class Marker { public static String hello() { return "library-loaded"; } }
