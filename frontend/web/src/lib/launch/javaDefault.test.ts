import { describe, expect, it } from "vitest";
import { Catalogue, type Dict } from "../i18n/catalogue";
import en from "../i18n/locales/en.json";
import { javaDefaultWords } from "./javaDefault";

const catalogue = new Catalogue({ "en.json": en as Dict });
catalogue.current = "en";
const t = catalogue.translate.bind(catalogue) as never;

describe("the default Java option", () => {
  it("names what following Settings means for the version's Java", () => {
    const rows = [{ major: 17, path: "/opt/jdk-17/bin/java" }];
    const cases: [string, number | null, typeof rows | null, string, string | undefined][] = [
      ["major unknown", null, rows, "Default (follows Settings)", "Follows Settings: the Java chosen there for the version this instance needs, or Quarnel's Java. Quarnel checks it at launch."],
      ["settings unread", 17, null, "Default (follows Settings)", "Follows the Java set in Settings for Java 17, if there is one; otherwise Quarnel's Java."],
      ["a row", 17, rows, "Default (now: Settings' Java 17)", "Settings' Java for Java 17: /opt/jdk-17/bin/java. Quarnel checks it at every launch."],
      ["no row", 21, rows, "Default (now: Quarnel's Java)", undefined],
    ];
    for (const [name, major, given, label, status] of cases) {
      const w = javaDefaultWords(t, "instance", major, given);
      expect([w.label, w.status], name).toEqual([label, status]);
    }
    const server = javaDefaultWords(t, "server", null, null);
    expect(server.pinnedLabel).toBe("Always Quarnel's Java");
    expect(server.pinnedStatus).toBe("This server always runs on Quarnel's Java, whatever Settings names for its Java version.");
  });
});
