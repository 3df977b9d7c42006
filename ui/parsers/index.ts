// The parsers' one public module: the scan, the worker and scripts import from here.

export * from "./types";
export * from "./shared/index";
export * from "./images";
export * from "./agents";
export * from "./jsonl/index";
export * from "./eventstream/index";
export * from "./stores/index";
export * from "./records";
export { handleParseRequest, runParseRequest } from "./worker-protocol";
