export { parseDsh } from "./dsh";
export { parseGemini, readGeminiRecords } from "./gemini";
export { parseKimi } from "./kimi";
