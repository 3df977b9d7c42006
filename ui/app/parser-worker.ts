// Creates one parser worker. The worker script is built as its own file under assets/,
// so the page's content security policy can allow it by path.
export function createParserWorker(): Worker {
  return new Worker(new URL("../parsers/parser.worker.ts", import.meta.url), { type: "module" });
}
