// A parser worker for Node: the same request handling as the page's worker script, on a
// worker thread, so a scan driven from Node parses in parallel as the page does.
import { parentPort } from "node:worker_threads";
import { handleParseRequest } from "../parsers/worker-protocol";
import type { ParseRequest } from "../parsers/types";

parentPort!.on("message", (request: ParseRequest) => parentPort!.postMessage(handleParseRequest(request)));
