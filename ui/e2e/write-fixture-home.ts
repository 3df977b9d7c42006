// Writes the fixture sessions into the home folder given as the only argument, for tests
// of the real program that are not written in TypeScript, and prints what a test looks
// for in them as JSON.
import { CJK_WORD, FIXTURE_SESSIONS, TOOL_PHRASE, writeFixtureHome } from "./fixtureHome";

const home = process.argv[2];
if (!home) {
  console.error("usage: write-fixture-home.ts HOME");
  process.exit(2);
}
writeFixtureHome(home);
console.log(JSON.stringify({ titles: FIXTURE_SESSIONS.map((session) => session.title), toolPhrase: TOOL_PHRASE, cjkWord: CJK_WORD }));
