// The parser worker: answers each ParseRequest with one ParseReply and keeps no state.

import type { ParseRequest } from "./types";
import { handleParseRequest } from "./worker-protocol";

const scope = self as unknown as DedicatedWorkerGlobalScope;

scope.addEventListener("message", (event: MessageEvent<ParseRequest>) => {
  scope.postMessage(handleParseRequest(event.data));
});
