import { describe, expect, it } from "vitest";
import { ImageCollector } from "../images";
import { extractCodeBlocks } from "./code-blocks";
import { contentText } from "./content";
import { compactJson, readJsonLines } from "./json";
import { genericMessage } from "./messages";
import { projectName } from "./project";
import { cutUnits, toWellFormed } from "./text";
import { normalizeTimestamp } from "./timestamp";
import { cleanUserText, clipTitle, pickTitle, stripWrapperBlocks, titleCandidate } from "./titles";
import type { ParsedMessage, Role } from "../types";

describe("normalizeTimestamp", () => {
  const instant = "2023-11-14T22:13:20.000Z";
  it.each<[string, unknown, string | undefined]>([
    ["seconds", 1700000000, instant],
    ["milliseconds", 1700000000000, instant],
    ["exactly 10^12 read as seconds", 1e12, "+033658-09-27T01:46:40.000Z"],
    ["just above 10^12 read as milliseconds", 1e12 + 1, "2001-09-09T01:46:40.001Z"],
    ["fraction of a second", 1.5, "1970-01-01T00:00:01.500Z"],
    ["fraction of a millisecond dropped", 1700000000000.9, instant],
    ["negative seconds", -1, "1969-12-31T23:59:59.000Z"],
    ["beyond the representable range", 9e15, undefined],
    ["ISO with Z", "2023-11-14T22:13:20Z", instant],
    ["ISO with offset", "2023-11-14T23:43:20+01:30", instant],
    ["ISO with compact offset", "2023-11-14T17:13:20-0500", instant],
    ["ISO with microseconds", "2023-11-14T22:13:20.123456Z", "2023-11-14T22:13:20.123Z"],
    ["date alone is midnight UTC", "2023-11-14", "2023-11-14T00:00:00.000Z"],
    ["year and month", "2023-11", "2023-11-01T00:00:00.000Z"],
    ["text that is no date", "yesterday at noon", "yesterday at noon"],
    ["impossible month", "2023-13-01", "2023-13-01"],
    ["impossible day", "2023-02-30", "2023-02-30"],
    ["empty text", "", undefined],
    ["NaN", Number.NaN, undefined],
    ["infinity", Number.POSITIVE_INFINITY, undefined],
    ["true", true, undefined],
    ["null", null, undefined],
    ["list", [1700000000], undefined],
    ["object", { t: 1 }, undefined],
    ["absent", undefined, undefined],
  ])("%s", (_name, value, expected) => {
    expect(normalizeTimestamp(value)).toBe(expected);
  });

  it("reads a date and time without a zone as local time", () => {
    expect(normalizeTimestamp("2023-11-14T22:13:20")).toBe(new Date(2023, 10, 14, 22, 13, 20).toISOString());
    expect(normalizeTimestamp("2023-11-14 22:13")).toBe(new Date(2023, 10, 14, 22, 13).toISOString());
  });

  it("accepts 29 February only in leap years", () => {
    expect(normalizeTimestamp("2024-02-29")).toBe("2024-02-29T00:00:00.000Z");
    expect(normalizeTimestamp("2023-02-29")).toBe("2023-02-29");
  });
});

function message(role: Role, text: string): ParsedMessage {
  return { id: "m", role, text, codeBlocks: [] };
}

