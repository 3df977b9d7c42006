// A message body: its Markdown rendered once per text, however often the card re-renders.
import { memo, useMemo } from "react";
import { renderMarkdown } from "./markdown";
import "./render.css";

interface MarkdownBodyProps {
  text: string;
}

export const MarkdownBody = memo(function MarkdownBody({ text }: MarkdownBodyProps) {
  // The HTML is the sanitiser's output; nothing else of the message is set as HTML.
  const html = useMemo(() => renderMarkdown(text), [text]);
  return <div className="msg-body" dangerouslySetInnerHTML={{ __html: html }} />;
});
