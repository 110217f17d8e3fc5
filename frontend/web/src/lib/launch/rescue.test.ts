import { describe, expect, it } from "vitest";
import { Catalogue, type Dict } from "../i18n/catalogue";
import en from "../i18n/locales/en.json";
import ru from "../i18n/locales/ru.json";
import type { DetectedJava } from "../bindings";
import { candidateLabel, findCandidates, fitsMajor, searchText } from "./rescue";

const java = (path: string, major: number | null, version: string | null = null): DetectedJava => ({
  path: `${path}/bin/java`, home: path, major, version, vendor: null, arch: "x64", source: "known_dir",
});

describe("Java rescue search", () => {
  it("takes exactly 8 for Java 8 and the major or newer otherwise", () => {
    expect([8, 11, 17].map((m) => fitsMajor(m, 8))).toEqual([true, false, false]);
    expect([16, 17, 21].map((m) => fitsMajor(m, 17))).toEqual([false, true, true]);
  });

  it("checks the unknown ones four at a time and puts the required major first, then the newest", async () => {
    const detected = [
      java("/jvm/21", 21, "21.0.2"), java("/jvm/11", 11), java("/jvm/17", 17, "17.0.9"),
      ...["/u1", "/u2", "/u3", "/u4", "/u5"].map((p) => java(p, null)),
    ];
    const majors: Record<string, number | null> = { "/u1/bin/java": 22, "/u2/bin/java": 8, "/u3/bin/java": null, "/u4/bin/java": 17, "/u5/bin/java": 18 };
    let inFlight = 0;
    let most = 0;
    const check = async (path: string) => {
      most = Math.max(most, ++inFlight);
      await new Promise((r) => setTimeout(r, 5));
      inFlight--;
      if (path === "/u3/bin/java") throw new Error("probe failed");
      return majors[path];
    };
    const found = await findCandidates(detected, 17, check);
    expect(found.map((c) => c.home)).toEqual(["/jvm/17", "/u4", "/u1", "/jvm/21", "/u5"]);
    expect(most).toBe(4);
    expect(candidateLabel(found[0])).toBe("Java 17.0.9 (17)");
    expect(candidateLabel(found[1])).toBe("Java ? (u4)");
  });

  it("says what it found in the exact form for Java 8, in both languages", () => {
    const enCat = new Catalogue({ "en.json": en as Dict, "ru.json": ru as Dict });
    enCat.current = "en";
    const t = enCat.translate.bind(enCat) as never;
    expect(searchText(t, 8, 0)).toBe("No Java 8 was found on this computer. Install one, or pick it with Browse.");
    expect(searchText(t, 17, 0)).toBe("No Java 17 or newer was found on this computer. Install one, or pick it with Browse.");
    expect(searchText(t, 17, 2)).toBe("The game can run on a Java 17 or newer from this computer instead.");
    expect(searchText(t, 8, "failed")).toBe("Couldn't look for a Java 8 on this computer. Pick one with Browse.");
    const ruCat = new Catalogue({ "en.json": en as Dict, "ru.json": ru as Dict });
    ruCat.current = "ru";
    expect(searchText(ruCat.translate.bind(ruCat) as never, 8, 1)).toBe("Игра может запуститься на Java 8 с этого компьютера.");
  });
});