describe("titles", () => {
  it.each<[string, ParsedMessage[], string]>([
    ["a user text of 8 units qualifies", [message("user", "12345678")], "12345678"],
    ["a user text of 7 units does not", [message("user", "1234567")], "Fallback"],
    ["an ignored prompt is passed over", [message("user", "continue"), message("user", "Fix the parser")], "Fix the parser"],
    ["an ignored prompt counts from an assistant", [message("user", "continue"), message("assistant", "continue")], "continue"],
    ["the user's prompt wins over an earlier reply", [message("assistant", "Hello there, friend"), message("user", "Build me a tray")], "Build me a tray"],
    ["a prompt of only a reminder block is skipped", [message("user", "<system-reminder>be nice to the user</system-reminder>"), message("user", "Now the real question")], "Now the real question"],
    ["white space runs collapse", [message("user", "  Fix\n\n the\tparser  ")], "Fix the parser"],
    ["tool and system messages never give a title", [message("tool", "Long tool output here"), message("system", "Summary of things")], "Fallback"],
    ["no messages", [], "Fallback"],
  ])("%s", (_name, messages, expected) => {
    expect(pickTitle(messages, "Fallback")).toBe(expected);
  });

  it("clips long titles to 77 units and an ellipsis", () => {
    expect(clipTitle("a".repeat(100), "F")).toBe(`${"a".repeat(77)}\u2026`);
    expect(clipTitle("a".repeat(80), "F")).toBe("a".repeat(80));
    expect(clipTitle(" \n\t ", "F")).toBe("F");
    expect(pickTitle([message("user", "b".repeat(100))], "F")).toHaveLength(78);
  });

  it("titles a very long prompt as its whole candidate would", () => {
    const texts = [" \n".repeat(5000) + "word ".repeat(100), "x".repeat(9000), `${"\t".repeat(9000)}short one`];
    for (const text of texts) {
      expect(pickTitle([message("user", text)], "F")).toBe(clipTitle(titleCandidate(text), "F"));
    }
  });

  it("never ends a clipped title on half a surrogate pair", () => {
    const title = clipTitle(`${"a".repeat(76)}\u{1F600}${"z".repeat(10)}`, "F");
    expect(title).toBe(`${"a".repeat(76)}\u2026`);
  });

  it.each<[string, string, string]>([
    ["a wrapper block in any case, with attributes", "<System-Reminder id=1>secret</SYSTEM-REMINDER>hello", " hello"],
    ["every wrapper tag", "<environment_context>a</environment_context><INSTRUCTIONS>b</INSTRUCTIONS><local-commands>c</local-commands>x", "   x"],
    ["a block runs to the nearest closing tag", "<user_instructions>a</user_instructions>keep<user_instructions>b</user_instructions>", " keep "],
    ["user_query tags go, their text stays", "<user_query>do it</user_query>", " do it "],
    ["an unclosed block stays", "<system-reminder>no end", "<system-reminder>no end"],
    ["a similar tag name is not a wrapper", "<system-reminders>x</system-reminders>", "<system-reminders>x</system-reminders>"],
    ["a leading caveat paragraph", "Caveat: The messages below were generated by the user.\n\nReal request", " \n\nReal request"],
    ["a caveat in other letter case", "CAVEAT: the messages below were generated", " "],
    ["a caveat after a wrapper block stays", "<system-reminder>x</system-reminder>Caveat: The messages below were generated\n\nQ", " Caveat: The messages below were generated\n\nQ"],
  ])("stripWrapperBlocks: %s", (_name, text, expected) => {
    expect(stripWrapperBlocks(text)).toBe(expected);
  });

  it("reads a long text full of unclosed tags in one pass", () => {
    const text = `${"<system-reminder a".repeat(50000)}${"<user_query ".repeat(50000)}<environment_context>x`;
    expect(stripWrapperBlocks(text)).toBe(text);
    expect(stripWrapperBlocks(`${"<system-reminder>".repeat(50000)}</system-reminder>tail`)).toBe(" tail");
  });

  it("cleans user text and title candidates", () => {
    expect(cleanUserText("Caveat: The messages below were generated by a command.\n\nPlease refactor")).toBe("Please refactor");
    expect(titleCandidate("<user_query>\n  Fix   it\n</user_query>")).toBe("Fix it");
  });
});

describe("extractCodeBlocks", () => {
  it.each<[string, string, { lang: string; code: string }[]]>([
    ["an info text", "```py\nx = 1\n```", [{ lang: "py", code: "x = 1\n" }]],
    ["an empty info text", "```\nplain\n```", [{ lang: "text", code: "plain\n" }]],
    ["an info text with spaces", "``` ts \nlet a\n```", [{ lang: "ts", code: "let a\n" }]],
    ["a closing fence inside the line", "```sh\nls```", [{ lang: "sh", code: "ls" }]],
    ["two blocks", "a\n```js\n1\n```\nb\n```\n2\n```", [{ lang: "js", code: "1\n" }, { lang: "text", code: "2\n" }]],
    ["an unclosed fence", "```js\nnever closed", []],
    ["a fence without a line feed", "```inline```", []],
    ["no fence", "plain text", []],
  ])("%s", (_name, text, expected) => {
    expect(extractCodeBlocks(text)).toEqual(expected);
  });
});

describe("projectName", () => {
  it.each<[string, string | undefined, string]>([
    ["a POSIX folder", "/home/user/talvora", "talvora"],
    ["a POSIX folder with a trailing slash", "/home/user/talvora/", "talvora"],
    ["a Windows folder", "C:\\Users\\me\\Projects\\talvora", "talvora"],
    ["a Windows folder with a trailing backslash", "C:\\Users\\me\\talvora\\", "talvora"],
    ["mixed separators", "D:/work\\app", "app"],
    ["a UNC path", "\\\\server\\share", "share"],
    ["a bare name", "talvora", "talvora"],
    ["a lone slash", "/", ""],
    ["the empty text", "", ""],
    ["absent", undefined, ""],
  ])("%s", (_name, folder, expected) => {
    expect(projectName(folder)).toBe(expected);
  });
});

