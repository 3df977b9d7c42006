import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { createParserWorker } from "./parser-worker";
import "./styles.css";

interface AppProps {
  /** Starts one parser worker; the parser pool that uses it is not part of the page yet. */
  createWorker: () => Worker;
}

function App(_props: AppProps) {
  return <main>Talvora</main>;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App createWorker={createParserWorker} />
  </StrictMode>,
);