describe("contentText", () => {
  it.each<[string, unknown, string]>([
    ["a text", "hi", "hi"],
    ["a list of mixed items", ["a", { text: "b" }, { content: "c" }, { input: "d" }, { text: 1, content: "e" }, 5, null, { other: 1 }, ["x"]], "a\nb\nc\nd\ne"],
    ["an object's text", { text: "x", content: "y" }, "x"],
    ["an object without a text", { content: "y" }, ""],
    ["a number", 5, ""],
    ["null", null, ""],
  ])("%s", (_name, value, expected) => {
    expect(contentText(value)).toBe(expected);
  });
});

describe("readJsonLines", () => {
  function read(text: string, handler: (value: unknown) => void = () => {}) {
    const values: unknown[] = [];
    const skipped = readJsonLines(text, (value) => {
      values.push(value);
      handler(value);
    });
    return { skipped, values };
  }

  it("passes blank lines over without counting them", () => {
    expect(read("\n  \n\r\n\t")).toEqual({ skipped: 0, values: [] });
  });

  it("counts lines that are not JSON and reads on", () => {
    expect(read('{"a":1}\nnot json\n{"a":\n{"b":2}\r\n')).toEqual({ skipped: 2, values: [{ a: 1 }, { b: 2 }] });
  });

  it("hands scalar JSON to the handler without counting it", () => {
    expect(read('5\n"text"\nnull')).toEqual({ skipped: 0, values: [5, "text", null] });
  });

  it("counts a line on which the handler fails", () => {
    const result = read('{"a":1}\n{"a":2}', (value) => {
      if ((value as { a: number }).a === 1) throw new Error("bad record");
    });
    expect(result.skipped).toBe(1);
    expect(result.values).toHaveLength(2);
  });
});

describe("genericMessage", () => {
  const collector = () => new ImageCollector("none");

  it.each<[string, unknown, unknown]>([
    ["a human role becomes user", { role: "Human", content: "hi", timestamp: 1700000000 }, { id: "", role: "user", text: "hi", timestamp: "2023-11-14T22:13:20.000Z", codeBlocks: [] }],
    ["a nested message with created_at", { message: { role: "model", text: "ok", created_at: "2024-01-01" } }, { id: "", role: "assistant", text: "ok", timestamp: "2024-01-01T00:00:00.000Z", codeBlocks: [] }],
    ["the record's text as a last resort", { message: { role: "ai" }, text: "from record" }, { id: "", role: "assistant", text: "from record", codeBlocks: [] }],
    ["tool calls keep an empty message", { role: "assistant", content: "", tool_calls: [] }, { id: "", role: "assistant", text: "", codeBlocks: [] }],
    ["an unknown role", { role: "bot", content: "hi" }, undefined],
    ["no role", { content: "hi" }, undefined],
    ["no text, no tool call", { role: "user", content: "" }, undefined],
    ["a record that is not an object", "user: hi", undefined],
  ])("%s", (_name, record, expected) => {
    expect(genericMessage(record, collector(), "x-0")).toStrictEqual(expected);
  });

  it("keeps a message whose only content is an image", () => {
    const draft = genericMessage({ role: "user", content: [{ type: "image", url: "https://x/y.png" }] }, new ImageCollector("embedded"), "x-3");
    expect(draft).toStrictEqual({ id: "", role: "user", text: "", images: [{ id: "x-3-image-0", status: "remote" }], codeBlocks: [] });
  });
});

describe("text helpers", () => {
  it("cuts by UTF-16 units and steps back from a split surrogate pair", () => {
    expect(cutUnits("abcdef", 3)).toBe("abc");
    expect(cutUnits("ab", 3)).toBe("ab");
    expect(cutUnits("a\u{1F600}b", 2)).toBe("a");
    expect(cutUnits("a\u{1F600}b", 3)).toBe("a\u{1F600}");
  });

  it("replaces unpaired surrogates only", () => {
    expect(toWellFormed("a\uD800b\uDC00\u{1F600}")).toBe("a\uFFFDb\uFFFD\u{1F600}");
  });

  it("serialises compactly, keys in log order, absent values as the empty text", () => {
    expect(compactJson({ b: 1, a: "é", c: [1.5, null] })).toBe('{"b":1,"a":"é","c":[1.5,null]}');
    expect(compactJson(undefined)).toBe('""');
    expect(compactJson(null)).toBe('""');
    expect(compactJson("ls")).toBe('"ls"');
  });

  it("writes values nested deeper than JSON.stringify can recurse", () => {
    const depth = 200_000;
    const source = "[".repeat(depth) + '{"k":"\\n","e":{},"a":[1,true,null]}' + "]".repeat(depth);
    expect(compactJson(JSON.parse(source))).toBe(source);
  });
});
